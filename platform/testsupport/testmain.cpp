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
 * folder, named after the test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ShotsOfFailures);
  int rc = RUN_ALL_TESTS();
  if (!getenv("PL_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  } else {
    fprintf(stderr, "machine root kept: %s\n", tmpl.c_str());
  }
  return rc;
}
