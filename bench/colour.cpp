// Colour management of a job: one drawing colour converted by
// cms_ConvertColors (a graphics matrix and the 5000 K monitor model, the
// stages a text or brush colour passes), with the scratch buffer's
// reallocations a call as a counter (the state makes it once; the
// conversion itself allocates nothing), against the copy of the same
// three bytes; and one drawn image of 1024 x 1024 pixels through the
// image matrix and the monitor model, converted at once
// (cms_ConvertImagePixels) and queued (cms_ConvertQueuedImages, in place
// in its entry's memory, the back end's byte order included), against
// the copy of its bytes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>

#include <vector>

#include "backend.h"
#include "colour_cms.h"
#include "kernel32.h"
#include "pending_images.h"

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

constexpr UINT32 kSide = 1024;

/* A state with an image matrix and the monitor model, its image stages on. */
pdrv::ColorJobState *ImageState(benchmark::State &state) {
  static std::map<WORD, INT32> items = {{270, 2}, {454, 0}, {455, 0}, {1314, 1}, {273, 4}, {277, 20},
                                        {281, 10}, {285, 5}, {286, 1}, {287, 0},  {288, 3}};
  const pdrv::CmsItemReader reader{&items,
                                   [](void *c, WORD id, INT32 *v) -> BOOL {
                                     auto &m = *static_cast<std::map<WORD, INT32> *>(c);
                                     auto it = m.find(id);
                                     if (it == m.end()) return FALSE;
                                     *v = it->second;
                                     return TRUE;
                                   },
                                   nullptr};
  pdrv::ColorJobState *s = nullptr;
  if (pdrv::cms_OpenWith(&s, &reader, nullptr, nullptr) != pdrv::kCmsOk || !s->imageMatrix || !s->profileA) {
    state.SkipWithError("the colour state was not built");
    pdrv::cms_Close(&s);
    return nullptr;
  }
  s->imageFlags = pdrv::kStageMatrix | pdrv::kStageProfileA;
  return s;
}

std::vector<BYTE> Photo() {
  std::vector<BYTE> px(size_t(kSide) * kSide * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = BYTE((i * 7) ^ (i >> 11));
  return px;
}

void BM_ConvertImagePixels(benchmark::State &state) {
  pdrv::ColorJobState *s = ImageState(state);
  if (!s) return;
  const std::vector<BYTE> in = Photo();
  std::vector<BYTE> out(in.size());
  for (auto _ : state) {
    pdrv::cms_ConvertImagePixels(s, in.data(), out.data(), kSide, kSide, nullptr, nullptr, 0, 4, 24, FALSE);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  pdrv::cms_Close(&s);
}
BENCHMARK(BM_ConvertImagePixels);

void BM_ConvertQueuedImage(benchmark::State &state) {
  pdrv::ColorJobState *s = ImageState(state);
  if (!s) return;
  const std::vector<BYTE> in = Photo();
  pdrv::PendingImageList *list = nullptr;
  pdrv::icache_CreateList(&list);
  pdrv::PendingImage *e = list ? pdrv::icache_Append(list) : nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, in.size());
  if (!e || !memory) {
    state.SkipWithError("no queue entry");
    return;
  }
  memcpy(GlobalLock(memory), in.data(), in.size());
  GlobalUnlock(memory);
  pdrv::ColourImageParams header{};
  header.width = header.height = WORD(kSide);
  header.pixelFormat = 4;
  header.pixelLength = DWORD(in.size());
  pdrv::icache_SetHeader(e, &header);
  pdrv::icache_UnlockData(e, nullptr, memory);
  for (auto _ : state) benchmark::DoNotOptimize(pdrv::cms_ConvertQueuedImages(s, list, 1));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  pdrv::icache_DestroyList(&list);
  pdrv::cms_Close(&s);
}
BENCHMARK(BM_ConvertQueuedImage);

void BM_CopyImage(benchmark::State &state) {
  const std::vector<BYTE> in = Photo();
  std::vector<BYTE> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_CopyImage);

}  // namespace

BENCHMARK_MAIN();
