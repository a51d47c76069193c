/*
 * gfx_draw.h - the translation of the engine's blt and path calls into
 * render-context operations: the raster operation or path is classified,
 * the clip, colour, pen and fill state set, and rectangles, ellipses,
 * general paths or images drawn; what the library cannot draw itself
 * goes back to the engine's EngBitBlt or EngStretchBltROP.
 *
 * The engine's services are called through one named table
 * (gfx_EngineCalls) that tests replace.  The clip state of a page lives
 * in the PDEV (GfxClipState, pdev.h): kind 0 nothing set, 1 a rectangle,
 * 2 a path, 3 unknown (reset before its next use); the last clip path
 * sent is kept as a copy and not sent again while it is the same.
 *
 * Results: the blt helpers TRUE/FALSE; the path core 1 drawn, 0 failure,
 * -1 an invalid PDEV, a failed job or flush, or a page that cannot be
 * opened (the path entries answer FALSE for it).
 */
#ifndef PDRV_RENDER_GFX_DRAW_H
#define PDRV_RENDER_GFX_DRAW_H

#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct RenderContext;

/* The engine services the drawing calls, in one table tests override. */
struct GfxEngineCalls {
  void(WINAPI *pathEnumStart)(PATHOBJ *);
  BOOL(WINAPI *pathEnum)(PATHOBJ *, PATHDATA *);
  void(WINAPI *pathBounds)(PATHOBJ *, RECTFX *);
  PATHOBJ *(WINAPI *clipPath)(CLIPOBJ *);
  void(WINAPI *deletePath)(PATHOBJ *);
  ULONG(WINAPI *getXform)(XFORMOBJ *, XFORML *);
  BOOL(WINAPI *bitBlt)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                       BRUSHOBJ *, POINTL *, ROP4);
  BOOL(WINAPI *stretchBltRop)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                              RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD);
  BOOL(WINAPI *eraseSurface)(SURFOBJ *, RECTL *, ULONG);
  /* Text. */
  void(WINAPI *strEnumStart)(STROBJ *);
  BOOL(WINAPI *strEnum)(STROBJ *, ULONG *, PGLYPHPOS *);
  ULONG(WINAPI *getGlyphs)(FONTOBJ *, ULONG, ULONG, HGLYPH *, PVOID *);
  IFIMETRICS *(WINAPI *fontMetrics)(FONTOBJ *);
  XFORMOBJ *(WINAPI *fontXform)(FONTOBJ *);
  BOOL(WINAPI *applyXform)(XFORMOBJ *, ULONG, ULONG, PVOID, PVOID);
};
GfxEngineCalls &gfx_EngineCalls();

/* The page's clip state (a field of the PDEV). */
struct GfxPathRecord {
  DWORD flags;           /* PD_*                               */
  DWORD count;           /* points                             */
  POINTFIX *points;      /* into the same copy                 */
};
struct GfxClipState {
  DWORD kind;            /* 0 page, 1 rectangle, 2 path, 3 unknown */
  RECTL rectangle;       /* kind 1's, device units              */
  GfxPathRecord *cached; /* the last clip path sent (PDEV heap) */
  DWORD cachedSize;      /* (2 x records + points) x 8          */
  DWORD cachedCount;     /* records                             */
};

/* ---- clip ---- */
void gfx_ResetClipState(RenderPdev *pdev);
/* The clip object (or none) for drawing inside `bounds` (or none): 1, 0. */
int gfx_ApplyClip(RenderPdev *pdev, CLIPOBJ *clip, const RECTL *bounds);
int gfx_SetClipFromClipObj(RenderPdev *pdev, CLIPOBJ *clip, const RECTL *bounds);
/* A copied clip path (a queued image's, gfx_CopyPath's layout) made the
 * clip as DC_COMPLEX makes the engine's: 1, 0. */
int gfx_ApplyClipPath(RenderPdev *pdev, const GfxPathRecord *records, DWORD count, DWORD size);

/* ---- paths ---- */
/* The byte size of a path copy and its record count. */
DWORD gfx_PathBytes(PATHOBJ *path, DWORD *count);
/* The path enumerated into `destination` (size bytes, count records). */
BOOL gfx_CopyPath(GfxPathRecord *destination, PATHOBJ *path, DWORD size, DWORD count);
BOOL gfx_SamePath(const GfxPathRecord *a, const GfxPathRecord *b, DWORD count, DWORD size);
/* Records the path (a PATHOBJ, or `count` copied records): 1, 0. */
int gfx_SendPath(RenderContext *rc, PATHOBJ *path, const GfxPathRecord *records, DWORD count, BOOL *added);
BOOL gfx_IsClosedRectangle(const PATHDATA &record);
/* The line attributes as pen state: 1, 0. */
int gfx_SetLineAttributes(RenderPdev *pdev, const LINEATTRS *la);
BOOL gfx_IsSolidSimpleLine(const LINEATTRS *la, XFORMOBJ *xform);

/* Operations of the path core. */
inline constexpr int kPathStroke = 1, kPathFill = 2, kPathStrokeAndFill = 3;
int gfx_PathCore(SURFOBJ *surface, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *strokeBrush,
                 LINEATTRS *la, BRUSHOBJ *fillBrush, POINTL *brushOrigin, MIX mix, FLONG fillOptions, int operation);
BOOL gfx_StrokePath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *b, POINTL *o, LINEATTRS *la, MIX mix);
BOOL gfx_FillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, BRUSHOBJ *b, POINTL *o, MIX mix, FLONG options);
BOOL gfx_StrokeAndFillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *stroke, LINEATTRS *la,
                           BRUSHOBJ *fill, POINTL *o, MIX mix, FLONG options);

/* ---- blts ---- */
/* Call kinds of the blt core. */
inline constexpr int kBltCopy = 0, kBltStretch = 1, kBltBlt = 2, kBltStretchRop = 3;
BOOL gfx_BltCore(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                 COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect, POINTL *sourcePoint,
                 POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ULONG mode, ROP4 rop4, int kind);
BOOL gfx_CopyBits(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                  POINTL *sourcePoint);
BOOL gfx_StretchBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                    COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                    POINTL *maskPoint, ULONG mode);
BOOL gfx_BitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ROP4 rop4);
BOOL gfx_StretchBltROP(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                       COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                       POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, ROP4 rop4);

/* ---- brushes (the least the drawing needs) ---- */
/* The pattern ROP3 of a binary raster operation (code mod 16); the
 * background part (mix high byte, when set) in bits 8-15. */
DWORD gfx_MixToRop(MIX mix);
/* The binary raster operation of a pattern ROP3; 13 for any other. */
BYTE gfx_RopToMix(BYTE rop3);
/* A brush as the fill state of target t (1 pen, 2 fill): 1, 0. */
int gfx_ApplyBrush(RenderPdev *pdev, BYTE target, const POINTL *origin, BRUSHOBJ *brush, const DWORD *rop);
/* A device colour (0x00BBGGRR) through the colour engine: the kind (3, 4)
 * and its bytes; 0 on failure.  `colourKind`: 1 graphics, 0 text (job.h). */
int gfx_ConvertColour(RenderPdev *pdev, ULONG colour, BYTE out[3], BYTE *kind, int colourKind = 1);

}  // namespace pdrv

#endif /* PDRV_RENDER_GFX_DRAW_H */
