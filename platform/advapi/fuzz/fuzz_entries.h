/*
 * fuzz_entries.h - the entries through which the fuzzers and the corpus
 * replay test feed outside input to advapi32's parsers: a .reg file's
 * bytes to the import.  Each answers 0.
 */
#ifndef PL_ADVAPI_FUZZ_ENTRIES_H
#define PL_ADVAPI_FUZZ_ENTRIES_H

#include <stddef.h>
#include <stdint.h>

int RegImportFuzzEntry(const uint8_t *data, size_t size);

#endif /* PL_ADVAPI_FUZZ_ENTRIES_H */
