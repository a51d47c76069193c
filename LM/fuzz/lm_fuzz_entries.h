/*
 * lm_fuzz_entries.h - the language monitor's fuzz entries: thin calls of
 * the monitor's own parsers of what printers and drivers send it, with
 * the properties every answer must have checked (a violation aborts).
 * The fuzz targets (fuzz_*.cpp, built in the fuzz tree) and the corpus
 * replay test of the normal tree both call them.
 */
#ifndef LM_FUZZ_ENTRIES_H
#define LM_FUZZ_ENTRIES_H

#include <cstddef>
#include <cstdint>

/* A job's first buffer through the language detection, then the header
 * and trailer built from the names it leaves. */
int LmFuzzDetect(const uint8_t *data, size_t size);
/* A device ID answer through the validity rule and the model check. */
int LmFuzzDeviceId(const uint8_t *data, size_t size);
/* A device ID through the full parse and the name parse on a fresh port:
 * the status block decoded and applied, the items pushed. */
int LmFuzzStatusId(const uint8_t *data, size_t size);
/* The printer's replies through the read loop and the reply parser on a
 * fresh port, the read split where the input says: its first byte is
 * the number of split points (up to 7), each a 16-bit offset that
 * follows; the rest is the stream. */
int LmFuzzReplyStream(const uint8_t *data, size_t size);
/* What a status client hands the command channel: the first byte splits
 * the input; the bytes before the split, as UTF-16 text, are a command
 * name through the command table's match; the rest is a RefreshStatus
 * item list through the refresh's item split. */
int LmFuzzCommand(const uint8_t *data, size_t size);

#endif
