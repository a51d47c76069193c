/*
 * fuzz_status_id.cpp - fuzz target: a device ID through the full parse
 * (its "STS:" status block decoded and applied) and the name parse on a
 * fresh port (LmFuzzStatusId).
 */
#include "lm_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return LmFuzzStatusId(data, size); }
