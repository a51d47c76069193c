/*
 * fuzz_reply_stream.cpp - fuzz target: the printer's replies through the
 * read loop and the reply parser, split where the input says
 * (LmFuzzReplyStream).
 */
#include "lm_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return LmFuzzReplyStream(data, size); }
