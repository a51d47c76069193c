/*
 * colorprofile.h - the colour profile engine: turns application RGB that
 * a colour profile describes into sRGB before the job's other colour
 * stages.  A profile comes from an ICC file (an RGB monitor profile with
 * matrix and curves, or an RGB scanner profile with an A2B0 lookup
 * table) or from a built-in monitor model (white point and gamma).  Each
 * builds one ColorProfile that converts 8-bit B, G, R pixels by a 3x3
 * matrix or a 17 x 17 x 17 grid (tetrahedral interpolation) and encodes
 * the result with the sRGB transfer function.  The per-pixel path is
 * integer and tables only; floating point is used while building.
 *
 * With it the small pixel helpers of the colour pipeline: brightness and
 * contrast of gray, the gray inversion, non-white forced to black.
 */
#ifndef PDRV_IMAGING_COLORPROFILE_H
#define PDRV_IMAGING_COLORPROFILE_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

constexpr int kGridPoints = 17;
constexpr size_t kGridBytes = size_t(kGridPoints) * kGridPoints * kGridPoints * 3 * sizeof(WORD);
static_assert(kGridBytes == 29478, "the grid is 29478 bytes");

enum ProfileMode : INT32 { kProfileCopy = -1, kProfileMatrix = 0, kProfileGrid = 1 };

struct ColorProfile {
  WORD curves[3][256];  /* linearisation of R, G, B, 0..65535                 */
  INT32 matrix[9];      /* 16.16, row-major: R, G, B out from linear R, G, B  */
  WORD *grid;           /* 17^3 nodes of R, G, B, R index slowest (grid mode) */
  INT32 mode;           /* ProfileMode                                        */
  INT32 nearWhite[24];  /* corner values of the near-white cube               */
  INT32 nearWhiteOn;    /* 1 for the built-in 5000 K and 9300 K models         */
};

/* Results of cpe_LoadIccProfile. */
enum IccResult {
  kCpeOk = 0,
  kCpeCannotOpen = -2,
  kCpeReadFailed = -3,     /* a read or seek failed, or yielded nothing      */
  kCpeCloseFailed = -4,
  kCpeNotAcsp = -5,
  kCpeWrongSpaces = -6,    /* not RGB, or class and connection space misfit  */
  kCpeUnusable = -7,       /* connection space, missing tags, bad tag data   */
  kCpeNoMemory = -8,
};

/* A reader of profile bytes: up to count bytes at offset into bytes; the
 * number read (0 at the end or on failure). */
struct IccReader {
  void *context;
  size_t size;  /* the profile's bytes in all */
  size_t (*read)(void *context, size_t offset, void *bytes, size_t count);
};

/* cpe_LoadIccProfile: reads the ICC profile at path (ANSI code page) and
 * builds the profile: IccResult; on any failure the mode is -1. */
int cpe_LoadIccProfile(ColorProfile *profile, const char *path);
/* cpe_LoadIccFrom: the same over a reader (memory, a file). */
int cpe_LoadIccFrom(ColorProfile *profile, const IccReader *reader);
/* cpe_LoadIccMemory: the same over size bytes in memory. */
int cpe_LoadIccMemory(ColorProfile *profile, const BYTE *bytes, size_t size);

/* cpe_BuildMonitorProfile: the built-in model of white point 5000, 6500
 * or 9300 kelvin and gamma code 10, 14, 18, 22, 26; 0, or -1 (mode -1). */
int cpe_BuildMonitorProfile(ColorProfile *profile, int kelvin, int gammaCode);

/* cpe_FreeProfile: frees the grid; mode -1. */
void cpe_FreeProfile(ColorProfile *profile);

/* cpe_ConvertPixels: count pixels of B, G, R; copies them without a
 * profile or in mode -1.  Source and target may be the same. */
void cpe_ConvertPixels(const ColorProfile *profile, const BYTE *source, BYTE *target, size_t count);

/* The gray adjustment: scale and offset in 16.16. */
struct GrayAdjust {
  INT32 scale;
  INT32 offset;
};
/* cpe_BuildGrayAdjust: brightness and contrast, each clamped to -100..100. */
void cpe_BuildGrayAdjust(GrayAdjust *adjust, int brightness, int contrast);
/* cpe_ApplyGrayAdjust: v' = clamp(offset + v x 257 x (scale / 4) / 2^22);
 * without an adjust copies. */
void cpe_ApplyGrayAdjust(const GrayAdjust *adjust, const BYTE *source, BYTE *target, size_t count);
/* cpe_InvertGray: each byte 255 minus itself. */
void cpe_InvertGray(const BYTE *source, BYTE *target, size_t width, size_t rows);
/* cpe_ForceBlack: B, G, R pixels stay white when all three are 255, else black. */
void cpe_ForceBlack(const BYTE *source, BYTE *target, size_t width, size_t rows);

}  // namespace pdrv

#endif
