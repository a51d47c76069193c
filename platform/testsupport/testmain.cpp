/*
 * testmain.cpp - main() of every unit-test program.
 *
 * Each test program (and, as CTest runs them, each test case) gets a fresh
 * machine root: a new folder under $TMPDIR, initialised with the default
 * profile, named in PL_MACHINE_ROOT for the process and its children, and
 * removed at the end unless PL_KEEP_ROOT is set.  Run with --pl-child=NAME it
 * is instead the child NAME of child.h, in the root it inherited.  When a
 * test fails, the windows of the process (if it uses gdi32) are written
 * as PNG files into $PL_TEST_SHOTS, else test-shots under the current
 * folder, named after the test.  Tests run under the UI script
 * (PL_UNDER_TEST=1, pl/uiscript.h): a modal window no script entry
 * answered fails the test it came from, unless the test acknowledged it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child.h"
#include "pl/root.h"

namespace {

/* Writes the windows' surfaces of a failed test (gdi32's pl_SaveWindowShots). */
class ShotsOfFailures : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &t) override {
    if (!t.result()->Failed()) return;
    using SaveFn = int (*)(const char *, const char *);
    auto save = reinterpret_cast<SaveFn>(dlsym(RTLD_DEFAULT, "pl_SaveWindowShots"));
    if (!save) return;
    const char *env = getenv("PL_TEST_SHOTS");
    const std::string dir = env && *env ? env : "test-shots";
    std::string name = std::string(t.test_suite_name()) + "." + t.name();
    for (char &c : name)
      if (c == '/') c = '_';
    const int n = save(dir.c_str(), name.c_str());
    if (n > 0) fprintf(stderr, "%d window shot(s) of the failed test: %s/%s-*.png\n", n, dir.c_str(), name.c_str());
  }
};

/* Fails a test after which <root>/ui.log holds more UNMATCHED answers
 * than acknowledgements ("pid<TAB>ACK<TAB>N" lines), then acknowledges
 * them so the next test starts even. */
class UnmatchedUi : public ::testing::EmptyTestEventListener {
 public:
  explicit UnmatchedUi(std::string log) : log_(std::move(log)) {}
  bool failed = false; /* some test left an unmatched window  */

 private:
  std::string log_;
  void OnTestEnd(const ::testing::TestInfo &t) override {
    std::ifstream in(log_);
    long unmatched = 0, acked = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 10 && line.compare(line.size() - 10, 10, "\tUNMATCHED") == 0) ++unmatched;
      const size_t ack = line.find("\tACK\t");
      if (ack != std::string::npos) acked += atol(line.c_str() + ack + 5);
    }
    in.close();
    if (unmatched <= acked) return;
    fprintf(stderr, "%s.%s: %ld modal window(s) no UI script entry answered (see %s)\n", t.test_suite_name(),
            t.name(), unmatched - acked, log_.c_str());
    failed = true;
    std::ofstream(log_, std::ios::app) << "0\tACK\t" << (unmatched - acked) << "\n";
  }
};

}  // namespace

int main(int argc, char **argv) {
  /* A child started by pl::test::RunChild runs in its parent's root. */
  int childRc;
  if (pl::test::MaybeRunChild(argc, argv, &childRc)) {
    return childRc;
  }
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/plroot-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 2;
  }
  std::string err;
  if (!pl::InitMachineRoot(tmpl, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  pl::UseMachineRoot(tmpl);
  setenv("PL_UNDER_TEST", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ShotsOfFailures);
  auto *unmatched = new UnmatchedUi(tmpl + "/ui.log");
  ::testing::UnitTest::GetInstance()->listeners().Append(unmatched);
  int rc = RUN_ALL_TESTS();
  if (unmatched->failed) rc = 1;
  if (!getenv("PL_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  } else {
    fprintf(stderr, "machine root kept: %s\n", tmpl.c_str());
  }
  return rc;
}
