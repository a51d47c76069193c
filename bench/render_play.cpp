// The display-list player and the bitmap output's pixel extraction, in
// process against a back end that only answers:
//
// 1. A recorded page mix (1000 rectangles, 200 paths of 16 points, 100
//    glyph records, a 10 MB colour image) replayed from the page store:
//    records per second reported; the image page alone against reading
//    the same bytes with chan_ReadStored in the player's chunks into one
//    buffer (goal: within 1.5x).
// 2. Pixel extraction of a 4000 x 3000 source of 1, 4, 8, 24 and 32 bits
//    (gfx_ExtractRows) against a plain per-pixel loop doing the same
//    conversion, checked bit-exact before timing (goal: within 1.2x).
// 3. Glyph outline records: each glyph's outline read from the engine's
//    path, built into its record and sent (gfx_SendOutlineGlyph), glyphs
//    per second and allocations per glyph reported, against copying the
//    same record bytes ready-made and sending them.
// 4. 10^6 rectangles through the render context, each after the same
//    solid colour, ROP and line width set again (cache hits), recorded
//    into the page store, against the same rectangles recorded alone
//    (goal: within 2x).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <vector>

#include "backend.h"
#include "dl_player.h"
#include "gfx_draw.h"
#include "gfx_image.h"
#include "gfx_text.h"
#include "pdev.h"
#include "render_ctx.h"
#include "recorder.h"

using namespace pdrv;

/* Every allocation of the program, counted (the glyph benchmark's
 * allocations per glyph). */
std::atomic<long long> g_allocations{0};
void *operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
/* The pair is malloc and free; the compiler cannot see that through the
 * replaced operator new, hence its warning is turned off here. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace {

template <class F>
struct Null;
template <class R, class... A>
struct Null<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return R(0);
  }
};

KrFunctionTable g_table;
KrPathBlock g_path;
KrColorBlock g_colour;

struct Job {
  BackEndState state{};
  OutputChannel channel;
  Job() {
#define NULL_SLOT(slot, name, result, params) g_table.name = &Null<PFN_##name>::Call;
    KR_FUNCTIONS(NULL_SLOT)
#undef NULL_SLOT
    state.functions = &g_table;
    state.handle = reinterpret_cast<KR_HANDLE>(&g_table);
    state.path = &g_path;
    state.colour = &g_colour;
    channel.backEnd = &state;
    channel.mode = kChannelRecord;
  }
};

constexpr DWORD kImageBytes = 10u * 1024 * 1024 / 3 * 3;  // a whole number of 1024-pixel rows below

void RecordImage(Job &j) {
  ColourImageParams p{};
  p.transform[0] = p.transform[3] = 1;
  p.width = 1024, p.height = WORD(kImageBytes / 3 / 1024);
  p.maskForm = 1, p.pixelForm = 2, p.pixelFormat = 4, p.parameter1 = 1, p.bitsPerComponent = 8, p.parameter3 = 1;
  p.pixelLength = DWORD(p.width) * 3 * p.height;
  dl_DrawImage(&j.channel, &p);
  std::vector<BYTE> pixels(p.pixelLength, 0x5A);
  for (DWORD at = 0; at < p.pixelLength; at += 65536)
    dl_PutImageData(&j.channel, pixels.data() + at, p.pixelLength - at < 65536 ? p.pixelLength - at : 65536);
}

void RecordMix(Job &j) {
  for (int i = 0; i < 1000; ++i) dl_DrawRectangle(&j.channel, i, i, i + 10, i + 20);
  INT32 points[32];
  for (int i = 0; i < 32; ++i) points[i] = i * 7;
  for (int i = 0; i < 200; ++i) {
    dl_InitPath(&j.channel);
    dl_MovePoint(&j.channel, 0, 0);
    dl_AddLinePath(&j.channel, 16, points);
    dl_DrawPath(&j.channel);
  }
  BYTE glyph[64] = {1, 0, 0, 0, 64, 0, 0, 0};
  for (int i = 0; i < 100; ++i) dl_DrawDataFont(&j.channel, FLOAT(i), 10, 0, glyph);
  RecordImage(j);
}

void Play(benchmark::State &state, void (*record)(Job &), long records) {
  Job j;
  record(j);
  j.channel.mode = kChannelDirect;
  BYTE buffer[1024];
  for (auto _ : state) {
    j.channel.readPosition = 0;
    if (dl_Play(&j.channel, sizeof buffer, buffer) != 0) state.SkipWithError("the play failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.channel.store.size()));
  if (records) state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlayPageMix(benchmark::State &state) { Play(state, RecordMix, 1000 + 200 * 4 + 100 + 1); }
BENCHMARK(BM_PlayPageMix)->Unit(benchmark::kMillisecond);

void BM_PlayImage(benchmark::State &state) { Play(state, RecordImage, 0); }
BENCHMARK(BM_PlayImage)->Unit(benchmark::kMillisecond);

/* The same bytes read from the page store alone, in 1024-byte chunks
 * (as the player's buffer is filled) into one buffer. */
void BM_ReadStoredImage(benchmark::State &state) {
  Job j;
  RecordImage(j);
  std::vector<BYTE> out(j.channel.store.size());
  for (auto _ : state) {
    j.channel.readPosition = 0;
    std::vector<BYTE> fresh(out.size());
    DWORD at = 0;
    for (int got; (got = chan_ReadStored(&j.channel, 1024, fresh.data() + at)) > 0;) at += DWORD(got);
    benchmark::DoNotOptimize(fresh.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.channel.store.size()));
}
BENCHMARK(BM_ReadStoredImage)->Unit(benchmark::kMillisecond);

/* ---- pixel extraction ---- */

constexpr LONG kW = 4000, kH = 3000;

struct Source {
  std::vector<BYTE> bits;
  SURFOBJ surface{};
  ULONG table[256];
  XLATEOBJ xlate{};
  explicit Source(ULONG format) {
    const int b = pix_FormatBits(format);
    const LONG stride = ((kW * b + 31) / 32) * 4;
    bits.resize(size_t(stride) * kH);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE(i * 2654435761u >> 13);
    surface.iType = STYPE_BITMAP, surface.iBitmapFormat = format, surface.sizlBitmap = {kW, kH};
    surface.lDelta = stride, surface.pvScan0 = bits.data();
    for (int i = 0; i < 256; ++i) table[i] = ULONG(i) * 0x010203u;
    xlate = XLATEOBJ{0, b <= 8 ? ULONG(XO_TABLE) : ULONG(XO_TRIVIAL), 0, 0, 256, table};
  }
};

/* The plain loop: one pixel at a time, the same output. */
void Plain(const Source &s, std::vector<BYTE> *out) {
  const int b = pix_FormatBits(s.surface.iBitmapFormat);
  const size_t row = b <= 8 ? (size_t(b) * kW + 7) / 8 : size_t(kW) * 3;
  out->assign(row * kH, 0);
  for (LONG y = 0; y < kH; ++y) {
    const BYTE *src = s.bits.data() + size_t(y) * size_t(s.surface.lDelta);
    BYTE *dst = out->data() + row * size_t(y);
    for (LONG x = 0; x < kW; ++x) {
      switch (b) {
        case 1: if (src[x / 8] & (0x80 >> (x % 8))) dst[x / 8] |= BYTE(0x80 >> (x % 8)); break;
        case 4: dst[x / 2] |= BYTE(x & 1 ? src[x / 2] & 0x0F : src[x / 2] & 0xF0); break;
        case 8: dst[x] = src[x]; break;
        case 24: dst[3 * x] = src[3 * x], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x + 2]; break;
        case 32: {
          const ULONG v = ULONG(src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16)) | ULONG(src[4 * x + 3]) << 24;
          dst[3 * x] = BYTE(v), dst[3 * x + 1] = BYTE(v >> 8), dst[3 * x + 2] = BYTE(v >> 16);
          break;
        }
      }
    }
  }
}

void BM_Extract(benchmark::State &state) {
  Source s(ULONG(state.range(0)));
  std::vector<BYTE> out, plain;
  DWORD row = 0;
  gfx_ExtractRows(&s.surface, kW, kH, POINTL{0, 0}, &s.xlate, 0, false, &out, &row);
  Plain(s, &plain);
  if (out != plain) state.SkipWithError("not bit-exact with the plain loop");
  for (auto _ : state) {
    gfx_ExtractRows(&s.surface, kW, kH, POINTL{0, 0}, &s.xlate, 0, false, &out, &row);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Extract)->Arg(BMF_1BPP)->Arg(BMF_4BPP)->Arg(BMF_8BPP)->Arg(BMF_24BPP)->Arg(BMF_32BPP)
    ->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State &state) {
  Source s(ULONG(state.range(0)));
  std::vector<BYTE> out;
  for (auto _ : state) {
    Plain(s, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainLoop)->Arg(BMF_1BPP)->Arg(BMF_4BPP)->Arg(BMF_8BPP)->Arg(BMF_24BPP)->Arg(BMF_32BPP)
    ->Unit(benchmark::kMillisecond);

/* ---- glyph outline records ---- */

/* A glyph of two closed figures (an "O"): 4 Béziers each, 26 points. */
struct FakeGlyphPath {
  PATHOBJ obj{};
  std::vector<POINTFIX> outer, inner;
  int at = 0;
  FakeGlyphPath() {
    for (int i = 0; i < 13; ++i) {
      outer.push_back(POINTFIX{FIX(160 * (i % 5)), FIX(-160 * (i / 3))});
      inner.push_back(POINTFIX{FIX(40 + 80 * (i % 5)), FIX(-40 - 80 * (i / 3))});
    }
    obj.cCurves = 2;
  }
};
FakeGlyphPath g_glyph;
GLYPHDATA g_glyphData;

void WINAPI GlyphEnumStart(PATHOBJ *) { g_glyph.at = 0; }
BOOL WINAPI GlyphEnum(PATHOBJ *, PATHDATA *pd) {
  std::vector<POINTFIX> &f = g_glyph.at == 0 ? g_glyph.outer : g_glyph.inner;
  pd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS;
  pd->count = ULONG(f.size());
  pd->pptfx = f.data();
  return ++g_glyph.at < 2;
}
ULONG WINAPI GlyphGet(FONTOBJ *, ULONG, ULONG n, HGLYPH *, PVOID *out) {
  g_glyphData.gdf.ppo = &g_glyph.obj;
  *out = &g_glyphData;
  return n;
}

constexpr int kGlyphs = 1000; /* glyphs a pass */

void BM_GlyphOutlineRecords(benchmark::State &state) {
  GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls().pathEnumStart = GlyphEnumStart;
  gfx_EngineCalls().pathEnum = GlyphEnum;
  gfx_EngineCalls().getGlyphs = GlyphGet;
  Job j;
  j.channel.mode = kChannelDirect;
  FONTOBJ font{};
  if (!gfx_SendOutlineGlyph(&j.channel, &font, 1, 0, 0, 0, 0, 0, 12)) state.SkipWithError("no glyph record");
  long long before = g_allocations.load();
  long long glyphs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) gfx_SendOutlineGlyph(&j.channel, &font, 1, FLOAT(i), 10, i, 0, 0, 12);
    glyphs += kGlyphs;
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
  state.counters["allocs/glyph"] = glyphs ? double(g_allocations.load() - before) / double(glyphs) : 0;
  gfx_EngineCalls() = saved;
}
BENCHMARK(BM_GlyphOutlineRecords)->Unit(benchmark::kMicrosecond);

/* The reference: the same record, built once, copied and sent. */
void BM_PlainGlyphRecord(benchmark::State &state) {
  Job j;
  j.channel.mode = kChannelDirect;
  std::vector<BYTE> codes{1, 4, 4, 4, 4, 5, 1, 4, 4, 4, 4, 5, 6};
  std::vector<FLOAT> points;
  for (const auto *f : {&g_glyph.outer, &g_glyph.inner})
    for (const POINTFIX &p : *f) points.push_back(FLOAT(p.x) / 16), points.push_back(FLOAT(p.y) / 16);
  std::vector<BYTE> record, copy;
  gfx_BuildOutlineRecord(codes, points, 0, 0, 12, &record);
  copy.resize(record.size());
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      memcpy(copy.data(), record.data(), record.size());
      dl_DrawDataFont(&j.channel, FLOAT(i), 10, i, copy.data());
    }
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * kGlyphs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGlyphRecord)->Unit(benchmark::kMicrosecond);

/* ---- rectangles after an unchanged state ---- */

constexpr int kRectangles = 1000000;

/* A render context recording into a fresh page store. */
struct Recording {
  Job job;
  RenderPdev pdev{};
  RenderContext *rc = nullptr;
  Recording() {
    pdev.channel = &job.channel;
    rc = rc_Create(&pdev, 1);
  }
  ~Recording() { rc_Destroy(rc); }
};

void Rectangles(benchmark::State &state, bool withState) {
  Recording r;
  if (!r.rc) {
    state.SkipWithError("no render context");
    return;
  }
  const BYTE black[3] = {0, 0, 0};
  rc_SetSolidColor(r.rc, 0, 4, black);
  rc_SetRopMode(r.rc, 2, 0xF0);
  rc_SetLineWidth(r.rc, 1.0f);
  for (auto _ : state) {
    r.job.channel.store.clear();
    for (int i = 0; i < kRectangles; ++i) {
      if (withState) {
        rc_SetSolidColor(r.rc, 0, 4, black);
        rc_SetRopMode(r.rc, 2, 0xF0);
        rc_SetLineWidth(r.rc, 1.0f);
      }
      const INT32 rect[4] = {i & 1023, i & 511, (i & 1023) + 10, (i & 511) + 20};
      if (rc_DrawRectangle(r.rc, rect) != 0) {
        state.SkipWithError("a rectangle failed");
        return;
      }
    }
    benchmark::DoNotOptimize(r.job.channel.store.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRectangles);
}

void BM_RectanglesAfterUnchangedState(benchmark::State &state) { Rectangles(state, true); }
BENCHMARK(BM_RectanglesAfterUnchangedState)->Unit(benchmark::kMillisecond);

void BM_RectanglesAlone(benchmark::State &state) { Rectangles(state, false); }
BENCHMARK(BM_RectanglesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
