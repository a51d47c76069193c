/*
 * model.h - what the driver core reads of the model description through
 * a driver context: the device feature words, a Special1 value in an
 * item's own width, the default font substitution table with the
 * printer's stored copy, favorite margins and the model's presets.  (The
 * model configuration file's path is dctx_GetModelConfigPath.)
 *
 * These are kept apart from the rest of the core because they need the
 * settings model's description reader; each driver library links them
 * with its own build of that reader.
 */
#ifndef PDRV_CORE_MODEL_H
#define PDRV_CORE_MODEL_H

#include <string>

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
 * the printer's driver context (opened with dctx_Open and closed again);
 * null when neither can be had. */
WCHAR *util_GetFontSubTable(HANDLE printer);
/* util_EnsureFontSubTable: 1 when a table is stored already; else builds
 * the default and stores it (1 when that succeeds). */
BOOL util_EnsureFontSubTable(HANDLE printer, DriverContext *context);

/* store_SaveFavoriteMargins: replaces favorite n's margins: for each
 * paper of the model (kind-10 nodes in index order) its effective
 * margins (store_GetEffectiveMargin with `userFirst`) are written as the
 * value named by the paper id when any side differs from the default 46;
 * then Num, the number written.  The roots are the model's header
 * entries 33 (per user) and 30 (machine).  1, or 0 when a step fails
 * (values written before stay). */
BOOL store_SaveFavoriteMargins(HANDLE printer, DriverContext *context, BOOL userFirst, int n, int orientation);

inline constexpr WORD kPresetSelectorItem = 36888; /* the item whose options name the presets */

/* store_AddPresetFavorites: writes the model's presets as favorites with
 * Flag 0: each option of item 36888 after the first names a preset node
 * (its value) and holds name and comment split at its last carriage
 * return (no carriage return: all name, empty comment).  The preset's
 * settings are applied to a copy of `defaults` (a SettingsBlock the
 * caller built for the device); a favorite of that name and Flag 0 is
 * overwritten, else the next free number is appended to `list`
 * (`capacity` numbers), which is then written as UserIndex with a 0
 * after the last number.  1 (also for a model without presets), or 0
 * when a preset cannot be read or applied, no number is free or a write
 * fails (favorites written before stay). */
BOOL store_AddPresetFavorites(HANDLE printer, DriverContext *context, const BYTE *defaults, WORD *list,
                              DWORD capacity);

/* store_GetRootText: header text `selector` of the model (0 the
 * machine-wide registry root, entry 30; 1 the per-user root, entry 33);
 * empty when it cannot be read. */
std::u16string store_GetRootText(DriverContext *context, WORD selector);

/* store_BuildUserSettingInfo: the 980-byte user settings record of
 * `printerData`: version 3, the two part lengths, every field of its
 * three tables read from the block, and the model name at offset 8 (at
 * most 31 units and the zero).  1, or 0 for a missing argument or a
 * failed read. */
BOOL store_BuildUserSettingInfo(DriverContext *context, const BYTE *printerData, BYTE *record);

}  // namespace pdrv

#endif /* PDRV_CORE_MODEL_H */
