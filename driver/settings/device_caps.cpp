/*
 * device_caps.cpp - DeviceCapabilities answers (device_caps.h): the table
 * of handlers by DC_ index, over the printer's prepared settings
 * (printer_cache.h).
 */
#include "device_caps.h"

#include <stddef.h>
#include <string.h>

#include <vector>

#include "dctx_papers.h"
#include "ddd_query.h"
#include "defaults.h"
#include "devm_merge.h"
#include "devq.h"
#include "item_access.h"
#include "kernel32.h"
#include "paper_list.h"
#include "paper_table.h"
#include "printer_level.h"
#include "printer_cache.h"
#include "printerdata.h"
#include "rule_engine.h"
#include "settings_blocks.h"
#include "util.h"
#include "value_helpers.h"
#include "winspool.h"

namespace pdrv {

namespace {

using Handler = LONG (*)(HANDLE printer, WORD index, void *output, DWORD state, DEVMODEW *settings,
                         BYTE *printerData, DriverContext *context);

constexpr WORD kUserSize = 256;       /* the user-size paper code            */
constexpr WORD kUserPaperLimits = 262; /* the paper whose extents bound it    */
constexpr DWORD kDefaultFields = 0x1FF13; /* dmFields without a context      */
constexpr int kMergeOperation = 0x10;  /* devm_Merge's mode for capabilities  */

bool HasContext(DWORD state, const DriverContext *c) { return (state & kCapsContext) && c; }
bool HasSettings(DWORD state, const DEVMODEW *s, const BYTE *pd) {
  return (state & kCapsSettings) == kCapsSettings && s && pd;
}
bool HasAll(DWORD state, const DriverContext *c, const DEVMODEW *s, const BYTE *pd) {
  return HasContext(state, c) && HasSettings(state, s, pd);
}

/* A bounded copy of `text` into `units` units of `out`, terminated. */
void PutName(WCHAR *out, size_t units, const WCHAR *text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < units; ++i) out[i] = text[i];
  for (; i < units; ++i) out[i] = 0;
}

/* ---- fixed and item answers ---- */

LONG Fixed(WORD index) {
  switch (index) {
    case kDcTrueType: return 6; /* DCTT_DOWNLOAD | DCTT_SUBDEV */
    case kDcOrientation: return 90;
    case kDcPrintRateUnit: return 1; /* pages per minute */
    default: return -1;
  }
}

LONG Constant(HANDLE, WORD index, void *, DWORD, DEVMODEW *, BYTE *, DriverContext *) { return Fixed(index); }

LONG ItemAnswer(HANDLE, WORD index, void *, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *) {
  /* DC_VERSION, DC_DRIVER, DC_SIZE, DC_EXTRA: items 2, 258, 4, 5, or the
   * current layout's own values without settings. */
  const struct {
    WORD index, ddmid;
    LONG fallback;
  } rows[] = {{kDcVersion, 2, 1280}, {kDcDriver, 258, kLayoutRevision}, {kDcSize, 4, kPublicDevmodeSize},
              {kDcExtra, 5, kDriverExtra}};
  for (const auto &r : rows) {
    if (r.index != index) continue;
    UINT32 v = 0;
    if (HasSettings(state, s, pd)) return ddm_ReadItemNumber(r.ddmid, s, pd, &v) ? LONG(WORD(v)) : -1;
    return r.fallback;
  }
  return -1;
}

LONG Fields(HANDLE, WORD, void *, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *c) {
  if (HasSettings(state, s, pd)) return LONG(s->dmFields);
  if (!HasContext(state, c)) return LONG(kDefaultFields);
  DWORD fields = 0;
  return dctx_GetDevmodeFields(c, &fields, 2) == 1 ? LONG(fields) : -1;
}

LONG Copies(HANDLE, WORD, void *, DWORD state, DEVMODEW *, BYTE *, DriverContext *c) {
  return HasContext(state, c) ? LONG(dctx_GetCopyLimit(c)) : 999;
}

LONG Duplex(HANDLE, WORD, void *, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *) {
  UINT32 v = 0;
  if (!HasSettings(state, s, pd) || !ddm_ReadItemNumber(4103, s, pd, &v)) return -1;
  return v != 0 ? 1 : 0;
}

LONG FileDependencies(HANDLE, WORD, void *out, DWORD, DEVMODEW *, BYTE *, DriverContext *) {
  if (out) *static_cast<WCHAR *>(out) = 0;
  return 0;
}

LONG ColourDevice(HANDLE, WORD, void *, DWORD state, DEVMODEW *, BYTE *, DriverContext *c) {
  if (!HasContext(state, c)) return -1;
  BYTE v = 0;
  if (ddd_ReadHeaderValue(&c->primary, 5, 1, 0, &v) != kDddOk) return -1;
  return v == 1 ? 0 : (v == 2 || v == 18) ? 1 : -1;
}

LONG PrintRate(HANDLE, WORD, void *, DWORD state, DEVMODEW *, BYTE *, DriverContext *c) {
  if (!HasContext(state, c)) return -1;
  return LONG(ddd_GetHeaderValue(&c->primary, 16, 2, 0));
}

LONG Staple(HANDLE, WORD, void *, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *c) {
  UINT32 a = 0, b = 0;
  if (!HasAll(state, c, s, pd) || !ddm_ReadItemNumber(4101, s, pd, &a) || !ddm_ReadItemNumber(5134, s, pd, &b))
    return -1;
  return a == 1 && b == 1 ? 1 : 0;
}

LONG Collate(HANDLE, WORD, void *, DWORD, DEVMODEW *, BYTE *, DriverContext *) {
  return util_IsWinXpOrLater() ? 1 : -1;
}

/* ---- lists from the description ---- */

LONG Resolutions(HANDLE, WORD, void *out, DWORD state, DEVMODEW *, BYTE *, DriverContext *c) {
  if (!HasContext(state, c)) return -1;
  WORD n = ddd_GetResolutionList(&c->primary, &c->chained, nullptr);
  if (n == 0) return -1;
  if (out && ddd_GetResolutionList(&c->primary, &c->chained, static_cast<LONG *>(out)) != n) return -1;
  return n;
}

LONG MediaReady(HANDLE, WORD, void *out, DWORD state, DEVMODEW *, BYTE *, DriverContext *c) {
  if (!HasContext(state, c)) return -1;
  DddNode *item = nullptr;
  WORD count = 0;
  int error = 0;
  if (!dctx_FindItem(c, 8, nullptr, &count, nullptr, &item, &error)) return -1;
  dctx_FreeNode(item);
  for (WORD j = 1; out && j <= count; ++j) {
    WCHAR *text = nullptr;
    if (ddd_ReadNodeText(&c->primary, &c->chained, 4, 8, j, &text) != kDddOk) return -1;
    PutName(static_cast<WCHAR *>(out) + size_t(j - 1) * 64, 64, text);
    ddd_MemFree(text);
  }
  return count;
}

/* True when the settings are the kept preparation's own. */
bool OwnSettings(const PreparedPrinter *kept, const DEVMODEW *s, const BYTE *pd) {
  return kept && kept->loaded && memcmp(s, kept->settings.data(), kSettingsBlockSize) == 0 &&
         memcmp(pd, kept->printerData.data(), kPrinterDataBlockSize) == 0;
}

/* The model's paper rows for the settings (ddd_BuildPaperList, the user
 * size as `withUser` says) into *local, or, when the settings are a kept
 * preparation's own, as that preparation keeps them (built once); null
 * when there are none or they cannot be built. */
const std::vector<DddPaperRow> *PaperRows(HANDLE printer, const DEVMODEW *s, const BYTE *pd, DriverContext *c,
                                          bool withUser, std::vector<DddPaperRow> *local) {
  auto *kept = static_cast<PreparedPrinter *>(c->prepared);
  const bool own = OwnSettings(kept, s, pd);
  if (own && kept->rowsBuilt[withUser]) return kept->rows[withUser].empty() ? nullptr : &kept->rows[withUser];
  std::vector<DddPaperRow> &rows = own ? kept->rows[withUser] : *local;
  rows.clear();
  const WORD n = ddd_BuildPaperList(printer, s, pd, c, nullptr, withUser);
  if (n != 0) {
    rows.resize(n);
    if (ddd_BuildPaperList(printer, s, pd, c, rows.data(), withUser) != n) rows.clear();
  }
  if (own) kept->rowsBuilt[withUser] = true;
  return rows.empty() ? nullptr : &rows;
}

LONG Extents(HANDLE printer, WORD index, void *, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *c) {
  if (!HasAll(state, c, s, pd)) return -1;
  std::vector<DddPaperRow> local;
  const std::vector<DddPaperRow> *list = PaperRows(printer, s, pd, c, false, &local);
  if (!list) return -1;
  const std::vector<DddPaperRow> &rows = *list;
  const bool min = index == kDcMinExtent;
  DWORD w = rows[0].width, l = rows[0].length;
  for (const DddPaperRow &r : rows) {
    w = min ? (r.width < w ? r.width : w) : (r.width > w ? r.width : w);
    l = min ? (r.length < l ? r.length : l) : (r.length > l ? r.length : l);
  }
  return LONG((l & 0xFFFF) << 16 | (w & 0xFFFF));
}

/* ---- papers ---- */

/* The caller's user size when the settings ask for it and it lies within
 * the extents of paper 262; false otherwise. */
bool CallerUserSize(DriverContext *c, const DEVMODEW *s, INT32 *width, INT32 *length) {
  if (s->dmPaperSize != kUserSize) return false;
  WORD minW, minL, maxW, maxL;
  if (!dctx_GetPaperExtents(c, kUserPaperLimits, &minW, &minL, &maxW, &maxL)) return false;
  if (s->dmPaperWidth < minW || s->dmPaperWidth > maxW || s->dmPaperLength < minL || s->dmPaperLength > maxL)
    return false;
  *width = s->dmPaperWidth;
  *length = s->dmPaperLength;
  return true;
}

/* The papers from the paper table of the context. */
LONG PapersFromTable(WORD index, void *out, DEVMODEW *s, DriverContext *c, bool withUser) {
  WORD count = 0;
  if (fdb_GetCount(c, &count, withUser ? kCountAll : kCountNoUserSize) != 1 || count == 0) return -1;
  if (!out) return count;
  const int kind = index == kDcPapers ? 2 : index == kDcPaperSize ? 4 : 3;
  void *list = nullptr, *user = nullptr;
  DWORD bytes = 0;
  if (fdb_GetList(c, kind, &list, &bytes, withUser ? 1 : 0, &user) != 1 || !list) return -1;
  if (user && kind == 2) *static_cast<WORD *>(user) = kUserSize;
  INT32 w, l;
  if (user && kind == 4 && CallerUserSize(c, s, &w, &l)) {
    static_cast<INT32 *>(user)[0] = w;
    static_cast<INT32 *>(user)[1] = l;
  }
  memcpy(out, list, bytes);
  GlobalFree(list);
  return count;
}

/* The papers from the description's paper rows. */
LONG PapersFromRows(HANDLE printer, WORD index, void *out, DEVMODEW *s, BYTE *pd, DriverContext *c, bool withUser) {
  if (!out) {
    /* The count alone, as kept when the rows are. */
    const auto *kept = static_cast<const PreparedPrinter *>(c->prepared);
    if (kept && kept->rowsBuilt[withUser] && !kept->rows[withUser].empty() && OwnSettings(kept, s, pd))
      return LONG(kept->rows[withUser].size());
    const WORD n = ddd_BuildPaperList(printer, s, pd, c, nullptr, withUser);
    return n == 0 ? -1 : n;
  }
  std::vector<DddPaperRow> local;
  const std::vector<DddPaperRow> *list = PaperRows(printer, s, pd, c, withUser, &local);
  if (!list) return -1;
  const std::vector<DddPaperRow> &rows = *list;
  const WORD n = WORD(rows.size());
  for (WORD i = 0; i < n; ++i) {
    const DddPaperRow &r = rows[i];
    if (index == kDcPapers) {
      static_cast<WORD *>(out)[i] = r.code;
    } else if (index == kDcPaperSize) {
      INT32 w = INT32(r.width), l = INT32(r.length);
      if (r.code == kUserSize) CallerUserSize(c, s, &w, &l);
      static_cast<INT32 *>(out)[2 * i] = w;
      static_cast<INT32 *>(out)[2 * i + 1] = l;
    } else {
      PutName(static_cast<WCHAR *>(out) + size_t(i) * 64, 64, r.name);
    }
  }
  return n;
}

LONG Papers(HANDLE printer, WORD index, void *out, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *c) {
  if (!HasAll(state, c, s, pd)) return -1;
  UINT32 user = 0;
  const bool withUser = ddm_ReadItemNumber(5200, s, pd, &user) && user != 0;
  const bool ready = (state & kCapsPapersReady) != 0;
  if (!ready && fdb_Load(printer, c, pd) != 1) return -1;
  LONG r = fdb_IsLoaded(c) ? PapersFromTable(index, out, s, c, withUser)
                           : PapersFromRows(printer, index, out, s, pd, c, withUser);
  if (!ready) fdb_Free(c);
  return r;
}

/* ---- bins ---- */

/* One source option of items 13 and 265. */
struct Source {
  WCHAR name[24];  /* name cut to 23 units */
  WORD value;      /* its value            */
  WORD type;       /* 2: item 13, 3: item 265 */
};

/* The options of item `ddmid` as (name, value); a model without the item
 * has none.  False on a failed read. */
bool ReadSources(DriverContext *c, WORD ddmid, std::vector<Source> &out) {
  DddNode *item = nullptr;
  WORD count = 0;
  int error = 0;
  if (!dctx_FindItem(c, ddmid, nullptr, &count, nullptr, &item, &error)) return error == kDctxNotFound;
  dctx_FreeNode(item);
  for (WORD j = 1; j <= count; ++j) {
    DddOptionInfo *option = nullptr;
    if (!dctx_GetItemOption(c, ddmid, j, &option, &error)) return false;
    Source s{};
    PutName(s.name, 24, option->text);
    s.value = option->value && option->valueLength >= 2 ? WORD(option->value[0] | (option->value[1] << 8)) : 0;
    s.type = ddmid == 13 ? 2 : 3;
    dctx_FreeOption(option);
    out.push_back(s);
  }
  return true;
}

LONG Bins(HANDLE printer, WORD index, void *out, DWORD state, DEVMODEW *s, BYTE *pd, DriverContext *c) {
  if (!HasAll(state, c, s, pd)) return -1;
  std::vector<Source> sources, second;
  if (!ReadSources(c, 13, sources) || !ReadSources(c, 265, second)) return -1;
  std::vector<Source> available;
  /* The engine works on scratch copies of the prepared settings. */
  std::vector<BYTE> scratch(kSettingsBlockSize), scratchPd(kPrinterDataBlockSize);
  for (Source &src : sources) {
    for (const Source &o : second)
      if (o.value == src.value) src.type = 3;
    memcpy(scratch.data(), s, kSettingsBlockSize);
    memcpy(scratchPd.data(), pd, kPrinterDataBlockSize);
    RuleResult *result = rule_NewResult();
    if (!result) return -1;
    const WORD ddmid = src.type == 2 ? 13 : 265;
    WORD rc = rule_ChangeItem(0, printer, c, reinterpret_cast<DEVMODEW *>(scratch.data()), scratchPd.data(),
                              nullptr, ddmid, src.type, &src.value, result, nullptr, 0);
    const WORD kind = result->kind;
    rule_FreeResult(result);
    if (rc == kRuleError || rc == kRuleNoMemory) return -1;
    if (kind != 1 && kind != 6) available.push_back(src);
  }
  for (size_t i = 0; out && i < available.size(); ++i) {
    if (index == kDcBins) static_cast<WORD *>(out)[i] = available[i].value;
    else PutName(static_cast<WCHAR *>(out) + i * 24, 24, available[i].name);
  }
  return LONG(available.size());
}

/* The handlers by DC_ index, searched in this order. */
struct Row {
  WORD index;      /* DC_ index   */
  Handler handler; /* its answer  */
};
constexpr Row kTable[] = {
    {kDcPaperNames, Papers},     {kDcPaperSize, Papers},         {kDcPapers, Papers},
    {kDcBins, Bins},             {kDcBinNames, Bins},            {kDcEnumResolutions, Resolutions},
    {kDcTrueType, Constant},     {kDcVersion, ItemAnswer},       {kDcDriver, ItemAnswer},
    {kDcSize, ItemAnswer},       {kDcExtra, ItemAnswer},         {kDcFields, Fields},
    {kDcCopies, Copies},         {kDcDuplex, Duplex},            {kDcOrientation, Constant},
    {kDcFileDependencies, FileDependencies}, {kDcMinExtent, Extents}, {kDcMaxExtent, Extents},
    {kDcColorDevice, ColourDevice}, {kDcMediaReady, MediaReady}, {kDcPrintRate, PrintRate},
    {kDcPrintRatePpm, PrintRate}, {kDcPrintRateUnit, Constant},  {kDcStaple, Staple},
    {kDcCollate, Collate},
};

}  // namespace

LONG dcap_Dispatch(HANDLE printer, WORD index, void *output, DWORD state, DEVMODEW *settings, BYTE *printerData,
                   DriverContext *context) {
  for (const Row &r : kTable)
    if (r.index == index) return r.handler(printer, index, output, state, settings, printerData, context);
  return -1;
}

LONG dcap_Capabilities(HANDLE printer, WORD index, void *output, const DEVMODEW *devmode) {
  const std::shared_ptr<PreparedPrinter> prepared = pcache_Acquire(printer);
  std::lock_guard<std::mutex> hold(prepared->use);
  DriverContext *context = prepared->context;
  DWORD state = 0;
  if (context) {
    state |= kCapsContext;
    context->printer = printer;
  }
  auto *settings = static_cast<DEVMODEW *>(GlobalAlloc(GPTR, kSettingsBlockSize));
  auto *printerData = static_cast<BYTE *>(GlobalAlloc(GPTR, kPrinterDataBlockSize));
  if (context && settings && printerData && prepared->loaded) {
    /* This call's own copy of the printer's settings. */
    memcpy(settings, prepared->settings.data(), kSettingsBlockSize);
    memcpy(printerData, prepared->printerData.data(), kPrinterDataBlockSize);
    if (!devmode || devm_Merge(context, settings, devmode, printerData, printer, kMergeOperation) == 1)
      state |= kCapsSettings;
  }
  if (devmode && settings && devmode->dmSize >= offsetof(DEVMODEW, dmPaperWidth) + sizeof(SHORT)) {
    settings->dmPaperSize = devmode->dmPaperSize;
    settings->dmPaperLength = devmode->dmPaperLength;
    settings->dmPaperWidth = devmode->dmPaperWidth;
  }
  /* The paper table made for the printer's own settings serves the call
   * when its settings switch the table on or off alike; otherwise the
   * answer makes its own, and the kept one waits aside. */
  const bool ready = context && (state & kCapsSettings) == kCapsSettings && prepared->papers == kFdbOk &&
                     fdb_IsEnabled(context, printerData) == fdb_IsEnabled(context, prepared->printerData.data());
  void *kept = context ? context->papers : nullptr;
  if (context && !ready) context->papers = nullptr;
  LONG r = dcap_Dispatch(printer, index, output, state | (ready ? kCapsPapersReady : 0), settings, printerData, context);
  if (context && !ready) {
    fdb_Free(context);
    context->papers = kept;
  }
  GlobalFree(settings);
  GlobalFree(printerData);
  return r;
}

}  // namespace pdrv
