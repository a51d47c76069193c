/*
 * section.cpp - page-file sections (pl/section.h) and CreateFileMapping,
 * OpenFileMapping, MapViewOfFile and UnmapViewOfFile for them.
 *
 * A section is a store record (kind Section, in the kernel objects'
 * namespace) and a file run/sec-<record>-<generation> of its size, which
 * every view maps shared.  A view holds a reference of its process, so a
 * section outlives its handles while mapped; the file goes with the record.
 */
#include "pl/section.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kernel32.h"
#include "kernel/section.h"
#include "kernel/sync.h"
#include "pl/codepage.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "pl/store.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"ftruncate", (void *)&::ftruncate, nullptr},
    {"mmap", (void *)&::mmap, nullptr},
    {"munmap", (void *)&::munmap, nullptr},
    {"close", (void *)&::close, nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"fchmod", (void *)&::fchmod, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osFtruncate ((int (*)(int, off_t))g_sys[1].current)
#define osMmap ((void *(*)(void *, size_t, int, int, int, off_t))g_sys[2].current)
#define osMunmap ((int (*)(void *, size_t))g_sys[3].current)
#define osClose ((int (*)(int))g_sys[4].current)
#define osUnlink ((int (*)(const char *))g_sys[5].current)
#define osFchmod ((int (*)(int, mode_t))g_sys[6].current)

/* Views start at multiples of this (Windows' allocation granularity). */
constexpr ULONGLONG kGranularity = 65536;

constexpr pl::AccessMapping kSectionMap = {STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ,
                                           STANDARD_RIGHTS_WRITE | SECTION_MAP_WRITE,
                                           STANDARD_RIGHTS_EXECUTE | SECTION_MAP_EXECUTE, SECTION_ALL_ACCESS};

std::string BackingPath(uint32_t idx, uint32_t gen) {
  return pl::RootPath("run/sec-" + std::to_string(idx) + "-" + std::to_string(gen));
}

void DestroySection(uint32_t idx, pl::StoreObj *o) { osUnlink(BackingPath(idx, o->gen).c_str()); }

/* A handle to a page-file section. */
class SectionHandle : public pl::KObject {
 public:
  SectionHandle(uint32_t idx, DWORD granted) : idx_(idx), granted_(granted) {}
  ~SectionHandle() override {
    pl::StoreGuard g;
    pl::StoreRelease(idx_);
  }
  pl::ObjKind Kind() const override { return pl::ObjKind::FileMapping; }
  uint32_t idx_;   /* the store record        */
  DWORD granted_;  /* rights of this handle   */
};

/* Views of this process: base -> (record, length). */
std::mutex g_viewLock;
std::map<const void *, std::pair<uint32_t, size_t>> g_views;

}  // namespace

namespace pl {

HANDLE CreatePagefileSection(LPSECURITY_ATTRIBUTES sa, DWORD protect, ULONGLONG size, LPCWSTR name) {
  const DWORD page = protect & 0xFF;
  if (size == 0 || (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!StoreAttach()) {
    return nullptr;
  }
  StoreOnDestroy(StoreKind::Section, DestroySection);
  NamedOpen r;
  {
    StoreGuard g;
    DWORD err = CreateKernelObject(StoreKind::Section, U16View(name), sa, SECTION_ALL_ACCESS, kSectionMap, &r);
    if (err) {
      SetLastError(err);
      return nullptr;
    }
    StoreObj *o = StoreObject(r.idx);
    if (!r.existed) {
      o->size = size;
      o->flags = page == PAGE_READONLY ? kObjReadOnly : 0;
      std::string path = BackingPath(r.idx, o->gen);
      int fd = osOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      bool ok = fd >= 0 && osFtruncate(fd, static_cast<off_t>(size)) == 0;
      if (fd >= 0) {
        osFchmod(fd, 0666);  /* other users of the root map it too */
        osClose(fd);
      }
      if (!ok) {
        StoreRelease(r.idx);
        SetLastError(ERROR_DISK_FULL);
        return nullptr;
      }
    }
  }
  HANDLE h = NewHandle(std::make_shared<SectionHandle>(r.idx, r.granted));
  if (h) {
    SetLastError(r.existed ? ERROR_ALREADY_EXISTS : 0);
  }
  return h;
}

HANDLE OpenPagefileSection(DWORD access, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!StoreAttach()) {
    return nullptr;
  }
  NamedOpen r;
  {
    StoreGuard g;
    DWORD err = OpenKernelObject(StoreKind::Section, U16View(name), access, kSectionMap, &r);
    if (err) {
      SetLastError(err);
      return nullptr;
    }
  }
  return NewHandle(std::make_shared<SectionHandle>(r.idx, r.granted));
}

LPVOID MapSectionView(HANDLE h, DWORD access, ULONGLONG offset, SIZE_T bytes) {
  auto s = HandleObjectAs<SectionHandle>(h, ObjKind::FileMapping);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  /* FILE_MAP_COPY shares its bit with SECTION_QUERY: it means a private
   * copy only when asked alone, as on Windows. */
  const bool copy = access == FILE_MAP_COPY;
  const bool write = copy || (access & FILE_MAP_WRITE) != 0;
  DWORD need = copy ? SECTION_MAP_READ
                    : (write ? SECTION_MAP_WRITE : 0) | ((access & FILE_MAP_READ) ? SECTION_MAP_READ : 0);
  if (!need) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (offset % kGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  StoreGuard g;
  StoreObj *o = StoreObject(s->idx_);
  if ((s->granted_ & need) != need || (write && !copy && (o->flags & kObjReadOnly))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (offset >= o->size || (bytes && bytes > o->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t len = bytes ? bytes : static_cast<size_t>(o->size - offset);
  int fd = osOpen(BackingPath(s->idx_, o->gen).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ | (write ? PROT_WRITE : 0);
  int flags = copy ? MAP_PRIVATE : MAP_SHARED;
  void *p = osMmap(nullptr, len, prot, flags, fd, static_cast<off_t>(offset));
  osClose(fd);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  StoreAddRef(s->idx_);
  std::lock_guard<std::mutex> lk(g_viewLock);
  g_views[p] = {s->idx_, len};
  return p;
}

bool UnmapSectionView(LPCVOID base) {
  std::pair<uint32_t, size_t> v;
  {
    std::lock_guard<std::mutex> lk(g_viewLock);
    auto it = g_views.find(base);
    if (it == g_views.end()) {
      return false;
    }
    v = it->second;
    g_views.erase(it);
  }
  osMunmap(const_cast<void *>(base), v.second);
  StoreGuard g;
  StoreRelease(v.first);
  return true;
}

void *ModuleSharedData(const WCHAR *moduleFileName, size_t size) {
  std::u16string_view path = U16View(moduleFileName);
  size_t slash = path.find_last_of(u"\\/");
  std::u16string name = u"Global\\pl.module.";
  for (char16_t c : path.substr(slash == std::u16string_view::npos ? 0 : slash + 1)) {
    name += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  if (name.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  HANDLE h = CreatePagefileSection(nullptr, PAGE_READWRITE, size, name.c_str());
  if (!h) {
    return nullptr;
  }
  void *p = MapSectionView(h, FILE_MAP_ALL_ACCESS, 0, size);
  CloseHandle(h);  /* the view keeps the section */
  return p;
}

}  // namespace pl

/* CreateFileMapping, MapViewOfFile and UnmapViewOfFile are in mapping.cpp,
 * which hands page-file sections to the functions above. */

PLAPI HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
  (void)bInheritHandle;
  return pl::OpenPagefileSection(dwDesiredAccess, lpName);
}

PLAPI HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return OpenFileMappingW(dwDesiredAccess, bInheritHandle, lpName ? w.c_str() : nullptr);
}
