/*
 * booklet.h - the booklet arithmetic of page order and replay: how many
 * sheet sides a part (sub-booklet) needs, which page goes to which half
 * of which side, how a document is cut into parts, and whether a part is
 * complete.  Page numbers are 0-based indexes into the stored pages; a
 * part runs from index a to index b.  With the cover switch the first
 * part (a = 0) holds two positions fewer.
 *
 * The page transform places one page on its half of the sheet: the page
 * is turned a quarter and laid in the half of the logical page area that
 * the half names, fitted to it, with the creep as a margin at the fold.
 */
#ifndef PDRV_IMAGING_BOOKLET_H
#define PDRV_IMAGING_BOOKLET_H

#include "imposition.h"
#include "wintypes.h"

namespace pdrv {

constexpr INT32 kBookletBlank = -100; /* a position that stays blank */

struct BookletRange {
  INT32 first, last; /* page indexes of one part */
};

/* What page order and replay knows of the sheet and the page of one half
 * (floats in pixels unless said; built from the job's imposition state). */
struct BookletGeometry {
  FLOAT sheetWidth, sheetHeight;        /* of the sheet, as the state holds it */
  FLOAT x0, y1, x1, y0;                 /* the sheet's printable left, bottom, right, top */
  DWORD sheetTurned;                    /* the sheet is used turned            */
  FLOAT pageWidth, pageHeight;          /* of the logical page                 */
  FLOAT pageLeft, pageBottom, pageRight, pageTop; /* its printable rectangle   */
  FLOAT marginLeft, marginRight, marginTop, marginBottom; /* unprintable       */
  INT32 position;                       /* position code 0..4                  */
  WORD resolutionX, resolutionY;        /* dots per inch                       */
  FLOAT creep;                          /* creep amount (x pixels)             */
  DWORD half;                           /* 0 first half, 1 second half         */
  DWORD turnPage;                       /* the page is turned by 180 degrees   */
  BYTE turn180Mode;                     /* 0 never .. 3 always                 */
  DWORD creepShrinks;                   /* the creep shrinks the page          */
  DWORD landscape;                      /* the job is landscape                */
  DWORD imageShiftOn;                   /* the image shift applies             */
  FLOAT shiftX, shiftY;                 /* the shift (pixels)                  */
};

/* bkl_GetPageTransform: the page-to-device transform of the geometry's
 * half: 0, or -1 for a missing argument or a half other than 0 and 1. */
int bkl_GetPageTransform(Transform2x3 *out, const BookletGeometry *g);

/* bkl_CountSides: the side positions S of the part a..b. */
INT32 bkl_CountSides(INT32 a, INT32 b, BOOL cover);

/* bkl_PageAt: the page index at half h (0, 1) of side position c under
 * binding kind d, or kBookletBlank. */
INT32 bkl_PageAt(INT32 a, INT32 b, INT32 c, INT32 d, INT32 h, BOOL outsideFirst, BOOL cover);

/* bkl_SplitParts: without ranges, the number of parts of n pages at m
 * sheets a part (m below 1: one part of all pages; n of 0 or below: no
 * parts); with ranges (room for that many), fills them, from the end
 * backwards with the reverse switch, and returns 0. */
INT32 bkl_SplitParts(INT32 n, BOOL reverse, INT32 m, BookletRange *ranges);

/* bkl_IsPartComplete: 1 when the part a..b fills its m sheets, 2 when not
 * (m of 0 or below: 2). */
INT32 bkl_IsPartComplete(INT32 a, INT32 b, INT32 m, BOOL cover);

}  // namespace pdrv

#endif
