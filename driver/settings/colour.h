/*
 * colour.h - the settings pages' colour services: the brightness,
 * saturation and contrast matrix of the preview, the colour-profile check
 * with the rule for where a profile may be, and the entry points of the
 * optional device extension, which this driver does not have.
 */
#ifndef PDRV_COLOUR_H
#define PDRV_COLOUR_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* The colour matrix: 16.16 fixed point, row-major, rows and columns in the
 * order red, green, blue, then three offsets whose high 16 bits are used. */
struct ColorAdjustMatrix {
  INT32 coef[9];   /* coef[3 * out + in]                         */
  INT32 offset[3]; /* red, green, blue; integer part in high half */
};
static_assert(sizeof(ColorAdjustMatrix) == 48, "ColorAdjustMatrix is 48 bytes");

/* clr_BuildAdjustMatrix: the matrix for brightness, saturation and
 * contrast, each clamped to -100..100.  0, or -1 for a null matrix. */
int clr_BuildAdjustMatrix(ColorAdjustMatrix *matrix, int brightness, int saturation, int contrast);
/* clr_ApplyAdjustMatrix: converts `count` 3-byte pixels (blue, green,
 * red) from `in` to `out` (which may be the same); a null matrix copies
 * them; a null `in` or `out` does nothing. */
void clr_ApplyAdjustMatrix(const ColorAdjustMatrix *matrix, const BYTE *in, BYTE *out, size_t count);

/* Results of clr_CheckIccProfile. */
inline constexpr int kIccOk = 0;             /* an accepted profile                       */
inline constexpr int kIccNullPath = -1;      /* no path                                   */
inline constexpr int kIccCannotOpen = -2;    /* unopenable, or a UNC, device or link path */
inline constexpr int kIccTooShort = -3;      /* under 132 bytes                           */
inline constexpr int kIccCannotClose = -4;   /* the close failed                          */
inline constexpr int kIccNoSignature = -5;   /* no "acsp" at offset 36                    */
inline constexpr int kIccWrongClass = -6;    /* not RGB, or class not mntr/scnr           */
inline constexpr int kIccWrongPcs = -7;      /* connection space not XYZ or Lab           */

/* clr_CheckIccProfile: checks the header of the profile at `path` (ANSI
 * code page).  A UNC or device path answers -2 without being opened; the
 * file is opened read-only and no link on its path is followed (-2). */
int clr_CheckIccProfile(const char *path);
/* clr_IsProfilePathAllowed: the rule for a profile path taken from the
 * settings (items 1832, 1833) or chosen on the pages: TRUE when `path`
 * (UTF-16, terminated within `maxUnits` units) names a file strictly
 * inside the machine's colour folder (<system folder>\spool\drivers\color)
 * in full form, with no UNC or device prefix and no link below that folder.
 * FALSE for null, empty or unterminated input. */
BOOL clr_IsProfilePathAllowed(const WCHAR *path, size_t maxUnits);

/* The device extension's result record (never made: the driver has no
 * extension, but ext_FreeResult accepts one built by a caller). */
struct ExtResult {
  void *data;  /* buffer, from LocalAlloc, or null */
  DWORD size;  /* its size in bytes               */
};

/* ext_QueryModelSupport: the model-support query; always 0 (no support). */
int ext_QueryModelSupport(int flag, const WCHAR *modelName);
/* ext_QueryFolder: the extension's folder query (kind, buffer of `chars`
 * units); always 0 and the buffer untouched. */
int ext_QueryFolder(int kind, WCHAR *buffer, DWORD chars);
/* ext_PageHandler: the extension's page or control handler; does nothing,
 * 0. */
INT_PTR ext_PageHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* ext_Open: always -100.  ext_GetState: always -101. */
int ext_Open(void);
int ext_GetState(void);
/* ext_Read: -1 when an argument is null or zero, -5 when a 16-byte scratch
 * buffer cannot be had, else -100 (nothing read). */
int ext_Read(int flag, const WCHAR *text1, const WCHAR *text2, void *buffer);
/* ext_FreeResult: frees the record's buffer and the record (both from
 * LocalAlloc); 1, or -1 for null. */
int ext_FreeResult(ExtResult *record);

}  // namespace pdrv

#endif /* PDRV_COLOUR_H */
