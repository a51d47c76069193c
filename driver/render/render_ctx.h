/*
 * render_ctx.h - the render context of a job: the graphics-state cache
 * that lets only changes reach the recorder, the choice between the
 * compact integer form of a record and its float form, the conversion of
 * the engine's 28.4 coordinates, and the forwarding of drawing and job
 * operations; with it the borders of N-up cells.
 *
 * Cache rules: a setter caches only after its record succeeded (the line
 * type excepted); solid colour, hatch, mask and raster patterns share the
 * back end's one fill state; a dashed line type (6) is never taken from
 * the cache; the page reset stores values no setting matches.  With the
 * cache disabled every setter records (and still caches).  Results: 0, or
 * -1 when the recorder failed (the cache then as it was).
 */
#ifndef PDRV_RENDER_RENDER_CTX_H
#define PDRV_RENDER_RENDER_CTX_H

#include "backend.h"
#include "job.h"
#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

/* The last state emitted. */
struct GraphicsStateCache {
  DWORD enabled;           /* compare before emitting                       */
  FLOAT transform[6];      /* 2x3                                           */
  FLOAT lineWidth;
  INT32 lineCap, lineJoin; /* -1 after a page reset                         */
  FLOAT miterLimit;
  INT32 strokeAdjust;
  WORD fillMode, drawMode;
  WORD ropKind;            /* 1 mix, 2 ROP3, 3 ROP4                         */
  INT32 ropOperand;
  BYTE solidTarget, solidKind;
  INT32 solidValue;        /* packed; -1 unknown                            */
  BYTE lineType;           /* 255 none                                      */
  INT32 patternX, patternY;  /* the raster pattern's arguments ...          */
  BYTE patternTarget, patternKind, patternBits;
  WORD patternWidth, patternHeight;
  BYTE patternParameter;
  DWORD patternCount;
  BYTE *patternBytes;      /* ... and a copy of its bytes, or null          */
  BYTE backgroundMode, backgroundKind, backgroundFlag;
  DWORD backgroundColour;
  INT32 graphicsMode[2];
  WORD resolutionTarget1, resolutionOther;
};

/* One job's render context. */
struct RenderContext {
  DWORD pageResetMode;     /* 1: the page reset also clears the resolutions */
  DWORD firstMode;         /* kept, plays no part                           */
  GraphicsStateCache *cache;
  OutputChannel *channel;  /* the job's channel: every record goes through it */
  DWORD windowsClass;      /* 1 NT 4 and older, 2 Windows 2000, 3 later     */
};

/* The integer-or-float choice: whole and inside the 16-bit (8-bit) range. */
bool rc_FitsInt16(FLOAT v);
bool rc_FitsInt8(FLOAT v);
/* A 28.4 value that is a whole device unit inside the 16-bit range. */
bool rc_FixedFitsInt16(INT32 fix);

/* ---- life ---- */
RenderContext *rc_Create(RenderPdev *pdev, DWORD value);
int rc_Destroy(RenderContext *rc);
void rc_SetModes(RenderContext *rc, DWORD firstMode, DWORD pageResetMode);
int rc_ResetState(RenderContext *rc);
int rc_ResetPageState(RenderContext *rc);
DWORD rc_SetCacheEnabled(RenderContext *rc, DWORD enabled);

/* ---- cached setters ---- */
int rc_SetAxis(RenderContext *rc, const FLOAT m[6]);
int rc_CacheAxis(RenderContext *rc, const FLOAT m[6]);
int rc_SetLineWidth(RenderContext *rc, FLOAT width);
int rc_SetMiterLimit(RenderContext *rc, FLOAT limit);
int rc_SetLineCap(RenderContext *rc, BYTE cap);
int rc_SetLineJoin(RenderContext *rc, BYTE join);
int rc_AdjustStroke(RenderContext *rc, BYTE mode);
int rc_SetFillMode(RenderContext *rc, BYTE mode);
int rc_SetDrawMode(RenderContext *rc, BYTE mode);
int rc_SetRopMode(RenderContext *rc, BYTE kind, INT32 operation);
int rc_SetLineType(RenderContext *rc, BYTE type, FLOAT offset, BYTE count, const FLOAT *dashes);
int rc_SetLineTypeInt(RenderContext *rc, BYTE type, INT32 offset, BYTE count, const INT32 *dashes);
/* kind 3: one gray byte; kind 4: bytes r, g, b. */
int rc_SetSolidColor(RenderContext *rc, BYTE target, BYTE kind, const BYTE *colour);
int rc_SetBackground(RenderContext *rc, BYTE mode, BYTE kind, BYTE transparentFlag, const BYTE *colour);
int rc_SetRasterPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE bitsPerComponent,
                        WORD width, WORD height, BYTE parameter, DWORD byteCount, const BYTE *bytes);
int rc_SetPatternResolution(RenderContext *rc, BYTE target, WORD resolution);
int rc_SetGraphicsMode(RenderContext *rc, INT32 first, INT32 second);

/* ---- uncached ---- */
int rc_SetHatchPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE hatch, const BYTE *colour);
int rc_SetMaskPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, const BYTE *colour, WORD width,
                      WORD height, const BYTE *bits);
int rc_SetDitherPattern(RenderContext *rc, BYTE target, DWORD rgb);
int rc_SetRectangleClip(RenderContext *rc, const INT32 rect[4]);
int rc_InitClip(RenderContext *rc);
int rc_ClipPath(RenderContext *rc);
int rc_InitPath(RenderContext *rc);
int rc_ClosePath(RenderContext *rc);
int rc_DrawPath(RenderContext *rc);
int rc_MovePoint(RenderContext *rc, POINTFIX p);
int rc_AddLinePath(RenderContext *rc, WORD count, const POINTFIX *points);
int rc_AddBezierPath(RenderContext *rc, WORD segments, const POINTFIX *points);
int rc_DrawRectangle(RenderContext *rc, const INT32 rect[4]);
int rc_DrawRectangleFixed(RenderContext *rc, const RECTFX &rect);
int rc_DrawEllipseArc(RenderContext *rc, const FLOAT v[6]);
int rc_DrawImage(RenderContext *rc, const ColourImageParams *p);
int rc_DrawImageMask(RenderContext *rc, const MaskImageParams *p);
int rc_DrawImageBlock(RenderContext *rc, const BYTE *bytes, DWORD length);
int rc_DrawDataFont(RenderContext *rc, FLOAT x, FLOAT y, const BYTE *glyph);
int rc_StartJob(RenderContext *rc, BYTE a, BYTE b, BYTE c, WORD smoothing1, WORD smoothing2);
int rc_EndJob(RenderContext *rc);
int rc_StartPage(RenderContext *rc);
int rc_EndPage(RenderContext *rc);
int rc_ShowPage(RenderContext *rc);
int rc_SendJobData(RenderContext *rc, DWORD total, const KrJobData *data, BOOL header);
int rc_SendComment(RenderContext *rc, const char *text);
void rc_GetAxis(const RenderContext *rc, FLOAT out[6]);
void rc_GetRopMode(const RenderContext *rc, BYTE *kind, INT32 *operand);

/* ---- job helpers ---- */
int gfx_SetJobId(RenderPdev *pdev, DWORD jobId);
int job_GetUserName(WCHAR out[64]);

/* ---- cell borders (borders.cpp) ---- */
int mark_SetBorderStyle(RenderPdev *pdev, int widthAcross, int widthDown);
int mark_PrepareBorders(RenderPdev *pdev, int *halfAcross, int *halfDown, DWORD *previousCache);
int mark_DrawLine(RenderPdev *pdev, INT32 x0, INT32 y0, INT32 x1, INT32 y1);
int mark_DrawCellBorders(RenderPdev *pdev, int cells);

}  // namespace pdrv

#endif /* PDRV_RENDER_RENDER_CTX_H */
