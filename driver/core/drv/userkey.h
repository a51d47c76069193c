/*
 * userkey.h - the printer id (value PRNID), the per-user key it names
 * under HKCU, the values kept there, and the user settings record saved
 * per user or per printer.
 *
 * The per-user key is <root><32 hex digits of the id>[\<subkey>], the
 * root being the model description's registry root text (header entry
 * 33), which the caller passes.  Operations that write make and store the
 * printer's id when it has none; those that only read do not.
 */
#ifndef PDRV_CORE_USERKEY_H
#define PDRV_CORE_USERKEY_H

#include "records.h"

namespace pdrv {

inline constexpr DWORD kPrinterIdSize = 16;   /* bytes of PRNID            */
inline constexpr DWORD kUserKeyUnits = 520;   /* room of a per-user key path */

/* store_MakePrinterId: MD5 of the 8-byte time() and the printer name's
 * UTF-16 bytes (no terminator).  1 or 0. */
BOOL store_MakePrinterId(HANDLE printer, BYTE id[16]);
/* store_GetPrinterId: PRNID (16 bytes); 1 when stored. */
BOOL store_GetPrinterId(HANDLE printer, BYTE id[16]);
/* store_SetPrinterId: writes PRNID unless a value of that name exists
 * (then 1, the old id kept). */
BOOL store_SetPrinterId(HANDLE printer, const BYTE id[16]);
/* The stored id, made and stored first when missing. */
BOOL store_EnsurePrinterId(HANDLE printer, BYTE id[16]);

/* store_BuildUserKeyPath: root, the id in upper-case hex, "\" and the
 * subkey when given, into `out` (kUserKeyUnits).  0 when it does not fit. */
BOOL store_BuildUserKeyPath(const WCHAR *root, const BYTE id[16], const WCHAR *subkey, WCHAR *out);

/* store_OpenUserKey: opens (creating) the key; makes the id.  1 or 0. */
BOOL store_OpenUserKey(HANDLE printer, const WCHAR *root, const WCHAR *subkey, HKEY *key);
/* store_DeleteUserKey: deletes the key (no subkeys below it); 1 when deleted. */
BOOL store_DeleteUserKey(HANDLE printer, const WCHAR *root, const WCHAR *subkey);
/* store_SetUserValue: sets a value of the key; makes the id.  1 or 0. */
BOOL store_SetUserValue(HANDLE printer, const WCHAR *root, const BYTE *data, DWORD size, DWORD type,
                        const WCHAR *subkey, const WCHAR *name);
/* Results of the reads. */
inline constexpr int kUserValueRead = 0;     /* read                          */
inline constexpr int kUserValueMissing = 1;  /* no id, no key, no value       */
inline constexpr int kUserValueBad = -1;     /* bad arguments or no memory    */
/* store_QueryUserValue: the value into a new block (*data, *size; GlobalFree). */
int store_QueryUserValue(HANDLE printer, const WCHAR *root, BYTE **data, DWORD *size, const WCHAR *subkey,
                         const WCHAR *name);
/* store_GetUserValue: the value into `target`, at most `capacity` bytes. */
int store_GetUserValue(HANDLE printer, const WCHAR *root, BYTE *target, DWORD capacity, const WCHAR *subkey,
                       const WCHAR *name);

/* ---- the user settings record ---- */

/* store_InitUserSettingInfo: initial values of parts A and B: items 5150
 * and 5174 the default user text (empty with `emptyDefault`, else at most
 * 32 characters of `defaultText`), every other text empty, 5165, 5178,
 * 5146 and 5183 zero, 5169, 5171 and 5173 one.  The rest stays. */
BOOL store_InitUserSettingInfo(BOOL emptyDefault, const WCHAR *defaultText, BYTE *record);
/* store_ReadUserSettingInfo: the per-user record (at most 980 bytes, read
 * into a zeroed `out`); 1 when it exists and was read. */
BOOL store_ReadUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *out);
/* store_DeleteUserSettingInfo: deletes the per-user record; 1 when deleted. */
BOOL store_DeleteUserSettingInfo(HANDLE printer, const WCHAR *root);
/* store_SaveUserSettingInfo: mode 3 the printer's copy (chunked kind 3);
 * mode 0 the per-user value; mode 1 per user, keeping a stored part A;
 * mode 2 (and others) per user, keeping a stored part B. */
BOOL store_SaveUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *record, int mode);
/* store_LoadUserSettingInfo: the per-user record (unless `source` is 3),
 * else the printer's copy with part B reset, else initial values; older
 * versions upgraded with `flag`, unknown ones replaced by initial values. */
BOOL store_LoadUserSettingInfo(HANDLE printer, const WCHAR *root, BYTE *out, int source, BOOL flag,
                               BOOL emptyDefault, const WCHAR *defaultText);

}  // namespace pdrv

#endif /* PDRV_CORE_USERKEY_H */
