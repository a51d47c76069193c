/*
 * imposed_play.cpp - booklet and poster jobs: their recording and their
 * play onto the sheets (imposed_play.h).
 *
 * Each stored page's row holds the sheet's paper block and the job's
 * orientation word as they were when the page was drawn; a page's half
 * or tile transform is computed from a copy of the imposition state
 * with that row, so nothing here changes the job's own state.
 */
#include "imposed_play.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "channel.h"
#include "jobctl.h"
#include "pageorder.h"
#include "pagesetup.h"
#include "pdev.h"
#include "pl/le.h"
#include "render_ctx.h"

namespace pdrv {

namespace {

constexpr DWORD kRowOrientationOffset = 32; /* uint32 after the paper block of a page row */
constexpr SHORT kJobTray = 0;               /* no tray override: the job's tray (item 13) */

JobProgress *Progress(RenderPdev *p) { return p && p->jobRecord ? &p->jobRecord->progress : nullptr; }

bool Recording(const JobProgress *g, INT32 kind) {
  return g && (g->storeFlags & kStoreRecording) && (g->storeFlags & kind);
}

/* The page row of the side being drawn: the sheet's paper block and the
 * orientation word. */
void BuildRow(const ImpositionState &s, BYTE row[kPageRowSize]) {
  memset(row, 0, kPageRowSize);
  job_StorePaperArea(s.sheet, row);
  pl_put32(row + kRowOrientationOffset, s.landscape);
}

/* A copy of the job's state with stored page `page`'s row. */
int RowState(RenderPdev *pdev, WORD page, ImpositionState *s) {
  BYTE row[kPageRowSize];
  if (chan_GetPageRow(pdev->channel, page, kPageRowSize, row) != 0) return -1;
  *s = pdev->imposition;
  job_LoadPaperArea(row, &s->sheet);
  s->landscape = pl_get32(row + kRowOrientationOffset) ? 1 : 0;
  return 0;
}

/* The store closed after its pages were played. */
int CloseStore(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g || (g->storeFlags & kStoreRecording)) return -1;
  const int r = chan_DeleteStore(pdev->channel);
  g->storeFlags = 0;
  return r;
}

/* A booklet side with no page on it. */
int BlankSide(RenderPdev *pdev, SHORT tray) {
  JobProgress *g = Progress(pdev);
  g->trayOverride = tray;
  int r = job_StartBackEndPage(pdev, TRUE);
  g->contentCode = 0;
  r |= rc_ShowPage(pdev->renderContext);
  r |= rc_EndPage(pdev->renderContext);
  g->trayOverride = 0;
  return r;
}

/* The transform of stored page `page` in booklet half `half`. */
int HalfTransform(RenderPdev *pdev, INT32 page, DWORD half, Transform2x3 *out) {
  ImpositionState s;
  if (RowState(pdev, WORD(page), &s) != 0) return -1;
  BookletGeometry b;
  job_BookletCellGeometry(s, page, half, &b);
  return bkl_GetPageTransform(out, &b);
}

/* The position code of an odd page, mirrored across the fold. */
INT32 MirroredPosition(INT32 p, bool landscape) {
  if (p < 0 || p > 4) return 4;
  static constexpr INT32 kLandscape[5] = {3, 2, 1, 0, 4}, kPortrait[5] = {1, 0, 3, 2, 4};
  return landscape ? kLandscape[p] : kPortrait[p];
}

}  // namespace

/* ---- recording ---- */

int job_BeginImposedSide(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g) return -1;
  JobSettings &j = pdev->job;
  if (!j.poster && !j.booklet) return 0;
  if (g->storeFlags & kStoreRecording) return -1;
  BYTE row[kPageRowSize];
  BuildRow(pdev->imposition, row);
  if (j.poster) {
    /* A poster page is played once per tile: kept for the job's order,
     * else a store of its own. */
    if (j.booklet || pdev->imposition.pagesPerSheet != 1) return -1;
    const WORD capacity = j.storePages ? kStoreCapacity : 1;
    return job_BeginRecording(pdev, kPosterKinds, capacity, row) == 0 ? 1 : -1;
  }
  if (!(g->storeFlags & kStoreOpen)) {
    /* A new booklet store: outside sheets first unless the model says. */
    j.bookletSideOrder = job_HasFeature(pdev, 1024) ? 0 : 1;
  } else if (DWORD(g->sides) != DWORD(g->storeFirst) + g->storeCount) {
    return -1; /* a page out of sequence */
  }
  return job_BeginRecording(pdev, kBookletKinds, kStoreCapacity, row) == 0 ? 1 : -1;
}

int job_EndImposedSide(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g) return -1;
  const JobSettings &j = pdev->job;
  if (!j.poster && !j.booklet) return 0;
  int r = job_EndRecording(pdev);
  OutputChannel *c = pdev->channel;
  if (r == 0 && !j.storePages && chan_IsStoreOpen(c) && c->pagesStored > 0) {
    if (j.poster) {
      r |= job_PlayPosterTiles(pdev, c->firstPage);
      r |= CloseStore(pdev);
    } else if (j.bookletDivide == 2 &&
               bkl_IsPartComplete(c->firstPage, INT32(c->firstPage) + c->pagesStored - 1, j.bookletSheets,
                                  j.firstPageAlone) == 1) {
      /* A part divided by count is played as soon as it is complete. */
      r |= job_PlayBooklet(pdev);
      r |= CloseStore(pdev);
    }
  }
  return r ? -1 : 1;
}

int job_SetSheetTransform(RenderPdev *pdev) {
  if (!pdev) return -1;
  if (Recording(Progress(pdev), kStoreTransform)) {
    static constexpr FLOAT kIdentity[6] = {1, 0, 0, 1, 0, 0};
    return job_SetTransform(pdev, kIdentity);
  }
  Transform2x3 t{};
  return imp_GetCurrentPageTransform(pdev, &t) == 0 ? job_SetTransform(pdev, t.m) : -1;
}

int job_ShowPage(RenderPdev *pdev) {
  if (!pdev) return -1;
  if (Recording(Progress(pdev), kStoreShowPage)) return chan_WriteRecord(pdev->channel, kRecordShowPage, 0, nullptr);
  return rc_ShowPage(pdev->renderContext);
}

int job_EndPageOutput(RenderPdev *pdev) {
  if (!pdev) return -1;
  if (Recording(Progress(pdev), kStoreEndPage)) return chan_WriteRecord(pdev->channel, kRecordEndPage, 0, nullptr);
  return rc_EndPage(pdev->renderContext);
}

/* ---- booklets ---- */

void job_BookletCellGeometry(const ImpositionState &state, INT32 page, DWORD half, BookletGeometry *out) {
  if (!out) return;
  /* The sheet as it is fed: a turned sheet's area is held turned with the
   * page, and the booklet arithmetic turns the sheet itself. */
  ImpositionState flat = state;
  flat.sheetTurned = 0;
  flat.sheet = job_FedArea(state.sheet, state.sheetTurned);
  SheetGeometry sheet, g;
  imp_BuildGeometry(flat, &sheet);
  imp_BuildGeometry(state, &g);
  BookletGeometry b{};
  b.sheetWidth = sheet.sheetWidth, b.sheetHeight = sheet.sheetHeight;
  b.x0 = sheet.x0, b.y1 = sheet.y1, b.x1 = sheet.x1, b.y0 = sheet.y0;
  b.sheetTurned = state.sheetTurned;
  b.pageWidth = g.pageWidth, b.pageHeight = g.pageHeight;
  b.pageLeft = g.pageLeft, b.pageBottom = g.pageBottom, b.pageRight = g.pageRight, b.pageTop = g.pageTop;
  b.marginLeft = g.marginLeft, b.marginRight = g.marginRight;
  b.marginTop = g.marginTop, b.marginBottom = g.marginBottom;
  b.position = page % 2 == 0 ? state.position : MirroredPosition(state.position, state.landscape != 0);
  b.resolutionX = state.resolutionX, b.resolutionY = state.resolutionY;
  b.creep = state.creepOn ? imp_ToPixels(INT32(state.creepAmount), state.resolutionX) : 0;
  b.half = half;
  b.turnPage = state.bindingKind == 2 ? 1 : 0;
  b.turn180Mode = state.turn180Mode;
  b.creepShrinks = state.creepKind ? 1 : 0;
  b.landscape = state.landscape ? 1 : 0;
  b.imageShiftOn = g.imageShiftOn;
  b.shiftX = g.shiftX, b.shiftY = g.shiftY;
  *out = b;
}

int job_PlayBooklet(RenderPdev *pdev) {
  JobRecord *rec = doc_Record(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!rec || !c || !(pdev->jobFlags & kJobOutputStarted) || !pdev->job.booklet || pdev->job.poster ||
      pdev->imposition.pagesPerSheet != 1 || !chan_IsStoreOpen(c))
    return -1;
  if (c->pagesStored == 0) return 0;
  const JobSettings &j = pdev->job;
  const INT32 first = c->firstPage, last = first + c->pagesStored - 1;
  const bool reverse = j.reverseOrder || (rec->progress.manualDuplexFlags & kDuplexFirstPass);
  std::vector<BookletRange> ranges;
  if (j.bookletDivide == 2 && j.storePages) {
    /* Parts of b pages; with first page alone the first holds two fewer. */
    const INT32 b = INT32(j.bookletSheets) * 4;
    if (b < 4) return -1;
    INT32 size = j.firstPageAlone && first == 0 ? b - 2 : b;
    for (INT32 at = first; at <= last; at += size, size = b) ranges.push_back({at, std::min(at + size - 1, last)});
    if (reverse) std::reverse(ranges.begin(), ranges.end());
  } else if (j.bookletDivide == 1) {
    const INT32 count = last - first + 1;
    ranges.resize(size_t(bkl_SplitParts(count, reverse, j.bookletSheets, nullptr)));
    if (bkl_SplitParts(count, reverse, j.bookletSheets, ranges.data()) != 0) return -1;
    for (BookletRange &r : ranges) r.first += first, r.last += first;
  } else {
    ranges.push_back({first, last});
  }
  int result = 0;
  for (const BookletRange &r : ranges) result |= job_PlayPageRange(pdev, r.first, r.last);
  return result;
}

int job_PlayPageRange(RenderPdev *pdev, INT32 first, INT32 last) {
  JobRecord *rec = doc_Record(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!rec || !c || !(pdev->jobFlags & kJobOutputStarted) || last < first) return -1;
  if (c->pagesStored == 0) return 0;
  const JobSettings &j = pdev->job;
  JobProgress &g = rec->progress;
  const INT32 sides = bkl_CountSides(first, last, j.firstPageAlone);
  if (sides <= 0) return -1;
  const INT32 passes = g.manualDuplexFlags & (kDuplexFirstPass | kDuplexSecondPass | kDuplexCounting);
  if (passes & kDuplexCounting) {
    g.manualDuplexSides = SHORT(g.manualDuplexSides + sides);
    return 0;
  }
  std::vector<int> order;
  if (passes) {
    order = job_BookletSideOrder(sides, passes & kDuplexFirstPass ? kPassFirst : kPassSecond);
  } else {
    for (int s = 0; s < sides; ++s) order.push_back(s);
  }
  const BOOL outsideFirst = (j.bookletSideOrder != 0) != (j.reverseOrder != 0);
  const INT32 binding = INT32(pdev->imposition.bindingKind);
  const SHORT keptSide = g.sideIndex;
  int result = 0;
  for (int s : order) {
    g.sideIndex = SHORT(s % 2);
    INT32 page[2];
    for (int k = 0; k < 2; ++k) page[k] = bkl_PageAt(first, last, s, binding, k, outsideFirst, j.firstPageAlone);
    if (page[0] == -1 || page[1] == -1) {
      result = -1;
      break;
    }
    /* The sheet holding the document's first page from the first-page tray. */
    auto holds = [&](INT32 p) { return page[0] == p || page[1] == p; };
    const bool cover = j.firstPageMode == 1 && (holds(0) || (!j.firstPageAlone && holds(1)));
    const SHORT tray = cover ? j.firstPageTray : kJobTray;
    const bool blank0 = page[0] == kBookletBlank, blank1 = page[1] == kBookletBlank;
    Transform2x3 cell[2];
    for (DWORD k = 0; k < 2; ++k)
      if (page[k] != kBookletBlank && HalfTransform(pdev, page[k], k, &cell[k]) != 0) result = -1;
    if (result != 0) break;
    if (blank0 && blank1) {
      if (!outsideFirst) result |= BlankSide(pdev, tray);
    } else if (blank0 || blank1) {
      const int k = blank0 ? 1 : 0;
      result |= job_ReplayPage(pdev, WORD(page[k]), kReplaySetup | kReplayShow | kReplayEnd | kReplayTransform,
                               &cell[k], tray);
    } else {
      /* The higher page starts the side, the lower one shows and ends it. */
      const int hi = page[0] > page[1] ? 0 : 1, lo = 1 - hi;
      result |= job_ReplayPage(pdev, WORD(page[hi]), kReplaySetup | kReplayTransform, &cell[hi], tray, page[lo]);
      result |= job_ReplayPage(pdev, WORD(page[lo]), kReplayShow | kReplayEnd | kReplayTransform, &cell[lo], tray);
    }
  }
  g.sideIndex = keptSide;
  if (pdev->renderContext) rc_ResetPageState(pdev->renderContext);
  return result;
}

/* ---- posters ---- */

int job_PlayPosterTiles(RenderPdev *pdev, WORD page) {
  JobRecord *rec = doc_Record(pdev);
  if (!rec || !pdev->channel) return -1;
  ImpositionState s;
  PosterTileRecord t{};
  if (RowState(pdev, page, &s) != 0 || imp_SetupPosterTile(&s, &t, pdev) != 0) return -1;
  /* The tiles in the record's scan order: rows by its step, columns across. */
  std::vector<std::pair<INT32, INT32>> tiles;
  for (INT32 r = t.firstRow;; r += t.rowStep) {
    for (INT32 col = 0; col < t.columns; col += t.columnStep) tiles.push_back({col, r});
    if (r == t.lastRow || t.rowStep == 0) break;
  }
  if (pdev->job.reverseOrder) std::reverse(tiles.begin(), tiles.end());
  /* A tile shows the enlarged page moved back by its column and row, in
   * the sheet's own axes (a tile is a sheet's printable area). */
  const SHORT keptSide = rec->progress.sideIndex;
  int result = 0;
  for (const auto &[col, r] : tiles) {
    Transform2x3 tile = t.transform;
    const FLOAT across = FLOAT(col) * t.tileWidth, down = FLOAT(r) * t.tileHeight;
    tile.m[4] = tile.m[4] - across;
    tile.m[5] = tile.m[5] - down;
    rec->progress.sideIndex = 0; /* every tile is a sheet of its own */
    result |= job_ReplayPage(pdev, page, kReplaySetup | kReplayTransform, &tile);
  }
  rec->progress.sideIndex = keptSide;
  if (pdev->renderContext) rc_ResetPageState(pdev->renderContext);
  return result;
}

}  // namespace pdrv
