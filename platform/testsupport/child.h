/*
 * child.h - child processes for tests that need more than one process,
 * and the project's programs run as children (RunProgram).
 *
 * A test program is its own child: RunChild starts the test binary again
 * with `--pl-child=NAME ARGS...`, and the test main runs the function that
 * PL_CHILD_MAIN(NAME) registered instead of the tests.  The child inherits
 * the machine root.  With `unprivileged`, the child runs under an
 * unprivileged uid and gid (nobody, 65534): the binary and the libraries
 * beside it are copied into the machine root first, since the build tree
 * may sit where other users cannot enter.
 *
 *   PL_CHILD_MAIN(write_hklm) { ...; return 0; }
 *   auto r = pl::test::RunChild("write_hklm", {"arg"}, {.unprivileged = true});
 *   EXPECT_EQ(r.exitCode, 0) << r.output;
 */
#ifndef PL_TESTSUPPORT_CHILD_H
#define PL_TESTSUPPORT_CHILD_H

#include <functional>
#include <string>
#include <vector>

namespace pl::test {

struct ChildOptions {
  bool unprivileged = false; /* run as uid/gid 65534                        */
  int timeoutSeconds = 60;   /* killed (exit code -9) when it runs longer   */
  bool wait = true;          /* false: start and answer at once (pid set)   */
};

struct ChildResult {
  int exitCode = -1;  /* exit status; -N when killed by signal N          */
  std::string output; /* what the child wrote to stdout and stderr        */
  int pid = 0;        /* the child's process id                           */
};

/* How RunProgram starts a program. */
struct ProgramOptions {
  std::vector<std::string> env; /* "NAME=VALUE" set, "NAME" removed      */
  std::string cwd;              /* its folder; empty: this process's    */
  bool unprivileged = false;    /* run as uid/gid 65534                 */
  int timeoutSeconds = 60;      /* killed (exit code -9) past it         */
  bool wait = true;             /* false: start and answer at once       */
};

/* Runs the program at path with args (and this process's environment,
 * the machine root included, changed by opt.env); its exit code and
 * everything it wrote to stdout and stderr. */
ChildResult RunProgram(const std::string &path, const std::vector<std::string> &args = {},
                       const ProgramOptions &opt = {});
/* The path of a program or library of the build folder this test program
 * runs from (bin/NAME). */
std::string BinPath(const std::string &name);

/* Runs child NAME of this test binary with args; see the file comment. */
ChildResult RunChild(const std::string &name, const std::vector<std::string> &args = {},
                     const ChildOptions &opt = {});
/* Waits for a child started with wait = false (bounded by its time-out). */
ChildResult WaitChild(const ChildResult &started, int timeoutSeconds = 60);
/* Kills a child started with wait = false (SIGKILL) and reaps it. */
void KillChild(const ChildResult &started);
/* True when this process may start unprivileged children (it runs as root). */
bool CanRunUnprivileged();

/* Registration behind PL_CHILD_MAIN. */
using ChildMain = int (*)(const std::vector<std::string> &args);
bool RegisterChild(const char *name, ChildMain fn);
/* Called by the test main: runs the child named in argv, if any.
 * Answers true (and the exit code) when argv asked for a child. */
bool MaybeRunChild(int argc, char **argv, int *exitCode);

}  // namespace pl::test

#define PL_CHILD_MAIN(name)                                                       \
  static int pl_child_##name(const std::vector<std::string> &args);               \
  static bool pl_child_reg_##name = ::pl::test::RegisterChild(#name, &pl_child_##name); \
  static int pl_child_##name([[maybe_unused]] const std::vector<std::string> &args)

#endif /* PL_TESTSUPPORT_CHILD_H */
