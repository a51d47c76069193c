// pclxljob - the demo's PCL XL step: a printer of the sample model in the
// machine root whose render back end writes the PCL XL form, a two-page
// document of an office's shapes (filled and framed rectangles, hatched
// and pattern fills, lines, an image) printed through a printer DC to the
// rendering library, and the job's bytes as the spooler received them
// written to FILE (a path of the machine, e.g. C:\pclxl-job.bin), with a
// summary of what it holds.
//
//   pclxljob FILE
//
// Exit status 0 when the job printed, was written and decoded; 1 when a
// call or step failed; 2 for a usage error.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "gdi32.h"
#include "kernel32.h"
#include "pl/spoolhook.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "tool_error.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

namespace {

/* Writes `bytes` to the machine path; false on a failed call. */
bool WriteMachineFile(const std::u16string &path, const void *bytes, DWORD n) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(f, bytes, n, &put, nullptr) && put == n;
  CloseHandle(f);
  return ok;
}

/* Page 1: rectangles filled and framed, a cross-hatched and a
 * mono-pattern fill, lines. */
bool DrawFirstPage(HDC dc) {
  bool ok = true;
  HPEN frame = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
  HBRUSH solid = CreateSolidBrush(RGB(0, 112, 192));
  SelectObject(dc, frame);
  SelectObject(dc, solid);
  ok &= Rectangle(dc, 150, 150, 1050, 750) != 0;
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  ok &= Rectangle(dc, 1200, 150, 2100, 750) != 0;
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
  SelectObject(dc, hatch);
  ok &= Rectangle(dc, 150, 900, 1050, 1500) != 0;
  const WORD rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH pattern = CreatePatternBrush(bits);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 128, 0));
  SelectObject(dc, pattern);
  ok &= Rectangle(dc, 1200, 900, 2100, 1500) != 0;
  HPEN line = CreatePen(PS_SOLID, 12, RGB(255, 160, 0));
  SelectObject(dc, line);
  for (int i = 0; i < 5; ++i) {
    ok &= MoveToEx(dc, 150, 1700 + 100 * i, nullptr) != 0;
    ok &= LineTo(dc, 2100, 1700 + 100 * i + 300) != 0;
  }
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(frame);
  DeleteObject(solid);
  DeleteObject(hatch);
  DeleteObject(pattern);
  DeleteObject(bits);
  DeleteObject(line);
  return ok;
}

/* Page 2: an image stretched over a framed box, a horizontal hatch left
 * transparent over it, a diagonal line. */
bool DrawSecondPage(HDC dc) {
  bool ok = true;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 4;
  bi.bmiHeader.biHeight = 4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  BYTE pixels[4 * 12];
  for (int k = 0; k < 48; ++k) pixels[k] = BYTE((k * 53) & 0xFF);
  ok &= StretchDIBits(dc, 300, 300, 1200, 1200, 0, 0, 4, 4, pixels, &bi, DIB_RGB_COLORS, SRCCOPY) > 0;
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, hatch);
  HPEN frame = CreatePen(PS_SOLID, 8, RGB(0, 0, 160));
  SelectObject(dc, frame);
  ok &= Rectangle(dc, 300, 300, 1500, 1500) != 0;
  ok &= MoveToEx(dc, 300, 1700, nullptr) != 0;
  ok &= LineTo(dc, 2100, 2900) != 0;
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(hatch);
  DeleteObject(frame);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pclxljob FILE\n  exit status: 0 done, 1 a call or step failed, 2 usage\n");
    return tool::kExitUsage;
  }
  pl::SpoolerUseInProcess();
  pdrv::util_InitAllLocks();
  const std::string narrow = argv[1];
  const std::u16string file(narrow.begin(), narrow.end());
  qvtest::AddDriver(qvsample::kDriverName, u"QV4200.DDD", qvtest::SampleDependents().c_str());
  /* The back end's data file: the PCL XL form, run-length bands, for
   * this job only (the later steps print with the file as it was). */
  const std::u16string dataFile = qvtest::VersionFolder() + u"\\QV4200.RND";
  struct Restore {
    std::u16string path;
    std::vector<uint8_t> bytes;
    ~Restore() {
      if (!bytes.empty()) WriteMachineFile(path, bytes.data(), DWORD(bytes.size()));
    }
  } restore{dataFile, qvtest::ReadAll(dataFile)};
  const char options[] = "coding=rle\nlanguage=pclxl\n";
  if (!WriteMachineFile(dataFile, options, DWORD(strlen(options)))) {
    return tool::Fail("pclxljob", "CreateFileW (the back end's data file)", GetLastError());
  }
  const std::u16string name = u"QV PCL XL";
  HANDLE printer = qvtest::AddSamplePrinter(name);
  if (!printer || !qvtest::UseDriverModule()) {
    return tool::Fail("pclxljob", "AddPrinterW (a printer of the sample model)", GetLastError());
  }
  SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE); /* the job stays in the spool folder */
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  d->dmPrintQuality = d->dmYResolution = 300;
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, d);
  if (!dc) {
    return tool::Fail("pclxljob", "CreateDCW", GetLastError());
  }
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"Shapes in PCL XL";
  bool ok = StartDocW(dc, &di) > 0;
  ok = ok && StartPage(dc) > 0 && DrawFirstPage(dc) && EndPage(dc) > 0;
  ok = ok && StartPage(dc) > 0 && DrawSecondPage(dc) && EndPage(dc) > 0;
  ok = ok && EndDoc(dc) > 0;
  const DWORD failure = GetLastError();
  DeleteDC(dc);
  if (!ok) {
    return tool::Fail("pclxljob", "the document's calls", failure);
  }
  const std::vector<uint8_t> job = qvtest::FirstSpoolFile();
  if (job.empty() || !WriteMachineFile(file, job.data(), DWORD(job.size()))) {
    return tool::Fail("pclxljob", "CreateFileW (the job's file)", GetLastError(), {}, narrow);
  }
  qvraster::Stream stream;
  std::string error;
  if (!qvraster::Decode(job, &stream, &error)) {
    return tool::Say("pclxljob", "the job does not decode: " + error);
  }
  printf("pclxljob: %zu bytes written to %s: %zu pages between %zu runs of job data\n", job.size(), argv[1],
         stream.pages.size(), stream.data.size());
  return 0;
}
