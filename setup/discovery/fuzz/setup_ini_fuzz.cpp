/*
 * setup_ini_fuzz.cpp - libFuzzer's entry for the set-up ini's reading.
 */
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return SetupIniFuzzEntry(data, size); }
