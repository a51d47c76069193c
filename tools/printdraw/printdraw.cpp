// printdraw - the demo's drawing step: a printer of the sample model in
// the machine root, three pages drawn through a printer DC to the
// rendering library (text in two sizes, a bold line, an image stretched
// to 525 times its size), printed once in order and once as a
// reverse-order copy (recorded into the page store and replayed), each
// job's sides decoded with the back-end stand-in's decoder and written as
// PNG into the folder named on the command line.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "gdi32.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/spoolhook.h"
#include "qvraster.h"
#include "qvraster_png.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

namespace {

constexpr WORD kItemSides = 16;   /* 1: one-sided, so the sides are the pages */
constexpr WORD kItemReverse = 1312; /* 1: pages in reverse order              */

void SetItem(std::vector<BYTE> *dm, WORD item, SHORT value) {
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR old = 0;
  auto *d = reinterpret_cast<DEVMODEW *>(dm->data());
  pdrv::ddm_GetItem(item, d, nullptr, &type, &size, &old);
  pdrv::ddm_SetItem(item, d, nullptr, type, size, &value);
}

bool Text(HDC dc, int x, int y, int height, int weight, const char16_t *text) {
  HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  const bool ok = TextOutW(dc, x, y, text, int(std::char_traits<char16_t>::length(text))) != FALSE;
  SelectObject(dc, old);
  DeleteObject(font);
  return ok;
}

/* Page i of three, in 600-dpi device units. */
bool DrawPage(HDC dc, int i) {
  bool ok = Text(dc, 300, 300, 100, FW_NORMAL, i == 0   ? u"Page 1: text in two sizes"
                                                 : i == 1 ? u"Page 2: a bold line"
                                                          : u"Page 3: a scaled image");
  if (i == 0) {
    ok = ok && Text(dc, 300, 900, 120, FW_NORMAL, u"Small text, 120 units high");
    ok = ok && Text(dc, 300, 1400, 480, FW_BOLD, u"Large text");
  } else if (i == 1) {
    HPEN pen = CreatePen(PS_SOLID, 60, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    ok = ok && MoveToEx(dc, 400, 1000, nullptr) && LineTo(dc, 4600, 4000);
    SelectObject(dc, old);
    DeleteObject(pen);
  } else {
    /* An 8 x 8 checkerboard of red steps and white, stretched to 4200 x 4200. */
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 8, bi.bmiHeader.biHeight = 8;
    bi.bmiHeader.biPlanes = 1, bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    BYTE bits[8 * 24];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool white = (x + y) % 2 != 0;
        const BYTE v = white ? BYTE(255) : BYTE(x * 30);
        BYTE *p = bits + y * 24 + x * 3; /* blue, green, red */
        p[0] = v, p[1] = v, p[2] = white ? BYTE(255) : BYTE(200);
      }
    ok = ok && StretchDIBits(dc, 450, 800, 4200, 4200, 0, 0, 8, 8, bits, &bi, DIB_RGB_COLORS, SRCCOPY) > 0;
  }
  return ok;
}

/* The three pages as one job; the spool file's bytes, the job deleted. */
bool Print(HANDLE printer, const std::u16string &name, SHORT reverse, std::vector<uint8_t> *bytes) {
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer);
  SetItem(&dm, kItemSides, 1);
  SetItem(&dm, kItemReverse, reverse);
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  if (!dc) return false;
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = reverse ? u"Three drawn pages, reverse order" : u"Three drawn pages";
  const int job = StartDocW(dc, &di);
  bool ok = job > 0;
  for (int i = 0; ok && i < 3; ++i) ok = StartPage(dc) > 0 && DrawPage(dc, i) && EndPage(dc) > 0;
  ok = EndDoc(dc) > 0 && ok;
  DeleteDC(dc);
  if (ok) *bytes = qvtest::FirstSpoolFile();
  if (job > 0) SetJobW(printer, DWORD(job), 0, nullptr, JOB_CONTROL_DELETE);
  return ok && !bytes->empty();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: printdraw OUTPUT-FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  pl::SpoolerUseInProcess();
  pdrv::util_InitAllLocks();
  qvtest::AddDriver(qvsample::kDriverName, u"QV4200.DDD", qvtest::SampleDependents().c_str());
  const std::u16string name = u"QV Drawing";
  HANDLE printer = qvtest::AddSamplePrinter(name);
  if (!printer || !qvtest::UseDriverModule()) {
    printf("printdraw: the printer or its driver module cannot be set up (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE); /* each job stays in the spool folder */
  qvraster::Stream jobs[2];
  for (SHORT reverse = 0; reverse < 2; ++reverse) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!Print(printer, name, reverse, &bytes)) {
      printf("printdraw: the document did not print (%u)\n", unsigned(GetLastError()));
      return 1;
    }
    if (!qvraster::Decode(bytes, &jobs[reverse], &error)) {
      printf("printdraw: the job cannot be decoded: %s\n", error.c_str());
      return 1;
    }
    const char *what = reverse ? "reverse" : "direct";
    printf("-- the %s job: %zu bytes, %zu sides\n", reverse ? "reverse-order copy's" : "in-order", bytes.size(),
           jobs[reverse].pages.size());
    for (size_t i = 0; i < jobs[reverse].pages.size(); ++i) {
      const qvraster::Page &p = jobs[reverse].pages[i];
      const std::string path = out + "/" + what + "-side-" + std::to_string(i + 1) + ".png";
      if (!qvraster::WritePng(p, path, &error)) {
        printf("printdraw: %s: %s\n", path.c_str(), error.c_str());
        return 1;
      }
      printf("   side %zu: %u x %u pixels at %u dpi -> %s\n", i + 1, p.width, p.height, unsigned(p.xDpi),
             path.c_str());
    }
  }
  const qvraster::Stream &direct = jobs[0], &reversed = jobs[1];
  bool same = direct.pages.size() == reversed.pages.size();
  for (size_t k = 0; same && k < direct.pages.size(); ++k)
    same = reversed.pages[k].pixels == direct.pages[direct.pages.size() - 1 - k].pixels;
  printf("-- the reverse-order copy's sides are the in-order sides, last first: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
