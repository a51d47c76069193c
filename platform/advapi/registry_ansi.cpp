/*
 * registry_ansi.cpp - the A forms of the registry calls.
 *
 * Names convert through the ANSI code page.  Data of the text types
 * (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is stored as UTF-16: the A setter
 * converts exactly the cbData bytes given (a terminator in them is kept,
 * none is added), the A readers convert the stored text back and count
 * the sizes of the size protocol in ANSI bytes.  Other types pass as they
 * are.
 */
#include "pl/codepage.h"
#include "registry_internal.h"

namespace pl::reg {
namespace {

std::u16string W(LPCSTR s) { return s ? AnsiToWide(std::string_view(s)) : std::u16string(); }

/* The data of a value as the A forms hand it out. */
std::string AnsiData(const ValueRow &v) { return ValueData(v, LPSTR{}); }

}  // namespace

/* Copies a name, converted, into a buffer of *cch bytes with its
 * terminator; ERROR_MORE_DATA when it does not fit. */
LONG CopyName(std::u16string_view name, LPSTR buf, LPDWORD cch) {
  if (!buf || !cch) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string a = WideToAnsi(name);
  if (*cch < a.size() + 1) {
    return ERROR_MORE_DATA;
  }
  std::copy(a.begin(), a.end(), buf);
  buf[a.size()] = 0;
  *cch = static_cast<DWORD>(a.size());
  return ERROR_SUCCESS;
}

std::string ValueData(const ValueRow &v, LPSTR) {
  return IsTextType(v.type) ? WideToAnsi(BytesToWide(v.data)) : v.data;
}

}  // namespace pl::reg

using namespace pl::reg;

PLAPI LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenHandle(hKey, W(lpSubKey), samDesired, false, u"", ulOptions & REG_OPTION_OPEN_LINK, phkResult,
                    nullptr);
}

PLAPI LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  std::u16string sub = W(lpSubKey);
  return RegOpenKeyW(hKey, lpSubKey ? sub.c_str() : nullptr, phkResult);
}

PLAPI LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const SECURITY_ATTRIBUTES *lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpSecurityAttributes;
  return OpenHandle(hKey, W(lpSubKey), samDesired, true, W(lpClass), dwOptions, phkResult, lpdwDisposition);
}

PLAPI LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  std::u16string sub = W(lpSubKey);
  return RegCreateKeyW(hKey, lpSubKey ? sub.c_str() : nullptr, phkResult);
}

PLAPI LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  ValueRow v;
  LONG rc = QueryValue(hKey, W(lpValueName), &v);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if (lpType) {
    *lpType = v.type;
  }
  return CopyOut(AnsiData(v), lpData, lpcbData);
}

PLAPI LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE *lpData, DWORD cbData) {
  (void)Reserved;
  if (!lpData && cbData) {
    return ERROR_NOACCESS;
  }
  if (!IsTextType(dwType)) {
    return SetValue(hKey, W(lpValueName), dwType, lpData, cbData);
  }
  std::string bytes =
      WideToBytes(pl::AnsiToWide(std::string_view(reinterpret_cast<const char *>(lpData), lpData ? cbData : 0)));
  return SetValue(hKey, W(lpValueName), dwType, reinterpret_cast<const BYTE *>(bytes.data()),
                  static_cast<DWORD>(bytes.size()));
}

PLAPI LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  HKEY sub = hKey;
  LONG rc;
  if (lpSubKey && *lpSubKey) {
    if ((rc = RegOpenKeyExA(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &sub)) != ERROR_SUCCESS) {
      return rc;
    }
  }
  ValueRow v;
  rc = QueryValue(sub, u"", &v);
  if (sub != hKey) {
    RegCloseKey(sub);
  }
  if (rc == ERROR_FILE_NOT_FOUND) {
    v.type = REG_SZ;
    v.data = WideToBytes(std::u16string(1, u'\0'));
    rc = ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  return CopyOut(AnsiData(v), reinterpret_cast<LPBYTE>(lpData), reinterpret_cast<LPDWORD>(lpcbData));
}

PLAPI LSTATUS WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
  if (dwType != REG_SZ || !lpData) {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string sub = W(lpSubKey), data = W(lpData);
  return RegSetValueW(hKey, lpSubKey ? sub.c_str() : nullptr, dwType, data.c_str(), cbData);
}

PLAPI LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::u16string name = W(lpValueName);
  return RegDeleteValueW(hKey, name.c_str());
}

PLAPI LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return EnumKeyAs(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
}

PLAPI LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

PLAPI LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return EnumValueAs(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

PLAPI LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) {
    return ERROR_INVALID_PARAMETER;
  }
  /* Counts as the W form gives them (Windows does the same: the longest
   * lengths are in UTF-16 units, the data sizes in stored bytes). */
  LONG rc = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                             lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                             lpftLastWriteTime);
  if (rc != ERROR_SUCCESS || !lpClass) {
    return rc;
  }
  KeyStats k;
  if ((rc = QueryInfo(hKey, &k)) != ERROR_SUCCESS) {
    return rc;
  }
  return CopyName(k.cls, lpClass, lpcchClass);
}

PLAPI LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = W(lpSubKey);
  return RegDeleteKeyW(hKey, sub.c_str());
}

PLAPI LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = W(lpSubKey);
  return RegDeleteTreeW(hKey, lpSubKey ? sub.c_str() : nullptr);
}
