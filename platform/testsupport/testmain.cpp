/*
 * testmain.cpp - main() of every unit-test program.
 *
 * Each test program (and, as CTest runs them, each test case) gets a fresh
 * machine root: a new folder under $TMPDIR, initialised with the default
 * profile, named in PL_MACHINE_ROOT for the process and its children, and
 * removed at the end unless PL_KEEP_ROOT is set.  Run with --pl-child=NAME it
 * is instead the child NAME of child.h, in the root it inherited.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "pl/root.h"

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
  int rc = RUN_ALL_TESTS();
  if (!getenv("PL_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  } else {
    fprintf(stderr, "machine root kept: %s\n", tmpl.c_str());
  }
  return rc;
}
