/*
 * reg_import_fuzz.cpp - libFuzzer's entry for the .reg import.
 */
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return RegImportFuzzEntry(data, size); }
