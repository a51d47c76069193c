/*
 * fuzz_device_id.cpp - fuzz target: a device ID answer through the
 * monitor's validity rule and model check (LmFuzzDeviceId).
 */
#include "lm_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return LmFuzzDeviceId(data, size); }
