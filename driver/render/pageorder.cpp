/*
 * pageorder.cpp - the play orders and the replay of stored pages
 * (pageorder.h).
 */
#include "pageorder.h"

#include <string.h>

#include "channel.h"
#include "jobctl.h"
#include "log.h"
#include "page_colour.h"
#include "pagesetup.h"
#include "pdev.h"
#include "pl/le.h"
#include "render_ctx.h"
#include "dl_player.h"
#include "imposed_play.h"

namespace pdrv {

namespace {

constexpr DWORD kReadPiece = 1024; /* the player reads at most this much at a time */

/* The copies the driver makes itself. */
int Copies(const JobSettings &j) { return j.driverCollates && j.copies > 1 ? j.copies : 1; }

/* A blank cover sheet sent while the stored pages play. */
int Cover(RenderPdev *pdev, SHORT tray) {
  if (pdev->renderContext) rc_ResetPageState(pdev->renderContext);
  return job_SendBlankSheet(pdev, tray, FALSE, FALSE);
}

}  // namespace

std::vector<int> job_OrderPages(int count, bool reverse, int pass) {
  std::vector<int> order;
  if (count <= 0) return order;
  if (pass == kPassFirst) {
    for (int p = (count - 1) | 1; p >= 1; p -= 2)
      if (p < count) order.push_back(p);
  } else if (pass == kPassSecond) {
    for (int p = 0; p < count; p += 2) order.push_back(p);
  } else if (reverse) {
    for (int p = count - 1; p >= 0; --p) order.push_back(p);
  } else {
    for (int p = 0; p < count; ++p) order.push_back(p);
  }
  return order;
}

std::vector<int> job_BookletSideOrder(int c, int pass) {
  std::vector<int> order;
  if (c <= 0) return order;
  if (pass != kPassSecond)
    for (int s = (c - 1) | 1; s >= 1; s -= 2)
      if (s < c) order.push_back(s);
  if (pass != kPassFirst)
    for (int s = 0; s < c; s += 2) order.push_back(s);
  return order;
}

int job_ReplayPage(RenderPdev *pdev, WORD page, DWORD flags, const Transform2x3 *cell, SHORT tray, int partner) {
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!c || !pdev->renderContext || chan_OpenStoredPage(c, page) != 0) return -1;
  job_LoadPageColour(pdev, page, partner); /* the side's colour as it was decided */
  const DWORD cache = rc_SetCacheEnabled(pdev->renderContext, 0);
  int result = 0;
  BYTE piece[kReadPiece];
  for (;;) {
    if (dl_Play(c, kReadPiece, piece) != 0) {
      result = -1;
      break;
    }
    PageRecordHeader h{};
    const int r = chan_NextRecord(c, &h);
    if (r == 3) break;
    if (r != 0 || chan_RecordLength(h.kind) != int(h.length)) {
      log_Printf(u"Replay: a stored page's record is damaged");
      result = -1;
      break;
    }
    BYTE data[kPageSetupRecordSize];
    if (chan_ReadRecordData(c, h.length, data) != h.length) {
      result = -1;
      break;
    }
    if (h.kind == kRecordPageSetup && (flags & kReplaySetup)) {
      JobRecord *rec = doc_Record(pdev);
      /* The side's paper, tray and side as they were when it was drawn. */
      job_LoadPaperArea(data + kSetupPaperOffset, &pdev->imposition.page);
      pdev->imposition.paperSource = SHORT(pl_get16(data + kSetupTrayOffset));
      const bool laidOut = pdev->job.booklet || pdev->job.poster; /* their sides are set by the play */
      if (rec && !laidOut) rec->progress.sideIndex = SHORT(pl_get16(data + kSetupSideOffset));
      if (rec) rec->progress.trayOverride = tray ? tray : SHORT(pl_get16(data + kSetupTrayOffset));
      result |= job_StartBackEndPage(pdev, data[3] == 1);
      if (rec) rec->progress.trayOverride = 0;
    } else if (h.kind == kRecordShowPage && (flags & kReplayShow)) {
      result |= rc_ShowPage(pdev->renderContext);
    } else if (h.kind == kRecordEndPage && (flags & kReplayEnd)) {
      result |= rc_EndPage(pdev->renderContext);
    } else if (h.kind == kRecordTransform && (flags & kReplayTransform)) {
      Transform2x3 m;
      for (int i = 0; i < 6; ++i) {
        const DWORD bits = pl_get32(data + 4 * i);
        memcpy(&m.m[i], &bits, 4);
      }
      if (cell) m = imp_Compose(m, *cell);
      result |= rc_SetAxis(pdev->renderContext, m.m);
    }
    if (result != 0) break;
  }
  if (c->cursor.state == 1) c->cursor = PageStoreCursor{};
  rc_SetCacheEnabled(pdev->renderContext, cache);
  return result;
}

int job_PlayStoredJob(RenderPdev *pdev) {
  JobRecord *rec = doc_Record(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!rec || !c || !chan_IsStoreOpen(c)) return -1;
  const JobSettings &j = pdev->job;
  if (!j.storePages && j.booklet) {
    /* A booklet kept only to be laid out: once, then the back cover.
     * (Other jobs that keep their pages, a fax sent per destination,
     * play them in order below.) */
    int r = job_PlayBooklet(pdev);
    if (j.backCover) r |= Cover(pdev, j.backCoverTray);
    return r;
  }
  const int copies = Copies(j);
  const int count = c->pagesStored;
  int result = 0;
  const int passes = j.manualDuplex ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    rec->progress.manualDuplexFlags = (rec->progress.manualDuplexFlags & kDuplexGivenUp) |
                                      (j.manualDuplex ? (pass == 0 ? kDuplexFirstPass : kDuplexSecondPass) : 0);
    const int code = j.manualDuplex ? (pass == 0 ? kPassFirst : kPassSecond) : kPassOnly;
    for (int copy = 0; copy < copies; ++copy) {
      /* The covers lead and end the pages as the order plays them. */
      const bool front = j.firstPageMode == 2;
      if (j.reverseOrder ? j.backCover : front) result |= Cover(pdev, j.reverseOrder ? j.backCoverTray : j.firstPageTray);
      if (j.booklet) result |= job_PlayBooklet(pdev);
      else
        for (int p : job_OrderPages(count, j.reverseOrder != 0, code))
          result |= j.poster ? job_PlayPosterTiles(pdev, WORD(c->firstPage + p))
                             : job_ReplayPage(pdev, WORD(c->firstPage + p), kReplaySetup | kReplayShow | kReplayEnd);
      if (j.reverseOrder ? front : j.backCover) result |= Cover(pdev, j.reverseOrder ? j.firstPageTray : j.backCoverTray);
    }
  }
  return result;
}

int job_CountManualDuplexSides(RenderPdev *pdev) {
  JobRecord *rec = doc_Record(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!rec || !c) return -1;
  JobProgress &g = rec->progress;
  int r = 0;
  INT32 sides = c->pagesStored;
  if (pdev->job.booklet) {
    /* The booklet's ranges walked as they will play, only counted. */
    const INT32 kept = g.manualDuplexFlags;
    g.manualDuplexFlags = (kept & kDuplexGivenUp) | kDuplexCounting;
    g.manualDuplexSides = 0;
    r = job_PlayBooklet(pdev);
    sides = g.manualDuplexSides;
    g.manualDuplexFlags = kept;
  }
  g.manualDuplexSides = SHORT(Copies(pdev->job) * (sides / 2));
  return r;
}

}  // namespace pdrv
