// The software rasteriser: Windows' pixel rules for fills, frames and
// lines, every ROP3 against its bitwise definition (at 32 bits and, with
// edges inside bytes, at 1 bit), mono and colour blits, masks, stretching,
// mirroring under LAYOUT_RTL, clipping, and transparent copies.
#include <functional>

#include "gdi_fixture.h"

namespace {

using gditest::MemDc;
using gditest::Rows;

struct PixelCase {
  const char *name;
  std::function<void(HDC)> draw;
  std::string want;
};

TEST(Raster, PixelRules) {
  const PixelCase cases[] = {
      {"PatBlt leaves out the right and bottom edge", [](HDC dc) { PatBlt(dc, 1, 1, 3, 2, BLACKNESS); },
       Rows({"......", ".###..", ".###..", "......", "......"})},
      {"Rectangle frames [l, r) x [t, b)",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         Rectangle(dc, 1, 1, 5, 5);
       },
       Rows({"......", ".####.", ".#..#.", ".#..#.", ".####."})},
      {"a null pen makes the shape one pixel smaller",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 1, 1, 5, 5);
       },
       Rows({"......", ".###..", ".###..", ".###..", "......"})},
      {"a line leaves out its last point",
       [](HDC dc) {
         MoveToEx(dc, 1, 1, nullptr);
         LineTo(dc, 5, 1);
         MoveToEx(dc, 0, 2, nullptr);
         LineTo(dc, 3, 5);
       },
       Rows({"......", ".####.", "#.....", ".#....", "..#..."})},
      {"a polyline leaves out only its final point",
       [](HDC dc) {
         const POINT p[] = {{1, 0}, {4, 0}, {4, 3}};
         Polyline(dc, p, 3);
       },
       Rows({".####.", "....#.", "....#.", "......", "......"})},
      {"a polygon fills by pixel centres and is framed by its pen",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         const POINT p[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
         Polygon(dc, p, 4);
       },
       Rows({"####..", "####..", "####..", "####..", "......"})},
      {"FillRgn fills the region's pixels",
       [](HDC dc) {
         HRGN a = CreateRectRgn(0, 0, 3, 3), b = CreateRectRgn(2, 2, 5, 5);
         CombineRgn(a, a, b, RGN_XOR);
         FillRgn(dc, a, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         DeleteObject(a);
         DeleteObject(b);
       },
       Rows({"###...", "###...", "##.##.", "..###.", "..###."})},
      {"a clip rectangle limits every call",
       [](HDC dc) {
         IntersectClipRect(dc, 2, 0, 4, 6);
         PatBlt(dc, 0, 1, 6, 2, BLACKNESS);
       },
       Rows({"......", "..##..", "..##..", "......", "......"})},
  };
  for (const PixelCase &c : cases) {
    SCOPED_TRACE(c.name);
    MemDc m(6, 5);
    c.draw(m.dc);
    EXPECT_EQ(m.Picture(), c.want);
  }
}

TEST(Raster, EllipseIsSymmetricInsideItsBox) {
  MemDc m(10, 10);
  SelectObject(m.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(m.dc, 1, 1, 9, 9);
  const std::string p = m.Picture();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(p[size_t(y * 11 + x)], p[size_t(y * 11 + 9 - x)]) << x << "," << y;
      EXPECT_EQ(p[size_t(y * 11 + x)], p[size_t(x * 11 + y)]) << x << "," << y;
    }
  EXPECT_EQ(p[0 * 11 + 0], '.');
  EXPECT_EQ(p[1 * 11 + 1], '.');  // the corner of the box is outside
  EXPECT_EQ(p[1 * 11 + 4], '#');  // the top of the ellipse is inside
  EXPECT_EQ(p[9 * 11 + 4], '.');  // the box's bottom edge is left out
}

/* The bitwise definition: bit i of the result is the ROP3's bit P*4+S*2+D. */
DWORD Expected(BYTE rop, DWORD p, DWORD s, DWORD d) {
  DWORD r = 0;
  for (int b = 0; b < 24; ++b) {
    const int i = int(((p >> b) & 1) * 4 + ((s >> b) & 1) * 2 + ((d >> b) & 1));
    r |= DWORD((rop >> i) & 1) << b;
  }
  return r;
}

TEST(Raster, EveryRop3At32Bits) {
  // 11 pixels a row (44 bytes: one 32-byte step, one 8-byte step and a
  // tail), every pixel of the source, the pattern and the destination a
  // colour of its own, so a lane or offset slip of any step shows.
  constexpr int kW = 11, kH = 2;
  auto colour = [](int seed, int x, int y) {
    const unsigned v = unsigned(seed) * 0x9E3779B1u ^ (unsigned(x) * 0x45D9F3Bu + unsigned(y) * 0x27D4EB2Fu);
    return RGB(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  };
  MemDc src(kW, kH, 32), dst(kW + 2, kH, 32), pat(8, 8, 32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(pat.dc, x, y, colour(3, x, y));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) SetPixel(src.dc, x, y, colour(1, x, y));
  SelectObject(pat.dc, pat.old);
  HBRUSH pb = CreatePatternBrush(pat.bm);
  SelectObject(pat.dc, pat.bm);
  SelectObject(dst.dc, pb);
  for (int rop = 0; rop < 256; ++rop) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW + 2; ++x) SetPixel(dst.dc, x, y, colour(2, x, y));
    BitBlt(dst.dc, 1, 0, kW, kH, src.dc, 0, 0, DWORD(rop) << 16);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The brush origin is the DC's (0, 0): pattern pixel of dst x + 1.
        EXPECT_EQ(dst.At(x + 1, y), Expected(BYTE(rop), pat.At((x + 1) % 8, y), src.At(x, y), colour(2, x + 1, y)))
            << "ROP3 " << rop << " at " << x << "," << y;
      }
      EXPECT_EQ(dst.At(0, y), colour(2, 0, y)) << "outside the rectangle, ROP3 " << rop;
      EXPECT_EQ(dst.At(kW + 1, y), colour(2, kW + 1, y)) << "outside the rectangle, ROP3 " << rop;
    }
    if (HasFailure()) break;
  }
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pb);
}

TEST(Raster, EveryRop3At1BitWithEdgesInsideBytes) {
  // x = P*4 + S*2 + D for the 8 pixels at destination x 3..10.
  MemDc dst(16, 1, 1), src(8, 1, 1);
  BYTE patBits[16] = {};  // an 8 x 8 pattern, WORD rows: bit x = P of pixel x
  for (int y = 0; y < 8; ++y) patBits[2 * y] = 0x0F;  // pixels 4..7 have P = 1 ...
  HBITMAP patBm = CreateBitmap(8, 8, 1, 1, patBits);
  HBRUSH pat = CreatePatternBrush(patBm);
  const BYTE sBits[2] = {0x33, 0};  // ... pixels 2, 3, 6, 7 have S = 1 ...
  SetBitmapBits(src.bm, 2, sBits);
  for (int rop = 0; rop < 256; ++rop) {
    // ... and D = 1 at odd pixels; x 0..2 and 11..15 around them are 101 and 10101.
    const BYTE dBits[2] = {0xAA, 0xB5};
    SetBitmapBits(dst.bm, 2, dBits);
    SelectObject(dst.dc, pat);
    SetBrushOrgEx(dst.dc, 3, 0, nullptr);
    BitBlt(dst.dc, 3, 0, 8, 1, src.dc, 0, 0, DWORD(rop) << 16);
    BYTE out[2];
    GetBitmapBits(dst.bm, 2, out);
    for (int i = 0; i < 8; ++i) {
      const int x = 3 + i;
      const int bit = (out[x / 8] >> (7 - x % 8)) & 1;
      const int P = ((0x0F >> (7 - i)) & 1), S = ((0x33 >> (7 - i)) & 1), D = ((dBits[x / 8] >> (7 - x % 8)) & 1);
      EXPECT_EQ(bit, (rop >> (P * 4 + S * 2 + D)) & 1) << "ROP3 " << rop << " pixel " << i;
    }
    // The pixels around the rectangle keep their bits.
    EXPECT_EQ(out[0] & 0xE0, dBits[0] & 0xE0) << rop;
    EXPECT_EQ(out[1] & 0x1F, dBits[1] & 0x1F) << rop;
  }
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pat);
  DeleteObject(patBm);
}

TEST(Raster, MonoAndColourBlits) {
  struct Case {
    const char *name;
    int srcBits, dstBits;
    COLORREF srcPixel;  // the source pixel (colour sources)
    bool monoWhite;     // the source pixel (mono sources)
    COLORREF want;
  };
  const COLORREF text = RGB(200, 0, 0), bk = RGB(0, 0, 200), srcBk = RGB(255, 0, 255);
  const Case cases[] = {
      {"mono 0 becomes the text colour", 1, 32, 0, false, text},
      {"mono 1 becomes the background colour", 1, 32, 0, true, bk},
      {"the source's background colour becomes white", 32, 1, srcBk, false, RGB(255, 255, 255)},
      {"any other colour becomes black", 32, 1, RGB(255, 0, 254), false, RGB(0, 0, 0)},
      {"white is not the background here", 32, 1, RGB(255, 255, 255), false, RGB(0, 0, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemDc src(2, 1, c.srcBits), dst(2, 1, c.dstBits);
    if (c.srcBits == 1) {
      const BYTE b[2] = {BYTE(c.monoWhite ? 0xC0 : 0x00), 0};
      SetBitmapBits(src.bm, 2, b);
    } else {
      SetPixel(src.dc, 0, 0, c.srcPixel);
    }
    SetTextColor(dst.dc, text);
    SetBkColor(dst.dc, bk);
    SetBkColor(src.dc, srcBk);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), c.want);
  }
}

TEST(Raster, MaskBltTransparentBltAndStretching) {
  MemDc src(4, 4, 32), dst(8, 8, 32);
  SelectObject(src.dc, GetStockObject(BLACK_BRUSH));
  PatBlt(src.dc, 0, 0, 4, 4, PATCOPY);
  SetPixel(src.dc, 1, 1, RGB(255, 0, 255));
  // TransparentBlt leaves the magenta pixel out (stretched by 2).
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, RGB(255, 0, 255)));
  EXPECT_EQ(dst.Picture(), Rows({"########", "########", "##..####", "##..####", "########", "########",
                                 "########", "########"}));
  // MaskBlt: SRCCOPY where the mask is 1, the destination kept where 0.
  MemDc d2(4, 1, 32);
  const BYTE maskBits[2] = {0xA0, 0};  // 1 0 1 0
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
  ASSERT_TRUE(MaskBlt(d2.dc, 0, 0, 4, 1, src.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_EQ(d2.Picture(), "#.#.\n");
  DeleteObject(mask);
  // A negative width mirrors.
  MemDc strip(4, 1, 32), back(4, 1, 32);
  SetPixel(strip.dc, 0, 0, RGB(0, 0, 0));
  ASSERT_TRUE(StretchBlt(back.dc, 4, 0, -4, 1, strip.dc, 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(back.Picture(), "...#\n");
}

TEST(Raster, HalftoneAveragesWhatAShrinkLeavesOut) {
  MemDc src(4, 2, 32);
  for (int x : {0, 2}) SetPixel(src.dc, x, 0, RGB(0, 0, 0)); /* black, white, black, white */
  struct Case {
    int mode;
    COLORREF expect; /* the first pixel of 4 x 2 shrunk to 2 x 1 */
  } cases[] = {{HALFTONE, RGB(191, 191, 191)}, {COLORONCOLOR, RGB(0, 0, 0)}};
  for (const Case &c : cases) {
    MemDc dst(2, 1, 32);
    SetStretchBltMode(dst.dc, c.mode);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), c.expect) << c.mode << ": a black pixel among three white";
  }
}

TEST(Raster, RightToLeftLayoutMirrorsBlits) {
  MemDc src(4, 1, 32);
  SetPixel(src.dc, 0, 0, RGB(0, 0, 0));  // "#..."
  struct Case {
    const char *name;
    DWORD layout;
    DWORD rop;
    const char *want;
  };
  const Case cases[] = {
      {"left to right", 0, SRCCOPY, "#.......\n"},
      {"mirrored place and image", LAYOUT_RTL, SRCCOPY, ".......#\n"},
      {"orientation kept", LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED, SRCCOPY, "....#...\n"},
      {"NOMIRRORBITMAP", LAYOUT_RTL, SRCCOPY | NOMIRRORBITMAP, "....#...\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemDc dst(8, 1, 32);
    SetLayout(dst.dc, c.layout);
    EXPECT_EQ(GetLayout(dst.dc), c.layout);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, c.rop));
    SetLayout(dst.dc, 0);
    EXPECT_EQ(dst.Picture(), c.want);
  }
}

TEST(Raster, HatchesOpaqueAndTransparent) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    MemDc m(8, 8, 32);
    HBRUSH h = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0));
    SelectObject(m.dc, h);
    SetBkMode(m.dc, mode);
    SetBkColor(m.dc, RGB(255, 0, 0));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    PatBlt(m.dc, 0, 0, 8, 8, WHITENESS);
    SelectObject(m.dc, h);
    PatBlt(m.dc, 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(m.At(0, 3), RGB(0, 0, 0));
    EXPECT_EQ(m.At(0, 0), mode == OPAQUE ? RGB(255, 0, 0) : RGB(255, 255, 255));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(h);
  }
}

}  // namespace
