// Colour management of a job: one drawing colour converted by
// cms_ConvertColors (a graphics matrix and the 5000 K monitor model, the
// stages a text or brush colour passes), with the scratch buffer's
// reallocations a call as a counter (the state makes it once; the
// conversion itself allocates nothing), against the copy of the same
// three bytes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>

#include "colour_cms.h"

namespace {

std::map<WORD, INT32> &Items() {
  static std::map<WORD, INT32> items = {{270, 2}, {454, 0}, {455, 0}, {1314, 1}, {273, 2}, {276, 20},
                                        {280, 10}, {284, 5}, {286, 1}, {287, 0},  {288, 3}};
  return items;
}

BOOL Number(void *, WORD id, INT32 *v) {
  auto it = Items().find(id);
  if (it == Items().end()) return FALSE;
  *v = it->second;
  return TRUE;
}

void BM_ConvertDrawColor(benchmark::State &state) {
  const pdrv::CmsItemReader reader{nullptr, Number, nullptr};
  pdrv::ColorJobState *s = nullptr;
  if (pdrv::cms_OpenWith(&s, &reader, nullptr, nullptr) != pdrv::kCmsOk || !s->graphicsMatrix || !s->profileA) {
    state.SkipWithError("the colour state was not built");
    return;
  }
  BYTE in[3] = {30, 120, 210}, out[3];
  pdrv::cms_ConvertColors(s, &reader, in, out, 1, 1, FALSE); /* the scratch buffer made */
  long reallocations = 0;
  for (auto _ : state) {
    const BYTE *scratch = s->scratch;
    pdrv::cms_ConvertColors(s, &reader, in, out, 1, 1, FALSE);
    if (s->scratch != scratch) ++reallocations;
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs_per_call"] = double(reallocations) / double(state.iterations());
  pdrv::cms_Close(&s);
}
BENCHMARK(BM_ConvertDrawColor);

void BM_CopyColour(benchmark::State &state) {
  BYTE in[3] = {30, 120, 210}, out[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(in);
    memcpy(out, in, 3);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CopyColour);

}  // namespace

BENCHMARK_MAIN();
