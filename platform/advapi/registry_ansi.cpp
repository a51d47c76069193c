/*
 * registry_ansi.cpp - the A forms of the registry calls.
 *
 * Each converts its names through the ANSI code page (pl/ansi.h), calls
 * the W form and converts what comes back.  Data of the text types
 * (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is stored as UTF-16: the A setter
 * converts exactly the cbData bytes given (a terminator in them is kept,
 * none is added), the A readers convert the stored text back and count
 * the sizes of the size protocol in ANSI bytes.  Other types pass as they
 * are.
 */
#include "pl/ansi.h"
#include "pl/codepage.h"
#include "registry_internal.h"

namespace pl::reg {
namespace {

std::u16string W(LPCSTR s) { return s ? AnsiToWide(std::string_view(s)) : std::u16string(); }

/* Tries a W form that reads data with the size protocol, `wide(buffer,
 * &size)`, with a buffer of its own until it holds the whole answer;
 * the bytes in *out, the W form's result. */
template <class Call>
LONG WideData(Call wide, std::string *out) {
  out->assign(256, '\0');
  for (int tries = 0;; ++tries) {
    DWORD size = static_cast<DWORD>(out->size());
    LONG rc = wide(reinterpret_cast<LPBYTE>(out->data()), &size);
    if (rc == ERROR_MORE_DATA && size > out->size() && tries < kWideAnswerTries) {
      out->assign(size, '\0');
      continue;
    }
    if (rc == ERROR_SUCCESS) {
      out->resize(size);
    }
    return rc;
  }
}

/* Data as the A forms hand it out: text types in the ANSI code page. */
std::string Narrow(DWORD type, const std::string &data) {
  return IsTextType(type) ? WideToAnsi(BytesToWide(data)) : data;
}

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
  if (lpData && !lpcbData) {
    return ERROR_INVALID_PARAMETER;
  }
  pl::AnsiArg name(lpValueName);
  DWORD type = 0;
  std::string data;
  LONG rc = WideData([&](LPBYTE b, LPDWORD n) { return RegQueryValueExW(hKey, name.c_str(), lpReserved, &type, b, n); },
                     &data);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if (lpType) {
    *lpType = type;
  }
  return CopyOut(Narrow(type, data), lpData, lpcbData);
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
  pl::AnsiArg sub(lpSubKey);
  std::string data;
  LONG rc = WideData(
      [&](LPBYTE b, LPDWORD n) { return RegQueryValueW(hKey, sub.c_str(), reinterpret_cast<LPWSTR>(b), reinterpret_cast<PLONG>(n)); },
      &data);
  return rc != ERROR_SUCCESS ? rc : CopyOut(Narrow(REG_SZ, data), reinterpret_cast<LPBYTE>(lpData), reinterpret_cast<LPDWORD>(lpcbData));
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
  if (!lpName || !lpcchName || (lpClass && !lpcchClass)) {
    return ERROR_INVALID_PARAMETER;
  }
  /* Room for any name; the class as long as the key's longest. */
  std::u16string name(kMaxKeyName + 1, u'\0'), cls;
  DWORD cchName = static_cast<DWORD>(name.size()), cchClass = 0;
  if (lpClass) {
    LONG rc = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, &cchClass, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    cls.assign(++cchClass, u'\0');
  }
  LONG rc = RegEnumKeyExW(hKey, dwIndex, name.data(), &cchName, lpReserved, lpClass ? cls.data() : nullptr,
                          lpClass ? &cchClass : nullptr, lpftLastWriteTime);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if ((rc = CopyName(std::u16string_view(name.data(), cchName), lpName, lpcchName)) != ERROR_SUCCESS) {
    return rc;
  }
  return lpClass ? CopyName(std::u16string_view(cls.data(), cchClass), lpClass, lpcchClass) : ERROR_SUCCESS;
}

/* RegEnumKeyExA without class and time. */
PLAPI LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

PLAPI LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string name(kMaxValueName + 1, u'\0');
  DWORD cchName = 0, type = 0;
  std::string data;
  LONG rc = WideData(
      [&](LPBYTE b, LPDWORD n) {
        cchName = static_cast<DWORD>(name.size());
        return RegEnumValueW(hKey, dwIndex, name.data(), &cchName, lpReserved, &type, b, n);
      },
      &data);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if ((rc = CopyName(std::u16string_view(name.data(), cchName), lpValueName, lpcchValueName)) != ERROR_SUCCESS) {
    return rc;
  }
  if (lpType) {
    *lpType = type;
  }
  return CopyOut(Narrow(type, data), lpData, lpcbData);
}

PLAPI LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpClass && !lpcchClass) {
    return ERROR_INVALID_PARAMETER;
  }
  /* The counts as the W form gives them: Windows' A form does the same
   * (the longest lengths in UTF-16 units, the data sizes in stored bytes);
   * only the class is narrowed. */
  DWORD cchClass = 0;
  LONG rc = RegQueryInfoKeyW(hKey, nullptr, lpClass ? &cchClass : nullptr, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                             lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                             lpftLastWriteTime);
  if (rc != ERROR_SUCCESS || !lpClass) {
    return rc;
  }
  std::u16string cls(++cchClass, u'\0');
  if ((rc = RegQueryInfoKeyW(hKey, cls.data(), &cchClass, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr)) != ERROR_SUCCESS) {
    return rc;
  }
  return CopyName(std::u16string_view(cls.data(), cchClass), lpClass, lpcchClass);
}

PLAPI LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = W(lpSubKey);
  return RegDeleteKeyW(hKey, sub.c_str());
}

PLAPI LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = W(lpSubKey);
  return RegDeleteTreeW(hKey, lpSubKey ? sub.c_str() : nullptr);
}
