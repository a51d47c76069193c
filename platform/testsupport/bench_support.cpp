/*
 * bench_support.cpp - operating-system helpers of the benchmarks (see
 * bench_support.h).
 */
#include "bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "pl/root.h"

namespace pl::bench {

namespace {
std::string g_root; /* the fresh root, removed at exit */
void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}
}  // namespace

void UseFreshRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("bench: no temporary folder for the machine root");
    exit(2);
  }
  std::string err;
  if (!pl::InitMachineRoot(tmpl, &err)) {
    fprintf(stderr, "bench: the machine root %s could not be made: %s\n", tmpl.c_str(), err.c_str());
    exit(2);
  }
  pl::UseMachineRoot(tmpl);
  g_root = tmpl;
  atexit(RemoveRoot);
}

int StartPeer(const std::vector<std::string> &args, int *fd) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> copy = args;
  std::vector<char *> argv = {self.data()};
  for (auto &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (fd && !SocketPair(fds)) {
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    /* The peer's end as descriptor kPeerSocket, kept open across exec. */
    if (fd && (fds[1] == kPeerSocket ? fcntl(fds[1], F_SETFD, 0) : dup2(fds[1], kPeerSocket)) < 0) {
      _exit(127);
    }
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  if (fd) {
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
    } else {
      *fd = fds[0];
    }
  }
  return pid;
}

void WaitPeer(int pid) {
  for (int i = 0; i < 30000; ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) != 0) {
      return;
    }
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

int StartEchoProcess(int *fd) {
  int fds[2];
  if (!SocketPair(fds)) {
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    /* Only reads and writes here: safe in the child of a threaded parent. */
    close(fds[0]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[1], buf, sizeof buf)) > 0) {
      if (RawWrite(fds[1], buf, static_cast<size_t>(n)) <= 0) {
        break;
      }
    }
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *fd = fds[0];
  return pid;
}

bool SocketPair(int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }
long RawRead(int fd, void *buf, size_t n) { return static_cast<long>(read(fd, buf, n)); }
long RawWrite(int fd, const void *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, static_cast<const char *>(buf) + done, n - done);
    if (w <= 0) return w;
    done += static_cast<size_t>(w);
  }
  return static_cast<long>(done);
}
void RawClose(int fd) { close(fd); }
void RawShutdown(int fd) { shutdown(fd, SHUT_RDWR); }

}  // namespace pl::bench
