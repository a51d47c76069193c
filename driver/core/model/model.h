/*
 * model.h - what the driver core reads of the model description through
 * a driver context: the device feature words, the path of the model
 * configuration file, a Special1 value in an item's own width, and the
 * default font substitution table with the printer's stored copy.
 *
 * These are kept apart from the rest of the core because they need the
 * settings model's description reader; each driver library links them
 * with its own build of that reader.
 */
#ifndef PDRV_CORE_MODEL_H
#define PDRV_CORE_MODEL_H

#include "config.h"
#include "driver_context.h"

namespace pdrv {

inline constexpr DWORD kFeatureListFormat = 0x1600; /* entry 39 is read from this format on */

/* util_ReadDeviceFeatures: word 0 is header entry 26; words 1 and 2 the
 * first and second element of entry 39, read only from format version
 * 0x1600 on (word 2 only when the entry has two elements); all 0
 * otherwise.  0 (words all 0) for a model that is not loaded. */
BOOL util_ReadDeviceFeatures(DddFile *model, DWORD words[3]);
/* util_HasDeviceFeature: util_TestFeatureBit on the model's words. */
BOOL util_HasDeviceFeature(DddFile *model, DWORD code);

/* cfg_GetModelConfigPath: the driver directory followed by the chained
 * file name of the model's header (offset 160) with its extension
 * replaced by "cfg"; a new text, or null (no context, no chained name,
 * a path too long). */
WCHAR *cfg_GetModelConfigPath(DriverContext *context);

/* cfg_GetSpecialValueName: the item's default or enforced Special1 value
 * (switch items first, then the item rows), mapped through the item's
 * value map and stored in the width of `type` at `value`.  1 when the
 * item has such a value. */
BOOL cfg_GetSpecialValueName(WORD ddmid, const SpecialSettings *s, void *value, WORD type);

/* util_BuildDefaultFontSubTable: for each kind-11 node of the model in
 * index order, the pairs {each string of its first list, the node's
 * text}, then the final empty string; a new table, or null when the
 * description cannot be read. */
WCHAR *util_BuildDefaultFontSubTable(DriverContext *context);
/* util_GetFontSubTable: the printer's stored table, else the default of
 * `context` (null: none). */
WCHAR *util_GetFontSubTable(HANDLE printer, DriverContext *context);
/* util_EnsureFontSubTable: 1 when a table is stored already; else builds
 * the default and stores it (1 when that succeeds). */
BOOL util_EnsureFontSubTable(HANDLE printer, DriverContext *context);

}  // namespace pdrv

#endif /* PDRV_CORE_MODEL_H */
