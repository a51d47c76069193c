/*
 * config.h - the driver's configuration files: pdrv.cfg (its LOG section)
 * and the model configuration file with its Special1 customisation
 * (enforced and default values, display switches, switch lines).
 *
 * Both files are INI text read through the profile API; nothing here
 * writes them.  Buffers handed out are GlobalAlloc blocks that the
 * caller frees (cfg_FreeSectionData / cfg_FreeSpecialSettings).
 */
#ifndef PDRV_CORE_CONFIG_H
#define PDRV_CORE_CONFIG_H

#include <stddef.h>

#include "settings_items.h"

namespace pdrv {

/* Flags of a Special1 item. */
inline constexpr WORD kSpecialDefault = 0x01;  /* `.default` value            */
inline constexpr WORD kSpecialEnforced = 0x02; /* `.enforced` value           */
inline constexpr WORD kSpecialHide = 0x04;     /* `.display=0`                */
inline constexpr WORD kSpecialDimout = 0x08;   /* `.display=1`                */
inline constexpr WORD kSpecialShow = 0x10;     /* `.display=2`                */

/* One customised item (12 bytes). */
struct SpecialItemRow {
  WORD ddmid;  /* the item                   */
  WORD pad0;   /* not used                   */
  INT32 value; /* configuration value        */
  WORD flags;  /* kSpecial* bits             */
  WORD pad1;   /* not used                   */
};
/* One switch line (8 bytes). */
struct SpecialSwitchRow {
  WORD id;     /* switch id (0, 1, 2, 999)   */
  WORD pad0;   /* not used                   */
  INT32 value; /* its value                  */
};
static_assert(sizeof(SpecialItemRow) == 12 && offsetof(SpecialItemRow, value) == 4 &&
                  offsetof(SpecialItemRow, flags) == 8, "SpecialItemRow");
static_assert(sizeof(SpecialSwitchRow) == 8 && offsetof(SpecialSwitchRow, value) == 4, "SpecialSwitchRow");

/* The parsed customisation of one model (one GlobalAlloc block: this
 * header, then the item rows, then the switch rows).  Rows are in the
 * reverse of the tables' order. */
struct SpecialSettings {
  WORD itemCount;            /* item rows                   */
  WORD switchCount;          /* switch rows                 */
  SpecialItemRow *items;     /* itemCount rows              */
  SpecialSwitchRow *switches; /* switchCount rows           */
};

/* ---- reading primitives ---- */

/* Bytes of the file at `path`; 0 when missing or empty. */
DWORD cfg_GetFileSize(const WCHAR *path);
/* True when the file has a section `name` (compared without case). */
BOOL cfg_HasSection(const WCHAR *path, const WCHAR *name);
/* The section of a model: its name with blanks, "/" and "-" as "_" when
 * the file has that section, else "default".  A new text, or null. */
WCHAR *cfg_ResolveSectionName(const WCHAR *path, const WCHAR *modelName);
/* The whole section as key=value lines each with its zero, ended by an
 * empty line; null when the file or the section is missing or empty. */
WCHAR *cfg_ReadSection(const WCHAR *path, const WCHAR *section);
void cfg_FreeSectionData(void *p);
/* cfg_FindKeyInSection: the rest of the first line that starts with
 * `search` (a key and "=", compared without case) and is longer than it,
 * into `value` (33 units): up to 32 units whole, longer ones cut to 31.
 * A search text of 47 units or more finds nothing.  1 when found. */
BOOL cfg_FindKeyInSection(const WCHAR *section, const WCHAR *search, WCHAR value[33]);
/* cfg_FindNthKey: from line `n` (from 1) the first line (or with `last`
 * the last one) longer than `prefix` that starts with it; *out a new copy
 * of the rest.  Answers the line number, 0 when none or *out was not
 * null on entry. */
int cfg_FindNthKey(int n, BOOL last, const WCHAR *section, const WCHAR *prefix, WCHAR **out);
/* cfg_ParseValueWord: a value word (any case) or a leading run of
 * decimal digits.  1 with *value, else 0. */
BOOL cfg_ParseValueWord(const WCHAR *text, INT32 *value);
/* The value of `key` in the model's section; a new text, or null. */
WCHAR *cfg_ReadModelString(const WCHAR *modelName, const WCHAR *path, const WCHAR *key);

/* ---- the model configuration file ---- */

/* cfg_BuildModelConfigPath: the driver directory followed by the chained
 * file name with what follows its last "." replaced by "cfg" (".cfg"
 * appended when it has no "."); a new text, or null for a bad argument
 * or a path of more than 260 units. */
WCHAR *cfg_BuildModelConfigPath(const WCHAR *driverDir, const WCHAR *chainedName);
/* cfg_ReadSpecialSection: the Special1 rows of the model's section; null
 * when the file, the section or memory is missing. */
SpecialSettings *cfg_ReadSpecialSection(const WCHAR *path, const WCHAR *modelName);
/* cfg_LoadSpecialSettings: as cfg_ReadSpecialSection when the file
 * exists, and the trace settings are read again (log_Initialize). */
SpecialSettings *cfg_LoadSpecialSettings(const WCHAR *modelName, const WCHAR *path);
void cfg_FreeSpecialSettings(SpecialSettings *s);
/* The COMMENT text of the model's section, or null. */
WCHAR *cfg_GetCommentText(const WCHAR *modelName, const WCHAR *path);

/* ---- lookups and applying ---- */

BOOL cfg_FindItemEntry(const SpecialSettings *s, WORD ddmid, INT32 *value, WORD *flags);
BOOL cfg_FindSwitchEntry(const SpecialSettings *s, WORD ddmid, INT32 *value, WORD *flags);
/* cfg_MapConfigValue: mode 0 needs flag 1 or 2, mode 1 flag 2; then the
 * item's value map.  1 with *out, 0 when nothing applies. */
BOOL cfg_MapConfigValue(int mode, WORD ddmid, WORD flags, INT32 value, INT32 *out);
WORD cfg_GetSpecialFlags(WORD ddmid, const SpecialSettings *s);
BOOL cfg_IsSpecialEnforced(WORD ddmid, const SpecialSettings *s);
/* cfg_SetItemValue: writes a number into an item in its own type and
 * size; refuses texts and LOGFONTs.  The item core's code (0 written). */
UINT cfg_SetItemValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, INT32 value);
/* cfg_ApplySpecialSettings: mode 0 default and enforced values, mode 1
 * enforced only: item rows first, then the items of every switch that is
 * on (so switches win).  An item that cannot be written is skipped.
 * Answers the number of items written. */
int cfg_ApplySpecialSettings(const SpecialSettings *s, DEVMODEW *devmode, BYTE *printerData, int mode);

}  // namespace pdrv

#endif /* PDRV_CORE_CONFIG_H */
