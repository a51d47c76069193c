/*
 * icc.cpp - fuzz entry of the ICC profile reader: any bytes as a profile
 * in memory, read through the engine's one byte reader; a profile that
 * builds converts a row of pixels.
 */
#include "colorprofile.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pdrv::ColorProfile profile{};
  profile.mode = pdrv::kProfileCopy;
  if (pdrv::cpe_LoadIccMemory(&profile, data, size) == 0) {
    BYTE pixels[3 * 64];
    for (int i = 0; i < 3 * 64; ++i) pixels[i] = BYTE(i * 37);
    pdrv::cpe_ConvertPixels(&profile, pixels, pixels, 64);
  }
  pdrv::cpe_FreeProfile(&profile);
  return 0;
}
