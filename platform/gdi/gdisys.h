/*
 * gdisys.h - the operating-system calls of gdi32, through its named table
 * (pl/syscalls.h): reading font files, writing PNG files, and the shared
 * files of window surfaces.
 */
#ifndef PL_GDI_GDISYS_H
#define PL_GDI_GDISYS_H

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pl::gdi::sys {

int Open(const char *path, int flags, int mode = 0);
long Read(int fd, void *buf, size_t n);
long Write(int fd, const void *buf, size_t n);
int Close(int fd);
int Fstat(int fd, struct stat *st);
int Ftruncate(int fd, off_t size);
void *Mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off);
int Munmap(void *addr, size_t len);
int Rename(const char *from, const char *to);
int Unlink(const char *path);
int Mkdir(const char *path, int mode);
int Chmod(const char *path, int mode);
int Stat(const char *path, struct stat *st);

/* The whole of a file; false when it cannot be read or exceeds `limit`. */
bool ReadFile(const std::string &path, size_t limit, std::vector<unsigned char> *out);
/* Writes a whole file through a temporary name renamed over it, with
 * mode `mode`; false on a failure (nothing is left behind). */
bool WriteFile(const std::string &path, const void *data, size_t n, int mode);

}  // namespace pl::gdi::sys

#endif /* PL_GDI_GDISYS_H */
