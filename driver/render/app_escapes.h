/*
 * app_escapes.h - the application escapes of the rendering library
 * (DRVESC_APP_CONTROL 4209, _DIRECT_IMAGE 4210, _MODE 4211, _LAYOUT 4212,
 * _DATA 4216; their handlers are declared in job.h) and what they need of
 * the feature table and the image pass-through.
 *
 * Every request is read only within its input: the input must hold the
 * request (8 bytes for APP_CONTROL and APP_LAYOUT, 2 for APP_MODE, 4 + n
 * for APP_DATA, the part header inside the input for DIRECT_IMAGE) and a
 * reply needs its room (18 bytes; 2 for a layout query); else -4.
 * Results: 1 done; 0 not handled; -1 failure; -2 unknown control code;
 * -3 unknown code or unavailable feature; -4 wrong length or missing
 * output; -5 value out of range; -6 not allowed now.
 */
#ifndef PDRV_RENDER_APP_ESCAPES_H
#define PDRV_RENDER_APP_ESCAPES_H

#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

inline constexpr DWORD kAppSignature = 0x51565045; /* "QVPE" */

/* One feature row (20 bytes): code, escape, minimum version, flags,
 * value 1, value 2. */
struct AppFeatureRow {
  WORD code;
  WORD escape;
  DWORD minimumVersion;
  DWORD flags;
  DWORD value1;
  DWORD value2;
};

/* app_GetFeature: 0 when the feature is available (its row copied when
 * asked), -1 when not.  The image pass-through's feature table
 * (app_image.cpp). */
int app_GetFeature(const RenderPdev *pdev, WORD code, AppFeatureRow *row);
/* app_DrawImageRequest: one image part drawn (input and its size); 0 or
 * an error code (app_image.cpp). */
int app_DrawImageRequest(RenderPdev *pdev, DWORD inSize, const BYTE *in);
/* esc_AppImageSequence: the sequence number of a part (offset, length,
 * total, sequence) continuing its image; 0 when it does not. */
WORD esc_AppImageSequence(RenderPdev *pdev, DWORD offset, DWORD length, DWORD total, WORD sequence);
/* The overrides applied to the settings at output start and restored at
 * job end.  0 or -1. */
int esc_ApplyAppOverrides(RenderPdev *pdev);
int esc_RestoreAppOverrides(RenderPdev *pdev);
/* Frees the APP_DATA block. */
void esc_FreeAppData(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_APP_ESCAPES_H */
