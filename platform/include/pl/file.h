/*
 * pl/file.h - the kernel library's file object and machine-wide locks.
 *
 * A file handle is a FileObject (ObjKind::File) in the common handle table.
 * It owns a host descriptor for the data and, for sharing, a descriptor of
 * the machine's lock file <root>/run/locks: every handle holds shared
 * open-file-description byte-range locks there, at offsets derived from the
 * file's device and inode, standing for what it does ("opened for read",
 * "for write", "for delete") and what it refuses to others ("denies read",
 * "denies write", "denies delete").  A new open checks the opposite slots
 * for locks of any other handle of any process of the machine, under an
 * exclusive gate lock of the same file.  The locks vanish with the
 * descriptor, so a crashed process never leaves a file "in use".
 *
 * The lock file holds no data; it is created readable and writable by every
 * user of the machine root, since an unprivileged process must take its
 * locks there too.
 */
#ifndef PL_FILE_H
#define PL_FILE_H

#include <memory>
#include <string>
#include <string_view>

#include "pl/handles.h"
#include "wintypes.h"

namespace pl {

class PL_INTERNAL FileObject : public KObject {
 public:
  ~FileObject() override;
  ObjKind Kind() const override { return ObjKind::File; }
  void OnHandleClosed() override;

  int fd = -1;               /* host descriptor of the data              */
  int lockFd = -1;           /* descriptor of run/locks holding our slots */
  bool canRead = false;      /* opened with read access                  */
  bool canWrite = false;     /* opened with write (or append) access     */
  bool appendOnly = false;   /* FILE_APPEND_DATA without FILE_WRITE_DATA */
  bool directory = false;    /* a directory (FILE_FLAG_BACKUP_SEMANTICS)  */
  bool deleteOnClose = false;/* FILE_FLAG_DELETE_ON_CLOSE                */
  std::string host;          /* host path at open                        */
  std::u16string full;       /* Windows path at open                     */
};

/* The file object behind h; nullptr with ERROR_INVALID_HANDLE. */
PL_INTERNAL std::shared_ptr<FileObject> FileOf(HANDLE h);

/* Regions of the lock file (see the file comment). */
enum class LockRegion { Sharing = 0, Ini = 1 };

/* An exclusive machine-wide lock held for the life of the object, on key
 * within region (waits while another process or handle holds it).  held()
 * is false when the lock file could not be opened; callers then go on
 * unserialised rather than fail. */
class PL_INTERNAL RootLock {
 public:
  RootLock(LockRegion region, uint64_t key);
  ~RootLock();
  RootLock(const RootLock &) = delete;
  RootLock &operator=(const RootLock &) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1; /* own descriptor of the lock file */
};

/* Writes all of data to host descriptor fd and flushes it to the disk;
 * answers a Windows error (ERROR_DISK_FULL when the disk takes no more). */
PL_INTERNAL DWORD WriteAll(int fd, std::string_view data);

/* A 64-bit hash of a text (FNV-1a), for lock keys. */
PL_INTERNAL uint64_t LockKeyOf(std::string_view text);

/* What the file functions report of a host file or folder. */
struct FileInfo {
  DWORD attributes = 0;  /* FILE_ATTRIBUTE_*                          */
  uint64_t size = 0;     /* bytes (0 for folders)                     */
  FILETIME created{};    /* birth time where the host knows it        */
  FILETIME accessed{};   /* last access                               */
  FILETIME written{};    /* last write                                */
};
/* Fills *out for host path (fd < 0) or descriptor fd; false with the
 * Windows error in *err. */
PL_INTERNAL bool HostFileInfo(const std::string &host, int fd, FileInfo *out, DWORD *err);

/* A section object: a file mapping, or a page-file section of the
 * synchronisation library.  MapViewOfFile calls MapView; the view is
 * released with munmap by UnmapViewOfFile. */
class PL_INTERNAL MappingObject : public KObject {
 public:
  ObjKind Kind() const override { return ObjKind::FileMapping; }
  /* Maps length bytes (0: to the end) from offset (already a multiple of
   * 65536) with FILE_MAP_* access; answers the address and *mapped, or
   * nullptr with the Windows error in *err. */
  virtual void *MapView(DWORD access, uint64_t offset, size_t length, size_t *mapped, DWORD *err) = 0;
};


/* Opens or creates a file as CreateFileW does; flags are ResolvePath's. */
PL_INTERNAL HANDLE CreateFileCore(std::u16string_view name, DWORD access, DWORD share, DWORD disposition,
                                  DWORD flagsAndAttributes, unsigned pathFlags);

}  // namespace pl

#endif /* PL_FILE_H */
