/*
 * mscms.cpp - mscms.dll (icm.h): the colour folder, installing and
 * removing profiles there, and a printer's associated profiles.
 */
#include <cstring>
#include <string>
#include <vector>

#include "icm.h"
#include "pl/ansi.h"
#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"

namespace {

const WCHAR kIcmKey[] = u"CopyFiles\\ICM";

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Folds ASCII letters only, for comparing names without regard to case; other letters must match
// exactly.
std::u16string Lower(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The version is asked at every call and nothing is cached, so the folder follows the platform
// reported at that moment.
std::u16string ColorFolder() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(&v);
  WCHAR dir[MAX_PATH];
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    // On success n is the length without the terminator; a value of MAX_PATH or more is the size
    // needed, and dir is then not used.
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return std::u16string(dir, n < MAX_PATH ? n : 0) + u"\\Color";
  }
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  return std::u16string(dir, n < MAX_PATH ? n : 0) + u"\\System32\\spool\\drivers\\color";
}

/* The bare profile name of an argument: a name, or a path in the colour
 * folder; "" when refused. */
std::u16string ProfileName(LPCWSTR given) {
  if (!given || !*given) return u"";
  std::u16string g(pl::U16View(given));
  const size_t cut = g.find_last_of(u'\\');
  if (cut != std::u16string::npos) {
    // A path is accepted only if its directory is the colour folder itself, ignoring ASCII case.
    // For C:\keep.icm the directory is "C:", so the name is refused.
    if (Lower(g.substr(0, cut)) != Lower(ColorFolder())) return u"";
    g = g.substr(cut + 1);
  }
  // What is left must be a plain file name. The colon refuses C:keep.icm, the slash refuses
  // sub/keep.icm, and two dots in a row are refused anywhere in the name.
  if (g.empty() || g.find_first_of(u"\\/:") != std::u16string::npos || g.find(u"..") != std::u16string::npos) {
    return u"";
  }
  return g;
}

/* A printer's associated profiles ("Files" of CopyFiles\ICM). */
bool ReadFiles(HANDLE h, std::vector<std::u16string> *out) {
  DWORD type = 0, need = 0;
  // The first call only asks for the size. A printer without the value counts as one with an empty
  // list, not as an error.
  DWORD r = GetPrinterDataExW(h, kIcmKey, u"Files", &type, nullptr, 0, &need);
  if (r == ERROR_FILE_NOT_FOUND) return true;
  // need is in bytes, so this holds the data plus at least two zero units: 10 bytes give 7 units.
  // The list therefore ends properly even if the stored value has no terminators.
  std::u16string buf(need / 2 + 2, u'\0');
  r = GetPrinterDataExW(h, kIcmKey, u"Files", &type, reinterpret_cast<LPBYTE>(buf.data()), need, &need);
  if (r != ERROR_SUCCESS) return r == ERROR_FILE_NOT_FOUND;
  // The strings stand one after another, each with its zero, and an empty one ends the list:
  // "a\0b\0\0" gives a and b.
  for (size_t at = 0; at < buf.size() && buf[at];) {
    const size_t end = buf.find(u'\0', at);
    out->push_back(buf.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

/* Adds or removes `name` in the printer's list. */
BOOL ChangeAssociation(LPCWSTR machine, LPCWSTR profile, LPCWSTR device, bool add) {
  if (machine && *machine) return Fail(ERROR_NOT_SUPPORTED);
  const std::u16string name = ProfileName(profile);
  if (name.empty() || !device || !*device) return Fail(ERROR_INVALID_PARAMETER);
  // This is checked only when adding, so a profile whose file is already gone can still be removed
  // from the list.
  if (add && GetFileAttributesW((ColorFolder() + u"\\" + name).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Fail(ERROR_FILE_NOT_FOUND); /* only an installed profile */
  }
  HANDLE h = nullptr;
  // The list is written back through this handle, so it is opened with full access.
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(device), &h, &pd)) return FALSE;
  std::vector<std::u16string> files;
  if (!ReadFiles(h, &files)) {
    ClosePrinter(h);
    return Fail(ERROR_INVALID_DATA);
  }
  std::vector<std::u16string> kept;
  bool had = false;
  for (const std::u16string &f : files) {
    // Names match without regard to ASCII case. When adding one that is already there, the stored
    // spelling stays and no second entry is made.
    if (Lower(f) == Lower(name)) {
      had = true;
      if (!add) continue;
    }
    kept.push_back(f);
  }
  if (add && !had) kept.push_back(name);
  if (!add && !had) {
    ClosePrinter(h);
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  std::u16string multi;
  // Builds the REG_MULTI_SZ form: each name with its zero, then one more zero. An empty list is
  // written as that single zero; the value is not deleted.
  for (const std::u16string &f : kept) multi += f + u'\0';
  multi += u'\0';
  const DWORD r = SetPrinterDataExW(h, kIcmKey, u"Files", REG_MULTI_SZ, reinterpret_cast<LPBYTE>(multi.data()),
                                    DWORD(multi.size() * 2));
  ClosePrinter(h);
  return r == ERROR_SUCCESS ? TRUE : Fail(r);
}

}  // namespace

PLAPI BOOL WINAPI GetColorDirectoryW(PCWSTR pMachineName, PWSTR pBuffer, PDWORD pdwSize) {
  if (pMachineName && *pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pdwSize) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string dir = ColorFolder();
  // The size is in bytes with the terminator: a folder of 39 characters needs 80. The caller's
  // size is read into room before *pdwSize is overwritten, and the needed size is reported even
  // when the call fails.
  const DWORD need = DWORD((dir.size() + 1) * 2), room = *pdwSize;
  *pdwSize = need;
  if (!pBuffer || room < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pBuffer, dir.c_str(), need);
  return TRUE;
}

PLAPI BOOL WINAPI GetColorDirectoryA(PCSTR pMachineName, PSTR pBuffer, PDWORD pdwSize) {
  if (pMachineName && *pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pdwSize) return Fail(ERROR_INVALID_PARAMETER);
  // The size is measured after conversion, since it counts bytes of the ANSI text.
  const std::string dir = pl::WideToAnsi(ColorFolder());
  const DWORD need = DWORD(dir.size() + 1), room = *pdwSize;
  *pdwSize = need;
  if (!pBuffer || room < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pBuffer, dir.c_str(), need);
  return TRUE;
}

/* Contract: copies the profile file pProfileName (any path the caller
 * names) into the colour folder under its own file name. */
PLAPI BOOL WINAPI InstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName) {
  if (pMachineName && *pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !*pProfileName) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string src(pl::U16View(pProfileName));
  // The source may be written with either slash; only its last part names the copy.
  const size_t cut = src.find_last_of(u"\\/");
  const std::u16string name = cut == std::u16string::npos ? src : src.substr(cut + 1);
  if (name.empty() || name == u"..") return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string folder = ColorFolder(), dest = folder + u"\\" + name;
  // Creates the folder's parents from the top: at = 3 gives "C:\", the next step "C:\Windows", and
  // so on. The last part has no backslash after it and is created below the loop. Results are
  // ignored because existing folders fail too; a real problem shows up in the copy.
  for (size_t at = 3; at != std::u16string::npos; at = folder.find(u'\\', at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  // A profile already in the folder is not copied onto itself; the call only tells whether it
  // exists.
  if (Lower(src) == Lower(dest)) return GetFileAttributesW(dest.c_str()) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
  // FALSE lets the copy replace an installed profile of the same name.
  return CopyFileW(src.c_str(), dest.c_str(), FALSE);
}

PLAPI BOOL WINAPI InstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName) {
  // The converted strings belong to these objects, which must live until the wide call returns.
  pl::AnsiArg m(pMachineName), p(pProfileName);
  return InstallColorProfileW(m.c_str(), p.c_str());
}

/* Contract: the profile called pProfileName leaves the colour folder when
 * bDelete (ERROR_FILE_NOT_FOUND when it is not there). */
PLAPI BOOL WINAPI UninstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName, BOOL bDelete) {
  if (pMachineName && *pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  const std::u16string name = ProfileName(pProfileName);
  if (name.empty()) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string path = ColorFolder() + u"\\" + name;
  // The file must exist even when bDelete is FALSE; then the call succeeds and changes nothing.
  // Printers' lists are not touched in either case.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_FILE_NOT_FOUND);
  return bDelete ? DeleteFileW(path.c_str()) : TRUE;
}

PLAPI BOOL WINAPI UninstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName, BOOL bDelete) {
  pl::AnsiArg m(pMachineName), p(pProfileName);
  return UninstallColorProfileW(m.c_str(), p.c_str(), bDelete);
}

PLAPI BOOL WINAPI AssociateColorProfileWithDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName) {
  return ChangeAssociation(pMachineName, pProfileName, pDeviceName, true);
}

PLAPI BOOL WINAPI AssociateColorProfileWithDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName) {
  pl::AnsiArg m(pMachineName), p(pProfileName), d(pDeviceName);
  return ChangeAssociation(m.c_str(), p.c_str(), d.c_str(), true);
}

PLAPI BOOL WINAPI DisassociateColorProfileFromDeviceW(PCWSTR pMachineName, PCWSTR pProfileName,
                                                      PCWSTR pDeviceName) {
  return ChangeAssociation(pMachineName, pProfileName, pDeviceName, false);
}

PLAPI BOOL WINAPI DisassociateColorProfileFromDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName) {
  pl::AnsiArg m(pMachineName), p(pProfileName), d(pDeviceName);
  return ChangeAssociation(m.c_str(), p.c_str(), d.c_str(), false);
}
