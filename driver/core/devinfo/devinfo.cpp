/*
 * devinfo.cpp - the printer's own answers (devinfo.h): the language
 * monitor's values and tray table, the bidirectional-port test, the
 * device library's parameters and sessions, the value query and the
 * network address.
 */
#include "devinfo.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "ddd_query.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "model.h"
#include "pl/le.h"
#include "printerdata.h"
#include "resfile.h"
#include "textconv.h"
#include "ui_services.h"
#include "util.h"
#include "value_helpers.h"

namespace pdrv {
namespace {

/* The tray keys the tray table answers: key, kind, field of the row
 * (-1: the count, -2: the media type's name). */
struct TrayKey {
  const WCHAR *key;
  int kind;
  int field;
};
constexpr TrayKey kTrayKeys[] = {
    {u"NumberOfInputTray", kDevqInteger, -1},
    {u"InputTrayIndex", kDevqInteger, int(kTrayRowNumber)},
    {u"InputTrayMediaDirection", kDevqInteger, int(kTrayRowDirection)},
    {u"InputTrayMediaDimFeedDirChosen", kDevqInteger, int(kTrayRowFeed)},
    {u"InputTrayMediaDimXFeedDirChosen", kDevqInteger, int(kTrayRowCross)},
    {u"InputTrayMediaType", kDevqText, -2},
};

struct MediaName {
  DWORD code;
  const WCHAR *name;
};
constexpr MediaName kMediaNames[] = {
    {0, u"Anything"},          {1, u"stationery"},         {17, u"stationery(reverse)"},
    {8, u"fineQuality"},       {24, u"fineQuality(reverse)"}, {6, u"recycled"},
    {22, u"recycled(reverse)"}, {4, u"heavyWeight"},       {20, u"heavyWeight(reverse)"},
    {10, u"heavyWeight2"},     {26, u"heavyWeight2(reverse)"}, {7, u"coated"},
    {23, u"coated(reverse)"},  {11, u"coated2"},           {27, u"coated2(reverse)"},
    {12, u"coated3"},          {28, u"coated3(reverse)"},  {2, u"transparency"},
    {3, u"labels"},            {15, u"envelope"},          {14, u"postcard"},
    {30, u"postcard(reverse)"}, {5, u"stationery(letterhead)"}, {25, u"stationery(color)"},
    {29, u"special"},          {9, u"pre-punched"},        {13, u"customPaper1"},
    {18, u"customPaper2"},     {19, u"customPaper3"},      {16, u"customPaper4"},
    {21, u"customPaper5"},
};

bool Same(const WCHAR *a, const WCHAR *b) { return a && b && std::u16string(a) == b; }

/* The answer a read of exactly `expected` bytes counts (see devinfo.h). */
bool ReadCounts(DWORD rc, DWORD reported, DWORD expected) {
  return (rc == ERROR_SUCCESS || rc == ERROR_INVALID_PARAMETER) && reported == expected;
}
bool SizeQueryCounts(DWORD rc, DWORD reported) {
  return (rc == ERROR_MORE_DATA || rc == ERROR_INSUFFICIENT_BUFFER) && reported > 0;
}

/* UTF-16 to the system code page ("" for null); false on failure. */
bool Narrow(const WCHAR *text, std::string *out) { return util_WideToAnsiString(text, out); }
char *NarrowAlloc(const std::string &s) {
  char *p = static_cast<char *>(GlobalAlloc(GPTR, s.size() + 1));
  if (p) memcpy(p, s.data(), s.size());
  return p;
}

/* Copies a narrow answer terminated within `bytes` into a UTF-16 text of
 * fewer than 256 characters; false otherwise. */
bool WideAnswer(const char *answer, size_t bytes, WCHAR *out) {
  const size_t n = strnlen(answer, bytes);
  if (n >= bytes) return false;
  WCHAR *w = nullptr;
  int units = 0;
  if (!util_MultiByteToWide(std::string(answer, n).c_str(), &w, &units, CP_ACP)) return false;
  const size_t len = size_t(units > 0 ? units - 1 : 0);
  const bool ok = len < kDevqTextUnits;
  if (ok) {
    memcpy(out, w, len * sizeof(WCHAR));
    out[len] = 0;
  }
  GlobalFree(w);
  return ok;
}

/* The capacity level of tray `index` (from 0). */
bool CapacityLevel(HANDLE printer, HANDLE session, WORD index, DWORD *level) {
  *level = 0;
  if (printer) {
    DWORD size = 0;
    BYTE *table = devq_ReadInputTrayTable(printer, &size);
    if (!table) return false;
    const DWORD rows = devq_TrayTableRows(table, size);
    for (DWORD r = 0; r < rows; ++r) {
      const BYTE *row = table + kTrayTableCountSize + size_t(r) * kTrayTableRowSize;
      if (pl_get32(row + 4 * kTrayRowNumber) != DWORD(index) + 1) continue;
      const DWORD cls = pl_get32(row + 4 * kTrayRowClass), variant = pl_get32(row + 4 * kTrayRowVariant);
      *level = cls == 3 ? (variant == 1 ? 4 : 3) : (cls == 4 ? 5 : 0);
    }
    GlobalFree(table);
    return true;
  }
  DWORD sheets = 0;
  if (devq_GetValueNumber(kDevqInteger, session, "InputTrayMaxCapacityInSheets", index, &sheets) != 0) return false;
  if (sheets == 250) {
    char model[512] = {};
    const bool large = devq_GetValueString(session, "InputTrayModelName", index, model) == 0 &&
                       strnlen(model, sizeof model) < sizeof model && strstr(model, "(L)");
    *level = large ? 4 : 3;
  } else if (sheets == 500) {
    *level = 5;
  }
  return true;
}

}  // namespace

/* ---- the language monitor ---- */

WCHAR *devq_MakeMonitorValueName(const WCHAR *key) {
  if (!key) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(key);
  WCHAR *s = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 4) * sizeof(WCHAR)));
  if (!s) return nullptr;
  memcpy(s, u"LM_", 3 * sizeof(WCHAR));
  memcpy(s + 3, key, (n + 1) * sizeof(WCHAR));
  return s;
}

const WCHAR *devq_MediaTypeName(DWORD code) {
  for (const MediaName &m : kMediaNames)
    if (m.code == code) return m.name;
  return u"Anything";
}

BYTE *devq_ReadInputTrayTable(HANDLE printer, DWORD *size) {
  if (size) *size = 0;
  if (!printer) return nullptr;
  DWORD type = 0, needed = 0;
  const DWORD q = store_GetPrinterData(printer, u"LM_InputTray", &type, nullptr, 0, &needed);
  if (!SizeQueryCounts(q, needed) || needed < kTrayTableCountSize) return nullptr;
  BYTE *t = static_cast<BYTE *>(GlobalAlloc(GPTR, needed));
  if (!t) return nullptr;
  DWORD got = 0;
  const DWORD rc = store_GetPrinterData(printer, u"LM_InputTray", &type, t, needed, &got);
  if (!ReadCounts(rc, got, needed) || pl_get32(t) == kTrayTableNoData) {
    GlobalFree(t);
    return nullptr;
  }
  if (size) *size = needed;
  return t;
}

DWORD devq_TrayTableRows(const BYTE *table, DWORD size) {
  if (!table || size < kTrayTableCountSize) return 0;
  const DWORD count = pl_get32(table), room = (size - kTrayTableCountSize) / kTrayTableRowSize;
  return count < room ? count : room;
}

BOOL devq_TrayTableValue(const BYTE *table, DWORD size, int kind, const WCHAR *key, WORD index, void *out) {
  if (!table || !key || !out) return FALSE;
  for (const TrayKey &k : kTrayKeys) {
    if (!Same(key, k.key)) continue;
    if (k.kind != kind) return FALSE;
    const DWORD rows = devq_TrayTableRows(table, size);
    if (k.field == -1) {
      *static_cast<DWORD *>(out) = rows;
      return TRUE;
    }
    if (index >= rows) return FALSE;
    const BYTE *row = table + kTrayTableCountSize + size_t(index) * kTrayTableRowSize;
    if (k.field == -2) {
      const WCHAR *name = devq_MediaTypeName(pl_get32(row + 4 * kTrayRowMedia));
      memcpy(out, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
    } else {
      *static_cast<DWORD *>(out) = pl_get32(row + 4 * DWORD(k.field));
    }
    return TRUE;
  }
  return FALSE;
}

BOOL devq_GetMonitorValue(int kind, HANDLE printer, const WCHAR *key, WORD index, void *out) {
  if (!printer || !key || !out) return FALSE;
  for (const TrayKey &k : kTrayKeys)
    if (Same(key, k.key)) {
      DWORD size = 0;
      BYTE *table = devq_ReadInputTrayTable(printer, &size);
      const BOOL ok = devq_TrayTableValue(table, size, kind, key, index, out);
      if (table) GlobalFree(table);
      return ok;
    }
  DWORD expected = kind == kDevqBoolean ? 2 : (kind == kDevqInteger || kind == kDevqUInteger) ? 4
                                             : kind == kDevqText ? kDevqTextUnits * 2 : 0;
  if (!expected) return FALSE;
  WCHAR *name = devq_MakeMonitorValueName(key);
  if (!name) return FALSE;
  BYTE buf[kDevqTextUnits * 2] = {};
  DWORD type = 0, got = 0;
  const DWORD rc = store_GetPrinterData(printer, name, &type, buf, expected, &got);
  GlobalFree(name);
  if (!ReadCounts(rc, got, expected)) return FALSE;
  if (kind == kDevqText) {
    WCHAR *t = static_cast<WCHAR *>(out);
    DWORD n = 0;
    while (n < kDevqTextUnits && pl_get16(buf + 2 * n)) ++n;
    if (n >= kDevqTextUnits) return FALSE; /* no terminator within its 256 units */
    for (DWORD i = 0; i < n; ++i) t[i] = pl_get16(buf + 2 * i);
    t[n] = 0;
  } else {
    *static_cast<DWORD *>(out) = kind == kDevqBoolean ? pl_get16(buf) : pl_get32(buf);
  }
  return TRUE;
}

BOOL devq_IsBidiPortInfo(DriverContext *context, const PRINTER_INFO_2W *info) {
  if (!info || !(info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) || !info->pPortName) return FALSE;
  std::u16string port = info->pPortName;
  for (WCHAR &c : port)
    if (c >= u'a' && c <= u'z') c = WCHAR(c - 32);
  auto feature = [&](DWORD code) { return context && util_HasDeviceFeature(&context->primary, code); };
  if ((port == u"LPT1:" || port == u"LPT2:" || port == u"LPT3:") && feature(0xFFFF0041)) return TRUE;
  if (port.rfind(u"USB", 0) == 0) return TRUE;
  return port.rfind(u"QVUSB", 0) == 0 && feature(0xFFFF003B);
}

BOOL devq_IsBidiPort(HANDLE printer, DriverContext *context) {
  BYTE *info = printer ? util_GetPrinterInfo(printer, 2) : nullptr;
  const BOOL r = devq_IsBidiPortInfo(context, reinterpret_cast<const PRINTER_INFO_2W *>(info));
  if (info) GlobalFree(info);
  return r;
}

/* ---- the device library ---- */

void devq_FreeDeviceParams(DeviceQueryParams *p) {
  if (!p) return;
  for (char *t : {p->port, p->item259, p->item1, p->library, p->name7, p->name8, p->header37})
    if (t) GlobalFree(t);
  GlobalFree(p);
}

DeviceQueryParams *devq_BuildDeviceParams(HWND window, DriverContext *context, const WCHAR *port,
                                          const WCHAR *item259, const WCHAR *item1) {
  if (!context) return nullptr;
  const UiSession *session = uik_GetDialogSession(window);
  auto *p = static_cast<DeviceQueryParams *>(GlobalAlloc(GPTR, sizeof(DeviceQueryParams)));
  if (!p) return nullptr;
  bool ok = true;
  auto put = [&](char **field, const WCHAR *text) {
    std::string s;
    if (!ok || !Narrow(text, &s) || !(*field = NarrowAlloc(s))) ok = false;
  };
  put(&p->port, port);
  put(&p->item259, item259);
  put(&p->item1, item1);
  WCHAR *named = nullptr;
  WCHAR dir[MAX_PATH];
  const WORD selector = uisess_HasCapability(session, 0xFFFF003C) ? 24 : 6;
  if (ok && (ddd_GetNamedString(&context->primary, selector, &named) != kDddOk || !ddd_IsPlainFileName(named) ||
             !util_GetDriverDirectory(dir, sizeof dir) || !util_WcsNCat(dir, MAX_PATH, named)))
    ok = false;
  ddd_MemFree(named);
  put(&p->library, dir);
  for (const auto &[selector2, field] : {std::pair<WORD, char **>{7, &p->name7}, {8, &p->name8}}) {
    WCHAR *s = nullptr;
    if (ok && ddd_GetNamedString(&context->primary, selector2, &s) != kDddOk) ok = false;
    put(field, s ? s : u"");
    ddd_MemFree(s);
  }
  WCHAR *h37 = nullptr;
  if (ok && ddd_ReadHeaderString(&context->primary, 37, 0, &h37) != kDddOk) ok = false;
  put(&p->header37, h37 ? h37 : u"");
  ddd_MemFree(h37);
  if (!ok) {
    devq_FreeDeviceParams(p);
    return nullptr;
  }
  return p;
}

HANDLE devq_OpenDeviceSession(HWND window, const DeviceQueryParams *params, WORD mode, const char *address) {
  if (!params || !devq_SetLibraryPath(params->library)) return nullptr;
  HANDLE s = devq_OpenDevice(params->name7, params->name8);
  if (!s) return nullptr;
  auto fail = [&]() -> HANDLE {
    devq_CloseDevice(s);
    return nullptr;
  };
  const UiSession *session = uik_GetDialogSession(window);
  WCHAR lang[8] = {};
  const int n = util_LoadResString(5146, lang, 8);
  if (!session || n <= 0 || n > 4) return fail();
  WORD langId = 0;
  for (int i = 0; i < n; ++i) {
    if (lang[i] < u'0' || lang[i] > u'9') return fail();
    langId = WORD(langId * 10 + (lang[i] - u'0'));
  }
  if (devq_SetAttribute(s, "_QVWOLB_LangId", &langId) != 0 || devq_SetAttribute(s, "_QVWOLB_Mode", &mode) != 0)
    return fail();
  BYTE *settings = nullptr, *printerData = nullptr;
  const bool haveSettings = uik_GetDialogSettings(window, &settings, &printerData) != 0;
  if (mode == kDevqModeAddress && address) devq_SetAttribute(s, "_QVWOLB_EWSTryAddress", address);
  if (mode == kDevqModeAddress && uisess_HasCapability(session, 0xFFFF003C) && haveSettings) {
    UINT32 v = 0;
    if (ddm_ReadItemNumber(8214, reinterpret_cast<const DEVMODEW *>(settings), printerData, &v)) {
      DWORD version = v;
      devq_SetAttribute(s, "_QVWOLB_SNMPVersion", &version);
    }
  }
  if (uisess_HasCapability(session, 0xFFFF0031)) {
    WORD type = 0;
    INT32 size = 0;
    UINT64 value = 0;
    if (!haveSettings || ddm_GetItem(8212, reinterpret_cast<const DEVMODEW *>(settings), printerData, &type, &size,
                                     &value) != kItemOk || type != kTypeText)
      return fail();
    std::u16string t;
    const WCHAR *w = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(value));
    for (INT32 i = 0; w && i * 2 + 1 < size && w[i]; ++i) t += w[i];
    std::string community;
    if (!Narrow(t.c_str(), &community)) return fail();
    devq_SetAttribute(s, "_QVWOLB_CommunityName", community.c_str());
  }
  if (devq_SelectDevice(s, window, params->port, params->item259, params->header37) != 0) return fail();
  return s;
}

BOOL devq_QueryValue(int kind, HANDLE printer, HANDLE session, const WCHAR *key, WORD index, void *out) {
  if (!key || !out || (!printer && !session)) return FALSE;
  if (Same(key, u"EMU_InputTrayMaxCapacityLevel")) {
    DWORD level = 0;
    if (!CapacityLevel(printer, session, index, &level)) return FALSE;
    if (index == 1) level = level == 3 ? 0 : 1;
    *static_cast<DWORD *>(out) = level;
    return TRUE;
  }
  if (Same(key, u"EMU_InTrayEx1") || Same(key, u"EMU_InTrayEx2")) {
    DWORD count = 0;
    if (!devq_QueryValue(kDevqInteger, printer, session, u"NumberOfInputTray", 0, &count)) return FALSE;
    *static_cast<DWORD *>(out) = Same(key, u"EMU_InTrayEx1") ? (count == 3 || count == 5) : (INT32(count) > 3);
    return TRUE;
  }
  if (printer) return devq_GetMonitorValue(kind, printer, key, index, out);
  std::string k;
  if (!Narrow(key, &k)) return FALSE;
  if (kind == kDevqText) {
    char buf[kDevqTextUnits * 2] = {};
    return devq_GetValueString(session, k.c_str(), index, buf) == 0 &&
           WideAnswer(buf, sizeof buf, static_cast<WCHAR *>(out));
  }
  DWORD v = 0;
  if (devq_GetValueNumber(kind, session, k.c_str(), index, &v) != 0) return FALSE;
  *static_cast<DWORD *>(out) = v;
  return TRUE;
}

BOOL devq_GetNetworkAddress(HWND window, DriverContext *context, const WCHAR *port, const WCHAR *item259,
                            const WCHAR *item1, const WCHAR *item8213, WCHAR **address) {
  if (!address) return FALSE;
  *address = nullptr;
  DeviceQueryParams *p = devq_BuildDeviceParams(window, context, port, item259, item1);
  if (!p) return FALSE;
  std::string tryAddress;
  Narrow(item8213, &tryAddress);
  HANDLE s = devq_OpenDeviceSession(window, p, kDevqModeAddress, tryAddress.c_str());
  devq_FreeDeviceParams(p);
  if (!s) return FALSE;
  WCHAR text[kDevqTextUnits] = {};
  const BOOL ok = devq_QueryValue(kDevqText, nullptr, s, u"_QVWOLB_NetworkAddress", 0, text);
  devq_CloseDevice(s);
  if (!ok) return FALSE;
  const size_t n = std::char_traits<char16_t>::length(text);
  *address = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (!*address) return FALSE;
  memcpy(*address, text, n * sizeof(WCHAR));
  return TRUE;
}

}  // namespace pdrv
