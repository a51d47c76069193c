// gdi32 objects: DIB bits set into a screen-format bitmap and read back,
// palettes selected and realised, icons made of two images and taken
// apart again, and every object gone once deleted.
#include <gtest/gtest.h>

#include <vector>

#include "gdi32.h"
#include "pl/gdi.h"

namespace {

/* A bottom-up DIB of `w` x `h` at 4 or 8 bits with a grey colour table;
 * pixel (x, row from the top) has colour index (x + y) mod colours. */
struct Dib {
  Dib(int bits, int w, int h) : colours(1u << bits) {
    info.resize(sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD));
    auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{40, w, h, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
    for (DWORD i = 0; i < colours; ++i) bi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i * 2), BYTE(i * 3), 0};
    stride = (w * bits + 31) / 32 * 4;
    bits_.assign(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE v = BYTE((x + y) % colours);
        BYTE *row = &bits_[size_t(h - 1 - y) * stride];
        if (bits == 8) row[x] = v;
        else row[x / 2] |= BYTE(x % 2 ? v : v << 4);
      }
  }
  const BITMAPINFO *bmi() const { return reinterpret_cast<const BITMAPINFO *>(info.data()); }
  DWORD colours;
  int stride = 0;
  std::vector<BYTE> info, bits_;
};

TEST(Gdi, DibBitsBecomeScreenPixels) {
  const DWORD before = pl::GdiObjectCount();
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  for (int bits : {4, 8}) {
    Dib dib(bits, 32, 32);
    HBITMAP bm = CreateCompatibleBitmap(dc, 32, 32);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(SetDIBits(dc, bm, 0, 32, dib.bits_.data(), dib.bmi(), DIB_RGB_COLORS), 32);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bm, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmWidthBytes, 128);
    std::vector<BYTE> px(32 * 128);
    ASSERT_EQ(GetBitmapBits(bm, LONG(px.size()), px.data()), LONG(px.size()));
    // Row 3 from the top, pixel 5: index 8 (mod colours) -> B = i, G = 2i, R = 3i.
    const BYTE i = BYTE(8 % dib.colours);
    EXPECT_EQ(px[3 * 128 + 5 * 4 + 0], i) << bits;
    EXPECT_EQ(px[3 * 128 + 5 * 4 + 1], BYTE(2 * i));
    EXPECT_EQ(px[3 * 128 + 5 * 4 + 2], BYTE(3 * i));
    EXPECT_TRUE(DeleteObject(bm));
  }
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(pl::GdiObjectCount(), before);
}

TEST(Gdi, PalettesAndSelection) {
  std::vector<BYTE> buf(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto *lp = reinterpret_cast<LOGPALETTE *>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), 0, BYTE(255 - i), 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HPALETTE old = SelectPalette(dc, pal, FALSE);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(RealizePalette(dc), 256u);
  EXPECT_FALSE(DeleteObject(pal));  // still selected
  SelectPalette(dc, old, FALSE);
  PALETTEENTRY e[2];
  EXPECT_EQ(GetPaletteEntries(pal, 254, 4, e), 2u);
  EXPECT_EQ(e[1].peBlue, 0);
  EXPECT_TRUE(DeleteObject(pal));
  EXPECT_FALSE(DeleteObject(pal));  // gone
  lp->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(lp), nullptr);
  DeleteDC(dc);
}

TEST(Gdi, IconsKeepTheirImages) {
  const DWORD before = pl::GdiObjectCount();
  std::vector<BYTE> andBits(32 * 4, 0xF0), xorBits(32 * 128, 0x5A);
  HICON icon = CreateIcon(nullptr, 32, 32, 1, 32, andBits.data(), xorBits.data());
  ASSERT_NE(icon, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  EXPECT_TRUE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 16u);
  BITMAP m{}, c{};
  GetObjectW(ii.hbmMask, sizeof m, &m);
  GetObjectW(ii.hbmColor, sizeof c, &c);
  EXPECT_EQ(m.bmBitsPixel, 1);
  EXPECT_EQ(c.bmBitsPixel, 32);
  std::vector<BYTE> back(andBits.size());
  GetBitmapBits(ii.hbmMask, LONG(back.size()), back.data());
  EXPECT_EQ(back, andBits);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  // Bad arguments make nothing.
  EXPECT_EQ(CreateIcon(nullptr, 0, 32, 1, 32, andBits.data(), xorBits.data()), nullptr);
  EXPECT_EQ(CreateIcon(nullptr, 32, 32, 1, 7, andBits.data(), xorBits.data()), nullptr);
  EXPECT_EQ(CreateBitmap(32, 32, 2, 8, nullptr), nullptr);
  EXPECT_EQ(pl::GdiObjectCount(), before);
}

}  // namespace
