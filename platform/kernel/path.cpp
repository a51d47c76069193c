/*
 * path.cpp - Windows paths mapped onto the machine root (pl/path.h).
 */
#include "pl/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "kernel32.h"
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
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpendir ((DIR * (*)(const char *)) g_sys[0].current)
#define osReaddir ((struct dirent * (*)(DIR *)) g_sys[1].current)
#define osClosedir ((int (*)(DIR *))g_sys[2].current)
#define osLstat ((int (*)(const char *, struct stat *))g_sys[3].current)

std::mutex g_cwdLock;             /* guards g_cwd                     */
std::u16string g_cwd = u"C:\\";   /* current directory, Windows form  */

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

bool FullWindowsPath(std::u16string_view path, std::u16string *full, DWORD *err) {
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
      std::u16string cwd = CurrentDirectory();
      base = (UpperLetter(cwd[0]) == drive) ? cwd.substr(2) + u"\\" : u"\\";
    }
  } else {
    std::u16string cwd = CurrentDirectory();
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
  std::vector<std::u16string> parts = Components(base + std::u16string(rest));
  std::u16string out{drive, u':'};
  for (const auto &c : parts) {
    out += u'\\';
    out += c;
  }
  if (parts.empty()) {
    out += u'\\';
  }
  *full = std::move(out);
  return true;
}

bool WindowsToHost(std::u16string_view path, std::string *host, DWORD *err) {
  std::u16string full;
  if (!FullWindowsPath(path, &full, err)) {
    return false;
  }
  const MachineProfile &p = Profile();
  auto it = p.drives.find(static_cast<char>(full[0]));
  if (it == p.drives.end()) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string out = it->second.empty() || it->second[0] != '/' ? RootPath(it->second) : it->second;
  bool exists = true; /* the host path so far exists, so matching goes on */
  for (const auto &c : Components(std::u16string_view(full).substr(2))) {
    std::string name = Utf16ToUtf8(c);
    std::string cand = out + "/" + name;
    struct stat st;
    if (exists && osLstat(cand.c_str(), &st) != 0) {
      /* Not there as written: look for it under another case. */
      std::string found;
      if (DIR *d = osOpendir(out.c_str())) {
        while (struct dirent *e = osReaddir(d)) {
          if (FileNameEquals(Utf8ToUtf16(e->d_name), c)) {
            found = e->d_name;
            break;
          }
        }
        osClosedir(d);
      }
      if (found.empty()) {
        exists = false;
      } else {
        cand = out + "/" + found;
      }
    }
    out = std::move(cand);
  }
  *host = std::move(out);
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
