/*
 * pagesetup.cpp - the page setup of each sheet side (pagesetup.h).
 *
 * The sheet area is the paper fed (the PDEV's physical paper), the page
 * area the paper the application draws on (its logical paper); both live
 * in the job's ImpositionState with the current tray (paperSource).  The
 * previous page's area and the first page's paper block are the job
 * record's, so they move with the job at a reset.
 */
#include "pagesetup.h"

#include <string.h>

#include <utility>

#include "ddd_query.h"
#include "driver_context.h"
#include "dmalink.h"
#include "jobctl.h"
#include "pdev.h"
#include "pl/le.h"

namespace pdrv {

namespace {

constexpr WORD kPaperUser = 267;   /* item 262: the application's paper */
constexpr SHORT kTrayManual = 4;   /* the manual feed                    */
constexpr SHORT kTraySourceItem265 = 15; /* item 13: the tray is item 265's */
constexpr SHORT kTraySourceItem13 = 258; /* item 265: the tray is item 13's */

/* PaperUnit to 0.1 mm, truncated. */
SHORT Tenths(INT32 units) { return SHORT(INT32((double(units) * 254 + 9216) / 18432)); }

// A null node, or one whose minimum or maximum size cannot be read, counts as a fixed size. One
// differing dimension is enough to make a range.
bool IsRange(const DddNode *n) {
  SHORT a = 0, b = 0, c = 0, d = 0;
  return n && ddd_GetPaperMinSize(n, &a, &b) == 0 && ddd_GetPaperMaxSize(n, &c, &d) == 0 && (a != c || b != d);
}

/* The area of one PDEV paper: size, printable extents and offsets. */
void FromPaper(const PdevPaper &p, BOOL turned, PaperArea *a) {
  // Width and height are converted apart from the printable extents, which come from the
  // differences of the rectangle's edges. The caller still has to fill in paperId, fits and the
  // margins.
  SHORT w = Tenths(p.width), h = Tenths(p.height);
  SHORT pw = Tenths(p.right - p.left), ph = Tenths(p.bottom - p.top);
  if (turned) {
    std::swap(w, h);
    std::swap(pw, ph);
  }
  a->width = w;
  a->height = h;
  a->printableWidth = pw;
  a->printableHeight = ph;
  // The printable area is centred: half of what is left over, rounded up. With a width of 2100 and
  // a printable width of 2015 the offset is (85 + 1) / 2 = 43, leaving 42 on the other side. The
  // rectangle's own position on the paper plays no part.
  a->leftOffset = SHORT((w - pw + 1) / 2);
  a->topOffset = SHORT((h - ph + 1) / 2);
  a->reserved[0] = a->reserved[1] = 0;
}

/* Full-page imaging: no offsets, the printable area is the paper. */
void FullPage(PaperArea *a) {
  // Width and height must be set already, so this runs after FromPaper; the margins are derived
  // later from the offsets cleared here.
  a->leftOffset = a->topOffset = 0;
  a->printableWidth = a->width;
  a->printableHeight = a->height;
}

// Identity and size alone decide. Printable extents, offsets, margins and fits may differ without
// the paper counting as changed.
bool SamePaper(const PaperArea &a, const PaperArea &b) {
  return a.paperId == b.paperId && a.width == b.width && a.height == b.height;
}

}  // namespace

// Ties the structure to the stored form: paperId at 0, twelve 16-bit fields from 2 to 25, padding
// at 26, fits at 28. A field inserted or moved before padding would shift the two checked offsets.
static_assert(offsetof(PaperArea, leftOffset) == 10 && offsetof(PaperArea, padding) == 26, "stored paper area");

// The order of this list is the stored format. job_LoadPaperArea must name the same fields in the
// same order, or stored pages come back with their values exchanged.
void job_StorePaperArea(const PaperArea &a, BYTE out[32]) {
  const SHORT fields[] = {a.width, a.height, a.printableWidth, a.printableHeight, a.leftOffset, a.topOffset,
                          a.reserved[0], a.reserved[1], a.marginLeft, a.marginRight, a.marginTop, a.marginBottom};
  pl_put16(out, a.paperId);
  // Field i goes to byte 2 + 2i: leftOffset, i = 4, lands at 10 and marginBottom, i = 11, at 24,
  // just below the padding.
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) pl_put16(out + 2 + 2 * i, WORD(fields[i]));
  pl_put16(out + 26, a.padding);
  pl_put32(out + 28, a.fits);
}

// The inverse of job_StorePaperArea. The SHORT cast brings back the sign of fields that were
// written as WORD.
void job_LoadPaperArea(const BYTE in[32], PaperArea *a) {
  SHORT *fields[] = {&a->width, &a->height, &a->printableWidth, &a->printableHeight, &a->leftOffset, &a->topOffset,
                     &a->reserved[0], &a->reserved[1], &a->marginLeft, &a->marginRight, &a->marginTop,
                     &a->marginBottom};
  a->paperId = pl_get16(in);
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = SHORT(pl_get16(in + 2 + 2 * i));
  a->padding = pl_get16(in + 26);
  a->fits = pl_get32(in + 28);
}

// A turned 2970 x 2100 sheet comes back as 2100 x 2970. Left pairs with top and right with bottom,
// so the exchange undoes itself when applied twice. The paper id and fits stay as they are.
PaperArea job_FedArea(const PaperArea &sheet, DWORD turned) {
  PaperArea a = sheet;
  if (!turned) return a;
  std::swap(a.width, a.height);
  std::swap(a.printableWidth, a.printableHeight);
  std::swap(a.leftOffset, a.topOffset);
  std::swap(a.reserved[0], a.reserved[1]);
  std::swap(a.marginLeft, a.marginTop);
  std::swap(a.marginRight, a.marginBottom);
  return a;
}

// A fixed size with a code sends the low byte of its flags and no size: flags 0x0109 give code 9.
// One without a code sends 255 together with the size.
int job_PaperCodeOf(WORD flags, BOOL range, INT32 w, INT32 h, WORD *code, BOOL *sendSize) {
  if (!code || !sendSize) return -1;
  const bool hasCode = flags != 0xFFFF;
  // A single code cannot name a range of sizes, so an entry with both is refused before either
  // output is written.
  if (range && hasCode) return -1;
  if (range) {
    /* A user size: A4 exactly is the printer's A4. */
    const bool a4 = w == 2100 && h == 2970;
    *code = a4 ? 2 : kPaperCodeCustom;
    *sendSize = !a4;
    return 0;
  }
  *code = hasCode ? WORD(flags & 0xFF) : kPaperCodeCustom;
  *sendSize = !hasCode;
  return 0;
}

// The code comes from the sheet's entry but the size from the page area, so imposition.page must
// be up to date before the call. The two millimetre outputs are optional; a width of 2100 gives
// 210.0.
int job_GetPaperCode(const RenderPdev *pdev, WORD *code, BOOL *sendSize, FLOAT *widthMm, FLOAT *heightMm) {
  if (!pdev || !code || !sendSize) return -1;
  const DddNode *node = pdev->physicalPaper.node;
  const PaperArea &page = pdev->imposition.page;
  if (widthMm) *widthMm = FLOAT(page.width) / 10;
  if (heightMm) *heightMm = FLOAT(page.height) / 10;
  // Without a node the flags read as "no code" and IsRange is false, so the side is sent as a
  // custom paper with its size.
  const WORD flags = node ? ddd_GetPaperFlags(node) : WORD(0xFFFF);
  return job_PaperCodeOf(flags, IsRange(node), page.width, page.height, code, sendSize);
}

int job_ReadSheetArea(const RenderPdev *pdev, PaperArea *area, DWORD *turned, BOOL *appPaper) {
  if (!pdev || !area || !turned || !appPaper) return -1;
  /* An orientation the DEVMODE leaves unset (0) is portrait. */
  const WORD orientation = pdev_GetItem(pdev, 7);
  if (orientation > 2) return -1;
  *turned = orientation == 2;
  const DddNode *node = pdev->physicalPaper.node;
  *appPaper = node && ddd_GetPaperFlags(node) == 0xFFFF;
  *area = PaperArea{};
  area->paperId = pdev->pageMargins.paperId;
  FromPaper(pdev->physicalPaper, *turned, area);
  area->fits = 1;
  // Must come before the margins, which are taken from the offsets and printable extents this call
  // replaces.
  if (pdev->job.fullPageImage) FullPage(area);
  area->marginLeft = area->leftOffset;
  // The right and bottom margins take the remainder, so margins and printable extent add up to the
  // paper even where the centring rounded: 2100 - 2015 - 43 = 42.
  area->marginRight = SHORT(area->width - area->printableWidth - area->leftOffset);
  area->marginTop = area->topOffset;
  area->marginBottom = SHORT(area->height - area->topOffset - area->printableHeight);
  if (pdev->job.userMargins) {
    const WORD *m = pdev->pageMargins.margins;
    // The margins are ordered left, right, top, bottom. They are taken together or not at all: if
    // either pair would use up its dimension, the four defaults above stay. The sums are made in
    // int, so two large WORD values cannot wrap.
    if (m[0] + m[1] < area->width && m[2] + m[3] < area->height) {
      area->marginLeft = SHORT(m[0]);
      area->marginRight = SHORT(m[1]);
      area->marginTop = SHORT(m[2]);
      area->marginBottom = SHORT(m[3]);
    }
  }
  return 0;
}

// Unlike the sheet area, the turn comes from the logical paper's own rotated flag and not from
// item 7.
int job_ReadPageArea(const RenderPdev *pdev, PaperArea *area) {
  if (!pdev || !area) return -1;
  *area = PaperArea{};
  const WORD id = pdev_GetItem(pdev, 262);
  const DddNode *node = pdev->logicalPaper.node;
  // Item 262 = 267 only says that the application brings its own paper, so the entry's id is
  // stored instead; SamePaper could not tell two such papers apart by the item value.
  area->paperId = id == kPaperUser && node ? node->id : id;
  FromPaper(pdev->logicalPaper, pdev->logicalPaper.rotated, area);
  BYTE mode = 1;
  const SHORT *low = nullptr, *high = nullptr;
  // The limits are read in mode 2 alone, where both dimensions must lie within them, ends
  // included. Mode 0 never fits. Without an entry or a readable range the page counts as fitting.
  // job_TrayAllowsDuplex uses the result for the automatic and manual trays.
  if (node && ddd_GetPaperRangeEx(node, &mode, &low, &high) == 0) {
    if (mode == 0) area->fits = 0;
    else if (mode == 2)
      area->fits = area->width >= low[0] && area->width <= high[0] && area->height >= low[1] &&
                   area->height <= high[1];
    else area->fits = 1;
  } else {
    area->fits = 1;
  }
  if (pdev->job.fullPageImage) FullPage(area);
  area->marginLeft = area->marginRight = area->leftOffset;
  area->marginTop = area->marginBottom = area->topOffset;
  return 0;
}

// The tray comes last because deciding it may consult the fit of the page area just read. A
// failure on the way returns -1 with the areas read so far already replaced.
int job_ReadPaperAreas(RenderPdev *pdev) {
  if (!pdev) return -1;
  ImpositionState &s = pdev->imposition;
  BOOL appPaper = FALSE;
  if (job_ReadSheetArea(pdev, &s.sheet, &s.sheetTurned, &appPaper) != 0) return -1;
  if (job_ReadPageArea(pdev, &s.page) != 0) return -1;
  if (job_ReadPageLayout(pdev) != 0) return -1;
  pdev->job.appPaper = appPaper;
  // This copy is the reference that job_CheckPageChange holds later pages against before it gives
  // up manual duplex.
  if (JobRecord *rec = doc_Record(pdev)) memcpy(rec->progress.firstPaper, &s.page, sizeof(PaperArea));
  // An undecidable tray is no failure; the job goes on with the automatic one.
  if (job_DecideTray(pdev, &s.paperSource) != 0) s.paperSource = kTrayNone;
  return 0;
}

int job_ReadPageLayout(RenderPdev *pdev) {
  if (!pdev) return -1;
  ImpositionState &s = pdev->imposition;
  const JobSettings &j = pdev->job;
  auto item = [&](WORD id) { return pdev_GetItem(pdev, id); };
  const bool whole = j.poster || j.booklet; /* one page over sheets, or two a side */
  s.turn180Mode = BYTE(item(437));
  const WORD sides = item(16);
  // Item 16 and duplexKind number the two kinds the other way round: 2 stays 2, 3 becomes 1.
  // Posters and booklets get 0 here whatever the item says.
  s.duplexKind = whole ? 0 : sides == 2 ? 2 : sides == 3 ? 1 : 0;
  static const BYTE kBinding[] = {0, 1, 2, 1, 4, 3, 3, 2, 4}; /* item 267, 0..8 */
  const WORD binding = item(267);
  // The bound on the index protects the table: a value above 8 means no binding. With bindingSide
  // 0 both binding widths below are 0 too.
  s.bindingSide = whole || binding > 8 ? 0 : kBinding[binding];
  if (job_HasFeature(pdev, 0xFFFF002A) && j.storedJobKind == 3) s.bindingSide = 0;
  s.bindingFront = s.bindingSide ? item(268) : 0;
  s.bindingBack = s.bindingSide ? item(269) : 0;
  s.fixedZoom = item(1281) == 1;
  s.zoomPercent = s.fixedZoom ? SHORT(item(263)) : 100;
  // Checked before several pages a sheet force 100, so a bad fixed zoom fails the job even when it
  // would not be used.
  if (s.zoomPercent < 25 || s.zoomPercent > 400) return -1;
  if (j.nUp > 1) s.zoomPercent = 100;
  s.bindingShrinks = !s.fixedZoom && item(1283) == 1;
  s.cellOrder = item(264) <= 6 ? item(264) : 0;
  s.pagesPerSheet = SHORT(whole ? 1 : j.nUp);
  // These are the counts whose grid has twice as many rows as columns.
  s.rotatedLayout = s.pagesPerSheet == 2 || s.pagesPerSheet == 8 || s.pagesPerSheet == 32;
  struct Grid {
    SHORT pages, columns, rows;
  };
  static const Grid kGrid[] = {{2, 1, 2}, {4, 2, 2}, {8, 2, 4}, {16, 4, 4}, {32, 4, 8}};
  s.columns = s.rows = 1;
  // A count that is not in the table keeps the 1 x 1 grid set above.
  for (const Grid &g : kGrid)
    if (g.pages == s.pagesPerSheet) s.columns = g.columns, s.rows = g.rows;
  // Item 294 overrides item 7 when it is set; 0 means it is not.
  const WORD orientation = item(294) ? item(294) : item(7);
  s.landscape = orientation == 2;
  // Exactly one of the two turns the cells: two pages a sheet are turned in portrait, but in
  // landscape the two turns cancel out.
  s.cellsTurned = (s.landscape != 0) != (s.rotatedLayout != 0);
  const WORD dpi = item(20);
  s.resolutionX = s.resolutionY = dpi ? dpi : 600;
  s.creepOn = j.booklet && item(1291) == 1;
  s.creepKind = j.booklet ? item(1292) : 0;
  s.creepAmount = j.booklet ? item(324) : 0;
  s.bindingKind = j.booklet ? (item(322) == 1 ? 2 : 1) : 0;
  s.posterColumns = s.posterRows = 1;
  if (j.poster) {
    const WORD grid = item(296); /* 514, 771, 1028: 2, 3, 4 a side */
    s.posterColumns = SHORT(grid & 0xFF);
    s.posterRows = SHORT(grid >> 8);
  }
  s.position = j.poster ? 0 : item(382) <= 4 ? item(382) : 0;
  s.imageShiftOn = item(459) == 1;
  s.shiftX = s.imageShiftOn ? SHORT(item(460)) : 0;
  s.shiftY = s.imageShiftOn ? SHORT(item(461)) : 0;
  return 0;
}

// An unknown list is refused before the context is looked at, so it gives -1 even with a null
// context. Missing information otherwise counts as permission: the result is 0 only where an entry
// is found and its flag reads clear.
int job_TrayFlagOf(DriverContext *context, WORD value, WORD list) {
  WORD ddmid = 0;
  switch (list) {
    case kListTrays: ddmid = kDdmSourceNode; break;
    case kListBins: ddmid = kDdmBinNode; break;
    case kListManualPapers: ddmid = kDdmKind19Node; break;
    default: return -1;
  }
  if (!context) return 1;
  DddNode *node = nullptr;
  WORD kind = 0;
  if (ddd_FindItemNode(1, &context->primary, &context->chained, ddmid, &value, &kind,
                       reinterpret_cast<void **>(&node)) != kDddOk || !node)
    return 1; /* no entry: nothing refuses it */
  BYTE flag = 1;
  const WORD r = list == kListManualPapers ? ddd_GetKind19Flag(node, &flag) : ddd_GetRangeNodeFlag(node, &flag);
  ddd_FreeNode(&node);
  if (r != 0) return 1; /* a file too old to carry the flag */
  return flag ? 1 : 0;
}

int job_TrayFlag(const RenderPdev *pdev, WORD value, WORD list) {
  return job_TrayFlagOf(pdev ? pdev->context : nullptr, value, list);
}

// The code starts as the tray value, so a tray without an entry sends its low byte: 258 (0x0102)
// gives 2. A failed read sets it back to that value.
BYTE job_TrayCodeOf(DriverContext *context, SHORT tray) {
  DddNode *node = nullptr;
  WORD kind = 0, code = WORD(tray);
  const WORD value = WORD(tray);
  if (context && ddd_FindItemNode(1, &context->primary, &context->chained, kDdmSourceNode, &value, &kind,
                                  reinterpret_cast<void **>(&node)) == kDddOk && node) {
    if (ddd_GetRangeNodeWord(node, &code) != 0) code = WORD(tray);
    ddd_FreeNode(&node);
  }
  return BYTE(code & 0xFF);
}

BYTE job_TrayCode(const RenderPdev *pdev, SHORT tray) { return job_TrayCodeOf(pdev ? pdev->context : nullptr, tray); }

// The bin is looked up only once the tray has passed. For tray 4 the page must fit before the
// manual paper's flag is asked for; for other tray values apart from 7 the fit has no say.
int job_TrayAllowsDuplexOf(DriverContext *context, SHORT tray, BOOL pageFits, WORD manualPaper, WORD bin) {
  bool allows;
  if (tray == kTrayNone) allows = pageFits;
  else if (tray == kTrayManual) allows = pageFits && job_TrayFlagOf(context, manualPaper, kListManualPapers) == 1;
  else allows = job_TrayFlagOf(context, WORD(tray), kListTrays) == 1;
  return allows && job_TrayFlagOf(context, bin, kListBins) == 1 ? 1 : 0;
}

int job_TrayAllowsDuplex(const RenderPdev *pdev, SHORT tray) {
  if (!pdev) return 0;
  return job_TrayAllowsDuplexOf(pdev->context, tray, pdev->imposition.page.fits ? TRUE : FALSE,
                                pdev_GetItem(pdev, 388), pdev_GetItem(pdev, 266));
}

SHORT job_DecideTrayOf(TrayDecision *d) {
  if (!d) return kTrayNone;
  SHORT tray;
  bool applicationTray;
  // Each item can hand over to the other. In this branch item 13 decides unless it is 15; in the
  // other item 265 decides unless it is 258. Either way applicationTray records that item 13 gave
  // the value.
  if (d->sourceFeature && d->item457 != 2) {
    applicationTray = d->item13 != kTraySourceItem265;
    tray = applicationTray ? d->item13 : d->item265;
  } else {
    applicationTray = d->item265 == kTraySourceItem13;
    tray = applicationTray ? d->item13 : d->item265;
  }
  // Must precede the first-side block, which derives firstPageAlone from the mode.
  if (applicationTray && d->firstPageMode == 1) d->firstPageMode = 0;
  if (d->side == 0) {
    // The ordinary tray is kept, not the first-page tray, so that booklets and sheets of several
    // pages find it again on later sides.
    d->jobTray = tray;
    d->firstPageAlone = d->firstPageMode == 1 && !d->firstTrayDuplex ? 1 : 0;
  }
  // Booklets leave before the first-page rule, so firstPageTray is not used for them.
  if (d->booklet) return d->jobTray;
  if (d->several) tray = d->jobTray;
  if (d->firstPageMode != 1) return tray;
  /* The first page's side (and its back, unless it is alone) takes the
   * first-page tray; the mode ends with it. */
  const bool first = d->side == 0 || (d->sides == 2 && d->side == 1 && !d->firstPageAlone);
  // Two-sided with mode 1 and the page not alone: sides 0 and 1 take firstPageTray, and side 2
  // clears the mode and takes the ordinary tray. If the page is alone, side 1 already does so.
  if (first) return d->firstPageTray;
  d->firstPageMode = 0;
  return tray;
}

// Gathers the inputs, lets job_DecideTrayOf decide and writes the three kept fields back, so one
// side's decision affects the next. Without a job record the side counts as the first.
int job_DecideTray(RenderPdev *pdev, SHORT *tray) {
  if (!pdev || !tray || !pdev->context) return -1;
  JobSettings &j = pdev->job;
  const JobRecord *rec = doc_Record(pdev);
  TrayDecision d{};
  d.sourceFeature = job_HasFeature(pdev, 16);
  d.item457 = pdev_GetItem(pdev, 457);
  d.item13 = SHORT(pdev_GetItem(pdev, 13));
  d.item265 = SHORT(pdev_GetItem(pdev, 265));
  d.side = rec ? rec->progress.sides : 0;
  d.sides = j.sides;
  d.several = j.nUp > 1;
  d.booklet = j.booklet;
  d.firstPageTray = j.firstPageTray;
  // The first-page tray is only examined while mode 1 holds; in other modes job_DecideTrayOf does
  // not need the answer.
  d.firstTrayDuplex = j.firstPageMode == 1 && job_TrayAllowsDuplex(pdev, j.firstPageTray);
  d.firstPageMode = j.firstPageMode;
  d.jobTray = j.jobTray;
  d.firstPageAlone = j.firstPageAlone;
  *tray = job_DecideTrayOf(&d);
  j.firstPageMode = d.firstPageMode;
  j.jobTray = d.jobTray;
  j.firstPageAlone = d.firstPageAlone;
  return 0;
}

// An override of 0 means none is set.
SHORT job_SideTray(const RenderPdev *pdev) {
  const JobRecord *rec = doc_Record(pdev);
  if (rec && rec->progress.trayOverride) return rec->progress.trayOverride;
  return pdev ? pdev->imposition.paperSource : kTrayNone;
}

int job_RefreshPageSettings(RenderPdev *pdev) {
  JobRecord *rec = doc_Record(pdev);
  if (!rec) return -1;
  // Saved before anything is read again: job_ReadPageArea below overwrites the page area, and
  // job_CheckPageChange and job_CompleteSheet need the old one.
  memcpy(&rec->previousPage, &pdev->imposition.page, sizeof(PaperArea));
  if (!(pdev->jobFlags & kJobContinued)) return 0;
  ImpositionState &s = pdev->imposition;
  BOOL appPaper = FALSE;
  if (job_ReadSheetArea(pdev, &s.sheet, &s.sheetTurned, &appPaper) != 0) return -1;
  pdev->job.appPaper = appPaper;
  // The page area is read again only when the job follows the application's paper and the sheet is
  // that paper. Otherwise job_CheckPageChange copies the fed sheet into it if they differ.
  if (appPaper && pdev->job.followAppPaper) return job_ReadPageArea(pdev, &s.page);
  return 0;
}

// Call after job_RefreshPageSettings, which supplies previousPage. The outputs are cleared first,
// and a tray change alone sets *changed but not *paperChanged.
int job_CheckPageChange(RenderPdev *pdev, BOOL *changed, BOOL *paperChanged) {
  JobRecord *rec = doc_Record(pdev);
  if (!rec || !changed || !paperChanged) return -1;
  *changed = *paperChanged = FALSE;
  ImpositionState &s = pdev->imposition;
  /* Whether the first page's sheet is under way, read before the tray
   * decision drops first-page mode 1. */
  const bool firstBack = pdev->job.sides == 2 && pdev->job.firstPageMode == 1 && rec->progress.sides == 1;
  if (pdev->job.paperPerPage || pdev->job.firstPageMode == 1) {
    SHORT tray = kTrayNone;
    // Besides giving the tray, this call may clear firstPageMode in the job, so the mode cannot be
    // relied on afterwards.
    if (job_DecideTray(pdev, &tray) != 0) tray = kTrayNone;
    if (tray != s.paperSource) {
      s.paperSource = tray;
      *changed = TRUE;
    }
  }
  if (pdev->job.followAppPaper) {
    /* The page area holds the paper as it is fed: so is a turned sheet
     * compared and copied. */
    const PaperArea fed = job_FedArea(s.sheet, s.sheetTurned);
    const PaperArea &before = pdev->job.appPaper ? rec->previousPage : fed;
    // With the application's paper the previous page is compared with the current one; otherwise
    // the fed sheet is. Copying the fed sheet into the page area makes the next comparison equal,
    // so one change is reported once.
    if (!SamePaper(before, s.page)) {
      if (!pdev->job.appPaper) s.page = fed;
      *changed = *paperChanged = TRUE;
      /* The back of the first sheet follows an automatic tray. */
      if (firstBack && job_HasFeature(pdev, 16) &&
          (SHORT(pdev_GetItem(pdev, 265)) == kTrayNone || SHORT(pdev_GetItem(pdev, 13)) == kTrayNone))
        s.paperSource = kTrayNone;
    }
  }
  JobProgress &g = rec->progress;
  // Runs after the page area may have been replaced above, so the paper really used is compared
  // with the first page's.
  if (pdev->job.manualDuplex) {
    PaperArea first{};
    memcpy(&first, g.firstPaper, sizeof first);
    if (!SamePaper(first, s.page)) {
      // The flag outlives the cleared setting: job_NeedsBlankBack still reads it to ask for a
      // blank back once manual duplex is off.
      g.manualDuplexFlags |= kDuplexGivenUp;
      pdev->job.manualDuplex = 0;
    }
  }
  return 0;
}

int job_NeedsBlankBack(const RenderPdev *pdev, int kind) {
  const JobRecord *rec = doc_Record(pdev);
  if (!rec || pdev->job.sides != 2) return 0;
  // Kind 2 asks about the first-page tray whatever side is coming, so it is answered before the
  // side index is tested.
  if (kind == 2) return job_TrayAllowsDuplex(pdev, pdev->job.firstPageTray);
  // An odd side index means the coming side is a back.
  if (rec->progress.sideIndex % 2 != 1 || pdev->job.booklet) return 0;
  if (!job_TrayAllowsDuplex(pdev, pdev->imposition.paperSource)) return 0;
  return pdev->job.reverseOrder || pdev->job.manualDuplex || (rec->progress.manualDuplexFlags & kDuplexGivenUp) ? 1
                                                                                                                 : 0;
}

int job_CompleteSheet(RenderPdev *pdev, BOOL force) {
  JobRecord *rec = doc_Record(pdev);
  if (!rec) return -1;
  JobProgress &g = rec->progress;
  if (g.sideIndex % 2 != 1) return 0; /* the coming side is a front anyway */
  // Otherwise only the index moves: 3 becomes 4 and the next page starts on a front. The count in
  // progress.sides, which the tray decision reads, is left alone on that path.
  if (pdev->job.manualDuplex || pdev->job.reverseOrder || force) {
    /* The blank back belongs to the sheet it completes: the old paper. */
    const PaperArea coming = pdev->imposition.page;
    // job_SendBlankPage gets the old paper through the shared state, so the coming page's area is
    // put back whether or not the blank page succeeded.
    pdev->imposition.page = rec->previousPage;
    const int r = job_SendBlankPage(pdev);
    pdev->imposition.page = coming;
    return r;
  }
  /* The printer leaves the back blank: the sheet is complete. */
  ++g.sideIndex;
  return 0;
}

}  // namespace pdrv
