/*
 * jobframe.cpp - the job's header and trailer (jobframe.h).
 */
#include "jobframe.h"

#include <stdio.h>
#include <string.h>

#include "backend.h"
#include "ddd_query.h"
#include "escape.h"
#include "faxjob.h"
#include "jobctl.h"
#include "jobhdr.h"
#include "jobinfo.h"
#include "kernel32.h"
#include "log.h"
#include "pdev.h"
#include "pl/le.h"
#include "render_ctx.h"

namespace pdrv {

namespace {

// Entry 26's bit 0x40000 is read by both job_EojKeyword and job_SendHeader, so the end-of-job
// keyword and the @BKTP placeholder form follow the same setting.
constexpr WORD kFeatureEntry = 26;
constexpr DWORD kEojBit = 0x40000;
constexpr DWORD kPclXlLanguage = 7;

/* Hands `text` to the back end as job data kept in `slot`. */
int SendText(RenderPdev *pdev, const std::string &text, BOOL header) {
  OutputChannel *c = pdev->channel;
  // The size cap keeps the 8 bytes added for the total below 2^31, so the DWORD sum cannot wrap.
  if (!c || !c->backEnd || !pdev->renderContext || text.size() > 0x7FFFFFF0u) return -1;
  const DWORD total = DWORD(8 + text.size());
  auto *data = static_cast<KrJobData *>(be_AllocCounted(c, &c->backEndAllocations, total));
  if (!data) return -1;
  data->total = total;
  data->count = DWORD(text.size());
  memcpy(data->bytes, text.data(), text.size());
  // Header and trailer have separate slots. The old buffer is freed only once the new one is
  // filled, so a failed allocation leaves the slot as it was. The new buffer stays in the slot
  // even when the send fails, and the next call for that slot frees it.
  KrJobData *&slot = header ? c->backEnd->header : c->backEnd->pageInfo;
  if (slot) be_FreeCounted(c, &c->backEndAllocations, slot);
  slot = data;
  return rc_SendJobData(pdev->renderContext, total, data, header);
}

/* One placeholder's patch inside text[0, length). */
bool Patch(char *text, DWORD length, DWORD offset, DWORD width, const std::string &value) {
  // Offset 0 means no placeholder and counts as success, so text at the very start of a header can
  // never be patched.
  if (offset == 0) return true;
  // The sum is made in 64 bits: offset 0xFFFFFFF0 plus 28 would wrap to 12 in 32 bits and pass the
  // check. A value shorter than the width leaves the rest of the placeholder as it was prepared.
  if (UINT64(offset) + width > length || value.size() > width) return false;
  memcpy(text + offset, value.data(), value.size());
  return true;
}

}  // namespace

std::string job_PclXlLine(DWORD v) {
  if (v < 0x3000000) v = 0x3000000;
  if (v > 0x3010000) v = 0x3010000;
  char b[64];
  // The top byte takes part in the clamp but is not printed: 0x3010000 gives QVXPL2-1.0.0 and
  // 0x3000000 gives QVXPL2-0.0.0.
  snprintf(b, sizeof b, ") HP-PCL XL;2;0;QVXPL2-%u.%u.%u\n", unsigned((v >> 16) & 0xFF), unsigned((v >> 8) & 0xFF),
           unsigned(v & 0xFF));
  return b;
}

DWORD job_PclXlHeader(RenderPdev *pdev, char *buffer) {
  if (!pdev || be_GetLanguageCode(pdev->channel) != kPclXlLanguage) return 0;
  const std::string line = job_PclXlLine(job_GetOutputVersion(pdev));
  // No terminating null is copied, so the caller must go by the returned length. The clamped
  // version keeps the line to 33 characters at most.
  if (buffer) memcpy(buffer, line.data(), line.size());
  return DWORD(line.size());
}

const char *job_EojKeyword(RenderPdev *pdev) {
  const DWORD word = pdev && pdev->context ? ddd_GetHeaderValue(&pdev->context->primary, kFeatureEntry, 4, 0) : 0;
  return (word & kEojBit) ? "@PJL EOJ" : "@EOJ";
}

int job_PatchSlot(const KeptJobHeaders *set, DWORD index, INT32 side2Start, WORD bookletCount, BOOL jobattr,
                  std::string *text) {
  // A slot size below 4 is refused here because the length check below subtracts 4 from it without
  // a sign.
  if (!set || !text || !set->slots || index >= set->count || set->slotSize < 4) return -1;
  const BYTE *slot = set->slots + UINT64(set->slotSize) * index;
  const DWORD length = pl_get32(slot);
  if (length > set->slotSize - 4) return -1;
  // The patches go into a copy, so the kept set stays as prepared for the next destination. The
  // offsets count from the text, not from the length field before it.
  std::string t(reinterpret_cast<const char *>(slot + 4), length);
  const DWORD side2At = set->table2 ? pl_get32(&set->table2[index]) : 0;
  const DWORD bktpAt = set->table1 ? pl_get32(&set->table1[index]) : 0;
  char side2[40], bktp[48];
  // The 23 fixed characters and the five-wide number fill the 28 bytes exactly; -1 is padded with
  // three spaces. A number of six digits makes 29 characters and is refused by Patch.
  snprintf(side2, sizeof side2, "@PJL SET QRASIDE2START=%5d", int(side2Start));
  if (jobattr) snprintf(bktp, sizeof bktp, "@PJL SET JOBATTR=\"@BKTP=%d\"", int(bookletCount));
  else snprintf(bktp, sizeof bktp, "@BKTP=%d", int(bookletCount));
  // *text is written only after both patches succeed, so a refused header leaves the caller's
  // string untouched.
  if (!Patch(t.data(), length, side2At, kSide2Width, side2) ||
      !Patch(t.data(), length, bktpAt, jobattr ? kBktpJobattrWidth : kBktpPlainWidth, bktp)) {
    log_Printf(u"Job header: a prepared header's placeholder lies outside its slot; refused");
    return -1;
  }
  *text = t;
  return 0;
}

int job_SendHeader(RenderPdev *pdev, int which, DWORD index) {
  if (!pdev || !pdev->context) return -1;
  JobRecord *rec = doc_Record(pdev);
  if (which == 0) {
    // The UEL is nine characters; the room of 10 also counts the string's own terminating null.
    std::string text(9, '\0');
    jobhdr_PutUel(text.data(), 10);
    if (pdev->job.jobInfoInTrailer && pdev->jobInfo) {
      /* The lines twice: once measured, once written. */
      char piece[kJobInfoPiece];
      size_t measured = 0;
      BOOL more = TRUE;
      while (more) measured += jinfo_NextLines(pdev->jobInfo, piece, &more);
      std::string lines;
      lines.reserve(measured);
      more = TRUE;
      while (more) {
        const DWORD n = jinfo_NextLines(pdev->jobInfo, piece, &more);
        lines.append(piece, n);
      }
      // The second pass starts at the first line because jinfo_NextLines rewinds after its last
      // piece. Passes of different length fail the trailer.
      if (lines.size() != measured) return -1;
      text += lines;
    }
    text += job_EojKeyword(pdev);
    text += jobhdr_GetLineEnd();
    return SendText(pdev, text, FALSE);
  }
  // With manual duplex, side 2 starts one after the sides counted so far: 6 sides give 7. Once
  // duplex is given up the value is -1; other jobs send 1.
  const INT32 side2 = rec && (rec->progress.manualDuplexFlags & kDuplexGivenUp)
                          ? -1
                          : INT32(rec ? rec->progress.manualDuplexSides : 0) + 1;
  std::string text;
  if (pdev->jobHeaders) {
    const BOOL jobattr = (ddd_GetHeaderValue(&pdev->context->primary, kFeatureEntry, 4, 0) & kEojBit) != 0;
    if (job_PatchSlot(pdev->jobHeaders, index, pdev->job.manualDuplex ? side2 : 1, 0, jobattr, &text) != 0)
      return -1;
  } else {
    const INT32 size = jobhdr_GetBufferSize(&pdev->context->primary, &pdev->context->chained);
    if (size <= 4) return -1;
    std::string buffer(size_t(size), '\0');
    JobHeaderContext hc{};
    hc.settings = rec && rec->headerSettings ? rec->headerSettings : reinterpret_cast<BYTE *>(&pdev->settings);
    hc.printerData = pdev->printerData;
    hc.documentName = pdev->job.documentName;
    hc.writeJobStrings = 1;
    hc.printer = pdev->printer;
    hc.side2Start = WORD(pdev->job.manualDuplex ? side2 : 1);
    JobHeaderFaxRange range{};
    hc.faxRange = fax_HeaderRange(pdev, index, &range);
    // This has to run before jobhdr_Build, since it fills the monitor job id that goes into the
    // header text.
    hc.monitorAvailable = job_StartMonitorJob(pdev, hc.monitorJobId, index) ? 1 : 0;
    const INT32 n = jobhdr_Build(&pdev->context->primary, &pdev->context->chained, &hc, buffer.data());
    if (n < 0) {
      log_Printf(u"Job header: the builder failed (%d)", int(n));
      return -1;
    }
    // The buffer has the size asked for beforehand; only the n bytes built are sent.
    text.assign(buffer.data(), size_t(n));
  }
  char line[64];
  const DWORD n = job_PclXlHeader(pdev, line);
  text.append(line, n);
  return SendText(pdev, text, TRUE);
}

int job_StartJobOutput(RenderPdev *pdev, DWORD index) {
  if (!pdev || !pdev->renderContext) return -1;
  // The job must be started before its header is sent. Form registration ends after the header and
  // sets no pattern resolution.
  if (rc_StartJob(pdev->renderContext, 2, 1, 0, pdev_GetItem(pdev, 1316) ? 2 : 0, 0) != 0) return -1;
  if (job_SendHeader(pdev, 1, index) != 0) return -1;
  if (pdev->job.formRegistration) return 0;
  WORD dpi = pdev_GetItem(pdev, 386) == 1 ? pdev_GetItem(pdev, 14) : pdev_GetItem(pdev, 348);
  if (dpi == 0) dpi = 200;
  return rc_SetPatternResolution(pdev->renderContext, 1, dpi);
}

int job_EndJobOutput(RenderPdev *pdev) {
  if (!pdev || !pdev->renderContext) return -1;
  JobRecord *rec = doc_Record(pdev);
  // The totals must be set before the trailer is sent, because job_SendHeader draws the
  // job-information lines from them.
  if (pdev->jobInfo && rec) {
    const JobSettings &j = pdev->job;
    const JobProgress &g = rec->progress;
    JobInfoTotals t{};
    const bool fax = pdev->faxModel && !fax_IsCoverOnly(pdev);
    const FaxJobState *f = fax_State(pdev);
    t.jobType = j.formRegistration ? 3 : fax || j.storedJobKind == 4 ? 1 : 0;
    const INT32 kinds[] = {0, 1, 2, 5, 0}; /* storedJobKind 1, 2, 3 as their types; 4 none */
    t.storedJobType = f && f->delayed ? 3 : j.storedJobKind >= 0 && j.storedJobKind <= 4 ? kinds[j.storedJobKind] : 0;
    // Three collated copies give JOBCOPIES=3 and PAGECOPIES=1, uncollated ones the reverse. With
    // driverCollates both are 1.
    if (j.driverCollates) t.jobCopies = t.pageCopies = 1;
    else if (j.collate) t.jobCopies = j.copies, t.pageCopies = 1;
    else t.jobCopies = 1, t.pageCopies = j.copies;
    t.duplexType = j.booklet ? 2 : j.sides == 2 ? (pdev_GetItem(pdev, 16) == 3 ? 2 : 1) : 0;
    t.nUp = j.nUp;
    t.poster = 1;
    t.bookletType = j.booklet ? (j.bookletDivide == 0 ? 1 : j.bookletDivide == 1 ? 2 : 3) : 0;
    t.bookletThreshold = j.booklet ? j.bookletSheets : 1;
    t.pageOrder = j.reverseOrder ? 1 : 0;
    t.slipSheet = j.slipSheets;
    t.tonerSave = j.tonerSave != 0;
    t.logicalPages = g.logicalPages;
    const INT64 copies = j.copies > 0 ? j.copies : 1;
    // A booklet sheet holds four sides, rounded up: 10 sides in 2 copies give 2 * (13 / 4) = 6
    // sheets.
    t.estimatedSheets = j.booklet ? copies * ((g.sides + 3) / 4) : j.formRegistration ? 0 : INT64(g.sheets) * copies;
    // A fax with a cover counts one sheet more and is not multiplied by the copies.
    if (!j.booklet && !j.formRegistration && fax && fax_HasCover(pdev)) t.estimatedSheets = INT64(g.sheets) + 1;
    jinfo_SetTotals(pdev->jobInfo, j.outputVersion, t);
  }
  const int trailer = job_SendHeader(pdev, 0, 0);
  // The job is ended even when the trailer failed; the OR keeps a failure of either step in the
  // result.
  return trailer | rc_EndJob(pdev->renderContext);
}

}  // namespace pdrv
