/*
 * dmalink.h - settings access of the rendering library: the binding of
 * the data-access library (pdrvdm64, loaded by name beside this library)
 * and the item calls on it, which stand for the item core everywhere in
 * the rendering library; with them the description-node accessors, the
 * printer-form lookups, the settable paper system and text helpers only
 * this library has.
 *
 * The binding is process-wide under the data-access lock slot: one
 * reference per PDEV, the library freed with the last.  A failed first
 * load takes its reference back, so the next PDEV tries again.  The two
 * fixed items 0x9029 and 0x9031 answer without the library.  Item codes
 * are the item core's (0 success, 16 unknown item or unbound).
 */
#ifndef PDRV_RENDER_DMALINK_H
#define PDRV_RENDER_DMALINK_H

#include <atomic>

#include "dataaccess.h"
#include "ddd_file.h"
#include "paper_table.h"
#include "gdi/structs.h"
#include "winspool.h"
#include "wintypes.h"

namespace pdrv {

/* String of this library naming the data-access library. */
inline constexpr UINT kIdsDataAccessLibrary = 32766;

/* dmalink_Load: takes a reference; the first (count 0 -> 1, handle not
 * null) loads the library by the driver directory and string 32766 and
 * binds dma_GetValue and dma_SetValue.  True only when both are bound; a
 * failed load gives its reference back.  Later loads while bound take a
 * reference and answer true. */
bool dmalink_Load(HMODULE self);
/* dmalink_Release: drops a reference; the last frees the library. */
void dmalink_Release();
/* References held (tests). */
int dmalink_References();
/* True while both functions are bound. */
bool dmalink_IsBound();
/* Tests: replaces the two bound functions while bound (a test wraps the
 * library's own, which *get and *set receive); null leaves one as it
 * is.  False when nothing is bound. */
bool dmalink_ReplaceBound(PFN_dma_GetValue *get, PFN_dma_SetValue *set);

/* dmalink_Read: the bound dma_GetValue itself (16 while unbound); a C++
 * exception inside it is caught and logged: type 1, status 16.  Inline,
 * so that the PDEV's item reads make one call into the library. */
namespace dmalink_detail {
extern std::atomic<PFN_dma_GetValue> g_get; /* the bound dma_GetValue, or null */
UINT Caught(WORD ddmid, WORD *type);
}  // namespace dmalink_detail
inline UINT dmalink_Read(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                         void *value, WORD *location) {
  const PFN_dma_GetValue f = dmalink_detail::g_get.load(std::memory_order_acquire);
  if (!f) return 16;
  try {
    return f(ddmid, devmode, printerData, type, size, value, location) & 0xFFFF;
  } catch (...) {
    return dmalink_detail::Caught(ddmid, type);
  }
}

/* dmalink_GetValue: the item core's read; for types 6 and 9 *value
 * receives a pointer into the DEVMODE, its ExtensionBlock or the
 * PrinterDataBlock.  A C++ exception inside the library call is caught
 * and logged: type 1, status 16. */
WORD dmalink_GetValue(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                      void *value);
/* dmalink_SetValue: the item core's write, or 16 when unbound. */
WORD dmalink_SetValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value);
/* dmalink_SetValueArgs: the value passed by its type's width; -1 for a
 * null DEVMODE, else 0 whatever the write answered. */
int dmalink_SetValueArgs(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 size, INT32 value);
int dmalink_SetValueArgs(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 size, const WCHAR *text);
/* dmalink_SetValueTyped: the size from the type (1-3: 2, 4-6: 4, 8: 1,
 * else 0), then dmalink_SetValue with the value. */
WORD dmalink_SetValueTyped(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 value);

/* ---- description-node accessors (0 success, 1 wrong kind or null) ------ */

WORD ddd_GetRangeNodeWord(const DddNode *node, WORD *out);
WORD ddd_GetRangeNodeFlag(const DddNode *node, BYTE *out);
/* The paper node's flags word, 0xFFFF for none; 0 for other kinds. */
WORD ddd_GetPaperFlags(const DddNode *node);
/* ddd_GetPaperRangeEx: kind 10 of format 0x200 or later: its mode byte
 * and the two pairs (x, y) of limits D. */
WORD ddd_GetPaperRangeEx(const DddNode *node, BYTE *mode, const SHORT **first, const SHORT **second);

/* ---- printer forms ---------------------------------------------------------- */

/* The form lookups answer the settings model's form codes (paper_table.h):
 * kFormOk found, kFormBeyond n above the count or a failed size call,
 * kFormNone GetFormW failed or no forms, kFormNoMemory a null argument or
 * no memory. */

/* Six uint16 in 0.1 mm. */
struct FormGeometry {
  WORD width, height;
  WORD left, top, right, bottom;
};
static_assert(sizeof(FormGeometry) == 12, "FormGeometry");

/* fdb_GetForm: GetFormW level 1 into a new zeroed block (the caller
 * frees it with GlobalFree). */
int fdb_GetForm(HANDLE printer, const WCHAR *name, FORM_INFO_1W **out);
/* fdb_GetFormByIndex: the n-th form (1-based) with its name copied
 * behind it (at most 31 units and a terminator). */
int fdb_GetFormByIndex(HANDLE printer, DWORD n, FORM_INFO_1W **out);
/* fdb_GetFormSize: by name when given, else by index. */
int fdb_GetFormSize(HANDLE printer, const WCHAR *name, DWORD index, FormGeometry *out);
/* fdb_FindBuiltinForm: the 1-based position of the first form of that
 * name when it is built in; 0 otherwise or on failure. */
WORD fdb_FindBuiltinForm(HANDLE printer, const WCHAR *name);

/* ---- text and memory helpers -------------------------------------------------- */

void *util_ReallocGlobal(void *block, SIZE_T oldLength, SIZE_T newSize);
void util_CopyWideTextPadded(WCHAR *destination, const WCHAR *source, SIZE_T capacity);
int util_AnsiToWideInto(WCHAR *destination, int capacityBytes, int *written, const char *text, int length);
WCHAR *util_AnsiToWideFixed(WCHAR *destination, const char *text, int units);
/* Copies the 3976-byte ExtensionBlock (bytes 1576-5551). */
void devm_CopyExtensionBlock(BYTE *destination, const BYTE *source);

}  // namespace pdrv

#endif /* PDRV_RENDER_DMALINK_H */
