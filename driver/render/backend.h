/*
 * backend.h - the render back end's binding: the outside library found
 * by the description file's name-table string 12 and bound by name at
 * every job start, the job's BackEndState with its six initialisation
 * blocks, the open and close steps, the counted allocations of this
 * layer and the thin typed layer (be_*) through which every drawing
 * operation reaches one KR_ call.
 *
 * Every block, buffer and record of this layer comes from be_AllocCounted
 * and goes back through be_FreeCounted, which count in the job's
 * OutputChannel; the count is 0 again after be_Close.  Results: 0
 * success, -1 failure of this layer; a back-end call's own answer is
 * passed on.
 */
#ifndef PDRV_RENDER_BACKEND_H
#define PDRV_RENDER_BACKEND_H

#include "job.h"
#include "kr_api.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* Image kinds of the image in progress. */
inline constexpr WORD kImageNone = 0;
inline constexpr WORD kImageMask = 1;   /* KR_DrawImageMask */
inline constexpr WORD kImageColour = 2; /* KR_DrawImage     */

/* A mask image's parameters (opcode Cp). */
struct MaskImageParams {
  FLOAT x, y;             /* target position                          */
  WORD width, height;     /* pixels                                   */
  BYTE invert;            /* 0/1                                      */
  FLOAT transform[6];     /* the image transform                      */
  DWORD dataLength;       /* bytes of mask bits that follow           */
};

/* A colour image's parameters (opcode Cq), in the recorded order. */
struct ColourImageParams {
  FLOAT x, y;             /* target position                          */
  FLOAT transform[6];     /* the image transform                      */
  WORD width, height;     /* pixels                                   */
  BYTE maskForm;          /* 2: a mask follows                        */
  BYTE maskFlag;          /* the mask flag                            */
  DWORD maskLength;       /* bytes of the 1-bit mask                  */
  BYTE pixelForm;         /* 2: the pixel tail below holds            */
  BYTE pixelFormat;       /* 11, 4, 10 or 3                           */
  BYTE paletteKind;       /* 8 for a palette image                    */
  WORD paletteCount;      /* entries                                  */
  WORD paletteBytes;      /* bytes of the palette                     */
  DWORD value;            /* handed on with an application's image as
                             KR_DrawImage's last argument, else 0; not
                             recorded (it fills the room before the
                             pointer, so the record keeps its size)   */
  const BYTE *palette;    /* the palette (the caller's)               */
  BYTE parameter1;        /* the compression code (BandCompression):
                             1 none, 4 JPEG (format 5), 8 row codec */
  BYTE bitsPerComponent;  /* 1, 4 or 8                                */
  BYTE parameter3;        /* 1                                        */
  DWORD pixelLength;      /* bytes of pixel data                      */
};

/* The job's back end (one per job, hanging from the OutputChannel). */
struct BackEndState {
  KrJobParameterBlock *jobParameters; /* 236 bytes                                 */
  KrPathBlock *path;                  /* 552 bytes                                 */
  KrColorBlock *colour;               /* 14392 bytes                               */
  WORD colourCodeAtOpen;              /* the colour block's code (54) as built     */
  KrDeviceBlock *device;              /* 296 bytes                                 */
  KrJobData *pageInfo;                /* last page-level job information buffer    */
  KrJobData *header;                  /* last job header / trailer buffer          */
  KrPageBlock page;                   /* filled before every page start            */
  KrPageExtraBlock pageExtra;         /* likewise                                  */
  KrDiagnosticBlock *diagnostic;      /* 268 bytes                                 */
  KR_HANDLE handle;                   /* KR_Initialize's answer                    */
  void *image;                        /* parameters of the image in progress       */
  WORD imageKind;                     /* kImage*                                   */
  BYTE *imageData;                    /* its collected pixel data                  */
  SIZE_T imageDataBytes;              /* the size of imageData's buffer            */
  DWORD imageExpected;                /* bytes announced                           */
  DWORD imageReceived;                /* bytes collected                           */
  BYTE backgroundKind;                /* 3 gray, 4 RGB                             */
  BYTE transparency;                  /* 2 transparent, 1 opaque                   */
  DWORD backgroundColour;             /* RGB in the low 24 bits, gray in the low 8 */
  KrFunctionTable *functions;         /* the bound library                         */
  BYTE *spareImageData;               /* a finished image's data buffer, kept for
                                         the next image (not counted; freed by
                                         be_Close)                               */
  SIZE_T spareImageBytes;             /* its size                                  */
};

/* ---- job level ------------------------------------------------------------- */

int be_Open(RenderPdev *pdev);
int be_Close(OutputChannel *channel);
int be_Finalize(OutputChannel *channel);
/* The steps of be_Open (exposed for the tests of each block). */
int be_BuildJobParameterBlock(RenderPdev *pdev);
int be_BuildPathBlock(RenderPdev *pdev);
int be_BindLibrary(RenderPdev *pdev);
int be_BuildColorBlock(RenderPdev *pdev);
int be_BuildDeviceBlock(RenderPdev *pdev);
int be_BuildDiagnosticBlock(RenderPdev *pdev);
int be_Initialize(RenderPdev *pdev);
/* be_GetLanguageCode: word 22 of the job parameter block as it stands
 * (after KR_Initialize: 7 when the back end speaks PCL XL); 0 without. */
DWORD be_GetLanguageCode(const OutputChannel *channel);

/* Counted allocations: zeroed global memory; null for 0 bytes. */
void *be_AllocCounted(OutputChannel *owner, DWORD *counter, SIZE_T size);
/* The same without the zeroing, for an image's data buffer: every byte
 * of it is written by be_PutImageData before the back end reads it, so
 * clearing it first would only double the cost of the copy. */
void *be_AllocCountedUncleared(OutputChannel *owner, DWORD *counter, SIZE_T size);
void be_FreeCounted(OutputChannel *owner, DWORD *counter, void *block);

/* ---- helpers -------------------------------------------------------------- */

/* A float coordinate truncated to an integer, saturated at the 32-bit
 * range (NaN gives 0): recorded and replayed values convert alike. */
inline INT32 be_FloatToInt(FLOAT v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return INT32(-2147483647 - 1);
  return INT32(v);
}
/* a x b / c, plus 1 when (a x b mod c) x 10 / c > 4. */
INT32 be_MulDivRound(INT32 a, INT32 b, INT32 c);
void be_ScaleRounded(INT32 a, INT32 b, INT32 c, SHORT *out16, FLOAT *outFloat);
/* The level code of an item: -3..3, 0 for anything else. */
void be_MapLevelCode(const RenderPdev *pdev, WORD ddmid, signed char *out);
/* The first element of the first pair whose second equals key (last
 * matching node wins); 0 when none. */
DWORD be_LookupDddPair(const RenderPdev *pdev, WORD key);
/* The naming rules of string 12: the library's ("?S" -> "zd") and the
 * path block's (the last "?" from index 1 -> "I"); in place. */
void be_LibraryNameRule(WCHAR *name);
void be_PathBlockNameRule(WCHAR *name);

/* ---- the typed layer (each: the channel, then the operation) ---------------- */

int be_SetAxis(OutputChannel *c, const FLOAT m[6]);
int be_InitClip(OutputChannel *c);
int be_SetRectangleClip(OutputChannel *c, INT32 x0, INT32 y0, INT32 x1, INT32 y1);
int be_ClipPath(OutputChannel *c);
int be_SetLineWidthInt(OutputChannel *c, SHORT width);
int be_SetLineWidth(OutputChannel *c, FLOAT width);
int be_SetLineCap(OutputChannel *c, WORD cap);
int be_SetLineJoin(OutputChannel *c, WORD join);
int be_SetMiterLimitInt(OutputChannel *c, SHORT limit);
int be_SetMiterLimit(OutputChannel *c, FLOAT limit);
int be_SetLineTypeInt(OutputChannel *c, WORD type, SHORT offset, WORD count, const SHORT *dashes);
int be_SetLineType(OutputChannel *c, WORD type, FLOAT offset, WORD count, const FLOAT *dashes);
int be_AdjustStroke(OutputChannel *c, DWORD mode);
int be_SetFillMode(OutputChannel *c, WORD mode);
int be_SetDrawMode(OutputChannel *c, WORD mode);
int be_SetRopMode(OutputChannel *c, WORD kind, DWORD operation);
int be_SetSolidColor(OutputChannel *c, WORD target, WORD kind, DWORD colour);
int be_SetHatchPattern(OutputChannel *c, INT32 x, INT32 y, WORD target, WORD kind, BYTE hatch, DWORD colour);
int be_SetMaskPattern(OutputChannel *c, INT32 x, INT32 y, WORD target, WORD kind, DWORD colour, WORD width,
                      WORD height, const BYTE *bits);
int be_SetRasterPattern(OutputChannel *c, SHORT x, SHORT y, WORD target, WORD kind, WORD bitsPerComponent,
                        WORD width, WORD height, WORD parameter, DWORD byteCount, const BYTE *bytes);
int be_SetGraphicsMode(OutputChannel *c, WORD first, WORD second);
int be_InitPath(OutputChannel *c);
int be_ClosePath(OutputChannel *c);
int be_DrawPath(OutputChannel *c);
int be_MovePointInt(OutputChannel *c, SHORT x, SHORT y);
int be_MovePoint(OutputChannel *c, FLOAT x, FLOAT y);
int be_AddLinePathInt(OutputChannel *c, WORD count, const SHORT *points);
int be_AddLinePath(OutputChannel *c, WORD count, const FLOAT *points);
int be_AddBezierPathFixed(OutputChannel *c, WORD segments, const INT32 *points);
int be_AddBezierPath(OutputChannel *c, WORD segments, const FLOAT *points);
int be_DrawRectangleInt(OutputChannel *c, SHORT x0, SHORT y0, SHORT x1, SHORT y1);
int be_DrawRectangle(OutputChannel *c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1);
int be_DrawEllipseArc(OutputChannel *c, const FLOAT v[6]);
int be_DrawImageMask(OutputChannel *c, const MaskImageParams *p);
int be_DrawImage(OutputChannel *c, const ColourImageParams *p);
int be_PutImageData(OutputChannel *c, const BYTE *bytes, DWORD length);
int be_DrawDataFont(OutputChannel *c, FLOAT x, FLOAT y, DWORD parameter, const void *glyph);
int be_StartJob(OutputChannel *c, WORD mode, WORD smoothing1, WORD smoothing2);
int be_EndJob(OutputChannel *c);
int be_StartPage(OutputChannel *c);
int be_EndPage(OutputChannel *c);
int be_ShowPage(OutputChannel *c);
int be_SetPatternResolution(OutputChannel *c, WORD resolution);
/* be_SendJobData: header (flag set) or trailer; -1 for the back end's
 * failure answers (-1 and 1), any other answer becomes 0. */
int be_SendJobData(OutputChannel *c, const KrJobData *data, BOOL header);
int be_Probe(OutputChannel *c, WORD x, WORD y);

/* ---- the calls only the display-list player makes ------------------------- */

/* The shapes of six (five for circles) floats, by their KR_ call. */
enum BeShape : WORD {
  kShapeAddEllipseArcPath, kShapeAddEllipseChordPath, kShapeAddEllipsePiePath, kShapeAddRoundRectanglePath,
  kShapeDrawCircleArc, kShapeDrawEllipseArc, kShapeDrawEllipseChord, kShapeDrawCirclePie, kShapeDrawEllipsePie,
  kShapeDrawRoundRectangle,
};
/* be_Shape: the shape's call with v[0..4] or v[0..5]. */
int be_Shape(OutputChannel *c, BeShape shape, const FLOAT v[6]);
int be_AddRectanglePath(OutputChannel *c, FLOAT a, FLOAT b);
/* be_DrawLine: n and the 2n + 2 values as read (16-bit or float). */
int be_DrawLine(OutputChannel *c, WORD n, const void *values);
int be_DrawBezier(OutputChannel *c, WORD n, FLOAT startX, FLOAT startY, const FLOAT *points);
/* The page start with a recorded page's own blocks. */
int be_StartPageBlocks(OutputChannel *c, const KrPageBlock *page, const KrPathBlock *path,
                       const KrPageExtraBlock *extra);
/* Images drawn at once with their whole data (no streaming): the mask's
 * bits; the colour image's mask bytes followed by its pixel bytes. */
int be_DrawImageMaskNow(OutputChannel *c, const MaskImageParams *p, const BYTE *bits);
int be_DrawImageNow(OutputChannel *c, const ColourImageParams *p, const BYTE *data);

}  // namespace pdrv

#endif /* PDRV_RENDER_BACKEND_H */
