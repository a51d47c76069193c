/*
 * defaults.h - the settings defaults: the item handler table (which items
 * have built-in defaults, default callbacks and value checks), fresh
 * blocks filled with defaults, the per-item default and check entries,
 * the value lists of the settings pages and the application of all
 * defaults through the constraint engine.
 *
 * Items are read and written only through ddm_GetItem / ddm_SetItem.
 * Values handed out by devm_ComputeDefault are the caller's until
 * devm_FreeDefaultValue: a number in the low bytes of the INT_PTR, or for
 * types 6 and 9 a pointer to the text or LOGFONTW.
 */
#ifndef PDRV_DEFAULTS_H
#define PDRV_DEFAULTS_H

#include "driver_context.h"
#include "gdi/structs.h"
#include "value_helpers.h"
#include "value_list.h"

namespace pdrv {

/* Handler groups: twelve, one per item range; the number 12 ends the
 * group table. */
inline constexpr WORD kHandlerGroupCount = 12;
/* Spec flags besides kHandlerOwnList and kHandlerEntries. */
inline constexpr BYTE kHandlerDefault = 1; /* the handler gives the default  */
inline constexpr BYTE kHandlerCheck = 2;   /* the callback checks, op 2      */
inline constexpr BYTE kHandlerCheck16 = 16; /* the callback checks, op 16    */
/* Callback operations. */
inline constexpr WORD kOpDefault = 1;   /* give the default              */
inline constexpr WORD kOpCheck = 2;     /* check against the model       */
inline constexpr WORD kOpOwnList = 4;   /* describe the item's list      */
inline constexpr WORD kOpEntry = 8;     /* give one list entry           */
inline constexpr WORD kOpCheckAny = 16; /* check the value's plausibility */
/* Statuses of devm_ComputeDefault. */
inline constexpr int kDefaultOk = 0;        /* a value                         */
inline constexpr int kDefaultFailed = 1;    /* failure                         */
inline constexpr int kDefaultNone = 2;      /* the description file has none   */
inline constexpr int kDefaultNoMemory = 3;  /* out of memory                   */

/* A fixed default record. */
struct FixedDefault {
  BYTE flags;    /* bit 0: valid                        */
  WORD type;     /* value type                          */
  INT32 length;  /* -1: the type's natural size         */
  INT_PTR value; /* the number, or a text for type 6    */
};

/* One group of the handler table. */
struct HandlerGroup {
  WORD number;                 /* 0-11; 12 ends the table         */
  WORD first, last;            /* DDMID bounds                    */
  WORD location;               /* 0 DEVMODE, 1 extension, 2 PrinterData */
  WORD count;                  /* rows                            */
  const VlistHandlerRow *rows; /* in list order                   */
};

/* The argument of operation 1. */
struct DefaultArgs {
  const BYTE *printerData; /* the PrinterDataBlock, or null    */
  const WCHAR *deviceName; /* the device name, or null         */
  WORD type;               /* out: value type                  */
  INT_PTR value;           /* out: number or owned pointer     */
  INT32 size;              /* out: size in bytes               */
};
/* The argument of operations 2 and 16. */
struct CheckArgs {
  const void *value;       /* the value in its type's width (6: the text) */
  WORD type;               /* its type                                    */
  DEVMODEW *devmode;       /* the SettingsBlock                           */
  BYTE *printerData;       /* the PrinterDataBlock                        */
};

/* devm_FindHandlerGroup: the group with that number, null for none. */
const HandlerGroup *devm_FindHandlerGroup(WORD number);
/* devm_FindItemHandler: the handler row of an item, or null. */
const VlistHandlerRow *devm_FindItemHandler(WORD ddmid);

/* devm_BuildDefaults: clears and fills the given blocks with defaults
 * (group by group, 0-11).  Nonzero when the last item handled succeeded;
 * 0 when a group is missing. */
int devm_BuildDefaults(DriverContext *context, DEVMODEW *settings, BYTE *printerData, const WCHAR *deviceName);
/* devm_ComputeDefault: the default of one row.  Nonzero with the value;
 * 0 with *status kDefaultFailed, kDefaultNone or kDefaultNoMemory. */
int devm_ComputeDefault(DriverContext *context, const BYTE *printerData, const WCHAR *deviceName,
                        const VlistHandlerRow *row, INT_PTR *value, WORD *type, INT32 *size, int *status);
/* devm_FreeDefaultValue: releases a value of devm_ComputeDefault;
 * nonzero on success. */
int devm_FreeDefaultValue(const VlistHandlerRow *row, INT_PTR value, WORD type);
/* devm_GetItemDefault: 1 value returned, 2 the description file has
 * none, -1 no handler row or another failure.  devm_FreeItemDefault
 * releases the value. */
int devm_GetItemDefault(DriverContext *context, WORD ddmid, WORD *type, INT32 *size, INT_PTR *value);
int devm_FreeItemDefault(WORD ddmid, INT_PTR value, WORD type);
/* devm_ResetItemToDefault: writes the item's default; 1 also when there
 * is none (nothing written), else the write's success. */
int devm_ResetItemToDefault(DriverContext *context, DEVMODEW *settings, WORD ddmid, BYTE *printerData);
/* devm_CheckItemValue: checks the item's current value for `operation`
 * (2 or 16): by its handler's callback, or the description file's option
 * list.  Nonzero valid; 0 invalid, unreadable or without a row. */
int devm_CheckItemValue(DriverContext *context, WORD ddmid, DEVMODEW *devmode, BYTE *printerData, int operation);

/* ddm_SetItemValue: writes through the item core; `value` points to the
 * number in its type's width, or is the text (6) or LOGFONTW (9) itself.
 * A size of -1 is the size of the type and value.  TRUE when written. */
BOOL ddm_SetItemValue(WORD ddmid, DEVMODEW *settings, BYTE *printerData, INT32 size, WORD type, const void *value);

/* vlist_NewHeader: a new list with its header filled and the item's
 * handler row; for item 298 the header's argument is the double-zero list
 * of stamp names, in *stampNames (GlobalAlloc, the caller frees it).
 * Null when the item has no row, the names cannot be listed or the header
 * fails. */
ValueList *vlist_NewHeader(HANDLE printer, DriverContext *context, WORD ddmid, HMODULE module, DWORD flags,
                           const DEVMODEW *settings, const BYTE *printerData, const VlistHandlerRow **row,
                           WCHAR **stampNames);

/* vlist_Build: the value list of an item for a settings page: the header,
 * then each entry from the handler (operation 8) or from option n + 1 of
 * the description file (texts and text values copied, numbers in their
 * type's width; entry 2 of a control kind 6 list has no value); the user
 * size appended to the entry of value 256 of items 8, 1883 and 1824.
 * Null when the item has no row or a step fails.  `extra` is unused. */
ValueList *vlist_Build(HANDLE printer, DriverContext *context, WORD ddmid, HMODULE module, DWORD flags,
                       const VlistUnits *units, const DEVMODEW *settings, const BYTE *printerData,
                       const void *extra);

/* Results of devm_ApplyDefaultsWithRules. */
inline constexpr int kApplyDone = 1;     /* every item applied              */
inline constexpr int kApplyConflict = 2; /* a new conflict: call again      */
inline constexpr int kApplyFailed = -1;  /* failure (or a conflict that stays) */
/* Resource string that explains a conflict that stays. */
inline constexpr UINT kIdsDefaultConflict = 389;

/* devm_ApplyDefaultsWithRules: applies every item's current value through
 * the constraint engine in defaults mode.  On 2, *changed is the
 * zero-terminated list of items the engine changed (GlobalAlloc, the
 * caller frees it; null when none).  `lastConflict` carries the item of
 * the last conflict between calls. */
int devm_ApplyDefaultsWithRules(HMODULE module, HANDLE printer, DriverContext *context, DEVMODEW *settings,
                                BYTE *printerData, WORD **changed, HWND window, ConflictEntry *table,
                                WORD *lastConflict);

}  // namespace pdrv

#endif /* PDRV_DEFAULTS_H */
