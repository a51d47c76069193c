/*
 * gfx_text.h - text output: DrvTextOut's opaque rectangle, glyph run and
 * extra rectangles; each glyph fetched from the engine as an outline (or,
 * for two faces drawn with simulated bold, as a bitmap) and sent as one
 * glyph record through `DE`, freed right after.
 *
 * Glyph records (little-endian):
 *   outline: uint8 1, uint8 bold strength, uint8 0, uint8 italic, uint32
 *            total, f32 em size (points), uint16 P, uint16 C, P x (f32 x,
 *            f32 y), (C + 1) / 2 bytes of 4-bit path codes (1 move, 2 line,
 *            4 Bézier of three points, 5 close, 6 end), the first of each
 *            pair high; total (16 + 8P + (C + 1) / 2 + 3) & ~3.
 *   bitmap:  uint32 2, uint32 total ((bits + 25) & ~3), f32 origin x, f32
 *            origin y, uint16 height, uint16 width, uint8 bytes a row, uint8
 *            1, the rows, 0x11 up to the total.
 * A glyph bitmap wider than 2040 pixels or taller than 65535 rows is sent
 * as an outline; an outline of more than 65535 points or codes fails the
 * call (nothing wrapped is sent).
 */
#ifndef PDRV_RENDER_GFX_TEXT_H
#define PDRV_RENDER_GFX_TEXT_H

#include <vector>

#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct OutputChannel;

#pragma pack(push, 1)
struct GlyphOutlineHeader {
  BYTE kind;          /* 1                                  */
  BYTE bold;          /* bold strength code, 0 none          */
  BYTE zero;
  BYTE italic;        /* 1 for FO_SIM_ITALIC                 */
  DWORD total;        /* bytes of the record                 */
  FLOAT emPoints;     /* em size in points                   */
  WORD points, codes; /* P, C                                */
};
struct GlyphBitmapHeader {
  DWORD kind;         /* 2                                   */
  DWORD total;
  FLOAT originX, originY;
  WORD height, width;
  BYTE rowBytes;      /* (width + 7) / 8                     */
  BYTE one;           /* 1                                   */
};
#pragma pack(pop)
static_assert(sizeof(GlyphOutlineHeader) == 16, "GlyphOutlineRecord header");
static_assert(sizeof(GlyphBitmapHeader) == 22, "GlyphBitmapRecord header");

/* The smallest r >= 0 with r^2 >= x^2 + y^2 (64-bit). */
UINT64 gfx_VectorLength(INT64 x, INT64 y);
/* The em size in points through the font's transform: 1/0. */
int gfx_EmSizePoints(RenderPdev *pdev, FONTOBJ *font, FLOAT *out);
/* The emboldening code of a simulated bold font: 1/0. */
int gfx_GetBoldStrength(RenderPdev *pdev, FONTOBJ *font, BYTE *out);
/* A glyph's outline as codes and device points (28.4 / 16): 1/0. */
int gfx_GetGlyphPath(FONTOBJ *font, HGLYPH glyph, std::vector<BYTE> *codes, std::vector<FLOAT> *points);
/* The records (exposed for their tests): false when a count does not fit. */
bool gfx_BuildOutlineRecord(const std::vector<BYTE> &codes, const std::vector<FLOAT> &points, BYTE bold,
                            BYTE italic, FLOAT emPoints, std::vector<BYTE> *out);
bool gfx_BuildBitmapRecord(const GLYPHBITS *bits, std::vector<BYTE> *out);
/* One glyph's outline fetched from the engine, built into its record
 * and sent through the recorder (`DE`): 1, 0 when the outline cannot be
 * read, its counts do not fit, or the send fails. */
int gfx_SendOutlineGlyph(OutputChannel *channel, FONTOBJ *font, HGLYPH glyph, FLOAT x, FLOAT y, INT32 parameter,
                         BYTE bold, BYTE italic, FLOAT emPoints);
/* Resource string 18's number: decimal, 0x hexadecimal or 0 octal; 0
 * when missing. */
DWORD gfx_ParseBoldBase(const WCHAR *text);

BOOL gfx_TextOut(SURFOBJ *surface, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                 BRUSHOBJ *foreground, BRUSHOBJ *opaqueBrush, POINTL *origin, MIX mix);

}  // namespace pdrv

#endif /* PDRV_RENDER_GFX_TEXT_H */
