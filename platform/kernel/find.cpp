/*
 * find.cpp - FindFirstFile / FindNextFile / FindClose.
 *
 * A search reads the whole folder at FindFirstFile (entries matching the
 * pattern, with their attributes, times and sizes) and hands them out in
 * name order, "." and ".." first; later changes to the folder are not
 * seen, which Windows leaves open as well.  Patterns follow the Windows
 * rules: * and ? match without case, "*.*" matches every name, "x.*" also
 * matches "x" and "x*." matches names without a dot.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kernel32.h"
#include "kernel/file.h"
#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/handles.h"
#include "pl/inidoc.h"
#include "pl/path.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"opendir", (void *)&::opendir, nullptr},
    {"readdir", (void *)&::readdir, nullptr},
    {"closedir", (void *)&::closedir, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpendir ((DIR * (*)(const char *)) g_sys[0].current)
#define osReaddir ((struct dirent * (*)(DIR *)) g_sys[1].current)
#define osClosedir ((int (*)(DIR *))g_sys[2].current)

/* One entry found. */
struct Found {
  std::u16string name; /* name as stored  */
  pl::FileInfo info;   /* what it reports */
};

/* A search in progress (ObjKind::FindFile). */
class FindObject : public pl::KObject {
 public:
  pl::ObjKind Kind() const override { return pl::ObjKind::FindFile; }
  std::mutex lock;          /* guards next                 */
  std::vector<Found> found; /* the matches, in order       */
  size_t next = 0;          /* index of the next to answer */
};

bool SameLetter(char16_t a, char16_t b) { return pl::IniDoc::FoldChar(a) == pl::IniDoc::FoldChar(b); }

/* * and ? over name, without case. */
bool Glob(std::u16string_view p, std::u16string_view n) {
  size_t pi = 0, ni = 0, starP = std::u16string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == u'?' || SameLetter(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::u16string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  /* Trailing * and ? (a ? may match nothing at the end) */
  while (pi < p.size() && (p[pi] == u'*' || p[pi] == u'?')) {
    ++pi;
  }
  return pi == p.size();
}

}  // namespace

namespace pl {

bool MatchFilePattern(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*" || pattern == u"*.*") {
    return true;
  }
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
      Glob(pattern.substr(0, pattern.size() - 2), name)) {
    return true; /* "x.*" matches "x" */
  }
  if (!pattern.empty() && pattern.back() == u'.') {
    std::u16string_view p = pattern;
    while (!p.empty() && p.back() == u'.') {
      p.remove_suffix(1);
    }
    /* "." and ".." count as names without an extension. */
    bool dots = name == u"." || name == u"..";
    return dots || (name.find(u'.') == std::u16string_view::npos && Glob(p, name));
  }
  return Glob(pattern, name);
}

}  // namespace pl

namespace {

bool NameBefore(const Found &a, const Found &b) {
  auto rank = [](const std::u16string &n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) {
    return rank(a.name) < rank(b.name);
  }
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = pl::IniDoc::FoldChar(a.name[i]), y = pl::IniDoc::FoldChar(b.name[i]);
    if (x != y) {
      return x < y;
    }
  }
  return a.name.size() < b.name.size();
}

/* Runs the search; answers the handle or INVALID_HANDLE_VALUE. */
HANDLE StartSearch(std::u16string_view path, unsigned flags, Found *first) {
  pl::ResolvedPath r;
  DWORD err;
  if (!pl::ResolvePath(path, &r, &err, flags | pl::kPathPattern)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  size_t slash = r.full.find_last_of(u'\\');
  std::u16string pattern = r.full.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder = r.host.substr(0, r.host.find_last_of('/'));
  bool driveRoot = slash == 2;
  DIR *d = osOpendir(folder.c_str());
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto obj = std::make_shared<FindObject>();
  while (struct dirent *e = osReaddir(d)) {
    std::u16string name = pl::Utf8ToUtf16(e->d_name);
    bool dots = name == u"." || name == u"..";
    if ((dots && driveRoot) || !pl::MatchFilePattern(pattern, name)) {
      continue;
    }
    Found f;
    f.name = name;
    std::string host = name == u"." ? folder : name == u".." ? folder + "/.." : folder + "/" + e->d_name;
    if (!pl::HostFileInfo(host, -1, &f.info, &err)) {
      continue; /* gone meanwhile, or a dangling link */
    }
    obj->found.push_back(std::move(f));
  }
  osClosedir(d);
  if (obj->found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(obj->found.begin(), obj->found.end(), NameBefore);
  *first = obj->found[0];
  obj->next = 1;
  HANDLE h = pl::NewHandle(obj);
  return h ? h : INVALID_HANDLE_VALUE;
}

bool NextFound(HANDLE h, Found *out) {
  auto obj = pl::HandleObjectAs<FindObject>(h, pl::ObjKind::FindFile);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> lk(obj->lock);
  if (obj->next >= obj->found.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  *out = obj->found[obj->next++];
  return true;
}

template <class Data>
void FillCommon(const Found &f, Data *d) {
  d->dwFileAttributes = f.info.attributes;
  d->ftCreationTime = f.info.created;
  d->ftLastAccessTime = f.info.accessed;
  d->ftLastWriteTime = f.info.written;
  d->nFileSizeHigh = static_cast<DWORD>(f.info.size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(f.info.size);
  d->dwReserved0 = 0;
  d->dwReserved1 = 0;
  d->cAlternateFileName[0] = 0;
}

void Fill(const Found &f, WIN32_FIND_DATAW *d) {
  FillCommon(f, d);
  size_t n = std::min<size_t>(f.name.size(), MAX_PATH - 1);
  f.name.copy(d->cFileName, n);
  d->cFileName[n] = 0;
}

void Fill(const Found &f, WIN32_FIND_DATAA *d) {
  FillCommon(f, d);
  std::string a = pl::WideToAnsi(f.name);
  size_t n = std::min<size_t>(a.size(), MAX_PATH - 1);
  a.copy(d->cFileName, n);
  d->cFileName[n] = 0;
}

}  // namespace

PLAPI HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Found f;
  HANDLE h = StartSearch(pl::U16View(lpFileName), 0, &f);
  if (h != INVALID_HANDLE_VALUE) {
    Fill(f, lpFindFileData);
    SetLastError(ERROR_SUCCESS);
  }
  return h;
}

PLAPI HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Found f;
  HANDLE h = StartSearch(pl::AnsiToWide(lpFileName), pl::kPathAnsiLimit, &f);
  if (h != INVALID_HANDLE_VALUE) {
    Fill(f, lpFindFileData);
    SetLastError(ERROR_SUCCESS);
  }
  return h;
}

namespace {

template <class Data>
BOOL Next(HANDLE h, Data *d) {
  Found f;
  if (!d) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NextFound(h, &f)) {
    return FALSE;
  }
  Fill(f, d);
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  return Next(hFindFile, lpFindFileData);
}

PLAPI BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  return Next(hFindFile, lpFindFileData);
}

PLAPI BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!pl::HandleObjectAs<FindObject>(hFindFile, pl::ObjKind::FindFile) || !pl::CloseHandleEntry(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
