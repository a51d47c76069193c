/*
 * shared.cpp - files of the run directory mapped into every process of the
 * machine root (the window table, the atom tables), locked across
 * processes with a file lock, and the liveness test of other processes.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pl/root.h"
#include "pl/syscalls.h"
#include "user_internal.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},         {"close", (void *)&::close, nullptr},
    {"ftruncate", (void *)&::ftruncate, nullptr}, {"mmap", (void *)&::mmap, nullptr},
    {"flock", (void *)&::flock, nullptr},       {"read", (void *)&::read, nullptr},
    {"fstat", (void *)&::fstat, nullptr},       {"mkdir", (void *)&::mkdir, nullptr},
    {"fchmod", (void *)&::fchmod, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osClose ((int (*)(int))g_sys[1].current)
#define osFtruncate ((int (*)(int, off_t))g_sys[2].current)
#define osMmap ((void *(*)(void *, size_t, int, int, int, off_t))g_sys[3].current)
#define osFlock ((int (*)(int, int))g_sys[4].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[5].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[6].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[7].current)
#define osFchmod ((int (*)(int, mode_t))g_sys[8].current)

/* Reads /proc/<pid>/stat: false when the process is gone or a zombie;
 * *start = its start time (field 22). */
bool ReadProcStat(uint32_t pid, uint64_t *start) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%u/stat", pid);
  int fd = osOpen(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buf[1024];
  ssize_t n = osRead(fd, buf, sizeof buf - 1);
  osClose(fd);
  if (n <= 0) {
    return false;
  }
  buf[n] = 0;
  /* The command name may hold anything: fields start after the last ')'. */
  char *p = strrchr(buf, ')');
  if (!p || p[1] != ' ') {
    return false;
  }
  p += 2;
  char state = *p;
  if (state == 'Z' || state == 'X' || state == 'x') {
    return false;
  }
  /* Field 3 is the state; the start time is field 22. */
  for (int field = 3; field < 22 && *p; ++p) {
    if (*p == ' ') {
      ++field;
    }
  }
  *start = strtoull(p, nullptr, 10);
  return true;
}

}  // namespace

namespace pl::user {

bool SharedFile::Open(const char *name, size_t size) {
  std::lock_guard<std::mutex> lk(mu_);
  if (base_) {
    return true;
  }
  std::string path = pl::RootPath("run");
  osMkdir(path.c_str(), 0777);
  path += "/";
  path += name;
  /* Every user of the machine shares the table: readable and writable by
   * all, as the desktop is shared on Windows. */
  int fd = osOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  osFchmod(fd, 0666);
  osFlock(fd, LOCK_EX);
  struct stat st;
  if (osFstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && osFtruncate(fd, static_cast<off_t>(size)) != 0)) {
    osFlock(fd, LOCK_UN);
    osClose(fd);
    return false;
  }
  osFlock(fd, LOCK_UN);
  void *p = osMmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    osClose(fd);
    return false;
  }
  fd_ = fd;
  base_ = p;
  return true;
}

void SharedFile::Lock() {
  mu_.lock();
  while (osFlock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void SharedFile::Unlock() {
  osFlock(fd_, LOCK_UN);
  mu_.unlock();
}

bool ProcessAlive(uint32_t pid, uint64_t start) {
  if (pid == static_cast<uint32_t>(getpid())) {
    return true;
  }
  uint64_t s = 0;
  if (!ReadProcStat(pid, &s)) {
    return false;
  }
  return start == 0 || s == start;
}

uint64_t OwnStartTime() {
  static const uint64_t s = [] {
    uint64_t v = 0;
    ReadProcStat(static_cast<uint32_t>(getpid()), &v);
    return v;
  }();
  return s;
}

}  // namespace pl::user
