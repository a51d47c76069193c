/*
 * path.cpp - Windows paths mapped onto the machine root (pl/path.h): the
 * normal form, the limits, file-system redirection, the host lookup without
 * case (a program's Windows name "NAME.exe" finding the program installed
 * as NAME), and the Win32 path functions (GetFullPathName, GetShortPathName,
 * GetLongPathName, Get/SetCurrentDirectory, Wow64*FsRedirection).
 */
#include "pl/path.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"opendir", (void *)&::opendir, nullptr},
    {"readdir", (void *)&::readdir, nullptr},
    {"closedir", (void *)&::closedir, nullptr},
    {"lstat", (void *)&::lstat, nullptr},
    {"stat", (void *)&::stat, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpendir ((DIR * (*)(const char *)) g_sys[0].current)
#define osReaddir ((struct dirent * (*)(DIR *)) g_sys[1].current)
#define osClosedir ((int (*)(DIR *))g_sys[2].current)
#define osLstat ((int (*)(const char *, struct stat *))g_sys[3].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[4].current)

std::mutex g_cwdLock;             /* guards g_cwd                     */
std::u16string g_cwd = u"C:\\";   /* current directory, Windows form  */

thread_local bool t_redirectOff = false; /* Wow64DisableWow64FsRedirection */

/* Longest component Windows accepts. */
constexpr size_t kMaxComponent = 255;

/* System32 subfolders that redirection leaves alone. */
const char16_t *const kRedirectExempt[] = {
    u"catroot", u"catroot2", u"driverstore", u"drivers\\etc", u"logfiles", u"spool",
};

/* errno -> Windows error; anything else is ERROR_GEN_FAILURE. */
const struct {
  int err;    /* host errno          */
  DWORD code; /* Windows error code  */
} kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},       {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},        {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},         {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},          {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},            {EDQUOT, ERROR_DISK_FULL},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},  {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBUSY, ERROR_BUSY},                  {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EINVAL, ERROR_INVALID_PARAMETER},    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},    {EIO, ERROR_GEN_FAILURE},
    {EFBIG, ERROR_DISK_FULL},             {ESPIPE, ERROR_SEEK_ON_DEVICE},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
};

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t UpperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

/* Splits the part after "X:" into components, resolving "." and "..". */
std::vector<std::u16string> Components(std::u16string_view rest) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) {
      ++i;
    }
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) {
      ++j;
    }
    if (j > i) {
      std::u16string c(rest.substr(i, j - i));
      if (c == u".") {
      } else if (c == u"..") {
        if (!out.empty()) {
          out.pop_back();
        }
      } else {
        out.push_back(std::move(c));
      }
    }
    i = j;
  }
  return out;
}

/* True when c may not stand in a file name (wild: * and ? allowed). */
bool BadNameChar(char16_t c, bool wild) {
  if (c < 32) {
    return true;
  }
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|':
      return true;
    case u'*': case u'?':
      return !wild;
    default:
      return false;
  }
}

/* True when full (Windows form) starts with folder (no trailing
 * separator) at a component boundary; *rest gets what follows. */
bool UnderFolder(std::u16string_view full, std::u16string_view folder, std::u16string_view *rest) {
  if (full.size() < folder.size() || !pl::FileNameEquals(full.substr(0, folder.size()), folder)) {
    return false;
  }
  if (full.size() > folder.size() && full[folder.size()] != u'\\') {
    return false;
  }
  *rest = full.substr(folder.size());
  return true;
}

bool RedirectionApplies() {
  return sizeof(void *) == 4 && pl::Profile().system64 && !t_redirectOff;
}

/* Copies text into a caller's buffer with the size protocol of
 * GetFullPathName: the length without NUL, or the size needed with it. */
template <class C>
DWORD PutText(const std::basic_string<C> &text, C *buf, DWORD size) {
  if (!buf || size <= text.size()) {
    return static_cast<DWORD>(text.size() + 1);
  }
  text.copy(buf, text.size());
  buf[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

bool FullPath(std::u16string_view path, std::u16string *full, DWORD *err, bool trim);

/* Answers a wide result through an A buffer. */
DWORD PutAnsi(const std::u16string &w, LPSTR buf, DWORD size) { return PutText(pl::WideToAnsi(w), buf, size); }

}  // namespace

namespace pl {


bool FileNameEquals(std::u16string_view a, std::u16string_view b) { return IniDoc::NameEquals(a, b); }

std::u16string CurrentDirectory() {
  std::lock_guard<std::mutex> lk(g_cwdLock);
  return g_cwd;
}

void SetCurrentDirectoryPath(std::u16string_view full) {
  std::lock_guard<std::mutex> lk(g_cwdLock);
  g_cwd = std::u16string(full);
}

DWORD ErrnoToError(int e) {
  for (const auto &row : kErrnoTable) {
    if (row.err == e) {
      return row.code;
    }
  }
  return ERROR_GEN_FAILURE;
}

DWORD MissingPathError(const std::string &host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  struct stat st;
  if (osStat(host.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

bool FullWindowsPath(std::u16string_view path, std::u16string *full, DWORD *err) {
  return FullPath(path, full, err, true);
}

}  // namespace pl

namespace {

bool FullPath(std::u16string_view path, std::u16string *full, DWORD *err, bool trim) {
  if (path.empty()) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    /* \\.\ and \\?\ are device paths; anything else is UNC. */
    bool device = path.size() >= 3 && (path[2] == u'.' || path[2] == u'?');
    *err = device ? ERROR_FILE_NOT_FOUND : ERROR_BAD_NETPATH;
    return false;
  }
  char16_t drive;
  std::u16string_view rest;
  std::u16string base;
  if (path.size() >= 2 && path[1] == u':') {
    drive = UpperLetter(path[0]);
    rest = path.substr(2);
    if (rest.empty() || !IsSep(rest[0])) {
      /* "C:name" is relative to the drive's current directory. */
      std::u16string cwd = pl::CurrentDirectory();
      base = (UpperLetter(cwd[0]) == drive) ? cwd.substr(2) + u"\\" : u"\\";
    }
  } else {
    std::u16string cwd = pl::CurrentDirectory();
    drive = UpperLetter(cwd[0]);
    rest = path;
    if (!IsSep(path[0])) {
      base = cwd.substr(2) + u"\\";
    }
  }
  if (drive < u'A' || drive > u'Z') {
    *err = ERROR_INVALID_NAME;
    return false;
  }
  bool trailingSep = IsSep(path.back());
  std::vector<std::u16string> parts = Components(base + std::u16string(rest));
  if (trim && !parts.empty() && !trailingSep) {
    /* Windows drops trailing dots and blanks of the last component. */
    std::u16string &last = parts.back();
    while (!last.empty() && (last.back() == u'.' || last.back() == u' ')) {
      last.pop_back();
    }
    if (last.empty()) {
      parts.pop_back();
    }
  }
  std::u16string out{drive, u':'};
  for (const auto &c : parts) {
    out += u'\\';
    out += c;
  }
  if (parts.empty() || trailingSep) {
    out += u'\\';
  }
  *full = std::move(out);
  return true;
}

}  // namespace

namespace pl {

std::u16string RedirectSystemFolder(std::u16string_view full) {
  if (!RedirectionApplies()) {
    return std::u16string(full);
  }
  std::u16string_view rest;
  if (UnderFolder(full, u"C:\\Windows\\Sysnative", &rest)) {
    return u"C:\\Windows\\System32" + std::u16string(rest);
  }
  if (!UnderFolder(full, u"C:\\Windows\\System32", &rest)) {
    return std::u16string(full);
  }
  for (const char16_t *ex : kRedirectExempt) {
    std::u16string_view sub;
    if (!rest.empty() && UnderFolder(rest.substr(1), ex, &sub)) {
      return std::u16string(full);
    }
  }
  return u"C:\\Windows\\SysWOW64" + std::u16string(rest);
}

}  // namespace pl

namespace {

/* The names under which a program may be installed for the Windows file
 * name `name`: modules and programs are installed without their Windows
 * extension, so "NAME.exe" (the extension in any case) stands for NAME.
 * Nothing for any other name. */
std::vector<std::u16string> InstalledNames(std::u16string_view name) {
  constexpr std::u16string_view kExe = u".exe";
  if (name.size() > kExe.size() && pl::FileNameEquals(name.substr(name.size() - kExe.size()), kExe)) {
    return {std::u16string(name.substr(0, name.size() - kExe.size()))};
  }
  return {};
}

/* True when host is a program: a regular file that may be executed
 * (whether it is one the layer runs is CreateProcess's check). */
bool IsProgram(const std::string &host) {
  struct stat st;
  return osStat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

/* The entry of host folder dir named c without regard to case; "" if none. */
std::string FindWithoutCase(const std::string &dir, std::u16string_view c) {
  std::string found;
  if (DIR *d = osOpendir(dir.c_str())) {
    while (struct dirent *e = osReaddir(d)) {
      if (pl::FileNameEquals(pl::Utf8ToUtf16(e->d_name), c)) {
        found = e->d_name;
        break;
      }
    }
    osClosedir(d);
  }
  return found;
}

/* The installed program that a missing last component c of folder dir
 * stands for (InstalledNames, as written or in another case, and a
 * program); "" if none. */
std::string InstalledProgram(const std::string &dir, std::u16string_view c) {
  for (const std::u16string &n : InstalledNames(c)) {
    std::string cand = dir + "/" + pl::Utf16ToUtf8(n);
    struct stat st;
    if (osLstat(cand.c_str(), &st) != 0) {
      std::string found = FindWithoutCase(dir, n);
      if (found.empty()) {
        continue;
      }
      cand = dir + "/" + found;
    }
    if (IsProgram(cand)) {
      return cand;
    }
  }
  return "";
}

}  // namespace

namespace pl {

bool ResolvePath(std::u16string_view path, ResolvedPath *out, DWORD *err, unsigned flags) {
  std::u16string full;
  /* A search pattern keeps its trailing dots: "*." means "no extension". */
  if (!FullPath(path, &full, err, !(flags & kPathPattern))) {
    return false;
  }
  if (full.size() >= MAX_PATH) {
    *err = (flags & kPathAnsiLimit) ? ERROR_FILENAME_EXCED_RANGE : ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::vector<std::u16string> parts = Components(std::u16string_view(full).substr(2));
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].size() > kMaxComponent) {
      *err = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    bool wild = (flags & kPathPattern) && i + 1 == parts.size();
    for (char16_t c : parts[i]) {
      if (BadNameChar(c, wild)) {
        *err = ERROR_INVALID_NAME;
        return false;
      }
    }
  }
  if (!(flags & kPathNoRedirect)) {
    full = RedirectSystemFolder(full);
    parts = Components(std::u16string_view(full).substr(2));
  }
  const MachineProfile &p = Profile();
  auto it = p.drives.find(static_cast<char>(full[0]));
  if (it == p.drives.end()) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string host = it->second.empty() || it->second[0] != '/' ? RootPath(it->second) : it->second;
  bool exists = true; /* the host path so far exists, so matching goes on */
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::u16string &c = parts[i];
    std::string cand = host + "/" + Utf16ToUtf8(c);
    struct stat st;
    if (exists && osLstat(cand.c_str(), &st) != 0) {
      /* Not there as written: look for it under another case, and a
       * program's Windows name for the program installed under it. */
      std::string found = FindWithoutCase(host, c);
      if (found.empty() && i + 1 == parts.size() && !(flags & kPathPattern)) {
        found = InstalledProgram(host, c);
        if (!found.empty()) {
          cand = std::move(found);
          host = std::move(cand);
          continue;
        }
      }
      if (found.empty()) {
        exists = false;
      } else {
        cand = host + "/" + found;
      }
    }
    host = std::move(cand);
  }
  out->full = std::move(full);
  out->host = std::move(host);
  out->exists = exists;
  return true;
}

bool WindowsToHost(std::u16string_view path, std::string *host, DWORD *err) {
  ResolvedPath r;
  if (!ResolvePath(path, &r, err)) {
    return false;
  }
  *host = std::move(r.host);
  return true;
}

std::u16string HostToWindows(const std::string &host) {
  const MachineProfile &p = Profile();
  for (const auto &d : p.drives) {
    std::string folder = d.second.empty() || d.second[0] != '/' ? RootPath(d.second) : d.second;
    if (host.compare(0, folder.size(), folder) == 0 && (host.size() == folder.size() || host[folder.size()] == '/')) {
      std::u16string out{static_cast<char16_t>(d.first), u':'};
      std::u16string rest = Utf8ToUtf16(host.substr(folder.size()));
      for (auto &ch : rest) {
        if (ch == u'/') {
          ch = u'\\';
        }
      }
      out += rest.empty() ? u"\\" : rest;
      return out;
    }
  }
  return u"";
}

}  // namespace pl

/* ---- Win32 path functions ------------------------------------------- */

PLAPI DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR *lpFilePart) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full;
  DWORD err;
  if (!pl::FullWindowsPath(pl::U16View(lpFileName), &full, &err)) {
    SetLastError(err);
    return 0;
  }
  DWORD n = PutText(full, lpBuffer, nBufferLength);
  if (lpFilePart && n < nBufferLength) {
    size_t slash = full.find_last_of(u'\\');
    *lpFilePart = (slash + 1 < full.size()) ? lpBuffer + slash + 1 : nullptr;
  }
  return n;
}

PLAPI DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR *lpFilePart) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full;
  DWORD err;
  if (!pl::FullWindowsPath(pl::AnsiToWide(lpFileName), &full, &err)) {
    SetLastError(err);
    return 0;
  }
  std::string a = pl::WideToAnsi(full);
  DWORD n = PutText(a, lpBuffer, nBufferLength);
  if (lpFilePart && n < nBufferLength) {
    size_t slash = a.find_last_of('\\');
    *lpFilePart = (slash + 1 < a.size()) ? lpBuffer + slash + 1 : nullptr;
  }
  return n;
}

namespace {

/* The shared body of GetShortPathName and GetLongPathName: the path, as
 * given, once it exists. */
bool ExistingPathAsGiven(std::u16string_view path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  pl::ResolvedPath r;
  DWORD err;
  if (!pl::ResolvePath(path, &r, &err)) {
    SetLastError(err);
    return false;
  }
  if (!r.exists) {
    SetLastError(pl::MissingPathError(r.host));
    return false;
  }
  return true;
}

}  // namespace

PLAPI DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  if (!lpszLongPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path(pl::U16View(lpszLongPath));
  if (!ExistingPathAsGiven(path)) {
    return 0;
  }
  return PutText(path, lpszShortPath, cchBuffer);
}

PLAPI DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
  if (!lpszLongPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!ExistingPathAsGiven(pl::AnsiToWide(lpszLongPath))) {
    return 0;
  }
  return PutText(std::string(lpszLongPath), lpszShortPath, cchBuffer);
}

PLAPI DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  return GetShortPathNameW(lpszShortPath, lpszLongPath, cchBuffer);
}

PLAPI DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer) {
  return GetShortPathNameA(lpszShortPath, lpszLongPath, cchBuffer);
}

PLAPI DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string cwd = pl::CurrentDirectory();
  return PutText(cwd, lpBuffer, nBufferLength);
}

PLAPI DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return PutAnsi(pl::CurrentDirectory(), lpBuffer, nBufferLength);
}

PLAPI BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::ResolvedPath r;
  DWORD err;
  if (!pl::ResolvePath(pl::U16View(lpPathName), &r, &err, pl::kPathNoRedirect)) {
    SetLastError(err);
    return FALSE;
  }
  std::u16string full = r.full;
  /* The folder must exist where redirection sends it; the name kept is the
   * one the caller sees. */
  if (!pl::ResolvePath(full, &r, &err)) {
    SetLastError(err);
    return FALSE;
  }
  struct stat st;
  if (!r.exists || osStat(r.host.c_str(), &st) != 0) {
    SetLastError(pl::MissingPathError(r.host));
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (full.size() > 3 && full.back() == u'\\') {
    full.pop_back();
  }
  pl::SetCurrentDirectoryPath(full);
  return TRUE;
}

PLAPI BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string w = pl::AnsiToWide(lpPathName);
  return SetCurrentDirectoryW(w.c_str());
}

PLAPI BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID *OldValue) {
  if (!OldValue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::Profile().system64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  *OldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(t_redirectOff ? 1 : 0));
  t_redirectOff = true;
  return TRUE;
}

/* The older switch: FALSE turns redirection off for the thread, TRUE on. */
PLAPI BOOLEAN WINAPI Wow64EnableWow64FsRedirection(BOOLEAN Wow64FsEnableRedirection) {
  if (!pl::Profile().system64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  t_redirectOff = !Wow64FsEnableRedirection;
  return TRUE;
}

PLAPI BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue) {
  if (!pl::Profile().system64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  t_redirectOff = reinterpret_cast<uintptr_t>(OldValue) != 0;
  return TRUE;
}
