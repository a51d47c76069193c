/*
 * file.cpp - file handles, sharing between the machine's handles, file
 * data and attributes, and the whole-file operations (delete, copy, move,
 * folders, temporary names) of the kernel library.
 *
 * Sharing is kept in the lock file of the machine root (pl/file.h).
 * Attributes: READONLY is the host file's lack of write permission (for a
 * folder, a bit of the extended attribute, so the folder stays writable);
 * HIDDEN, SYSTEM, ARCHIVE, TEMPORARY and NOT_CONTENT_INDEXED live in the
 * extended attribute "user.pl.attributes" (four bytes, little-endian).
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "kernel32.h"
#include "kernel/file.h"
#include "pl/clock.h"
#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/identity.h"
#include "pl/le.h"
#include "pl/path.h"
#include "pl/pipe.h"
#include "pl/stream.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)static_cast<int (*)(const char *, int, ...)>(&::open), nullptr},
    {"close", (void *)&::close, nullptr},
    {"read", (void *)&::read, nullptr},
    {"write", (void *)&::write, nullptr},
    {"pread", (void *)&::pread, nullptr},
    {"pwrite", (void *)&::pwrite, nullptr},
    {"lseek", (void *)&::lseek, nullptr},
    {"ftruncate", (void *)&::ftruncate, nullptr},
    {"fsync", (void *)&::fsync, nullptr},
    {"fstat", (void *)&::fstat, nullptr},
    {"stat", (void *)&::stat, nullptr},
    {"fcntl", (void *)static_cast<int (*)(int, int, ...)>(&::fcntl), nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"rename", (void *)&::rename, nullptr},
    {"mkdir", (void *)&::mkdir, nullptr},
    {"rmdir", (void *)&::rmdir, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
    {"fchmod", (void *)&::fchmod, nullptr},
    {"getxattr", (void *)&::getxattr, nullptr},
    {"setxattr", (void *)&::setxattr, nullptr},
    {"fgetxattr", (void *)&::fgetxattr, nullptr},
    {"fsetxattr", (void *)&::fsetxattr, nullptr},
    {"futimens", (void *)&::futimens, nullptr},
    {"statx", (void *)&::statx, nullptr},
    {"lstat", (void *)&::lstat, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osClose ((int (*)(int))g_sys[1].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[2].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[3].current)
#define osPread ((ssize_t(*)(int, void *, size_t, off_t))g_sys[4].current)
#define osPwrite ((ssize_t(*)(int, const void *, size_t, off_t))g_sys[5].current)
#define osLseek ((off_t(*)(int, off_t, int))g_sys[6].current)
#define osFtruncate ((int (*)(int, off_t))g_sys[7].current)
#define osFsync ((int (*)(int))g_sys[8].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[9].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[10].current)
#define osFcntl ((int (*)(int, int, ...))g_sys[11].current)
#define osUnlink ((int (*)(const char *))g_sys[12].current)
#define osRename ((int (*)(const char *, const char *))g_sys[13].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[14].current)
#define osRmdir ((int (*)(const char *))g_sys[15].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[16].current)
#define osFchmod ((int (*)(int, mode_t))g_sys[17].current)
#define osGetxattr ((ssize_t(*)(const char *, const char *, void *, size_t))g_sys[18].current)
#define osSetxattr ((int (*)(const char *, const char *, const void *, size_t, int))g_sys[19].current)
#define osFgetxattr ((ssize_t(*)(int, const char *, void *, size_t))g_sys[20].current)
#define osFsetxattr ((int (*)(int, const char *, const void *, size_t, int))g_sys[21].current)
#define osFutimens ((int (*)(int, const struct timespec *))g_sys[22].current)
#define osStatx ((int (*)(int, const char *, int, unsigned, struct statx *))g_sys[23].current)
#define osLstat ((int (*)(const char *, struct stat *))g_sys[24].current)

/* Name of the extended attribute that keeps the Windows attributes. */
const char kAttrName[] = "user.pl.attributes";
/* Bits kept in it. */
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
/* Longest folder path CreateDirectory takes (room for an 8.3 name). */
constexpr size_t kMaxDirectoryPath = MAX_PATH - 12;
/* Seconds from 1601-01-01 to 1970-01-01. */
constexpr uint64_t kEpochDelta = 11644473600ull;

/* Slots of one file in the sharing region of the lock file. */
enum Slot : int {
  kGate = 0,       /* held exclusively while an open checks and takes */
  kHasRead = 1,    /* a handle reads                                 */
  kHasWrite = 2,   /* a handle writes                                */
  kHasDelete = 3,  /* a handle may delete or rename                  */
  kDenyRead = 4,   /* a handle shares no reading                     */
  kDenyWrite = 5,  /* a handle shares no writing                     */
  kDenyDelete = 6, /* a handle shares no deleting                    */
  kSlots = 8       /* slots per file                                 */
};

/* Offset of a slot of key in region. */
off_t SlotOffset(pl::LockRegion region, uint64_t key, int slot) {
  uint64_t base = (static_cast<uint64_t>(region) + 1) << 50;
  return static_cast<off_t>(base + (key & ((1ull << 40) - 1)) * kSlots + static_cast<uint64_t>(slot));
}

int OpenLockFile() {
  std::string path = pl::RootPath("run/locks");
  int fd = osOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat st;
    /* Every user of the root takes locks here; the file holds no data. */
    if (osFstat(fd, &st) == 0 && (st.st_mode & 0666) != 0666 && st.st_uid == geteuid()) {
      osFchmod(fd, 0666);
    }
  }
  return fd;
}

bool SetLock(int fd, off_t off, short type, bool wait) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = 1;
  for (;;) {
    if (osFcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

/* True when a descriptor other than fd's holds a lock on the byte. */
bool HeldByOther(int fd, off_t off) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = 1;
  if (osFcntl(fd, F_OFD_GETLK, &fl) != 0) {
    return false;
  }
  return fl.l_type != F_UNLCK;
}

uint64_t FileKey(const struct stat &st) {
  char buf[40];
  snprintf(buf, sizeof buf, "%llx:%llx", static_cast<unsigned long long>(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  return pl::LockKeyOf(buf);
}

/* What an open does and refuses, as slots. */
struct ShareRequest {
  bool read, write, del;                /* access asked              */
  bool shareRead, shareWrite, shareDel; /* what others may do        */
};

/* Checks req against every other handle of the file and takes its slots.
 * Answers the lock descriptor (kept by the handle; -1 when the open asks
 * no data access and takes nothing), or -2 with *err set. */
int TakeSharing(const struct stat &st, const ShareRequest &req, DWORD *err) {
  if (!req.read && !req.write && !req.del) {
    return -1;
  }
  int lfd = OpenLockFile();
  if (lfd < 0) {
    *err = pl::ErrnoToError(errno);
    return -2;
  }
  uint64_t key = FileKey(st);
  auto at = [&](int slot) { return SlotOffset(pl::LockRegion::Sharing, key, slot); };
  SetLock(lfd, at(kGate), F_WRLCK, true);
  bool clash = (req.read && HeldByOther(lfd, at(kDenyRead))) || (req.write && HeldByOther(lfd, at(kDenyWrite))) ||
               (req.del && HeldByOther(lfd, at(kDenyDelete))) || (!req.shareRead && HeldByOther(lfd, at(kHasRead))) ||
               (!req.shareWrite && HeldByOther(lfd, at(kHasWrite))) ||
               (!req.shareDel && HeldByOther(lfd, at(kHasDelete)));
  if (!clash) {
    const struct {
      bool on;
      int slot;
    } take[] = {{req.read, kHasRead},        {req.write, kHasWrite},        {req.del, kHasDelete},
                {!req.shareRead, kDenyRead}, {!req.shareWrite, kDenyWrite}, {!req.shareDel, kDenyDelete}};
    for (const auto &t : take) {
      if (t.on && !SetLock(lfd, at(t.slot), F_RDLCK, false)) {
        clash = true;
      }
    }
  }
  SetLock(lfd, at(kGate), F_UNLCK, false);
  if (clash) {
    osClose(lfd);
    *err = ERROR_SHARING_VIOLATION;
    return -2;
  }
  return lfd;
}

/* Runs action (a delete or rename of the file st names) unless a handle
 * that shares no deleting is open; answers the Windows error. */
template <class F>
DWORD WithDeleteAccess(const struct stat &st, DWORD busyError, F action) {
  int lfd = OpenLockFile();
  if (lfd < 0) {
    return action();
  }
  uint64_t key = FileKey(st);
  SetLock(lfd, SlotOffset(pl::LockRegion::Sharing, key, kGate), F_WRLCK, true);
  DWORD rc = HeldByOther(lfd, SlotOffset(pl::LockRegion::Sharing, key, kDenyDelete)) ? busyError : action();
  osClose(lfd); /* drops the gate */
  return rc;
}

FILETIME ToFileTime(int64_t sec, long nsec) {
  uint64_t t = (static_cast<uint64_t>(sec + static_cast<int64_t>(kEpochDelta)) * 10000000ull) +
               static_cast<uint64_t>(nsec / 100);
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

struct timespec FromFileTime(const FILETIME &ft) {
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000ull) - static_cast<int64_t>(kEpochDelta));
  ts.tv_nsec = static_cast<long>((t % 10000000ull) * 100);
  return ts;
}

/* The stored attribute bits of a file (or descriptor); *present false when
 * it has none. */
DWORD StoredAttributes(const std::string &host, int fd, bool *present) {
  BYTE b[4];
  ssize_t n = fd >= 0 ? osFgetxattr(fd, kAttrName, b, sizeof b) : osGetxattr(host.c_str(), kAttrName, b, sizeof b);
  *present = n == 4;
  return n == 4 ? pl_get32(b) : 0;
}

/* Stores bits; answers 0 or errno. */
int StoreAttributes(const std::string &host, int fd, DWORD bits) {
  BYTE b[4];
  pl_put32(b, bits);
  int rc = fd >= 0 ? osFsetxattr(fd, kAttrName, b, sizeof b, 0) : osSetxattr(host.c_str(), kAttrName, b, sizeof b, 0);
  return rc == 0 ? 0 : errno;
}

DWORD AttributesOf(const struct stat &st, const std::string &host, int fd) {
  bool dir = S_ISDIR(st.st_mode);
  bool present;
  DWORD stored = StoredAttributes(host, fd, &present);
  DWORD a = dir ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (present) {
    a |= stored & kStoredAttributes & (dir ? ~0ul : ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  } else if (!dir) {
    a |= FILE_ATTRIBUTE_ARCHIVE;
  }
  if (!dir && (st.st_mode & 0222) == 0) {
    a |= FILE_ATTRIBUTE_READONLY;
  }
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

/* Sets the Windows attributes of an existing entry; answers the error. */
DWORD ApplyAttributes(const std::string &host, int fd, DWORD attrs) {
  struct stat st;
  if ((fd >= 0 ? osFstat(fd, &st) : osStat(host.c_str(), &st)) != 0) {
    return pl::ErrnoToError(errno);
  }
  bool dir = S_ISDIR(st.st_mode);
  DWORD want = attrs & kStoredAttributes;
  if (!dir) {
    mode_t mode = st.st_mode & 07777;
    mode_t next = (want & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : ((mode & 0222) ? mode : (mode | 0200));
    if (next != mode && (fd >= 0 ? osFchmod(fd, next) : osChmod(host.c_str(), next)) != 0) {
      return pl::ErrnoToError(errno);
    }
    want &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  bool present;
  DWORD had = StoredAttributes(host, fd, &present);
  if (present && had == want) {
    return ERROR_SUCCESS;
  }
  int e = StoreAttributes(host, fd, want);
  if (e == 0) {
    return ERROR_SUCCESS;
  }
  /* Without extended attributes only READONLY and ARCHIVE can be had. */
  if ((e == ENOTSUP || e == EOPNOTSUPP) && (want & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) == 0) {
    return ERROR_SUCCESS;
  }
  return e == ENOTSUP || e == EOPNOTSUPP ? ERROR_NOT_SUPPORTED : pl::ErrnoToError(e);
}

bool IsPipeName(std::u16string_view n) {
  return n.size() > 9 && (n[0] == u'\\' || n[0] == u'/') && (n[1] == u'\\' || n[1] == u'/') && n[2] == u'.' &&
         (n[3] == u'\\' || n[3] == u'/') && pl::FileNameEquals(n.substr(4, 4), u"pipe") &&
         (n[8] == u'\\' || n[8] == u'/');
}

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

/* A device interface path ("\\?\usb#vid_...#{guid}"): the device tree's
 * module (setupapi.dll, loaded by name once) opens it as a stream; the
 * file system has no such name. */
bool IsDeviceInterfaceName(std::u16string_view n) {
  return n.size() > 4 && n[0] == u'\\' && n[1] == u'\\' && n[2] == u'?' && n[3] == u'\\';
}

HANDLE OpenDeviceInterface(std::u16string_view name, DWORD access, DWORD share) {
  using Opener = HANDLE(WINAPI *)(LPCWSTR, DWORD, DWORD);
  static std::atomic<Opener> cached{nullptr};
  Opener open = cached.load();
  if (!open) {
    /* The reference is kept: the module serves every later open. */
    HMODULE m = LoadLibraryW(u"setupapi.dll");
    open = m ? reinterpret_cast<Opener>(GetProcAddress(m, "PlOpenDeviceInterfaceW")) : nullptr;
    if (open) {
      cached = open;
    } else if (m) {
      FreeLibrary(m);
    }
  }
  if (!open) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return open(std::u16string(name).c_str(), access, share);
}

std::u16string Wide(LPCSTR s) { return pl::AnsiToWide(s); }

/* Resolves a path for a whole-file operation, setting the last error. */
bool Resolve(std::u16string_view path, pl::ResolvedPath *r, unsigned flags) {
  DWORD err;
  if (!pl::ResolvePath(path, r, &err, flags)) {
    SetLastError(err);
    return false;
  }
  return true;
}

std::string ParentOf(const std::string &host) {
  size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

}  // namespace

namespace pl {

DWORD WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = osWrite(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? ErrnoToError(errno) : ERROR_DISK_FULL;
    }
    done += static_cast<size_t>(n);
  }
  return osFsync(fd) == 0 ? ERROR_SUCCESS : ErrnoToError(errno);
}

uint64_t LockKeyOf(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

RootLock::RootLock(LockRegion region, uint64_t key) {
  fd_ = OpenLockFile();
  if (fd_ >= 0 && !SetLock(fd_, SlotOffset(region, key, kGate), F_WRLCK, true)) {
    osClose(fd_);
    fd_ = -1;
  }
}

RootLock::~RootLock() {
  if (fd_ >= 0) {
    osClose(fd_);
  }
}

FileObject::~FileObject() {
  if (fd >= 0) {
    osClose(fd);
  }
  if (lockFd >= 0) {
    osClose(lockFd);
  }
}

void FileObject::OnHandleClosed() {
  if (deleteOnClose && !host.empty()) {
    if (directory) {
      osRmdir(host.c_str());
    } else {
      osUnlink(host.c_str());
    }
  }
}

std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = HandleObjectAs<FileObject>(h, ObjKind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return f;
}

bool HostFileInfo(const std::string &host, int fd, FileInfo *out, DWORD *err) {
  struct stat st;
  /* A link by name reports itself as a reparse point: with the attributes
   * of what it names, or alone when it names nothing. */
  struct stat lst;
  const bool link = fd < 0 && osLstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if ((fd >= 0 ? osFstat(fd, &st) : osStat(host.c_str(), &st)) != 0) {
    if (link) {
      *out = FileInfo{};
      out->attributes = FILE_ATTRIBUTE_REPARSE_POINT;
      out->written = ToFileTime(lst.st_mtim.tv_sec, lst.st_mtim.tv_nsec);
      out->accessed = out->created = out->written;
      return true;
    }
    *err = errno == ENOENT ? MissingPathError(host) : ErrnoToError(errno);
    return false;
  }
  out->attributes = AttributesOf(st, host, fd) | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  out->accessed = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  out->written = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  out->created = out->written;
  struct statx sx;
  int rc = fd >= 0 ? osStatx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) : osStatx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx);
  if (rc == 0 && (sx.stx_mask & STATX_BTIME)) {
    out->created = ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  }
  return true;
}

HANDLE CreateFileCore(std::u16string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                      unsigned pathFlags) {
  if (IsPipeName(name)) {
    /* The client end of a named pipe (pipe.cpp); the share mode,
     * disposition and flags mean nothing for it. */
    return pl::OpenNamedPipeClient(std::u16string(name).c_str(), access);
  }
  if (IsDeviceInterfaceName(name) && disposition == OPEN_EXISTING) {
    return OpenDeviceInterface(name, access, share);
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ShareRequest req;
  req.read = (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) != 0;
  req.write = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  req.del = (access & (DELETE | GENERIC_ALL)) != 0;
  req.shareRead = (share & FILE_SHARE_READ) != 0;
  req.shareWrite = (share & FILE_SHARE_WRITE) != 0;
  req.shareDel = (share & FILE_SHARE_DELETE) != 0;
  bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (disposition == TRUNCATE_EXISTING && !req.write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ResolvedPath r;
  DWORD err;
  if (!ResolvePath(name, &r, &err, pathFlags)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  bool trailingSep = r.full.size() > 3 && r.full.back() == u'\\';
  DWORD attrs = flags & (kStoredAttributes);
  auto obj = std::make_shared<FileObject>();
  obj->full = r.full;
  obj->host = r.host;
  bool existed = false;
  struct stat st;
  /* FILE_FLAG_OPEN_REPARSE_POINT: a link at the end is not followed.  The
   * host cannot open a link as itself, so such an open fails; O_NOFOLLOW
   * keeps a link planted meanwhile from being followed too. */
  const int noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
  if (noFollow && r.exists && osLstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  for (int attempt = 0; attempt < 2 && obj->fd < 0; ++attempt) {
    if (r.exists && osStat(r.host.c_str(), &st) == 0) {
      existed = true;
      if (disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      if (S_ISDIR(st.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        obj->directory = true;
        obj->fd = osOpen(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } else {
        if (trailingSep) {
          SetLastError(ERROR_INVALID_NAME);
          return INVALID_HANDLE_VALUE;
        }
        bool truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        DWORD now = AttributesOf(st, r.host, -1);
        if ((now & FILE_ATTRIBUTE_READONLY) && (req.write || truncating)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        /* Replacing a hidden or system file needs those bits asked too. */
        if (disposition == CREATE_ALWAYS &&
            (now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~attrs) != 0) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        int mode = (req.write || truncating) ? (req.read || !req.write ? O_RDWR : O_WRONLY) : O_RDONLY;
        obj->fd = osOpen(r.host.c_str(), mode | O_CLOEXEC | noFollow | (appendOnly ? O_APPEND : 0));
      }
      if (obj->fd < 0) {
        SetLastError(noFollow && errno == ELOOP ? ERROR_CANT_ACCESS_FILE : ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
    } else {
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        SetLastError(MissingPathError(r.host));
        return INVALID_HANDLE_VALUE;
      }
      if (trailingSep) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
      }
      int mode = req.write && !req.read ? O_WRONLY : O_RDWR;
      mode_t perm = (attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
      obj->fd = osOpen(r.host.c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC | (appendOnly ? O_APPEND : 0), perm);
      if (obj->fd < 0) {
        if (errno == EEXIST && attempt == 0) {
          r.exists = true; /* made meanwhile by another opener: open it */
          continue;
        }
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
      if (osFstat(obj->fd, &st) != 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  obj->lockFd = TakeSharing(st, req, &err);
  if (obj->lockFd == -2) {
    obj->lockFd = -1;
    if (!existed) {
      osUnlink(r.host.c_str());
    }
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && !obj->directory) {
    if (osFtruncate(obj->fd, 0) != 0) {
      SetLastError(ErrnoToError(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  if (!existed || (disposition == CREATE_ALWAYS && !obj->directory)) {
    /* A new (or replaced) file takes the asked attributes; ARCHIVE as
     * Windows marks every file it writes. */
    DWORD a = (attrs | FILE_ATTRIBUTE_ARCHIVE);
    if ((a & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY)) != 0 ||
        (existed && disposition == CREATE_ALWAYS)) {
      ApplyAttributes(r.host, obj->fd, a);
    }
  }
  obj->canRead = req.read;
  obj->canWrite = req.write;
  obj->appendOnly = appendOnly;
  obj->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  HANDLE h = NewHandle(obj);
  if (!h) {
    return INVALID_HANDLE_VALUE;
  }
  bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace pl

/* ---- Handles --------------------------------------------------------- */

PLAPI HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return pl::CreateFileCore(pl::U16View(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                            dwFlagsAndAttributes, 0);
}

PLAPI HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return pl::CreateFileCore(Wide(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                            dwFlagsAndAttributes, pl::kPathAnsiLimit);
}

namespace {

/* The body of ReadFile and WriteFile: moves len bytes between buf and the
 * file (at ov's offset when given), *done getting what was moved. */
BOOL Transfer(HANDLE h, bool write, BYTE *buf, DWORD len, LPDWORD doneOut, LPOVERLAPPED ov) {
  DWORD dummy;
  DWORD *done = doneOut ? doneOut : &dummy;
  *done = 0;
  auto any = pl::HandleObject(h);
  if (any && any->Kind() != pl::ObjKind::File) {
    /* Pipes and other streams do their own reads and writes. */
    if (auto st = std::dynamic_pointer_cast<pl::Stream>(any)) {
      DWORD n = 0;
      bool ok = write ? st->Write(buf, len, &n) : st->Read(buf, len, &n);
      if (done) {
        *done = n;
      }
      return ok ? TRUE : FALSE;
    }
    return Fail(ERROR_INVALID_HANDLE);
  }
  auto f = pl::FileOf(h);
  if (!f) {
    return FALSE;
  }
  if (f->directory) {
    return Fail(ERROR_INVALID_FUNCTION);
  }
  if (!(write ? f->canWrite : f->canRead)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (!buf && len) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  off_t at = -1;
  if (ov && !(write && f->appendOnly)) {
    at = static_cast<off_t>((static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
  }
  DWORD err = ERROR_SUCCESS;
  while (*done < len) {
    ssize_t n;
    if (write) {
      n = at >= 0 ? osPwrite(f->fd, buf + *done, len - *done, at + *done) : osWrite(f->fd, buf + *done, len - *done);
    } else {
      n = at >= 0 ? osPread(f->fd, buf + *done, len - *done, at + *done) : osRead(f->fd, buf + *done, len - *done);
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      err = pl::ErrnoToError(errno);
      break;
    }
    if (n == 0) {
      /* The end of the file for a read; a full disk for a write. */
      err = write ? ERROR_DISK_FULL : ERROR_SUCCESS;
      break;
    }
    *done += static_cast<DWORD>(n);
  }
  if (at >= 0) {
    osLseek(f->fd, at + *done, SEEK_SET);
    ov->InternalHigh = *done;
    if (!write && err == ERROR_SUCCESS && *done == 0 && len > 0) {
      /* A positioned read past the end reports the end as an error. */
      err = ERROR_HANDLE_EOF;
    }
  }
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

}  // namespace

PLAPI BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                           LPOVERLAPPED lpOverlapped) {
  return Transfer(hFile, false, static_cast<BYTE *>(lpBuffer), nNumberOfBytesToRead, lpNumberOfBytesRead,
                  lpOverlapped);
}

PLAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  /* Transfer only reads from the buffer when writing. */
  return Transfer(hFile, true, static_cast<BYTE *>(const_cast<void *>(lpBuffer)), nNumberOfBytesToWrite,
                  lpNumberOfBytesWritten, lpOverlapped);
}

namespace {

/* Moves the position of f; answers the new position or -1 (error set). */
int64_t Seek(const std::shared_ptr<pl::FileObject> &f, int64_t dist, DWORD method) {
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
  off_t base = whence == SEEK_SET ? 0 : osLseek(f->fd, 0, whence);
  if (base < 0) {
    SetLastError(pl::ErrnoToError(errno));
    return -1;
  }
  if (dist < 0 && base + dist < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  off_t pos = osLseek(f->fd, static_cast<off_t>(base + dist), SEEK_SET);
  if (pos < 0) {
    SetLastError(pl::ErrnoToError(errno));
    return -1;
  }
  return pos;
}

}  // namespace

PLAPI DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return INVALID_SET_FILE_POINTER;
  }
  int64_t dist = lpDistanceToMoveHigh
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                            static_cast<uint32_t>(lDistanceToMove))
                     : lDistanceToMove;
  if (!lpDistanceToMoveHigh) {
    /* Without the high half the position must stay within 32 bits. */
    off_t cur = osLseek(f->fd, 0, SEEK_CUR);
    off_t end = dwMoveMethod == FILE_END ? osLseek(f->fd, 0, SEEK_END) : 0;
    osLseek(f->fd, cur, SEEK_SET);
    int64_t target = (dwMoveMethod == FILE_BEGIN ? 0 : dwMoveMethod == FILE_END ? end : cur) + dist;
    if (target >= 0 && target > 0xFFFFFFFELL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  int64_t pos = Seek(f, dist, dwMoveMethod);
  if (pos < 0) {
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) {
    *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  }
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(pos);
}

PLAPI BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                   DWORD dwMoveMethod) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  int64_t pos = Seek(f, liDistanceToMove.QuadPart, dwMoveMethod);
  if (pos < 0) {
    return FALSE;
  }
  if (lpNewFilePointer) {
    lpNewFilePointer->QuadPart = pos;
  }
  return TRUE;
}

PLAPI BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  if (!f->canWrite || f->directory) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  off_t pos = osLseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || osFtruncate(f->fd, pos) != 0) {
    return Fail(pl::ErrnoToError(errno));
  }
  return TRUE;
}

PLAPI BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto any = pl::HandleObject(hFile);
  if (auto st = std::dynamic_pointer_cast<pl::Stream>(any)) {
    return st->Flush() ? TRUE : FALSE;
  }
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  if (!f->canWrite) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (osFsync(f->fd) != 0) {
    return Fail(pl::ErrnoToError(errno));
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  if (!lpFileSize) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  struct stat st;
  if (osFstat(f->fd, &st) != 0) {
    return Fail(pl::ErrnoToError(errno));
  }
  lpFileSize->QuadPart = f->directory ? 0 : static_cast<LONGLONG>(st.st_size);
  return TRUE;
}

PLAPI DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) {
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) {
    *lpFileSizeHigh = static_cast<DWORD>(size.HighPart);
  }
  /* A low half of 0xFFFFFFFF is told apart by the last error. */
  SetLastError(NO_ERROR);
  return size.LowPart;
}

PLAPI DWORD WINAPI GetFileType(HANDLE hFile) {
  auto any = pl::HandleObject(hFile);
  if (!any) {
    return FILE_TYPE_UNKNOWN;
  }
  switch (any->Kind()) {
    case pl::ObjKind::File:
      return FILE_TYPE_DISK;
    case pl::ObjKind::Pipe:
      return FILE_TYPE_PIPE;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return FILE_TYPE_UNKNOWN;
  }
}

PLAPI BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                              LPFILETIME lpLastWriteTime) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  if (!lpCreationTime) {
    /* The two times of the handle's status alone (no attributes, no
     * creation time to look up): caches ask this on every use. */
    struct stat st;
    if (osFstat(f->fd, &st) != 0) {
      return Fail(pl::ErrnoToError(errno));
    }
    if (lpLastAccessTime) {
      *lpLastAccessTime = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    }
    if (lpLastWriteTime) {
      *lpLastWriteTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    return TRUE;
  }
  pl::FileInfo info;
  DWORD err;
  if (!pl::HostFileInfo(f->host, f->fd, &info, &err)) {
    return Fail(err);
  }
  *lpCreationTime = info.created;
  if (lpLastAccessTime) {
    *lpLastAccessTime = info.accessed;
  }
  if (lpLastWriteTime) {
    *lpLastWriteTime = info.written;
  }
  return TRUE;
}

PLAPI BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME *, const FILETIME *lpLastAccessTime,
                              const FILETIME *lpLastWriteTime) {
  auto f = pl::FileOf(hFile);
  if (!f) {
    return FALSE;
  }
  if (!f->canWrite) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  /* A zero time (or all ones) leaves that time as it is. */
  auto given = [](const FILETIME *t) {
    return t && !(t->dwLowDateTime == 0 && t->dwHighDateTime == 0) &&
           !(t->dwLowDateTime == 0xFFFFFFFF && t->dwHighDateTime == 0xFFFFFFFF);
  };
  if (given(lpLastAccessTime)) {
    ts[0] = FromFileTime(*lpLastAccessTime);
  }
  if (given(lpLastWriteTime)) {
    ts[1] = FromFileTime(*lpLastWriteTime);
  }
  if (osFutimens(f->fd, ts) != 0) {
    return Fail(pl::ErrnoToError(errno));
  }
  return TRUE;
}

/* ---- Attributes ------------------------------------------------------ */

namespace {

bool AttributeData(std::u16string_view path, unsigned flags, WIN32_FILE_ATTRIBUTE_DATA *out) {
  pl::ResolvedPath r;
  if (!Resolve(path, &r, flags)) {
    return false;
  }
  if (!r.exists) {
    SetLastError(pl::MissingPathError(r.host));
    return false;
  }
  pl::FileInfo info;
  DWORD err;
  if (!pl::HostFileInfo(r.host, -1, &info, &err)) {
    SetLastError(err);
    return false;
  }
  out->dwFileAttributes = info.attributes;
  out->ftCreationTime = info.created;
  out->ftLastAccessTime = info.accessed;
  out->ftLastWriteTime = info.written;
  out->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(info.size);
  return true;
}

BOOL AttributesEx(std::u16string_view path, unsigned flags, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
  if (level != GetFileExInfoStandard || !out) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return AttributeData(path, flags, static_cast<WIN32_FILE_ATTRIBUTE_DATA *>(out)) ? TRUE : FALSE;
}

DWORD Attributes(std::u16string_view path, unsigned flags) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  return AttributeData(path, flags, &d) ? d.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

BOOL SetAttributes(std::u16string_view path, unsigned flags, DWORD attrs) {
  pl::ResolvedPath r;
  if (!Resolve(path, &r, flags)) {
    return FALSE;
  }
  if (!r.exists) {
    return Fail(pl::MissingPathError(r.host));
  }
  DWORD err = ApplyAttributes(r.host, -1, attrs);
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

}  // namespace

PLAPI DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return Attributes(pl::U16View(lpFileName), 0);
}

PLAPI DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return Attributes(Wide(lpFileName), pl::kPathAnsiLimit);
}

PLAPI BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                       LPVOID lpFileInformation) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return AttributesEx(pl::U16View(lpFileName), 0, fInfoLevelId, lpFileInformation);
}

PLAPI BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                       LPVOID lpFileInformation) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return AttributesEx(Wide(lpFileName), pl::kPathAnsiLimit, fInfoLevelId, lpFileInformation);
}

PLAPI BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return SetAttributes(pl::U16View(lpFileName), 0, dwFileAttributes);
}

PLAPI BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return SetAttributes(Wide(lpFileName), pl::kPathAnsiLimit, dwFileAttributes);
}

/* ---- Whole files ------------------------------------------------------ */

namespace {

BOOL DeleteCore(std::u16string_view path, unsigned flags) {
  pl::ResolvedPath r;
  if (!Resolve(path, &r, flags)) {
    return FALSE;
  }
  struct stat st;
  if (!r.exists || osStat(r.host.c_str(), &st) != 0) {
    return Fail(pl::MissingPathError(r.host));
  }
  if (S_ISDIR(st.st_mode) || (AttributesOf(st, r.host, -1) & FILE_ATTRIBUTE_READONLY)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  DWORD err = WithDeleteAccess(st, ERROR_SHARING_VIOLATION, [&]() -> DWORD {
    return osUnlink(r.host.c_str()) == 0 ? ERROR_SUCCESS : pl::ErrnoToError(errno);
  });
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

BOOL CopyCore(std::u16string_view from, std::u16string_view to, BOOL failIfExists, unsigned flags) {
  HANDLE src = pl::CreateFileCore(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, flags);
  if (src == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  auto sf = pl::FileOf(src);
  struct stat st;
  if (sf->directory || osFstat(sf->fd, &st) != 0) {
    CloseHandle(src);
    return Fail(ERROR_ACCESS_DENIED);
  }
  DWORD attrs = AttributesOf(st, sf->host, sf->fd);
  /* The target is written first and made read-only at the end. */
  HANDLE dst = pl::CreateFileCore(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                  (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_ARCHIVE,
                                  flags);
  if (dst == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(src);
    return Fail(err);
  }
  auto df = pl::FileOf(dst);
  std::vector<BYTE> buf(1 << 16);
  DWORD err = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(src, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      err = GetLastError();
      break;
    }
    if (got == 0) {
      break;
    }
    if (!WriteFile(dst, buf.data(), got, &put, nullptr)) {
      err = GetLastError();
      break;
    }
  }
  if (err == ERROR_SUCCESS) {
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    osFutimens(df->fd, ts);
    if (attrs & FILE_ATTRIBUTE_READONLY) {
      ApplyAttributes(df->host, df->fd, attrs);
    }
    /* A copied program stays one: the source's execute bits go with it. */
    struct stat made;
    if ((st.st_mode & 0111) != 0 && osFstat(df->fd, &made) == 0) {
      osFchmod(df->fd, (made.st_mode & 07777) | (st.st_mode & 0111));
    }
  }
  std::string dstHost = df->host;
  CloseHandle(dst);
  CloseHandle(src);
  if (err != ERROR_SUCCESS) {
    osUnlink(dstHost.c_str()); /* no half copy is left behind */
    return Fail(err);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

/* The last component of a Windows full path. */
std::u16string LastComponent(const std::u16string &full) {
  size_t slash = full.find_last_of(u'\\');
  return slash == std::u16string::npos ? full : full.substr(slash + 1);
}

BOOL MoveCore(std::u16string_view from, const std::u16string *to, DWORD flags, unsigned pathFlags) {
  if (from.empty()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (flags & MOVEFILE_COPY_ALLOWED) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    pl::ResolvedPath src, dst;
    if (!Resolve(from, &src, pathFlags) || (to && !Resolve(*to, &dst, pathFlags))) {
      return FALSE;
    }
    /* Windows records these in a machine-wide value only administrators
     * may write. */
    if (!pl::ProcessIsAdministrator()) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    DWORD err = pl::RecordPendingRename(src.full, to ? dst.full : u"", (flags & MOVEFILE_REPLACE_EXISTING) != 0);
    return err == ERROR_SUCCESS ? TRUE : Fail(err);
  }
  if (!to) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  pl::ResolvedPath src, dst;
  if (!Resolve(from, &src, pathFlags) || !Resolve(*to, &dst, pathFlags)) {
    return FALSE;
  }
  struct stat sst, dstSt;
  if (!src.exists || osStat(src.host.c_str(), &sst) != 0) {
    return Fail(pl::MissingPathError(src.host));
  }
  std::string target = dst.host;
  bool dstExists = dst.exists && osStat(dst.host.c_str(), &dstSt) == 0;
  if (dstExists && dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino) {
    /* The same entry under another case: a rename to the new spelling. */
    target = ParentOf(dst.host) + "/" + pl::Utf16ToUtf8(LastComponent(dst.full));
    dstExists = false;
  }
  if (dstExists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      return Fail(ERROR_ALREADY_EXISTS);
    }
    if (S_ISDIR(dstSt.st_mode) || S_ISDIR(sst.st_mode) ||
        (AttributesOf(dstSt, dst.host, -1) & FILE_ATTRIBUTE_READONLY)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
  }
  bool crossDrive = src.full[0] != dst.full[0];
  DWORD err = WithDeleteAccess(sst, ERROR_SHARING_VIOLATION, [&]() -> DWORD {
    if (dstExists) {
      DWORD busy = WithDeleteAccess(dstSt, ERROR_ACCESS_DENIED, [] { return DWORD{ERROR_SUCCESS}; });
      if (busy != ERROR_SUCCESS) {
        return busy;
      }
    }
    if (crossDrive) {
      return ERROR_NOT_SAME_DEVICE;
    }
    if (osRename(src.host.c_str(), target.c_str()) == 0) {
      return ERROR_SUCCESS;
    }
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : pl::ErrnoToError(errno);
  });
  if (err == ERROR_NOT_SAME_DEVICE && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(sst.st_mode)) {
    if (!CopyCore(from, *to, !(flags & MOVEFILE_REPLACE_EXISTING), pathFlags)) {
      return FALSE;
    }
    if (!DeleteCore(from, pathFlags)) {
      return FALSE;
    }
    return TRUE;
  }
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

BOOL CreateDirectoryCore(std::u16string_view path, unsigned flags) {
  pl::ResolvedPath r;
  if (!Resolve(path, &r, flags)) {
    return FALSE;
  }
  std::u16string full = r.full;
  while (full.size() > 3 && full.back() == u'\\') {
    full.pop_back();
  }
  if (full.size() > kMaxDirectoryPath) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  if (r.exists) {
    return Fail(ERROR_ALREADY_EXISTS);
  }
  if (osMkdir(r.host.c_str(), 0777) != 0) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno == EEXIST ? ERROR_ALREADY_EXISTS
                                                                          : pl::ErrnoToError(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryCore(std::u16string_view path, unsigned flags) {
  pl::ResolvedPath r;
  if (!Resolve(path, &r, flags)) {
    return FALSE;
  }
  struct stat st;
  if (!r.exists || osStat(r.host.c_str(), &st) != 0) {
    return Fail(pl::MissingPathError(r.host));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(ERROR_DIRECTORY);
  }
  if (AttributesOf(st, r.host, -1) & FILE_ATTRIBUTE_READONLY) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  DWORD err = WithDeleteAccess(st, ERROR_SHARING_VIOLATION, [&]() -> DWORD {
    if (osRmdir(r.host.c_str()) == 0) {
      return ERROR_SUCCESS;
    }
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : pl::ErrnoToError(errno);
  });
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

std::atomic<unsigned> g_tempSeed{0}; /* varies the first number tried */

/* GetTempFileName's body; answers the number, 0 with the error set. */
UINT TempFileName(std::u16string_view dir, std::u16string_view prefix, UINT unique, std::u16string *out) {
  std::u16string name(dir);
  if (name.empty()) {
    name = u".";
  }
  if (name.back() != u'\\' && name.back() != u'/') {
    name += u'\\';
  }
  name += prefix.substr(0, 3);
  /* The name must fit MAX_PATH with four digits and ".tmp". */
  if (name.size() + 4 + 4 >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  auto form = [&](UINT n) {
    char16_t hex[8];
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
      hex[i] = kDigits[(n >> (12 - 4 * i)) & 0xF];
    }
    return name + std::u16string(hex, 4) + u".tmp";
  };
  unique &= 0xFFFF;
  if (unique != 0) {
    *out = form(unique);
    return unique;
  }
  pl::ResolvedPath r;
  DWORD err;
  struct stat st;
  if (!pl::ResolvePath(dir.empty() ? u"." : dir, &r, &err) || !r.exists || osStat(r.host.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  unsigned seed = static_cast<unsigned>(pl::ClockNowMs()) ^ (static_cast<unsigned>(getpid()) * 2654435761u) ^
                  (g_tempSeed.fetch_add(1) * 40503u);
  UINT start = seed % 0xFFFF + 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT n = (start - 1 + i) % 0xFFFF + 1;
    std::u16string cand = form(n);
    HANDLE h = pl::CreateFileCore(cand, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      *out = cand;
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED &&
        e != ERROR_SHARING_VIOLATION) {
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace

PLAPI BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return DeleteCore(pl::U16View(lpFileName), 0);
}

PLAPI BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return DeleteCore(Wide(lpFileName), pl::kPathAnsiLimit);
}

PLAPI BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return CopyCore(pl::U16View(lpExistingFileName), pl::U16View(lpNewFileName), bFailIfExists, 0);
}

PLAPI BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return CopyCore(Wide(lpExistingFileName), Wide(lpNewFileName), bFailIfExists, pl::kPathAnsiLimit);
}

PLAPI BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::u16string to(pl::U16View(lpNewFileName));
  return MoveCore(pl::U16View(lpExistingFileName), lpNewFileName ? &to : nullptr, dwFlags, 0);
}

PLAPI BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::u16string to = Wide(lpNewFileName);
  return MoveCore(Wide(lpExistingFileName), lpNewFileName ? &to : nullptr, dwFlags, pl::kPathAnsiLimit);
}

PLAPI BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  if (!lpNewFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

PLAPI BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  if (!lpNewFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

PLAPI BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return CreateDirectoryCore(pl::U16View(lpPathName), 0);
}

PLAPI BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return CreateDirectoryCore(Wide(lpPathName), pl::kPathAnsiLimit);
}

PLAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return RemoveDirectoryCore(pl::U16View(lpPathName), 0);
}

PLAPI BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return RemoveDirectoryCore(Wide(lpPathName), pl::kPathAnsiLimit);
}

PLAPI UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out;
  UINT n = TempFileName(pl::U16View(lpPathName), pl::U16View(lpPrefixString), uUnique, &out);
  if (n) {
    out.copy(lpTempFileName, out.size());
    lpTempFileName[out.size()] = 0;
  }
  return n;
}

PLAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out;
  UINT n = TempFileName(Wide(lpPathName), Wide(lpPrefixString), uUnique, &out);
  if (n) {
    std::string a = pl::WideToAnsi(out);
    if (a.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    a.copy(lpTempFileName, a.size());
    lpTempFileName[a.size()] = 0;
  }
  return n;
}
