/*
 * benchsupport.cpp - host services for benchmarks (benchsupport.h).
 */
#include "benchsupport.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pl/root.h"

namespace pl::bench {

namespace {
std::string g_root; /* the fresh root, removed at exit */
}

void UseFreshRoot() {
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/plbench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    exit(2);
  }
  std::string err;
  if (!pl::InitMachineRoot(tmpl, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    exit(2);
  }
  pl::UseMachineRoot(tmpl);
  g_root = tmpl;
  static pid_t owner = getpid();
  atexit([] {
    if (getpid() == owner) {
      std::error_code ec;
      std::filesystem::remove_all(g_root, ec);
    }
  });
}

int ForkChild(int (*fn)()) {
  pid_t pid = fork();
  if (pid == 0) {
    _exit(fn());
  }
  return pid;
}

void EndChild(int pid) {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

RawEcho::RawEcho() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    perror("socketpair");
    exit(2);
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(sv[0]);
    char buf[16];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) {
      if (write(sv[1], buf, static_cast<size_t>(n)) != n) {
        break;
      }
    }
    _exit(0);
  }
  close(sv[1]);
  fd_ = sv[0];
}

RawEcho::~RawEcho() {
  close(fd_);
  waitpid(pid_, nullptr, 0);
}

void RawEcho::RoundTrip() {
  char buf[16] = {1};
  if (write(fd_, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) {
    abort();
  }
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(fd_, buf + got, sizeof buf - got);
    if (n <= 0) {
      abort();
    }
    got += static_cast<size_t>(n);
  }
}

}  // namespace pl::bench
