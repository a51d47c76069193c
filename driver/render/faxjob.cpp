/*
 * faxjob.cpp - fax jobs, their covers and their per-destination sending
 * (faxjob.h).
 *
 * The state hangs from the job record, so it moves with the job at a
 * reset and is freed with the job's other objects.  A cover is one page
 * of its own: its page blocks carry the cover paper's code with the
 * job's other page parameters, then the sheet transform of a plain
 * one-page state, the model's cover file or the form's name record, and
 * the laid-out texts as overlay text runs, all through the channel.
 */
#include "faxjob.h"

#include <string.h>

#include <string>
#include <vector>

#include "backend.h"
#include "channel.h"
#include "ddd_file.h"
#include "ddd_query.h"
#include "dmalink.h"
#include "fax.h"
#include "fields.h"
#include "jobctl.h"
#include "jobframe.h"
#include "jobhdr.h"
#include "jobinfo.h"
#include "jobmon.h"
#include "kernel32.h"
#include "log.h"
#include "overlay_text.h"
#include "pageorder.h"
#include "pagesetup.h"
#include "pdev.h"
#include "pl/le.h"
#include "render_ctx.h"
#include "resfile.h"
#include "user32.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr WORD kFaxPaperKind = 10;     /* the model's fax paper: paper node kind 10 ...  */
constexpr WORD kFaxPaperId = 9;        /* ... id 9                                       */
constexpr int kStringUnits = 51;       /* a cover resource string: 50 characters         */

/* The cover layout: four tables in two variants, each ended by kind 11. */
#define END {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
constexpr CoverLayoutRow kTitle[2][3] = {
    {{1, 1774, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1397, 518, 0, 1, 0}, END},
    {{1, 1775, 1, 1, 0, 100, 1750, 518, 0, 1, 0}, {0, 0, 1, 1, 0, 100, 1715, 518, 0, 1, 0}, END}};
constexpr CoverLayoutRow kRecipient[2][8] = {
    {{1, 1776, 1, 0, 0, 110, 350, 680, 0, 1, 0},
     {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
     {3, 0, 1, 0, 0, 120, 1708, 676, 0, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
     {5, 0, 1, 1, 0, 90, 1750, 762, 0, 1, 0},
     {7, 1778, 1, 0, 0, 90, 350, 870, 0, 1, 0},
     {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},
     END},
    {{1, 1777, 1, 0, 0, 110, 350, 680, 0, 1, 0},
     {2, 0, 1, 0, 0, 145, 680, 669, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 762, 40, 2, 40},
     {7, 1779, 1, 0, 0, 90, 350, 870, 0, 1, 0},
     {8, 0, 1, 0, 0, 120, 680, 864, 100, 1, 0},
     END}};
constexpr CoverLayoutRow kSender[2][8] = {
    {{1, 1780, 1, 0, 0, 110, 350, 1021, 0, 1, 0},
     {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},
     {1, 1782, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
     {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},
     {1, 1784, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
     {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},
     END},
    {{1, 1781, 1, 0, 0, 110, 350, 1021, 0, 1, 0},
     {2, 0, 1, 0, 0, 145, 680, 1010, 40, 1, 0},
     {4, 0, 1, 0, 0, 90, 680, 1101, 40, 5, 40},
     {1, 1783, 1, 0, 0, 90, 350, 1335, 0, 1, 0},
     {6, 0, 1, 0, 0, 140, 680, 1323, 30, 1, 0},
     {1, 1785, 1, 0, 0, 90, 350, 1418, 0, 1, 0},
     {8, 0, 1, 0, 0, 140, 680, 1406, 30, 1, 0},
     END}};
constexpr CoverLayoutRow kComment[2][5] = {
    {{1, 1786, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
     {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
     {1, 1788, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
     {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
     END},
    {{1, 1787, 1, 0, 0, 100, 350, 1650, 0, 1, 0},
     {9, 0, 1, 0, 0, 130, 680, 1640, 40, 1, 0},
     {1, 1789, 1, 0, 0, 90, 350, 1744, 0, 1, 0},
     {10, 0, 1, 0, 0, 110, 680, 1744, 40, 16, 49},
     END}};
#undef END

enum Table { kTableTitle, kTableRecipient, kTableSender, kTableComment };

JobRecord *Record(const RenderPdev *p) { return p ? p->jobRecord : nullptr; }

/* A text of `units` units at `at` (little-endian, ends at its first zero). */
std::u16string FieldText(const BYTE *at, DWORD units) {
  std::u16string s(rec_TextUnits(at, units), u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = pl_get16(at + 2 * i);
  return s;
}

/* A text item's copy, at most units - 1 characters. */
void CopyItemText(const RenderPdev *p, WORD item, WCHAR *out, size_t units) {
  memset(out, 0, units * sizeof(WCHAR));
  const WCHAR *t = pdev_GetItemText(p, item);
  for (size_t i = 0; t && i + 1 < units && t[i]; ++i) out[i] = t[i];
}

std::u16string ResourceString(HMODULE module, SHORT id) {
  WCHAR buffer[kStringUnits] = {};
  if (!module || LoadStringW(module, UINT(WORD(id)), buffer, kStringUnits) <= 0) return {};
  return buffer;
}

/* The ANSI bytes of one character (two for a double-byte one). */
int AnsiBytes(WCHAR c) {
  char b[8];
  const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, b, sizeof b, nullptr, nullptr);
  return n > 0 ? n : 1;
}

int AnsiLength(const std::u16string &s) {
  int n = 0;
  for (WCHAR c : s) n += AnsiBytes(c);
  return n;
}

/* The text of one row of one table, empty when there is none. */
std::u16string RowText(Table table, const CoverLayoutRow &row, const BYTE *record, const FaxCoverRecord &cover,
                       const FaxSenderRecord &sender) {
  const bool all = cover.oneForAll == 1;
  const bool noFields = pl_get16(record + kFaxDestKind) == 1;
  if (row.source == 1) return ResourceString(cover.strings, row.stringId);
  switch (table) {
    case kTableTitle:
      return row.source == 0 ? std::u16string(cover.title) : std::u16string();
    case kTableRecipient:
      switch (row.source) {
        case 2:
          return all ? std::u16string(cover.recipient) : FieldText(record + kFaxDestName, 41);
        case 3:
          if (all || (cover.honorific != 1 && cover.honorific != 2)) return {};
          return ResourceString(cover.strings, cover.honorific == 1 ? 1770 : 1771);
        case 4:
          return all ? std::u16string() : FieldText(record + kFaxDestFurther, 83);
        case 5:
          if (all || (cover.companyTitle != 1 && cover.companyTitle != 2)) return {};
          return ResourceString(cover.strings, cover.companyTitle == 1 ? 1772 : 1773);
        case 7:
          return all || noFields ? std::u16string() : ResourceString(cover.strings, row.stringId);
        case 8: {
          if (all || noFields) return {};
          std::u16string prefix;
          if (cover.numberPrefix == 1) {
            const WORD kind = pl_get16(record + kFaxDestPrefixKind);
            if (kind == 2) prefix = sender.prefixA;
            else if (kind == 1) prefix = sender.prefixB;
          }
          return prefix + FieldText(record + kFaxDestNumber, 129);
        }
        default:
          return {};
      }
    case kTableSender:
      if (row.source == 2 || row.source == 4 || row.source == 6 || row.source == 8)
        return cover.sender[row.source / 2 - 1];
      return {};
    case kTableComment:
      if (row.source == 9) return FieldText(record + kFaxRecordText1, kFaxText1Units);
      if (row.source == 10) return FieldText(record + kFaxRecordText2, kFaxText2Units);
      return {};
  }
  return {};
}

/* The text cut into lines: with lines <= 1 one line; else lines of at
 * most perLine bytes, broken at CR, LF or CR LF too, up to `lines`
 * lines.  Every line holds at most 127 bytes; no character is split. */
std::vector<std::u16string> CutLines(const std::u16string &text, const CoverLayoutRow &row) {
  std::vector<std::u16string> out;
  const bool many = row.lines > 1;
  const int limit = many && row.perLine > 0 && row.perLine < kCoverLineBytes ? row.perLine : kCoverLineBytes;
  std::u16string line;
  int bytes = 0;
  bool cut = false; /* the rest of a one-line text is dropped */
  for (size_t i = 0; i < text.size(); ++i) {
    const WCHAR c = text[i];
    if (many && (c == u'\r' || c == u'\n')) {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out.push_back(line);
      line.clear();
      bytes = 0;
      if (int(out.size()) >= row.lines) return out;
      continue;
    }
    if (cut) continue;
    const int n = AnsiBytes(c);
    if (bytes + n > limit) {
      if (!many) {
        cut = true;
        continue;
      }
      out.push_back(line);
      line.clear();
      bytes = 0;
      if (int(out.size()) >= row.lines) return out;
    }
    line.push_back(c);
    bytes += n;
  }
  if (!line.empty() || out.empty()) out.push_back(line);
  if (many && int(out.size()) > row.lines) out.resize(size_t(row.lines));
  return out;
}

/* The item of one line of a row. */
CoverTextItem LineItem(const CoverLayoutRow &row, const std::u16string &text, int number) {
  CoverTextItem item{};
  const int bytes = AnsiLength(text);
  const double em = row.size / 10.0 * 25.4 / 72.0; /* mm of the size */
  double x = row.x, y = row.y + double(row.step) * number;
  if (row.rightAligned == 1) x -= em * (bytes * 0.5) * 10.0;
  if (row.baseline == 2) y -= em * 0.86 * 10.0;
  double size = row.size;
  if (row.source == 8 && bytes >= 52) size = 107.0 / bytes * 2.0 / 0.35277777777777775 * 10.0;
  item.x = SHORT(x);
  item.y = SHORT(y);
  item.size = WORD(size);
  item.colour = WORD(row.colour);
  for (size_t i = 0; i < text.size() && i < 128; ++i) item.text[i] = text[i];
  return item;
}

/* The paper area of the model's fax paper. */
bool FaxPaperArea(RenderPdev *p, PaperArea *area, WORD *code) {
  DriverContext *dc = p->context;
  DddNode *node = nullptr;
  if (!dc || ddd_ReadNodeById(1, &dc->primary, &dc->chained, kFaxPaperKind, kFaxPaperId, 0, &node) != kDddOk || !node)
    return false;
  PdevPaper paper{};
  const bool ok = pdev_PaperFromNode(p, node, &paper, p->job.fullPageImage) != FALSE;
  const WORD flags = ddd_GetPaperFlags(node);
  ddd_FreeNode(&node);
  if (!ok) return false;
  auto tenths = [](INT32 units) { return SHORT(INT32((double(units) * 254 + 9216) / 18432)); };
  *area = PaperArea{};
  area->paperId = kFaxPaperId;
  area->width = tenths(paper.width);
  area->height = tenths(paper.height);
  area->printableWidth = tenths(paper.right - paper.left);
  area->printableHeight = tenths(paper.bottom - paper.top);
  area->leftOffset = area->marginLeft = tenths(paper.left);
  area->topOffset = area->marginTop = tenths(paper.top);
  area->marginRight = SHORT(area->width - area->printableWidth - area->leftOffset);
  area->marginBottom = SHORT(area->height - area->printableHeight - area->topOffset);
  area->fits = 1;
  *code = flags == 0xFFFF ? kPaperCodeCustom : WORD(flags & 0xFF);
  return true;
}

/* The laid-out texts as overlay text runs. */
int WriteCoverTexts(RenderPdev *p, const BYTE *record) {
  FaxCoverRecord cover{};
  FaxSenderRecord sender{};
  job_ReadCoverRecords(p, &cover, &sender);
  CoverTextItem *items = static_cast<CoverTextItem *>(GlobalAlloc(GPTR, kCoverItemBytes));
  OverlayString *strings = static_cast<OverlayString *>(GlobalAlloc(GPTR, kCoverItemBytes));
  int count = 0, r = -1;
  if (items && strings && job_LayoutCoverText(record, &cover, &sender, items, &count)) {
    for (int i = 0; i < count; ++i) {
      strings[i].x = items[i].x;
      strings[i].y = items[i].y;
      strings[i].size = items[i].size;
      strings[i].fontKind = 0;
      memcpy(strings[i].text, items[i].text, sizeof items[i].text);
    }
    r = count > 0 ? ovl_WriteTextRuns(p, strings, count) : 0;
    if (r != 0) log_Printf(u"Fax cover: a cover text has no device font width");
  }
  if (items) GlobalFree(items);
  if (strings) GlobalFree(strings);
  return r;
}

/* The cover page's start: the page blocks with the cover paper's code
 * and size, colour code 1 and tray code 0, the job's own state for the
 * rest. */
int StartCoverPage(RenderPdev *p, const PaperArea &paper, WORD code, BOOL custom) {
  OutputChannel *c = p->channel;
  if (!c || !c->backEnd || !p->renderContext) return -1;
  const PaperArea jobPage = p->imposition.page;
  p->imposition.page = paper;
  doc_FillPageBlocks(p, FALSE, 0, pdev_GetItem(p, 266), custom, FALSE);
  p->imposition.page = jobPage;
  c->backEnd->page.paperCode = code;
  c->backEnd->page.side = 0;
  if (p->jobInfo && jinfo_AddPage(p->jobInfo, 2, 0, 0, 0, paper.width, paper.height, custom) != 0) return -1;
  return rc_StartPage(p->renderContext);
}

/* The path block's printer: the handle the back end writes to. */
void SetBackEndPrinter(OutputChannel *c, HANDLE printer) {
  if (c && c->backEnd && c->backEnd->path) c->backEnd->path->printer = printer;
}

}  // namespace

/* ---- the state ---- */

FaxJobState *fax_State(const RenderPdev *pdev) {
  JobRecord *r = Record(pdev);
  return pdev && pdev->faxModel && r ? r->fax : nullptr;
}

void fax_DropList(RenderPdev *pdev) {
  JobRecord *r = Record(pdev);
  if (!r || !r->fax) return;
  fax_FreeDestinationList(r->fax->list);
  r->fax->list = nullptr;
  r->fax->listCount = 0;
}

void fax_FreeJobState(RenderPdev *pdev) {
  JobRecord *r = Record(pdev);
  if (!r || !r->fax) return;
  fax_DropList(pdev);
  GlobalFree(r->fax);
  r->fax = nullptr;
}

int doc_ReadFaxItems(RenderPdev *pdev) {
  FaxJobState *f = fax_State(pdev);
  if (!f) return -1;
  f->coverOnly = pdev_GetItem(pdev, 381) == 1;
  f->coverSheet = pdev_GetItem(pdev, 376) == 1;
  f->coverKind = f->coverSheet ? (pdev_GetItem(pdev, 377) != 0 ? 2 : 1) : 0;
  f->destinations = pdev_GetItem(pdev, 380);
  f->perDestination = pdev_GetItem(pdev, 379) == 0 && f->destinations >= 2 && f->coverSheet && !f->coverOnly;
  f->delayed = pdev_GetItem(pdev, 1800) == 1;
  pdev->job.faxWord = pdev_GetItem(pdev, 381);
  return 0;
}

int doc_SetFaxList(RenderPdev *pdev, DWORD length, const void *list) {
  if (!pdev || !pdev->faxModel) return 0;
  if (!pdev->jobRecord) {
    pdev->jobRecord = static_cast<JobRecord *>(GlobalAlloc(GPTR, sizeof(JobRecord)));
    if (!pdev->jobRecord) return -1;
  }
  JobRecord *r = pdev->jobRecord;
  if (!r->fax) r->fax = static_cast<FaxJobState *>(GlobalAlloc(GPTR, sizeof(FaxJobState)));
  if (!r->fax) return -1;
  doc_ReadFaxItems(pdev);
  fax_DropList(pdev);
  const HANDLE printer = pdev->channel && pdev->channel->printer ? pdev->channel->printer : pdev->printer;
  WORD count = 0;
  r->fax->list = fax_LoadDestinationList(printer, nullptr, list ? length : 0, static_cast<const BYTE *>(list), &count);
  if (!r->fax->list) {
    log_Printf(u"Fax list: the destination list is refused");
    return -1;
  }
  r->fax->listCount = count;
  return 0;
}

int esc_SetFaxList(RenderPdev *pdev, DWORD inSize, const void *in) {
  if (!pdev) return -1;
  if (pdev->job.controlFlags & kJobSettingsLocked) return 0;
  return doc_SetFaxList(pdev, inSize, in);
}

int fax_GetDestination(RenderPdev *pdev, DWORD index, BYTE record[kFaxRecordSize]) {
  const FaxJobState *f = fax_State(pdev);
  return f ? fax_RecordOf(f->list, f->listCount, index, record) : -1;
}

int fax_RecordOf(const BYTE *list, WORD count, DWORD index, BYTE record[kFaxRecordSize]) {
  if (!list || !record || index >= count) return -1;
  BYTE header[kFaxListHeaderSize];
  if (!fax_CopyListHeader(list, header) || !fax_CopyDestination(list, index, record)) return -1;
  memcpy(record + kFaxRecordText1, header + kFaxText1Offset, 2 * kFaxText1Units);
  memcpy(record + kFaxRecordText2, header + kFaxText2Offset, 2 * kFaxText2Units);
  /* The texts always end inside their fields. */
  pl_put16(record + kFaxRecordText1 + 2 * (kFaxText1Units - 1), 0);
  pl_put16(record + kFaxRecordText2 + 2 * (kFaxText2Units - 1), 0);
  return 0;
}

BOOL fax_IsPerDestination(const RenderPdev *pdev) {
  const FaxJobState *f = fax_State(pdev);
  return f && f->perDestination && f->list;
}
BOOL fax_IsCoverOnly(const RenderPdev *pdev) {
  const FaxJobState *f = fax_State(pdev);
  return f && f->coverOnly;
}
BOOL fax_HasCover(const RenderPdev *pdev) {
  const FaxJobState *f = fax_State(pdev);
  return f && f->coverSheet;
}

const JobHeaderFaxRange *fax_HeaderRange(const RenderPdev *pdev, DWORD index, JobHeaderFaxRange *range) {
  const FaxJobState *f = fax_State(pdev);
  if (!f || !f->list || !range || f->coverOnly || f->listCount == 0) return nullptr;
  if (f->perDestination) {
    if (index >= f->listCount) return nullptr;
    range->first = range->last = WORD(index);
  } else {
    range->first = 0;
    range->last = WORD(f->listCount - 1);
  }
  range->list = f->list;
  return range;
}

void fax_MonitorFields(const RenderPdev *pdev, DWORD destination, JobMonitorContext *context) {
  if (!context || !pdev || !pdev->faxModel) return;
  context->fax = TRUE;
  JobHeaderFaxRange range{};
  if (!fax_HeaderRange(pdev, destination, &range)) return;
  context->faxList = range.list;
  context->destinationIndex = range.first;
  context->destinationCount = WORD(range.last - range.first + 1);
}

int fax_ReadFaxPaper(RenderPdev *pdev) {
  FaxJobState *f = fax_State(pdev);
  if (!f) return -1;
  f->faxPage = pdev->imposition.page;
  if (job_GetPaperCode(pdev, &f->faxPaperCode, &f->faxPaperCustom, nullptr, nullptr) != 0) return -1;
  f->faxPaperRead = 1;
  return 0;
}

int fax_StartOutput(RenderPdev *pdev) {
  FaxJobState *f = fax_State(pdev);
  if (!f || !f->coverSheet || f->perDestination) return 0;
  BYTE record[kFaxRecordSize] = {};
  if (fax_GetDestination(pdev, 0, record) != 0) {
    log_Printf(u"Fax cover: destination 0 cannot be read");
    return -1;
  }
  if (job_PrintFaxCover(pdev, record) != 0) return -1;
  if (f->coverOnly && pdev->jobRecord) ++pdev->jobRecord->progress.logicalPages;
  return 0;
}

/* ---- covers ---- */

void job_ReadCoverRecords(const RenderPdev *pdev, FaxCoverRecord *cover, FaxSenderRecord *sender) {
  if (cover) {
    *cover = FaxCoverRecord{};
    cover->variant = pdev_GetItem(pdev, 1804) != 0 ? 1 : 0;
    CopyItemText(pdev, 1805, cover->title, 6);
    cover->oneForAll = pdev_GetItem(pdev, 380) >= 2 ? pdev_GetItem(pdev, 379) : 0;
    CopyItemText(pdev, 1806, cover->recipient, 30);
    cover->honorific = pdev_GetItem(pdev, 1807);
    cover->companyTitle = pdev_GetItem(pdev, 1808);
    cover->numberPrefix = pdev_GetItem(pdev, 1809);
    const WORD senders[4] = {1820, 1821, 1822, 1823};
    const size_t units[4] = {41, 209, 31, 31};
    for (int i = 0; i < 4; ++i) CopyItemText(pdev, senders[i], cover->sender[i], units[i]);
    cover->strings = util_GetResourceModule();
  }
  if (sender) {
    *sender = FaxSenderRecord{};
    sender->item4111 = pdev_GetItem(pdev, 4111);
    CopyItemText(pdev, 5141, sender->prefixA, 7);
    sender->item5142 = pdev_GetItem(pdev, 5142);
    CopyItemText(pdev, 5143, sender->prefixB, 7);
    sender->item5144 = pdev_GetItem(pdev, 5144);
    sender->item5145 = pdev_GetItem(pdev, 5145);
  }
}

bool job_LayoutCoverText(const BYTE record[kFaxRecordSize], const FaxCoverRecord *cover,
                         const FaxSenderRecord *sender, CoverTextItem *items, int *count) {
  if (!record || !cover || !sender || !items || !count) return false;
  *count = 0;
  const int v = cover->variant ? 1 : 0;
  const CoverLayoutRow *tables[4] = {kTitle[v], kRecipient[v], kSender[v], kComment[v]};
  for (int t = 0; t < 4; ++t) {
    for (const CoverLayoutRow *row = tables[t]; row->source != 11; ++row) {
      const std::u16string text = RowText(Table(t), *row, record, *cover, *sender);
      if (text.empty()) continue;
      const std::vector<std::u16string> lines = CutLines(text, *row);
      for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty()) continue;
        if (*count >= kCoverItemsMax) return false;
        items[(*count)++] = LineItem(*row, lines[n], int(n));
      }
    }
  }
  return true;
}

int job_PrintFaxCover(RenderPdev *pdev, const BYTE record[kFaxRecordSize]) {
  FaxJobState *f = fax_State(pdev);
  JobRecord *rec = Record(pdev);
  if (!f || !rec || !record || !pdev->renderContext || !pdev->channel) return -1;
  /* The plain one-page state of the cover. */
  ImpositionState cover{};
  WORD faxCode = 0;
  if (!FaxPaperArea(pdev, &cover.sheet, &faxCode)) {
    log_Printf(u"Fax cover: the model has no fax paper");
    return -1;
  }
  PaperArea paper = pdev->imposition.page;
  WORD code = 0;
  BOOL custom = FALSE;
  if (f->coverOnly || f->coverKind == 2) {
    paper = cover.sheet;
    code = faxCode;
    custom = faxCode == kPaperCodeCustom;
  } else if (f->perDestination && f->faxPaperRead) {
    paper = f->faxPage;
    code = f->faxPaperCode;
    custom = f->faxPaperCustom;
  } else if (job_GetPaperCode(pdev, &code, &custom, nullptr, nullptr) != 0) {
    return -1;
  }
  cover.page = paper;
  cover.zoomPercent = 100;
  cover.pagesPerSheet = 1;
  cover.columns = cover.rows = 1;
  cover.resolutionX = cover.resolutionY = 600;
  pdev->jobFlags |= kJobSheetOpen;
  rec->progress.jobFlags = INT32(pdev->jobFlags);
  int r = StartCoverPage(pdev, paper, code, custom);
  if (r == 0) {
    pdev->jobFlags |= kJobPageOpen;
    rec->progress.jobFlags = INT32(pdev->jobFlags);
  }
  if (r == 0 && f->coverKind == 2) r = ovl_WriteFormName(pdev);
  const ImpositionState saved = pdev->imposition;
  cover.resolutionX = saved.resolutionX ? saved.resolutionX : WORD(600);
  cover.resolutionY = saved.resolutionY ? saved.resolutionY : WORD(600);
  pdev->imposition = cover;
  if (r == 0) {
    Transform2x3 t{};
    r = imp_GetSheetTransform(pdev, &t) == 0 ? job_SetTransform(pdev, t.m) : -1;
  }
  if (r == 0 && f->coverKind == 1 && (r = ovl_CopyModelData(pdev)) != 0)
    log_Printf(u"Fax cover: the model's cover file cannot be copied");
  if (r == 0) r = WriteCoverTexts(pdev, record);
  /* The cover's bytes reach the printer before the page is shown. */
  if (r == 0) r = chan_Flush(pdev->channel);
  pdev->jobFlags &= ~(kJobPageOpen | kJobContinued);
  rec->progress.jobFlags = INT32(pdev->jobFlags);
  if (r == 0) r = rc_ShowPage(pdev->renderContext);
  if (r == 0) r = rc_EndPage(pdev->renderContext);
  pdev->imposition = saved;
  pdev->jobFlags &= ~kJobSheetOpen;
  rec->progress.jobFlags = INT32(pdev->jobFlags);
  if (r != 0) log_Printf(u"Fax cover: the cover page failed");
  return r;
}

int job_SendFaxPerDestination(RenderPdev *pdev) {
  FaxJobState *f = fax_State(pdev);
  OutputChannel *c = pdev ? pdev->channel : nullptr;
  if (!f || !c || !pdev->renderContext || !f->list) return -1;
  const HANDLE own = c->printer;
  const DWORD cache = rc_SetCacheEnabled(pdev->renderContext, 0);
  int combined = 0;
  for (WORD i = 0; i < f->listCount && i < f->destinations; ++i) {
    int r = 0;
    BYTE record[kFaxRecordSize] = {};
    if (f->coverSheet && fax_GetDestination(pdev, i, record) != 0) r = -1;
    if (r == 0 && i > 0 && chan_OpenRawJob(c, pdev->job.printerHandle ? pdev->job.printerHandle : own,
                                           pdev->job.documentName) != 0) {
      log_Printf(u"Fax: the RAW job of destination %u cannot be opened", unsigned(i));
      r = -1;
    }
    if (r == 0) {
      SetBackEndPrinter(c, c->printer);
      if (pdev->jobInfo) jinfo_Reset(pdev->jobInfo);
      r = job_StartJobOutput(pdev, i);
      if (r == 0 && f->coverSheet && job_PrintFaxCover(pdev, record) != 0) {
        /* A cover that fails ends the job: nothing more is sent. */
        combined = -1;
        rc_EndJob(pdev->renderContext);
        if (c->rawJob) chan_CloseRawJob(c);
        break;
      }
      if (r == 0) r = job_PlayStoredJob(pdev);
      r |= job_EndJobOutput(pdev);
      /* The output closed: a RAW job ended, the PDEV's own handle kept. */
      r |= c->rawJob ? chan_CloseRawJob(c) : chan_Flush(c);
    }
    c->printer = own;
    c->rawJob = FALSE;
    c->mode = kChannelDirect;
    SetBackEndPrinter(c, own);
    job_EndMonitorJob(pdev, r == 0);
    if (r != 0) log_Printf(u"Fax: destination %u failed", unsigned(i));
    combined |= r;
  }
  c->printer = own;
  c->rawJob = FALSE;
  c->mode = kChannelDirect;
  SetBackEndPrinter(c, own);
  rc_SetCacheEnabled(pdev->renderContext, cache);
  return combined;
}

/* ---- DrvResetPDEV before the output ---- */

void job_CopyTransferItems(RenderPdev *newPdev, const RenderPdev *oldPdev) {
  if (!newPdev || !oldPdev || !newPdev->faxModel) return;
  auto *to = reinterpret_cast<DEVMODEW *>(&newPdev->settings);
  const auto *from = reinterpret_cast<const DEVMODEW *>(&oldPdev->settings);
  for (WORD item : {376, 377, 379, 380, 381, 374, 375}) {
    WORD type = 0;
    INT32 size = 0;
    UINT_PTR value = 0;
    if (dmalink_GetValue(item, from, oldPdev->printerData, &type, &size, &value) != 0) continue;
    if (type == 6) {
      const WCHAR *text = reinterpret_cast<const WCHAR *>(value);
      const INT32 bytes = INT32(2 * (util_WcsNLen(text, size_t(size) / 2) + 1));
      dmalink_SetValue(item, to, newPdev->printerData, type, bytes < size ? bytes : size, &text);
    } else {
      const WORD v = WORD(value);
      dmalink_SetValue(item, to, newPdev->printerData, type, size, &v);
    }
  }
}

}  // namespace pdrv
