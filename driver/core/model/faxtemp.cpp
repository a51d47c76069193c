/*
 * faxtemp.cpp - the direct-fax temporary files' registry (faxtemp.h).
 */
#include "faxtemp.h"

#include <string.h>

#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "model.h"
#include "pathcheck.h"
#include "pl/le.h"
#include "records.h"
#include "user32.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr WCHAR kValuePrefix[] = u"DFaxInfo_"; /* the records' names        */
constexpr DWORD kPrefixUnits = 9;              /* compared case-sensitively */
constexpr DWORD kNameUnits = 260;              /* value names read          */

/* A record's fields, its path always terminated. */
struct Record {
  WCHAR path[kDFaxPathUnits + 1]; /* the file          */
  UINT64 window;                  /* the owner window  */
  UINT64 instance;                /* its instance      */
};

bool IsRecordName(const WCHAR *name) { return memcmp(name, kValuePrefix, kPrefixUnits * sizeof(WCHAR)) == 0; }

/* Value `name` of `key` as a record; false unless it is 544 bytes. */
bool ReadRecord(HKEY key, const WCHAR *name, Record *out) {
  BYTE bytes[kDFaxInfoSize];
  DWORD type = 0, size = sizeof bytes;
  if (RegQueryValueExW(key, name, nullptr, &type, bytes, &size) != ERROR_SUCCESS || size != kDFaxInfoSize) return false;
  for (DWORD i = 0; i < kDFaxPathUnits; ++i) out->path[i] = pl_get16(bytes + 2 * i);
  out->path[kDFaxPathUnits] = 0;
  out->window = pl_get64(bytes + kDFaxWindowOffset);
  out->instance = pl_get64(bytes + kDFaxInstanceOffset);
  return true;
}

/* Whether a recorded file may stay. */
bool Keep(const Record &r, bool exists) {
  if (!exists) return false;
  const HWND w = reinterpret_cast<HWND>(uintptr_t(r.window));
  if (w && IsWindow(w) && UINT64(uintptr_t(GetWindowLongPtrW(w, GWLP_HINSTANCE))) == r.instance) return true;
  return !util_IsFileOlderThan(r.path, kFaxTempKeepSeconds);
}

/* Purges one key (HKCU `path`). */
void PurgeKey(const std::u16string &path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;;) {
    WCHAR name[kNameUnits + 1];
    DWORD units = kNameUnits + 1;
    const LSTATUS rc = RegEnumValueW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    Record r;
    if (rc != ERROR_SUCCESS || !IsRecordName(name) || !ReadRecord(key, name, &r)) {
      ++index; /* a name that does not fit, another value or a damaged record */
      continue;
    }
    const bool exists = GetFileAttributesW(r.path) != INVALID_FILE_ATTRIBUTES;
    if (Keep(r, exists) || RegDeleteValueW(key, name) != ERROR_SUCCESS) {
      ++index;
      continue;
    }
    /* The value is gone; the file goes too, but only from the temp folder. */
    if (exists && store_IsSafeSettingsPath(r.path, kDFaxPathUnits + 1)) DeleteFileW(r.path);
    index = 0;
  }
  RegCloseKey(key);
}

/* The two keys' paths; empty when a root is missing. */
bool KeyPaths(DriverContext *context, const WCHAR *root0, const WCHAR *root1, std::u16string *first,
              std::u16string *second) {
  const std::u16string r0 = root0 ? root0 : store_GetRootText(context, 0);
  const std::u16string r1 = root1 ? root1 : store_GetRootText(context, 1);
  if (r0.empty() || r1.empty()) return false;
  *first = r0 + u"DirectFax\\TempFile";
  *second = r1 + u"TempFile";
  return true;
}

}  // namespace

void store_PurgeFaxTempFiles(DriverContext *context, const WCHAR *root0, const WCHAR *root1) {
  std::u16string first, second;
  if (!context && (!root0 || !root1)) return;
  if (!KeyPaths(context, root0, root1, &first, &second)) return;
  PurgeKey(first);
  PurgeKey(second);
}

BOOL store_RegisterFaxTempFile(DriverContext *context, HWND window, const WCHAR *path) {
  std::u16string first, second;
  if (!path || !KeyPaths(context, nullptr, nullptr, &first, &second)) return FALSE;
  if (!store_IsSafeSettingsPath(path, kDFaxPathUnits)) return FALSE;
  PurgeKey(first);
  PurgeKey(second);
  HWND top = window;
  for (HWND up = top ? GetParent(top) : nullptr; up; up = GetParent(up)) top = up;
  const UINT64 instance = top ? UINT64(uintptr_t(GetWindowLongPtrW(top, GWLP_HINSTANCE))) : 0;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, second.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return FALSE;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kNameUnits + 1];
    DWORD units = kNameUnits + 1;
    const LSTATUS rc = RegEnumValueW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    Record r;
    if (rc == ERROR_SUCCESS && IsRecordName(name) && ReadRecord(key, name, &r) && lstrcmpiW(r.path, path) == 0 &&
        r.window == UINT64(uintptr_t(top)) && r.instance == instance) {
      RegCloseKey(key);
      return TRUE;
    }
  }
  BYTE bytes[kDFaxInfoSize] = {};
  for (DWORD i = 0; i < kDFaxPathUnits - 1 && path[i]; ++i) pl_put16(bytes + 2 * i, path[i]);
  pl_put64(bytes + kDFaxWindowOffset, UINT64(uintptr_t(top)));
  pl_put64(bytes + kDFaxInstanceOffset, instance);
  BOOL ok = FALSE;
  for (DWORD n = 1; n < 100000 && !ok; ++n) {
    WCHAR name[32];
    wsprintfW(name, u"%s%lu", kValuePrefix, static_cast<unsigned long>(n));
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) continue;
    ok = RegSetValueExW(key, name, 0, REG_BINARY, bytes, sizeof bytes) == ERROR_SUCCESS;
    break;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace pdrv
