/*
 * jobctl.cpp - the print job's state machine (jobctl.h): DrvStartDoc's
 * three job steps, pages opened lazily at the first drawing call (or at
 * DrvSendPage, so an untouched page still prints blank), sides and
 * sheets counted, pages recorded into the page store when they must
 * wait (reverse order, manual duplex, copies collated by the driver) and
 * replayed at job end, and the job released once whatever happened.
 */
#include "jobctl.h"

#include <string.h>

#include "app_escapes.h"
#include "backend.h"
#include "channel.h"
#include "colour_cms.h"
#include "dmalink.h"
#include "ddd_query.h"
#include "escape.h"
#include "faxjob.h"
#include "formfile.h"
#include "gfx_draw.h"
#include "gfx_image.h"
#include "imposed_play.h"
#include "jobframe.h"
#include "jobinfo.h"
#include "kernel32.h"
#include "log.h"
#include "page_colour.h"
#include "pageorder.h"
#include "pagesetup.h"
#include "pathcheck.h"
#include "pdev.h"
#include "pending_images.h"
#include "pl/le.h"
#include "render_ctx.h"
#include "resfile.h"
#include "spool.h"

namespace pdrv {

namespace {

constexpr WORD kPageOptionEntry = 6;     /* header entry: the back end's page option */
constexpr DWORD kDdiClearedAtStart = 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x400000;

JobProgress *Progress(RenderPdev *p) { return p && p->jobRecord ? &p->jobRecord->progress : nullptr; }

/* The PDEV's job flags and the record's, kept as one. */
void SetJobFlags(RenderPdev *p, DWORD flags) {
  p->jobFlags = flags;
  if (JobProgress *g = Progress(p)) g->jobFlags = INT32(flags);
}

bool Aborted(const RenderPdev *p) { return (p->jobFlags & kJobAborted) != 0; }
bool Open(const RenderPdev *p) { return (p->jobFlags & kJobOpen) != 0; }
bool Recording(const RenderPdev *p) {
  const JobRecord *r = p->jobRecord;
  return r && (r->progress.storeFlags & kStoreRecording);
}

void FreeObjects(RenderPdev *p) {
  if (p->renderContext) rc_Destroy(p->renderContext);
  p->renderContext = nullptr;
  if (p->jobInfo) jinfo_Free(p->jobInfo);
  p->jobInfo = nullptr;
  if (JobRecord *r = p->jobRecord) {
    if (r->headerSettings) GlobalFree(r->headerSettings);
    r->headerSettings = nullptr;
  }
  fax_FreeJobState(p);         /* the fax list and state             */
  job_EndMonitorJob(p, FALSE); /* not run: the job did not end well */
  esc_FreeAppData(p);          /* the job's application data block   */
}

/* The 56-byte page-setup record of the current side. */
int BuildSetupRecord(RenderPdev *p, BOOL blank, BYTE out[kPageSetupRecordSize]) {
  memset(out, 0, kPageSetupRecordSize);
  WORD code = 0;
  BOOL sendSize = FALSE;
  FLOAT w = 0, h = 0;
  if (job_GetPaperCode(p, &code, &sendSize, &w, &h) != 0) return -1;
  out[0] = BYTE(p->job.colourMode == 2 ? 2 : 1);
  const JobProgress *g = Progress(p);
  const SHORT tray = job_SideTray(p);
  out[1] = job_TrayCode(p, tray);
  out[2] = BYTE(code);
  out[3] = blank ? 1 : 0; /* reserved in the format: our blank-side mark */
  if (sendSize) {
    DWORD bits;
    memcpy(&bits, &w, 4);
    pl_put32(out + 4, bits);
    memcpy(&bits, &h, 4);
    pl_put32(out + 8, bits);
  }
  job_StorePaperArea(p->imposition.page, out + kSetupPaperOffset);
  pl_put16(out + kSetupTrayOffset, WORD(tray));
  pl_put16(out + kSetupSideOffset, WORD(g ? g->sideIndex : 0));
  return 0;
}

/* The page setup of the side: recorded while a page is recorded with
 * page-setup records, else sent. */
int SendSheetSetup(RenderPdev *p, BOOL blank) {
  JobProgress *g = Progress(p);
  if (g && (g->storeFlags & kStoreRecording) && (g->storeFlags & kStorePageSetup)) {
    BYTE record[kPageSetupRecordSize];
    if (BuildSetupRecord(p, blank, record) != 0) return -1;
    return chan_WriteRecord(p->channel, kRecordPageSetup, kPageSetupRecordSize, record);
  }
  return job_StartBackEndPage(p, blank);
}

/* Recording of one side when the job keeps its pages. */
int BeginStoredSide(RenderPdev *p) {
  JobProgress *g = Progress(p);
  if (!g || !(p->job.storePages || p->job.formRegistration || fax_IsPerDestination(p))) return 0;
  BYTE row[kPageRowSize] = {};
  memcpy(row, g->firstPaper, 32);
  return job_BeginRecording(p, kStoreKeep | kStorePageSetup, kStoreCapacity, row);
}

int EndStoredSide(RenderPdev *p) { return job_EndRecording(p); }

int StartSheet(RenderPdev *p) {
  JobProgress *g = Progress(p);
  if (!g) return -1;
  SetJobFlags(p, p->jobFlags | kJobSheetOpen);
  g->pageColourMode = p->appEscapes.mode ? p->appEscapes.variant : p->job.colourMode;
  if (p->job.resetStatePerSheet && p->renderContext) rc_ResetState(p->renderContext);
  if (p->renderContext) rc_ResetPageState(p->renderContext);
  if (g->sides > 0) {
    /* A paper or tray change completes a two-sided sheet early. */
    BOOL changed = FALSE, paperChanged = FALSE;
    if (job_CheckPageChange(p, &changed, &paperChanged) != 0) return -1;
    if (changed && p->job.sides == 2 && job_CompleteSheet(p, job_NeedsBlankBack(p, 0)) != 0) return -1;
    if (changed || g->sideIndex >= p->job.sides) {
      ++g->sheets;
      g->sideIndex = 0;
    }
  }
  if (p->job.insertSheets && g->sideIndex == 0) {
    /* Blank sheets from the insert tray before the sheets listed. */
    const SHORT coming = SHORT(g->sheets + 1);
    for (SHORT &before : p->job.insertBefore) {
      if (before == 0 || before != coming) continue;
      before = 0;
      if (job_SendBlankSheet(p, p->job.insertTray, TRUE, job_NeedsBlankBack(p, 2)) != 0) return -1;
    }
    if (g->sideIndex >= p->job.sides) {
      ++g->sheets;
      g->sideIndex = 0;
    }
  }
  /* Booklet and poster pages are recorded in their own way. */
  const int imposed = job_BeginImposedSide(p);
  if (imposed < 0 || (imposed == 0 && BeginStoredSide(p) != 0)) return -1;
  if (job_BeginColourPage(p) != 0) return -1; /* an automatic-colour side waits in a store of its own */
  /* The side's tray is the current one (the first-page tray included):
   * the tray decision made it so. */
  return SendSheetSetup(p, FALSE);
}

}  // namespace

JobRecord *doc_Record(const RenderPdev *pdev) { return pdev ? pdev->jobRecord : nullptr; }

int job_BeginRecording(RenderPdev *pdev, INT32 kinds, WORD capacity, const BYTE row[kPageRowSize]) {
  JobProgress *g = Progress(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!g || !c || !row || kinds == 0 || (kinds & ~0x3E) != 0) return -1;
  if (!(g->storeFlags & kStoreOpen)) {
    if (chan_OpenStore(c, g->sides, kPageRowSize, capacity) != 0) return -1;
    g->storeFlags = kStoreOpen;
    g->storeFirst = g->sides;
    g->storeCount = 0;
  }
  if (g->storeFlags != kStoreOpen || chan_BeginStoredPage(c, g->sides) != 0) return -1;
  g->storeFlags = kStoreOpen | kStoreRecording | kinds;
  return chan_PutPageRow(c, g->sides, kPageRowSize, row);
}

int job_EndRecording(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g || !(g->storeFlags & kStoreRecording)) return 0;
  int r = job_PutPageColour(pdev); /* the side's colour kept in its row */
  r |= chan_EndStoredPage(pdev->channel);
  g->storeFlags = kStoreOpen;
  ++g->storeCount;
  return r;
}

/* ---- DrvStartDoc's steps ---- */

int doc_InitJob(RenderPdev *pdev, HANDLE printer) {
  if (!pdev) return -1;
  if (!pdev->jobRecord) {
    pdev->jobRecord = static_cast<JobRecord *>(GlobalAlloc(GPTR, sizeof(JobRecord)));
    if (!pdev->jobRecord) return -1;
  }
  int r = job_ReadSettings(pdev);
  memset(&pdev->jobRecord->progress, 0, sizeof(JobProgress));
  pdev->imposition = ImpositionState{};
  SetJobFlags(pdev, 0);
  pdev->job.printerHandle = printer;
  fax_DropList(pdev);
  if (!pdev->channel) {
    pdev->channel = chan_Create(util_GetResourceModule());
    if (!pdev->channel) return -1;
  }
  chan_ResetStore(pdev->channel);
  return r;
}

int doc_OpenJob(RenderPdev *pdev, const WCHAR *documentName, const WCHAR *) {
  if (!pdev || !pdev->channel || !pdev->context) return -1;
  SetJobFlags(pdev, pdev->jobFlags & ~kJobAborted);
  const DWORD option = ddd_GetHeaderValue(&pdev->context->primary, kPageOptionEntry, 4, 0);
  if (!pdev->renderContext) pdev->renderContext = rc_Create(pdev, option);
  int r = pdev->renderContext ? 0 : -1;
  SetJobFlags(pdev, kJobOpen);
  if (JobProgress *g = Progress(pdev)) {
    g->storeFlags = g->manualDuplexFlags = 0;
    job_ResetColourRecord(&g->colour, FALSE, 0, 0); /* no counting, limit 0 */
    pdev->jobRecord->colourAnswer = 0;
  }
  if (documentName && documentName[0]) util_CopyWideTextPadded(pdev->job.documentName, documentName, 261);
  if (!pdev->jobInfo) pdev->jobInfo = jinfo_Create();
  else jinfo_Reset(pdev->jobInfo);
  if (!pdev->jobInfo) r = -1;
  if (!pdev->pendingImages && icache_Create(&pdev->imageFile, &pdev->pendingImages, util_GetResourceModule()) != 0)
    r = -1;
  if (r == 0 && cms_Open(pdev, util_GetResourceModule()) != kCmsOk) r = -1;
  if (r != 0) return -1;
  return chan_OpenPrinter(pdev->channel, pdev->job.printerHandle);
}

int doc_SetJobId(RenderPdev *pdev, DWORD jobId) {
  if (!pdev) return -1;
  pdev->jobId = jobId;
  if (pdev->jobRecord) {
    pdev->jobRecord->spoolerJobId = jobId;
    pdev->jobRecord->monitorJob = 0;
  }
  return 0;
}

int doc_IsPageOpen(const RenderPdev *pdev) {
  return pdev && (pdev->jobFlags & (kJobOpen | kJobOutputStarted)) == (kJobOpen | kJobOutputStarted);
}

/* ---- pages ---- */

int doc_StartOutput(RenderPdev *pdev) {
  if (!pdev || Aborted(pdev) || !Open(pdev) || Recording(pdev)) return -1;
  SetJobFlags(pdev, pdev->jobFlags | kJobOutputStarted);
  JobRecord *rec = pdev->jobRecord;
  int r = esc_ApplyAppOverrides(pdev);
  r |= job_ReadSettings(pdev);
  if (!rec->headerSettings) rec->headerSettings = static_cast<BYTE *>(GlobalAlloc(GPTR, sizeof(SettingsBlock)));
  if (!rec->headerSettings) r = -1;
  else memcpy(rec->headerSettings, &pdev->settings, sizeof(SettingsBlock));
  if (r == 0 && pdev->job.manualDuplex) pdev->job.reverseOrder = 0; /* manual duplex wins */
  if (r == 0) r = job_ReadPaperAreas(pdev);
  if (r == 0 && pdev->renderContext) {
    rc_ResetState(pdev->renderContext);
    rc_ResetPageState(pdev->renderContext);
  }
  /* A fax job sent per destination keeps its pages and its paper. */
  if (r == 0 && fax_IsPerDestination(pdev)) r = fax_ReadFaxPaper(pdev);
  /* Manual duplex and form registration start their output at job end. */
  else if (r == 0 && !pdev->job.manualDuplex && !pdev->job.formRegistration) {
    r = job_StartJobOutput(pdev, 0);
    if (r == 0) r = fax_StartOutput(pdev); /* a fax job's cover first */
    /* A blank front cover, unless the pages are stored (the replay
     * places it). */
    if (r == 0 && pdev->job.firstPageMode == 2 && !pdev->job.storePages)
      r = job_SendBlankSheet(pdev, pdev->job.firstPageTray, FALSE, FALSE);
  }
  if (r != 0) doc_Abort(pdev);
  return r;
}

int doc_BeginPage(RenderPdev *pdev) {
  if (!pdev || Aborted(pdev) || !Open(pdev) || (pdev->jobFlags & kJobPageOpen)) return -1;
  if (!(pdev->jobFlags & kJobOutputStarted)) {
    if (doc_StartOutput(pdev) != 0 || Aborted(pdev)) return -1;
  }
  if (fax_IsCoverOnly(pdev)) return 0; /* only the cover is sent */
  int r = job_RefreshPageSettings(pdev);
  if (r == 0 && !(pdev->jobFlags & kJobSheetOpen)) r = StartSheet(pdev);
  if (r == 0) {
    SetJobFlags(pdev, pdev->jobFlags | kJobPageOpen);
    JobProgress *g = Progress(pdev);
    if (g) g->contentCode = 2;
    /* Several pages a side: the page goes into its cell; a page recorded
     * with transform records gets its cell when it is played. */
    if (g && (pdev->job.nUp > 1 || (g->storeFlags & kStoreTransform))) {
      pdev->impositionCell = g->cellsOnSide;
      pdev->impositionSide = WORD(g->sideIndex % 2);
      r = job_SetSheetTransform(pdev);
    }
  }
  if (r != 0) doc_Abort(pdev);
  return r;
}

int doc_EnsurePage(RenderPdev *pdev) {
  if (!pdev || Aborted(pdev) || !Open(pdev)) return -1;
  if (doc_InOverlayDrawing(pdev)) return 0;
  int r = 0;
  if (!(pdev->jobFlags & kJobPageOpen)) {
    r = doc_BeginPage(pdev);
    if (r == 0 && !(pdev->jobFlags & kJobPageOpen)) return -1; /* cover only: no drawing */
  }
  if (r == 0) r = job_CheckEarlyReplay(pdev); /* a side whose colour is known stops waiting */
  if (r == 0) return 0;
  pdev->ddiFlags |= kDdiJobFailed;
  return -1;
}

int job_EndSheet(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g || (pdev->jobFlags & kJobPageOpen)) return -1;
  int r = 0;
  if (!pdev->job.formRegistration) r |= job_ShowPage(pdev);
  r |= job_EndPageOutput(pdev);
  r |= job_EndColourPage(pdev); /* a side that waited for its colour is played now */
  const int imposed = job_EndImposedSide(pdev);
  r |= imposed < 0 ? -1 : imposed == 0 ? EndStoredSide(pdev) : 0;
  g->cellsOnSide = 0;
  ++g->sides;
  ++g->sideIndex;
  SetJobFlags(pdev, pdev->jobFlags & ~kJobSheetOpen);
  return r;
}

int job_EndPage(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g) return -1;
  if (!(pdev->jobFlags & kJobPageOpen)) {
    if (pdev->job.skipBlankPages) return 0; /* nothing printed, nothing counted */
    if (doc_EnsurePage(pdev) != 0) return -1;
  }
  SetJobFlags(pdev, pdev->jobFlags & ~(kJobPageOpen | kJobContinued));
  ++g->logicalPages;
  ++g->cellsOnSide;
  const WORD cells = pdev->job.nUp ? pdev->job.nUp : 1;
  return g->cellsOnSide >= cells ? job_EndSheet(pdev) : 0;
}

int doc_EndPage(RenderPdev *pdev) {
  if (!pdev || Aborted(pdev)) return -1;
  if (fax_IsCoverOnly(pdev)) {
    /* The cover is the job's one page. */
    const JobProgress *g = Progress(pdev);
    int r = 0;
    if (g && g->logicalPages == 0 && !(pdev->jobFlags & kJobOutputStarted)) r = doc_StartOutput(pdev);
    return r;
  }
  const int r = job_EndPage(pdev);
  if (r != 0) doc_Abort(pdev);
  return r;
}

namespace {

int BlankSide(RenderPdev *pdev, SHORT tray, BOOL store) {
  JobProgress *g = Progress(pdev);
  if (!g) return -1;
  g->trayOverride = tray;
  int r = store ? BeginStoredSide(pdev) : 0;
  r |= store ? SendSheetSetup(pdev, TRUE) : job_StartBackEndPage(pdev, TRUE);
  g->contentCode = 0;
  r |= rc_ShowPage(pdev->renderContext);
  r |= rc_EndPage(pdev->renderContext);
  if (store) r |= EndStoredSide(pdev);
  g->trayOverride = 0;
  ++g->sides;
  ++g->sideIndex;
  return r;
}

}  // namespace

int job_SendBlankPage(RenderPdev *pdev, SHORT tray) { return BlankSide(pdev, tray, TRUE); }

int job_SendBlankSheet(RenderPdev *pdev, SHORT tray, BOOL store, BOOL back) {
  JobProgress *g = Progress(pdev);
  if (!g) return -1;
  if (g->sideIndex % 2 == 1 && pdev->job.sides == 2) {
    /* The sheet under way is completed first. */
    ++g->sideIndex;
  }
  if (g->sideIndex >= pdev->job.sides) {
    ++g->sheets;
    g->sideIndex = 0;
  }
  int r = BlankSide(pdev, tray, store);
  if (back && pdev->job.sides == 2) r |= BlankSide(pdev, tray, store);
  g->sideIndex = pdev->job.sides; /* the next side starts another sheet */
  return r;
}

int job_StartBackEndPage(RenderPdev *pdev, BOOL blank) {
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!c || !c->backEnd || !pdev->renderContext) return -1;
  BackEndState *s = c->backEnd;
  const JobProgress *g = Progress(pdev);
  BYTE colourCode = 1;
  INT32 colours = 0;
  if (job_SideColourCode(pdev, blank, &colourCode, &colours) != 0) return -1;
  const BOOL colour = pdev_GetItem(pdev, 270) != 1 && colourCode != 1;
  WORD code = 0;
  BOOL custom = FALSE;
  if (job_GetPaperCode(pdev, &code, &custom, nullptr, nullptr) != 0) return -1;
  const SHORT tray = job_SideTray(pdev);
  doc_FillPageBlocks(pdev, colour, job_TrayCode(pdev, tray), pdev_GetItem(pdev, 266), custom, blank);
  s->page.paperCode = code;
  s->page.side = WORD(pdev->job.sides == 2 ? (g && g->sideIndex % 2 ? 2 : 1) : 0);
  if (pdev->jobInfo && (!pdev->job.formRegistration || pdev->jobInfo->pages.empty())) {
    const INT32 w = pdev_UnitsToMicrons(DWORD(pdev->physicalPaper.width)) / 100,
                h = pdev_UnitsToMicrons(DWORD(pdev->physicalPaper.height)) / 100;
    const INT32 duplex = pdev->job.booklet ? 2 : pdev->job.sides == 2 ? (pdev_GetItem(pdev, 16) == 3 ? 2 : 1) : 0;
    if (jinfo_AddPage(pdev->jobInfo, blank ? 3 : colour ? 1 : 2, colours, tray, duplex, w, h, custom) != 0)
      return -1;
  }
  return rc_StartPage(pdev->renderContext);
}

void doc_FillPageBlocks(RenderPdev *pdev, BOOL colour, WORD tray, WORD bin, BOOL custom, BOOL blank) {
  BackEndState *s = pdev && pdev->channel ? pdev->channel->backEnd : nullptr;
  if (!s) return;
  static_assert(sizeof(KrPageBlock) == 48 && sizeof(KrPageExtraBlock) == 20, "page blocks");
  s->page = KrPageBlock{};
  s->page.size = sizeof(KrPageBlock);
  s->page.paperCode = custom ? kPaperCodeCustom : pdev_GetItem(pdev, 8);
  /* The sheet of the side: the page area (restored by a replay), or the
   * sheet area for the application's own size, both as the paper is fed.
   * On a turned sheet a page drawn as it stands keeps the application's
   * turned page; cells, tiles and halves are placed on the sheet as fed. */
  const ImpositionState &imp = pdev->imposition;
  const PaperArea area = imp.page.paperId == 267 ? job_FedArea(imp.sheet, imp.sheetTurned) : imp.page;
  INT32 w = area.width, h = area.height;
  const bool imposedSide = pdev->job.nUp > 1 || pdev->job.poster || pdev->job.booklet;
  if (imp.sheetTurned && !imposedSide) std::swap(w, h);
  if (w > 0 && h > 0) {
    s->page.width = FLOAT(be_MulDivRound(w, 600, 254));
    s->page.length = FLOAT(be_MulDivRound(h, 600, 254));
  } else {
    s->page.width = FLOAT(pdev_UnitsToDots(DWORD(pdev->physicalPaper.width), 600));
    s->page.length = FLOAT(pdev_UnitsToDots(DWORD(pdev->physicalPaper.height), 600));
  }
  if (custom) {
    /* The custom size in 0.1 mm, from the page area's millimetres. */
    s->page.customMark = 2;
    s->page.customWidth = DWORD(w > 0 ? w : pdev_UnitsToMicrons(DWORD(pdev->physicalPaper.width)) / 100);
    s->page.customLength = DWORD(h > 0 ? h : pdev_UnitsToMicrons(DWORD(pdev->physicalPaper.height)) / 100);
  }
  s->page.paperCode2 = tray;
  s->page.item266 = bin;
  s->page.lastFlag = blank ? 1 : 0;
  s->page.offsetX = FLOAT(pdev_UnitsToDots(DWORD(pdev->physicalPaper.left), 600));
  s->page.offsetY = FLOAT(pdev_UnitsToDots(DWORD(pdev->physicalPaper.top), 600));
  s->pageExtra = KrPageExtraBlock{};
  s->pageExtra.size = sizeof(KrPageExtraBlock);
  s->pageExtra.colourKind = colour ? kKrPageColour : kKrPageMonochrome;
  /* The back turn of the sheet's tray, and the rotation code: 3 when the
   * model turns pages itself (feature 0xFFFF003D) and this side's turn
   * differs from the page's. */
  BOOL backTurn = FALSE;
  if (imp_NeedsBackTurn(pdev, &imp, &backTurn) != 0) backTurn = FALSE;
  s->page.flag = backTurn ? 1 : 0;
  WORD rotation = 1;
  if (job_HasFeature(pdev, 0xFFFF003D)) {
    const WORD orientation = pdev_GetItem(pdev, 7) == 2 ? 2 : 1;
    const bool turnedPage = orientation == WORD(backTurn + 1);
    if (pdev->job.nUp <= 1) rotation = pdev->job.booklet == !turnedPage ? 1 : 3;
    else rotation = (backTurn != 0) != (imp.cellsTurned != 0) ? 3 : 1;
  }
  s->pageExtra.pageKind = rotation;
  /* A monochrome side sets the colour block's code 4; others keep the
   * code the block was built with. */
  if (s->colour) s->colour->colourCode = colour ? s->colourCodeAtOpen : 4;
}

int doc_ResetRenderState(RenderPdev *pdev, BOOL full) {
  if (!pdev || !pdev->renderContext) return -1;
  if (full) rc_ResetState(pdev->renderContext);
  return rc_ResetPageState(pdev->renderContext);
}

/* ---- job end ---- */

int doc_Finish(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!pdev || !g || Aborted(pdev) || !Open(pdev)) return -1;
  int r = 0;
  if (pdev->jobFlags & kJobPageOpen) {
    r |= job_EndPage(pdev);
    if (pdev->jobFlags & kJobPageOpen) return -1;
  }
  if (pdev->jobFlags & kJobSheetOpen) {
    r |= job_EndSheet(pdev);
    if (pdev->jobFlags & kJobSheetOpen) return -1;
  }
  /* (Booklet and poster sides are laid out when they are played.) */
  const bool imposed = pdev->job.booklet || pdev->job.poster;
  if (pdev->job.sides == 2 && !imposed && g->logicalPages > 0 && g->sideIndex % 2 == 1)
    r |= job_SendBlankPage(pdev);
  ++g->sheets;
  OutputChannel *c = pdev->channel;
  if (g->logicalPages > 0) {
    if ((g->storeFlags & kStoreOpen) && pdev->job.formRegistration) {
      /* The form: its first page once, into the form file as well. */
      if (!pdev->job.escapeWord) r |= doc_OpenFormFile(pdev); /* DRVESC_SET_JOB_FLAG */
      r |= job_StartJobOutput(pdev, 0);
      r |= job_ReplayPage(pdev, c->firstPage, kReplaySetup);
      r |= job_EndJobOutput(pdev);
      if (c->outputFile != INVALID_HANDLE_VALUE) r |= chan_CloseFileCopy(c);
      r |= chan_DeleteStore(c);
      g->storeFlags = 0;
    } else if ((g->storeFlags & kStoreOpen) && fax_IsPerDestination(pdev)) {
      r |= job_SendFaxPerDestination(pdev);
      r |= chan_DeleteStore(c);
      g->storeFlags = 0;
    } else if (g->storeFlags & kStoreOpen) {
      if (pdev->job.manualDuplex || (g->manualDuplexFlags & kDuplexGivenUp)) {
        r |= job_CountManualDuplexSides(pdev);
        r |= job_StartJobOutput(pdev, 0);
      }
      r |= job_PlayStoredJob(pdev);
      r |= job_EndJobOutput(pdev);
      r |= chan_DeleteStore(c);
      g->storeFlags = 0;
    } else {
      if (pdev->job.backCover) {
        if (pdev->renderContext) rc_ResetPageState(pdev->renderContext);
        r |= job_SendBlankSheet(pdev, pdev->job.backCoverTray, FALSE, FALSE);
      }
      r |= job_EndJobOutput(pdev);
    }
  }
  if (pdev->faxModel) {
    const WCHAR *transfer = pdev_GetItemText(pdev, 375);
    if (transfer && transfer[0]) {
      if (store_IsSafeSettingsPath(transfer, MAX_PATH)) DeleteFileW(transfer);
      else log_Printf(u"Job end: the transfer file's path is refused; not deleted");
    }
  }
  r |= chan_Close(c);
  if (r == 0) r |= job_EndMonitorJob(pdev, TRUE);
  FreeObjects(pdev);
  esc_RestoreAppOverrides(pdev);
  SetJobFlags(pdev, pdev->jobFlags & ~(kJobOpen | kJobOutputStarted));
  return r;
}

int doc_Abort(RenderPdev *pdev) {
  if (!pdev || Aborted(pdev) || !Open(pdev)) return -1;
  SetJobFlags(pdev, pdev->jobFlags | kJobAborted);
  if (pdev->channel) {
    pdev->channel->fill = 0; /* nothing more reaches the printer */
    chan_DeleteStore(pdev->channel);
    if (JobProgress *g = Progress(pdev)) g->storeFlags = 0;
    chan_Close(pdev->channel);
  }
  FreeObjects(pdev);
  esc_RestoreAppOverrides(pdev);
  SetJobFlags(pdev, pdev->jobFlags & ~(kJobOpen | kJobOutputStarted));
  return 0;
}

int doc_ReleaseJob(RenderPdev *pdev) {
  if (!pdev) return 0;
  pdev->job.printerHandle = nullptr;
  if (pdev->channel) {
    be_Close(pdev->channel);
    chan_Destroy(pdev->channel);
    pdev->channel = nullptr;
  }
  FreeObjects(pdev);
  gfx_FreeImageScratch(pdev);
  icache_Destroy(&pdev->imageFile, &pdev->pendingImages);
  cms_ClosePdev(pdev);
  if (pdev->jobRecord) GlobalFree(pdev->jobRecord);
  pdev->jobRecord = nullptr;
  pdev->jobFlags = 0;
  return 0;
}

int doc_MarkReset(RenderPdev *newPdev, RenderPdev *oldPdev) {
  if (!newPdev || !oldPdev || Aborted(oldPdev) || Aborted(newPdev) || (newPdev->jobFlags & kJobPageOpen)) return -1;
  SetJobFlags(newPdev, newPdev->jobFlags | kJobContinued);
  return 0;
}

int doc_WriteOutput(RenderPdev *pdev, DWORD length, const BYTE *bytes) {
  if (!doc_IsPageOpen(pdev) || !pdev->channel) return -1;
  if (chan_Write(pdev->channel, length, bytes) != int(length)) return -1;
  return pdev->channel->mode == kChannelRecord ? 0 : chan_Flush(pdev->channel);
}

int job_SetTransform(RenderPdev *pdev, const FLOAT transform[6]) {
  if (!pdev || !transform || !pdev->renderContext) return -1;
  const JobProgress *g = Progress(pdev);
  const DWORD open = kJobOpen | kJobOutputStarted | kJobSheetOpen;
  if (g && (pdev->jobFlags & open) == open && (g->storeFlags & kStoreRecording) && (g->storeFlags & kStoreTransform)) {
    /* Recorded for the replay; the render context only remembers it. */
    BYTE record[kTransformRecordSize];
    for (int i = 0; i < 6; ++i) {
      DWORD bits;
      memcpy(&bits, &transform[i], 4);
      pl_put32(record + 4 * i, bits);
    }
    if (chan_WriteRecord(pdev->channel, kRecordTransform, kTransformRecordSize, record) != 0) return -1;
    return rc_CacheAxis(pdev->renderContext, transform);
  }
  return rc_SetAxis(pdev->renderContext, transform);
}

int doc_CopyTransform(const FLOAT *source, FLOAT *destination) {
  if (!source || !destination) return -1;
  memcpy(destination, source, 6 * sizeof(FLOAT));
  return 0;
}

/* ---- overlays drawn by the user-interface library ---- */

DWORD doc_InOverlayDrawing(const RenderPdev *pdev) {
  if (!pdev) return 0;
  const bool stamp = pdev->job.stampOver || pdev->job.stampUnder;
  return (pdev->overlayDrawing && stamp) || pdev->annotationDrawing;
}

DWORD doc_OverlayOnTop(const RenderPdev *pdev) {
  if (!pdev) return 0;
  if (pdev->overlayDrawing && (pdev->job.stampOver || pdev->job.stampUnder))
    return pdev->annotationDrawing || pdev->job.stampOver;
  return pdev->annotationDrawing;
}

WORD doc_GetOverlayStyle(const RenderPdev *pdev) {
  if (!pdev || !pdev->overlayDrawing || !(pdev->job.stampOver || pdev->job.stampUnder)) return 0;
  return pdev->job.stampStyle;
}

int doc_SetOverlayMode(RenderPdev *pdev, BOOL overlayOn, BOOL annotationOn) {
  if (!pdev || (pdev->jobFlags & (kJobOpen | kJobOutputStarted | kJobSheetOpen)) !=
                   (kJobOpen | kJobOutputStarted | kJobSheetOpen))
    return -1;
  int r = 0;
  pdev->overlayDrawing = overlayOn ? 1 : 0;
  if (overlayOn && !(pdev->job.stampOver || pdev->job.stampUnder)) r = -1;
  pdev->annotationDrawing = annotationOn ? 1 : 0;
  return r;
}

/* ---- the entries ---- */

BOOL doc_DrvStartDoc(RenderPdev *pdev, const WCHAR *documentName, DWORD jobId) {
  log_DumpItems(0x80000, u"<INPUT  DEVMODE>", reinterpret_cast<const DEVMODEW *>(&pdev->settings),
                pdev->printerData);
  pdev->ddiFlags |= kDdiInDocument;
  if (pdev->ddiFlags & kDdiContinued) return TRUE;
  int r = doc_InitJob(pdev, pdev->printer);
  r |= doc_OpenJob(pdev, documentName, nullptr);
  r |= doc_SetJobId(pdev, jobId);
  pdev->ddiFlags &= ~kDdiClearedAtStart;
  if (r != 0 || be_Open(pdev) == -1) {
    log_Printf(u"DrvStartDoc: the job could not be started");
    pdev->ddiFlags |= kDdiJobFailed;
    return FALSE;
  }
  return TRUE;
}

BOOL doc_DrvStartPage(RenderPdev *pdev) {
  if (pdev->ddiFlags & kDdiJobFailed) return FALSE;
  if (pdev->ddiFlags & (kDdiPageActive | 0x10000 | 0x80000 | 0x400000)) return TRUE;
  if (!doc_IsPageOpen(pdev)) pdev->ddiFlags |= kDdiOutputStarted;
  gfx_ResetClipState(pdev);
  pdev->ddiFlags &= ~0x200000u;
  pdev->ddiFlags |= kDdiPageActive;
  if (pdev->ddiFlags & kDdiContinued) pdev->ddiFlags &= ~(kDdiContinued | 0x200000u | 0x800000u);
  return TRUE;
}

BOOL doc_DrvSendPage(RenderPdev *pdev) {
  /* The page's queued images go out before the page ends. */
  const bool flushed = Aborted(pdev) || gfx_FlushPendingImages(pdev, 1) == 0;
  const int r = doc_EndPage(pdev);
  pdev->ddiFlags &= ~kDdiPageActive;
  return flushed && r == 0;
}

BOOL doc_DrvEndDoc(RenderPdev *pdev, FLONG flags) {
  if (flags & ED_ABORTDOC) {
    doc_Abort(pdev);
  } else {
    if (pdev->ddiFlags & kDdiOutputStarted) {
      doc_Finish(pdev);
      if (pdev->channel) be_Close(pdev->channel);
    }
    doc_ReleaseJob(pdev);
  }
  pdev->ddiFlags &= ~(kDdiInDocument | kDdiOutputStarted | 0x10000u | kDdiContinued);
  return TRUE;
}

}  // namespace pdrv

namespace pdrv {

int doc_MoveJob(RenderPdev *oldPdev, RenderPdev *newPdev) {
  if (!oldPdev || !newPdev || oldPdev == newPdev) return -1;
  if (oldPdev->jobFlags & kJobOutputStarted) {
    /* The job goes on with its settings but for what an application may
     * change from page to page: orientation, paper, source, and duplex
     * when item 1350 is on. */
    const bool duplex = pdev_GetItem(newPdev, 1350) != 0;
    const WORD items[] = {7, 8, 9, 10, 13, 16};
    WORD values[6];
    for (int i = 0; i < 6; ++i) values[i] = pdev_GetItem(newPdev, items[i]);
    const SettingsBlock kept = newPdev->settings;
    newPdev->settings = oldPdev->settings;
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i)
      ok = (items[i] == 16 && !duplex) || pdev_SetItemShort(newPdev, items[i], SHORT(values[i])) == 0;
    if (!ok) newPdev->settings = kept; /* an item the blocks refuse: the new DEVMODE whole */
  } else {
    /* Before the output: the new DEVMODE part, the old extension block. */
    memcpy(reinterpret_cast<BYTE *>(&newPdev->settings) + kExtensionBlockOffset,
           reinterpret_cast<const BYTE *>(&oldPdev->settings) + kExtensionBlockOffset,
           sizeof(SettingsBlock) - kExtensionBlockOffset);
    job_CopyTransferItems(newPdev, oldPdev);
  }
  /* The job's objects move as they are; the old PDEV forgets them. */
  newPdev->job = oldPdev->job;
  newPdev->imposition = oldPdev->imposition;
  newPdev->jobFlags = oldPdev->jobFlags;
  newPdev->pageCount = oldPdev->pageCount;
  newPdev->appEscapes = oldPdev->appEscapes;
  newPdev->jobId = oldPdev->jobId;
  auto move = [](auto *&to, auto *&from) {
    to = from;
    from = nullptr;
  };
  move(newPdev->jobRecord, oldPdev->jobRecord);
  move(newPdev->channel, oldPdev->channel);
  move(newPdev->renderContext, oldPdev->renderContext);
  move(newPdev->jobInfo, oldPdev->jobInfo);
  move(newPdev->jobHeaders, oldPdev->jobHeaders);
  icache_Destroy(&newPdev->imageFile, &newPdev->pendingImages);
  move(newPdev->pendingImages, oldPdev->pendingImages);
  move(newPdev->imageFile, oldPdev->imageFile);
  cms_ClosePdev(newPdev);
  move(newPdev->colour, oldPdev->colour);
  oldPdev->jobFlags = 0;
  constexpr DWORD kCarried = kDdiInDocument | 0x100 | kDdiOutputStarted | 0x10000 | 0x80000 | 0x1000000;
  newPdev->ddiFlags |= kDdiContinued | (oldPdev->ddiFlags & kCarried);
  return doc_MarkReset(newPdev, newPdev);
}

}  // namespace pdrv
