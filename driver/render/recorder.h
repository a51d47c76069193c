/*
 * recorder.h - the display-list recorder: every drawing and state
 * operation of a job passes one dl_ function, which by the channel's
 * ChannelMode calls the back end at once (modes 1 and 4, through
 * backend.h's typed layer), writes the operation as a record of the
 * display list (modes 2, 3 and 4: a two-letter opcode, high byte first,
 * and big-endian operands) or both; modes 0 and 5 do nothing and succeed.
 *
 * A back-end failure in mode 4 records nothing.  Results: 0 success, -1
 * failure (the back end's or the write's).  Colours: kind 4 three bytes
 * R, G, B of a 0xRRGGBB value, kind 3 one gray byte; other kinds fail.
 */
#ifndef PDRV_RENDER_RECORDER_H
#define PDRV_RENDER_RECORDER_H

#include "backend.h"
#include "job.h"
#include "wintypes.h"

namespace pdrv {

/* The opcode of two letters (group letter first). */
constexpr WORD DlOp(char group, char name) { return WORD((BYTE(group) << 8) | BYTE(name)); }

int dl_SetAxis(OutputChannel *c, const FLOAT m[6]);
int dl_InitClip(OutputChannel *c);
int dl_SetRectangleClip(OutputChannel *c, const INT32 r[4]);
int dl_SetRectangleClipF(OutputChannel *c, const FLOAT r[4]);
int dl_ClipPath(OutputChannel *c);
int dl_InitPath(OutputChannel *c);
int dl_ClosePath(OutputChannel *c);
int dl_DrawPath(OutputChannel *c);
int dl_MovePoint(OutputChannel *c, INT32 x, INT32 y);
int dl_MovePointF(OutputChannel *c, FLOAT x, FLOAT y);
int dl_AddLinePath(OutputChannel *c, WORD count, const INT32 *points);
int dl_AddLinePathF(OutputChannel *c, WORD count, const FLOAT *points);
int dl_AddBezierPath(OutputChannel *c, WORD segments, const FLOAT *points);
int dl_SetLineWidth(OutputChannel *c, SHORT width);
int dl_SetLineWidthF(OutputChannel *c, FLOAT width);
int dl_SetLineCap(OutputChannel *c, BYTE cap);
int dl_SetLineJoin(OutputChannel *c, BYTE join);
int dl_SetMiterLimit(OutputChannel *c, signed char limit);
int dl_SetMiterLimitF(OutputChannel *c, FLOAT limit);
int dl_AdjustStroke(OutputChannel *c, BYTE mode);
int dl_SetFillMode(OutputChannel *c, BYTE mode);
int dl_SetDrawMode(OutputChannel *c, BYTE mode);
/* Offset and dashes go into the record only for type 6. */
int dl_SetLineType(OutputChannel *c, BYTE type, SHORT offset, BYTE count, const SHORT *dashes);
int dl_SetLineTypeF(OutputChannel *c, BYTE type, FLOAT offset, BYTE count, const FLOAT *dashes);
int dl_SetRopMode(OutputChannel *c, BYTE kind, INT32 operation);
int dl_SetSolidColor(OutputChannel *c, BYTE target, BYTE kind, DWORD colour);
/* The background colour state the hatch and mask patterns use: no
 * record; transparency code 2 when the flag is 1, else 1. */
int dl_SetBackground(OutputChannel *c, DWORD mode, BYTE kind, BYTE transparentFlag, DWORD colour);
int dl_SetHatchPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE hatch, DWORD colour);
int dl_SetHatchPatternF(OutputChannel *c, FLOAT x, FLOAT y, BYTE target, BYTE kind, BYTE hatch, DWORD colour);
int dl_SetMaskPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, DWORD colour, WORD width,
                      WORD height, const BYTE *bits);
int dl_SetMaskPatternF(OutputChannel *c, FLOAT x, FLOAT y, BYTE target, BYTE kind, DWORD colour, WORD width,
                       WORD height, const BYTE *bits);
int dl_SetRasterPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE bitsPerComponent, WORD width,
                        WORD height, BYTE parameter, DWORD byteCount, const BYTE *bytes);
int dl_DrawRectangle(OutputChannel *c, INT32 x0, INT32 y0, INT32 x1, INT32 y1);
int dl_DrawRectangleF(OutputChannel *c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1);
int dl_DrawEllipseArc(OutputChannel *c, const FLOAT v[6]);
int dl_DrawImageMask(OutputChannel *c, const MaskImageParams *p);
int dl_DrawImage(OutputChannel *c, const ColourImageParams *p);
int dl_PutImageData(OutputChannel *c, const BYTE *bytes, DWORD length);
/* The glyph record's bytes 4-7 hold its total length (little-endian). */
int dl_DrawDataFont(OutputChannel *c, FLOAT x, FLOAT y, INT32 parameter, const BYTE *glyph);
int dl_StartJob(OutputChannel *c, BYTE mode, WORD smoothing1, WORD smoothing2);
int dl_EndJob(OutputChannel *c);
int dl_StartPage(OutputChannel *c);
int dl_EndPage(OutputChannel *c);
int dl_ShowPage(OutputChannel *c);
int dl_SetPatternResolution(OutputChannel *c, BYTE which, WORD resolution);
int dl_SetGraphicsMode(OutputChannel *c, DWORD first, DWORD second);
/* The buffer {uint32 total, uint32 count, bytes}: header or trailer to
 * the back end; recorded as a raw run of its bytes after the prefix. */
int dl_SendJobData(OutputChannel *c, const KrJobData *data, DWORD total, BOOL header);

}  // namespace pdrv

#endif /* PDRV_RENDER_RECORDER_H */
