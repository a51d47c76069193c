/*
 * gdi_fixture.h - what the gdi32 tests share: a memory DC over a bitmap
 * of a chosen depth, pixels read back, and pictures of pixels as text.
 */
#ifndef GDI_TESTS_FIXTURE_H
#define GDI_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "gdi32.h"
#include "pl/gdi.h"
#include "pl/root.h"

namespace gditest {

/* A memory DC with a w x h bitmap of `bits` (0: compatible with the
 * screen), filled white. */
struct MemDc {
  MemDc(int w, int h, int bits = 0) : w(w), h(h) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    dc = CreateCompatibleDC(screen);
    bm = bits ? CreateBitmap(w, h, 1, UINT(bits), nullptr) : CreateCompatibleBitmap(screen, w, h);
    DeleteDC(screen);
    old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~MemDc() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  MemDc(const MemDc &) = delete;
  MemDc &operator=(const MemDc &) = delete;
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  /* Rows of the bitmap: '#' where the pixel is `ink`, '.' elsewhere. */
  std::string Picture(COLORREF ink = RGB(0, 0, 0)) const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += At(x, y) == ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  int w, h;
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
};

/* Rows joined with newlines (for expected pictures). */
inline std::string Rows(std::initializer_list<const char *> rows) {
  std::string s;
  for (const char *r : rows) s += std::string(r) + "\n";
  return s;
}

/* Sets the display depth of the machine profile for this process. */
inline void SetDisplayBits(int bits) { pl::SetProfileValue("Display", "BitsPerPixel", std::to_string(bits)); }

}  // namespace gditest

#endif /* GDI_TESTS_FIXTURE_H */
