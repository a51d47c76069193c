/*
 * registry_api.cpp - the registry calls, W forms, and their core (the A
 * forms of registry_ansi.cpp convert around the W forms).
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "kernel32.h"
#include "pl/le.h"
#include "pl/utf.h"
#include "registry_internal.h"

namespace pl::reg {

namespace {

/* Rights RegDeleteTree needs on the key it empties. */
constexpr REGSAM kTreeRights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

/* Live sources of key (every place it exists), in priority order. */
std::vector<const Source *> LiveSources(const KeyObject &key) {
  std::vector<const Source *> out;
  for (const auto &s : key.sources) {
    if (s.id != 0) {
      out.push_back(&s);
    }
  }
  return out;
}

/* The key behind hKey with rights `need`, and its first live source. */
std::shared_ptr<KeyObject> Checked(HKEY hKey, REGSAM need, LONG *rc) {
  std::shared_ptr<KeyObject> key = KeyOf(hKey, rc);
  if (!key) {
    return nullptr;
  }
  if ((*rc = CheckAccess(*key, need)) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

/* Subkeys of a key that lives in several hives (HKEY_CLASSES_ROOT), or of
 * HKEY_USERS: the union by folded name, the first source winning. */
LONG MergedKeys(const KeyObject &key, std::vector<SubkeyRow> *out) {
  std::map<std::u16string, SubkeyRow> all;
  if (key.usersRoot) {
    all[FoldName(u".DEFAULT")] = {u".DEFAULT", u"", 0};
    for (const auto &sid : UserHiveSids()) {
      all.emplace(FoldName(sid), SubkeyRow{sid, u"", 0});
    }
  }
  for (const Source *s : LiveSources(key)) {
    std::vector<SubkeyRow> rows;
    LONG rc = s->hive->ListKeys(s->id, &rows);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    for (auto &r : rows) {
      all.emplace(FoldName(r.name), std::move(r));
    }
  }
  out->clear();
  for (auto &e : all) {
    out->push_back(std::move(e.second));
  }
  return ERROR_SUCCESS;
}

LONG MergedValues(const KeyObject &key, std::vector<ValueRow> *out) {
  out->clear();
  std::map<std::u16string, bool> seen;
  for (const Source *s : LiveSources(key)) {
    std::vector<ValueRow> rows;
    LONG rc = s->hive->ListValues(s->id, &rows);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    for (auto &r : rows) {
      if (seen.emplace(FoldName(r.name), true).second) {
        out->push_back(std::move(r));
      }
    }
  }
  return ERROR_SUCCESS;
}

bool Merged(const KeyObject &key) { return key.usersRoot || LiveSources(key).size() > 1; }

/* Whether a key is one Windows never lets go: a hive's root or a key at
 * the top of HKEY_LOCAL_MACHINE. */
bool Undeletable(const Source &s, const KeyObject &key) {
  return s.id == kRootKey || (s.kind == HiveKind::Machine && s.prefix.size() + key.rel.size() <= 1);
}

LONG DeleteKeyCore(HKEY hKey, std::u16string_view sub, bool tree) {
  LONG rc;
  std::shared_ptr<KeyObject> parent = KeyOf(hKey, &rc);
  if (!parent) {
    return rc;
  }
  std::shared_ptr<KeyObject> key;
  if (tree && sub.empty()) {
    /* RegDeleteTree(hKey, NULL): empty hKey itself, with its own rights. */
    if ((rc = CheckAccess(*parent, kTreeRights)) != ERROR_SUCCESS) {
      return rc;
    }
    key = parent;
  } else {
    bool created;
    rc = OpenKey(parent, sub, tree ? kTreeRights : DELETE, false, u"", false, &key, &created);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
  }
  const Source *s = LiveSource(*key, &rc);
  if (!s) {
    return rc;
  }
  const bool self = !(tree && sub.empty());
  if (self && Undeletable(*s, *key)) {
    return ERROR_ACCESS_DENIED;
  }
  return tree ? s->hive->DeleteTree(s->id, self) : s->hive->DeleteLeaf(s->id);
}

}  // namespace

LONG CopyOut(std::string_view data, LPBYTE buf, LPDWORD size) {
  if (!size) {
    return buf ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  }
  const DWORD need = static_cast<DWORD>(data.size());
  if (buf) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) {
      memcpy(buf, data.data(), need);
    }
  }
  *size = need;
  return ERROR_SUCCESS;
}

LONG CopyName(std::u16string_view name, LPWSTR buf, LPDWORD cch) {
  if (!buf || !cch) {
    return ERROR_INVALID_PARAMETER;
  }
  if (*cch < name.size() + 1) {
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), buf);
  buf[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

std::u16string BytesToWide(std::string_view data) {
  std::u16string out(data.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(pl_get16(data.data() + 2 * i));
  }
  return out;
}

std::string WideToBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    pl_put16(&out[2 * i], text[i]);
  }
  return out;
}

LONG QueryValue(HKEY hKey, std::u16string_view name, ValueRow *out) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_QUERY_VALUE, &rc);
  if (!key) {
    return rc;
  }
  rc = ERROR_FILE_NOT_FOUND;
  for (const Source *s : LiveSources(*key)) {
    rc = s->hive->GetValue(s->id, name, out);
    if (rc != ERROR_FILE_NOT_FOUND) {
      break;
    }
  }
  return rc;
}

LONG SetValue(HKEY hKey, std::u16string_view name, DWORD type, const BYTE *data, DWORD size) {
  if (!data && size) {
    return ERROR_NOACCESS;
  }
  if (name.size() > kMaxValueName) {
    return ERROR_INVALID_PARAMETER;
  }
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_SET_VALUE, &rc);
  if (!key) {
    return rc;
  }
  if (key->fixedRoot) {
    return ERROR_ACCESS_DENIED;
  }
  const Source *s = LiveSource(*key, &rc);
  if (!s) {
    return rc;
  }
  return s->hive->SetValue(s->id, name, type, data, size);
}

LONG ListKeys(HKEY hKey, std::vector<SubkeyRow> *out) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_ENUMERATE_SUB_KEYS, &rc);
  if (!key) {
    return rc;
  }
  if (Merged(*key)) {
    return MergedKeys(*key, out);
  }
  const Source *s = LiveSource(*key, &rc);
  return s ? s->hive->ListKeys(s->id, out) : rc;
}

LONG ListValues(HKEY hKey, std::vector<ValueRow> *out) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_QUERY_VALUE, &rc);
  if (!key) {
    return rc;
  }
  if (key->usersRoot) {
    out->clear();
    return ERROR_SUCCESS;
  }
  if (Merged(*key)) {
    return MergedValues(*key, out);
  }
  const Source *s = LiveSource(*key, &rc);
  return s ? s->hive->ListValues(s->id, out) : rc;
}

LONG EnumKey(HKEY hKey, DWORD index, SubkeyRow *out) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_ENUMERATE_SUB_KEYS, &rc);
  if (!key) {
    return rc;
  }
  if (Merged(*key)) {
    std::vector<SubkeyRow> rows;
    if ((rc = MergedKeys(*key, &rows)) != ERROR_SUCCESS) {
      return rc;
    }
    if (index >= rows.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    *out = std::move(rows[index]);
    return ERROR_SUCCESS;
  }
  const Source *s = LiveSource(*key, &rc);
  return s ? s->hive->EnumKey(s->id, index, out) : rc;
}

LONG EnumValue(HKEY hKey, DWORD index, ValueRow *out) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_QUERY_VALUE, &rc);
  if (!key) {
    return rc;
  }
  if (key->usersRoot) {
    return ERROR_NO_MORE_ITEMS;
  }
  if (Merged(*key)) {
    std::vector<ValueRow> rows;
    if ((rc = MergedValues(*key, &rows)) != ERROR_SUCCESS) {
      return rc;
    }
    if (index >= rows.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    *out = std::move(rows[index]);
    return ERROR_SUCCESS;
  }
  const Source *s = LiveSource(*key, &rc);
  return s ? s->hive->EnumValue(s->id, index, out) : rc;
}

LONG QueryInfo(HKEY hKey, KeyStats *out, bool counts) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_QUERY_VALUE, &rc);
  if (!key) {
    return rc;
  }
  if (!Merged(*key)) {
    const Source *s = LiveSource(*key, &rc);
    return !s ? rc : counts ? s->hive->Stats(s->id, out) : s->hive->StatsWithoutCounts(s->id, out);
  }
  KeyStats k;
  for (const Source *s : LiveSources(*key)) {
    KeyStats one;
    if ((rc = s->hive->Stats(s->id, &one)) != ERROR_SUCCESS) {
      return rc;
    }
    k.written = std::max(k.written, one.written);
    if (k.cls.empty()) {
      k.cls = one.cls;
    }
  }
  std::vector<SubkeyRow> keys;
  std::vector<ValueRow> values;
  if ((rc = MergedKeys(*key, &keys)) != ERROR_SUCCESS || (rc = MergedValues(*key, &values)) != ERROR_SUCCESS) {
    return rc;
  }
  k.subkeys = static_cast<DWORD>(keys.size());
  for (const auto &r : keys) {
    k.maxSubkeyLen = std::max(k.maxSubkeyLen, static_cast<DWORD>(r.name.size()));
    k.maxClassLen = std::max(k.maxClassLen, static_cast<DWORD>(r.cls.size()));
  }
  k.values = static_cast<DWORD>(values.size());
  for (const auto &v : values) {
    k.maxValueNameLen = std::max(k.maxValueNameLen, static_cast<DWORD>(v.name.size()));
    k.maxValueLen = std::max(k.maxValueLen, static_cast<DWORD>(v.data.size()));
  }
  *out = std::move(k);
  return ERROR_SUCCESS;
}

LONG OpenHandle(HKEY hKey, std::u16string_view sub, REGSAM samDesired, bool create, std::u16string_view cls,
                DWORD options, PHKEY out, LPDWORD disposition) {
  if (!out) {
    return ERROR_INVALID_PARAMETER;
  }
  if (options & ~static_cast<DWORD>(REG_OPTION_VOLATILE | REG_OPTION_OPEN_LINK)) {
    return ERROR_INVALID_PARAMETER; /* links and backup semantics are not kept */
  }
  LONG rc;
  std::shared_ptr<KeyObject> parent = KeyOf(hKey, &rc);
  if (!parent) {
    return rc;
  }
  std::shared_ptr<KeyObject> key;
  bool created = false;
  rc = OpenKey(parent, sub, samDesired, create, cls, (options & REG_OPTION_VOLATILE) != 0, &key, &created);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if ((rc = NewKeyHandle(std::move(key), out)) != ERROR_SUCCESS) {
    return rc;
  }
  if (disposition) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

}  // namespace pl::reg

using namespace pl::reg;

PLAPI LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenHandle(hKey, pl::U16View(lpSubKey), samDesired, false, u"", ulOptions & REG_OPTION_OPEN_LINK,
                    phkResult, nullptr);
}

PLAPI LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!lpSubKey || !*lpSubKey) {
    LONG rc;
    if (!KeyOf(hKey, &rc)) {
      return rc;
    }
    *phkResult = hKey; /* the same handle, as Windows answers */
    return ERROR_SUCCESS;
  }
  return OpenHandle(hKey, pl::U16View(lpSubKey), MAXIMUM_ALLOWED, false, u"", 0, phkResult, nullptr);
}

PLAPI LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const SECURITY_ATTRIBUTES *lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpSecurityAttributes;
  return OpenHandle(hKey, pl::U16View(lpSubKey), samDesired, true, pl::U16View(lpClass), dwOptions, phkResult,
                    lpdwDisposition);
}

PLAPI LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!lpSubKey || !*lpSubKey) {
    return RegOpenKeyW(hKey, lpSubKey, phkResult);
  }
  return OpenHandle(hKey, pl::U16View(lpSubKey), MAXIMUM_ALLOWED, true, u"", 0, phkResult, nullptr);
}

PLAPI LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
  return OpenHandle(HKEY_CURRENT_USER, u"", samDesired, false, u"", 0, phkResult, nullptr);
}

PLAPI LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  LONG rc;
  std::shared_ptr<KeyObject> key = KeyOf(hKey, &rc);
  if (!key) {
    return rc;
  }
  if (key->predefined) {
    return ERROR_SUCCESS;
  }
  return pl::CloseHandleEntry(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

PLAPI LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  LONG rc;
  std::shared_ptr<KeyObject> key = KeyOf(hKey, &rc);
  if (!key) {
    return rc;
  }
  for (const Source *s : LiveSources(*key)) {
    if ((rc = s->hive->Flush()) != ERROR_SUCCESS) {
      return rc;
    }
  }
  return ERROR_SUCCESS;
}

PLAPI LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  ValueRow v;
  LONG rc = QueryValue(hKey, pl::U16View(lpValueName), &v);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if (lpType) {
    *lpType = v.type;
  }
  return CopyOut(v.data, lpData, lpcbData);
}

PLAPI LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE *lpData, DWORD cbData) {
  (void)Reserved;
  return SetValue(hKey, pl::U16View(lpValueName), dwType, lpData, cbData);
}

PLAPI LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  HKEY sub = hKey;
  LONG rc;
  if (lpSubKey && *lpSubKey) {
    if ((rc = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &sub)) != ERROR_SUCCESS) {
      return rc;
    }
  }
  ValueRow v;
  rc = QueryValue(sub, u"", &v);
  if (sub != hKey) {
    RegCloseKey(sub);
  }
  if (rc == ERROR_FILE_NOT_FOUND) {
    v.data = WideToBytes(std::u16string(1, u'\0')); /* no default value: "" */
    rc = ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  return CopyOut(v.data, reinterpret_cast<LPBYTE>(lpData), reinterpret_cast<LPDWORD>(lpcbData));
}

PLAPI LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData) {
  (void)cbData;
  if (dwType != REG_SZ || !lpData) {
    return ERROR_INVALID_PARAMETER;
  }
  HKEY sub = hKey;
  LONG rc;
  if (lpSubKey && *lpSubKey) {
    if ((rc = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr)) !=
        ERROR_SUCCESS) {
      return rc;
    }
  }
  std::string bytes = WideToBytes(std::u16string_view(lpData, pl::U16Len(lpData) + 1));
  rc = SetValue(sub, u"", REG_SZ, reinterpret_cast<const BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (sub != hKey) {
    RegCloseKey(sub);
  }
  return rc;
}

PLAPI LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  LONG rc;
  std::shared_ptr<KeyObject> key = Checked(hKey, KEY_SET_VALUE, &rc);
  if (!key) {
    return rc;
  }
  const Source *s = LiveSource(*key, &rc);
  return s ? s->hive->DeleteValue(s->id, pl::U16View(lpValueName)) : rc;
}

PLAPI LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) {
    return ERROR_INVALID_PARAMETER;
  }
  SubkeyRow r;
  LONG rc = EnumKey(hKey, dwIndex, &r);
  if (rc != ERROR_SUCCESS || (rc = CopyName(r.name, lpName, lpcchName)) != ERROR_SUCCESS ||
      (lpClass && (rc = CopyName(r.cls, lpClass, lpcchClass)) != ERROR_SUCCESS)) {
    return rc;
  }
  PutFileTime(lpftLastWriteTime, r.written);
  return ERROR_SUCCESS;
}

/* RegEnumKeyExW without class and time. */
PLAPI LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

PLAPI LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  ValueRow v;
  LONG rc = EnumValue(hKey, dwIndex, &v);
  if (rc != ERROR_SUCCESS || (rc = CopyName(v.name, lpValueName, lpcchValueName)) != ERROR_SUCCESS) {
    return rc;
  }
  if (lpType) {
    *lpType = v.type;
  }
  return CopyOut(v.data, lpData, lpcbData);
}

PLAPI LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) {
    return ERROR_INVALID_PARAMETER;
  }
  /* The counts cost a walk of the key's subkeys and values: asked only
   * when one of them is wanted. */
  const bool counts = lpcSubKeys || lpcbMaxSubKeyLen || lpcbMaxClassLen || lpcValues || lpcbMaxValueNameLen ||
                      lpcbMaxValueLen;
  KeyStats k;
  LONG rc = QueryInfo(hKey, &k, counts);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if (lpClass) {
    if ((rc = CopyName(k.cls, lpClass, lpcchClass)) != ERROR_SUCCESS) {
      *lpcchClass = static_cast<DWORD>(k.cls.size());
      return rc;
    }
  } else if (lpcchClass) {
    *lpcchClass = static_cast<DWORD>(k.cls.size());
  }
  if (lpcSubKeys) *lpcSubKeys = k.subkeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = k.maxSubkeyLen;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = k.maxClassLen;
  if (lpcValues) *lpcValues = k.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = k.maxValueNameLen;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = k.maxValueLen;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0; /* keys carry no descriptor here */
  PutFileTime(lpftLastWriteTime, k.written);
  return ERROR_SUCCESS;
}

PLAPI LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  return DeleteKeyCore(hKey, pl::U16View(lpSubKey), false);
}

PLAPI LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return DeleteKeyCore(hKey, pl::U16View(lpSubKey), true);
}
