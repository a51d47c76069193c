/*
 * support.h - what the watcher's tests share: the suite installed in a
 * fresh root with the database server running (the request manager's
 * fixture), the watcher's state set up in this process as the service
 * body sets it, the request manager's writes recorded as they pass, and
 * a wait for the watch threads' handlings.
 */
#ifndef PWD_TESTS_SUPPORT_H
#define PWD_TESTS_SUPPORT_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "pwd.h"

namespace pwdtest {

/* One write the watcher made. */
struct Write {
  std::string item;
  std::vector<BYTE> value;
};

/* A fresh root with the suite and its server; the watcher's state bound
 * to the request manager, its writes recorded. */
class WatcherTest : public srmtest::SuiteTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  /* Adds a printer of the suite's driver (attributes as given). */
  void AddPrinter(const std::string &name, const std::string &port = "LPT1:", DWORD attributes = 0);
  /* Discovers the printers and starts the watch of each ordinary one. */
  void StartWatches();
  /* Stops every watch. */
  void StopWatches();
  /* The writes of item so far (cleared by ClearWrites). */
  std::vector<Write> WritesOf(const std::string &item);
  void ClearWrites();
  /* Waits (bounded guard) until a handling whose flags hold any of
   * `flags` has finished after the last call of MarkHandled. */
  bool WaitHandled(DWORD flags);
  void MarkHandled();
  /* A kind-2 handle of printer (another client's view). */
  ManagerHandle Reader(const char *printer);
  /* Reads an item through a reader handle. */
  std::vector<BYTE> Read(const char *printer, const char *item);
  DWORD ReadDword(const char *printer, const char *item);


 public:
  /* A spooler handle of printer with all access (closed by the caller). */
  static HANDLE OpenSpooler(const std::string &printer);
};

/* Lets the watcher read DIRPATH as the body does (the suite folder). */
void UseSuiteFolder();

}  // namespace pwdtest

#endif /* PWD_TESTS_SUPPORT_H */
