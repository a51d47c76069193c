// The document events' benchmark on the sample printer: CREATEDCPRE
// through pdrvui's DrvDocumentEvent (the completed 5576-byte DEVMODE; the
// DC's POST event and DELETEDC close it again, as a printer DC does)
// against the preparation it cannot do without, alone: the driver
// context, the printer's own settings and its PrinterDataBlock, and the
// context closed (goal: within 1.5x).  Both without and with an
// application's DEVMODE to merge.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "devq.h"
#include "driver_context.h"
#include "kernel32.h"
#include "printer_level.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winddiui.h"
#include "winspool.h"

using namespace pdrv;

namespace {

using DocumentEvent = int(WINAPI *)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

struct Bench {
  HANDLE printer = nullptr;
  DocumentEvent event = nullptr;
  std::vector<BYTE> app; /* an application's DEVMODE: the printer's own, A5 */
};

/* The sample printer and the installed pdrvui's DrvDocumentEvent (once
 * per process); a set-up failure ends the program with its reason. */
const Bench &Setup() {
  static Bench b = [] {
    Bench s;
    pl::bench::UseFreshRoot();
    util_InitAllLocks();
    std::string error;
    if (!qvtest::InstallSampleDriver(&error)) {
      fprintf(stderr, "bench_docevent: the sample driver could not be installed: %s\n", error.c_str());
      exit(2);
    }
    s.printer = qvtest::AddSamplePrinter(u"Bench QV");
    if (!s.printer || !qvtest::UseDriverModule()) {
      fprintf(stderr, "bench_docevent: the sample printer could not be added (%u)\n", unsigned(GetLastError()));
      exit(2);
    }
    const std::u16string path = qvtest::VersionFolder() + u"\\pdrvui.dll";
    HMODULE m = LoadLibraryW(path.c_str());
    s.event = m ? reinterpret_cast<DocumentEvent>(GetProcAddress(m, "DrvDocumentEvent")) : nullptr;
    if (!s.event) {
      fprintf(stderr, "bench_docevent: pdrvui's DrvDocumentEvent cannot be had (%u)\n", unsigned(GetLastError()));
      exit(2);
    }
    WCHAR name[] = u"Bench QV";
    const LONG need = DocumentPropertiesW(nullptr, s.printer, name, nullptr, nullptr, 0);
    s.app.resize(need > 0 ? size_t(need) : 0);
    auto *dm = reinterpret_cast<DEVMODEW *>(s.app.data());
    if (need <= 0 || DocumentPropertiesW(nullptr, s.printer, name, dm, nullptr, DM_OUT_BUFFER) != IDOK) {
      fprintf(stderr, "bench_docevent: the printer's DEVMODE cannot be had (%u)\n", unsigned(GetLastError()));
      exit(2);
    }
    dm->dmPaperSize = 11; /* A5 */
    dm->dmFields |= DM_PAPERSIZE;
    return s;
  }();
  return b;
}

/* One DC's events; false when CREATEDCPRE did not give the driver's DEVMODE. */
bool OneDc(const Bench &b, DEVMODEW *app) {
  WCHAR driver[] = u"WINSPOOL", device[] = u"Bench QV";
  DOCEVENT_CREATEDCPRE pre{driver, device, app, FALSE};
  PDEVMODEW out = nullptr;
  const int r = b.event(b.printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof out, &out);
  const bool ok = r == 1 && out && size_t(out->dmSize) + out->dmDriverExtra == kDevmodeWithTrailerSize;
  b.event(b.printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof out, &out, 0, nullptr);
  b.event(b.printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  return ok;
}

void BM_CreateDcPre(benchmark::State &state) {
  const Bench &b = Setup();
  if (!OneDc(b, nullptr)) {
    fprintf(stderr, "bench_docevent: CREATEDCPRE failed\n");
    exit(2);
  }
  for (auto _ : state) benchmark::DoNotOptimize(OneDc(b, nullptr));
}
BENCHMARK(BM_CreateDcPre);

void BM_CreateDcPreWithAppDevmode(benchmark::State &state) {
  Bench b = Setup();
  auto *app = reinterpret_cast<DEVMODEW *>(b.app.data());
  if (!OneDc(b, app)) {
    fprintf(stderr, "bench_docevent: CREATEDCPRE with a DEVMODE failed\n");
    exit(2);
  }
  for (auto _ : state) benchmark::DoNotOptimize(OneDc(b, app));
}
BENCHMARK(BM_CreateDcPreWithAppDevmode);

void BM_CreateDcPreparationAlone(benchmark::State &state) {
  const Bench &b = Setup();
  std::vector<BYTE> settings(kDevmodeWithTrailerSize), data(kPrinterDataBlockSize);
  for (auto _ : state) {
    DriverContext *c = dctx_Open(b.printer);
    INT32 size = INT32(kDevmodeWithTrailerSize);
    BOOL ok = FALSE;
    PRINTER_INFO_2W *info =
        devq_GetPrinterDefaults(b.printer, c, reinterpret_cast<DEVMODEW *>(settings.data()), &size, &ok);
    benchmark::DoNotOptimize(info && ok && pset_LoadPrinterData(b.printer, data.data(), c));
    GlobalFree(info);
    dctx_Close(c);
  }
}
BENCHMARK(BM_CreateDcPreparationAlone);

}  // namespace

BENCHMARK_MAIN();
