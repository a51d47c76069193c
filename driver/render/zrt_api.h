/*
 * zrt_api.h - the seven entry points of the outside colour engine, as the
 * rendering library binds them by name from the library the description
 * file names (name-table string 4) and as the stand-in (outside/colour)
 * exports them.
 *
 * The engine is not part of this system: only the names, their order of
 * use and the results relied on are fixed.  A handle is 64 bits (0: none);
 * every other entry answers an int, 0 for success; ZRT_CreateParam_End32
 * answers 1 when the engine declines the group.  Pixels are 3-byte B, G,
 * R rows without padding.
 */
#ifndef PDRV_RENDER_ZRT_API_H
#define PDRV_RENDER_ZRT_API_H

#include "wintypes.h"

extern "C" {

/* What the engine is told of a group of images. */
struct ZrtImageInfo {
  INT32 width, height; /* of the image in hand (the last one at the end) */
  INT32 images;        /* images of the group so far                     */
  INT32 bitsPerPixel;  /* 24                                             */
};

/* The parameter file's path (a full path) to a handle; 0 on failure. */
typedef UINT64 (*ZrtLoad)(const WCHAR *parameterFile);
typedef int (*ZrtFree)(UINT64 handle);
typedef int (*ZrtBegin)(UINT64 handle, WORD mode, const ZrtImageInfo *info);
typedef int (*ZrtParam)(UINT64 handle, BYTE *pixels, INT32 width, INT32 height);
typedef int (*ZrtEnd)(UINT64 handle, const BYTE *lastImage, const ZrtImageInfo *info);
typedef int (*ZrtDelete)(UINT64 handle, const BYTE *lastImage, const ZrtImageInfo *info);
typedef int (*ZrtConvert)(UINT64 handle, const BYTE *source, BYTE *target, INT32 width, INT32 height);

}  // extern "C"

/* The export names, in the order of the engine's function table. */
inline constexpr const char *kZrtNames[7] = {
    "ZRT_LoadZRT32",      "ZRT_FreeZRT32",     "ZRT_CreateParam_Begin32", "ZRT_CreateParam32",
    "ZRT_CreateParam_End32", "ZRT_DeleteParam32", "ZRT_ColorConvert32",
};

#endif /* PDRV_RENDER_ZRT_API_H */
