/*
 * page_colour.cpp - the colour of each page of a job (page_colour.h):
 * the page colour state, colour detection over the job's page colour
 * record, the colour code of a side, and the automatic-colour store with
 * its early replay.  The gray tests and the colour collection are the
 * imaging side's (rotate.h); this module only decides when they run and
 * where their answers go.
 */
#include "page_colour.h"

#include <string.h>

#include "channel.h"
#include "jobctl.h"
#include "log.h"
#include "pageorder.h"
#include "pagesetup.h"
#include "pdev.h"
#include "pl/le.h"

namespace pdrv {

static_assert(sizeof(PageColourRecord) == kColourRecordBytes, "the page colour record is 76 bytes");
static_assert(kRowColourRecord + kColourRecordBytes + 4 == kPageRowSize, "the page row ends with the colour mode");

namespace {

constexpr int kFormatDirect = 4;  /* B, G, R pixels  */
constexpr int kFormatPalette = 11; /* palette indexes */
constexpr WORD kColourStorePages = 1;

JobProgress *Progress(const RenderPdev *p) { return p && p->jobRecord ? &p->jobRecord->progress : nullptr; }

bool SheetOpen(const RenderPdev *p) {
  const DWORD open = kJobOpen | kJobOutputStarted | kJobSheetOpen;
  return (p->jobFlags & open) == open;
}

/* A one-page colour store is recording: open, recording, pages not kept. */
bool ColourStoreRecording(const JobProgress *g) {
  return g && (g->storeFlags & kStoreOpen) && (g->storeFlags & kStoreRecording) && !(g->storeFlags & kStoreKeep);
}

}  // namespace

/* ---- the record ---- */

void job_ResetColourRecord(PageColorSet *set, BOOL counting, WORD limit, INT32 limitFlag) {
  if (!set) return;
  set->collecting = counting ? 1 : 0;
  set->count = 0;
  set->capacity = limit < kColourLimitMax ? limit : kColourLimitMax;
  set->mode = limitFlag;
  for (INT32 &slot : set->colors) slot = INT32(kEmptyColourSlot);
}

void job_StoreColourRecord(const PageColorSet &set, BYTE out[kColourRecordBytes]) {
  pl_put32(out, DWORD(set.collecting));
  pl_put16(out + 4, set.count);
  pl_put16(out + 6, set.capacity);
  pl_put32(out + 8, DWORD(set.mode));
  for (int i = 0; i < kPageColorSlots; ++i) pl_put32(out + 12 + 4 * i, DWORD(set.colors[i]));
}

void job_LoadColourRecord(const BYTE in[kColourRecordBytes], PageColorSet *set) {
  if (!set) return;
  set->collecting = INT32(pl_get32(in));
  set->count = pl_get16(in + 4);
  set->capacity = pl_get16(in + 6);
  set->mode = INT32(pl_get32(in + 8));
  for (int i = 0; i < kPageColorSlots; ++i) set->colors[i] = INT32(pl_get32(in + 12 + 4 * i));
}

/* ---- page colour state ---- */

int job_SetPageColourMode(RenderPdev *pdev, INT32 mode) {
  JobProgress *g = Progress(pdev);
  if (!g || mode < 0 || mode > 3) return -1;
  g->pageColourMode = mode;
  return 0;
}

BOOL job_PageColourDecided(const RenderPdev *pdev) {
  const JobProgress *g = Progress(pdev);
  if (!g || !SheetOpen(pdev)) return TRUE;
  return g->pageColourMode != 0;
}

BOOL job_PageColourPending(const RenderPdev *pdev) {
  return !job_PageColourDecided(pdev) && !pdev->job.autoColourSwitch;
}

int job_SetPageColour(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g || job_PageColourDecided(pdev)) return -1;
  g->pageColourMode = 2;
  return 0;
}

void job_TakeApplicationImage(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g) return;
  if (!job_PageColourDecided(pdev)) job_SetPageColour(pdev);
  g->colour.collecting = 0;
}

/* ---- detection ---- */

int img_TrackPageColor(INT32 *answer, PageColorSet *set, RenderPdev *pdev, const BYTE *pixels, UINT32 width,
                       UINT32 height, const BYTE *palette, UINT32 entries, int format, int bitsPerPixel) {
  if (answer) *answer = kColorNotTested;
  if (!answer || !pdev || !pixels) return -1;
  if (!job_PageColourDecided(pdev)) {
    const bool tolerant = !job_PageColourPending(pdev);
    *answer = img_TestImageGray(pixels, width, height, palette, entries, format, bitsPerPixel, tolerant);
    if (*answer == kColorNotTested) return -1; /* due, but this image cannot be tested */
    if (*answer == kColorFound && job_SetPageColour(pdev) != 0) return -1;
  }
  if (set && set->collecting == 1) {
    const bool direct = format == kFormatDirect && bitsPerPixel == 24;
    const bool indexed = format == kFormatPalette && palette;
    if (!direct && !indexed) return -1;
    if (img_CollectRowColors(set, pixels, width, height, bitsPerPixel, true, indexed ? palette : nullptr,
                             indexed ? entries : 0) != 0)
      return -1;
  }
  return 0;
}

/* The drawing layer's form: the job's answer and record; 1, 4 and 8
 * bits are indexes into `palette` (0x00RRGGBB), deeper images B, G, R
 * pixels as the drawing layer extracts them. */
int img_TrackPageColor(RenderPdev *pdev, const BYTE *pixels, int width, int height, const DWORD *palette,
                       int paletteCount, int bits) {
  JobRecord *rec = doc_Record(pdev);
  if (!rec) return 0; /* no job: nothing to decide */
  if (width < 0 || height < 0) return -1;
  const bool indexed = bits == 1 || bits == 4 || bits == 8;
  const UINT32 entries = indexed && palette && paletteCount > 0 ? UINT32(paletteCount) : 0;
  BYTE table[256 * 4];
  const UINT32 kept = entries < 256 ? entries : 256;
  for (UINT32 i = 0; i < kept; ++i) pl_put32(table + 4 * i, palette[i] & 0xFFFFFF);
  return img_TrackPageColor(&rec->colourAnswer, &rec->progress.colour, pdev, pixels, UINT32(width), UINT32(height),
                            kept ? table : nullptr, kept, indexed ? kFormatPalette : kFormatDirect,
                            indexed ? bits : 24);
}

/* ---- the colour of a side ---- */

int job_SideColourCode(RenderPdev *pdev, BOOL blank, BYTE *code, INT32 *colours) {
  JobProgress *g = Progress(pdev);
  if (!pdev || !code) return -1;
  if (colours) *colours = 0;
  if (g) g->colourCount = 0;
  const INT32 fixed = pdev->job.colourMode;
  if (blank) {
    *code = fixed == 1 || fixed == 2 ? 3 : 1;
    return 0;
  }
  if (fixed == 1 || fixed == 2) {
    *code = BYTE(fixed);
    return 0;
  }
  const INT32 mode = g ? g->pageColourMode : 0;
  if (mode < 0 || mode > 2) return -1;
  *code = mode == 2 ? 2 : 1;
  /* Counted colours: the code carries them when the count is complete. */
  if (mode == 2 && pdev->job.colourCounting && g->colour.collecting == 1) {
    *code = BYTE(g->colour.count * 16 + 2);
    g->colourCount = SHORT(g->colour.count); /* kept for the job information */
    if (colours) *colours = g->colour.count;
  }
  return 0;
}

int job_LoadPageColour(RenderPdev *pdev, WORD page, int partner) {
  JobProgress *g = Progress(pdev);
  if (!g || !pdev->channel) return -1;
  BYTE row[kPageRowSize];
  if (chan_GetPageRow(pdev->channel, page, kPageRowSize, row) != 0) return -1;
  PageColorSet set{};
  job_LoadColourRecord(row + kRowColourRecord, &set);
  INT32 mode = INT32(pl_get32(row + kRowColourMode));
  if (partner >= 0) {
    BYTE other[kPageRowSize];
    if (chan_GetPageRow(pdev->channel, WORD(partner), kPageRowSize, other) != 0) return -1;
    if (INT32(pl_get32(other + kRowColourMode)) == 2) mode = 2;
    /* The partner's colours join the page's: the record is a colour list. */
    if (set.collecting == 1 && pl_get32(other) != 1) set.collecting = 0;
    img_AddColors(&set, other + kRowColourRecord, kColourRecordBytes);
  }
  g->colour = set;
  g->pageColourMode = mode == 2 ? 2 : mode == 3 ? 3 : 1;
  return 0;
}

int job_PutPageColour(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!g || !c || !(g->storeFlags & kStoreRecording)) return -1;
  const WORD page = WORD(c->firstPage + c->pagesStored);
  BYTE row[kPageRowSize];
  if (chan_GetPageRow(c, page, kPageRowSize, row) != 0) return -1;
  job_StoreColourRecord(g->colour, row + kRowColourRecord);
  pl_put32(row + kRowColourMode, DWORD(g->pageColourMode));
  return chan_PutPageRow(c, page, kPageRowSize, row);
}

/* ---- the automatic-colour store ---- */

namespace {

/* The side recorded so far: ended, replayed with its page setup, the
 * store deleted; what follows goes directly. */
int ReplayColourSide(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  OutputChannel *c = pdev->channel;
  const WORD page = WORD(c->firstPage + c->pagesStored);
  int r = job_PutPageColour(pdev);
  r |= chan_EndStoredPage(c);
  g->storeFlags = kStoreOpen;
  if (r == 0) r = job_ReplayPage(pdev, page, kReplaySetup);
  chan_DeleteStore(c);
  g->storeFlags = 0;
  return r;
}

}  // namespace

int job_BeginColourPage(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!g || !pdev->channel) return -1;
  const JobSettings &j = pdev->job;
  job_ResetColourRecord(&g->colour, j.colourCounting != 0, WORD(j.colourLimit > 0 ? j.colourLimit : 0),
                        j.colourLimitFlag);
  g->colourCount = 0;
  if (j.colourMode != 0 || j.poster || j.booklet || j.formRegistration) return 0;
  /* A side recorded otherwise keeps its colour in its row. */
  if (g->storeFlags != 0) return 0;
  OutputChannel *c = pdev->channel;
  if (chan_OpenStore(c, g->sides, kPageRowSize, kColourStorePages) != 0) return -1;
  g->storeFlags = kStoreOpen;
  g->storeFirst = g->sides;
  g->storeCount = 0;
  if (chan_BeginStoredPage(c, g->sides) != 0) {
    chan_DeleteStore(c);
    g->storeFlags = 0;
    return -1;
  }
  g->storeFlags = kStoreOpen | kStoreRecording | kStorePageSetup;
  BYTE row[kPageRowSize] = {};
  job_StorePaperArea(pdev->imposition.page, row);
  pl_put32(row + 32, pdev->imposition.sheetTurned ? 1 : 0);
  return chan_PutPageRow(c, g->sides, kPageRowSize, row);
}

int job_EndColourPage(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!ColourStoreRecording(g)) return 0;
  if (g->pageColourMode == 0) g->pageColourMode = 1; /* nothing coloured: a monochrome side */
  return ReplayColourSide(pdev);
}

int job_CheckEarlyReplay(RenderPdev *pdev) {
  JobProgress *g = Progress(pdev);
  if (!ColourStoreRecording(g) || g->pageColourMode == 0 || pdev->job.colourCounting) return 0;
  return ReplayColourSide(pdev);
}

}  // namespace pdrv
