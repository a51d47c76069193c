/*
 * iccgen.h - a generator of small ICC profiles for the tests, the fuzz
 * corpus and the benchmarks: an RGB monitor profile with matrix and
 * curves, and RGB scanner profiles with an A2B0 lut8 (Lab) or lut16
 * (XYZ), each with switches that break one rule of the format.
 */
#ifndef PDRV_IMAGING_ICCGEN_H
#define PDRV_IMAGING_ICCGEN_H

#include <stdint.h>
#include <string>
#include <vector>

namespace pdrv::test {

struct IccSpec {
  std::string deviceClass = "mntr";  /* header offset 12 */
  std::string colorSpace = "RGB ";   /* 16 */
  std::string connection = "XYZ ";   /* 20 */
  std::string magic = "acsp";        /* 36 */
  /* Curves: entries of each TRC; 1 means a gamma (curveGamma, 8.8). */
  uint32_t curveCount = 1;
  uint16_t curveGamma = 0x0100;
  bool matrixTags = true;            /* rXYZ, gXYZ, bXYZ, the TRCs */
  bool whitePoint = true;            /* wtpt */
  /* A2B0: 0 none, 1 lut8, 2 lut16. */
  int lut = 0;
  int lutInputs = 3, lutGridPoints = 3;
  int lutTableEntries = 256;         /* lut16 input and output table entries */
  bool repeatTag = false;            /* the wtpt tag twice */
  uint32_t tagOffsetShift = 0;       /* added to the first tag's offset */
};

/* The profile's bytes. */
std::vector<uint8_t> MakeIcc(const IccSpec &spec);

}  // namespace pdrv::test

#endif
