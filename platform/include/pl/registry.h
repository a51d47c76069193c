/*
 * pl/registry.h - the registry's layer-internal interface (advapi32):
 * delayed renames, paths of keys by their root's name, and the .reg text
 * form that tools/machine reads and writes.
 */
#ifndef PL_REGISTRY_H
#define PL_REGISTRY_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace pl {

/* Appends one delayed rename (to empty: a delayed delete) to
 * HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\
 * PendingFileRenameOperations, REG_MULTI_SZ of pairs in the "\??\C:\..."
 * form, an empty second string for a delete, in one transaction.  from and
 * to are full Windows paths.  Answers a Windows error (ERROR_ACCESS_DENIED
 * for a caller who may not write HKLM). */
PL_INTERNAL LONG AppendPendingRename(std::u16string_view from, std::u16string_view to);

/* Opens (create: creates) a key by its full name, "HKEY_LOCAL_MACHINE\..."
 * or the short "HKLM\..." (HKCU, HKCR, HKU, HKCC likewise). */
PL_INTERNAL LONG RegOpenPath(std::u16string_view path, REGSAM samDesired, bool create, HKEY *out);

/* The .reg text ("Windows Registry Editor Version 5.00") of the key at
 * path and everything below it, lines ended with CR LF. */
PL_INTERNAL LONG RegExportText(std::u16string_view path, std::u16string *text);
/* Applies a .reg text: [key] creates, [-key] deletes a tree, "name"=-
 * deletes a value.  Stops at the first bad line, with its number and
 * reason in *err. */
PL_INTERNAL LONG RegImportText(std::u16string_view text, std::string *err);
/* The text of a .reg file's bytes: UTF-16LE after its mark, else UTF-8
 * (a UTF-8 mark skipped). */
PL_INTERNAL std::u16string RegDecodeFile(std::string_view bytes);
/* One value as a .reg line ("name"=data, @=data for the default). */
PL_INTERNAL std::u16string RegFormatValue(std::u16string_view name, DWORD type, std::string_view data);
/* Data of a .reg value text (after the '='): *type and *data, or false. */
PL_INTERNAL bool RegParseData(std::u16string_view text, DWORD *type, std::string *data);

}  // namespace pl

#endif /* PL_REGISTRY_H */
