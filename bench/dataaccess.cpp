// Benchmarks of the data-access library: dma_GetValue through the pointer
// GetProcAddress gives, over a mix of numbers, flag bits and texts, against
// the same reads through the item core linked in (goal: at most 1.25x);
// and DMA_GetValue over every mapped numeric DMAID against a reference
// that scans the map's rows and pairs literally before the same core read
// (goal: at least 2x faster).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataaccess.h"
#include "dma_map.h"
#include "pl/path.h"
#include "pl/root.h"
#include "settings_items.h"
#include "windows.h"

namespace {

using namespace pdrv;

// A machine root of its own with the built library in a driver folder.
struct Fixture {
  std::string root;
  HMODULE module = nullptr;
  PFN_dma_GetValue get = nullptr;
  std::vector<BYTE> dm = std::vector<BYTE>(kSettingsBlockSize), pd = std::vector<BYTE>(kPrinterDataBlockSize);
  DmaContext ctx{};
  Fixture() {
    char tmpl[] = "/tmp/plbench-XXXXXX";
    root = mkdtemp(tmpl);
    std::string err;
    pl::InitMachineRoot(root, &err);
    pl::UseMachineRoot(root);
    const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
    std::string host;
    DWORD e = 0;
    pl::WindowsToHost(dir, &host, &e);
    std::filesystem::create_directories(host);
    std::filesystem::copy_file(PDRV_DM_BUILT, std::filesystem::path(host) / "pdrvdm64.so");
    module = LoadLibraryW((dir + u"\\pdrvdm64.dll").c_str());
    if (module)
      get = reinterpret_cast<PFN_dma_GetValue>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, "dma_GetValue")));
    if (!get) {
      fprintf(stderr, "bench_dataaccess: pdrvdm64.dll or its dma_GetValue could not be loaded (%u)\n",
              unsigned(GetLastError()));
      exit(2);
    }
    ctx.settings = reinterpret_cast<DEVMODEW *>(dm.data());
    ctx.printerData = pd.data();
  }
  ~Fixture() {
    if (module) FreeLibrary(module);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};
Fixture &F() {
  static Fixture f;
  return f;
}

// About 50 items: numbers of each width, flag bits and texts.
const WORD kMix[] = {7,    8,    12,   13,   14,   15,   16,   20,   257,  258,  270,  292,  295,  297,  299,  300,
                     301,  303,  320,  329,  332,  334,  341,  374,  380,  1281, 1284, 1287, 1288, 1296, 1333, 1335,
                     1794, 1795, 1797, 1810, 1819, 1824, 1825, 4097, 4103, 4129, 4609, 5129, 5146, 5150, 5163, 5165,
                     5169, 5178, 8203, 8210};

void BM_BoundGetValue(benchmark::State &state) {
  Fixture &f = F();
  if (!f.get) {
    state.SkipWithError("library not bound");
    return;
  }
  WORD type, loc;
  INT32 size;
  BYTE value[8];
  for (auto _ : state)
    for (WORD id : kMix) benchmark::DoNotOptimize(f.get(id, f.ctx.settings, f.ctx.printerData, &type, &size, value, &loc));
}
BENCHMARK(BM_BoundGetValue);

void BM_LinkedGetValue(benchmark::State &state) {
  Fixture &f = F();
  WORD type, loc;
  INT32 size;
  BYTE value[8];
  for (auto _ : state)
    for (WORD id : kMix)
      benchmark::DoNotOptimize(pdrv::dma_GetValue(id, f.ctx.settings, f.ctx.printerData, &type, &size, value, &loc));
}
BENCHMARK(BM_LinkedGetValue);

// Every mapped DMAID of a numeric item.
std::vector<WORD> NumericIds() {
  std::vector<WORD> ids;
  for (const DmaIdRow &row : kDmaIdMap)
    for (const DmaIdPair *p = row.pairs; p->dmaid; ++p) {
      WORD stored = 0;
      ddm_FindItem(p->ddmid, &stored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (stored && stored != kTypeText && stored != kTypeLogFont && dma_MapToDdmid(p->dmaid) == p->ddmid)
        ids.push_back(p->dmaid);
    }
  return ids;
}

void BM_DmaGetValue(benchmark::State &state) {
  Fixture &f = F();
  const std::vector<WORD> ids = NumericIds();
  DWORD v;
  for (auto _ : state)
    for (WORD id : ids) benchmark::DoNotOptimize(DMA_GetValue(&f.ctx, id, &v));
  state.counters["ids"] = double(ids.size());
}
BENCHMARK(BM_DmaGetValue);

// The reference: the first row whose range holds the id, its pairs
// scanned in order, then the same core read.
void BM_ScanThenCoreRead(benchmark::State &state) {
  Fixture &f = F();
  const std::vector<WORD> ids = NumericIds();
  WORD type, loc;
  INT32 size;
  BYTE value[8];
  for (auto _ : state)
    for (WORD id : ids) {
      WORD ddmid = 0;
      for (const DmaIdRow &row : kDmaIdMap) {
        if (id < row.lowest || id > row.highest) continue;
        for (const DmaIdPair *p = row.pairs; p->dmaid; ++p)
          if (p->dmaid == id) {
            ddmid = p->ddmid;
            break;
          }
        break;
      }
      WORD stored = 0, iface = 0;
      DWORD nat = 0, cap = 0;
      ddm_FindItem(ddmid, &stored, &iface, &nat, &cap, f.ctx.settings, f.ctx.printerData, nullptr, nullptr, nullptr);
      benchmark::DoNotOptimize(pdrv::dma_GetValue(ddmid, f.ctx.settings, f.ctx.printerData, &type, &size, value, &loc));
    }
}
BENCHMARK(BM_ScanThenCoreRead);

}  // namespace

BENCHMARK_MAIN();
