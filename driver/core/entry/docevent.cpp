/*
 * docevent.cpp - the document events' dispatch, the DCs' records, and
 * the DEVMODE of CREATEDCPRE and RESETDCPRE (docevent.h).
 *
 * The DEVMODE handed out is the printer's own (or its defaults),
 * converted and with the model configuration's enforced settings, the
 * application's DEVMODE merged in, the resolution fitted to the paper,
 * followed by the DevmodeTrailer: 5576 bytes from GlobalAlloc that GDI
 * hands back at the POST event, where it is freed.  An application
 * DEVMODE that already is the driver's passes unchanged.
 */
#include <string.h>

#include "devm_merge.h"
#include "devq.h"
#include "docevent_internal.h"
#include "entry_items.h"
#include "kernel32.h"
#include "log.h"
#include "model.h"
#include "paper_table.h"
#include "pl/le.h"
#include "printer_level.h"
#include "resfile.h"
#include "margins.h"
#include "userstores.h"
#include "util.h"
#include "winddiui.h"
#include "winspool.h"

namespace pdrv {

using namespace entry;

namespace {

DocEventRecord *g_records = nullptr; /* the DCs' records, newest first (the slot's) */
int g_recordCount = 0;               /* records alive (the slot's)                  */

constexpr WORD kItemDriverExtra = 5;   /* dmDriverExtra                         */
constexpr WORD kItemPaperSize = 8;     /* dmPaperSize                           */
constexpr WORD kItemPaperLength = 9;   /* dmPaperLength, 0.1 mm                 */
constexpr WORD kItemPaperWidth = 10;   /* dmPaperWidth, 0.1 mm                  */
constexpr WORD kItemColor = 15;        /* dmColor                               */
constexpr WORD kItemQuality = 20;      /* dmPrintQuality                        */
constexpr WORD kItemYResolution = 21;  /* dmYResolution                         */
constexpr WORD kItemColourMode = 270;  /* colour mode: 1 monochrome              */
constexpr WORD kItemColourLink = 345;  /* dmColor follows the colour mode        */
constexpr WORD kItemTrailerPaper = 387; /* the trailer carries the paper         */
constexpr WORD kItemUserMargins = 463; /* the user's own margins                 */
constexpr WORD kItemMonitoring = 1333; /* job monitoring                         */
constexpr DWORD kFeatureAccount = 0x2000000; /* device feature word 0: account models */
constexpr LONG kDotLimit = 7112000;    /* 28000 dots over the long side in 0.1 mm  */

/* True when the DEVMODE is the driver's complete one: 5576 bytes in all
 * and a trailer of size 24. */
bool IsDriverDevmode(const DEVMODEW *dm) {
  if (!dm || size_t(dm->dmSize) + dm->dmDriverExtra != kDevmodeWithTrailerSize) return false;
  return pl_get16(reinterpret_cast<const BYTE *>(dm) + kTrailerSizeOffset) == kDevmodeTrailerSize;
}

/* ddi_ApplyMonochromeRequest: from Windows 8 on, an application that
 * asks for monochrome (DM_COLOR, dmColor 1) gets colour mode 1. */
int ApplyMonochromeRequest(const DEVMODEW *app, DEVMODEW *out) {
  if (!util_IsWin8OrLater()) return 1;
  const BYTE *o = reinterpret_cast<const BYTE *>(out);
  if (Num(kItemColourMode, o, nullptr) == 1) return 1;
  if (app->dmSize < 212 || !(app->dmFields & DM_COLOR) || app->dmColor != DMCOLOR_MONOCHROME) return 1;
  BYTE *w = reinterpret_cast<BYTE *>(out);
  if (!SetNum(kItemColourMode, w, nullptr, 1)) return 0;
  if (Num(kItemColourLink, o, nullptr) == 1 && !SetNum(kItemColor, w, nullptr, DMCOLOR_MONOCHROME)) return 0;
  return 1;
}

/* ddi_FillTrailerPaper: with item 387 the paper of dmPaperSize, its form's
 * paper id and margins; else nothing. */
void FillTrailerPaper(HANDLE printer, DriverContext *context, const BYTE *printerData, BYTE *dm) {
  if (!On(kItemTrailerPaper, dm, printerData)) return;
  const WORD paperSize = WORD(Num(kItemPaperSize, dm, printerData));
  WORD paperId = 0;
  if (fdb_FormToPaperId(printer, paperSize, &paperId) != kFormOk) return;
  WORD margins[4];
  if (ddi_GetPaperMargins(printer, context, paperId, On(kItemUserMargins, dm, printerData), margins) != 0) return;
  pl_put16(dm + kTrailerPaperSizeOffset, paperSize);
  pl_put16(dm + kTrailerFormPaperIdOffset, paperId);
  for (int i = 0; i < 4; ++i) pl_put16(dm + kTrailerMarginsOffset + 2 * i, margins[i]);
}

}  // namespace

/* ---- records ---- */

int ddi_DocEventRecordCount() {
  SlotGuard g(kSlotDocumentEvents);
  return g_recordCount;
}

DocEventRecord *ddi_FindDocEventRecord(HANDLE printer) {
  SlotGuard g(kSlotDocumentEvents);
  for (DocEventRecord *r = g_records; r; r = r->next) {
    if (r->printer != printer) continue;
    if (!r->contextTried) {
      r->contextTried = TRUE;
      r->context = dctx_Open(printer);
    }
    return r;
  }
  return nullptr;
}

void ddi_FreeDocEventJobData(DocEventRecord *r) {
  if (!r) return;
  for (BYTE **p : {&r->jobHeaders, &r->monitorJobIds, &r->faxList, &r->transferFax, &r->jobBlob, &r->monitorRows}) {
    if (*p) GlobalFree(*p);
    *p = nullptr;
  }
}

void ddi_ResetDocEventRecord(DocEventRecord *r) {
  if (!r) return;
  r->uiEventsWord = r->faxJob = r->jobProceeds = r->sharedConfirmShown = 0;
  memset(r->documentName, 0, sizeof r->documentName);
  memset(r->userName, 0, sizeof r->userName);
  memset(r->annotation, 0, sizeof r->annotation);
  r->jobHeaders = r->monitorJobIds = r->faxList = r->transferFax = r->jobBlob = r->monitorRows = nullptr;
  r->jobHeadersBytes = r->faxListSize = r->transferFaxSize = r->jobBlobSize = r->monitorRowsSize = 0;
  memset(r->jobState, 0, sizeof r->jobState);
  memset(r->identity, 0, sizeof r->identity);
  r->extensionPair[0] = r->extensionPair[1] = 0;
}

bool esc_Send(HDC dc, INT32 code, DWORD inSize, const void *in, DWORD outSize, void *out) {
  return ExtEscape(dc, code, int(inSize), static_cast<LPCSTR>(in), int(outSize), static_cast<LPSTR>(out)) > 0;
}

/* ---- the DEVMODE ---- */

BOOL util_FitResolutionToPaper(DEVMODEW *devmode) {
  UINT32 width = 0, length = 0, quality = 0;
  if (!devmode || !ddm_ReadItemNumber(kItemPaperWidth, devmode, nullptr, &width) ||
      !ddm_ReadItemNumber(kItemPaperLength, devmode, nullptr, &length) ||
      !ddm_ReadItemNumber(kItemQuality, devmode, nullptr, &quality))
    return FALSE;
  const LONG side = LONG(SHORT(width)) > LONG(SHORT(length)) ? LONG(SHORT(width)) : LONG(SHORT(length));
  if (side <= 0) return FALSE;
  const LONG limit = kDotLimit / side;
  if (LONG(SHORT(quality)) <= limit) return TRUE;
  const INT32 lowered = limit > 600 ? 600 : limit > 300 ? 300 : limit > 200 ? 200 : 0;
  if (!lowered) return FALSE;
  BYTE *w = reinterpret_cast<BYTE *>(devmode);
  return SetNum(kItemQuality, w, nullptr, lowered) && SetNum(kItemYResolution, w, nullptr, lowered);
}

void ddi_ResolveJobMonitoring(DriverContext *context, DEVMODEW *devmode, BYTE *printerData) {
  BYTE *s = reinterpret_cast<BYTE *>(devmode);
  if (!devmode || !On(kItemMonitoring, s, printerData)) return;
  DWORD features[3] = {};
  if (context) util_ReadDeviceFeatures(&context->primary, features);
  const auto *special = context ? static_cast<const SpecialSettings *>(context->special) : nullptr;
  bool on = true;
  if (Num(334, s, printerData) != 0 || (util_TestFeatureBit(features, kFeatureAccount) && On(5203, s, printerData)) ||
      Num(406, s, printerData) == 1 || Num(286, s, printerData) == 2 || Num(1332, s, printerData) == 1 ||
      Num(336, s, printerData) != 0 || Num(339, s, printerData) != 0)
    on = false;
  for (WORD a = 1296; on && a <= 1301; ++a)
    if (Num(a, s, printerData) == 1) on = false;
  if (on) {
    if (Num(5146, s, printerData) == 1 && !cfg_IsSpecialEnforced(5146, special)) SetNum(5146, s, printerData, 0);
    if (On(8201, s, printerData) && On(1321, s, printerData)) SetNum(1321, s, printerData, 0);
  }
  if (!cfg_IsSpecialEnforced(kItemMonitoring, special)) SetNum(kItemMonitoring, s, printerData, on ? 1 : 0);
}

int ddi_GetPaperMargins(HANDLE printer, DriverContext *context, WORD paperId, BOOL userMargins, WORD out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = WORD(kDefaultMargin);
  if (!context) return -1;
  INT32 stored[4];
  bool found = false;
  if (userMargins) {
    const std::u16string root = store_GetRootText(context, 1), machineRoot = store_GetRootText(context, 0);
    found = !root.empty() && !machineRoot.empty() &&
            store_ReadUserMargin(printer, root.c_str(), machineRoot.c_str(), paperId, stored) == kMarginDone;
  }
  if (!found) {
    if (MarginTable *table = store_LoadMarginTable(printer)) {
      found = store_FindMarginEntry(table, paperId, stored) == kMarginDone;
      store_FreeMarginTable(table);
    }
  }
  if (found) {
    out[0] = WORD(stored[2]);
    out[1] = WORD(stored[3]);
    out[2] = WORD(stored[0]);
    out[3] = WORD(stored[1]);
  }
  return 0;
}

int ddi_CompleteDevmode(HANDLE printer, DriverContext *context, BYTE *printerData, const DEVMODEW *app,
                        DEVMODEW *out) {
  INT32 size = kDevmodeWithTrailerSize;
  BOOL ok = FALSE;
  PRINTER_INFO_2W *info = devq_GetPrinterDefaults(printer, context, out, &size, &ok);
  if (!info) return -1;
  GlobalFree(info);
  if (app && (!devm_MergeWithLog(context, out, app, printerData, printer, 2) || !ApplyMonochromeRequest(app, out)))
    return -1;
  if (!util_FitResolutionToPaper(out)) return -1;
  ddi_ResolveJobMonitoring(context, out, printerData);
  log_DumpItems(0x30000, u"<INPUT  DEVMODE>", app, printerData);
  log_DumpItems(0x30000, u"<OUTPUT DEVMODE>", out, printerData);
  return 1;
}

int ddi_OnResetDcPre(HANDLE printer, const DEVMODEW *app, PDEVMODEW *out) {
  if (IsDriverDevmode(app)) return 1;
  DocEventRecord *r = ddi_FindDocEventRecord(printer);
  if (!r || !r->context || !out || !pset_LoadPrinterData(printer, r->printerData, r->context)) return -1;
  auto *dm = static_cast<DEVMODEW *>(GlobalAlloc(GPTR, kDevmodeWithTrailerSize));
  if (!dm) return -1;
  BYTE *b = reinterpret_cast<BYTE *>(dm);
  bool done = ddi_CompleteDevmode(printer, r->context, r->printerData, app, dm) == 1;
  if (done) {
    FillTrailerPaper(printer, r->context, r->printerData, b);
    pl_put32(b + kTrailerPaperTableOffset, fdb_IsEnabled(r->context, r->printerData) ? 1 : 0);
    pl_put32(b + kTrailerColourEnforcedOffset,
             cfg_IsSpecialEnforced(kItemColourMode, static_cast<const SpecialSettings *>(r->context->special)) ? 1 : 0);
    pl_put16(b + kTrailerSizeOffset, kDevmodeTrailerSize);
    done = SetNum(kItemDriverExtra, b, nullptr, kDriverExtraWithTrailer);
  }
  if (!done) {
    GlobalFree(dm);
    return -1;
  }
  *out = dm;
  return 1;
}

int ddi_OnCreateDcPre(HANDLE printer, const DEVMODEW *app, PDEVMODEW *out) {
  bool made = false;
  {
    SlotGuard g(kSlotDocumentEvents);
    auto *r = static_cast<DocEventRecord *>(GlobalAlloc(GPTR, sizeof(DocEventRecord)));
    if (r) {
      r->printer = printer;
      r->next = g_records;
      g_records = r;
      ++g_recordCount;
      ddi_ResetDocEventRecord(r);
      WCHAR self[MAX_PATH + 1] = {};
      if (GetModuleFileNameW(util_GetModuleHandle(), self, MAX_PATH) > 0) r->extraModule = LoadLibraryW(self);
      /* the resource file stays loaded while the DC lives, so its events
       * do not load and unload it each */
      util_AcquireResourceModule();
      r->holdsResources = TRUE;
      made = true;
    }
  }
  if (!made) return -1;
  return ddi_OnResetDcPre(printer, app, out);
}

int ddi_OnDeleteDc(HANDLE printer) {
  DocEventRecord *found = nullptr;
  {
    SlotGuard g(kSlotDocumentEvents);
    for (DocEventRecord **p = &g_records; *p; p = &(*p)->next) {
      if ((*p)->printer != printer) continue;
      found = *p;
      *p = found->next;
      --g_recordCount;
      break;
    }
  }
  if (!found) return 1;
  ddi_FreeDocEventJobData(found);
  if (found->context) {
    fdb_Free(found->context);
    dctx_Close(found->context);
  }
  const HMODULE extra = found->extraModule;
  if (found->holdsResources) util_ReleaseResourceModule();
  GlobalFree(found);
  if (extra) FreeLibrary(extra);
  return 1;
}

/* ---- dispatch ---- */

namespace {

/* The DEVMODE pointer an input holds (CREATEDCPOST, RESETDCPRE/POST). */
PDEVMODEW *DevmodeSlot(ULONG cbIn, void *in) {
  return in && cbIn >= sizeof(PDEVMODEW) ? static_cast<PDEVMODEW *>(in) : nullptr;
}

void FreeHandedOut(ULONG cbIn, void *in) {
  if (PDEVMODEW *slot = DevmodeSlot(cbIn, in); slot && *slot) {
    GlobalFree(*slot);
    *slot = nullptr;
  }
}

}  // namespace

int ddi_DispatchDocumentEvent(HANDLE printer, HDC dc, int event, ULONG cbIn, void *in, ULONG cbOut, void *out) {
  PDEVMODEW *outSlot = out && cbOut >= sizeof(PDEVMODEW) ? static_cast<PDEVMODEW *>(out) : nullptr;
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
      const auto *pre = in && cbIn >= sizeof(DOCEVENT_CREATEDCPRE) ? static_cast<DOCEVENT_CREATEDCPRE *>(in) : nullptr;
      return ddi_OnCreateDcPre(printer, pre ? pre->pdm : nullptr, outSlot);
    }
    case DOCUMENTEVENT_CREATEDCPOST:
      FreeHandedOut(cbIn, in);
      return 1;
    case DOCUMENTEVENT_RESETDCPRE: {
      PDEVMODEW *app = DevmodeSlot(cbIn, in);
      return ddi_OnResetDcPre(printer, app ? *app : nullptr, outSlot);
    }
    case DOCUMENTEVENT_RESETDCPOST:
      FreeHandedOut(cbIn, in);
      return ddi_SendJobSettings(printer, dc);
    case DOCUMENTEVENT_STARTDOC: {
      const DOCINFOW *di = in && cbIn >= sizeof(DOCINFOW *) ? *static_cast<const DOCINFOW *const *>(in) : nullptr;
      return ddi_OnStartDoc(printer, dc, di);
    }
    case DOCUMENTEVENT_STARTPAGE: return ddi_OnStartPage(printer, dc);
    case DOCUMENTEVENT_ENDPAGE: return dc ? ddi_OnEndPage(printer, dc, FALSE) : -1;
    case DOCUMENTEVENT_ENDDOC: return dc ? ddi_OnEndPage(printer, dc, TRUE) : -1;
    case DOCUMENTEVENT_DELETEDC: return ddi_OnDeleteDc(printer);
    case DOCUMENTEVENT_STARTDOCPOST: {
      if (!dc) return -1;
      if (ddi_CheckStartDocPost(printer, dc) != 1) return -1;
      ddi_NotifyJobMonitor(printer);
      ddi_StartJobHelper(printer, dc, in && cbIn >= sizeof(LONG) ? *static_cast<const LONG *>(in) : 0);
      return ddi_SendJobSettings(printer, dc);
    }
    default: return 0;
  }
}

}  // namespace pdrv
