/*
 * tool_fixture.h - what the tables of the tools' tests share: a fresh
 * machine root per row in the state the row needs, and the tools run on
 * it as child processes.
 *
 * A row names a tool's arguments, the root's state, the exit code and a
 * fragment of what the tool writes; optionally a command run after it on
 * the same root (to show the first one's effect) and a check of its own.
 * In arguments, "{root}" stands for the row's root folder, "{bin}" for the
 * build's bin folder and "{file}" for a file the row writes beside the
 * root first.
 */
#ifndef TOOLS_TESTS_TOOL_FIXTURE_H
#define TOOLS_TESTS_TOOL_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "child.h"

namespace tooltest {

/* The states a row's root starts in. */
enum class State {
  kMissing,      /* PL_MACHINE_ROOT names a folder that does not exist     */
  kNotRoot,      /* a folder holding a file, no machine root               */
  kBare,         /* machine init, no modules                               */
  kInstalled,    /* machine init --from the build's bin folder             */
  kBooted,       /* installed, the service manager booted                  */
  kSpooler,      /* booted, the Spooler service installed and running      */
  kStatusServer, /* booted, the status database service installed, running */
};

/* A fresh root in the test's folder in a state; gone at destruction, its
 * service manager shut down first. */
class Root {
 public:
  explicit Root(State state);
  ~Root();
  Root(const Root &) = delete;
  Root &operator=(const Root &) = delete;

  const std::string &path() const { return path_; }
  /* The host path of the row's file, beside the root. */
  std::string file() const { return path_ + ".file"; }
  /* args with {root}, {bin} and {file} replaced. */
  std::vector<std::string> Expand(const std::vector<std::string> &args) const;
  /* The machine tool on this root. */
  pl::test::ChildResult Machine(const std::vector<std::string> &args, int timeoutSeconds = 60) const;
  /* A program of the build's bin folder with this root in its environment. */
  pl::test::ChildResult Program(const std::string &name, const std::vector<std::string> &args) const;
  /* False with the reason in why() when the state could not be made. */
  bool ok() const { return why_.empty(); }
  const std::string &why() const { return why_; }

 private:
  /* Runs the machine tool and records a failure in why_. */
  bool Step(const std::vector<std::string> &args);
  std::string path_; /* the root folder                  */
  std::string why_;  /* why the state could not be made  */
};

/* One case of a tool's table. */
struct Row {
  const char *what;                 /* the case, for the failure message        */
  State state;                      /* the root it starts on                    */
  std::vector<std::string> args;    /* the machine tool's arguments             */
  int rc;                           /* the exit code                            */
  const char *fragment;             /* in what the tool writes ("" none asked)  */
  std::string fileContent = {};     /* written to {file} first, when not empty   */
  std::vector<std::string> then = {}; /* machine arguments run afterwards        */
  int thenRc = 0;                   /* their exit code                          */
  const char *thenFragment = "";    /* in what they write                       */
  std::function<void(const Root &)> check = {}; /* more checks of the root     */
};

/* Runs every row, each on a fresh root of its state. */
void RunTable(const std::vector<Row> &rows);

}  // namespace tooltest

#endif /* TOOLS_TESTS_TOOL_FIXTURE_H */
