// printjob - the demo's print-job step: a printer of the sample model in
// the machine root (its driver's files installed from the build), a
// three-page document printed in reverse order through a printer DC to
// the rendering library, and the job as it reached the spooler: the
// header before the first page, the pages in the order they were sent
// and the trailer with its end-of-job line, decoded with the back-end
// stand-in's decoder.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "gdi32.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/spoolhook.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

namespace {

void Show(const std::string &text) {
  for (char c : text) {
    if (c == '\x1b') fputs("<ESC>", stdout);
    else if (c == '\r') fputs("<CR>", stdout);
    else putchar(c);
  }
}

}  // namespace

int main() {
  pl::SpoolerUseInProcess();
  pdrv::util_InitAllLocks();
  /* The driver's files were put into the driver folder by `machine init`;
   * an earlier step may have added the driver already. */
  qvtest::AddDriver(qvsample::kDriverName, u"QV4200.DDD", qvtest::SampleDependents().c_str());
  const std::u16string name = u"QV Reverse Order";
  HANDLE printer = qvtest::AddSamplePrinter(name);
  if (!printer || !qvtest::UseDriverModule()) {
    printf("printjob: the printer or its driver module cannot be set up (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE); /* the job stays in the spool folder */
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer);
  const SHORT reverse = 1;
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR old = 0;
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  pdrv::ddm_GetItem(1312, d, nullptr, &type, &size, &old);
  pdrv::ddm_SetItem(1312, d, nullptr, type, size, &reverse);
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, d);
  if (!dc) {
    printf("printjob: no printer DC (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"Three pages in reverse order";
  bool ok = StartDocW(dc, &di) > 0;
  for (int i = 0; ok && i < 3; ++i) ok = StartPage(dc) > 0 && EndPage(dc) > 0;
  ok = ok && EndDoc(dc) > 0;
  DeleteDC(dc);
  if (!ok) {
    printf("printjob: the document did not print (%u)\n", unsigned(GetLastError()));
    return 1;
  }
  qvraster::Stream stream;
  std::string error;
  if (!qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error)) {
    printf("printjob: the job cannot be decoded: %s\n", error.c_str());
    return 1;
  }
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
