/*
 * escape.cpp - DrvEscape's dispatcher and the handlers of the escapes
 * that the PDEV answers itself (escape.h).
 *
 * Every input is read only within its size: a shorter input than a code
 * reads counts as none.  The job headers kept from DRVESC_SET_JOB_HEADERS
 * are checked before they are kept: the block sized in 64 bits, every
 * slot's text length within its slot and every table entry inside its
 * slot's text, so the placeholders filled later stay in the block.
 *
 * The application escapes and the fax list go to the job pipeline's
 * handlers (app_escapes.h, faxjob.h).
 */
#include "escape.h"
#include "app_escapes.h"

#include <string.h>

#include "ddd_query.h"
#include "dmalink.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pl/le.h"
#include "records.h"
#include "settings_blocks.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kSetCopyCount = 17;
constexpr ULONG kGetTechnology = 20;
constexpr WORD kHeaderMaxCopies = 4;
constexpr DWORD kDocumentNameUnits = 260;

bool Locked(const RenderPdev *p) { return (p->job.controlFlags & kJobSettingsLocked) != 0; }

/* The uint16 / uint32 at the input's start when it holds one. */
bool In16(ULONG size, const void *in, WORD *v) {
  if (!in || size < 2) return false;
  *v = pl_get16(static_cast<const BYTE *>(in));
  return true;
}
bool In32(ULONG size, const void *in, DWORD *v) {
  if (!in || size < 4) return false;
  *v = pl_get32(static_cast<const BYTE *>(in));
  return true;
}

/* The answer of QUERYESCSUPPORT for a code. */
ULONG QueryAnswer(RenderPdev *p, WORD code) {
  switch (code) {
    case kSetCopyCount:
      return pdev_IsValid(p) && pdev_GetEffectiveInt(p, 1333) != 0 ? 0 : 999;
    case kGetTechnology:
      return 4209;
    case DRVESC_GET_PAGE_MARKS: case DRVESC_GET_SETTINGS: case DRVESC_OVERLAY_DRAWING:
    case DRVESC_UI_DRAW_POSITION: case DRVESC_SET_SETTINGS: case DRVESC_GET_ANNOTATION:
    case DRVESC_SET_ANNOTATION: case DRVESC_ANNOTATION_DRAWING: case DRVESC_IS_FAX_JOB:
    case DRVESC_GET_PAGE_COUNT: case DRVESC_SET_PRINTER_SETTINGS: case DRVESC_SET_PAGE_MARGINS:
    case DRVESC_MARK_UI_EVENTS: case DRVESC_SETTINGS_BATCH: case DRVESC_SET_DOCUMENT_NAME:
    case DRVESC_SET_FAX_LIST: case DRVESC_SET_JOB_HEADERS: case DRVESC_GET_JOB_STATE:
    case DRVESC_SET_JOB_STATE: case DRVESC_QUERY_JOB_STARTED: case DRVESC_SET_JOB_FLAG:
    case DRVESC_SET_JOB_IDENTITY: case DRVESC_SET_TRANSFER_FAX: case DRVESC_GET_JOB_BLOB:
    case DRVESC_SET_JOB_MARKER: case DRVESC_SET_JOB_PAIR: case DRVESC_SET_JOB_BLOB:
    case DRVESC_SET_PAPER_SYSTEM: case 4209:
      return 1;
    case 4210: case 4211: case 4212: case 4216:
      return pdev_IsValid(p) && p->appEscapes.enabled ? 1 : 0;
    default:
      return 0;
  }
}

int SetCopyCount(RenderPdev *p, ULONG inSize, const void *in, ULONG outSize, void *out) {
  DWORD wanted;
  if (pdev_GetEffectiveInt(p, 1333) != 0 || !In32(inSize, in, &wanted)) return -1;
  const DWORD maximum = ddd_GetHeaderValue(&p->context->primary, kHeaderMaxCopies, 2, 0) & 0xFFFF;
  if (maximum != 0) p->copies = wanted < maximum ? wanted : maximum;
  if (p->copies == 0) p->copies = 1;
  if (out && outSize >= 4) pl_put32(static_cast<BYTE *>(out), p->copies);
  pdev_SetItemShort(p, 12, SHORT(p->copies));
  return 1;
}

/* A kept copy of the whole input (the transfer-fax, marker and blob blocks). */
int Keep(RenderPdev *p, EscapeBlock *block, ULONG inSize, const void *in, bool keepSize) {
  if (!in || Locked(p)) return -1;
  if (block->data) GlobalFree(block->data);
  block->data = nullptr;
  block->size = 0;
  block->data = static_cast<BYTE *>(GlobalAlloc(GPTR, inSize ? inSize : 1));
  if (!block->data) return -1;
  memcpy(block->data, in, inSize);
  if (keepSize) block->size = inSize;
  return 1;
}

int GetJobBlob(RenderPdev *p, ULONG inSize, const void *in, ULONG outSize, void *out) {
  WORD which;
  if (inSize != 2 || !In16(inSize, in, &which) || !out) return -1;
  if (which == 0) {
    if (outSize != 4) return -1;
    pl_put32(static_cast<BYTE *>(out), p->jobBlob.size);
    return 1;
  }
  if (which == 1 && p->jobBlob.data && outSize == p->jobBlob.size) {
    memcpy(out, p->jobBlob.data, outSize);
    return 1;
  }
  return -1;
}

int SettingsBatch(RenderPdev *p, ULONG inSize, const void *in) {
  WORD v;
  if (!In16(inSize, in, &v)) return 1;
  if (v == 0) {
    if (!(p->jobFlags & kJobOpen) || (p->jobFlags & kJobOutputStarted)) p->job.controlFlags |= kJobSettingsLocked;
  } else if (v == 1) {
    p->job.controlFlags = WORD((p->job.controlFlags & ~kJobSettingsLocked) | kJobBatchReceived);
  }
  return 1;
}

int SetDocumentName(RenderPdev *p, ULONG inSize, const void *in) {
  if (Locked(p)) return 1;
  if (!in || inSize == 0) return -1;
  const DWORD units = inSize / 2 < kDocumentNameUnits ? inSize / 2 : kDocumentNameUnits;
  memset(p->job.documentName, 0, sizeof p->job.documentName);
  memcpy(p->job.documentName, in, size_t(units) * sizeof(WCHAR));
  return 1;
}

int SetPageMargins(RenderPdev *p, ULONG inSize, const void *in) {
  if (!in || inSize != kPageMarginsSize) return -1;
  const BYTE *b = static_cast<const BYTE *>(in);
  const WORD paperId = pl_get16(b);
  for (int i = 0; i < 4; ++i)
    p->pageMargins.margins[i] = paperId == p->trailer.paperId ? p->trailer.margins[i] : pl_get16(b + 2 + 2 * i);
  p->pageMargins.paperId = paperId;
  return 1;
}

int QueryJobStarted(RenderPdev *p, ULONG outSize, void *out) {
  if (!out || outSize != 4) return -1;
  const bool open = (p->jobFlags & kJobOpen) != 0;
  if (p->uiEventsJoined) {
    pl_put32(static_cast<BYTE *>(out), open ? 0 : 1);
    return 1;
  }
  pl_put32(static_cast<BYTE *>(out), open ? 1 : 0);
  return open ? 1 : -1;
}

int Route(RenderPdev *p, ULONG escape, ULONG inSize, void *in, ULONG outSize, void *out) {
  switch (escape) {
    case kSetCopyCount:
      return SetCopyCount(p, inSize, in, outSize, out);
    case kGetTechnology:
      if (!in) return 0;
      if (!out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      memcpy(out, "VKL", 4);
      return 1;
    case DRVESC_GET_SETTINGS:
      if (!out || outSize != kSettingsBlockSize) return -1;
      memcpy(out, &p->settings, kSettingsBlockSize);
      return 1;
    case DRVESC_SET_SETTINGS:
      if (!in) return -1;
      if (Locked(p)) return 1;
      if (inSize != kSettingsBlockSize) return -1;
      memcpy(&p->settings, in, kSettingsBlockSize);
      return 1;
    case DRVESC_IS_FAX_JOB:
      if (!out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      pl_put32(static_cast<BYTE *>(out), p->faxModel);
      return 1;
    case DRVESC_GET_PAGE_COUNT:
      if (out && outSize == 4) pl_put32(static_cast<BYTE *>(out), p->pageCount);
      return 1;
    case DRVESC_SET_PRINTER_SETTINGS:
      if (Locked(p)) return 1;
      if (!in || inSize != kPrinterDataBlockSize) return -1;
      memcpy(p->printerData, in, kPrinterDataBlockSize);
      return 1;
    case DRVESC_SET_PAGE_MARGINS:
      return SetPageMargins(p, inSize, in);
    case DRVESC_MARK_UI_EVENTS:
      p->uiEventsJoined = 1;
      return 1;
    case DRVESC_SETTINGS_BATCH:
      return SettingsBatch(p, inSize, in);
    case DRVESC_SET_DOCUMENT_NAME:
      return SetDocumentName(p, inSize, in);
    case DRVESC_SET_JOB_HEADERS:
      return esc_SetJobHeaders(p, inSize, in, outSize, out);
    case DRVESC_SET_ANNOTATION:
      return esc_SetAnnotation(p, inSize, in, outSize, out);
    case DRVESC_GET_JOB_STATE:
      if (!out || outSize != kJobStateSize) return -1;
      pl_put32(static_cast<BYTE *>(out), p->appEscapes.enabled);
      pl_put32(static_cast<BYTE *>(out) + 4, p->appEscapes.mode);
      pl_put16(static_cast<BYTE *>(out) + 8, p->appEscapes.variant);
      return 1;
    case DRVESC_SET_JOB_STATE:
      if (!in || inSize != kJobStateSize) return -1;
      p->appEscapes.enabled = pl_get32(static_cast<const BYTE *>(in));
      p->appEscapes.mode = pl_get32(static_cast<const BYTE *>(in) + 4);
      p->appEscapes.variant = pl_get16(static_cast<const BYTE *>(in) + 8);
      return 1;
    case DRVESC_QUERY_JOB_STARTED:
      return QueryJobStarted(p, outSize, out);
    case DRVESC_SET_JOB_FLAG:
      if (!in || inSize != 4) return -1;
      p->job.escapeWord = pl_get32(static_cast<const BYTE *>(in));
      return 1;
    case DRVESC_SET_JOB_IDENTITY:
      if (!in || inSize != kJobIdentitySize) return -1;
      memcpy(p->jobIdentity, in, kJobIdentitySize);
      return 1;
    case DRVESC_SET_TRANSFER_FAX:
      return Keep(p, &p->transferFax, inSize, in, true);
    case DRVESC_GET_JOB_BLOB:
      return GetJobBlob(p, inSize, in, outSize, out);
    case DRVESC_SET_JOB_MARKER:
      return Keep(p, &p->jobMarker, inSize, in, false);
    case DRVESC_SET_JOB_PAIR:
      if (!in || inSize != 8) return -1;
      memcpy(&p->escapePair, in, 8);
      return 1;
    case DRVESC_SET_JOB_BLOB:
      return Keep(p, &p->jobBlob, inSize, in, true);
    case DRVESC_SET_PAPER_SYSTEM:
      return esc_SetPaperSystem(p, inSize, in, outSize, out);
    case DRVESC_SET_FAX_LIST:
      return esc_SetFaxList(p, inSize, in) == 0 ? 1 : -1;
    case 4209:
      return esc_AppControl(p, inSize, in, outSize, out, FALSE);
    case 4210:
      return esc_AppDirectImage(p, inSize, in, outSize, out, FALSE);
    case 4211:
      return esc_AppMode(p, inSize, in, outSize, out, FALSE);
    case 4212:
      return esc_AppLayout(p, inSize, in, outSize, out, FALSE);
    case 4216:
      return esc_AppData(p, inSize, in, outSize, out, FALSE);
    default:
      return 0;
  }
}

}  // namespace

ULONG pdev_Escape(SURFOBJ *surface, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (!surface) return ULONG(-1);
  auto *p = reinterpret_cast<RenderPdev *>(surface->dhpdev);
  if (escape == kQueryEscSupport) {
    WORD code;
    if (!In16(inSize, in, &code)) return ULONG(-1);
    return QueryAnswer(p, code);
  }
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ULONG(Route(p, escape, inSize, in, outSize, out));
}

int esc_SetJobHeaders(RenderPdev *pdev, ULONG inSize, const void *in, ULONG, void *) {
  if (!pdev) return -1;
  if (Locked(pdev)) return 1;
  if (!in || inSize < kJhsHeadSize) return -1;
  const BYTE *b = static_cast<const BYTE *>(in);
  const DWORD count = pl_get32(b + kJhsCountOffset), slot = pl_get32(b + kJhsSlotSizeOffset);
  /* The payload's tail in 64 bits: slots, then the two tables. */
  const UINT64 tail = (UINT64(slot) + 8) * count;
  if (UINT64(inSize) < kJhsHeadSize + tail || slot < kJhsSlotTextOffset) return -1;
  const BYTE *slots = b + kJhsHeadSize;
  const BYTE *table1 = slots + UINT64(slot) * count, *table2 = table1 + 4 * UINT64(count);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD length = pl_get32(slots + UINT64(slot) * i);
    if (length > slot - kJhsSlotTextOffset) return -1;
    const DWORD e1 = pl_get32(table1 + 4 * i), e2 = pl_get32(table2 + 4 * i);
    if ((e1 && e1 >= length) || (e2 && e2 >= length)) return -1;
  }
  auto *kept = static_cast<KeptJobHeaders *>(GlobalAlloc(GPTR, SIZE_T(kKeptJobHeadersHead + tail)));
  if (pdev->jobHeaders) GlobalFree(pdev->jobHeaders);
  pdev->jobHeaders = kept;
  if (!kept) return -1;
  BYTE *copy = reinterpret_cast<BYTE *>(kept) + kKeptJobHeadersHead;
  memcpy(copy, slots, SIZE_T(tail));
  kept->count = count;
  kept->slotSize = slot;
  kept->slots = copy;
  kept->table1 = reinterpret_cast<DWORD *>(copy + UINT64(slot) * count);
  kept->table2 = kept->table1 + count;
  return 1;
}

int esc_SetPaperSystem(RenderPdev *pdev, ULONG inSize, const void *in, ULONG, void *) {
  WORD raw;
  if (!pdev || !In16(inSize, in, &raw)) return -1;
  const SHORT value = SHORT(static_cast<signed char>(raw & 0xFF));
  const DWORD features = ddd_GetHeaderValue(&pdev->context->primary, 26, 4, 0);
  const int before = util_GetLocalePaperSystem((features & 0x400000) ? TRUE : FALSE);
  util_SetLocalePaperSystem(value);
  if (pdev->physicalPaper.fromDefault && before != value) {
    DddNode *node = pdev_FindDefaultPaperNode(pdev);
    if (!node) return -1;
    if (!pdev_PaperFromNode(pdev, node, &pdev->physicalPaper, pdev_GetEffectiveInt(pdev, 383) == 1)) {
      ddd_FreeNode(&node);
      return -1;
    }
    pdev->physicalPaper.fromDefault = 1;
  }
  return 1;
}

void esc_FreeKept(RenderPdev *pdev) {
  if (!pdev) return;
  if (pdev->jobHeaders) GlobalFree(pdev->jobHeaders);
  pdev->jobHeaders = nullptr;
  esc_FreeAnnotation(pdev);
  esc_FreeAppData(pdev);
  for (EscapeBlock *b : {&pdev->transferFax, &pdev->jobBlob, &pdev->jobMarker}) {
    if (b->data) GlobalFree(b->data);
    *b = EscapeBlock{};
  }
}

}  // namespace pdrv
