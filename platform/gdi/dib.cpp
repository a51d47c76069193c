/*
 * dib.cpp - device-independent bitmaps: the header check every packed
 * DIB passes before anything of it is read, DIB pixels into bitmaps
 * (CreateDIBitmap, SetDIBits, StretchDIBits, SetDIBitsToDevice, DIB
 * pattern brushes) and bitmaps out as DIBs (GetDIBits), and the bitmaps
 * of device format (CreateBitmap, CreateCompatibleBitmap, Get/SetBitmapBits).
 *
 * A DIB names its rows bottom-up (positive height) or top-down; its
 * pixels are colour-table indexes at 1, 4 and 8 bits (RGBQUADs, RGBTRIPLEs
 * of a core header, or with DIB_PAL_COLORS indexes into the DC's logical
 * palette), 5-5-5 or masked at 16 bits, B, G, R at 24, and B, G, R, X or
 * masked at 32.  GetDIBits at 8 bits from a bitmap of more colours answers
 * the system palette, whose first entry is exact black and whose last is
 * exact white.
 */
#include <algorithm>

#include "gdi_internal.h"
#include "pl/le.h"
#include "printdc.h"

namespace pl {

bool CheckDib(const void *header, size_t available, bool packed, UINT usage, DibInfo *out) {
  auto bad = [] {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  };
  if (!header || !out || available < 4 || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return bad();
  const auto *p = static_cast<const BYTE *>(header);
  DWORD size;
  std::memcpy(&size, p, 4);
  if ((size != 12 && size != 40 && size != 108 && size != 124) || available < size) return bad();
  DibInfo d;
  d.headerSize = int(size);
  int64_t w, h;
  WORD planes, bits;
  DWORD used = 0;
  if (size == 12) {
    BITMAPCOREHEADER c;
    std::memcpy(&c, p, sizeof c);
    w = c.bcWidth;
    h = c.bcHeight;
    planes = c.bcPlanes;
    bits = c.bcBitCount;
    d.entryBytes = 3;
  } else {
    BITMAPINFOHEADER i;
    std::memcpy(&i, p, sizeof i);
    w = i.biWidth;
    h = i.biHeight;
    planes = i.biPlanes;
    bits = i.biBitCount;
    d.compression = i.biCompression;
    used = i.biClrUsed;
  }
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) return bad();
  if (d.compression != BI_RGB && !(d.compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return bad();
  if (w <= 0 || h == 0 || h == INT32_MIN) return bad();
  d.topDown = h < 0;
  d.width = int(w);
  d.height = int(h < 0 ? -h : h);
  if (d.topDown && size == 12) return bad();
  d.bits = bits;
  const uint64_t maxColours = uint64_t(1) << bits;
  if (used > maxColours) return bad();
  d.colours = used ? used : bits <= 8 ? DWORD(maxColours) : 0;
  if (usage == DIB_PAL_COLORS && bits <= 8) d.entryBytes = 2;
  const uint64_t rowBytes = (uint64_t(d.width) * bits + 31) / 32 * 4;
  const uint64_t image = rowBytes * uint64_t(d.height);
  if (image > kMaxDibBytes) return bad();
  d.rowBytes = size_t(rowBytes);
  d.imageBytes = size_t(image);
  /* Masks: after a 40-byte header; inside the longer ones. */
  size_t tableAt = size;
  if (d.compression == BI_BITFIELDS) {
    if (size == 40) {
      if (available < 52) return bad();
      std::memcpy(d.masks, p + 40, 12);
      tableAt = 52;
    } else {
      std::memcpy(d.masks, p + 40, 12);
    }
    if (!d.masks[0] || !d.masks[1] || !d.masks[2]) return bad();
  } else if (bits == 16) {
    d.masks[0] = 0x7C00;
    d.masks[1] = 0x03E0;
    d.masks[2] = 0x001F;
  } else if (bits == 32) {
    d.masks[0] = 0xFF0000;
    d.masks[1] = 0xFF00;
    d.masks[2] = 0xFF;
  }
  d.tableOffset = tableAt;
  const uint64_t tableBytes = uint64_t(d.colours) * uint64_t(d.entryBytes);
  d.bitsOffset = size_t(tableAt + tableBytes);
  const uint64_t need = tableAt + tableBytes + (packed ? image : 0);
  if (available != SIZE_MAX && need > available) return bad();
  *out = d;
  return true;
}

}  // namespace pl

namespace pl::gdi {

namespace {

/* The value of masked bits scaled to 0..255. */
inline BYTE MaskedChannel(DWORD v, DWORD mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  const DWORD c = (v >> shift) & mask;
  int width = 0;
  for (DWORD m = mask; m; m >>= 1) ++width;
  if (width >= 8) return BYTE(c >> (width - 8));
  /* Repeat the bits down to 8 (5 bits: c << 3 | c >> 2). */
  DWORD out = 0;
  int have = 0;
  while (have < 8) {
    out = (out << width) | c;
    have += width;
  }
  return BYTE(out >> (have - 8));
}

/* The colour table of a DIB as colours (DIB_PAL_COLORS through the DC's
 * palette). */
std::vector<COLORREF> DibTable(const DibInfo &d, const BITMAPINFO *bmi, const Dc *dc) {
  std::vector<COLORREF> t;
  const auto *p = reinterpret_cast<const BYTE *>(bmi) + d.tableOffset;
  std::vector<COLORREF> pal;
  if (d.entryBytes == 2) pal = dc ? DcPaletteColors(*dc) : SystemPalette();
  for (DWORD i = 0; i < d.colours && i < 256; ++i) {
    if (d.entryBytes == 2) {
      WORD ix;
      std::memcpy(&ix, p + 2 * i, 2);
      t.push_back(ix < pal.size() ? pal[ix] : 0);
    } else {
      const BYTE *e = p + size_t(d.entryBytes) * i;
      t.push_back(RGB(e[2], e[1], e[0]));
    }
  }
  return t;
}

/* The colour of pixel x of a DIB row. */
inline COLORREF DibPixel(const DibInfo &d, const BYTE *row, int x, const std::vector<COLORREF> &table) {
  auto fromTable = [&](uint32_t i) { return i < table.size() ? table[i] : 0; };
  switch (d.bits) {
    case 1: return fromTable((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return fromTable((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    case 8: return fromTable(row[x]);
    case 16: {
      const DWORD v = DWORD(row[2 * x] | (row[2 * x + 1] << 8));
      return RGB(MaskedChannel(v, d.masks[0]), MaskedChannel(v, d.masks[1]), MaskedChannel(v, d.masks[2]));
    }
    case 24: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {
      DWORD v;
      std::memcpy(&v, row + 4 * x, 4);
      if (d.compression == BI_RGB) return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      return RGB(MaskedChannel(v, d.masks[0]), MaskedChannel(v, d.masks[1]), MaskedChannel(v, d.masks[2]));
    }
  }
}

/* Packs a colour into masked bits. */
inline DWORD ToMasked(COLORREF c, const DWORD masks[3]) {
  DWORD v = 0;
  const BYTE ch[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
  for (int i = 0; i < 3; ++i) {
    DWORD m = masks[i];
    if (!m) continue;
    int shift = 0;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    int width = 0;
    for (DWORD q = m; q; q >>= 1) ++width;
    const DWORD part = width >= 8 ? DWORD(ch[i]) << (width - 8) : DWORD(ch[i]) >> (8 - width);
    v |= (part & m) << shift;
  }
  return v;
}

/* The bitmap format a DC makes compatible bitmaps in. */
int CompatibleBits(const Dc *dc, const std::vector<COLORREF> **table) {
  *table = nullptr;
  if (!dc) return ScreenInfo().bpp;
  if (dc->printer) return prn::PrinterCaps(const_cast<Dc &>(*dc), BITSPIXEL) == 1 ? 1 : 24;
  if (dc->kind == DcKind::Memory && dc->surface) {
    if (dc->surface->bpp <= 8 && dc->surface->bpp > 1) *table = &dc->surface->table;
    return dc->surface->bpp;
  }
  return ScreenInfo().bpp;
}

/* A surface holding a DIB's rows [first, first + count) (DIB scan
 * numbers, from the bottom for bottom-up DIBs) in the DIB's own colours:
 * indexes with its table at 8 bits and below, 32 bits otherwise. */
SurfacePtr SurfaceOfDib(const DibInfo &d, const BYTE *bits, const std::vector<COLORREF> &table, UINT first,
                        UINT count, std::vector<BYTE> *reuse = nullptr) {
  const int bpp = d.bits <= 8 ? d.bits : 32;
  SurfacePtr s = NewSurface(d.width, d.height, bpp, 4, d.bits <= 8 ? &table : nullptr, reuse);
  if (!s) return nullptr;
  for (UINT i = 0; i < count; ++i) {
    const UINT line = first + i;
    if (line >= UINT(d.height)) break;
    const int y = d.topDown ? int(line) : d.height - 1 - int(line);
    const BYTE *row = bits + size_t(i) * d.rowBytes;
    if (d.bits <= 8) {
      std::memcpy(s->Row(y), row, std::min<size_t>(d.rowBytes, size_t(s->stride)));
    } else if (d.compression == BI_RGB && (d.bits == 24 || d.bits == 32)) {
      /* B G R (and a fourth byte) to the surface's B G R 0: the pixels
       * DibPixel and ColorToPixel give, without a colour between. */
      const size_t in = size_t(d.bits / 8);
      BYTE *out = s->Row(y);
      /* A pixel at a time as one word (a 24-bit row's last pixel alone:
       * its word would reach past the row). */
      const int whole = d.bits == 32 ? d.width : d.width - 1;
      int x = 0;
      for (; x < whole; ++x, row += in, out += 4) {
        pl_put32(out, pl_get32(row) & 0xFFFFFFu);
      }
      for (; x < d.width; ++x, row += in, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        out[3] = 0;
      }
    } else {
      for (int x = 0; x < d.width; ++x) WritePixel(*s, x, y, ColorToPixel(*s, DibPixel(d, row, x, table)));
    }
  }
  return s;
}

/* Writes DIB rows into a bitmap (SetDIBits); answers the rows set. */
int WriteDibRows(Surface &dst, const DibInfo &d, const BYTE *bits, const std::vector<COLORREF> &table, UINT start,
                 UINT lines) {
  int done = 0;
  const bool sameIndexes = d.bits == dst.bpp && d.bits <= 8 && table == dst.table;
  for (UINT i = 0; i < lines && start + i < UINT(d.height); ++i, ++done) {
    const int line = int(start + i);
    const int y = d.topDown ? line : d.height - 1 - line;
    if (y >= dst.h) continue;
    const BYTE *row = bits + size_t(i) * d.rowBytes;
    if (sameIndexes) {
      std::memcpy(dst.Row(y), row, std::min<size_t>(size_t(DdbStride(std::min(d.width, dst.w), d.bits)), d.rowBytes));
      continue;
    }
    uint32_t lastIn = 0xFFFFFFFF, lastOut = 0;
    for (int x = 0; x < d.width && x < dst.w; ++x) {
      const COLORREF c = DibPixel(d, row, x, table);
      if (c != lastIn) {
        lastIn = c;
        lastOut = ColorToPixel(dst, c);
      }
      WritePixel(dst, x, y, lastOut);
    }
  }
  return done;
}

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

}  // namespace

}  // namespace pl::gdi

using namespace pl::gdi;

/* ---- device-format bitmaps ---- */

PLAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 0x7FFF || nHeight > 0x7FFF || nPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SurfacePtr s = NewSurface(nWidth, nHeight, int(nBitCount));
  if (!s) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (lpBits) std::memcpy(s->bits, lpBits, s->Bytes());
  return HandleOf<HBITMAP>(NewBitmapHandle(s));
}

PLAPI HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *pbm) {
  if (!pbm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateBitmap(pbm->bmWidth, pbm->bmHeight, pbm->bmPlanes, pbm->bmBitsPixel, pbm->bmBits);
}

PLAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  const std::vector<COLORREF> *table = nullptr;
  int bits;
  {
    DcLock dc(hdc);
    if (!dc) return nullptr;
    bits = CompatibleBits(&*dc, &table);
  }
  if (cx == 0 || cy == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  if (cx < 0 || cy < 0 || cx > 0x7FFF || cy > 0x7FFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SurfacePtr s = NewSurface(cx, cy, bits, 2, table);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleOf<HBITMAP>(NewBitmapHandle(s));
}

PLAPI LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  ObjectPtr b = FindObject(hbit, Kind::Bitmap);
  if (!b || cb < 0) return 0;
  const LONG n = LONG(b->bitmap->Bytes());
  if (!lpvBits) return n;
  const LONG copy = cb < n ? cb : n;
  std::memcpy(lpvBits, b->bitmap->bits, size_t(copy));
  return copy;
}

PLAPI LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void *pvBits) {
  ObjectPtr b = FindObject(hbm, Kind::Bitmap);
  if (!b || b->stock || !pvBits) return 0;
  const size_t n = std::min<size_t>(cb, b->bitmap->Bytes());
  std::memcpy(b->bitmap->bits, pvBits, n);
  return LONG(n);
}

/* ---- DIBs into bitmaps ---- */

PLAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
                           UINT ColorUse) {
  pl::DibInfo d;
  if (!lpBits || !pl::CheckDib(lpbmi, SIZE_MAX, false, ColorUse, &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ObjectPtr b = FindObject(hbm, Kind::Bitmap);
  if (!b || b->stock) return Fail(ERROR_INVALID_HANDLE);
  std::vector<COLORREF> table;
  if (hdc) {
    DcLock dc(hdc);
    if (!dc) return 0;
    table = DibTable(d, lpbmi, &*dc);
  } else {
    if (ColorUse == DIB_PAL_COLORS) return Fail(ERROR_INVALID_PARAMETER);
    table = DibTable(d, lpbmi, nullptr);
  }
  return WriteDibRows(*b->bitmap, d, static_cast<const BYTE *>(lpBits), table, start, cLines);
}

PLAPI HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                                    const BITMAPINFO *pbmi, UINT iUsage) {
  pl::DibInfo size;
  if (!pl::CheckDib(pbmih, SIZE_MAX, false, DIB_RGB_COLORS, &size)) return nullptr;
  pl::DibInfo d;
  const bool init = (flInit & CBM_INIT) && pjBits;
  if (init && !pl::CheckDib(pbmi, SIZE_MAX, false, iUsage, &d)) return nullptr;
  std::vector<COLORREF> table;
  const std::vector<COLORREF> *compat = nullptr;
  int bits;
  if (hdc) {
    DcLock dc(hdc);
    if (!dc) return nullptr;
    bits = CompatibleBits(&*dc, &compat);
    if (init) table = DibTable(d, pbmi, &*dc);
  } else {
    bits = ScreenInfo().bpp;
    if (init) {
      if (iUsage == DIB_PAL_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      table = DibTable(d, pbmi, nullptr);
    }
  }
  std::vector<COLORREF> copy = compat ? *compat : std::vector<COLORREF>{};
  SurfacePtr s = NewSurface(size.width, size.height, bits, 2, compat ? &copy : nullptr);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (init) WriteDibRows(*s, d, static_cast<const BYTE *>(pjBits), table, 0, UINT(d.height));
  return HandleOf<HBITMAP>(NewBitmapHandle(s));
}

PLAPI HBRUSH WINAPI CreateDIBPatternBrushPt(const void *packed, UINT iUsage) {
  pl::DibInfo d;
  if (!pl::CheckDib(packed, SIZE_MAX, true, iUsage, &d) || iUsage == DIB_PAL_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto *bmi = static_cast<const BITMAPINFO *>(packed);
  std::vector<COLORREF> table = DibTable(d, bmi, nullptr);
  SurfacePtr s = SurfaceOfDib(d, static_cast<const BYTE *>(packed) + d.bitsOffset, table, 0, UINT(d.height));
  if (!s) return nullptr;
  auto o = std::make_shared<Object>();
  o->kind = Kind::Brush;
  o->brush.style = BS_DIBPATTERNPT;
  o->brush.pattern = s;
  return HandleOf<HBRUSH>(AddObject(o));
}

namespace {

/* Draws a surface made from a DIB through the blit of a DC: stretched
 * from the DIB rectangle (top-down coordinates) to the destination. */
int DrawDib(HDC hdc, RECT dst, const Surface &src, RECT srcRect, DWORD rop3) {
  DcLock dc(hdc);
  if (!dc) return 0;
  if (dc->printer) {
    return prn::PrinterBlt(*dc, dst, &src, srcRect, dc->st.bk, (DWORD(rop3) << 8) | rop3, nullptr, POINT{}, false, 0)
               ? 1
               : 0;
  }
  bool mirrorX = (dst.right < dst.left) != (srcRect.right < srcRect.left);
  const bool mirrorY = (dst.bottom < dst.top) != (srcRect.bottom < srcRect.top);
  RECT dr = ToDevice(*dc, dst);
  dr = RECT{std::min(dr.left, dr.right), std::min(dr.top, dr.bottom), std::max(dr.left, dr.right),
            std::max(dr.top, dr.bottom)};
  if ((dc->st.layout & LAYOUT_RTL) && !(dc->st.layout & LAYOUT_BITMAPORIENTATIONPRESERVED)) mirrorX = !mirrorX;
  dr = ToSurface(*dc, dr);
  Blt b;
  b.dst = dc->surface.get();
  b.rect = RECT{std::min(dr.left, dr.right), dr.top, std::max(dr.left, dr.right), dr.bottom};
  b.src = &src;
  b.srcRect = RECT{std::min(srcRect.left, srcRect.right), std::min(srcRect.top, srcRect.bottom),
                   std::max(srcRect.left, srcRect.right), std::max(srcRect.top, srcRect.bottom)};
  b.mirrorX = mirrorX;
  b.mirrorY = mirrorY;
  b.rop4 = (DWORD(rop3) << 8) | rop3;
  b.clip = &EffectiveClip(*dc);
  b.dstText = ResolveColor(*dc, dc->st.text);
  b.dstBk = ResolveColor(*dc, dc->st.bk);
  Pattern pat;
  if (RopUsesPat(rop3)) {
    ObjectPtr br = SelectedBrush(*dc);
    if (!RealizePattern(*dc, *br, *dc->surface, &pat)) pat.pixel = 0;
    b.pat = &pat;
  }
  DoBlt(b);
  return 1;
}

}  // namespace

PLAPI int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                               int SrcWidth, int SrcHeight, const void *lpBits, const BITMAPINFO *lpbmi, UINT iUsage,
                               DWORD rop) {
  pl::DibInfo d;
  if (!lpBits || !pl::CheckDib(lpbmi, SIZE_MAX, false, iUsage, &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<COLORREF> table;
  std::vector<BYTE> store; /* a printer DC's kept surface memory */
  bool printer = false;
  {
    DcLock dc(hdc);
    if (!dc) return 0;
    table = DibTable(d, lpbmi, &*dc);
    printer = dc->printer != nullptr;
    if (printer) store = std::move(dc->dibStore);
  }
  SurfacePtr s = SurfaceOfDib(d, static_cast<const BYTE *>(lpBits), table, 0, UINT(d.height), &store);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  /* The source rectangle's y counts from the DIB's first row in memory:
   * the bottom of a bottom-up DIB. */
  const int top = d.topDown ? ySrc : d.height - (ySrc + SrcHeight);
  const RECT src{xSrc, top, xSrc + SrcWidth, top + SrcHeight};
  const bool drawn = DrawDib(hdc, RECT{xDest, yDest, xDest + DestWidth, yDest + DestHeight}, *s, src, BYTE(rop >> 16));
  /* A printer DC keeps the memory for its next picture (a page-sized
   * picture in fresh memory costs the system's zeroing of it every
   * time), unless the driver kept the surface. */
  if (printer && s.use_count() == 1) {
    DcLock dc(hdc);
    if (dc) dc->dibStore = std::move(s->store);
  }
  if (!drawn) return 0;
  return SrcHeight < 0 ? -SrcHeight : SrcHeight;
}

PLAPI int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                                   UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi, UINT ColorUse) {
  pl::DibInfo d;
  if (!lpvBits || !pl::CheckDib(lpbmi, SIZE_MAX, false, ColorUse, &d) || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<COLORREF> table;
  {
    DcLock dc(hdc);
    if (!dc) return 0;
    table = DibTable(d, lpbmi, &*dc);
  }
  SurfacePtr s = SurfaceOfDib(d, static_cast<const BYTE *>(lpvBits), table, StartScan, cLines);
  if (!s) return 0;
  const int top = d.topDown ? ySrc : d.height - (ySrc + int(h));
  if (!DrawDib(hdc, RECT{xDest, yDest, xDest + int(w), yDest + int(h)}, *s,
               RECT{xSrc, top, xSrc + int(w), top + int(h)}, 0xCC))
    return 0;
  return int(std::min<UINT>(cLines, UINT(d.height) - std::min<UINT>(StartScan, UINT(d.height))));
}

/* ---- bitmaps out as DIBs ---- */

PLAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                           UINT usage) {
  ObjectPtr b = FindObject(hbm, Kind::Bitmap);
  if (!lpbmi || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return Fail(ERROR_INVALID_PARAMETER);
  if (!b) return Fail(ERROR_INVALID_HANDLE);
  DcLock dc(hdc);
  if (!dc) return 0;
  const Surface &s = *b->bitmap;
  BITMAPINFOHEADER &h = lpbmi->bmiHeader;
  if (h.biSize != 12 && h.biBitCount == 0) {
    /* The size query: the bitmap's own format. */
    if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124) return Fail(ERROR_INVALID_PARAMETER);
    h.biWidth = s.w;
    h.biHeight = s.h;
    h.biPlanes = 1;
    h.biBitCount = WORD(s.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(DibStride(s.w, s.bpp) * s.h);
    h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
    h.biClrUsed = h.biClrImportant = 0;
    return s.h;
  }
  pl::DibInfo d;
  /* The caller's header describes the rows it wants: check it as any DIB
   * (its width and height are the bitmap's). */
  if (!pl::CheckDib(lpbmi, SIZE_MAX, false, usage, &d)) return 0;
  if (d.headerSize == 12) return Fail(ERROR_INVALID_PARAMETER);
  if (d.width != s.w || d.height != s.h) {
    /* Windows takes the bitmap's size; the header must say it. */
    h.biWidth = s.w;
    h.biHeight = d.topDown ? -s.h : s.h;
    if (!pl::CheckDib(lpbmi, SIZE_MAX, false, usage, &d)) return 0;
  }
  h.biSizeImage = DWORD(d.imageBytes);
  /* The colour table: the bitmap's own at its depth, else the fixed one. */
  std::vector<COLORREF> table;
  if (d.bits <= 8) {
    if (s.bpp == d.bits && s.bpp > 1) table = s.table;
    else if (d.bits == 1) table = MonoPalette();
    else if (d.bits == 4) table = VgaPalette();
    else table = SystemPalette();
    if (h.biClrUsed && h.biClrUsed < table.size()) table.resize(h.biClrUsed);
    auto *out = reinterpret_cast<BYTE *>(lpbmi) + d.tableOffset;
    for (size_t i = 0; i < table.size(); ++i) {
      if (usage == DIB_PAL_COLORS) {
        const WORD ix = WORD(i);
        std::memcpy(out + 2 * i, &ix, 2);
      } else {
        const RGBQUAD q{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
        std::memcpy(out + 4 * i, &q, 4);
      }
    }
  }
  if (!lpvBits) return s.h;
  auto *bits = static_cast<BYTE *>(lpvBits);
  int done = 0;
  const bool sameIndexes = d.bits == s.bpp && d.bits <= 8 && table == s.table;
  for (UINT i = 0; i < cLines && start + i < UINT(d.height); ++i, ++done) {
    const int line = int(start + i);
    const int y = d.topDown ? line : d.height - 1 - line;
    BYTE *row = bits + size_t(i) * d.rowBytes;
    std::memset(row, 0, d.rowBytes);
    if (sameIndexes) {
      std::memcpy(row, s.Row(y), std::min<size_t>(d.rowBytes, size_t(s.stride)));
      continue;
    }
    for (int x = 0; x < s.w; ++x) {
      const COLORREF c = PixelToColor(s, ReadPixel(s, x, y));
      switch (d.bits) {
        case 1:
          if (NearestIndex(table, c)) row[x >> 3] |= BYTE(0x80 >> (x & 7));
          break;
        case 4: row[x >> 1] |= BYTE(NearestIndex(table, c) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = BYTE(NearestIndex(table, c)); break;
        case 16: {
          const DWORD v = ToMasked(c, d.masks);
          row[2 * x] = BYTE(v);
          row[2 * x + 1] = BYTE(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = GetBValue(c);
          row[3 * x + 1] = GetGValue(c);
          row[3 * x + 2] = GetRValue(c);
          break;
        default: {
          const DWORD v = ToMasked(c, d.masks);
          std::memcpy(row + 4 * x, &v, 4);
          break;
        }
      }
    }
  }
  return done;
}
