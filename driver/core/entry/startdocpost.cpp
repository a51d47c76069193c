/*
 * startdocpost.cpp - STARTDOCPOST: whether the job goes on (with the
 * shared-printer question), the document-monitor notification, the
 * model's companion program, and the job headers of the settings batch.
 *
 * The companion program is named by the model description (name-table
 * string 23); it is started only when that name is a plain file name,
 * from the driver's folder, by its full path as the application name,
 * and the command line quotes the path and a printer name that needs it,
 * so a blank in either cannot start another program or split an
 * argument.
 */
#include <string.h>

#include <string>

#include "ddd_query.h"
#include "docevent_internal.h"
#include "entry_items.h"
#include "fax.h"
#include "jobhdr.h"
#include "jobmon.h"
#include "model.h"
#include "kernel32.h"
#include "printer_level.h"
#include "printerdata.h"
#include "resfile.h"
#include "user32.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

using namespace entry;

namespace {

constexpr WORD kNameCompanion = 23;     /* name-table string: the companion program */
constexpr WORD kIdsSharedWarning = 3;   /* the shared-printer question              */
constexpr WORD kIdsLanguage = 5146;     /* the interface language's id              */

/* A plain file name: no folder, drive or stream, not "." or "..". */
bool PlainFileName(const WCHAR *name) {
  if (!name || !*name) return false;
  for (const WCHAR *p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  return !(name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)));
}

/* The fax list a notification or header uses: the record's, else the
 * printer's FaxSendList (a new block the caller frees, in *owned). */
const BYTE *FaxListOf(DocEventRecord *r, BYTE **owned, DWORD *bytes) {
  *owned = nullptr;
  if (r->faxList) {
    *bytes = r->faxListSize;
    return r->faxList;
  }
  WORD count = 0;
  *owned = fax_LoadDestinationList(r->printer, nullptr, 0, nullptr, &count);
  *bytes = *owned ? fax_ListBytes(count) : 0;
  return *owned;
}

}  // namespace

std::u16string ddi_QuoteArgument(const std::u16string &a) {
  if (!a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos) return a;
  std::u16string out = u"\"";
  size_t slashes = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');
  out += u'"';
  return out;
}

int ddi_CheckStartDocPost(HANDLE printer, HDC dc) {
  DocEventRecord *r = ddi_FindDocEventRecord(printer);
  if (!r || !r->uiEventsWord) return -1;
  DWORD proceeds = 0;
  if (!esc_Send(dc, DRVESC_QUERY_JOB_STARTED, 0, nullptr, kEscFlagSize, &proceeds)) return -1;
  r->jobProceeds = proceeds;
  if (!proceeds || Num(336, r->settings, r->printerData) != 1) return 1;
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(util_GetPrinterInfo(printer, 2));
  const DWORD both = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
  const bool shared = info && (info->Attributes & both) == both;
  if (info) GlobalFree(info);
  if (!shared) return 1;
  WCHAR text[512], device[CCHDEVICENAME + 1] = {};
  util_LoadResString(kIdsSharedWarning, text, 512);
  DWORD units = 0;
  if (const WCHAR *name = Text(1, r->settings, r->printerData, &units))
    memcpy(device, name, (units < CCHDEVICENAME ? units : CCHDEVICENAME) * sizeof(WCHAR));
  const int answer = util_MessageBox(GetActiveWindow(), text, device, MB_ICONWARNING | MB_OKCANCEL);
  r->sharedConfirmShown = 1;
  return answer == IDCANCEL ? -1 : 1;
}

/* The document monitor hears of the job when job monitoring (item 1333)
 * survived ddi_ResolveJobMonitoring and the printer's monitor (item
 * 8201) is on.  Item 1321, the rendering library's own announcement, is
 * not asked: the resolution switches it off for exactly these jobs,
 * since this announcement replaces it. */
void ddi_NotifyJobMonitor(HANDLE printer) {
  DocEventRecord *r = ddi_FindDocEventRecord(printer);
  if (!r || !On(1333, r->settings, r->printerData) || !On(8201, r->settings, r->printerData) ||
      !jobmon_IsAvailable())
    return;
  BYTE *ownedList = nullptr;
  DWORD listBytes = 0;
  const BYTE *list = r->faxJob ? FaxListOf(r, &ownedList, &listBytes) : nullptr;
  /* The announcements: a fax job's destinations one by one, or all in one
   * with item 379; any other job one. */
  WORD count = 1, cover = 1;
  if (r->faxJob) {
    const WORD destinations = WORD(Num(380, r->settings, r->printerData));
    if (Num(379, r->settings, r->printerData) != 0) cover = destinations;
    else count = destinations, cover = 1;
  }
  const DWORD idBytes = 2 + kMonitorJobIdBytes * count, rowBytes = kMonitorRowSize * count;
  BYTE *ids = static_cast<BYTE *>(GlobalAlloc(GPTR, idBytes));
  BYTE *rows = static_cast<BYTE *>(GlobalAlloc(GPTR, rowBytes));
  bool ok = ids && rows && count > 0;
  for (WORD i = 0; ok && i < count; ++i) {
    JobMonitorContext c{};
    c.resourceModule = util_GetResourceModule();
    c.printer = printer;
    c.driverContext = r->context;
    c.settings = r->settings;
    c.printerData = r->printerData;
    c.fax = r->faxJob != 0;
    c.owner = r->userName;
    c.documentName = r->documentName;
    c.faxList = list;
    c.destinationIndex = i;
    c.destinationCount = cover;
    char slot[kMonitorJobIdBytes] = {};
    void *job = jobmon_StartJob(&c, slot);
    ok = job && jobmon_Finish(job) == kJmOk;
    if (!ok) break;
    memcpy(ids + 2 + kMonitorJobIdBytes * i, slot, kMonitorJobIdBytes);
    const DWORD number = DWORD(i) + 1;
    memcpy(rows + kMonitorRowSize * i, &number, 4);
    memcpy(rows + kMonitorRowSize * i + 4, slot, kMonitorJobIdBytes);
  }
  if (ok) {
    memcpy(ids, &count, 2);
    r->monitorJobIds = ids;
    r->monitorRows = rows;
    r->monitorRowsSize = rowBytes;
  } else {
    if (ids) GlobalFree(ids);
    if (rows) GlobalFree(rows);
  }
  if (ownedList) GlobalFree(ownedList);
}

int ddi_StartJobHelper(HANDLE printer, HDC dc, LONG jobId) {
  BYTE settings[kSettingsBlockSize], printerData[kPrinterDataBlockSize];
  if (!esc_Send(dc, DRVESC_GET_SETTINGS, 0, nullptr, kSettingsBlockSize, settings)) return -1;
  DriverContext *context = dctx_Open(printer);
  if (!context) return -1;
  int result = -1;
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(util_GetPrinterInfo(printer, 2));
  WCHAR *program = nullptr;
  if (pset_LoadPrinterData(printer, printerData, context) && info && info->pPrinterName) {
    result = 1;
    WCHAR *name = nullptr;
    if (ddd_GetNamedString(&context->primary, kNameCompanion, &name) == kDddOk && PlainFileName(name))
      program = pset_GetCompanionFilePath(printer, kNameCompanion);
    ddd_MemFree(name);
  }
  if (program) {
    WCHAR id[16], language[5] = {};
    wsprintfW(id, u"%ld", static_cast<long>(jobId));
    util_LoadResString(kIdsLanguage, language, 5);
    std::u16string printerName(info->pPrinterName, util_WcsNLen(info->pPrinterName, 256));
    WCHAR numbers[64];
    std::u16string line = ddi_QuoteArgument(program) + u" /ID:" + id + u" /LOCALE:" + language;
    wsprintfW(numbers, u" /TRAY:%d", int(SHORT(Num(265, settings, printerData))));
    line += numbers;
    line += u" /PNAME:" + ddi_QuoteArgument(printerName);
    wsprintfW(numbers, u" /DUPLEX:%d", int(SHORT(Num(16, settings, printerData))));
    line += numbers;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    GlobalFree(program);
  }
  if (info) GlobalFree(info);
  dctx_Close(context);
  return result;
}

int ddi_BuildJobHeaders(DocEventRecord *r, HDC dc) {
  DWORD fax = 0;
  if (!On(1333, r->settings, r->printerData) || !esc_Send(dc, DRVESC_IS_FAX_JOB, 0, nullptr, kEscFlagSize, &fax))
    return 1;
  if (!r->context) return -1;
  BYTE *ownedList = nullptr;
  DWORD listBytes = 0;
  const BYTE *list = fax ? FaxListOf(r, &ownedList, &listBytes) : nullptr;
  JobHeaderSetInput in{};
  in.model = &r->context->primary;
  in.chained = &r->context->chained;
  in.settings = r->settings;
  in.printerData = r->printerData;
  in.documentName = r->documentName;
  in.printer = r->printer;
  in.faxJob = fax != 0;
  in.faxList = list;
  in.faxListBytes = listBytes;
  in.monitorJobIds = r->monitorJobIds;
  BYTE *set = nullptr;
  DWORD bytes = 0;
  const int rc = jobhdr_BuildSet(&in, &set, &bytes);
  if (ownedList) GlobalFree(ownedList);
  if (r->jobHeaders) GlobalFree(r->jobHeaders);
  r->jobHeaders = rc == 1 ? set : nullptr;
  r->jobHeadersBytes = rc == 1 && set ? bytes : 0;
  if (rc != 1 && set) GlobalFree(set);
  return rc == 1 ? 1 : -1;
}

int ddi_SendJobSettings(HANDLE printer, HDC dc) {
  DocEventRecord *r = ddi_FindDocEventRecord(printer);
  if (!r) return -1;
  if (!r->uiEventsWord) return 1;
  bool ok = r->context != nullptr;
  esc_Send(dc, DRVESC_GET_SETTINGS, 0, nullptr, kSettingsBlockSize, r->settings);
  if (ddi_BuildJobHeaders(r, dc) != 1) ok = false;
  auto send = [&](INT32 code, DWORD size, const void *in) {
    if (!esc_Send(dc, code, size, in, 0, nullptr)) ok = false;
  };
  const WORD begin = kBatchBegins, end = kBatchEnds;
  send(DRVESC_SETTINGS_BATCH, kEscSelectorSize, &begin);
  if (r->context) {
    DWORD features[3] = {};
    util_ReadDeviceFeatures(&r->context->primary, features);
    const WORD system = WORD(util_GetLocalePaperSystem((features[0] & 0x400000) != 0));
    send(DRVESC_SET_PAPER_SYSTEM, kEscSelectorSize, &system);
  }
  send(DRVESC_SET_DOCUMENT_NAME, kDocumentNameBytes, r->documentName);
  send(DRVESC_SET_SETTINGS, kSettingsBlockSize, r->settings);
  send(DRVESC_SET_PRINTER_SETTINGS, kPrinterDataBlockSize, r->printerData);
  send(DRVESC_SET_ANNOTATION, kAnnotationDataSize, r->annotation);
  send(DRVESC_SET_JOB_STATE, kJobStateSize, r->jobState);
  if (r->uiEventsWord) send(DRVESC_SET_JOB_FLAG, kEscFlagSize, &r->uiEventsWord);
  if (r->faxJob && r->faxList) send(DRVESC_SET_FAX_LIST, r->faxListSize, r->faxList);
  if (r->jobHeaders) send(DRVESC_SET_JOB_HEADERS, r->jobHeadersBytes, r->jobHeaders);
  send(DRVESC_SET_JOB_IDENTITY, kJobIdentitySize, r->identity);
  if (r->transferFax && r->extensionPair[0]) {
    send(DRVESC_SET_TRANSFER_FAX, r->transferFaxSize, r->transferFax);
    if (r->jobBlob) send(DRVESC_SET_JOB_BLOB, r->jobBlobSize, r->jobBlob);
    send(DRVESC_SET_JOB_PAIR, kEscPairSize, r->extensionPair);
    if (r->monitorRows) send(DRVESC_SET_JOB_MARKER, r->monitorRowsSize, r->monitorRows);
  }
  send(DRVESC_SETTINGS_BATCH, kEscSelectorSize, &end);
  return ok ? 1 : -1;
}

}  // namespace pdrv
