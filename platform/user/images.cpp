/*
 * images.cpp - icons and bitmaps of resources and files (LoadImage,
 * LoadIcon, LoadBitmap), the system icons, and DrawIcon(Ex).
 *
 * Every header is checked (pl::CheckDib) and every read bounded by the
 * size of the resource or of the file before a byte of pixels is read:
 * a resource or file that claims more than it holds is refused with
 * ERROR_INVALID_PARAMETER.  The system icons are drawn here with GDI at
 * the size asked, the same pixels on every machine.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "kernel32.h"
#include "pl/gdi.h"
#include "pl/le.h"
#include "user32.h"
#include "user_internal.h"

namespace {

/* Most bytes of an image file read whole. */
constexpr DWORD kMaxImageFile = 64u << 20;

HANDLE Fail(DWORD err) {
  SetLastError(err);
  return nullptr;
}

uint16_t U16(const BYTE *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const BYTE *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

/* The bytes of a file (a Windows path), at most kMaxImageFile. */
bool ReadWholeFile(LPCWSTR path, std::vector<BYTE> *out) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) != FALSE;
  if (ok && (size.QuadPart < 0 || size.QuadPart > kMaxImageFile)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    ok = false;
  }
  if (ok) {
    out->resize(size_t(size.QuadPart));
    DWORD got = 0;
    ok = out->empty() || (ReadFile(f, out->data(), DWORD(out->size()), &got, nullptr) && got == out->size());
  }
  CloseHandle(f);
  return ok;
}

/* A resource's bytes (read-only, valid while the module is loaded). */
bool ResourceBytes(HMODULE m, LPCWSTR name, LPCWSTR type, const BYTE **data, size_t *size) {
  HRSRC r = FindResourceW(m, name, type);
  if (!r) return false;
  HGLOBAL g = LoadResource(m, r);
  *data = static_cast<const BYTE *>(g ? LockResource(g) : nullptr);
  *size = SizeofResource(m, r);
  return *data != nullptr;
}

/* ---- bitmaps ------------------------------------------------------------------- */

/* A bitmap of width x height stretched from another (both deleted by the
 * caller). */
HBITMAP Stretched(HBITMAP from, int w, int h, int cx, int cy, bool mono) {
  HDC screen = GetDC(nullptr);
  HBITMAP to = mono ? CreateBitmap(cx, cy, 1, 1, nullptr) : CreateCompatibleBitmap(screen, cx, cy);
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
  HGDIOBJ oa = SelectObject(a, from), ob = SelectObject(b, to);
  SetStretchBltMode(b, COLORONCOLOR);
  StretchBlt(b, 0, 0, cx, cy, a, 0, 0, w, h, SRCCOPY);
  SelectObject(a, oa);
  SelectObject(b, ob);
  DeleteDC(a);
  DeleteDC(b);
  ReleaseDC(nullptr, screen);
  return to;
}

/* A device bitmap of a checked DIB whose pixels are at `bits`. */
HBITMAP BitmapOfDib(const BYTE *header, const BYTE *bits, const pl::DibInfo &info, int cx, int cy, bool mono) {
  HDC screen = GetDC(nullptr);
  HBITMAP bm;
  if (mono) {
    bm = CreateBitmap(info.width, info.height, 1, 1, nullptr);
    if (bm) SetDIBits(screen, bm, 0, UINT(info.height), bits, reinterpret_cast<const BITMAPINFO *>(header), DIB_RGB_COLORS);
  } else {
    bm = CreateDIBitmap(screen, reinterpret_cast<const BITMAPINFOHEADER *>(header), CBM_INIT, bits,
                        reinterpret_cast<const BITMAPINFO *>(header), DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  if (bm && cx > 0 && cy > 0 && (cx != info.width || cy != info.height)) {
    HBITMAP s = Stretched(bm, info.width, info.height, cx, cy, mono);
    DeleteObject(bm);
    bm = s;
  }
  return bm;
}

/* A bitmap resource: a packed DIB bounded by the resource's size. */
HANDLE BitmapOfPacked(const BYTE *data, size_t size, int cx, int cy, bool mono) {
  pl::DibInfo info;
  if (!pl::CheckDib(data, size, true, DIB_RGB_COLORS, &info)) return Fail(ERROR_INVALID_PARAMETER);
  return BitmapOfDib(data, data + info.bitsOffset, info, cx, cy, mono);
}

/* A .bmp file: the file header, then a DIB whose pixels are at bfOffBits. */
HANDLE BitmapOfFile(const std::vector<BYTE> &f, int cx, int cy, bool mono) {
  if (f.size() < 14 + 12 || f[0] != 'B' || f[1] != 'M') return Fail(ERROR_INVALID_PARAMETER);
  const BYTE *dib = f.data() + 14;
  const size_t avail = f.size() - 14;
  pl::DibInfo info;
  if (!pl::CheckDib(dib, avail, false, DIB_RGB_COLORS, &info)) return Fail(ERROR_INVALID_PARAMETER);
  uint64_t off = U32(f.data() + 10);
  if (off == 0) off = 14 + info.bitsOffset;
  if (off < 14 + info.bitsOffset || off + info.imageBytes > f.size()) return Fail(ERROR_INVALID_PARAMETER);
  return BitmapOfDib(dib, f.data() + off, info, cx, cy, mono);
}

/* ---- icons ----------------------------------------------------------------------- */

struct IconEntry {
  int w, h, bits;
  const BYTE *data;
  size_t size;
  WORD id;  /* resource id (groups) */
};

/* The entry nearest cx x cy (then the most colours). */
const IconEntry *Nearest(const std::vector<IconEntry> &all, int cx, int cy) {
  const IconEntry *best = nullptr;
  long bestScore = 0;
  for (const IconEntry &e : all) {
    const long score = long(std::abs(e.w - cx) + std::abs(e.h - cy)) * 64 - e.bits;
    if (!best || score < bestScore) {
      best = &e;
      bestScore = score;
    }
  }
  return best;
}

HICON IconOfImage(const BYTE *data, size_t size, int cx, int cy, bool isIcon, POINT hotspot);

/* An icon of an image of a group (BITMAPINFOHEADER of twice the height,
 * colours, XOR pixels, AND mask), at cx x cy (0: its own size). */
HICON IconOfImage(const BYTE *data, size_t size, int cx, int cy) {
  return IconOfImage(data, size, cx, cy, true, POINT{-1, -1});
}

/* The same for an icon or a cursor with its hot spot (-1: the centre). */
HICON IconOfImage(const BYTE *data, size_t size, int cx, int cy, bool isIcon, POINT hotspot) {
  if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) return static_cast<HICON>(Fail(ERROR_NOT_SUPPORTED));
  if (size < 40 || U32(data) != 40) return static_cast<HICON>(Fail(ERROR_INVALID_PARAMETER));
  /* The header speaks of both images: the XOR image is half as high. */
  std::vector<BYTE> hdr(data, data + size);
  const auto fullHeight = int32_t(U32(data + 8));
  if (fullHeight <= 0 || fullHeight % 2) return static_cast<HICON>(Fail(ERROR_INVALID_PARAMETER));
  pl_put32(hdr.data() + 8, uint32_t(fullHeight / 2));
  pl_put32(hdr.data() + 20, 0); /* biSizeImage: of both; recomputed */
  pl::DibInfo info;
  if (!pl::CheckDib(hdr.data(), hdr.size(), true, DIB_RGB_COLORS, &info)) {
    return static_cast<HICON>(Fail(ERROR_INVALID_PARAMETER));
  }
  const size_t maskRow = size_t((info.width + 31) / 32 * 4);
  const uint64_t maskAt = info.bitsOffset + info.imageBytes;
  if (maskAt + uint64_t(maskRow) * uint64_t(info.height) > size) return static_cast<HICON>(Fail(ERROR_INVALID_PARAMETER));
  if (cx <= 0) cx = info.width;
  if (cy <= 0) cy = info.height;
  HBITMAP colour = BitmapOfDib(hdr.data(), hdr.data() + info.bitsOffset, info, cx, cy, false);
  /* The AND mask: a 1-bit DIB of the same sides, black and white. */
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } mono{};
  mono.h.biSize = sizeof(BITMAPINFOHEADER);
  mono.h.biWidth = info.width;
  mono.h.biHeight = info.topDown ? -info.height : info.height;
  mono.h.biPlanes = 1;
  mono.h.biBitCount = 1;
  mono.c[1] = RGBQUAD{255, 255, 255, 0};
  pl::DibInfo maskInfo;
  pl::CheckDib(&mono, sizeof mono, false, DIB_RGB_COLORS, &maskInfo);
  HBITMAP mask = BitmapOfDib(reinterpret_cast<const BYTE *>(&mono), hdr.data() + maskAt, maskInfo, cx, cy, true);
  HICON icon = nullptr;
  if (colour && mask) {
    ICONINFO ii{isIcon ? TRUE : FALSE, DWORD(hotspot.x < 0 ? cx / 2 : hotspot.x),
                DWORD(hotspot.y < 0 ? cy / 2 : hotspot.y), mask, colour};
    icon = CreateIconIndirect(&ii);
  }
  if (colour) DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

/* The entries of a group icon resource (GRPICONDIR, 14-byte entries). */
bool GroupEntries(HMODULE m, const BYTE *g, size_t size, std::vector<IconEntry> *out) {
  if (size < 6 || U16(g) != 0 || U16(g + 2) != 1) return false;
  const size_t n = U16(g + 4);
  if (n == 0 || 6 + 14 * n > size) return false;
  for (size_t i = 0; i < n; ++i) {
    const BYTE *e = g + 6 + 14 * i;
    IconEntry x{e[0] ? e[0] : 256, e[1] ? e[1] : 256, U16(e + 6), nullptr, 0, U16(e + 12)};
    out->push_back(x);
  }
  (void)m;
  return true;
}

/* The entries of an .ico file (ICONDIR, 16-byte entries), each bounded
 * by the file. */
bool FileEntries(const std::vector<BYTE> &f, std::vector<IconEntry> *out) {
  if (f.size() < 6 || U16(f.data()) != 0 || U16(f.data() + 2) != 1) return false;
  const size_t n = U16(f.data() + 4);
  if (n == 0 || 6 + 16 * n > f.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    const BYTE *e = f.data() + 6 + 16 * i;
    const uint64_t bytes = U32(e + 8), at = U32(e + 12);
    if (at + bytes > f.size() || bytes == 0) return false;
    out->push_back(IconEntry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, U16(e + 6), f.data() + at, size_t(bytes), 0});
  }
  return true;
}

/* The size an icon is loaded at: asked, or the default. */
void IconSize(int *cx, int *cy, UINT flags, const std::vector<IconEntry> *entries) {
  const int sx = GetSystemMetrics(SM_CXICON), sy = GetSystemMetrics(SM_CYICON);
  if (*cx > 0 && *cy > 0) return;
  if (flags & LR_DEFAULTSIZE) {
    if (*cx <= 0) *cx = sx;
    if (*cy <= 0) *cy = sy;
    return;
  }
  const IconEntry *e = entries ? Nearest(*entries, sx, sy) : nullptr;
  if (*cx <= 0) *cx = e ? e->w : sx;
  if (*cy <= 0) *cy = e ? e->h : sy;
}

/* ---- the system icons -------------------------------------------------------------- */

/* Draws a shape on the image (in its colours) and on the mask (black:
 * opaque). */
struct IconCanvas {
  HDC colour, mask;
  int s;
  void Brushes(COLORREF fill, COLORREF line, bool onMask) {
    HDC dcs[2] = {colour, mask};
    for (int i = 0; i < (onMask ? 2 : 1); ++i) {
      DeleteObject(SelectObject(dcs[i], CreateSolidBrush(i ? RGB(0, 0, 0) : fill)));
      DeleteObject(SelectObject(dcs[i], CreatePen(PS_SOLID, 1, i ? RGB(0, 0, 0) : line)));
    }
  }
  void Ellipse(COLORREF fill, COLORREF line, int l, int t, int r, int b, bool onMask = true) {
    Brushes(fill, line, onMask);
    ::Ellipse(colour, l, t, r, b);
    if (onMask) ::Ellipse(mask, l, t, r, b);
  }
  void Rect(COLORREF fill, COLORREF line, int l, int t, int r, int b, bool onMask = true) {
    Brushes(fill, line, onMask);
    ::Rectangle(colour, l, t, r, b);
    if (onMask) ::Rectangle(mask, l, t, r, b);
  }
  void Poly(COLORREF fill, COLORREF line, const std::vector<POINT> &p, bool onMask = true) {
    Brushes(fill, line, onMask);
    ::Polygon(colour, p.data(), int(p.size()));
    if (onMask) ::Polygon(mask, p.data(), int(p.size()));
  }
  int P(double f) const { return int(f * s + 0.5); }
};

void DrawSystemIcon(IconCanvas &c, int id) {
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  switch (id) {
    case 32513: { /* IDI_HAND: a red disc with a white cross */
      c.Ellipse(RGB(204, 0, 0), RGB(128, 0, 0), 0, 0, c.s, c.s);
      const double a = 0.30, b = 0.70, t = 0.07;
      c.Poly(white, white, {{c.P(a - t), c.P(a)}, {c.P(a), c.P(a - t)}, {c.P(b + t), c.P(b)}, {c.P(b), c.P(b + t)}}, false);
      c.Poly(white, white, {{c.P(b), c.P(a - t)}, {c.P(b + t), c.P(a)}, {c.P(a), c.P(b + t)}, {c.P(a - t), c.P(b)}}, false);
      break;
    }
    case 32514: /* IDI_QUESTION: a blue disc with a white question mark */
    case 32516: /* IDI_ASTERISK: a blue disc with a white i */
      c.Ellipse(RGB(0, 102, 204), RGB(0, 51, 153), 0, 0, c.s, c.s);
      if (id == 32516) {
        c.Ellipse(white, white, c.P(0.43), c.P(0.18), c.P(0.57), c.P(0.32), false);
        c.Rect(white, white, c.P(0.44), c.P(0.40), c.P(0.56), c.P(0.80), false);
      } else {
        c.Poly(white, white,
               {{c.P(0.30), c.P(0.38)}, {c.P(0.34), c.P(0.22)}, {c.P(0.50), c.P(0.16)}, {c.P(0.66), c.P(0.22)},
                {c.P(0.70), c.P(0.36)}, {c.P(0.56), c.P(0.50)}, {c.P(0.56), c.P(0.62)}, {c.P(0.44), c.P(0.62)},
                {c.P(0.44), c.P(0.46)}, {c.P(0.57), c.P(0.34)}, {c.P(0.50), c.P(0.27)}, {c.P(0.42), c.P(0.32)}},
               false);
        c.Rect(white, white, c.P(0.44), c.P(0.70), c.P(0.56), c.P(0.82), false);
      }
      break;
    case 32515: /* IDI_EXCLAMATION: a yellow triangle with a black ! */
      c.Poly(RGB(255, 204, 0), RGB(153, 102, 0), {{c.P(0.5), 0}, {c.s - 1, c.s - 1}, {0, c.s - 1}});
      c.Rect(black, black, c.P(0.45), c.P(0.30), c.P(0.55), c.P(0.68), false);
      c.Rect(black, black, c.P(0.45), c.P(0.76), c.P(0.55), c.P(0.86), false);
      break;
    case 32517: /* IDI_WINLOGO: four coloured panes */
      c.Rect(RGB(242, 80, 34), RGB(242, 80, 34), c.P(0.05), c.P(0.05), c.P(0.48), c.P(0.48));
      c.Rect(RGB(127, 186, 0), RGB(127, 186, 0), c.P(0.52), c.P(0.05), c.P(0.95), c.P(0.48));
      c.Rect(RGB(0, 164, 239), RGB(0, 164, 239), c.P(0.05), c.P(0.52), c.P(0.48), c.P(0.95));
      c.Rect(RGB(255, 185, 0), RGB(255, 185, 0), c.P(0.52), c.P(0.52), c.P(0.95), c.P(0.95));
      break;
    case 32518: /* IDI_SHIELD: a blue and yellow shield */
      c.Poly(RGB(0, 84, 227), RGB(0, 51, 153),
             {{c.P(0.5), 0}, {c.P(0.92), c.P(0.14)}, {c.P(0.86), c.P(0.62)}, {c.P(0.5), c.s - 1}, {c.P(0.14), c.P(0.62)},
              {c.P(0.08), c.P(0.14)}});
      c.Poly(RGB(255, 204, 0), RGB(255, 204, 0), {{c.P(0.5), c.P(0.08)}, {c.P(0.84), c.P(0.19)}, {c.P(0.80), c.P(0.5)}, {c.P(0.5), c.P(0.5)}},
             false);
      c.Poly(RGB(255, 204, 0), RGB(255, 204, 0), {{c.P(0.5), c.P(0.5)}, {c.P(0.5), c.P(0.9)}, {c.P(0.2), c.P(0.6)}, {c.P(0.2), c.P(0.5)}},
             false);
      break;
    default: /* IDI_APPLICATION: a window */
      c.Rect(white, RGB(64, 64, 64), c.P(0.06), c.P(0.12), c.P(0.94), c.P(0.88));
      c.Rect(RGB(0, 84, 227), RGB(0, 84, 227), c.P(0.06), c.P(0.12), c.P(0.94), c.P(0.30), false);
      break;
  }
}

HICON SystemIcon(int id, int cx, int cy) {
  if (id < 32512 || id > 32518) return static_cast<HICON>(Fail(ERROR_RESOURCE_NAME_NOT_FOUND));
  const int s = 256;  /* drawn large, then scaled to the size asked */
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, s, s), mask = CreateBitmap(s, s, 1, 1, nullptr);
  IconCanvas c{CreateCompatibleDC(screen), CreateCompatibleDC(screen), s};
  HGDIOBJ oc = SelectObject(c.colour, colour), om = SelectObject(c.mask, mask);
  HGDIOBJ ob1 = SelectObject(c.colour, GetStockObject(BLACK_BRUSH)), ob2 = SelectObject(c.mask, GetStockObject(WHITE_BRUSH));
  HGDIOBJ op1 = SelectObject(c.colour, GetStockObject(BLACK_PEN)), op2 = SelectObject(c.mask, GetStockObject(BLACK_PEN));
  PatBlt(c.colour, 0, 0, s, s, BLACKNESS);
  PatBlt(c.mask, 0, 0, s, s, WHITENESS);
  DrawSystemIcon(c, id);
  DeleteObject(SelectObject(c.colour, ob1));
  DeleteObject(SelectObject(c.mask, ob2));
  DeleteObject(SelectObject(c.colour, op1));
  DeleteObject(SelectObject(c.mask, op2));
  SelectObject(c.colour, oc);
  SelectObject(c.mask, om);
  DeleteDC(c.colour);
  DeleteDC(c.mask);
  ReleaseDC(nullptr, screen);
  HBITMAP sc = Stretched(colour, s, s, cx, cy, false), sm = Stretched(mask, s, s, cx, cy, true);
  ICONINFO ii{TRUE, DWORD(cx / 2), DWORD(cy / 2), sm, sc};
  HICON icon = CreateIconIndirect(&ii);
  for (HBITMAP b : {colour, mask, sc, sm}) DeleteObject(b);
  return icon;
}

/* ---- shared images --------------------------------------------------------------------- */

using ShareKey = std::tuple<uintptr_t, std::u16string, UINT, int, int>;
std::mutex gShareMu;                      /* guards gShared */
std::map<ShareKey, HANDLE> gShared;

std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, char16_t(reinterpret_cast<uintptr_t>(name)));
  std::u16string s(reinterpret_cast<const char16_t *>(name));
  for (char16_t &c : s)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return s;
}

HANDLE Load(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  const bool mono = (flags & LR_MONOCHROME) != 0;
  if (type == IMAGE_BITMAP) {
    if (flags & LR_LOADFROMFILE) {
      std::vector<BYTE> f;
      if (!ReadWholeFile(name, &f)) return nullptr;
      return BitmapOfFile(f, cx, cy, mono);
    }
    if (!inst) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND); /* no system bitmaps */
    const BYTE *data;
    size_t size;
    if (!ResourceBytes(inst, name, RT_BITMAP, &data, &size)) return nullptr;
    return BitmapOfPacked(data, size, cx, cy, mono);
  }
  if (type == IMAGE_CURSOR) return pl::user::LoadCursorImage(inst, name, cx, cy, flags);
  if (type != IMAGE_ICON) return Fail(ERROR_NOT_SUPPORTED);
  std::vector<IconEntry> entries;
  std::vector<BYTE> file;
  if (flags & LR_LOADFROMFILE) {
    if (!ReadWholeFile(name, &file)) return nullptr;
    if (!FileEntries(file, &entries)) return Fail(ERROR_INVALID_PARAMETER);
  } else if (!inst) {
    IconSize(&cx, &cy, flags | LR_DEFAULTSIZE, nullptr);
    return SystemIcon(int(IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : 0), cx, cy);
  } else {
    const BYTE *g;
    size_t gs;
    if (!ResourceBytes(inst, name, RT_GROUP_ICON, &g, &gs)) return nullptr;
    if (!GroupEntries(inst, g, gs, &entries)) return Fail(ERROR_INVALID_PARAMETER);
  }
  IconSize(&cx, &cy, flags, &entries);
  IconEntry e = *Nearest(entries, cx, cy);
  if (!e.data && !ResourceBytes(inst, MAKEINTRESOURCEW(e.id), RT_ICON, &e.data, &e.size)) return nullptr;
  return IconOfImage(e.data, e.size, cx, cy);
}

}  // namespace

PLAPI HANDLE WINAPI LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (type == IMAGE_CURSOR) return Fail(ERROR_NOT_SUPPORTED);
  const bool shared = (flags & LR_SHARED) && !(flags & LR_LOADFROMFILE);
  ShareKey key;
  if (shared) {
    key = ShareKey{reinterpret_cast<uintptr_t>(inst), NameKey(name), type, cx, cy};
    std::lock_guard<std::mutex> l(gShareMu);
    auto it = gShared.find(key);
    if (it != gShared.end()) return it->second;
  }
  HANDLE h = Load(inst, name, type, cx, cy, flags);
  if (h && shared) {
    std::lock_guard<std::mutex> l(gShareMu);
    auto [it, added] = gShared.emplace(key, h);
    if (!added) {
      if (type == IMAGE_ICON) DestroyIcon(static_cast<HICON>(h));
      else DeleteObject(h);
      return it->second;
    }
    pl::MakeStockObject(h);
  }
  return h;
}

PLAPI HANDLE WINAPI LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || IS_INTRESOURCE(name)) return LoadImageW(inst, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
  const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  std::u16string w(size_t(std::max(n, 1)), u'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, reinterpret_cast<LPWSTR>(w.data()), n);
  return LoadImageW(inst, reinterpret_cast<LPCWSTR>(w.c_str()), type, cx, cy, flags);
}

PLAPI HICON WINAPI LoadIconW(HINSTANCE inst, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(inst, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

PLAPI HICON WINAPI LoadIconA(HINSTANCE inst, LPCSTR name) {
  return static_cast<HICON>(LoadImageA(inst, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

PLAPI HBITMAP WINAPI LoadBitmapW(HINSTANCE inst, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(inst, name, IMAGE_BITMAP, 0, 0, 0));
}

PLAPI HBITMAP WINAPI LoadBitmapA(HINSTANCE inst, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageA(inst, name, IMAGE_BITMAP, 0, 0, 0));
}

PLAPI BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker, UINT flags) {
  ICONINFO ii{};
  if (!dc || !GetIconInfo(icon, &ii)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BITMAP bm{};
  GetObjectW(ii.hbmMask, sizeof bm, &bm);
  const int w = bm.bmWidth, h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
  if (cx <= 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : w;
  if (cy <= 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : h;
  if (!(flags & DI_NORMAL)) flags |= DI_NORMAL;
  if (flicker) {
    RECT r{x, y, x + cx, y + cy};
    FillRect(dc, &r, flicker);
  }
  HDC mem = CreateCompatibleDC(dc);
  const COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), bk = SetBkColor(dc, RGB(255, 255, 255));
  const int mode = SetStretchBltMode(dc, COLORONCOLOR);
  const bool both = (flags & DI_NORMAL) == DI_NORMAL;
  BOOL ok = TRUE;
  HGDIOBJ old = SelectObject(mem, ii.hbmMask);
  if (flags & DI_MASK) ok = StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, h, both ? SRCAND : SRCCOPY) && ok;
  if (flags & DI_IMAGE) {
    if (ii.hbmColor) {
      SelectObject(mem, ii.hbmColor);
      ok = StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, h, both ? SRCINVERT : SRCCOPY) && ok;
    } else {
      ok = StretchBlt(dc, x, y, cx, cy, mem, 0, h, w, h, both ? SRCINVERT : SRCCOPY) && ok;
    }
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  SetStretchBltMode(dc, mode);
  SetTextColor(dc, text);
  SetBkColor(dc, bk);
  DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  return ok;
}

PLAPI BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HICON pl::user::ImageToIcon(const BYTE *data, size_t size, int cx, int cy, bool isIcon, POINT hotspot) {
  return IconOfImage(data, size, cx, cy, isIcon, hotspot);
}
