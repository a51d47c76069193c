/*
 * userkey.cpp - printer id, per-user key and values, the user settings
 * record per user and per printer (userkey.h).
 */
#include "userkey.h"

#include <string.h>

#include <vector>

#include "advapi32.h"
#include "b64.h"
#include "chunked.h"
#include "kernel32.h"
#include "md5.h"
#include "pl/le.h"
#include "printerdata.h"
#include "settings_items.h"
#include "usersetting.h"
#include "util.h"

namespace pdrv {
namespace {

constexpr WCHAR kPrnId[] = u"PRNID";                    /* the id value        */
constexpr WCHAR kUsiValue[] = u"UserSettingInfo";       /* the per-user record */
inline constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL; /* 1970 in FILETIME ticks */
inline constexpr DWORD kDefaultTextUnits = 32;          /* default user text   */

/* time(): seconds since 1970 from the layer's clock. */
int64_t UnixTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return int64_t((t - kUnixEpochTicks) / 10000000ULL);
}

/* Opens the key of an existing id; false when the id or key is missing. */
bool OpenExisting(HANDLE printer, const WCHAR *root, const WCHAR *subkey, REGSAM access, HKEY *key) {
  BYTE id[kPrinterIdSize];
  WCHAR path[kUserKeyUnits];
  if (!store_GetPrinterId(printer, id) || !store_BuildUserKeyPath(root, id, subkey, path)) return false;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, key) == ERROR_SUCCESS;
}

}  // namespace

/* ---- printer id ---- */

BOOL store_MakePrinterId(HANDLE printer, BYTE id[16]) {
  if (!id) return FALSE;
  WCHAR name[MAX_PATH + 1] = {};
  if (!store_GetPrinterName(printer, name, MAX_PATH + 1)) return FALSE;
  BYTE t[8];
  pl_put64(t, uint64_t(UnixTime()));
  const size_t units = util_WcsNLen(name, MAX_PATH);
  std::vector<BYTE> bytes(units * 2);
  for (size_t i = 0; i < units; ++i) pl_put16(&bytes[2 * i], name[i]);
  Md5 m;
  md5_Init(&m);
  md5_Update(&m, t, 8);
  md5_Update(&m, bytes.data(), bytes.size());
  md5_Final(&m, id);
  return TRUE;
}

BOOL store_GetPrinterId(HANDLE printer, BYTE id[16]) {
  if (!id) return FALSE;
  DWORD type = 0, needed = 0;
  return store_GetPrinterData(printer, kPrnId, &type, id, kPrinterIdSize, &needed) == ERROR_SUCCESS &&
         needed == kPrinterIdSize;
}

BOOL store_SetPrinterId(HANDLE printer, const BYTE id[16]) {
  if (!id) return FALSE;
  DWORD type = 0, needed = 0;
  const DWORD rc = store_GetPrinterData(printer, kPrnId, &type, nullptr, 0, &needed);
  if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) return TRUE;  // never replaced
  return store_SetPrinterData(printer, kPrnId, REG_BINARY, id, kPrinterIdSize) == ERROR_SUCCESS;
}

BOOL store_EnsurePrinterId(HANDLE printer, BYTE id[16]) {
  if (store_GetPrinterId(printer, id)) return TRUE;
  BYTE made[kPrinterIdSize];
  if (!store_MakePrinterId(printer, made) || !store_SetPrinterId(printer, made)) return FALSE;
  return store_GetPrinterId(printer, id);
}

BOOL store_BuildUserKeyPath(const WCHAR *root, const BYTE id[16], const WCHAR *subkey, WCHAR *out) {
  if (!root || !id || !out) return FALSE;
  static const char kHex[] = "0123456789ABCDEF";
  WCHAR hex[33];
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = WCHAR(kHex[id[i] >> 4]);
    hex[2 * i + 1] = WCHAR(kHex[id[i] & 15]);
  }
  hex[32] = 0;
  out[0] = 0;
  bool ok = util_WcsNCat(out, kUserKeyUnits, root) && util_WcsNCat(out, kUserKeyUnits, hex);
  if (ok && subkey && subkey[0]) ok = util_WcsNCat(out, kUserKeyUnits, u"\\") && util_WcsNCat(out, kUserKeyUnits, subkey);
  return ok;
}

/* ---- per-user key ---- */

BOOL store_OpenUserKey(HANDLE printer, const WCHAR *root, const WCHAR *subkey, HKEY *key) {
  if (!key) return FALSE;
  BYTE id[kPrinterIdSize];
  WCHAR path[kUserKeyUnits];
  if (!store_EnsurePrinterId(printer, id) || !store_BuildUserKeyPath(root, id, subkey, path)) return FALSE;
  return RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) ==
         ERROR_SUCCESS;
}

BOOL store_DeleteUserKey(HANDLE printer, const WCHAR *root, const WCHAR *subkey) {
  BYTE id[kPrinterIdSize];
  WCHAR path[kUserKeyUnits];
  if (!store_EnsurePrinterId(printer, id) || !store_BuildUserKeyPath(root, id, subkey, path)) return FALSE;
  return RegDeleteKeyW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
}

BOOL store_SetUserValue(HANDLE printer, const WCHAR *root, const BYTE *data, DWORD size, DWORD type,
                        const WCHAR *subkey, const WCHAR *name) {
  HKEY key = nullptr;
  if (!store_OpenUserKey(printer, root, subkey, &key)) return FALSE;
  const bool ok = RegSetValueExW(key, name, 0, type, data, size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

int store_QueryUserValue(HANDLE printer, const WCHAR *root, BYTE **data, DWORD *size, const WCHAR *subkey,
                         const WCHAR *name) {
  if (!data || !size || !root) return kUserValueBad;
  *data = nullptr;
  *size = 0;
  HKEY key = nullptr;
  if (!OpenExisting(printer, root, subkey, KEY_READ, &key)) return kUserValueMissing;
  DWORD type = 0, n = 0;
  int rc = kUserValueMissing;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &n) == ERROR_SUCCESS) {
    BYTE *b = static_cast<BYTE *>(GlobalAlloc(GPTR, n ? n : 1));
    if (!b) {
      rc = kUserValueBad;
    } else if (RegQueryValueExW(key, name, nullptr, &type, b, &n) == ERROR_SUCCESS) {
      *data = b;
      *size = n;
      rc = kUserValueRead;
    } else {
      GlobalFree(b);
    }
  }
  RegCloseKey(key);
  return rc;
}

int store_GetUserValue(HANDLE printer, const WCHAR *root, BYTE *target, DWORD capacity, const WCHAR *subkey,
                       const WCHAR *name) {
  if (!target) return kUserValueBad;
  BYTE *data = nullptr;
  DWORD size = 0;
  const int rc = store_QueryUserValue(printer, root, &data, &size, subkey, name);
  if (rc != kUserValueRead) return rc;
  memcpy(target, data, size < capacity ? size : capacity);
  b64_Wipe(data, size);
  GlobalFree(data);
  return kUserValueRead;
}

/* ---- the user settings record ---- */

BOOL store_InitUserSettingInfo(BOOL emptyDefault, const WCHAR *defaultText, BYTE *record) {
  if (!record) return FALSE;
  for (const RecordField *rows : {kUsiPartARows, kUsiPartBRows}) {
    const size_t n = rows == kUsiPartARows ? 5 : 17;
    for (size_t i = 0; i < n; ++i)
      if (rows[i].type == kTypeText) memset(record + rows[i].offset, 0, rows[i].size);
  }
  if (!emptyDefault && defaultText) {
    const size_t units = util_WcsNLen(defaultText, kDefaultTextUnits);
    for (DWORD at : {432u, 642u})
      for (size_t i = 0; i < units; ++i) pl_put16(record + at + 2 * i, defaultText[i]);
  }
  record[624] = 0;                // 5165
  pl_put16(record + 640, 0);      // 5178
  pl_put16(record + 134, 0);      // 5146
  record[892] = 0;                // 5183
  pl_put32(record + 628, 1);      // 5169
  pl_put32(record + 632, 1);      // 5171
  pl_put32(record + 636, 1);      // 5173
  return TRUE;
}

BOOL store_ReadUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *out) {
  if (!out) return FALSE;
  memset(out, 0, kUsiSize);
  return store_GetUserValue(printer, root, out, kUsiSize, nullptr, kUsiValue) == kUserValueRead;
}

BOOL store_DeleteUserSettingInfo(HANDLE printer, const WCHAR *root) {
  HKEY key = nullptr;
  if (!OpenExisting(printer, root, nullptr, KEY_ALL_ACCESS, &key)) return FALSE;
  const bool ok = RegDeleteValueW(key, kUsiValue) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

BOOL store_SaveUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *record, int mode) {
  if (!record) return FALSE;
  if (mode == 3) return store_WriteChunkedKind(printer, record, kUsiSize, kKindUserSettingInfo);
  if (mode != 0) {
    BYTE stored[kUsiSize] = {};
    const int rc = store_GetUserValue(printer, root, stored, kUsiSize, nullptr, kUsiValue);
    if (rc == kUserValueBad) return FALSE;
    if (rc == kUserValueRead) {
      if (mode == 1) {
        const WORD n = pl_get16(record + kUsiPartALengthOffset);
        memcpy(record + kUsiPartAOffset, stored + kUsiPartAOffset, n <= kUsiPartALength ? n : kUsiPartALength);
      } else {
        const WORD n = pl_get16(record + kUsiPartBLengthOffset);
        memcpy(record + kUsiPartBOffset, stored + kUsiPartBOffset, n <= kUsiPartBLength ? n : kUsiPartBLength);
      }
    }
  }
  return store_SetUserValue(printer, root, record, kUsiSize, REG_BINARY, nullptr, kUsiValue);
}

BOOL store_LoadUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *out, int source, BOOL flag,
                               BOOL emptyDefault, const WCHAR *defaultText) {
  if (!out || !root) return FALSE;
  std::vector<BYTE> stored;
  bool fromPrinter = false;
  if (source != 3) {
    BYTE *data = nullptr;
    DWORD size = 0;
    const int rc = store_QueryUserValue(printer, root, &data, &size, nullptr, kUsiValue);
    if (rc == kUserValueBad) return FALSE;
    if (rc == kUserValueRead) {
      stored.assign(data, data + size);
      GlobalFree(data);
    }
  }
  if (stored.empty()) {
    DWORD size = 0;
    if (store_ReadChunkedKind(printer, kKindUserSettingInfo, nullptr, &size)) {
      std::vector<BYTE> b(size < kUsiSize ? kUsiSize : size, 0);
      if (store_ReadChunkedKind(printer, kKindUserSettingInfo, b.data(), &size)) {
        stored = std::move(b);
        fromPrinter = true;
      }
    }
  }
  if (!store_InitUserSettingInfo(emptyDefault, defaultText, out)) return FALSE;
  if (!stored.empty()) {
    if (stored.size() < kUsiSize) stored.resize(kUsiSize, 0);  // a short record reads as zeros
    if (!store_UpgradeUserSettingInfo(stored.data(), out, flag)) store_InitUserSettingInfo(emptyDefault, defaultText, out);
  }
  if (fromPrinter) {
    BYTE fresh[kUsiSize];
    memcpy(fresh, out, kUsiSize);
    store_InitUserSettingInfo(emptyDefault, defaultText, fresh);
    const WORD n = pl_get16(out + kUsiPartBLengthOffset);
    memcpy(out + kUsiPartBOffset, fresh + kUsiPartBOffset, n <= kUsiPartBLength ? n : kUsiPartBLength);
  }
  return TRUE;
}

}  // namespace pdrv
