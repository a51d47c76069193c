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
  void *forms;      /* the system forms a kept preparation read (KeptForms,
                       paper_table.h), or null: asked of the spooler      */
  void *prepared;   /* the kept preparation this context is part of
                       (PreparedPrinter, printer_cache.h), or null        */
  /* Releases special and dme (set by whoever loaded them), or null. */
  void (*releaseParts)(DriverContext *context);
};

/* dctx_Open: the context of a printer: its driver's data file (level 2
 * driver information) as the primary description file, the Special1
 * customisation and the DME defaults of the model configuration file
 * (driver directory + chained name with extension "cfg"); both may stay
 * empty.  Null when the printer's driver, data file or description pair
 * cannot be read.  (driver_open.cpp: not in the rendering build.)  The
 * paper answers are dctx_papers.h's. */
DriverContext *dctx_Open(HANDLE printer);
/* The model configuration path of an open context, a GlobalAlloc text
 * (GlobalFree), or null. */
WCHAR *dctx_GetModelConfigPath(DriverContext *context);
/* dctx_OpenFile: a context over the description file at `path` (the
 * printer's data file), for `printer` (may be null).  Null when the pair
 * cannot be opened; nothing stays allocated then. */
DriverContext *dctx_OpenFile(const WCHAR *path, HANDLE printer);
/* dctx_Close: closes the pair and releases the context with its Special1
 * settings and DME defaults (the paper table is released before by its
 * own function); 1 when both files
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
/* dctx_GetItemOption: the option record of option n (ddd_GetItemOptionInfo);
 * release with dctx_FreeOption.  dctx_GetOptionFields reads its fields,
 * each output optional (pointers into the record). */
int dctx_GetItemOption(DriverContext *context, WORD ddmid, WORD n, DddOptionInfo **record, int *error);
void dctx_FreeOption(DddOptionInfo *record);
int dctx_GetOptionFields(const DddOptionInfo *record, const void **value, const WCHAR **text, WORD *type,
                         const DddBlob **picture);
/* dctx_HasValue: true when the pair has a node for (ddmid, value). */
BOOL dctx_HasValue(DriverContext *context, WORD ddmid, const void *value);
/* dctx_FindLinkedNode: the node for (ddmid, value) and, when that is an
 * option, the node it links (paper options: the kind-10 node) in its
 * place; *kind its kind.  Release with dctx_FreeNode; null on failure. */
DddNode *dctx_FindLinkedNode(DriverContext *context, WORD ddmid, const void *value, WORD *kind, int *error);
/* dctx_GetItemDefaultRaw: the DDD default as a new buffer (ddd_MemFree). */
BOOL dctx_GetItemDefaultRaw(DriverContext *context, WORD ddmid, void **value, int *error);
/* The two size pairs of the paper linked to option `value` of ddmid. */
int dctx_GetPaperSizeOfValue(DriverContext *context, WORD ddmid, const void *value, SHORT *width, SHORT *length,
                             SHORT *maxWidth, SHORT *maxLength, int *error);
/* A copy of the text of the node linked to the item's default option
 * (ddd_MemFree), or null. */
WCHAR *dctx_GetDefaultLinkedText(DriverContext *context, WORD ddmid, int *error);
/* A copy of the model name of the primary's header (ddd_MemFree). */
WCHAR *dctx_GetModelName(DriverContext *context, int *error);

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
