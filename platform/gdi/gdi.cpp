/*
 * gdi.cpp - gdi32 as memory objects (gdi32.h): device contexts, palettes,
 * bitmaps and icons of this process.
 *
 * Objects live in one table under one mutex; a handle is a tagged number
 * (kind in the low bits) that is never reused in the process's life, so
 * a stale handle is refused rather than taken for a newer object.  No
 * operating-system call is made here.
 */
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi32.h"
#include "kernel32.h"
#include "pl/gdi.h"
#include "winerror.h"

namespace {

/* Kinds of object, kept in the low two bits of each handle. */
enum Kind : uintptr_t { kDc = 1, kPalette = 2, kBitmap = 3, kIcon = 0 };

constexpr int kScreenBits = 32; /* the screen's bits per pixel (BGRX) */
/* The handle of a DC's default palette (no object; below every handle). */
constexpr uintptr_t kDefaultPalette = kPalette;

struct Bitmap {
  LONG width = 0, height = 0; /* pixels and rows                    */
  WORD planes = 1;            /* colour planes                      */
  WORD bits = 1;              /* bits per pixel                     */
  std::vector<BYTE> data;     /* rows top-down, WORD-aligned        */
  LONG RowBytes() const { return (width * bits + 15) / 16 * 2; }
};
struct Palette {
  std::vector<PALETTEENTRY> entries; /* its colours                 */
};
struct Dc {
  uintptr_t bitmap = 0;  /* selected bitmap, or 0                   */
  uintptr_t palette = 0; /* selected palette, or 0 (the default one) */
};
struct Icon {
  Bitmap mask;   /* AND mask, 1 bit per pixel          */
  Bitmap colour; /* XOR image                          */
};

struct Object {
  Kind kind;
  Dc dc;
  Palette palette;
  Bitmap bitmap;
  Icon icon;
};

std::mutex gLock;                                   /* guards the table and the counter */
std::map<uintptr_t, std::unique_ptr<Object>> gObjects; /* live objects by handle value     */
uintptr_t gNext = 0x10000;                          /* next handle value (step 4)       */

uintptr_t Add(std::unique_ptr<Object> o) {
  std::lock_guard<std::mutex> l(gLock);
  uintptr_t h = gNext | o->kind;
  gNext += 4;
  gObjects.emplace(h, std::move(o));
  return h;
}

/* The object of handle `h` of kind `k`, or null (lock held by caller). */
Object *Find(const void *h, Kind k) {
  auto it = gObjects.find(reinterpret_cast<uintptr_t>(h));
  if (it == gObjects.end() || it->second->kind != k) return nullptr;
  return it->second.get();
}

/* Removes the object of handle `h` of kind `k`; FALSE (invalid handle)
 * when there is none. */
BOOL Remove(const void *h, Kind k) {
  std::lock_guard<std::mutex> l(gLock);
  if (!Find(h, k)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  gObjects.erase(reinterpret_cast<uintptr_t>(h));
  return TRUE;
}

template <class H>
H Handle(uintptr_t v) {
  return reinterpret_cast<H>(v);
}

bool ValidBits(UINT bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

/* A bitmap of w x h at `bits`, zeroed, or with a copy of `src`. */
bool MakeBitmap(Bitmap &b, int w, int h, UINT planes, UINT bits, const void *src) {
  if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || planes != 1 || !ValidBits(bits)) return false;
  b.width = w;
  b.height = h;
  b.planes = WORD(planes);
  b.bits = WORD(bits);
  b.data.assign(size_t(b.RowBytes()) * size_t(h), 0);
  if (src) std::memcpy(b.data.data(), src, b.data.size());
  return true;
}

/* The pixel (x, y) of a DIB row as an RGBQUAD. */
RGBQUAD DibPixel(const BYTE *row, LONG x, WORD bits, const RGBQUAD *table, DWORD colours) {
  auto fromTable = [&](DWORD i) { return i < colours ? table[i] : RGBQUAD{0, 0, 0, 0}; };
  switch (bits) {
    case 1:
      return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
    case 4:
      return fromTable(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    case 8:
      return fromTable(row[x]);
    case 16: {
      WORD v = WORD(row[2 * x] | (row[2 * x + 1] << 8)); /* 5-5-5 */
      return RGBQUAD{BYTE((v & 0x1F) << 3), BYTE(((v >> 5) & 0x1F) << 3), BYTE(((v >> 10) & 0x1F) << 3), 0};
    }
    case 24:
      return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    default:
      return RGBQUAD{row[4 * x], row[4 * x + 1], row[4 * x + 2], 0};
  }
}

}  // namespace

namespace pl {

DWORD GdiObjectCount() {
  std::lock_guard<std::mutex> l(gLock);
  return DWORD(gObjects.size());
}

}  // namespace pl

/* ---- device contexts ---- */

PLAPI HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc) {
    std::lock_guard<std::mutex> l(gLock);
    if (!Find(hdc, kDc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  auto o = std::make_unique<Object>();
  o->kind = kDc;
  return Handle<HDC>(Add(std::move(o)));
}

PLAPI BOOL WINAPI DeleteDC(HDC hdc) { return Remove(hdc, kDc); }

PLAPI int WINAPI GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::mutex> l(gLock);
  if (!Find(hdc, kDc)) return 0;
  switch (index) {
    case BITSPIXEL: return kScreenBits;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0; /* SIZEPALETTE: not a palette device */
  }
}

PLAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> l(gLock);
  Object *dc = Find(hdc, kDc);
  if (!dc || !Find(h, kBitmap)) return nullptr;
  uintptr_t old = dc->dc.bitmap;
  dc->dc.bitmap = reinterpret_cast<uintptr_t>(h);
  return reinterpret_cast<HGDIOBJ>(old);
}

PLAPI BOOL WINAPI DeleteObject(HGDIOBJ h) {
  std::lock_guard<std::mutex> l(gLock);
  if (!Find(h, kBitmap) && !Find(h, kPalette)) return FALSE;
  const uintptr_t v = reinterpret_cast<uintptr_t>(h);
  /* An object still selected into a DC is not deleted (as Windows). */
  for (const auto &[handle, o] : gObjects)
    if (o->kind == kDc && (o->dc.bitmap == v || o->dc.palette == v)) return FALSE;
  gObjects.erase(v);
  return TRUE;
}

PLAPI int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  std::lock_guard<std::mutex> l(gLock);
  if (Object *b = Find(h, kBitmap)) {
    if (!pv) return int(sizeof(BITMAP));
    if (c < int(sizeof(BITMAP))) return 0;
    BITMAP bm{0, b->bitmap.width, b->bitmap.height, b->bitmap.RowBytes(), b->bitmap.planes, b->bitmap.bits, nullptr};
    std::memcpy(pv, &bm, sizeof bm);
    return int(sizeof bm);
  }
  if (Object *p = Find(h, kPalette)) {
    if (!pv) return int(sizeof(WORD));
    if (c < int(sizeof(WORD))) return 0;
    WORD n = WORD(p->palette.entries.size());
    std::memcpy(pv, &n, sizeof n);
    return int(sizeof n);
  }
  return 0;
}

/* ---- palettes ---- */

PLAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal) {
  if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto o = std::make_unique<Object>();
  o->kind = kPalette;
  o->palette.entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return Handle<HPALETTE>(Add(std::move(o)));
}

PLAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  std::lock_guard<std::mutex> l(gLock);
  Object *dc = Find(hdc, kDc);
  const uintptr_t v = reinterpret_cast<uintptr_t>(hPal);
  const bool isDefault = v == kDefaultPalette;
  if (!dc || !hPal || (!isDefault && !Find(hPal, kPalette))) return nullptr;
  uintptr_t old = dc->dc.palette;
  dc->dc.palette = isDefault ? 0 : v;
  /* The DC's default palette is answered as a handle of no object. */
  return Handle<HPALETTE>(old ? old : kDefaultPalette);
}

PLAPI UINT WINAPI RealizePalette(HDC hdc) {
  std::lock_guard<std::mutex> l(gLock);
  Object *dc = Find(hdc, kDc);
  if (!dc) return UINT(-1);
  Object *p = dc->dc.palette ? Find(reinterpret_cast<void *>(dc->dc.palette), kPalette) : nullptr;
  return p ? UINT(p->palette.entries.size()) : 0;
}

PLAPI UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY *pPalEntries) {
  std::lock_guard<std::mutex> l(gLock);
  Object *p = Find(hpal, kPalette);
  if (!p) return 0;
  const UINT n = UINT(p->palette.entries.size());
  if (!pPalEntries) return n;
  if (iStart >= n) return 0;
  const UINT count = cEntries < n - iStart ? cEntries : n - iStart;
  std::memcpy(pPalEntries, p->palette.entries.data() + iStart, count * sizeof(PALETTEENTRY));
  return count;
}

/* ---- bitmaps ---- */

PLAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
  auto o = std::make_unique<Object>();
  o->kind = kBitmap;
  if (!MakeBitmap(o->bitmap, nWidth, nHeight, nPlanes, nBitCount, lpBits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Handle<HBITMAP>(Add(std::move(o)));
}

PLAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  {
    std::lock_guard<std::mutex> l(gLock);
    if (!Find(hdc, kDc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  return CreateBitmap(cx, cy, 1, kScreenBits, nullptr);
}

PLAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
                           UINT ColorUse) {
  std::lock_guard<std::mutex> l(gLock);
  Object *b = Find(hbm, kBitmap);
  if ((hdc && !Find(hdc, kDc)) || !b || !lpBits || !lpbmi || ColorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER &h = lpbmi->bmiHeader;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || !ValidBits(h.biBitCount) ||
      h.biWidth <= 0 || h.biHeight == 0)
    return 0;
  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const DWORD colours = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? (1u << h.biBitCount) : 0;
  const DWORD dibRow = DWORD((h.biWidth * h.biBitCount + 31) / 32 * 4);
  const auto *src = static_cast<const BYTE *>(lpBits);
  Bitmap &dst = b->bitmap;
  UINT done = 0;
  for (UINT i = 0; i < cLines && start + i < UINT(rows); ++i, ++done) {
    const LONG dibLine = LONG(start + i);                                 /* DIB scan line (bottom-up count) */
    const LONG y = h.biHeight > 0 ? rows - 1 - dibLine : dibLine;         /* row from the top                */
    if (y >= dst.height) continue;
    const BYTE *row = src + size_t(i) * dibRow;
    BYTE *out = dst.data.data() + size_t(y) * size_t(dst.RowBytes());
    for (LONG x = 0; x < h.biWidth && x < dst.width; ++x) {
      RGBQUAD q = DibPixel(row, x, h.biBitCount, lpbmi->bmiColors, colours);
      if (dst.bits == 32) {
        out[4 * x] = q.rgbBlue;
        out[4 * x + 1] = q.rgbGreen;
        out[4 * x + 2] = q.rgbRed;
        out[4 * x + 3] = 0;
      } else if (dst.bits == 1) {
        /* Monochrome: white where the colour is bright. */
        const bool white = q.rgbRed + q.rgbGreen + q.rgbBlue >= 3 * 128;
        if (white) out[x / 8] |= BYTE(0x80 >> (x % 8));
        else out[x / 8] &= BYTE(~(0x80 >> (x % 8)));
      }
    }
  }
  return int(done);
}

PLAPI LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  std::lock_guard<std::mutex> l(gLock);
  Object *b = Find(hbit, kBitmap);
  if (!b || cb < 0) return 0;
  const LONG n = LONG(b->bitmap.data.size());
  if (!lpvBits) return n;
  const LONG copy = cb < n ? cb : n;
  std::memcpy(lpvBits, b->bitmap.data.data(), size_t(copy));
  return copy;
}

/* ---- icons ---- */

PLAPI HICON WINAPI CreateIcon(HINSTANCE, int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel, const BYTE *lpbANDbits,
                              const BYTE *lpbXORbits) {
  auto o = std::make_unique<Object>();
  o->kind = kIcon;
  if (!lpbANDbits || !lpbXORbits || !MakeBitmap(o->icon.mask, nWidth, nHeight, 1, 1, lpbANDbits) ||
      !MakeBitmap(o->icon.colour, nWidth, nHeight, cPlanes, cBitsPixel, lpbXORbits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Handle<HICON>(Add(std::move(o)));
}

PLAPI BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (!piconinfo) return FALSE;
  Icon copy;
  {
    std::lock_guard<std::mutex> l(gLock);
    Object *i = Find(hIcon, kIcon);
    if (!i) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    copy = i->icon;
  }
  const Bitmap &m = copy.mask, &c = copy.colour;
  HBITMAP mask = CreateBitmap(m.width, m.height, 1, 1, m.data.data());
  HBITMAP colour = CreateBitmap(c.width, c.height, c.planes, c.bits, c.data.data());
  if (!mask || !colour) {
    if (mask) DeleteObject(mask);
    if (colour) DeleteObject(colour);
    return FALSE;
  }
  *piconinfo = ICONINFO{TRUE, DWORD(m.width / 2), DWORD(m.height / 2), mask, colour};
  return TRUE;
}

PLAPI BOOL WINAPI DestroyIcon(HICON hIcon) { return Remove(hIcon, kIcon); }
