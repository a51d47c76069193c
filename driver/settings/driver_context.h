/*
 * driver_context.h - the per-printer driver context: the printer's
 * description pair and what the model configuration adds to it.
 *
 * Each entry point that needs model data opens a context, works through
 * it and closes it before it returns; nothing caches one.  The wrappers
 * answer 1 for success and 0 for failure and report an error code
 * through their last argument: 0 none, 1 general failure, 2 not found,
 * 3 out of memory (the reader's 2 -> 2, 4 -> 3, anything else -> 1).
 */
#ifndef PDRV_DRIVER_CONTEXT_H
#define PDRV_DRIVER_CONTEXT_H

#include "ddd_file.h"

namespace pdrv {

/* Error codes of the wrappers. */
inline constexpr int kDctxNone = 0;     /* success         */
inline constexpr int kDctxFailed = 1;   /* general failure */
inline constexpr int kDctxNotFound = 2; /* not found       */
inline constexpr int kDctxNoMemory = 3; /* out of memory   */

struct DriverContext {
  DddFile primary;  /* the printer's description file                      */
  DddFile chained;  /* its chained file (unloaded when the model has none) */
  void *special;    /* the model's Special1 customisation, or null         */
  void *dme;        /* the model's DME default sections, or null           */
  void *papers;     /* the paper table once built, or null                 */
  HANDLE printer;   /* the printer the context was opened for, or null     */
};

/* dctx_OpenFile: a context over the description file at `path` (the
 * printer's data file), for `printer` (may be null).  Null when the pair
 * cannot be opened; nothing stays allocated then. */
DriverContext *dctx_OpenFile(const WCHAR *path, HANDLE printer);
/* dctx_Close: closes the pair and releases the context; 1 when both files
 * of the pair were loaded, else 0 (0 for null). */
int dctx_Close(DriverContext *context);
/* Maps a reader code to the wrappers' error code. */
int dctx_MapError(WORD dddCode);
/* dctx_FindItem: the item's node read in full, its control kind byte,
 * option count and text (owned by the node); release with dctx_FreeNode.
 * 1 or 0 with *error. */
int dctx_FindItem(DriverContext *context, WORD ddmid, BYTE *controlKind, WORD *optionCount, const WCHAR **name,
                  DddNode **node, int *error);
void dctx_FreeNode(DddNode *node);
/* dctx_GetItemDefault: the item's DDD default: type 6 a new text in
 * *(WCHAR **)value (release with dctx_FreeValue), else the 32-bit word of
 * the value stored at value. */
int dctx_GetItemDefault(DriverContext *context, WORD ddmid, void *value, WORD *type, int *error);
int dctx_FreeValue(void *value, WORD type);
/* dctx_SizesMatch: the two sizes agree within 10 units (1 mm) in both
 * dimensions, compared crosswise when their orientations differ. */
BOOL dctx_SizesMatch(int width1, int length1, int width2, int length2);
/* Header entries 5 (colour: 0 or unreadable 0xFFFF, 2 -> 2, else 1), 7
 * (byte, 0xFFFF unreadable) and 4 (copy limit, 0 when absent). */
WORD dctx_GetHeaderByte5(DriverContext *context);
WORD dctx_GetHeaderByte7(DriverContext *context);
WORD dctx_GetCopyLimit(DriverContext *context);

}  // namespace pdrv

#endif /* PDRV_DRIVER_CONTEXT_H */
