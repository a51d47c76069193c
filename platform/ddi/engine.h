/*
 * engine.h - the graphics engine's side of the printer-driver interface,
 * shared by its services (engine.cpp, objects.cpp, glyphs.cpp) and the
 * printer DCs of gdi32 that build its objects (printdc.cpp,
 * printdraw.cpp).
 *
 * Every object a driver receives is a Windows record (SURFOBJ, BRUSHOBJ,
 * ...) at the start of a standard-layout wrapper that carries a magic
 * word and a pointer to the engine's own state, so a service handed a
 * record the engine did not make refuses it instead of reading beyond it.
 */
#ifndef PL_DDI_ENGINE_H
#define PL_DDI_ENGINE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi_internal.h"
#include "winddi.h"

namespace pl::ddi {

/* A Windows record with the engine's state behind it. */
template <class Pub, class Impl, uint32_t Magic>
struct Wrapped {
  Pub pub{};              /* what the driver reads                    */
  uint32_t magic = Magic; /* tells the engine's records from others   */
  Impl *impl = nullptr;   /* the engine's state                       */
  static Impl *Of(const Pub *p) {
    if (!p) return nullptr;
    const auto *w = reinterpret_cast<const Wrapped *>(p);
    return w->magic == Magic ? w->impl : nullptr;
  }
};

/* ---- devices and surfaces ------------------------------------------------------ */

/* The engine's device of one PDEV (an HDEV): the driver's functions and
 * the surface it associated. */
struct EngDevice {
  HDEV hdev = nullptr;                /* its handle                                */
  DHPDEV dhpdev = nullptr;            /* the driver's PDEV                         */
  PFN table[INDEX_LAST] = {};         /* the driver's functions by INDEX_Drv*      */
  HSURF surface = nullptr;            /* the surface of EngAssociateSurface        */
  FLONG hooks = 0;                    /* HOOK_* the driver draws itself            */
  template <class F>
  F Fn(ULONG index) const {
    return index < INDEX_LAST ? reinterpret_cast<F>(table[index]) : nullptr;
  }
};

struct SurfaceState;
using EngSurfaceObj = Wrapped<SURFOBJ, SurfaceState, 0x5355524Fu>; /* "SURO" */

/* A surface: a device surface (no bits) or a bitmap. */
struct SurfaceState {
  EngSurfaceObj obj;                  /* the SURFOBJ                               */
  gdi::SurfacePtr pixels;             /* a bitmap's pixels (so.pvScan0 in them)    */
  FLONG hooks = 0;                    /* of EngAssociateSurface                    */
  HDEV hdev = nullptr;                /* its device                                */
  SurfaceState() { obj.impl = this; }
};

/* Devices and surfaces by handle. */
HDEV NewDevice(const DRVENABLEDATA &ded);
void DeleteDevice(HDEV hdev);
EngDevice *FindDevice(HDEV hdev);
SurfaceState *FindSurface(HSURF hsurf);
/* The engine's surface behind a SURFOBJ (null for a foreign one). */
inline SurfaceState *Of(const SURFOBJ *so) { return EngSurfaceObj::Of(so); }
/* The device whose driver owns a SURFOBJ (null when none). */
EngDevice *DeviceOf(const SURFOBJ *so);

/* A bitmap SURFOBJ over a GDI surface for one call (no handle). */
struct BitmapSurf {
  EngSurfaceObj obj;
  SurfaceState state;
  explicit BitmapSurf(const gdi::Surface &s);
  SURFOBJ *so() { return &state.obj.pub; }
};
ULONG BmfOf(int bpp);
int BppOf(ULONG bmf);

/* ---- palettes and colour translation ------------------------------------------------ */

/* A palette of EngCreatePalette. */
struct EngPalette {
  ULONG mode = PAL_BGR;               /* PAL_*                                     */
  std::vector<ULONG> colors;          /* PAL_INDEXED: 0x00BBGGRR entries           */
  FLONG masks[3] = {};                /* PAL_BITFIELDS: red, green, blue           */
};
HPALETTE NewPalette(const EngPalette &p);
bool DeletePalette(HPALETTE h);
/* A device colour of a PAL_BGR device (0x00RRGGBB) for a COLORREF. */
inline ULONG DeviceColor(COLORREF c) { return (ULONG(GetRValue(c)) << 16) | (ULONG(GetGValue(c)) << 8) | GetBValue(c); }
inline COLORREF ColorOfDevice(ULONG v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

struct XlateState;
using EngXlateObj = Wrapped<XLATEOBJ, XlateState, 0x584C4154u>; /* "XLAT" */
/* Source pixels to the device's colours (PAL_BGR). */
struct XlateState {
  EngXlateObj obj;
  std::vector<ULONG> table;           /* indexes -> device colours                 */
  int srcBpp = 32;                    /* 16, 24 or 32 for the computed ones        */
  /* The reverse, for EngBitBlt: device colours into a GDI surface's format. */
  XlateState() { obj.impl = this; }
  ULONG Translate(ULONG v) const;
};
/* The translation from a GDI surface's pixels to a PAL_BGR device; mono
 * sources through the text (0) and background (1) colours. */
void MakeXlate(XlateState *x, const gdi::Surface &src, COLORREF text, COLORREF bk);
/* A table translation of given device colours (brush realisation). */
void MakeTableXlate(XlateState *x, std::vector<ULONG> table);

/* ---- brushes -------------------------------------------------------------------------- */

struct BrushState;
using EngBrushObj = Wrapped<BRUSHOBJ, BrushState, 0x42525553u>; /* "BRUS" */
/* A brush of one drawing call; the driver's realisation is kept by the
 * printer DC for the life of its PDEV, so it is made once per brush. */
struct BrushState {
  EngBrushObj obj;
  EngDevice *device = nullptr;        /* whose DrvRealizeBrush realises it         */
  ULONG hatch = 0;                    /* HS_* (0-5), or 6 for a pattern            */
  gdi::SurfacePtr pattern;            /* 1 bpp hatch or the brush's bitmap         */
  XlateState xlate;                   /* pattern colours to the device's           */
  std::vector<BYTE> rbrush;           /* BRUSHOBJ_pvAllocRbrush                    */
  bool tried = false;                 /* DrvRealizeBrush ran (once)                */
  COLORREF text = 0, bk = 0xFFFFFF;   /* colours of its realisation                */
  uint64_t key = 0;                   /* the brush's identity in the DC's cache    */
  BrushState() { obj.impl = this; }
};
/* Sets a brush up: solid (colour) or patterned (a hatch index or 6 and
 * the pattern with its translation). */
void MakeSolidBrush(BrushState *b, COLORREF c);

/* ---- clips and paths -------------------------------------------------------------------- */

struct ClipState;
using EngClipObj = Wrapped<CLIPOBJ, ClipState, 0x434C4950u>; /* "CLIP" */
struct ClipState {
  EngClipObj obj;
  gdi::Region region;                 /* device coordinates                         */
  ClipState() { obj.impl = this; }
};

struct PathState;
using EngPathObj = Wrapped<PATHOBJ, PathState, 0x50415448u>; /* "PATH" */
/* A path: records of points (28.4) enumerated one at a time. */
struct PathState {
  struct Record {
    FLONG flags;                      /* PD_*                                       */
    std::vector<POINTFIX> pts;        /* its points                                 */
  };
  EngPathObj obj;
  std::vector<Record> records;
  size_t at = 0;                      /* next record of PATHOBJ_bEnum                */
  bool owned = false;                 /* made by CLIPOBJ_ppoGetPath (EngDeletePath)  */
  PathState() { obj.impl = this; }
  /* Adds a subpath (closed: PD_CLOSEFIGURE); beziers: points after the
   * first are Bézier triples. */
  void Add(const std::vector<POINTFIX> &pts, bool closed, bool beziers);
  void Finish(bool ellipse);
};
/* The outline of a region as one closed figure per rectangle. */
void PathOfRegion(PathState *p, const gdi::Region &r);

struct XformState;
using EngXformObj = Wrapped<XFORMOBJ, XformState, 0x58464F52u>; /* "XFOR" */
struct XformState {
  EngXformObj obj;
  FLOATL m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  XformState() { obj.impl = this; }
};

/* ---- text (glyphs.cpp) ---------------------------------------------------------------------- */

struct FontState;
using EngFontObj = Wrapped<FONTOBJ, FontState, 0x464F4E54u>; /* "FONT" */
struct StrState;
using EngStrObj = Wrapped<STROBJ, StrState, 0x5354524Fu>; /* "STRO" */

/* A realised font as the driver sees it: its FONTOBJ, IFIMETRICS with
 * names, the notional-to-device transform and the glyph data handed out. */
struct FontState {
  EngFontObj obj;
  gdi::RealFontPtr font;              /* the engine's realisation                   */
  std::vector<BYTE> ifi;              /* IFIMETRICS and its names                   */
  XformState xform;                   /* design units to device pixels              */
  /* Glyph data of the last FONTOBJ_cGetGlyphs (valid until the next). */
  std::vector<BYTE> glyphStore;
  std::vector<std::unique_ptr<PathState>> glyphPaths;
  std::vector<GLYPHDATA> glyphData;
  FontState() {
    obj.impl = this;
  }
};

/* A string of one DrvTextOut call. */
struct StrState {
  EngStrObj obj;
  std::vector<GLYPHPOS> pos;          /* every glyph's position                     */
  std::vector<WCHAR> text;            /* the characters                             */
  size_t enumAt = 0;                  /* STROBJ_bEnum batches                       */
  bool handOutArray = true;           /* pgp set (else enumerated)                  */
  StrState() { obj.impl = this; }
};

/* Builds the FONTOBJ of a realised font (resolution of the device). */
void MakeFont(FontState *f, const gdi::RealFontPtr &font, int dpi);

}  // namespace pl::ddi

#endif /* PL_DDI_ENGINE_H */
