/*
 * imposed_play.h - booklet and poster jobs: how their pages are recorded
 * into the page store and how they are played back onto the sheets.
 *
 * A booklet page is recorded with every record kind (page setup, show,
 * end, transform): when it is played, two pages share one sheet side,
 * the higher-numbered one starting the side and the lower one showing
 * and ending it, each drawn through its half's transform (the booklet
 * arithmetic of driver/imaging, booklet.h) with the creep at the fold.
 * A poster page is recorded with page-setup and transform records and
 * played once per tile, each tile through the poster's transform moved
 * by the tile's column and row.
 *
 * Page numbers are the side count at recording (absolute, as the page
 * store numbers its pages).  Results: 0 or -1 unless a line says
 * otherwise; a failed step is ORed into the result and the remaining
 * pages are still tried.
 */
#ifndef PDRV_RENDER_IMPOSED_PLAY_H
#define PDRV_RENDER_IMPOSED_PLAY_H

#include "booklet.h"
#include "imposition.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* Record kinds of a booklet and of a poster page (kStore* bits). */
inline constexpr INT32 kBookletKinds = 0x003E;
inline constexpr INT32 kPosterKinds = 0x0026;

/* job_BeginImposedSide: at a side's start: a poster or booklet page
 * begins its recording (the store opened as the job kind needs; a
 * booklet's side order decided when its store opens).  1 when the job
 * is a poster or booklet, 0 when it is neither, -1 on failure (a
 * booklet page out of sequence, a page already recording). */
int job_BeginImposedSide(RenderPdev *pdev);
/* job_EndImposedSide: at a side's end: the page's recording ends; a
 * poster page whose job keeps no pages is played through its tiles and
 * its store closed; a booklet divided by count whose pages are not kept
 * is played as soon as its part is complete.  1, 0 or -1 as above. */
int job_EndImposedSide(RenderPdev *pdev);

/* job_SetSheetTransform: the page's transform at its start: the identity
 * while the page is recorded with transform records (its cell is given
 * when it is played), else the current cell's. */
int job_SetSheetTransform(RenderPdev *pdev);
/* job_ShowPage, job_EndPageOutput: the page's show and end: a record
 * while a page is recorded with show-page (end-page) records, else the
 * render context's call. */
int job_ShowPage(RenderPdev *pdev);
int job_EndPageOutput(RenderPdev *pdev);

/* job_BookletCellGeometry: the booklet geometry of stored page `page` in
 * half `half` (0, 1) from a copy of the job's imposition state holding
 * the page's row (paper block and orientation word): the areas,
 * margins, resolution, creep, the 180-degree turn of binding kind 2, and
 * the position code (mirrored for odd pages: 0/3 and 1/2 in landscape,
 * else 0/1 and 2/3; values outside 0-4 become 4). */
void job_BookletCellGeometry(const ImpositionState &state, INT32 page, DWORD half, BookletGeometry *out);

/* job_PlayBooklet: the stored chunk as booklet ranges: parts of the
 * division by count (the job keeps its pages) or of the automatic
 * division (bkl_SplitParts), last first under reverse order or the first
 * manual-duplex pass; else one range.  -1 unless the output started and
 * the job is a booklet, one page a side, with its store open; 0 for an
 * empty store. */
int job_PlayBooklet(RenderPdev *pdev);
/* job_PlayPageRange: the sheet sides of the booklet range first..last:
 * each side's two cells (bkl_PageAt), the higher page starting the side,
 * the lower showing and ending it, a lone page doing both, a side with
 * no page sent blank (from the side's tray override, else the job's
 * tray) unless the side order is outside first; the first-page tray
 * overrides the side holding page 0 (or 1 without first page alone).
 * Under manual duplex the pass's sides only (odd sides descending, then
 * even ones ascending); the counting pass adds the sides to the
 * manual-duplex side count and plays nothing.  -1 for last < first, a
 * range of no sides or a page position the arithmetic refuses. */
int job_PlayPageRange(RenderPdev *pdev, INT32 first, INT32 last);
/* job_PlayPosterTiles: stored page `page` once per tile (columns x rows,
 * in the tile record's scan order, last first under reverse order), each
 * with page setup and the tile's transform.  -1 for a missing row or a
 * tile record the imposition refuses. */
int job_PlayPosterTiles(RenderPdev *pdev, WORD page);

}  // namespace pdrv

#endif /* PDRV_RENDER_IMPOSED_PLAY_H */
