// The engine's own services: glyph sets of code pages 1252 and 932,
// palettes, memory, bitmap surfaces erased and blitted with any ROP4
// through a mask, and colour translation tables.
#include <gtest/gtest.h>

#include <cstring>

#include "pl/root.h"
#include "windows.h"
#include "winddi.h"

namespace {

/* The glyph handle of a character in a glyph set, or -1. */
long HandleOf(const FD_GLYPHSET *gs, WCHAR c) {
  for (ULONG r = 0; r < gs->cRuns; ++r) {
    const WCRUN &run = gs->awcrun[r];
    if (c >= run.wcLow && c < run.wcLow + run.cGlyphs) return long(run.phg[c - run.wcLow]);
  }
  return -1;
}

TEST(Engine, GlyphSetsOfCodePages) {
  struct Case {
    int codePage;
    WCHAR ch;
    long handle;
  };
  const Case cases[] = {
      {1252, u'A', 0x41},       {1252, u'\u20AC', 0x80}, {1252, u'\u00FF', 0xFF},
      {932, u'A', 0x41},        {932, u'\uFF71', 0xB1},  {932, u'\u3042', -1}, /* no single byte for a kana of two */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + " " + std::to_string(c.ch));
    FD_GLYPHSET *gs = EngComputeGlyphSet(c.codePage, 0, 256);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->flAccel, ULONG(GS_8BIT_HANDLES));
    EXPECT_EQ(HandleOf(gs, c.ch), c.handle);
    ULONG total = 0;
    for (ULONG r = 0; r < gs->cRuns; ++r) {
      total += gs->awcrun[r].cGlyphs;
      if (r) {
        EXPECT_GT(gs->awcrun[r].wcLow, gs->awcrun[r - 1].wcLow + gs->awcrun[r - 1].cGlyphs - 1);
      }
    }
    EXPECT_EQ(total, gs->cGlyphsSupported);
    if (c.codePage == 932) {
      EXPECT_LT(gs->cGlyphsSupported, 200u) << "lead bytes stand for no character";
    }
    EngFreeMem(gs);
  }
  // The ANSI code page of the profile for code page 0.
  FD_GLYPHSET *gs = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(HandleOf(gs, u'\u20AC'), 0x80);
  EngFreeMem(gs);
  EXPECT_EQ(EngComputeGlyphSet(1252, 200, 100), nullptr);
}

TEST(Engine, BitmapSurfacesAndRop4ThroughAMask) {
  HBITMAP h = EngCreateBitmap(SIZEL{8, 2}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr);
  ASSERT_NE(h, nullptr);
  SURFOBJ *so = EngLockSurface(reinterpret_cast<HSURF>(h));
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  RECTL all{0, 0, 8, 2};
  ASSERT_TRUE(EngEraseSurface(so, &all, 0x00FF0000));  // red, as a PAL_BGR colour
  const auto *px = static_cast<const BYTE *>(so->pvScan0);
  EXPECT_EQ(px[2], 0xFF);
  EXPECT_EQ(px[0], 0x00);
  // 0xCCF0 with a mask of 1 0 1 0 ...: the brush where 1, the source where 0.
  HBITMAP m = EngCreateBitmap(SIZEL{8, 2}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ *mask = EngLockSurface(reinterpret_cast<HSURF>(m));
  std::memset(mask->pvScan0, 0xAA, 8);
  HBITMAP s = EngCreateBitmap(SIZEL{8, 2}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ *src = EngLockSurface(reinterpret_cast<HSURF>(s));
  ASSERT_TRUE(EngEraseSurface(src, &all, 0x0000FF00));  // green
  BRUSHOBJ blue{0x000000FF, nullptr, 0};
  POINTL zero{0, 0};
  ASSERT_TRUE(EngBitBlt(so, src, mask, nullptr, nullptr, &all, &zero, &zero, &blue, &zero, 0xCCF0));
  auto pixel = [&](int x) { ULONG v; std::memcpy(&v, px + 4 * x, 4); return v & 0xFFFFFF; };
  EXPECT_EQ(pixel(0), 0x0000FFu) << "brush";
  EXPECT_EQ(pixel(1), 0x00FF00u) << "source";
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(h)));
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(m)));
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(s)));
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(s)));
}

TEST(Engine, PalettesAndMemory) {
  ULONG colours[2] = {0, 0xFFFFFF};
  HPALETTE idx = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0), bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  EXPECT_NE(idx, nullptr);
  EXPECT_NE(bgr, nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(EngDeletePalette(idx));
  EXPECT_TRUE(EngDeletePalette(bgr));
  EXPECT_FALSE(EngDeletePalette(bgr));
  auto *z = static_cast<BYTE *>(EngAllocMem(FL_ZERO_MEMORY, 64, 0x74736574));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  EngFreeMem(z);
}

}  // namespace
