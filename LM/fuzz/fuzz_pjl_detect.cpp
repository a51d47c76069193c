/*
 * fuzz_pjl_detect.cpp - fuzz target: a job's first buffer through the
 * monitor's language detection (LmFuzzDetect).
 */
#include "lm_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return LmFuzzDetect(data, size); }
