/*
 * objects.cpp - the GDI object table: every object of this process
 * (DCs, palettes, bitmaps, icons, pens, brushes, fonts, regions) under one
 * handle, the stock objects, and the object calls that are the same for
 * every kind (GetObject, GetObjectType, DeleteObject).
 *
 * A handle is a number with the object's kind in its low four bits that
 * is never reused in the process's life, so a stale handle is refused
 * rather than taken for a newer object.  Stock objects are created on
 * first use, never deleted and not counted by pl::GdiObjectCount.
 */
#include <map>

#include "gdi_internal.h"
#include "pl/root.h"

namespace pl::gdi {

namespace {

std::mutex gLock;                                   /* guards the table and the counter */
std::map<uintptr_t, ObjectPtr> gObjects;            /* live objects by handle value     */
uintptr_t gNext = 0x10000;                          /* next handle value (step 16)      */
std::atomic<uint64_t> gUniq{1};                     /* creation numbers                 */

constexpr int kStockCount = 20;                     /* stock indexes 0..19              */
uintptr_t gStock[kStockCount] = {};
uintptr_t gDefaultBitmap = 0;
std::once_flag gStockOnce;

ObjectPtr NewObject(Kind k) {
  auto o = std::make_shared<Object>();
  o->kind = k;
  o->uniq = gUniq++;
  return o;
}

uintptr_t AddStock(ObjectPtr o) {
  o->stock = true;
  return AddObject(std::move(o));
}

}  // namespace

/* The user-interface font of the profile: the Japanese face 9 pt for UI
 * language 1041, else the Latin face 8 pt, at the display's resolution. */
LOGFONTW UiFont() {
  LOGFONTW lf{};
  const bool ja = pl::Profile().uiLangId == 1041;
  const int dpi = ScreenInfo().dpi;
  lf.lfHeight = -MulDiv(ja ? 9 : 8, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = BYTE(ja ? SHIFTJIS_CHARSET : DEFAULT_CHARSET);
  const char16_t *face = ja ? u"MS UI Gothic" : u"MS Shell Dlg";
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

namespace {

LOGFONTW NamedFont(const char16_t *face, int height, int weight, BYTE pitch) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = pitch;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

void MakeStockObjects() {
  auto brush = [](UINT style, COLORREF c) {
    ObjectPtr o = NewObject(Kind::Brush);
    o->brush.style = style;
    o->brush.color = c;
    return AddStock(o);
  };
  auto pen = [](UINT style, COLORREF c) {
    ObjectPtr o = NewObject(Kind::Pen);
    o->pen.style = style;
    o->pen.color = c;
    return AddStock(o);
  };
  auto font = [](const LOGFONTW &lf) {
    ObjectPtr o = NewObject(Kind::Font);
    o->font.lf = lf;
    return AddStock(o);
  };
  gStock[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
  gStock[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
  gStock[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
  gStock[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
  gStock[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
  gStock[NULL_BRUSH] = brush(BS_NULL, 0);
  gStock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
  gStock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
  gStock[NULL_PEN] = pen(PS_NULL, 0);
  gStock[OEM_FIXED_FONT] = font(NamedFont(u"Courier", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN));
  gStock[ANSI_FIXED_FONT] = font(NamedFont(u"Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
  gStock[ANSI_VAR_FONT] = font(NamedFont(u"MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
  gStock[SYSTEM_FONT] = font(NamedFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
  gStock[DEVICE_DEFAULT_FONT] = font(NamedFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
  gStock[SYSTEM_FIXED_FONT] = font(NamedFont(u"Courier", 16, FW_NORMAL, FIXED_PITCH | FF_MODERN));
  gStock[DEFAULT_GUI_FONT] = font(UiFont());
  {
    ObjectPtr o = NewObject(Kind::Palette);
    const auto &sys = SystemPalette();
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) {
      o->palette.push_back(PALETTEENTRY{GetRValue(sys[i]), GetGValue(sys[i]), GetBValue(sys[i]), 0});
    }
    gStock[DEFAULT_PALETTE] = AddStock(o);
  }
  {
    ObjectPtr o = NewObject(Kind::Brush);
    o->brush.dcBrush = true;
    gStock[DC_BRUSH] = AddStock(o);
    ObjectPtr p = NewObject(Kind::Pen);
    p->pen.dcPen = true;
    gStock[DC_PEN] = AddStock(p);
  }
  {
    ObjectPtr o = NewObject(Kind::Bitmap);
    o->bitmap = NewSurface(1, 1, 1);
    gDefaultBitmap = AddStock(o);
  }
}

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

}  // namespace

uintptr_t AddObject(ObjectPtr o) {
  std::lock_guard<std::mutex> l(gLock);
  const uintptr_t h = gNext | uintptr_t(o->kind);
  gNext += 16;
  gObjects.emplace(h, std::move(o));
  return h;
}

ObjectPtr FindObject(const void *h, Kind k) {
  const uintptr_t v = ValueOf(h);
  if ((v & 15) != uintptr_t(k)) return nullptr;
  std::lock_guard<std::mutex> l(gLock);
  auto it = gObjects.find(v);
  return it == gObjects.end() ? nullptr : it->second;
}

ObjectPtr FindAnyObject(const void *h) {
  std::lock_guard<std::mutex> l(gLock);
  auto it = gObjects.find(ValueOf(h));
  return it == gObjects.end() ? nullptr : it->second;
}

bool RemoveObject(const void *h, Kind k) {
  ObjectPtr keep; /* destroyed after the lock is released */
  std::lock_guard<std::mutex> l(gLock);
  auto it = gObjects.find(ValueOf(h));
  if (it == gObjects.end() || it->second->kind != k || it->second->stock) return false;
  keep = std::move(it->second);
  gObjects.erase(it);
  return true;
}

std::vector<DcPtr> AllDcs() {
  std::vector<DcPtr> out;
  std::lock_guard<std::mutex> l(gLock);
  for (auto &[h, o] : gObjects)
    if (o->kind == Kind::Dc && o->dc) out.push_back(o->dc);
  return out;
}

void MakeStock(const void *h) {
  std::lock_guard<std::mutex> l(gLock);
  auto it = gObjects.find(ValueOf(h));
  if (it != gObjects.end()) it->second->stock = true;
}

uintptr_t StockHandle(int i) {
  std::call_once(gStockOnce, MakeStockObjects);
  return i >= 0 && i < kStockCount ? gStock[i] : 0;
}

uintptr_t DefaultBitmap() {
  std::call_once(gStockOnce, MakeStockObjects);
  return gDefaultBitmap;
}

uintptr_t NewBitmapHandle(SurfacePtr s) {
  ObjectPtr o = NewObject(Kind::Bitmap);
  o->bitmap = std::move(s);
  return AddObject(o);
}

}  // namespace pl::gdi

namespace pl {

DWORD GdiObjectCount() {
  std::lock_guard<std::mutex> l(gdi::gLock);
  DWORD n = 0;
  for (auto &[h, o] : gdi::gObjects)
    if (!o->stock) ++n;
  return n;
}

void MakeStockObject(HGDIOBJ h) { gdi::MakeStock(h); }

LOGFONTW UiLogFont() { return gdi::UiFont(); }

}  // namespace pl

using namespace pl::gdi;

PLAPI HGDIOBJ WINAPI GetStockObject(int i) { return HandleOf<HGDIOBJ>(StockHandle(i)); }

PLAPI DWORD WINAPI GetObjectType(HGDIOBJ h) {
  ObjectPtr o = FindAnyObject(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Dc: return o->dc && o->dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Palette: return OBJ_PAL;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    default: return 0;
  }
}

PLAPI BOOL WINAPI DeleteObject(HGDIOBJ h) {
  ObjectPtr o = FindAnyObject(h);
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon) return Fail(ERROR_INVALID_HANDLE);
  if (o->stock) return TRUE;
  /* An object still selected into a DC (or a saved state) stays. */
  const uintptr_t v = ValueOf(h);
  for (const DcPtr &dc : AllDcs()) {
    std::lock_guard<std::recursive_mutex> g(dc->guard);
    auto holds = [v](const DcState &s) {
      return s.pen == v || s.brush == v || s.font == v || s.palette == v || s.bitmap == v;
    };
    if (holds(dc->st)) return FALSE;
    for (const DcState &s : dc->saved)
      if (holds(s)) return FALSE;
  }
  return RemoveObject(h, o->kind) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

namespace {

int GetObjectCommon(HGDIOBJ h, int c, LPVOID pv, bool wide) {
  ObjectPtr o = FindAnyObject(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto out = [&](const void *data, int size) {
    if (!pv) return size;
    if (c < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(pv, data, size_t(size));
    return size;
  };
  switch (o->kind) {
    case Kind::Bitmap: {
      const Surface &s = *o->bitmap;
      BITMAP bm{0, s.w, s.h, DdbStride(s.w, s.bpp), 1, WORD(s.bpp), nullptr};
      return out(&bm, int(sizeof bm));
    }
    case Kind::Palette: {
      WORD n = WORD(o->palette.size());
      return out(&n, int(sizeof n));
    }
    case Kind::Pen: {
      LOGPEN lp{o->pen.style, POINT{o->pen.width, 0}, o->pen.color};
      return out(&lp, int(sizeof lp));
    }
    case Kind::Brush: {
      LOGBRUSH lb{o->brush.style, o->brush.color, ULONG_PTR(o->brush.hatch)};
      return out(&lb, int(sizeof lb));
    }
    case Kind::Font: {
      if (wide) return out(&o->font.lf, int(sizeof(LOGFONTW)));
      LOGFONTA a{};
      std::memcpy(&a, &o->font.lf, offsetof(LOGFONTW, lfFaceName));
      WideCharToMultiByte(CP_ACP, 0, o->font.lf.lfFaceName, -1, a.lfFaceName, LF_FACESIZE, nullptr, nullptr);
      a.lfFaceName[LF_FACESIZE - 1] = 0;
      return out(&a, int(sizeof a));
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
  }
}

}  // namespace

PLAPI int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) { return GetObjectCommon(h, c, pv, true); }
PLAPI int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) { return GetObjectCommon(h, c, pv, false); }

/* ---- pens and brushes ---- */

PLAPI HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  const UINT style = UINT(iStyle) & PS_STYLE_MASK;
  if (style > PS_INSIDEFRAME || cWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ObjectPtr o = NewObject(Kind::Pen);
  o->pen.style = style;
  o->pen.width = cWidth;
  o->pen.color = color;
  return HandleOf<HPEN>(AddObject(o));
}

PLAPI HPEN WINAPI CreatePenIndirect(const LOGPEN *p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(int(p->lopnStyle), p->lopnWidth.x, p->lopnColor);
}

PLAPI HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *lb, DWORD, const DWORD *) {
  if (!lb || (style & PS_STYLE_MASK) == PS_USERSTYLE || width > 0x7FFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ObjectPtr o = NewObject(Kind::Pen);
  o->pen.style = style;
  o->pen.width = int(width);
  o->pen.color = lb->lbStyle == BS_NULL ? 0 : lb->lbColor;
  if (lb->lbStyle == BS_NULL) o->pen.style = (style & ~PS_STYLE_MASK) | PS_NULL;
  return HandleOf<HPEN>(AddObject(o));
}

PLAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  ObjectPtr o = NewObject(Kind::Brush);
  o->brush.color = color;
  return HandleOf<HBRUSH>(AddObject(o));
}

PLAPI HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
  if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ObjectPtr o = NewObject(Kind::Brush);
  o->brush.style = BS_HATCHED;
  o->brush.hatch = iHatch;
  o->brush.color = color;
  return HandleOf<HBRUSH>(AddObject(o));
}

PLAPI HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  ObjectPtr b = FindObject(hbm, Kind::Bitmap);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ObjectPtr o = NewObject(Kind::Brush);
  o->brush.style = BS_PATTERN;
  o->brush.pattern = std::make_shared<Surface>(*b->bitmap);
  o->brush.pattern->bits = o->brush.pattern->store.data();
  if (b->bitmap->store.empty()) { /* a surface over foreign memory: copy its rows */
    o->brush.pattern->store.assign(b->bitmap->bits, b->bitmap->bits + b->bitmap->Bytes());
    o->brush.pattern->bits = o->brush.pattern->store.data();
  }
  return HandleOf<HBRUSH>(AddObject(o));
}

PLAPI HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *lb) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return HandleOf<HBRUSH>(StockHandle(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void *>(lb->lbHatch), lb->lbColor);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

/* ---- palettes ---- */

PLAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal) {
  if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ObjectPtr o = NewObject(Kind::Palette);
  o->palette.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return HandleOf<HPALETTE>(AddObject(o));
}

PLAPI UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY *pPalEntries) {
  ObjectPtr p = FindObject(hpal, Kind::Palette);
  if (!p) return 0;
  const UINT n = UINT(p->palette.size());
  if (!pPalEntries) return n;
  if (iStart >= n) return 0;
  const UINT count = cEntries < n - iStart ? cEntries : n - iStart;
  std::memcpy(pPalEntries, p->palette.data() + iStart, count * sizeof(PALETTEENTRY));
  return count;
}

PLAPI UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY *pPalEntries) {
  ObjectPtr p = FindObject(hpal, Kind::Palette);
  if (!p || p->stock || !pPalEntries) return 0;
  const UINT n = UINT(p->palette.size());
  if (iStart >= n) return 0;
  const UINT count = cEntries < n - iStart ? cEntries : n - iStart;
  std::memcpy(p->palette.data() + iStart, pPalEntries, count * sizeof(PALETTEENTRY));
  return count;
}

PLAPI UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  ObjectPtr p = FindObject(h, Kind::Palette);
  if (!p) return CLR_INVALID;
  std::vector<COLORREF> t;
  for (auto &e : p->palette) t.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  return NearestIndex(t, color);
}

/* ---- icons ---- */

namespace {

bool IconImage(Surface &out, int w, int h, UINT planes, UINT bits, const BYTE *src) {
  if (planes != 1 || !src) return false;
  SurfacePtr s = NewSurface(w, h, int(bits));
  if (!s || w > 0x7FFF || h > 0x7FFF) return false;
  std::memcpy(s->bits, src, s->Bytes());
  out = *s;
  out.bits = out.store.data();
  return true;
}

HICON AddIcon(IconData data) {
  ObjectPtr o = NewObject(Kind::Icon);
  o->icon = std::move(data);
  o->icon.mask.bits = o->icon.mask.store.data();
  o->icon.colour.bits = o->icon.colour.store.data();
  return HandleOf<HICON>(AddObject(o));
}

}  // namespace

PLAPI HICON WINAPI CreateIcon(HINSTANCE, int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel, const BYTE *lpbANDbits,
                              const BYTE *lpbXORbits) {
  IconData d;
  if (!IconImage(d.mask, nWidth, nHeight, 1, 1, lpbANDbits) ||
      !IconImage(d.colour, nWidth, nHeight, cPlanes, cBitsPixel, lpbXORbits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return AddIcon(std::move(d));
}

PLAPI HICON WINAPI CreateIconIndirect(PICONINFO ii) {
  ObjectPtr m = ii ? FindObject(ii->hbmMask, Kind::Bitmap) : nullptr;
  ObjectPtr c = ii && ii->hbmColor ? FindObject(ii->hbmColor, Kind::Bitmap) : nullptr;
  if (!m || (ii->hbmColor && !c) || m->bitmap->bpp != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  IconData d;
  const Surface &ms = *m->bitmap;
  if (!c) {
    /* A monochrome icon: the mask holds the AND image over the XOR image. */
    if (ms.h < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const int h = ms.h / 2;
    if (!IconImage(d.mask, ms.w, h, 1, 1, ms.bits) || !IconImage(d.colour, ms.w, h, 1, 1, ms.Row(h))) return nullptr;
  } else {
    const Surface &cs = *c->bitmap;
    if (cs.w != ms.w || cs.h != ms.h || !IconImage(d.mask, ms.w, ms.h, 1, 1, ms.bits) ||
        !IconImage(d.colour, cs.w, cs.h, 1, UINT(cs.bpp), cs.bits)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    d.colour.table = cs.table;
  }
  d.isIcon = ii->fIcon != FALSE;
  if (!d.isIcon) {
    d.hotX = int(ii->xHotspot);
    d.hotY = int(ii->yHotspot);
  }
  return AddIcon(std::move(d));
}

PLAPI BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (!piconinfo) return FALSE;
  ObjectPtr i = FindObject(hIcon, Kind::Icon);
  if (!i) return Fail(ERROR_INVALID_HANDLE);
  auto copy = [](const Surface &s) {
    auto c = std::make_shared<Surface>(s);
    c->bits = c->store.data();
    return HandleOf<HBITMAP>(NewBitmapHandle(c));
  };
  /* An icon's hot spot is its centre; a cursor keeps its own. */
  const IconData &d = i->icon;
  *piconinfo = ICONINFO{d.isIcon ? TRUE : FALSE, DWORD(d.hotX >= 0 ? d.hotX : d.mask.w / 2),
                        DWORD(d.hotY >= 0 ? d.hotY : d.mask.h / 2), copy(d.mask), copy(d.colour)};
  return TRUE;
}

PLAPI BOOL WINAPI DestroyIcon(HICON hIcon) {
  ObjectPtr o = FindObject(hIcon, Kind::Icon);
  if (o && o->stock) return TRUE; /* a shared icon (LoadIcon) stays */
  return RemoveObject(hIcon, Kind::Icon) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}
