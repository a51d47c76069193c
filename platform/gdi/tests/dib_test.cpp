// DIBs both ways: rows bottom-up and top-down, masks at 16 bits, palette
// indexes, GetDIBits' size query and its 8-bit table with exact black and
// white, the magenta mask of the settings pages' pictures at 8 and 32 bits,
// bitmaps compatible with a fresh memory DC, icons made from device bits,
// and packed DIBs with bad headers refused before a byte of them is read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "gdi_fixture.h"
#include "windows.h"

namespace {

using gditest::MemDc;

/* A DIB in memory: header, colour table (or masks), pixels. */
struct Dib {
  std::vector<BYTE> info, bits;
  BITMAPINFO *bmi() { return reinterpret_cast<BITMAPINFO *>(info.data()); }
};

Dib MakeDib(int w, int h, int bitCount, DWORD compression, std::vector<DWORD> table) {
  Dib d;
  d.info.resize(sizeof(BITMAPINFOHEADER) + table.size() * 4);
  auto *hdr = reinterpret_cast<BITMAPINFOHEADER *>(d.info.data());
  *hdr = BITMAPINFOHEADER{40, w, h, 1, WORD(bitCount), compression, 0, 0, 0, 0, 0};
  /* A short palette says how long it is (biClrUsed 0 would mean all 2^n). */
  if (compression == BI_RGB && bitCount <= 8) hdr->biClrUsed = DWORD(table.size());
  if (!table.empty()) std::memcpy(d.info.data() + 40, table.data(), table.size() * 4);
  d.bits.assign(size_t((w * bitCount + 31) / 32 * 4) * size_t(h < 0 ? -h : h), 0);
  return d;
}

TEST(Dib, RowOrdersMasksAndPaletteIndexes) {
  const DWORD before = pl::GdiObjectCount();
  MemDc m(2, 2, 32);
  // 8-bit, bottom-up: the first row in memory is the bottom row.
  Dib up = MakeDib(2, 2, 8, BI_RGB, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  up.bits = {1, 2, 0, 0, 3, 0, 0, 0};
  ASSERT_EQ(SetDIBits(m.dc, m.bm, 0, 2, up.bits.data(), up.bmi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(m.At(0, 1), RGB(255, 0, 0));
  EXPECT_EQ(m.At(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(m.At(0, 0), RGB(0, 0, 255));
  // The same picture top-down.
  Dib down = up;
  down.bmi()->bmiHeader.biHeight = -2;
  down.bits = {3, 0, 0, 0, 1, 2, 0, 0};
  PatBlt(m.dc, 0, 0, 2, 2, WHITENESS);
  ASSERT_EQ(SetDIBits(m.dc, m.bm, 0, 2, down.bits.data(), down.bmi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(m.At(0, 1), RGB(255, 0, 0));
  EXPECT_EQ(m.At(0, 0), RGB(0, 0, 255));
  // 16 bits with 5-6-5 masks, in and out.
  Dib f = MakeDib(2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  const WORD px[2] = {0xF800, 0x07E0};
  std::memcpy(f.bits.data(), px, 4);
  ASSERT_EQ(SetDIBits(m.dc, m.bm, 0, 1, f.bits.data(), f.bmi(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(m.At(0, 0), RGB(255, 0, 0));  // a one-row DIB is the bitmap's top row
  EXPECT_EQ(m.At(1, 0), RGB(0, 255, 0));
  std::vector<BYTE> back(8);
  Dib q = MakeDib(2, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  ASSERT_EQ(GetDIBits(m.dc, m.bm, 0, 2, back.data(), q.bmi(), DIB_RGB_COLORS), 2);
  WORD first;
  std::memcpy(&first, back.data(), 2);  // row 0 of a bottom-up DIB: the bottom row
  EXPECT_EQ(first, 0xF800);
  // DIB_PAL_COLORS: indexes into the DC's logical palette.
  std::vector<BYTE> lp(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY));
  auto *log = reinterpret_cast<LOGPALETTE *>(lp.data());
  log->palVersion = 0x300;
  log->palNumEntries = 2;
  log->palPalEntry[0] = PALETTEENTRY{10, 20, 30, 0};
  log->palPalEntry[1] = PALETTEENTRY{40, 50, 60, 0};
  HPALETTE pal = CreatePalette(log);
  HPALETTE oldPal = SelectPalette(m.dc, pal, FALSE);
  Dib pi = MakeDib(2, 1, 1, BI_RGB, {});
  pi.info.resize(40 + 4);
  const WORD idx[2] = {1, 0};
  std::memcpy(pi.info.data() + 40, idx, 4);
  pi.bits = {0x40, 0, 0, 0};  // pixel 0 -> entry 0 (index 1), pixel 1 -> entry 1 (index 0)
  ASSERT_EQ(SetDIBits(m.dc, m.bm, 0, 1, pi.bits.data(), pi.bmi(), DIB_PAL_COLORS), 1);
  EXPECT_EQ(m.At(0, 0), RGB(40, 50, 60));
  EXPECT_EQ(m.At(1, 0), RGB(10, 20, 30));
  SelectPalette(m.dc, oldPal, FALSE);
  DeleteObject(pal);
  EXPECT_EQ(pl::GdiObjectCount(), before + 2);  // the MemDc's bitmap and DC
}

TEST(Dib, StretchDibitsCopiesTwentyFourAndThirtyTwoBitPixelsAsTheyAre) {
  // An odd width (padded rows), both row orders, into 32- and 24-bit
  // bitmaps: each pixel is the DIB's B G R, as SetDIBits writes it.
  const int w = 5, h = 3;
  struct Row {
    int bits, height, target;
    DWORD compression;
  } rows[] = {{24, h, 32, BI_RGB},  {24, -h, 32, BI_RGB}, {32, h, 32, BI_RGB},
              {32, -h, 24, BI_RGB}, {24, h, 24, BI_RGB},  {32, h, 32, BI_BITFIELDS}};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.bits) + " bits, height " + std::to_string(r.height) + " into " +
                 std::to_string(r.target));
    Dib d = MakeDib(w, r.height, r.bits, r.compression,
                    r.compression == BI_BITFIELDS ? std::vector<DWORD>{0xFF0000, 0xFF00, 0xFF} : std::vector<DWORD>{});
    for (size_t i = 0; i < d.bits.size(); ++i) d.bits[i] = BYTE(i * 37 + 11);
    MemDc drawn(w, h, r.target), set(w, h, r.target);
    ASSERT_EQ(StretchDIBits(drawn.dc, 0, 0, w, h, 0, 0, w, h, d.bits.data(), d.bmi(), DIB_RGB_COLORS, SRCCOPY), h);
    ASSERT_EQ(SetDIBits(set.dc, set.bm, 0, h, d.bits.data(), d.bmi(), DIB_RGB_COLORS), h);
    const size_t stride = size_t((w * r.bits + 31) / 32 * 4), in = size_t(r.bits / 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int line = r.height < 0 ? y : h - 1 - y;
        const BYTE *px = d.bits.data() + size_t(line) * stride + size_t(x) * in;
        EXPECT_EQ(drawn.At(x, y), RGB(px[2], px[1], px[0])) << x << "," << y;
        EXPECT_EQ(drawn.At(x, y), set.At(x, y)) << x << "," << y;
      }
  }
}

TEST(Dib, SizeQueryAndTheEightBitTable) {
  MemDc m(4, 1, 32);
  SetPixel(m.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(m.dc, 1, 0, RGB(255, 255, 255));
  SetPixel(m.dc, 2, 0, RGB(255, 0, 255));
  SetPixel(m.dc, 3, 0, RGB(1, 2, 3));
  std::vector<BYTE> info(40 + 256 * 4, 0);
  auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
  bmi->bmiHeader.biSize = 40;
  ASSERT_NE(GetDIBits(m.dc, m.bm, 0, 1, nullptr, bmi, DIB_RGB_COLORS), 0);
  EXPECT_EQ(bmi->bmiHeader.biBitCount, 32);
  EXPECT_EQ(bmi->bmiHeader.biWidth, 4);
  EXPECT_EQ(bmi->bmiHeader.biSizeImage, 16u);
  bmi->bmiHeader.biBitCount = 8;
  bmi->bmiHeader.biSizeImage = 0;
  BYTE px[4] = {};
  ASSERT_EQ(GetDIBits(m.dc, m.bm, 0, 1, px, bmi, DIB_RGB_COLORS), 1);
  const RGBQUAD black = bmi->bmiColors[0], white = bmi->bmiColors[255];
  EXPECT_EQ(black.rgbRed | black.rgbGreen | black.rgbBlue, 0);
  EXPECT_EQ(white.rgbRed & white.rgbGreen & white.rgbBlue, 255);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  const RGBQUAD m2 = bmi->bmiColors[px[2]];
  EXPECT_EQ(RGB(m2.rgbRed, m2.rgbGreen, m2.rgbBlue), RGB(255, 0, 255));
  EXPECT_EQ(px[3], 0);  // nearest is black
}

TEST(Dib, FreshMemoryDcMakesMonochromeBitmaps) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);
  BITMAP b{};
  GetObjectW(mono, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 1);
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
  GetObjectW(colour, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 32);
  // With a colour bitmap selected, the DC's compatible bitmaps are colour.
  HGDIOBJ old = SelectObject(mem, colour);
  HBITMAP again = CreateCompatibleBitmap(mem, 8, 8);
  GetObjectW(again, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 32);
  // CreateDIBitmap takes the DC's format too.
  SelectObject(mem, old);
  Dib d = MakeDib(1, 1, 24, BI_RGB, {});
  HBITMAP fromDib = CreateDIBitmap(mem, &reinterpret_cast<BITMAPINFO *>(d.info.data())->bmiHeader, 0, nullptr,
                                   nullptr, DIB_RGB_COLORS);
  GetObjectW(fromDib, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 1);
  for (HBITMAP h : {mono, colour, again, fromDib}) EXPECT_TRUE(DeleteObject(h));
  DeleteDC(mem);
  DeleteDC(screen);
}

TEST(Dib, IconFromDeviceBits) {
  const DWORD before = pl::GdiObjectCount();
  MemDc m(16, 16);
  SetPixel(m.dc, 3, 2, RGB(10, 200, 30));
  BITMAP b{};
  GetObjectW(m.bm, sizeof b, &b);
  std::vector<BYTE> bits(size_t(b.bmWidthBytes) * 16), mask(2 * 16, 0x00);
  ASSERT_EQ(GetBitmapBits(m.bm, LONG(bits.size()), bits.data()), LONG(bits.size()));
  HICON icon = CreateIcon(nullptr, 16, 16, 1, BYTE(b.bmBitsPixel), mask.data(), bits.data());
  ASSERT_NE(icon, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  HDC dc = CreateCompatibleDC(m.dc);
  HGDIOBJ old = SelectObject(dc, ii.hbmColor);
  EXPECT_EQ(GetPixel(dc, 3, 2), RGB(10, 200, 30));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(icon);
  EXPECT_EQ(pl::GdiObjectCount(), before + 2);
}

/* Part of the settings pages' transparent drawing: a mask white where the
 * bitmap is magenta, then AND, invert, AND, OR. */
void MagentaCase(int displayBits) {
  gditest::SetDisplayBits(displayBits);
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, BITSPIXEL), displayBits);
  EXPECT_EQ((GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0, displayBits == 8);
  const int w = 4, h = 2;
  auto bitmap = [&] { return CreateCompatibleBitmap(screen, w, h); };
  HDC pic = CreateCompatibleDC(screen), mask = CreateCompatibleDC(screen), target = CreateCompatibleDC(screen);
  HBITMAP picBm = bitmap(), maskBm = bitmap(), targetBm = bitmap();
  SelectObject(pic, picBm);
  SelectObject(mask, maskBm);
  SelectObject(target, targetBm);
  // The picture: red and magenta; the target: blue.
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) SetPixel(pic, x, y, x % 2 ? RGB(255, 0, 255) : RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), magenta = CreateSolidBrush(RGB(255, 0, 255));
  SelectObject(target, blue);
  PatBlt(target, 0, 0, w, h, PATCOPY);
  SelectObject(mask, magenta);
  PatBlt(mask, 0, 0, w, h, PATCOPY);
  PatBlt(mask, 0, 0, w, h, DSTINVERT);
  BitBlt(mask, 0, 0, w, h, pic, 0, 0, SRCINVERT);
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(GetPixel(mask, x, 0) == RGB(255, 255, 255), x % 2 == 1) << "white exactly where magenta, " << x;
  }
  if (displayBits > 8) {
    std::vector<BYTE> info(40 + 256 * 4, 0);
    auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
    bmi->bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> px(size_t(4 * h));
    ASSERT_EQ(GetDIBits(mask, maskBm, 0, UINT(h), px.data(), bmi, DIB_RGB_COLORS), h);
    int white = -1, black = -1;
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD c = bmi->bmiColors[i];
      if (RGB(c.rgbRed, c.rgbGreen, c.rgbBlue) == RGB(255, 255, 255) && white < 0) white = i;
      if (RGB(c.rgbRed, c.rgbGreen, c.rgbBlue) == 0 && black < 0) black = i;
    }
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    for (BYTE &p : px)
      if (p != white) p = BYTE(black);
    ASSERT_EQ(SetDIBits(mask, maskBm, 0, UINT(h), px.data(), bmi, DIB_RGB_COLORS), h);
  }
  BitBlt(target, 0, 0, w, h, mask, 0, 0, SRCAND);
  PatBlt(mask, 0, 0, w, h, DSTINVERT);
  BitBlt(pic, 0, 0, w, h, mask, 0, 0, SRCAND);
  BitBlt(target, 0, 0, w, h, pic, 0, 0, SRCPAINT);
  for (int x = 0; x < w; ++x) {
    if (x % 2) {
      EXPECT_EQ(GetPixel(target, x, 1), RGB(0, 0, 255)) << "the background shows through, " << x;
    } else if (displayBits > 8) {
      EXPECT_EQ(GetPixel(target, x, 1), RGB(255, 0, 0)) << "the picture, " << x;
    }
  }
  for (HDC dc : {pic, mask, target}) {
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteDC(dc);
  }
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(picBm), static_cast<HGDIOBJ>(maskBm), static_cast<HGDIOBJ>(targetBm),
                    static_cast<HGDIOBJ>(blue), static_cast<HGDIOBJ>(magenta)})
    EXPECT_TRUE(DeleteObject(o));
  DeleteDC(screen);
  gditest::SetDisplayBits(32);
}

TEST(Dib, MagentaMaskAt32Bits) { MagentaCase(32); }
TEST(Dib, MagentaMaskAt8Bits) { MagentaCase(8); }

TEST(Dib, BadHeadersAreRefusedBeforeAnythingIsRead) {
  // Bits on a page that may not be read: any read of them would crash.
  const long page = sysconf(_SC_PAGESIZE);
  void *noRead = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noRead, MAP_FAILED);
  struct Case {
    const char *name;
    DWORD size;
    LONG w, h;
    WORD planes, bits;
    DWORD compression, used;
  };
  const Case cases[] = {
      {"header size 41", 41, 4, 4, 1, 8, BI_RGB, 0},
      {"two planes", 40, 4, 4, 2, 8, BI_RGB, 0},
      {"3 bits", 40, 4, 4, 1, 3, BI_RGB, 0},
      {"run-length compressed", 40, 4, 4, 1, 8, BI_RLE8, 0},
      {"masks at 8 bits", 40, 4, 4, 1, 8, BI_BITFIELDS, 0},
      {"257 colours at 8 bits", 40, 4, 4, 1, 8, BI_RGB, 257},
      {"no width", 40, 0, 4, 1, 8, BI_RGB, 0},
      {"no height", 40, 4, 0, 1, 8, BI_RGB, 0},
      {"negative width", 40, -4, 4, 1, 8, BI_RGB, 0},
      {"over the size limit", 40, 1 << 16, 1 << 14, 1, 32, BI_RGB, 0},
  };
  MemDc m(4, 4, 32);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> info(40 + 257 * 4, 0);
    auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
    bmi->bmiHeader = BITMAPINFOHEADER{c.size, c.w, c.h, c.planes, c.bits, c.compression, 0, 0, 0, c.used, 0};
    SetLastError(0);
    EXPECT_EQ(SetDIBits(m.dc, m.bm, 0, 4, noRead, bmi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(CreateDIBitmap(m.dc, &bmi->bmiHeader, CBM_INIT, noRead, bmi, DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 4, 4, 0, 0, 4, 4, noRead, bmi, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(SetDIBitsToDevice(m.dc, 0, 0, 4, 4, 0, 0, 0, 4, noRead, bmi, DIB_RGB_COLORS), 0);
  }
  // A packed DIB is bounded by the bytes there are.
  Dib ok = MakeDib(4, 4, 8, BI_RGB, std::vector<DWORD>(256, 0));
  std::vector<BYTE> packed = ok.info;
  packed.insert(packed.end(), ok.bits.begin(), ok.bits.end());
  pl::DibInfo di;
  EXPECT_TRUE(pl::CheckDib(packed.data(), packed.size(), true, DIB_RGB_COLORS, &di));
  EXPECT_EQ(di.bitsOffset, 40u + 1024u);
  EXPECT_FALSE(pl::CheckDib(packed.data(), packed.size() - 1, true, DIB_RGB_COLORS, &di));
  EXPECT_FALSE(pl::CheckDib(packed.data(), 39, false, DIB_RGB_COLORS, &di));
  munmap(noRead, size_t(page));
}

}  // namespace
