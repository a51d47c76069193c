/*
 * fuzz_command.cpp - fuzz target: a command name through the command
 * table's match and a RefreshStatus item list through the refresh's item
 * split (LmFuzzCommand).
 */
#include "lm_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return LmFuzzCommand(data, size); }
