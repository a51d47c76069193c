/*
 * fuzz_entries.h - the entries through which the fuzzers and the corpus
 * replay test feed outside input to the discovery wizard's parsers: an
 * SNMP datagram to the decoder, a set-up ini's text to the model's reader
 * and the name formats it carries.  Each answers 0.
 */
#ifndef SETUP_DISCOVERY_FUZZ_ENTRIES_H
#define SETUP_DISCOVERY_FUZZ_ENTRIES_H

#include <stddef.h>
#include <stdint.h>

int SnmpDecodeFuzzEntry(const uint8_t *data, size_t size);
int SetupIniFuzzEntry(const uint8_t *data, size_t size);

#endif /* SETUP_DISCOVERY_FUZZ_ENTRIES_H */
