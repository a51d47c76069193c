// Benchmarks of the settings item core: one read at the start and near the
// end of the longest item list, the same read through a literal scan of
// the range table and its lists (the reference the direct index replaces),
// and a read and a write of every one of the 878 items.
#include <benchmark/benchmark.h>

#include <vector>

#include "pl/le.h"
#include "settings_items.h"

namespace {

using namespace pdrv;

struct Blocks {
  std::vector<BYTE> dm = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  DEVMODEW *devmode() { return reinterpret_cast<DEVMODEW *>(dm.data()); }
};

std::vector<DDMID> AllItems() {
  std::vector<DDMID> ids;
  for (int r = 0; kSettingItemTable[r].items; ++r)
    for (const SettingItemDesc *d = kSettingItemTable[r].items; d->ddmid; ++d) ids.push_back(d->ddmid);
  return ids;
}

void BM_GetValue(benchmark::State &state) {
  Blocks b;
  const DDMID id = DDMID(state.range(0));
  WORD type, loc;
  INT32 size;
  BYTE value[8];
  for (auto _ : state) {
    benchmark::DoNotOptimize(dma_GetValue(id, b.devmode(), b.pd.data(), &type, &size, value, &loc));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_GetValue)->Arg(257)->Arg(8210);

// The lookup as a scan: range rows in order, then the range's list.
const SettingItemDesc *ScanFind(DDMID id, WORD *loc) {
  for (const SettingItemRange *rg = kSettingItemTable; rg->items; ++rg) {
    if (id < rg->first || id > rg->last) continue;
    *loc = rg->location;
    for (const SettingItemDesc *d = rg->items; d->ddmid; ++d)
      if (d->ddmid == id) return d;
    return nullptr;
  }
  return nullptr;
}

void BM_ScanReference(benchmark::State &state) {
  Blocks b;
  const DDMID id = DDMID(state.range(0));
  for (auto _ : state) {
    WORD loc = 0;
    const SettingItemDesc *d = ScanFind(id, &loc);
    const BYTE *base = loc == kLocPrinterData ? b.pd.data() : b.dm.data() + (loc == kLocExtension ? kExtensionBlockOffset : 0);
    benchmark::DoNotOptimize(d ? pl_get16(base + d->offset) : 0);
  }
}
BENCHMARK(BM_ScanReference)->Arg(257)->Arg(8210);

void BM_GetAllItems(benchmark::State &state) {
  Blocks b;
  const std::vector<DDMID> ids = AllItems();
  WORD type, loc;
  INT32 size;
  BYTE value[8];
  for (auto _ : state)
    for (DDMID id : ids) benchmark::DoNotOptimize(dma_GetValue(id, b.devmode(), b.pd.data(), &type, &size, value, &loc));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_GetAllItems);

void BM_SetAllItems(benchmark::State &state) {
  Blocks b;
  const std::vector<DDMID> ids = AllItems();
  // each item's type and size as a read reports them
  struct Write { DDMID id; WORD type; INT32 size; };
  std::vector<Write> writes;
  for (DDMID id : ids) {
    WORD type, loc;
    INT32 size;
    BYTE value[8];
    if (dma_GetValue(id, b.devmode(), b.pd.data(), &type, &size, value, &loc) == 0) writes.push_back({id, type, size});
  }
  const WCHAR *text = u"A";
  LOGFONTW font{};
  const LOGFONTW *fontp = &font;
  const BYTE zero[8] = {};
  for (auto _ : state)
    for (const Write &w : writes) {
      const void *v = w.type == kTypeText ? static_cast<const void *>(&text)
                      : w.type == kTypeLogFont ? static_cast<const void *>(&fontp)
                                               : zero;
      const INT32 size = w.type == kTypeText ? 4 : w.type == kTypeLogFont ? INT32(sizeof font) : w.size;
      benchmark::DoNotOptimize(dma_SetValue(w.id, b.devmode(), b.pd.data(), w.type, size, v));
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(writes.size()));
}
BENCHMARK(BM_SetAllItems);

}  // namespace

BENCHMARK_MAIN();
