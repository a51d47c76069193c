/*
 * mapping.cpp - file mappings: CreateFileMapping on a file handle,
 * MapViewOfFile, UnmapViewOfFile.
 *
 * A mapping object (ObjKind::FileMapping) keeps its own descriptor of the
 * file, so it outlives the file handle; each view keeps its mapping object
 * until it is unmapped, as on Windows.  Views of any MappingObject (the
 * page-file sections of the synchronisation library derive from it too)
 * are tracked here, so UnmapViewOfFile serves them all.  Page-file sections
 * (no file; named and shared between processes) are section.cpp's: the
 * entry points here hand them over.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "kernel32.h"
#include "kernel/file.h"
#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/section.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

// Implements file mappings on top of mmap. CreateFileMappingW checks the request against the open
// file, grows the file if needed, and wraps a duplicated descriptor in a FileMapping behind a new
// handle. MapViewOfFile turns that handle back into its object, asks it for a view and records the
// address in g_views, where UnmapViewOfFile later finds the length and owner. Page-file sections
// are passed on to the pl section functions. The system calls used here are reached through this
// table.
pl::SysCall g_sys[] = {
    {"mmap", (void *)&::mmap, nullptr},
    {"munmap", (void *)&::munmap, nullptr},
    {"dup", (void *)&::dup, nullptr},
    {"close", (void *)&::close, nullptr},
    {"fstat", (void *)&::fstat, nullptr},
    {"ftruncate", (void *)&::ftruncate, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
// Each macro picks its call by position and casts it to that call's signature, so the rows of
// g_sys and these indexes must change together.
#define osMmap ((void *(*)(void *, size_t, int, int, int, off_t))g_sys[0].current)
#define osMunmap ((int (*)(void *, size_t))g_sys[1].current)
#define osDup ((int (*)(int))g_sys[2].current)
#define osClose ((int (*)(int))g_sys[3].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[4].current)
#define osFtruncate ((int (*)(int, off_t))g_sys[5].current)

/* Views must start at multiples of this, as on Windows. */
constexpr uint64_t kGranularity = 65536;

/* A mapping of a disk file. */
class FileMapping : public pl::MappingObject {
 public:
  ~FileMapping() override {
    // The descriptor is still -1 when the dup in CreateMapping failed, and there is nothing to
    // close then.
    if (fd >= 0) {
      osClose(fd);
    }
  }
  void *MapView(DWORD access, uint64_t offset, size_t length, size_t *mapped, DWORD *err) override {
    bool write = (access & FILE_MAP_WRITE) != 0;
    // FILE_MAP_ALL_ACCESS includes the FILE_MAP_COPY bit, so without the second test a full-access
    // view would become a private copy and its writes would not reach the file.
    bool copy = (access & FILE_MAP_COPY) != 0 && access != FILE_MAP_ALL_ACCESS;
    // A copy view is allowed on a read-only mapping because its writes stay in private pages.
    if (write && !writable && !copy) {
      *err = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    // Testing the offset first keeps size - offset from wrapping below. Length 0 means up to the
    // end, which at offset == size would leave an empty view.
    if (offset > size || (length == 0 && offset == size)) {
      *err = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    // With size 100000 and offset 65536, length 0 gives 34464 bytes, and any longer request is
    // refused. Comparing with the remainder avoids the overflow that offset + len could have.
    uint64_t len = length ? length : size - offset;
    if (len > size - offset) {
      *err = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
    void *p = osMmap(nullptr, static_cast<size_t>(len), prot, copy ? MAP_PRIVATE : MAP_SHARED, fd,
                     static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
      *err = errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : pl::ErrnoToError(errno);
      return nullptr;
    }
    *mapped = static_cast<size_t>(len);
    return p;
  }

  int fd = -1;           /* own descriptor of the file           */
  // Set once at creation; MapView checks against this and does not ask for the file's present
  // length.
  uint64_t size = 0;     /* bytes the mapping covers             */
  bool writable = false; /* PAGE_READWRITE                       */
};

/* A view handed out. */
struct View {
  // munmap needs the length, while UnmapViewOfFile is given only the address.
  size_t length;                            /* bytes mapped            */
  std::shared_ptr<pl::MappingObject> owner; /* keeps the mapping alive */
};

std::mutex g_viewLock;               /* guards g_views              */
std::map<const void *, View> g_views; /* base address -> view        */

HANDLE CreateMapping(HANDLE hFile, DWORD protect, DWORD sizeHigh, DWORD sizeLow, bool named) {
  // Names are supported only for page-file sections, which do not come through here.
  if (named) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto f = pl::FileOf(hFile);
  if (!f) {
    return nullptr;
  }
  // The low byte holds the page protection; higher bits, such as the SEC_ flags, are ignored here.
  DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool writable = page == PAGE_READWRITE;
  // Read access is needed even for a writable mapping, since every view is mapped with PROT_READ.
  if (!f->canRead || (writable && !f->canWrite) || f->directory) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (osFstat(f->fd, &st) != 0) {
    SetLastError(pl::ErrnoToError(errno));
    return nullptr;
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 0 give 4294967296.
  uint64_t want = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  // Size 0 asks for the whole file, so an empty file leaves nothing to map. A size below the
  // file's length covers just its beginning.
  if (want == 0) {
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    want = fileSize;
  } else if (want > fileSize) {
    /* Only a writable mapping may grow its file. */
    if (!writable) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (osFtruncate(f->fd, static_cast<off_t>(want)) != 0) {
      SetLastError(pl::ErrnoToError(errno));
      return nullptr;
    }
  }
  auto m = std::make_shared<FileMapping>();
  m->fd = osDup(f->fd);
  if (m->fd < 0) {
    SetLastError(pl::ErrnoToError(errno));
    return nullptr;
  }
  m->size = want;
  m->writable = writable;
  HANDLE h = pl::NewHandle(m);
  if (h) {
    // Callers on Windows look for ERROR_ALREADY_EXISTS even after success, so an old error code
    // must not remain.
    SetLastError(ERROR_SUCCESS);
  }
  return h;
}

}  // namespace

PLAPI HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                       DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile == INVALID_HANDLE_VALUE) {
    return pl::CreatePagefileSection(lpFileMappingAttributes, flProtect,
                                     (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow, lpName);
  }
  return CreateMapping(hFile, flProtect, dwMaximumSizeHigh, dwMaximumSizeLow, lpName != nullptr);
}

PLAPI HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                       DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
  std::u16string name = pl::AnsiToWide(lpName);
  // A null name must stay null: the file path tests the pointer, so an empty string still counts
  // as a name.
  return CreateFileMappingW(hFile, lpFileMappingAttributes, flProtect, dwMaximumSizeHigh, dwMaximumSizeLow,
                            lpName ? name.c_str() : nullptr);
}

PLAPI LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                  DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  std::shared_ptr<pl::KObject> o = pl::HandleObject(hFileMappingObject);
  if (!o || o->Kind() != pl::ObjKind::FileMapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The kind alone does not tell the two sorts of mapping apart; only a MappingObject has the
  // MapView used below.
  auto m = std::dynamic_pointer_cast<pl::MappingObject>(o);
  if (!m) {
    /* A page-file section. */
    return pl::MapSectionView(hFileMappingObject, dwDesiredAccess,
                              (static_cast<ULONGLONG>(dwFileOffsetHigh) << 32) | dwFileOffsetLow,
                              dwNumberOfBytesToMap);
  }
  uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  // An offset of 4096 is refused even where mmap would accept it; 65536 passes.
  if (offset % kGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  size_t mapped = 0;
  DWORD err = ERROR_SUCCESS;
  void *p = m->MapView(dwDesiredAccess, offset, dwNumberOfBytesToMap, &mapped, &err);
  if (!p) {
    SetLastError(err);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(g_viewLock);
  // The stored pointer keeps the mapping object alive after its handle is closed.
  g_views[p] = View{mapped, m};
  return p;
}

PLAPI BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  if (pl::UnmapSectionView(lpBaseAddress)) {
    return TRUE;
  }
  // Declared outside the locked block so that the owner is released after the lock; the last
  // reference may close a descriptor.
  View v;
  {
    std::lock_guard<std::mutex> lk(g_viewLock);
    auto it = g_views.find(lpBaseAddress);
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    v = std::move(it->second);
    // The record goes before the memory does. Once unmapped, the address can be given to another
    // thread's new view, whose record must not be the one erased.
    g_views.erase(it);
  }
  osMunmap(const_cast<void *>(lpBaseAddress), v.length);
  return TRUE;
}
