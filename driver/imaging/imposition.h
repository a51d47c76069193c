/*
 * imposition.h - the arithmetic of imposition: where the pages of a job
 * lie on the physical sheets (N-up 1-32, fixed zoom, binding margins,
 * image shift, position, the 180-degree turn of chosen sheets, duplex
 * back sides), as the 2x3 transform of one cell from page coordinates
 * (device pixels of the logical page) onto the sheet, with the cell's
 * rectangle.
 *
 * Lengths of the state are signed 16-bit tenths of a millimetre; the
 * geometry and transforms are 32-bit floats in device pixels, and every
 * intermediate result is stored as a float before it is used again (this
 * library is compiled without contraction of float operations).  A
 * length becomes pixels as value x resolution / 254.  Nothing here
 * touches a PDEV: the caller passes the state, the current cell and side,
 * and the back-turn decision of the description file.
 */
#ifndef PDRV_IMAGING_IMPOSITION_H
#define PDRV_IMAGING_IMPOSITION_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* A paper area (stored: the page store copies it). */
struct PaperArea {
  WORD paperId;
  SHORT width, height;                 /* 0.1 mm                               */
  SHORT printableWidth, printableHeight;
  SHORT leftOffset;                    /* of the printable area                */
  SHORT topOffset;
  SHORT reserved[2];                   /* zeros, subtracted from the offsets   */
  SHORT marginLeft, marginRight, marginTop, marginBottom; /* unprintable      */
  WORD padding;
  DWORD fits;                          /* the size fits the device             */
};
static_assert(sizeof(PaperArea) == 32, "a paper area is 32 bytes");
static_assert(offsetof(PaperArea, marginLeft) == 18 && offsetof(PaperArea, fits) == 28, "paper area layout");

struct ImpositionState {
  PaperArea sheet;          /* the physical sheet                               */
  DWORD sheetTurned;        /* the sheet is used turned against the page        */
  PaperArea page;           /* the logical page                                 */
  BYTE turn180Mode;         /* 0 never, 1 turned sheets, 2 sheets not turned, 3 always */
  DWORD duplexKind;         /* 0 simplex, 2 long edge, 1 short edge             */
  DWORD bindingSide;        /* 0 none, 1 left, 2 right, 3 bottom, 4 top         */
  WORD bindingFront, bindingBack; /* margins, 0.1 mm                            */
  DWORD fixedZoom;
  SHORT zoomPercent;        /* 25..400                                          */
  DWORD bindingShrinks;     /* the margin shrinks the page (else shifts it)     */
  SHORT paperSource;
  DWORD cellOrder;          /* 0..6                                             */
  SHORT pagesPerSheet;      /* 1, 2, 4, 8, 16, 32                               */
  DWORD rotatedLayout;      /* 1 for 2, 8 and 32 pages per sheet                */
  SHORT columns, rows;
  DWORD landscape;
  DWORD cellsTurned;        /* landscape XOR rotated layout                     */
  WORD resolutionX, resolutionY; /* dots per inch                               */
  DWORD creepOn, creepKind, creepAmount, bindingKind; /* booklets               */
  SHORT posterColumns, posterRows;
  INT32 position;           /* 0..4                                             */
  DWORD imageShiftOn;
  SHORT shiftX, shiftY;     /* 0.1 mm                                           */
};
static_assert(offsetof(ImpositionState, sheet) == 0, "the sheet area leads the state");

/* x' = x m0 + y m2 + m4, y' = x m1 + y m3 + m5 (an XFORM's layout). */
struct Transform2x3 {
  FLOAT m[6];
};
static_assert(sizeof(Transform2x3) == 24, "Transform2x3 is 24 bytes");

/* The geometry of one computation, built from the state (pixels). */
struct SheetGeometry {
  FLOAT sheetWidth, sheetHeight;
  FLOAT x0, y1, x1, y0;                 /* printable left, bottom, right, top  */
  FLOAT pageWidth, pageHeight;
  FLOAT pageLeft, pageBottom, pageRight, pageTop;
  BYTE turn180Mode;
  DWORD fixedZoom;
  SHORT zoomPercent;
  DWORD sheetTurned, landscape, duplexKind, cellOrder;
  SHORT pagesPerSheet;
  DWORD rotatedLayout;
  SHORT columns, rows;
  DWORD cellsTurned, bindingSide;
  FLOAT bindingFront, bindingBack;
  DWORD bindingShrinks;
  INT32 position;
  FLOAT marginLeft, marginRight, marginTop, marginBottom;
  DWORD imageShiftOn;
  FLOAT shiftX, shiftY;
};

/* A 32-bit signed rectangle (left, top, right, bottom). */
struct CellRect {
  INT32 left, top, right, bottom;
};

/* imp_Compose: a then b (a applies first), each entry stored as a float. */
Transform2x3 imp_Compose(const Transform2x3 &a, const Transform2x3 &b);
/* imp_Snap: the one-pixel correction of flipping or turning transforms. */
void imp_Snap(Transform2x3 *t);
/* imp_ToPixels: value x resolution / 254 in floats (0 without a resolution). */
FLOAT imp_ToPixels(INT32 value, WORD resolution);
/* imp_BuildGeometry: the geometry of a state. */
void imp_BuildGeometry(const ImpositionState &state, SheetGeometry *g);
/* imp_CellOrderState: the cell order state 0..7 of step 7. */
int imp_CellOrderState(const SheetGeometry &g);
/* imp_CellTransform: the cell transform of page n (1-based) on side s (1
 * front, 2 back), and the cell's rectangle (page coordinates, y up). */
int imp_CellTransform(const SheetGeometry &g, int n, int s, Transform2x3 *m, CellRect *rect);
/* imp_GetPageTransform: the page-to-device transform of a cell 0..31 on
 * side 0 or 1; backTurn is the description file's back-turn answer.  0,
 * or -1 for a missing argument, a cell of 32 or more, another side. */
int imp_GetPageTransform(Transform2x3 *out, const ImpositionState *state, int cell, int side, BOOL backTurn);
/* imp_GetCellRect: the rectangle of a cell of the given side. */
int imp_GetCellRectOf(const ImpositionState *state, int cell, int side, CellRect *rect);

/* imp_GetOffsetTransformOf: the transform of a cell for a mark placed at
 * (dx, dy) device pixels, on a copy of the state whose sheet is the page
 * (offsets in whole 0.1 mm), one page a sheet, no zoom, turn or binding. */
int imp_GetOffsetTransformOf(Transform2x3 *out, const ImpositionState *state, int cell, int side, INT32 dx,
                             INT32 dy, BOOL turned, BOOL backTurn);
/* imp_GetSheetTransformOf: the transform of the sheet with all imposition off. */
int imp_GetSheetTransformOf(Transform2x3 *out, const ImpositionState *state, int side, BOOL backTurn);
/* imp_ComposeOverlayTransformOf: the transform of a copy of a mark the
 * user-interface library draws at (dx, dy); booklet: the job is a
 * booklet (its binding kind from the state). */
int imp_ComposeOverlayTransformOf(Transform2x3 *out, const ImpositionState *state, int side, INT32 dx, INT32 dy,
                                  BOOL turned, BOOL booklet, BOOL backTurn);
/* imp_IsMirrorSideOf: whether the side's content lies turned by 90
 * degrees against the sheet. */
int imp_IsMirrorSideOf(const ImpositionState *state, BOOL booklet);

/* How the tiles of a poster page are placed and visited: tile (c, r) is
 * the page drawn with the transform whose translation is moved back by
 * c x tileWidth and r x tileHeight (in the transform's own axes). */
struct PosterTileRecord {
  SHORT columns, rows;         /* the poster's tiles                                */
  Transform2x3 transform;      /* cell 0, front, of the enlarged page               */
  FLOAT tileWidth, tileHeight; /* the page's printable size (pixels)                */
  INT32 columnStep, rowStep;   /* 1; the row step -1 when the transform turns       */
  INT32 firstRow, lastRow;     /* rows run from first to last by the row step       */
  BOOL keepsAxes;              /* 1 the transform keeps the axes, 0 it turns them   */
};
/* imp_SetupPosterTileOf: the tile record of the state's poster; 0, or -1
 * for a missing argument or a transform that is not a multiple of a
 * quarter turn. */
int imp_SetupPosterTileOf(const ImpositionState *state, PosterTileRecord *record, BOOL backTurn);

}  // namespace pdrv

#endif
