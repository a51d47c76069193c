/*
 * dc.cpp - device contexts: creation of memory and display DCs, their
 * attributes, SaveDC and RestoreDC, object selection, the MM_TEXT mapping
 * (window and viewport origins, LAYOUT_RTL mirroring), clip regions and
 * the effective clip, brushes realised for a surface, and what
 * GetDeviceCaps answers of the screen.
 *
 * Coordinates: a logical point minus the window origin plus the viewport
 * origin is a device point; under LAYOUT_RTL a device x becomes
 * width - 1 - x (a rectangle [l, r) becomes [width - r, width - l)); the
 * DC's origin in its surface (a child window's place in its top-level
 * window) is added last.  Clip regions are kept in device coordinates
 * before mirroring.
 */
#include <algorithm>

#include "gdi_internal.h"
#include "printdc.h"

namespace pl::gdi {

/* The engine's 8 x 8 hatches, most significant bit leftmost; 1 = line. */
const BYTE kHatchBits[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, /* HS_HORIZONTAL */
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, /* HS_VERTICAL   */
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, /* HS_FDIAGONAL  */
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, /* HS_BDIAGONAL  */
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, /* HS_CROSS      */
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, /* HS_DIAGCROSS  */
};

namespace {

/* The desktop of a display DC: this process's own blank screen, so a
 * screen DC never shows another program's windows. */
SurfacePtr DesktopSurface() {
  static std::mutex mu;
  static SurfacePtr s;
  std::lock_guard<std::mutex> l(mu);
  const Display d = ScreenInfo();
  if (!s || s->w != d.width || s->h != d.height || s->bpp != d.bpp) {
    s = NewSurface(d.width, d.height, d.bpp);
    if (s) {
      const uint32_t bg = ColorToPixel(*s, RGB(0, 128, 128));
      for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) WritePixel(*s, x, y, bg);
    }
  }
  return s;
}

void DefaultState(DcState &st, bool memory) {
  st = DcState{};
  st.pen = StockHandle(BLACK_PEN);
  st.brush = StockHandle(WHITE_BRUSH);
  st.font = StockHandle(SYSTEM_FONT);
  st.palette = StockHandle(DEFAULT_PALETTE);
  st.bitmap = memory ? DefaultBitmap() : 0;
}

int Fail(DWORD err) {
  SetLastError(err);
  return 0;
}

}  // namespace

/* ---- locking and creation ---- */

DcLock::DcLock(HDC h) {
  ObjectPtr o = FindObject(h, Kind::Dc);
  if (!o || !o->dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  dc_ = o->dc;
  dc_->guard.lock();
}

DcLock::~DcLock() {
  if (dc_) dc_->guard.unlock();
}

HDC NewDc(DcKind kind, SurfacePtr surface, int width, int height) {
  auto dc = std::make_shared<Dc>();
  dc->kind = kind;
  dc->surface = std::move(surface);
  dc->width = width;
  dc->height = height;
  DefaultState(dc->st, kind == DcKind::Memory);
  auto o = std::make_shared<Object>();
  o->kind = Kind::Dc;
  o->dc = dc;
  const uintptr_t h = AddObject(o);
  dc->handle = h;
  return HandleOf<HDC>(h);
}

/* ---- coordinates ---- */

POINT ToDevice(const Dc &dc, POINT p) {
  return POINT{p.x - dc.st.winOrg.x + dc.st.viewOrg.x, p.y - dc.st.winOrg.y + dc.st.viewOrg.y};
}

RECT ToDevice(const Dc &dc, RECT r) {
  const POINT a = ToDevice(dc, POINT{r.left, r.top}), b = ToDevice(dc, POINT{r.right, r.bottom});
  return RECT{a.x, a.y, b.x, b.y};
}

POINT ToSurface(const Dc &dc, POINT p) {
  if (dc.st.layout & LAYOUT_RTL) p.x = dc.width - 1 - p.x;
  return POINT{p.x + dc.origin.x, p.y + dc.origin.y};
}

RECT ToSurface(const Dc &dc, RECT r) {
  if (dc.st.layout & LAYOUT_RTL) {
    const LONG l = dc.width - r.right, rr = dc.width - r.left;
    r.left = l;
    r.right = rr;
  }
  return RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x, r.bottom + dc.origin.y};
}

void ClipChanged(Dc &dc) { ++dc.clipVersion; }

const Region &EffectiveClip(Dc &dc) {
  if (dc.effVersion == dc.clipVersion) return dc.eff;
  RECT dev = ToSurface(dc, RECT{0, 0, dc.width, dc.height});
  if (dc.surface) {
    dev.left = std::max<LONG>(dev.left, 0);
    dev.top = std::max<LONG>(dev.top, 0);
    dev.right = std::min<LONG>(dev.right, dc.surface->w);
    dev.bottom = std::min<LONG>(dev.bottom, dc.surface->h);
  }
  Region eff = dc.hasVis ? Intersect(dc.vis, dev) : Region::FromRect(dev);
  if (dc.st.hasClip) {
    Region c = (dc.st.layout & LAYOUT_RTL) ? Mirror(dc.st.clip, dc.width) : dc.st.clip;
    c.Offset(dc.origin.x, dc.origin.y);
    eff = Combine(eff, c, RGN_AND);
  }
  dc.eff = std::move(eff);
  dc.effVersion = dc.clipVersion;
  return dc.eff;
}

/* ---- selected objects and colours ---- */

ObjectPtr SelectedPen(const Dc &dc) {
  ObjectPtr o = FindObject(HandleOf<void *>(dc.st.pen), Kind::Pen);
  return o ? o : FindObject(HandleOf<void *>(StockHandle(BLACK_PEN)), Kind::Pen);
}

ObjectPtr SelectedBrush(const Dc &dc) {
  ObjectPtr o = FindObject(HandleOf<void *>(dc.st.brush), Kind::Brush);
  return o ? o : FindObject(HandleOf<void *>(StockHandle(WHITE_BRUSH)), Kind::Brush);
}

ObjectPtr SelectedFont(const Dc &dc) {
  ObjectPtr o = FindObject(HandleOf<void *>(dc.st.font), Kind::Font);
  return o ? o : FindObject(HandleOf<void *>(StockHandle(SYSTEM_FONT)), Kind::Font);
}

std::vector<COLORREF> DcPaletteColors(const Dc &dc) {
  ObjectPtr p = FindObject(HandleOf<void *>(dc.st.palette), Kind::Palette);
  if (!p) p = FindObject(HandleOf<void *>(StockHandle(DEFAULT_PALETTE)), Kind::Palette);
  std::vector<COLORREF> out;
  for (const PALETTEENTRY &e : p->palette) out.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  return out;
}

COLORREF ResolveColor(const Dc &dc, COLORREF c) {
  const BYTE kind = BYTE(c >> 24);
  if (kind == 1 || kind == 2) {
    const std::vector<COLORREF> pal = DcPaletteColors(dc);
    if (pal.empty()) return 0;
    if (kind == 1) return pal[(c & 0xFFFF) < pal.size() ? (c & 0xFFFF) : 0];
    return pal[NearestIndex(pal, c & 0xFFFFFF)];
  }
  return c & 0xFFFFFF;
}

bool RealizePattern(const Dc &dc, const Object &brush, const Surface &dst, Pattern *out) {
  const BrushData &b = brush.brush;
  *out = Pattern{};
  out->orgX = dc.st.brushOrg.x + dc.origin.x;
  out->orgY = dc.st.brushOrg.y + dc.origin.y;
  if (b.dcBrush) {
    out->pixel = ColorToPixel(dst, ResolveColor(dc, dc.st.dcBrush));
    return true;
  }
  switch (b.style) {
    case BS_SOLID: out->pixel = ColorToPixel(dst, ResolveColor(dc, b.color)); return true;
    case BS_HATCHED: {
      const int hs = std::clamp(b.hatch, 0, 5);
      out->solid = false;
      out->tile = NewSurface(8, 8, dst.bpp, 2, &dst.table);
      const uint32_t line = ColorToPixel(dst, ResolveColor(dc, b.color));
      const uint32_t back = ColorToPixel(dst, ResolveColor(dc, dc.st.bk));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) WritePixel(*out->tile, x, y, (kHatchBits[hs][y] >> (7 - x)) & 1 ? line : back);
      if (dc.st.bkMode == TRANSPARENT) {
        out->hatchMask = NewSurface(8, 8, 1);
        for (int y = 0; y < 8; ++y) out->hatchMask->Row(y)[0] = kHatchBits[hs][y];
      }
      return true;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      if (!b.pattern) return false;
      const Surface &p = *b.pattern;
      out->solid = false;
      out->tile = NewSurface(p.w, p.h, dst.bpp, 2, &dst.table);
      if (!out->tile) return false;
      const uint32_t text = ColorToPixel(dst, ResolveColor(dc, dc.st.text));
      const uint32_t back = ColorToPixel(dst, ResolveColor(dc, dc.st.bk));
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
          const uint32_t v = ReadPixel(p, x, y);
          WritePixel(*out->tile, x, y,
                     p.bpp == 1 && dst.bpp != 1 ? (v ? back : text)
                     : p.bpp == dst.bpp && (p.bpp > 8 || p.table == dst.table) ? v
                                                                               : ColorToPixel(dst, PixelToColor(p, v)));
        }
      return true;
    }
    default: return false; /* BS_NULL draws nothing */
  }
}

int ScreenCaps(const Dc &dc, int index) {
  (void)dc;
  const Display d = ScreenInfo();
  const bool pal = d.bpp <= 8;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return MulDiv(d.width, 254, d.dpi * 10);
    case VERTSIZE: return MulDiv(d.height, 254, d.dpi * 10);
    case HORZRES:
    case DESKTOPHORZRES: return d.width;
    case VERTRES:
    case DESKTOPVERTRES: return d.height;
    case BITSPIXEL: return d.bpp;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return pal ? 20 : -1;
    case CURVECAPS:
    case LINECAPS:
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7807;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (pal ? RC_PALETTE : 0);
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return d.dpi;
    case SIZEPALETTE: return pal ? 256 : 0;
    case NUMRESERVED: return pal ? 20 : 0;
    case COLORRES: return pal ? 18 : 24;
    case VREFRESH: return 60;
    default: return 0;
  }
}

}  // namespace pl::gdi

using namespace pl::gdi;

/* ---- creation and deletion ---- */

PLAPI HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc && !FindObject(hdc, Kind::Dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ObjectPtr bm = FindObject(HandleOf<void *>(DefaultBitmap()), Kind::Bitmap);
  return NewDc(DcKind::Memory, bm->bitmap, 1, 1);
}

PLAPI HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *dm) {
  auto is = [](LPCWSTR s, const char16_t *what) {
    if (!s) return false;
    size_t i = 0;
    for (; s[i] && what[i]; ++i) {
      char16_t a = s[i], b = what[i];
      if (a >= u'a' && a <= u'z') a = char16_t(a - 32);
      if (a != b) return false;
    }
    return !s[i] && !what[i];
  };
  if (is(driver, u"DISPLAY") || (!driver && is(device, u"DISPLAY")) || is(device, u"\\\\.\\DISPLAY1")) {
    SurfacePtr s = DesktopSurface();
    if (!s) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return NewDc(DcKind::Display, s, s->w, s->h);
  }
  return prn::CreatePrinterDc(driver, device, port, dm);
}

PLAPI HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void *dm) {
  auto wide = [](LPCSTR s, std::u16string *out) -> LPCWSTR {
    if (!s) return nullptr;
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    out->assign(size_t(n > 0 ? n : 1), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, out->data(), n);
    return out->c_str();
  };
  std::u16string d1, d2, d3;
  /* A narrow DEVMODE is not converted: printer DCs take DEVMODEW. */
  return CreateDCW(wide(driver, &d1), wide(device, &d2), wide(port, &d3), static_cast<const DEVMODEW *>(dm));
}

PLAPI BOOL WINAPI DeleteDC(HDC hdc) {
  DcPtr dc;
  {
    DcLock l(hdc);
    if (!l) return FALSE;
    dc = l.ptr();
    if (dc->kind == DcKind::Window) {
      /* A window DC goes with ReleaseDC. */
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (dc->printer && !prn::DeletePrinterDc(*dc)) return FALSE;
  }
  return RemoveObject(hdc, Kind::Dc) ? TRUE : FALSE;
}

PLAPI int WINAPI SaveDC(HDC hdc) {
  DcLock dc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

namespace {

/* Makes a bitmap the surface of a memory DC (lock held). */
void SelectBitmap(Dc &dc, const ObjectPtr &bm) {
  dc.surface = bm->bitmap;
  dc.width = bm->bitmap->w;
  dc.height = bm->bitmap->h;
  ClipChanged(dc);
}

}  // namespace

PLAPI BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  const int n = int(dc->saved.size());
  const int level = nSavedDC < 0 ? n + nSavedDC + 1 : nSavedDC;
  if (level < 1 || level > n) return FALSE;
  const uintptr_t oldBitmap = dc->st.bitmap;
  dc->st = dc->saved[size_t(level - 1)];
  dc->saved.resize(size_t(level - 1));
  if (dc->kind == DcKind::Memory && dc->st.bitmap != oldBitmap) {
    ObjectPtr bm = FindObject(HandleOf<void *>(dc->st.bitmap), Kind::Bitmap);
    if (!bm) bm = FindObject(HandleOf<void *>(DefaultBitmap()), Kind::Bitmap);
    SelectBitmap(*dc, bm);
  }
  ClipChanged(*dc);
  return TRUE;
}

PLAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DcLock dc(hdc);
  if (!dc) return nullptr;
  ObjectPtr o = FindAnyObject(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const uintptr_t v = ValueOf(h);
  uintptr_t old = 0;
  switch (o->kind) {
    case Kind::Pen: old = dc->st.pen; dc->st.pen = v; break;
    case Kind::Brush: old = dc->st.brush; dc->st.brush = v; break;
    case Kind::Font: old = dc->st.font; dc->st.font = v; break;
    case Kind::Bitmap: {
      if (dc->kind != DcKind::Memory) return nullptr;
      /* A bitmap is selected into one DC at a time. */
      if (v != DefaultBitmap() && v != dc->st.bitmap) {
        for (const DcPtr &other : AllDcs()) {
          if (other.get() == dc.ptr().get()) continue;
          if (other->kind == DcKind::Memory && other->st.bitmap == v) return nullptr;
        }
      }
      old = dc->st.bitmap;
      dc->st.bitmap = v;
      SelectBitmap(*dc, o);
      break;
    }
    case Kind::Region: {
      /* A region is copied in as the clip region; the answer is its kind. */
      const int kind = SelectClipRgn(hdc, HandleOf<HRGN>(v));
      return HandleOf<HGDIOBJ>(uintptr_t(kind));
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  return HandleOf<HGDIOBJ>(old);
}

PLAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  DcLock dc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return HandleOf<HGDIOBJ>(dc->st.pen);
    case OBJ_BRUSH: return HandleOf<HGDIOBJ>(dc->st.brush);
    case OBJ_FONT: return HandleOf<HGDIOBJ>(dc->st.font);
    case OBJ_PAL: return HandleOf<HGDIOBJ>(dc->st.palette);
    case OBJ_BITMAP: return HandleOf<HGDIOBJ>(dc->kind == DcKind::Memory ? dc->st.bitmap : 0);
    default: return nullptr;
  }
}

PLAPI BOOL WINAPI GdiFlush(void) { return TRUE; }

PLAPI int WINAPI GetDeviceCaps(HDC hdc, int index) {
  DcLock dc(hdc);
  if (!dc) return 0;
  if (dc->printer) return prn::PrinterCaps(*dc, index);
  return ScreenCaps(*dc, index);
}

/* ---- attributes ---- */

#define PL_DC_SETTER(Type, Name, field, Fail)       \
  PLAPI Type WINAPI Set##Name(HDC hdc, Type value) { \
    DcLock dc(hdc);                                 \
    if (!dc) return Fail;                           \
    Type old = dc->st.field;                        \
    dc->st.field = value;                           \
    return old;                                     \
  }                                                 \
  PLAPI Type WINAPI Get##Name(HDC hdc) {            \
    DcLock dc(hdc);                                 \
    if (!dc) return Fail;                           \
    return dc->st.field;                            \
  }

PL_DC_SETTER(COLORREF, TextColor, text, CLR_INVALID)
PL_DC_SETTER(COLORREF, BkColor, bk, CLR_INVALID)
PL_DC_SETTER(UINT, TextAlign, align, GDI_ERROR)
#undef PL_DC_SETTER

namespace {

/* Sets an int attribute after checking it lies in [lo, hi]. */
int SetMode(HDC hdc, int DcState::*field, int value, int lo, int hi) {
  DcLock dc(hdc);
  if (!dc) return 0;
  if (value < lo || value > hi) return Fail(ERROR_INVALID_PARAMETER);
  const int old = dc->st.*field;
  dc->st.*field = value;
  return old;
}

int GetMode(HDC hdc, int DcState::*field) {
  DcLock dc(hdc);
  return dc ? dc->st.*field : 0;
}

}  // namespace

PLAPI int WINAPI SetBkMode(HDC hdc, int mode) { return SetMode(hdc, &DcState::bkMode, mode, TRANSPARENT, OPAQUE); }
PLAPI int WINAPI GetBkMode(HDC hdc) { return GetMode(hdc, &DcState::bkMode); }
PLAPI int WINAPI SetROP2(HDC hdc, int rop2) { return SetMode(hdc, &DcState::rop2, rop2, R2_BLACK, R2_WHITE); }
PLAPI int WINAPI GetROP2(HDC hdc) { return GetMode(hdc, &DcState::rop2); }
PLAPI int WINAPI SetPolyFillMode(HDC hdc, int mode) { return SetMode(hdc, &DcState::fillMode, mode, ALTERNATE, WINDING); }
PLAPI int WINAPI GetPolyFillMode(HDC hdc) { return GetMode(hdc, &DcState::fillMode); }
PLAPI int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  return SetMode(hdc, &DcState::stretchMode, mode, BLACKONWHITE, HALFTONE);
}
PLAPI int WINAPI GetStretchBltMode(HDC hdc) { return GetMode(hdc, &DcState::stretchMode); }
PLAPI int WINAPI SetTextCharacterExtra(HDC hdc, int extra) {
  DcLock dc(hdc);
  if (!dc) return int(0x80000000);
  const int old = dc->st.charExtra;
  dc->st.charExtra = extra;
  return old;
}
PLAPI int WINAPI GetTextCharacterExtra(HDC hdc) { return GetMode(hdc, &DcState::charExtra); }

PLAPI COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color) {
  DcLock dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->st.dcBrush;
  dc->st.dcBrush = color;
  return old;
}

PLAPI COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color) {
  DcLock dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->st.dcPen;
  dc->st.dcPen = color;
  return old;
}

PLAPI DWORD WINAPI SetLayout(HDC hdc, DWORD l) {
  DcLock dc(hdc);
  if (!dc) return GDI_ERROR;
  const DWORD old = dc->st.layout;
  dc->st.layout = l & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  ClipChanged(*dc);
  return old;
}

PLAPI DWORD WINAPI GetLayout(HDC hdc) {
  DcLock dc(hdc);
  return dc ? dc->st.layout : GDI_ERROR;
}

PLAPI int WINAPI SetMapMode(HDC hdc, int iMode) {
  DcLock dc(hdc);
  if (!dc) return 0;
  /* Only MM_TEXT is built (no Part maps otherwise). */
  if (iMode != MM_TEXT) return Fail(ERROR_NOT_SUPPORTED);
  return MM_TEXT;
}

PLAPI int WINAPI GetMapMode(HDC hdc) {
  DcLock dc(hdc);
  return dc ? MM_TEXT : 0;
}

namespace {

BOOL SetOrigin(HDC hdc, POINT DcState::*field, int x, int y, bool offset, LPPOINT old) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  POINT &p = dc->st.*field;
  if (old) *old = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}

BOOL GetOrigin(HDC hdc, POINT DcState::*field, LPPOINT out) {
  DcLock dc(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->st.*field;
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetOrigin(hdc, &DcState::viewOrg, x, y, false, p); }
PLAPI BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetOrigin(hdc, &DcState::viewOrg, x, y, true, p); }
PLAPI BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT p) { return GetOrigin(hdc, &DcState::viewOrg, p); }
PLAPI BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetOrigin(hdc, &DcState::winOrg, x, y, false, p); }
PLAPI BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetOrigin(hdc, &DcState::winOrg, x, y, true, p); }
PLAPI BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT p) { return GetOrigin(hdc, &DcState::winOrg, p); }
PLAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetOrigin(hdc, &DcState::brushOrg, x, y, false, p); }
PLAPI BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT p) { return GetOrigin(hdc, &DcState::brushOrg, p); }

PLAPI BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, int c) {
  DcLock dc(hdc);
  if (!dc || (!pts && c)) return FALSE;
  for (int i = 0; i < c; ++i) pts[i] = ToDevice(*dc, pts[i]);
  return TRUE;
}

PLAPI BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, int c) {
  DcLock dc(hdc);
  if (!dc || (!pts && c)) return FALSE;
  for (int i = 0; i < c; ++i) {
    pts[i].x = pts[i].x + dc->st.winOrg.x - dc->st.viewOrg.x;
    pts[i].y = pts[i].y + dc->st.winOrg.y - dc->st.viewOrg.y;
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetDCOrgEx(HDC hdc, LPPOINT p) {
  DcLock dc(hdc);
  if (!dc || !p) return FALSE;
  *p = dc->origin;
  return TRUE;
}

/* ---- palettes on a DC ---- */

PLAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  DcLock dc(hdc);
  if (!dc || !FindObject(hPal, Kind::Palette)) return nullptr;
  const uintptr_t old = dc->st.palette;
  dc->st.palette = ValueOf(hPal);
  return HandleOf<HPALETTE>(old);
}

PLAPI UINT WINAPI RealizePalette(HDC hdc) {
  DcLock dc(hdc);
  if (!dc) return UINT(-1);
  if (dc->st.palette == StockHandle(DEFAULT_PALETTE)) return 0;
  ObjectPtr p = FindObject(HandleOf<void *>(dc->st.palette), Kind::Palette);
  return p ? UINT(p->palette.size()) : 0;
}

PLAPI UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY out) {
  DcLock dc(hdc);
  if (!dc || ScreenInfo().bpp > 8) return 0;
  const auto &sys = SystemPalette();
  if (!out) return UINT(sys.size());
  UINT n = 0;
  for (UINT i = iStart; i < sys.size() && n < cEntries; ++i, ++n) {
    out[n] = PALETTEENTRY{GetRValue(sys[i]), GetGValue(sys[i]), GetBValue(sys[i]), 0};
  }
  return n;
}

PLAPI COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
  DcLock dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF c = ResolveColor(*dc, color);
  if (!dc->surface) return c;
  return PixelToColor(*dc->surface, ColorToPixel(*dc->surface, c));
}

/* ---- clipping ---- */

namespace {

ObjectPtr NewRegionObject(Region r) {
  auto o = std::make_shared<Object>();
  o->kind = Kind::Region;
  o->region = std::make_shared<Region>(std::move(r));
  return o;
}

/* The device's whole area (what a DC without a clip region draws on). */
Region DeviceArea(const Dc &dc) { return Region::FromRect(RECT{0, 0, dc.width, dc.height}); }

int ClipKind(Dc &dc) { return dc.st.hasClip ? (dc.st.clip.Empty() ? NULLREGION : dc.st.clip.Kind()) : SIMPLEREGION; }

}  // namespace

PLAPI int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  DcLock dc(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    if (mode != RGN_COPY) return Fail(ERROR_INVALID_PARAMETER);
    dc->st.hasClip = false;
    dc->st.clip = Region{};
    ClipChanged(*dc);
    return SIMPLEREGION;
  }
  ObjectPtr r = FindObject(hrgn, Kind::Region);
  if (!r || mode < RGN_AND || mode > RGN_COPY) return Fail(ERROR_INVALID_PARAMETER);
  const Region cur = dc->st.hasClip ? dc->st.clip : DeviceArea(*dc);
  dc->st.clip = mode == RGN_COPY ? *r->region : Combine(cur, *r->region, mode);
  dc->st.hasClip = true;
  ClipChanged(*dc);
  return ClipKind(*dc);
}

PLAPI int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

PLAPI int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DcLock dc(hdc);
  if (!dc) return ERROR;
  const Region r = Region::FromRect(ToDevice(*dc, RECT{left, top, right, bottom}));
  dc->st.clip = dc->st.hasClip ? Combine(dc->st.clip, r, RGN_AND) : r;
  dc->st.hasClip = true;
  ClipChanged(*dc);
  return ClipKind(*dc);
}

PLAPI int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DcLock dc(hdc);
  if (!dc) return ERROR;
  const Region r = Region::FromRect(ToDevice(*dc, RECT{left, top, right, bottom}));
  dc->st.clip = Combine(dc->st.hasClip ? dc->st.clip : DeviceArea(*dc), r, RGN_DIFF);
  dc->st.hasClip = true;
  ClipChanged(*dc);
  return ClipKind(*dc);
}

PLAPI int WINAPI OffsetClipRgn(HDC hdc, int x, int y) {
  DcLock dc(hdc);
  if (!dc) return ERROR;
  if (dc->st.hasClip) dc->st.clip.Offset(x, y);
  ClipChanged(*dc);
  return ClipKind(*dc);
}

PLAPI int WINAPI GetClipBox(HDC hdc, LPRECT out) {
  DcLock dc(hdc);
  if (!dc || !out) return ERROR;
  Region area = DeviceArea(*dc);
  if (dc->hasVis) {
    Region v = dc->vis;
    v.Offset(-dc->origin.x, -dc->origin.y);
    if (dc->st.layout & LAYOUT_RTL) v = Mirror(v, dc->width);
    area = Combine(area, v, RGN_AND);
  }
  if (dc->st.hasClip) area = Combine(area, dc->st.clip, RGN_AND);
  RECT b = area.Box();
  /* Back to logical coordinates. */
  const LONG dx = dc->st.winOrg.x - dc->st.viewOrg.x, dy = dc->st.winOrg.y - dc->st.viewOrg.y;
  *out = RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
  return area.Kind();
}

PLAPI int WINAPI GetClipRgn(HDC hdc, HRGN hrgn) {
  DcLock dc(hdc);
  if (!dc) return -1;
  ObjectPtr r = FindObject(hrgn, Kind::Region);
  if (!r) return -1;
  if (!dc->st.hasClip) return 0;
  *r->region = dc->st.clip;
  return 1;
}

PLAPI BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  if (dc->printer) return TRUE;
  const POINT s = ToSurface(*dc, ToDevice(*dc, POINT{x, y}));
  return EffectiveClip(*dc).Contains(s.x, s.y);
}

PLAPI BOOL WINAPI RectVisible(HDC hdc, const RECT *r) {
  DcLock dc(hdc);
  if (!dc || !r) return FALSE;
  if (dc->printer) return TRUE;
  RECT s = ToSurface(*dc, ToDevice(*dc, *r));
  return EffectiveClip(*dc).Touches(Region::FromRect(s).Box());
}

/* ---- regions ---- */

PLAPI HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  return HandleOf<HRGN>(AddObject(NewRegionObject(Region::FromRect(RECT{x1, y1, x2, y2}))));
}

PLAPI HRGN WINAPI CreateRectRgnIndirect(const RECT *r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

PLAPI HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2) {
  int top = 0;
  const RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  Spans s = EllipseSpans(box, &top);
  return HandleOf<HRGN>(AddObject(NewRegionObject(FromSpans(top, s))));
}

PLAPI HRGN WINAPI CreateEllipticRgnIndirect(const RECT *r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(r->left, r->top, r->right, r->bottom);
}

PLAPI HRGN WINAPI CreatePolygonRgn(const POINT *pts, int n, int mode) {
  if (!pts || n < 2 || (mode != ALTERNATE && mode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int top = 0;
  Spans s = PolygonSpans({std::vector<POINT>(pts, pts + n)}, mode, &top);
  return HandleOf<HRGN>(AddObject(NewRegionObject(FromSpans(top, s))));
}

PLAPI BOOL WINAPI SetRectRgn(HRGN h, int l, int t, int r, int b) {
  ObjectPtr o = FindObject(h, Kind::Region);
  if (!o) return FALSE;
  *o->region = Region::FromRect(RECT{l, t, r, b});
  return TRUE;
}

PLAPI int WINAPI CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  ObjectPtr d = FindObject(dst, Kind::Region), ra = FindObject(a, Kind::Region);
  ObjectPtr rb = mode == RGN_COPY ? ra : FindObject(b, Kind::Region);
  if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  Region out = mode == RGN_COPY ? *ra->region : Combine(*ra->region, *rb->region, mode);
  *d->region = std::move(out);
  return d->region->Kind();
}

PLAPI int WINAPI OffsetRgn(HRGN h, int x, int y) {
  ObjectPtr o = FindObject(h, Kind::Region);
  if (!o) return ERROR;
  o->region->Offset(x, y);
  return o->region->Kind();
}

PLAPI int WINAPI GetRgnBox(HRGN h, LPRECT out) {
  ObjectPtr o = FindObject(h, Kind::Region);
  if (!o || !out) return ERROR;
  *out = o->region->Box();
  return o->region->Kind();
}

PLAPI BOOL WINAPI PtInRegion(HRGN h, int x, int y) {
  ObjectPtr o = FindObject(h, Kind::Region);
  return o && o->region->Contains(x, y);
}

PLAPI BOOL WINAPI RectInRegion(HRGN h, const RECT *r) {
  ObjectPtr o = FindObject(h, Kind::Region);
  return o && r && o->region->Touches(Region::FromRect(*r).Box());
}

PLAPI BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  ObjectPtr ra = FindObject(a, Kind::Region), rb = FindObject(b, Kind::Region);
  if (!ra || !rb) return ERROR;
  return *ra->region == *rb->region;
}
