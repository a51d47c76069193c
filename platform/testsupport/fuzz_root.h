/*
 * fuzz_root.h - a machine root for a fuzz entry: the one the replay test
 * gives (PL_MACHINE_ROOT set by the test main), else a fresh one made on
 * the first input, as a fuzzer starts the entry without a test main.
 */
#ifndef PL_TESTSUPPORT_FUZZ_ROOT_H
#define PL_TESTSUPPORT_FUZZ_ROOT_H

#include <stdlib.h>

#include <string>

#include "pl/root.h"

namespace pl::test {

/* True once the process has a machine root. */
inline bool FuzzMachineRoot() {
  static const bool rooted = [] {
    if (getenv(pl::kRootEnv)) return true;
    char tmpl[] = "/tmp/plfuzz-XXXXXX";
    std::string err;
    if (!mkdtemp(tmpl) || !pl::InitMachineRoot(tmpl, &err)) return false;
    pl::UseMachineRoot(tmpl);
    return true;
  }();
  return rooted;
}

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_FUZZ_ROOT_H */
