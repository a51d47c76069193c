/*
 * gdisys.cpp - gdi32's table of operating-system calls (pl/syscalls.h).
 */
#include "gdisys.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},       {"read", (void *)&::read, nullptr},
    {"write", (void *)&::write, nullptr},     {"close", (void *)&::close, nullptr},
    {"fstat", (void *)&::fstat, nullptr},     {"ftruncate", (void *)&::ftruncate, nullptr},
    {"mmap", (void *)&::mmap, nullptr},       {"munmap", (void *)&::munmap, nullptr},
    {"rename", (void *)&::rename, nullptr},   {"unlink", (void *)&::unlink, nullptr},
    {"mkdir", (void *)&::mkdir, nullptr},     {"chmod", (void *)&::chmod, nullptr},
    {"stat", (void *)&::stat, nullptr},
};
pl::SysCallTable g_table(g_sys, sizeof g_sys / sizeof g_sys[0]);

}  // namespace

namespace pl::gdi::sys {

int Open(const char *path, int flags, int mode) {
  return ((int (*)(const char *, int, ...))g_sys[0].current)(path, flags | O_CLOEXEC, mode);
}
long Read(int fd, void *buf, size_t n) { return ((ssize_t(*)(int, void *, size_t))g_sys[1].current)(fd, buf, n); }
long Write(int fd, const void *buf, size_t n) {
  return ((ssize_t(*)(int, const void *, size_t))g_sys[2].current)(fd, buf, n);
}
int Close(int fd) { return ((int (*)(int))g_sys[3].current)(fd); }
int Fstat(int fd, struct stat *st) { return ((int (*)(int, struct stat *))g_sys[4].current)(fd, st); }
int Ftruncate(int fd, off_t size) { return ((int (*)(int, off_t))g_sys[5].current)(fd, size); }
void *Mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off) {
  return ((void *(*)(void *, size_t, int, int, int, off_t))g_sys[6].current)(addr, len, prot, flags, fd, off);
}
int Munmap(void *addr, size_t len) { return ((int (*)(void *, size_t))g_sys[7].current)(addr, len); }
int Rename(const char *from, const char *to) { return ((int (*)(const char *, const char *))g_sys[8].current)(from, to); }
int Unlink(const char *path) { return ((int (*)(const char *))g_sys[9].current)(path); }
int Mkdir(const char *path, int mode) { return ((int (*)(const char *, mode_t))g_sys[10].current)(path, mode_t(mode)); }

int Chmod(const char *path, int mode) { return ((int (*)(const char *, mode_t))g_sys[11].current)(path, mode_t(mode)); }
int Stat(const char *path, struct stat *st) { return ((int (*)(const char *, struct stat *))g_sys[12].current)(path, st); }

bool ReadFile(const std::string &path, size_t limit, std::vector<unsigned char> *out) {
  const int fd = Open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= limit;
  if (ok) {
    out->resize(size_t(st.st_size));
    size_t at = 0;
    while (ok && at < out->size()) {
      const long n = Read(fd, out->data() + at, out->size() - at);
      if (n <= 0) ok = false;
      else at += size_t(n);
    }
  }
  Close(fd);
  return ok;
}

bool WriteFile(const std::string &path, const void *data, size_t n, int mode) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  const int fd = Open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  size_t at = 0;
  bool ok = true;
  while (ok && at < n) {
    const long w = Write(fd, static_cast<const char *>(data) + at, n - at);
    if (w <= 0) ok = false;
    else at += size_t(w);
  }
  ok = Close(fd) == 0 && ok;
  if (ok) ok = Rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) Unlink(tmp.c_str());
  return ok;
}

}  // namespace pl::gdi::sys
