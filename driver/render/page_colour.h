/*
 * page_colour.h - the colour of each page of a job: the page colour
 * state that tells the drawing layer whether a page still needs colour
 * detection, the job's page colour record (PageColorSet of the imaging
 * side, defined once) with its counting and limit, the colour code a
 * side is set up with, and the automatic-colour page store: a side whose
 * colour is not known while it is drawn is recorded, then replayed once
 * its colour is decided (at the side's end, or early at the first
 * drawing call after the colour was found, the rest then drawn directly).
 *
 * Colour codes: 1 monochrome, 2 colour (with colour counting: colours x
 * 16 + 2), 3 other (a blank side of a fixed colour mode).  Page colour
 * modes: 0 undecided, 1 monochrome, 2 colour, 3 other.  Results: 0 or -1.
 */
#ifndef PDRV_RENDER_PAGE_COLOUR_H
#define PDRV_RENDER_PAGE_COLOUR_H

#include "rotate.h" /* PageColorSet, the detection arithmetic (driver/imaging) */
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* The 76-byte page colour record as stored in a page row: collecting 0,
 * count 4, capacity 6, mode 8, slots from 12 (0xFFFFFF when empty). */
inline constexpr DWORD kColourRecordBytes = 76;
inline constexpr DWORD kEmptyColourSlot = 0xFFFFFF;
inline constexpr WORD kColourLimitMax = 15; /* colours x 16 + 2 fits a byte */
/* Where the page row keeps the page's colour (after the paper block and
 * the orientation word). */
inline constexpr DWORD kRowColourRecord = 36;
inline constexpr DWORD kRowColourMode = 112;

/* job_ResetColourRecord: empty slots; collecting with `counting`,
 * capacity the limit (at most 15), mode the limit flag. */
void job_ResetColourRecord(PageColorSet *set, BOOL counting, WORD limit, INT32 limitFlag);
/* The record in its stored little-endian form and back. */
void job_StoreColourRecord(const PageColorSet &set, BYTE out[kColourRecordBytes]);
void job_LoadColourRecord(const BYTE in[kColourRecordBytes], PageColorSet *set);

/* ---- page colour state (the imaging side asks these) ---- */
/* job_SetPageColourMode: 0..3; other values fail. */
int job_SetPageColourMode(RenderPdev *pdev, INT32 mode);
/* job_PageColourDecided: false only while a sheet is open and its page
 * colour mode is still 0. */
BOOL job_PageColourDecided(const RenderPdev *pdev);
/* job_PageColourPending: undecided and the automatic colour switch (item
 * 1289) off: the exact gray test applies, else the tolerant one. */
BOOL job_PageColourPending(const RenderPdev *pdev);
/* job_SetPageColour: an undecided page becomes colour (2); -1 otherwise. */
int job_SetPageColour(RenderPdev *pdev);

/* img_TrackPageColor: tests one image for colour while the page's colour
 * is undecided (format 4 at 24 bits: B, G, R pixels; format 11 at 1, 4,
 * 8 bits with `entries` 4-byte palette entries B, G, R, unused), marks a
 * colour page, and adds the image's colours to `set` while it collects.
 * *answer: 1 colour, 2 or 3 gray (exact, tolerant), 4 not tested.  0, or
 * -1 for a missing argument, an image that could not be tested when a
 * test was due, or a mark or collection that failed. */
int img_TrackPageColor(INT32 *answer, PageColorSet *set, RenderPdev *pdev, const BYTE *pixels, UINT32 width,
                       UINT32 height, const BYTE *palette, UINT32 entries, int format, int bitsPerPixel);

/* job_TakeApplicationImage: an application's own image drawn on the
 * side: an undecided side becomes colour, and its colours are no longer
 * counted (they cannot be known). */
void job_TakeApplicationImage(RenderPdev *pdev);

/* ---- the colour of a side ---- */
/* job_SideColourCode: the colour code of the side being set up (blank:
 * 3 in a fixed colour mode, else 1) and the colours counted for the job
 * information (0 unless counting completed on a colour side).  0, or -1
 * for a page colour mode outside 0-2 in automatic mode. */
int job_SideColourCode(RenderPdev *pdev, BOOL blank, BYTE *code, INT32 *colours);
/* job_LoadPageColour: before stored page `page` is replayed: the page
 * colour mode and record of its row (merged with `partner`'s when that
 * is not -1) become the job's.  0 or -1. */
int job_LoadPageColour(RenderPdev *pdev, WORD page, int partner = -1);
/* job_PutPageColour: the page colour mode and record into the row of the
 * page being recorded.  0 or -1. */
int job_PutPageColour(RenderPdev *pdev);

/* ---- the automatic-colour store ---- */
/* job_BeginColourPage: at a side's start: the page colour record reset
 * with the job's counting, limit and flag; in automatic colour mode a
 * side not recorded otherwise (no poster, booklet, kept pages) is
 * recorded alone into a one-page store.  0 or -1. */
int job_BeginColourPage(RenderPdev *pdev);
/* job_EndColourPage: at a side's end (after its show and end): a side of
 * a one-page store is ended, replayed once and the store deleted; a kept
 * side gets its colour in its row.  0 or -1. */
int job_EndColourPage(RenderPdev *pdev);
/* job_CheckEarlyReplay: on every drawing call: once a one-page store's
 * side is decided (and colours are not counted), what was recorded is
 * replayed and the store deleted; the rest of the side goes directly.
 * 0 or -1. */
int job_CheckEarlyReplay(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_PAGE_COLOUR_H */
