/*
 * fuzz.h - what a fuzz entry (cmake/fuzz.cmake) may use beside its input.
 *
 * Every entry defines LLVMFuzzerTestOneInput.  Before the first input the
 * process has a fresh machine root (PL_MACHINE_ROOT, removed at exit unless
 * PL_KEEP_ROOT is set); an entry that needs more of it (a printer, a
 * hive's keys) defines PlFuzzSetUp, called once after the root is made.
 * The same entry runs under libFuzzer in the fuzz tree and under the
 * corpus replay in the normal trees, so it must not depend on either.
 */
#ifndef PL_TESTSUPPORT_FUZZ_H
#define PL_TESTSUPPORT_FUZZ_H

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
/* Optional per-target set-up; answers 0 on success (anything else stops). */
extern "C" int PlFuzzSetUp(void) __attribute__((weak));

namespace pl::test {
/* Makes and enters the fresh machine root, then runs PlFuzzSetUp.
 * Answers false (with the reason on stderr) when either fails. */
bool FuzzEnterMachineRoot();
/* Writes size bytes as the file at path of the machine root (replacing
 * it): how an entry hands its input to code that reads files.  False when
 * it cannot. */
bool FuzzPutFile(const char16_t *path, const uint8_t *data, size_t size);
}  // namespace pl::test

#endif /* PL_TESTSUPPORT_FUZZ_H */
