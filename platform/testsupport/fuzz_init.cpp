/*
 * fuzz_init.cpp - libFuzzer's start-up hook for every fuzz target: the
 * fresh machine root before the first input (fuzz.h).
 */
#include <stdlib.h>

#include "fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!pl::test::FuzzEnterMachineRoot()) {
    exit(2);
  }
  return 0;
}
