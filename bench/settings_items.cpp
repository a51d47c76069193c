// Benchmarks of the settings item core: one read at the start and near the
// end of the longest item list, the same read through a literal scan of
// the range table and its lists (the reference the direct index replaces),
// a read and a write of every one of the 878 items, the comparison of two
// full SettingsBlocks, and the preview's colour matrix over a row of
// pixels beside a plain copy of the same bytes (pixels per second).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "pl/le.h"
#include "colour.h"
#include "devmode_compare.h"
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

// Two equal blocks with a stamp name, so every compared item is read.
void BM_CompareDevmodes(benchmark::State &state) {
  Blocks a, b;
  const WCHAR *name = u"Draft";
  for (Blocks *x : {&a, &b}) dma_SetValue(297, x->devmode(), x->pd.data(), kTypeText, 12, &name);
  for (auto _ : state) benchmark::DoNotOptimize(ddm_CompareDevmodes(a.devmode(), b.devmode(), a.pd.data()));
}
BENCHMARK(BM_CompareDevmodes);

// One row of 4096 pixels through a brightness/saturation/contrast matrix.
constexpr size_t kPixels = 4096;
void BM_ApplyAdjustMatrix(benchmark::State &state) {
  std::vector<BYTE> in(kPixels * 3), out(kPixels * 3);
  for (size_t i = 0; i < in.size(); ++i) in[i] = BYTE(i * 7);
  ColorAdjustMatrix m{};
  clr_BuildAdjustMatrix(&m, 20, -30, 40);
  for (auto _ : state) {
    clr_ApplyAdjustMatrix(&m, in.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_ApplyAdjustMatrix);

// The same bytes copied: the ratio of the two is the matrix's cost.
void BM_CopyPixels(benchmark::State &state) {
  std::vector<BYTE> in(kPixels * 3, 1), out(kPixels * 3);
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_CopyPixels);

}  // namespace

BENCHMARK_MAIN();
