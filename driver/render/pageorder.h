/*
 * pageorder.h - the orders in which stored pages are played: in order,
 * reversed, the two passes of manual duplex, and the side order of a
 * booklet range under manual duplex; and the replay of one stored page
 * into the render back end.
 *
 * Positions are 0-based within the store's chunk.  Manual duplex: the
 * first pass plays the pages at odd positions (the backs) from the last
 * to the first, the second the even ones from the first to the last;
 * reverse order with manual duplex plays as manual duplex.
 */
#ifndef PDRV_RENDER_PAGEORDER_H
#define PDRV_RENDER_PAGEORDER_H

#include <vector>

#include "imposition.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* Pass codes of job_OrderPages. */
inline constexpr int kPassOnly = 0;   /* a job of one pass            */
inline constexpr int kPassFirst = 1;  /* manual duplex, first pass    */
inline constexpr int kPassSecond = 2; /* manual duplex, second pass   */

/* The positions 0..count-1 in the order they are played. */
std::vector<int> job_OrderPages(int count, bool reverse, int pass);
/* The sides 0..c-1 of a booklet range as manual duplex visits them:
 * the odd sides once descending, then the even ones once ascending;
 * the first pass keeps the odd sides, the second the even ones, a
 * pass of 0 keeps all. */
std::vector<int> job_BookletSideOrder(int c, int pass);

/* Replay flags. */
inline constexpr DWORD kReplaySetup = 1;
inline constexpr DWORD kReplayShow = 2;
inline constexpr DWORD kReplayEnd = 4;
inline constexpr DWORD kReplayTransform = 8;

/* job_ReplayPage: stored page `page` played through the player with its
 * records acted on by `flags`: with kReplayTransform each transform
 * record is composed with `cell` (the record applied first; as it is
 * without a cell); a page-setup record starts the back-end page from
 * `tray` when it is not 0, else from the record's tray, and gives back
 * its side index outside booklets and posters; the page's colour is its
 * own, or with `partner` (the other page of its side, -1 none) either's
 * colour.  0 or -1 (a record whose length is not its kind's fails the
 * page). */
int job_ReplayPage(RenderPdev *pdev, WORD page, DWORD flags, const Transform2x3 *cell = nullptr, SHORT tray = 0,
                   int partner = -1);
/* job_PlayStoredJob: the stored pages at job end: copies when the
 * driver collates, both passes of manual duplex, the covers; a booklet
 * through job_PlayBooklet, poster pages through their tiles.  A booklet
 * whose pages are not otherwise kept is played once (its front cover
 * went out with the job's start).  0 or -1. */
int job_PlayStoredJob(RenderPdev *pdev);
/* job_CountManualDuplexSides: before the header of a manual-duplex job:
 * the sides the passes will print (a booklet's walked as it is played,
 * nothing printed) give the side-2 start, copies x sides / 2.  0 or -1. */
int job_CountManualDuplexSides(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_PAGEORDER_H */
