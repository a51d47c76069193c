/*
 * child.cpp - child processes for tests (see child.h).
 */
#include "child.h"

#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "pl/root.h"

namespace fs = std::filesystem;

namespace pl::test {

namespace {

/* uid and gid of the unprivileged account (nobody / nogroup). */
constexpr uid_t kNobody = 65534;

std::map<std::string, ChildMain> &Children() {
  static std::map<std::string, ChildMain> m;
  return m;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

/* Copies this binary and the libraries beside it into <root>/testbin, where
 * the unprivileged user can read them; answers the copied binary's path. */
std::string CopyForOthers() {
  fs::path self = SelfPath();
  fs::path dest = fs::path(pl::MachineRoot()) / "testbin";
  std::error_code ec;
  fs::create_directories(dest, ec);
  fs::copy_file(self, dest / self.filename(), fs::copy_options::overwrite_existing, ec);
  for (const auto &e : fs::directory_iterator(self.parent_path(), ec)) {
    if (e.path().extension() == ".so") {
      fs::copy_file(e.path(), dest / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
  }
  /* Every folder from the root down must be enterable by the child. */
  chmod(pl::MachineRoot().c_str(), 0755);
  chmod(dest.c_str(), 0755);
  for (const auto &e : fs::directory_iterator(dest, ec)) {
    chmod(e.path().c_str(), 0755);
  }
  return (dest / self.filename()).string();
}

/* Reads what is left of fd into out and closes it. */
void Drain(int fd, std::string *out) {
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

/* Fds of children started with wait = false, by pid. */
std::map<int, int> &PendingFds() {
  static std::map<int, int> m;
  return m;
}

}  // namespace

bool RegisterChild(const char *name, ChildMain fn) {
  Children()[name] = fn;
  return true;
}

bool CanRunUnprivileged() { return geteuid() == 0; }

bool MaybeRunChild(int argc, char **argv, int *exitCode) {
  if (argc < 2 || strncmp(argv[1], "--pl-child=", 11) != 0) {
    return false;
  }
  auto it = Children().find(argv[1] + 11);
  if (it == Children().end()) {
    fprintf(stderr, "no child named %s\n", argv[1] + 11);
    *exitCode = 127;
    return true;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  *exitCode = it->second(args);
  return true;
}

namespace {

/* The environment a child gets: this process's, with each entry of
 * changes ("NAME=VALUE" set, "NAME" removed) applied. */
std::vector<std::string> ChildEnvironment(const std::vector<std::string> &changes) {
  std::vector<std::string> out;
  for (char **e = environ; *e; ++e) {
    out.emplace_back(*e);
  }
  for (const auto &c : changes) {
    const std::string name = c.substr(0, c.find('='));
    std::erase_if(out, [&](const std::string &e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (c.find('=') != std::string::npos) {
      out.push_back(c);
    }
  }
  return out;
}

/* Writes msg and errno's text to descriptor 2 and ends the child; only
 * calls that are safe between fork and exec. */
[[noreturn]] void ChildFail(const char *msg, int code) {
  const char *why = strerrordesc_np(errno);
  (void)!write(2, msg, strlen(msg));
  (void)!write(2, ": ", 2);
  (void)!write(2, why ? why : "?", why ? strlen(why) : 1);
  (void)!write(2, "\n", 1);
  _exit(code);
}

/* Starts prog with argvS (argv[0] included), its output on one pipe;
 * env entries ("NAME=VALUE") set in the child, cwd its folder when not
 * empty.  Waits (bounded) when opt.wait.  Everything the child needs is
 * made before the fork: the parent has other threads, one of which may
 * hold the allocator's lock at that moment, so between fork and exec the
 * child allocates nothing and calls only async-signal-safe functions. */
ChildResult Spawn(const std::string &prog, std::vector<std::string> argvS, bool unprivileged,
                  const std::vector<std::string> &env, const std::string &cwd, bool wait, int timeoutSeconds) {
  ChildResult r;
  std::vector<char *> argv;
  for (auto &a : argvS) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> envS = ChildEnvironment(env);
  std::vector<char *> envp;
  for (auto &e : envS) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) {
    r.output = "pipe failed";
    return r;
  }
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      ChildFail("chdir", 126);
    }
    if (unprivileged) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        ChildFail("dropping privileges", 126);
      }
    }
    execve(prog.c_str(), argv.data(), envp.data());
    ChildFail("execve", 127);
  }
  close(fds[1]);
  r.pid = pid;
  if (pid < 0) {
    close(fds[0]);
    r.output = "fork failed";
    return r;
  }
  PendingFds()[pid] = fds[0];
  if (!wait) {
    return r;
  }
  return WaitChild(r, timeoutSeconds);
}

}  // namespace

ChildResult RunChild(const std::string &name, const std::vector<std::string> &args, const ChildOptions &opt) {
  std::string prog = opt.unprivileged ? CopyForOthers() : SelfPath();
  std::vector<std::string> argvS = {prog, "--pl-child=" + name};
  argvS.insert(argvS.end(), args.begin(), args.end());
  return Spawn(prog, argvS, opt.unprivileged, {}, "", opt.wait, opt.timeoutSeconds);
}

ChildResult RunProgram(const std::string &path, const std::vector<std::string> &args, const ProgramOptions &opt) {
  std::vector<std::string> argvS = {path};
  argvS.insert(argvS.end(), args.begin(), args.end());
  return Spawn(path, argvS, opt.unprivileged, opt.env, opt.cwd, opt.wait, opt.timeoutSeconds);
}

std::string BinPath(const std::string &name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

ChildResult WaitChild(const ChildResult &started, int timeoutSeconds) {
  ChildResult r = started;
  int fd = -1;
  auto it = PendingFds().find(started.pid);
  if (it != PendingFds().end()) {
    fd = it->second;
    PendingFds().erase(it);
  }
  /* Wait with a bound; past it the child is killed. */
  int status = 0;
  time_t end = time(nullptr) + timeoutSeconds;
  for (;;) {
    pid_t w = waitpid(started.pid, &status, WNOHANG);
    if (w == started.pid) {
      break;
    }
    if (w < 0) {
      status = -1;
      break;
    }
    if (time(nullptr) >= end) {
      kill(started.pid, SIGKILL);
      waitpid(started.pid, &status, 0);
      break;
    }
    struct timespec ts = {0, 2000000};
    nanosleep(&ts, nullptr);
  }
  if (fd >= 0) {
    Drain(fd, &r.output);
  }
  if (status == -1) {
    r.exitCode = -1;
  } else if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exitCode = -WTERMSIG(status);
  }
  return r;
}

void KillChild(const ChildResult &started) {
  kill(started.pid, SIGKILL);
  WaitChild(started, 10);
}

}  // namespace pl::test
