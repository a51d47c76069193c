// Brushes: hatch and pattern brushes realised into their records (bytes
// for every pattern depth, sizes refused in 64 bits, palette indexes
// beyond the table), their pixels as RGB and ink gray, the mix tables,
// and each brush kind applied as fill state to a journaling back end,
// direct and replayed.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dl_player.h"
#include "device_page.h"
#include "fake_backend.h"
#include "gfx_brush.h"
#include "gfx_draw.h"
#include "kernel32.h"
#include "pdev.h"
#include "render_ctx.h"

namespace {

using namespace pdrv;
using S = std::string;

/* The engine's brush calls as fakes: one allocation per test. */
std::vector<BYTE> g_rbrush;
int g_allocs = 0;
PVOID WINAPI Alloc(BRUSHOBJ *, ULONG cj) {
  ++g_allocs;
  g_rbrush.assign(cj, 0xEE); /* not zeroed: the realisation clears it */
  return g_rbrush.data();
}
PVOID WINAPI Get(BRUSHOBJ *b) { return b->pvRbrush; }
ULONG WINAPI Xlate(XLATEOBJ *, ULONG v) { return (v * 0x010101u + 0x000102u) & 0xFFFFFF; }

class Brushes : public fakebe::DevicePage {
 protected:
  void SetUp() override {
    saved_ = gfx_BrushCalls();
    gfx_BrushCalls() = GfxBrushCalls{&Alloc, &Get, &Xlate};
    g_rbrush.clear();
    g_allocs = 0;
    OpenPage();
  }
  void TearDown() override {
    ClosePage();
    gfx_BrushCalls() = saved_;
  }
  /* Realises a pattern of the format from rows of `bytes` each
   * `delta` apart, with the translation `table`. */
  BOOL Realize(ULONG format, LONG w, LONG h, std::vector<BYTE> &bits, LONG delta, std::vector<ULONG> table,
               ULONG hatch = 6, size_t scan0 = 0) {
    pattern_ = SURFOBJ{};
    pattern_.iBitmapFormat = format, pattern_.sizlBitmap = {w, h}, pattern_.lDelta = delta;
    pattern_.pvScan0 = bits.empty() ? nullptr : bits.data() + scan0; /* the top row */
    table_copy_ = std::move(table);
    xlate_ = XLATEOBJ{};
    if (!table_copy_.empty()) {
      xlate_.flXlate = XO_TABLE;
      xlate_.cEntries = ULONG(table_copy_.size());
      xlate_.pulXlate = table_copy_.data();
    }
    brush_ = BRUSHOBJ{0xFFFFFFFF, nullptr, 0};
    return gfx_RealizeBrush(&brush_, &surface_, &pattern_, nullptr, &xlate_, hatch);
  }
  const RealizedBrush *Rb() const { return reinterpret_cast<const RealizedBrush *>(g_rbrush.data()); }
  S Bits() const { return fakebe::Hex(g_rbrush.data() + 28, Rb()->paletteOffset - 40); }
  S Palette() const { return fakebe::Hex(g_rbrush.data() + Rb()->paletteOffset, 4 * Rb()->paletteCount); }
  /* The brush applied direct, then recorded and replayed: the journal. */
  S Applied(BYTE target, DWORD rop, const POINTL *origin = nullptr) {
    fakebe::J().lines.clear();
    auto once = [&] {
      if (pdev_->renderContext) rc_Destroy(pdev_->renderContext);
      pdev_->renderContext = rc_Create(pdev_.get(), 1);
      return gfx_ApplyBrush(pdev_.get(), target, origin, &brush_, &rop);
    };
    channel_.mode = kChannelDirect;
    if (once() != 1) return "failed";
    const S direct = fakebe::J().Text();
    fakebe::J().lines.clear();
    channel_.store.clear();
    channel_.mode = kChannelRecord;
    EXPECT_EQ(once(), 1);
    channel_.mode = kChannelDirect;
    channel_.readPosition = 0;
    BYTE buffer[1024];
    EXPECT_EQ(dl_Play(&channel_, sizeof buffer, buffer), 0);
    EXPECT_EQ(fakebe::J().Text(), direct) << "the replayed brush";
    fakebe::J().lines.clear();
    return direct;
  }

  GfxBrushCalls saved_{};
  SURFOBJ pattern_{};
  XLATEOBJ xlate_{};
  std::vector<ULONG> table_copy_;
  BRUSHOBJ brush_{};
};

TEST_F(Brushes, RealizedRecordsOfEveryDepth) {
  struct Case {
    const char *name;
    ULONG format;
    LONG w, h, delta;
    std::vector<BYTE> bits;
    std::vector<ULONG> table;
    ULONG hatch;
    INT32 storedFormat;
    DWORD paletteOffset;
    S storedBits;
  };
  const std::vector<Case> cases = {
      /* A hatch carries only its header and palette (background, colour). */
      {"hatch", BMF_1BPP, 8, 8, 4, std::vector<BYTE>(32, 0x80), {0xFFFFFF, 0x0000FF}, 2, 0, 40, ""},
      {"1 bpp 9 x 2", BMF_1BPP, 9, 2, 4, {0xAA, 0x80, 0, 0, 0x55, 0x00, 0, 0}, {0x000000, 0xFFFFFF}, 6, 1, 48,
       "aa80000055000000"},
      {"4 bpp 3 x 2 (rows upwards)", BMF_4BPP, 3, 2, -4, {0x45, 0x60, 0, 0, 0x01, 0x20, 0, 0}, {1, 2, 3}, 6, 2, 48,
       "0120000045600000"},
      {"8 bpp 5 x 1", BMF_8BPP, 5, 1, 8, {1, 2, 3, 4, 5, 9, 9, 9}, {}, 6, 3, 48, "0102030405000000"},
      /* 8 x 3 = 24 bytes, already a multiple of 4. */
      {"16 bpp 8 x 1", BMF_16BPP, 8, 1, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, {}, 6, 5, 64,
       "030201040302050403060504070605080706090807" "0a0908"},
      /* 5 x 3 = 15 bytes, padded to 16. */
      {"24 bpp 5 x 1", BMF_24BPP, 5, 1, 15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, 6, 5, 56,
       "0102030405060708090a0b0c0d0e0f00"},
      {"32 bpp 2 x 1", BMF_32BPP, 2, 1, 8, {0x10, 0, 0, 0, 0x20, 0, 0, 0}, {}, 7, 5, 48, "121110222120" "0000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bits = c.bits;
    /* Rows upwards: the top row is the last in memory. */
    ASSERT_TRUE(Realize(c.format, c.w, c.h, bits, c.delta, c.table, c.hatch, c.delta < 0 ? 4 : 0));
    const RealizedBrush *rb = Rb();
    EXPECT_EQ(brush_.pvRbrush, g_rbrush.data());
    EXPECT_EQ(g_rbrush.size(), size_t(c.paletteOffset + 4 * c.table.size()));
    EXPECT_EQ(rb->hatch, c.hatch);
    EXPECT_EQ(rb->paletteCount, c.table.size());
    EXPECT_EQ(rb->paletteOffset, c.paletteOffset);
    S palette;
    for (ULONG v : c.table) palette += fakebe::Hex(&v, 4);
    EXPECT_EQ(Palette(), palette);
    if (c.hatch < 6) {
      EXPECT_EQ(rb->width, 0);
      EXPECT_EQ(rb->format, 0);
      EXPECT_EQ(rb->flags, 0);
      continue;
    }
    EXPECT_EQ(rb->width, c.w);
    EXPECT_EQ(rb->height, c.h);
    EXPECT_EQ(rb->format, c.storedFormat);
    EXPECT_EQ(rb->flags, BMF_TOPDOWN);
    EXPECT_EQ(Bits(), c.storedBits);
  }
}

TEST_F(Brushes, RefusedRealisations) {
  std::vector<BYTE> bits(64, 0);
  /* A format that cannot be stored, an empty pattern, a size above 2^31
   * (whose 32-bit product would wrap to a small one). */
  EXPECT_FALSE(Realize(7, 8, 8, bits, 8, {}));
  EXPECT_FALSE(Realize(BMF_8BPP, 0, 8, bits, 8, {}));
  EXPECT_FALSE(Realize(BMF_32BPP, 65536, 16385, bits, 8, {}));
  EXPECT_FALSE(Realize(BMF_1BPP, 0x7FFFFFFF, 8, bits, 8, {}));
  EXPECT_EQ(g_allocs, 0) << "nothing allocated for a refused brush";
  /* Missing arguments and a foreign PDEV. */
  ASSERT_TRUE(Realize(BMF_8BPP, 2, 2, bits, 4, {}));
  for (int missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(missing);
    SURFOBJ foreign{};
    SetLastError(0);
    EXPECT_FALSE(gfx_RealizeBrush(missing == 0 ? nullptr : &brush_,
                                  missing == 1 ? nullptr : missing == 4 ? &foreign : &surface_,
                                  missing == 2 ? nullptr : &pattern_, nullptr, missing == 3 ? nullptr : &xlate_, 6));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(Brushes, PatternPixelsAsRgbAndInkGray) {
  /* 4 bpp, high nibble first; index 3 lies beyond the two entries. */
  std::vector<BYTE> bits = {0x01, 0x30, 0, 0};
  ASSERT_TRUE(Realize(BMF_4BPP, 3, 1, bits, 4, {0x112233, 0x445566}));
  unsigned long long size = 0;
  ASSERT_EQ(gfx_PatternToRgb(Rb(), &size, nullptr), 1);
  EXPECT_EQ(size, 6u * 4 * 1) << "24 / bits x row bytes x height";
  std::vector<BYTE> rgb(size_t(size), 0xEE);
  unsigned long long shorter = size - 1;
  EXPECT_EQ(gfx_PatternToRgb(Rb(), &shorter, rgb.data()), 0);
  ASSERT_EQ(gfx_PatternToRgb(Rb(), &size, rgb.data()), 1);
  EXPECT_EQ(fakebe::Hex(rgb.data(), 9), "332211665544000000");
  /* 8 bpp with rows stored bottom-up (flag bit 0 clear) come out top down. */
  bits = {0, 1, 0, 0, 1, 0, 0, 0};
  ASSERT_TRUE(Realize(BMF_8BPP, 2, 2, bits, 4, {0x0000FF, 0x00FF00}));
  g_rbrush[12] = 0; /* flags */
  size = 24;
  ASSERT_EQ(gfx_PatternToRgb(Rb(), &size, rgb.data()), 1);
  EXPECT_EQ(fakebe::Hex(rgb.data(), 12), "00ff00ff0000" "ff000000ff00");
  /* 1 bpp is not handled. */
  ASSERT_TRUE(Realize(BMF_1BPP, 8, 1, bits, 4, {0, 1}));
  EXPECT_EQ(gfx_PatternToRgb(Rb(), &size, nullptr), 0);

  const BYTE bgr[5 * 3] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0};
  BYTE gray[5] = {};
  pix_RgbToInkGray(bgr, gray, 5, 1);
  EXPECT_EQ(fakebe::Hex(gray, 5), "00ffb369e4") << "white, black, red, green, blue";
}

TEST(BrushTables, MixAndRopTables) {
  EXPECT_EQ(gfx_MixToRop(13), 0xF0u) << "R2_COPYPEN";
  EXPECT_EQ(gfx_MixToRop(0x0B0D), 0xAAF0u) << "a transparent background";
  EXPECT_EQ(gfx_RopToMix(0xCC), 13) << "not a pattern operation";
  for (MIX m = 1; m <= 16; ++m) EXPECT_EQ(gfx_RopToMix(BYTE(gfx_MixToRop(m))), m) << m;
}

TEST_F(Brushes, EachKindAsFillState) {
  const POINTL origin{3, 4};
  std::vector<BYTE> none;
  /* A hatch: background entry 0 (opaque), the hatch in entry 1 (device
   * colours are 0x00RRGGBB). */
  ASSERT_TRUE(Realize(BMF_1BPP, 8, 8, none, 0, {0xFFFFFF, 0x0000FF}, HS_CROSS));
  EXPECT_EQ(Applied(2, 0xF0F0, &origin),
            "KR_SetRopMode p 1 13\n"
            "KR_SetHatchPattern p p 2 4 4 0 p p 2 6 0300000004000000 0000ff ffffff\n");
  /* ... and with the background left as it is (R2_NOP). */
  EXPECT_EQ(Applied(2, 0xAAF0),
            "KR_SetRopMode p 1 13\n"
            "KR_SetHatchPattern p p 2 4 4 0 p p 1 6 0000000000000000 0000ff ffffff\n");
  /* A mono pattern: its 0 bits in entry 0's colour over entry 1. */
  std::vector<BYTE> mono = {0xF0, 0x80, 0, 0, 0x0F, 0x00, 0, 0};
  ASSERT_TRUE(Realize(BMF_1BPP, 9, 2, mono, 4, {0x00FF00, 0x000000}));
  EXPECT_EQ(Applied(1, 0xF0F0),
            "KR_SetRopMode p 1 13\n"
            "KR_SetMaskPattern p p 1 4 4 1 p p 2 9 2 p 0000000000000000 00ff00 000000 f0800f00\n");
  /* A colour pattern: its pixels converted, 3 bytes each. */
  std::vector<BYTE> pixels = {0, 1, 0, 0};
  ASSERT_TRUE(Realize(BMF_8BPP, 2, 1, pixels, 4, {0x0000FF, 0xFF0000}));
  EXPECT_EQ(Applied(2, 0xF0F0),
            "KR_SetRopMode p 1 13\n"
            "KR_SetRasterPattern p p 2 4 8 2 1 1 6 p 0000000000000000 0000ffff0000\n");
  /* A pattern too wide for the back end's 16-bit width is refused. */
  std::vector<BYTE> wide(40000 / 8 + 8, 0);
  ASSERT_TRUE(Realize(BMF_1BPP, 40000, 1, wide, LONG(wide.size()), {0, 0xFFFFFF}));
  EXPECT_EQ(Applied(2, 0xF0F0), "failed");
  /* A solid brush, and a patterned one the engine cannot realise. */
  brush_ = BRUSHOBJ{0x336699, nullptr, 0};
  EXPECT_EQ(Applied(2, 0xF0F0), "KR_SetRopMode p 1 13\nKR_SetSolidColor p 2 4 p 336699\n");
  brush_ = BRUSHOBJ{0xFFFFFFFF, nullptr, 0};
  EXPECT_EQ(Applied(2, 0xF0F0), "failed");
}

}  // namespace
