/*
 * gdi_internal.h - what the files of gdi32 share among themselves.
 *
 *   objects.cpp   the handle table: every GDI object, stock objects, pens,
 *                 brushes, palettes, icons, GetObject, DeleteObject
 *   surface.cpp   pixel surfaces in every depth, colours to pixels and
 *                 back, the system (halftone) palette
 *   rop.cpp       the one raster-operation evaluator and the blit core
 *                 (sources, patterns, masks, stretching, mono rules)
 *   raster.cpp    spans, lines, polygons and ellipses on a surface
 *   region.cpp    regions as y-x banded rectangles and their algebra
 *   dc.cpp        DC state, coordinates, SaveDC, clipping, memory and
 *                 display DCs
 *   draw.cpp      the drawing calls of screen-kind DCs
 *   dib.cpp       DIB headers checked, DIBs to bitmaps and back
 *   fonts.cpp     the machine's font table, FreeType faces, realised
 *                 fonts and their glyph cache
 *   text.cpp      text output, extents, metrics, enumeration
 *   png.cpp       surfaces written as PNG
 *   winsurf.cpp   window surfaces shared with other processes (run/surfaces)
 *   printdc.cpp, printdraw.cpp   printer DCs over a driver (platform/ddi)
 *
 * Lock order: a DC's guard, then the object table's lock; the table lock
 * is never held while a driver, a callback or another DC's guard runs.
 */
#ifndef PL_GDI_INTERNAL_H
#define PL_GDI_INTERNAL_H

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi32.h"
#include "kernel32.h"
#include "pl/gdi.h"
#include "winerror.h"

namespace pl::gdi {

/* ---- surfaces (surface.cpp) ------------------------------------------------ */

/* Pixels of one depth, rows top-down.  Pixel values: indexes into `table`
 * at 1, 4 and 8 bits (the most significant bits first), 5-5-5 at 16 bits,
 * blue, green, red (and an unused byte) at 24 and 32 bits, as Windows'
 * device-dependent bitmaps hold them. */
struct Surface {
  int w = 0, h = 0;               /* pixels and rows                          */
  int bpp = 32;                   /* 1, 4, 8, 16, 24 or 32                    */
  int stride = 0;                 /* bytes from one row to the next           */
  BYTE *bits = nullptr;           /* row 0 (owned by store or by a mapping)   */
  std::vector<BYTE> store;        /* the pixels when the surface owns them    */
  std::vector<COLORREF> table;    /* colours of the indexes (1, 4, 8 bits)    */
  BYTE *Row(int y) const { return bits + ptrdiff_t(y) * stride; }
  size_t Bytes() const { return size_t(stride) * size_t(h); }
};
using SurfacePtr = std::shared_ptr<Surface>;

/* Allocates a zeroed surface; rows aligned to `align` bytes (2: DDBs,
 * 4: DIBs).  Table: black and white at 1 bit, the system palette at 4
 * and 8 bits unless one is given.  Null when a side is not positive or
 * the pixels exceed kMaxSurfaceBytes.  `reuse`, when given, is memory
 * the surface takes for its pixels (cleared, grown when too small). */
constexpr size_t kMaxSurfaceBytes = size_t(256) << 20;
SurfacePtr NewSurface(int w, int h, int bpp, int align = 2, const std::vector<COLORREF> *table = nullptr,
                      std::vector<BYTE> *reuse = nullptr);
/* Row bytes of a DDB (WORD-aligned) and of a DIB (DWORD-aligned). */
inline int DdbStride(int w, int bpp) { return (w * bpp + 15) / 16 * 2; }
inline int DibStride(int w, int bpp) { return (w * bpp + 31) / 32 * 4; }

uint32_t ReadPixel(const Surface &s, int x, int y);
void WritePixel(Surface &s, int x, int y, uint32_t v);

/* Writes pixel value v at x of a row of `bpp` bits a pixel (the row starts
 * on a byte, so sub-byte pixels count from its first bit). */
inline void PutRowPixel(BYTE *row, int bpp, int x, uint32_t v) {
  switch (bpp) {
    case 1: {
      const BYTE bit = BYTE(0x80 >> (x & 7));
      if (v & 1) row[x >> 3] |= bit;
      else row[x >> 3] &= BYTE(~bit);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = BYTE((row[x >> 1] & 0xF0) | (v & 0x0F));
      else row[x >> 1] = BYTE((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8: row[x] = BYTE(v); break;
    case 16:
      row[2 * x] = BYTE(v);
      row[2 * x + 1] = BYTE(v >> 8);
      break;
    case 24:
      row[3 * x] = BYTE(v);
      row[3 * x + 1] = BYTE(v >> 8);
      row[3 * x + 2] = BYTE(v >> 16);
      break;
    default:
      row[4 * x] = BYTE(v);
      row[4 * x + 1] = BYTE(v >> 8);
      row[4 * x + 2] = BYTE(v >> 16);
      row[4 * x + 3] = 0;
      break;
  }
}

/* The colour of a pixel value and the pixel value nearest a colour (an
 * exact colour of the table first, then the nearest, lowest index on a
 * tie; at 1 bit: white only for light colours). */
COLORREF PixelToColor(const Surface &s, uint32_t v);
uint32_t ColorToPixel(const Surface &s, COLORREF c);
/* The index of `table` nearest `c` (exact first). */
uint32_t NearestIndex(const std::vector<COLORREF> &table, COLORREF c);

/* The 256 colours of the system palette: the 20 static colours (black
 * at 0, white at 255), a 6 x 6 x 6 cube and a grey ramp.  A 4-bit
 * surface uses the 16 colours of the VGA palette. */
const std::vector<COLORREF> &SystemPalette();
const std::vector<COLORREF> &VgaPalette();
const std::vector<COLORREF> &MonoPalette();

/* The display of the machine profile. */
struct Display {
  int bpp = 32;        /* [Display] BitsPerPixel: 8, 16, 24 or 32 */
  int dpi = 96;        /* [Display] Dpi                            */
  int width = 1024;    /* [Display] Width                          */
  int height = 768;    /* [Display] Height                         */
};
Display ScreenInfo();

/* ---- regions (region.cpp) --------------------------------------------------- */

/* A set of pixels as non-overlapping rectangles in y-x bands: sorted by
 * top, then left; the rectangles of one band share top and bottom;
 * touching bands with the same spans are merged. */
struct Region {
  std::vector<RECT> rects;
  static Region FromRect(const RECT &r);
  bool Empty() const { return rects.empty(); }
  RECT Box() const;
  int Kind() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
  bool Touches(const RECT &r) const;
  bool operator==(const Region &o) const;
};
/* RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF of two regions. */
Region Combine(const Region &a, const Region &b, int op);
Region Intersect(const Region &a, const RECT &r);
/* The region of horizontal pixel spans: spans[i] are the [x0, x1) pairs of
 * row top + i. */
Region FromSpans(int top, const std::vector<std::vector<std::pair<int, int>>> &spans);
/* Mirrors a region left to right inside a width: x becomes width - x. */
Region Mirror(const Region &a, int width);

/* ---- the blit core (rop.cpp) ------------------------------------------------ */

/* A brush realised for one destination: a solid pixel or a tile in the
 * destination's format, and for hatches under TRANSPARENT the hatch as
 * the mask of a ROP4 (the tile's 1 bits are the hatch). */
struct Pattern {
  bool solid = true;       /* one pixel value                              */
  uint32_t pixel = 0;      /* the value when solid                         */
  SurfacePtr tile;         /* the tile otherwise (destination format)      */
  SurfacePtr hatchMask;    /* 1 bpp, set where a hatch line is (or null)   */
  int orgX = 0, orgY = 0;  /* brush origin in surface coordinates          */
};

/* One block transfer.  Coordinates are the destination surface's; the
 * destination rectangle is normalised; the source rectangle has the
 * source's orientation (a mirrored blit reads it from right to left). */
struct Blt {
  Surface *dst = nullptr;
  RECT rect{};                        /* destination rectangle            */
  const Surface *src = nullptr;       /* source or null                   */
  RECT srcRect{};                     /* source rectangle (may differ in size: stretch) */
  bool mirrorX = false, mirrorY = false;
  const Pattern *pat = nullptr;       /* brush or null                    */
  const Surface *mask = nullptr;      /* 1 bpp mask of a ROP4, or null    */
  POINT maskOrg{};                    /* mask pixel of the rect's corner   */
  DWORD rop4 = 0xCCCC;                /* background ROP3 << 8 | foreground */
  const Region *clip = nullptr;       /* surface coordinates; null: all    */
  COLORREF dstText = 0, dstBk = 0xFFFFFF; /* mono source to colour: 0 -> text, 1 -> bk */
  COLORREF srcBk = 0xFFFFFF;          /* colour source to mono: bk -> 1    */
  bool transparent = false;           /* TransparentBlt: leave keyColor out */
  COLORREF keyColor = 0;
  const std::vector<COLORREF> *srcTable = nullptr; /* colours of the source indexes (DIB_PAL_COLORS), or null */
};
void DoBlt(const Blt &b);
/* Whether a ROP3 reads the source, the pattern, the destination. */
inline bool RopUsesSrc(BYTE r) { return ((r >> 2) & 0x33) != (r & 0x33); }
inline bool RopUsesPat(BYTE r) { return ((r >> 4) & 0x0F) != (r & 0x0F); }
inline bool RopUsesDst(BYTE r) { return ((r >> 1) & 0x55) != (r & 0x55); }
/* The ROP3 of a binary raster operation R2_* (1..16). */
BYTE Rop2ToRop3(int rop2);
/* A byte-wise ROP3 over n bytes: d = rop(p, s, d) (s or p may be null when
 * the operation does not read them). */
using RopRowFn = void (*)(BYTE *d, const BYTE *s, const BYTE *p, size_t n);
RopRowFn RopRow(BYTE rop3);

/* ---- shapes (raster.cpp) ------------------------------------------------------ */

/* Spans of a filled shape, per row from `top`; [x0, x1) pairs sorted. */
using Spans = std::vector<std::vector<std::pair<int, int>>>;
/* A polygon's interior by pixel centres (ALTERNATE or WINDING), over
 * several closed contours. */
Spans PolygonSpans(const std::vector<std::vector<POINT>> &contours, int mode, int *top);
/* An ellipse's interior inside [l, r) x [t, b). */
Spans EllipseSpans(const RECT &box, int *top);
/* The pixels of a one-pixel line from a to b without b (Bresenham). */
void LinePixels(POINT a, POINT b, const std::function<void(int, int)> &plot);

/* ---- objects (objects.cpp) ------------------------------------------------------ */

enum class Kind : uint8_t { Icon = 0, Dc = 1, Palette = 2, Bitmap = 3, Pen = 4, Brush = 5, Font = 6, Region = 7 };

struct PenData {
  UINT style = PS_SOLID;      /* PS_* style, end cap and join bits        */
  int width = 1;              /* pixels (0 means 1)                       */
  COLORREF color = 0;         /* colour                                   */
  bool dcPen = false;         /* the DC_PEN stock pen (the DC's colour)   */
};
struct BrushData {
  UINT style = BS_SOLID;      /* BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN */
  COLORREF color = 0;         /* solid or hatch colour                    */
  int hatch = 0;              /* HS_* of a hatched brush                  */
  SurfacePtr pattern;         /* copy of the pattern bitmap               */
  bool dcBrush = false;       /* the DC_BRUSH stock brush                 */
};
struct RealFont;
struct FontData {
  LOGFONTW lf{};              /* as created                               */
  /* Its last realisation (kept while the font lives, so its glyphs stay). */
  std::mutex mu;
  std::shared_ptr<RealFont> real;
  int realDpi = 0;
};
struct IconData {
  Surface mask;               /* AND mask, 1 bit per pixel                */
  Surface colour;             /* XOR image                                */
  bool isIcon = true;         /* false: a cursor (CreateIconIndirect)     */
  int hotX = -1, hotY = -1;   /* a cursor's hot spot (-1: the centre)     */
};

struct Object {
  Kind kind = Kind::Dc;
  bool stock = false;          /* never deleted, not counted              */
  uint64_t uniq = 0;           /* creation number (brush and font caches) */
  PenData pen;
  BrushData brush;
  FontData font;
  std::vector<PALETTEENTRY> palette;
  SurfacePtr bitmap;           /* a bitmap's pixels                       */
  std::shared_ptr<Region> region;
  IconData icon;
  std::shared_ptr<struct Dc> dc;
};
using ObjectPtr = std::shared_ptr<Object>;

/* Enters an object and answers its handle (never reused in the process). */
uintptr_t AddObject(ObjectPtr o);
/* The object of a handle of that kind (null: none, last error untouched). */
ObjectPtr FindObject(const void *h, Kind k);
ObjectPtr FindAnyObject(const void *h);
/* Removes a handle's entry; false when there is none. */
bool RemoveObject(const void *h, Kind k);
/* Every live DC (for the selection checks of DeleteObject). */
std::vector<std::shared_ptr<struct Dc>> AllDcs();
/* Marks an object stock (user32's system colour brushes). */
void MakeStock(const void *h);
/* The profile's user-interface font (DEFAULT_GUI_FONT). */
LOGFONTW UiFont();
/* The stock object i (created on first use). */
uintptr_t StockHandle(int i);
/* The 1 x 1 monochrome bitmap of a fresh memory DC. */
uintptr_t DefaultBitmap();
uintptr_t NewBitmapHandle(SurfacePtr s);

template <class H>
H HandleOf(uintptr_t v) {
  return reinterpret_cast<H>(v);
}
inline uintptr_t ValueOf(const void *h) { return reinterpret_cast<uintptr_t>(h); }

/* ---- DCs (dc.cpp) ------------------------------------------------------------------ */

enum class DcKind { Memory, Display, Window, Printer, Info };

/* What SaveDC keeps. */
struct DcState {
  uintptr_t pen = 0, brush = 0, font = 0, palette = 0, bitmap = 0; /* selected handles */
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  UINT align = TA_LEFT | TA_TOP;
  DWORD layout = 0;
  int charExtra = 0;
  POINT brushOrg{}, cur{}, winOrg{}, viewOrg{};
  int mapMode = MM_TEXT;
  bool hasClip = false;
  Region clip;                /* device coordinates, before mirroring     */
  COLORREF dcBrush = 0xFFFFFF, dcPen = 0;
};

struct PrinterDc;             /* printdc.cpp */

struct Dc {
  DcKind kind = DcKind::Memory;
  std::recursive_mutex guard;  /* one DC's calls run one at a time        */
  DcState st;
  std::vector<DcState> saved;  /* SaveDC stack                            */
  SurfacePtr surface;          /* what it draws on (null: printer)        */
  POINT origin{};              /* device (0, 0) in surface coordinates    */
  int width = 0, height = 0;   /* device size (mirroring, GetDeviceCaps)  */
  bool hasVis = false;         /* window DCs: the visible area            */
  Region vis;                  /* surface coordinates                     */
  HWND hwnd = nullptr;         /* window of a window DC                   */
  uintptr_t handle = 0;        /* its own handle                          */
  std::shared_ptr<PrinterDc> printer;
  std::vector<BYTE> dibStore;  /* a printer DC's StretchDIBits surface memory,
                                  kept for the next picture               */
  /* The effective clip (surface coordinates), rebuilt when stale. */
  uint64_t clipVersion = 1, effVersion = 0;
  Region eff;
};
using DcPtr = std::shared_ptr<Dc>;

/* A DC of this process, locked for the caller's scope; null with
 * ERROR_INVALID_HANDLE when the handle is not a DC. */
class DcLock {
 public:
  explicit DcLock(HDC h);
  ~DcLock();
  DcLock(const DcLock &) = delete;
  DcLock &operator=(const DcLock &) = delete;
  Dc *operator->() const { return dc_.get(); }
  Dc &operator*() const { return *dc_; }
  explicit operator bool() const { return dc_ != nullptr; }
  const DcPtr &ptr() const { return dc_; }

 private:
  DcPtr dc_;
};

/* Enters a new DC of a kind over a surface; answers its handle. */
HDC NewDc(DcKind kind, SurfacePtr surface, int width, int height);
/* Logical to device (before mirroring) and device to surface. */
POINT ToDevice(const Dc &dc, POINT p);
RECT ToDevice(const Dc &dc, RECT r);
POINT ToSurface(const Dc &dc, POINT devicePoint);
RECT ToSurface(const Dc &dc, RECT deviceRect);
/* The effective clip of a screen-kind DC in surface coordinates. */
const Region &EffectiveClip(Dc &dc);
void ClipChanged(Dc &dc);
/* The objects selected into a DC (never null: stock objects otherwise). */
ObjectPtr SelectedPen(const Dc &dc);
ObjectPtr SelectedBrush(const Dc &dc);
ObjectPtr SelectedFont(const Dc &dc);
/* A COLORREF resolved through the DC's palette (PALETTEINDEX, PALETTERGB). */
COLORREF ResolveColor(const Dc &dc, COLORREF c);
/* The DC's logical palette colours (the default palette when none). */
std::vector<COLORREF> DcPaletteColors(const Dc &dc);
/* The engine's 8 x 8 hatches (HS_*), rows top-down, bit 7 leftmost, 1 =
 * the hatch line. */
extern const BYTE kHatchBits[6][8];
/* Realises a brush for a surface (colours of the DC). */
bool RealizePattern(const Dc &dc, const Object &brush, const Surface &dst, Pattern *out);
/* Device-independent facts of a screen-kind DC (GetDeviceCaps). */
int ScreenCaps(const Dc &dc, int index);

/* ---- fonts (fonts.cpp) -------------------------------------------------------- */

struct RealFont;             /* a realised font */
using RealFontPtr = std::shared_ptr<RealFont>;
/* The font selected into a DC realised for its resolution. */
RealFontPtr DcFont(const Dc &dc);

/* ---- PNG (png.cpp) ---------------------------------------------------------------- */

/* Writes a surface (or a part of it) as a 24-bit PNG file; false on a
 * write failure. */
bool WritePng(const Surface &s, const RECT *part, const std::string &hostPath);

}  // namespace pl::gdi

#endif /* PL_GDI_INTERNAL_H */
