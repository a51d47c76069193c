/*
 * surface.cpp - pixel surfaces of every depth: reading and writing one
 * pixel, colours to pixel values and back, and the fixed palettes (the
 * 256-colour system palette of a palette display, the 16 VGA colours,
 * black and white).  The display's depth, resolution and size come from
 * the machine profile's [Display] section.
 */
#include "gdi_internal.h"
#include "pl/root.h"

namespace pl::gdi {

namespace {

std::vector<COLORREF> MakeSystemPalette() {
  /* The 20 static colours: 10 at the start, 10 at the end (Windows'). */
  static const COLORREF first[10] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                                     RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
                                     RGB(192, 220, 192), RGB(166, 202, 240)};
  static const COLORREF last[10] = {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),
                                    RGB(0, 255, 0),     RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),
                                    RGB(0, 255, 255),   RGB(255, 255, 255)};
  std::vector<COLORREF> p(256, 0);
  for (int i = 0; i < 10; ++i) {
    p[i] = first[i];
    p[246 + i] = last[i];
  }
  /* Between them a 6 x 6 x 6 cube (levels 0, 51, ... 255) and a grey
   * ramp, each colour once: black is only at 0 and white only at 255. */
  int at = 10;
  auto present = [&](COLORREF c) {
    for (int i = 0; i < at; ++i)
      if (p[i] == c) return true;
    for (int i = 246; i < 256; ++i)
      if (p[i] == c) return true;
    return false;
  };
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        const COLORREF c = RGB(r * 51, g * 51, b * 51);
        if (!present(c)) p[at++] = c;
      }
  for (int v = 8; at < 246; v += 9) {
    while (present(RGB(v, v, v))) ++v;
    p[at++] = RGB(v, v, v);
  }
  return p;
}

}  // namespace

const std::vector<COLORREF> &SystemPalette() {
  static const std::vector<COLORREF> p = MakeSystemPalette();
  return p;
}

const std::vector<COLORREF> &VgaPalette() {
  static const std::vector<COLORREF> p = {
      RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),   RGB(0, 0, 128),   RGB(128, 0, 128),
      RGB(0, 128, 128), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 0, 0), RGB(0, 255, 0),   RGB(255, 255, 0),
      RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
  return p;
}

const std::vector<COLORREF> &MonoPalette() {
  static const std::vector<COLORREF> p = {RGB(0, 0, 0), RGB(255, 255, 255)};
  return p;
}

Display ScreenInfo() {
  const pl::MachineProfile &p = pl::Profile();
  return Display{p.displayBits, p.displayDpi, p.displayWidth, p.displayHeight};
}

SurfacePtr NewSurface(int w, int h, int bpp, int align, const std::vector<COLORREF> *table,
                      std::vector<BYTE> *reuse) {
  if (w <= 0 || h <= 0 || w > 0x7FFFFF || h > 0x7FFFFF) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  const int stride = align == 4 ? DibStride(w, bpp) : DdbStride(w, bpp);
  const uint64_t bytes = uint64_t(stride) * uint64_t(h);
  if (bytes > kMaxSurfaceBytes) return nullptr;
  auto s = std::make_shared<Surface>();
  s->w = w;
  s->h = h;
  s->bpp = bpp;
  s->stride = stride;
  if (reuse) s->store = std::move(*reuse);
  try {
    s->store.assign(size_t(bytes), 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  s->bits = s->store.data();
  if (table) s->table = *table;
  else if (bpp == 1) s->table = MonoPalette();
  else if (bpp == 4) s->table = VgaPalette();
  else if (bpp == 8) s->table = SystemPalette();
  return s;
}

uint32_t ReadPixel(const Surface &s, int x, int y) {
  const BYTE *row = s.Row(y);
  switch (s.bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: return uint32_t(row[2 * x] | (row[2 * x + 1] << 8));
    case 24: return uint32_t(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    default: return uint32_t(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
  }
}

void WritePixel(Surface &s, int x, int y, uint32_t v) { PutRowPixel(s.Row(y), s.bpp, x, v); }

COLORREF PixelToColor(const Surface &s, uint32_t v) {
  switch (s.bpp) {
    case 1:
    case 4:
    case 8: return v < s.table.size() ? s.table[v] & 0xFFFFFF : 0;
    case 16: {
      const int r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
      return RGB((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    default: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
}

uint32_t NearestIndex(const std::vector<COLORREF> &table, COLORREF c) {
  c &= 0xFFFFFF;
  for (size_t i = 0; i < table.size(); ++i)
    if ((table[i] & 0xFFFFFF) == c) return uint32_t(i);
  uint32_t best = 0;
  long bestD = -1;
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  for (size_t i = 0; i < table.size(); ++i) {
    const int dr = r - GetRValue(table[i]), dg = g - GetGValue(table[i]), db = b - GetBValue(table[i]);
    const long d = long(dr) * dr + long(dg) * dg + long(db) * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = uint32_t(i);
    }
  }
  return best;
}

uint32_t ColorToPixel(const Surface &s, COLORREF c) {
  c &= 0xFFFFFF;
  switch (s.bpp) {
    case 1:
      if (s.table.size() == 2 && s.table == MonoPalette()) {
        return GetRValue(c) + GetGValue(c) + GetBValue(c) >= 3 * 128 ? 1 : 0;
      }
      return NearestIndex(s.table, c);
    case 4:
    case 8: return NearestIndex(s.table, c);
    case 16: return uint32_t(((GetRValue(c) >> 3) << 10) | ((GetGValue(c) >> 3) << 5) | (GetBValue(c) >> 3));
    default: return uint32_t(GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16));
  }
}

}  // namespace pl::gdi
