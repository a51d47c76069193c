// printjob - the demo's print-job step: a printer of the sample model in
// the machine root (its driver's files installed from the build), a
// three-page document printed in reverse order through a printer DC to
// the rendering library, and the job as it reached the spooler: the
// header before the first page, the pages in the order they were sent
// and the trailer with its end-of-job line, decoded with the back-end
// stand-in's decoder.
//
// With --layout the same road prints eight numbered pages (page n draws
// n bars) four to a side or as a booklet, with the back-end stand-in's
// journal on: for each side printed, the transforms the job set on it,
// the pages found in its cells or halves (the page order), and the side
// as a PNG in the folder named.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "backend_options.h"
#include "gdi32.h"
#include "item_access.h"
#include "kernel32.h"
#include "page_marks.h"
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

constexpr char kUsage[] =
    "usage: printjob [--layout 4up|booklet OUTPUT-FOLDER]\n"
    "  no option: three pages in reverse order, the header, the sides and the trailer\n"
    "  --layout 4up: eight numbered pages four to a side; --layout booklet: the same as a booklet;\n"
    "  each side's transforms and page order shown, each side written as PNG into OUTPUT-FOLDER\n"
    "exit codes: 0 done, 1 a step failed, 2 a usage error\n";
constexpr int kSetSettings = 20485;       /* DRVESC_SET_SETTINGS: the whole settings block */
constexpr int kLayoutPages = 8;           /* pages of the --layout document               */
constexpr char16_t kJournal[] = u"C:\\printjob-journal.txt";

void Show(const std::string &text) {
  for (char c : text) {
    if (c == '\x1b') fputs("<ESC>", stdout);
    else if (c == '\r') fputs("<CR>", stdout);
    else putchar(c);
  }
}

void SetItem(std::vector<BYTE> *dm, WORD item, SHORT value) {
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR old = 0;
  auto *d = reinterpret_cast<DEVMODEW *>(dm->data());
  pdrv::ddm_GetItem(item, d, nullptr, &type, &size, &old);
  pdrv::ddm_SetItem(item, d, nullptr, type, size, &value);
}

/* The printer's document of `pages` pages with the items set; page i
 * numbered with i + 1 bars when `numbered`.  The decoded job. */
bool Print(const std::u16string &name, HANDLE printer, const std::vector<std::pair<WORD, SHORT>> &items, int pages,
           bool numbered, qvraster::Stream *stream) {
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer);
  for (auto [item, value] : items) SetItem(&dm, item, value);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, d);
  if (!dc) {
    printf("printjob: no printer DC (%u)\n", unsigned(GetLastError()));
    return false;
  }
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = numbered ? u"Eight numbered pages" : u"Three pages in reverse order";
  const int job = StartDocW(dc, &di);
  bool ok = job > 0;
  /* Settings beyond the DEVMODE come as the document events send them. */
  if (ok) ok = ExtEscape(dc, kSetSettings, int(pdrv::kSettingsBlockSize), reinterpret_cast<LPCSTR>(dm.data()), 0,
                         nullptr) == 1;
  for (int i = 0; ok && i < pages; ++i)
    ok = StartPage(dc) > 0 && (!numbered || qvtest::DrawBars(dc, i + 1, 500, 1000)) && EndPage(dc) > 0;
  ok = EndDoc(dc) > 0 && ok;
  DeleteDC(dc);
  if (!ok) {
    printf("printjob: the document did not print (%u)\n", unsigned(GetLastError()));
    return false;
  }
  std::string error;
  const bool decoded = qvraster::Decode(qvtest::FirstSpoolFile(), stream, &error);
  if (!decoded) printf("printjob: the job cannot be decoded: %s\n", error.c_str());
  if (job > 0) SetJobW(printer, DWORD(job), 0, nullptr, JOB_CONTROL_DELETE); /* the next job's file alone */
  return decoded;
}

int ReverseOrderJob(const std::u16string &name, HANDLE printer) {
  qvraster::Stream stream;
  if (!Print(name, printer, {{1312, 1}}, 3, false, &stream)) return 1;
  printf("-- the job as it reached the spooler: %zu job-data runs, %zu pages\n", stream.data.size(),
         stream.pages.size());
  for (size_t i = 0; i < stream.data.size(); ++i) {
    printf("-- %s:\n", i == 0 ? "the header (before the first page)" : "the trailer (after the last page)");
    Show(stream.data[i]);
  }
  for (size_t i = 0; i < stream.pages.size(); ++i)
    printf("-- side %zu: %u x %u pixels at %u dpi\n", i + 1, stream.pages[i].width, stream.pages[i].height,
           unsigned(stream.pages[i].xDpi));
  return 0;
}

/* The back-end stand-in's options file, replaced for one job and put back. */
class BackEndJournal {
 public:
  BackEndJournal() : kept_(qvtest::ReadAll(qvtest::BackEndOptionsPath())) {
    DeleteFileW(kJournal);
    qvtest::WriteBackEndOptions("journal=C:\\printjob-journal.txt\n");
  }
  ~BackEndJournal() { qvtest::WriteBackEndOptions(std::string(kept_.begin(), kept_.end())); }

 private:
  std::vector<uint8_t> kept_; /* the options as they were */
};

std::string Matrix(const std::vector<float> &m) {
  char text[160];
  snprintf(text, sizeof text, "[%.4g %.4g %.4g %.4g %.1f %.1f]", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

/* The pages found in a region of a side: its bars counted. */
std::string PageIn(const qvraster::Page &p, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  int bars = 0;
  for (const qvtest::Blob &b : qvtest::FindBlobs(p, top, bottom))
    if (b.left >= int(left) && b.right <= int(right)) ++bars;
  return bars ? "page " + std::to_string(bars) : "blank";
}

int LayoutJob(const std::u16string &name, HANDLE printer, bool booklet, const std::string &out) {
  qvraster::Stream stream;
  std::vector<qvtest::JournalSide> journal;
  {
    BackEndJournal on;
    const std::vector<std::pair<WORD, SHORT>> items =
        booklet ? std::vector<std::pair<WORD, SHORT>>{{321, 2}} : std::vector<std::pair<WORD, SHORT>>{{295, 4}};
    if (!Print(name, printer, items, kLayoutPages, true, &stream)) return 1;
    journal = qvtest::ReadJournalSides(kJournal);
  }
  const char *what = booklet ? "booklet" : "4up";
  printf("-- %d numbered pages %s: %zu sides\n", kLayoutPages, booklet ? "as a booklet" : "four to a side",
         stream.pages.size());
  for (size_t s = 0; s < stream.pages.size(); ++s) {
    const qvraster::Page &p = stream.pages[s];
    const qvtest::JournalSide j = s < journal.size() ? journal[s] : qvtest::JournalSide{};
    printf("   side %zu (%s, tray %u):\n", s + 1, j.side == 2 ? "back" : j.side == 1 ? "front" : "one-sided",
           unsigned(j.tray));
    for (const auto &m : j.axes)
      if (m != std::vector<float>{1, 0, 0, 1, 0, 0}) printf("     page transform %s\n", Matrix(m).c_str());
    const uint32_t w = p.width, h = p.height;
    if (booklet) {
      printf("     top half: %s, bottom half: %s\n", PageIn(p, 0, 0, w, h / 2).c_str(),
             PageIn(p, 0, h / 2, w, h).c_str());
    } else {
      printf("     top left: %s, top right: %s, bottom left: %s, bottom right: %s\n",
             PageIn(p, 0, 0, w / 2, h / 2).c_str(), PageIn(p, w / 2, 0, w, h / 2).c_str(),
             PageIn(p, 0, h / 2, w / 2, h).c_str(), PageIn(p, w / 2, h / 2, w, h).c_str());
    }
    const std::string path = out + "/" + what + "-side-" + std::to_string(s + 1) + ".png";
    std::string error;
    if (!qvraster::WritePng(p, path, &error)) {
      printf("printjob: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    printf("     -> %s\n", path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool layout = false, booklet = false;
  std::string out;
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 4 && !strcmp(argv[1], "--layout") && (!strcmp(argv[2], "4up") || !strcmp(argv[2], "booklet"))) {
    layout = true;
    booklet = !strcmp(argv[2], "booklet");
    out = argv[3];
  } else if (argc != 1) {
    fputs(kUsage, stderr);
    return 2;
  }
  pl::SpoolerUseInProcess();
  pdrv::util_InitAllLocks();
  /* The driver's files were put into the driver folder by `machine init`;
   * an earlier step may have added the driver already. */
  qvtest::AddDriver(qvsample::kDriverName, u"QV4200.DDD", qvtest::SampleDependents().c_str());
  const std::u16string name = !layout ? u"QV Reverse Order" : booklet ? u"QV Booklet" : u"QV Four Up";
  HANDLE printer = qvtest::AddSamplePrinter(name);
  if (!printer || !qvtest::UseDriverModule()) {
    printf("printjob: the printer or its driver module cannot be set up (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE); /* the job stays in the spool folder */
  return layout ? LayoutJob(name, printer, booklet, out) : ReverseOrderJob(name, printer);
}
