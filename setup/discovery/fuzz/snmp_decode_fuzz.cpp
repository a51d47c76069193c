/*
 * snmp_decode_fuzz.cpp - libFuzzer's entry for the SNMP decoder.
 */
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return SnmpDecodeFuzzEntry(data, size); }
