/*
 * pl/msgtable.h - message tables of modules, as FormatMessage reads them
 * with FORMAT_MESSAGE_FROM_HMODULE.
 */
#ifndef PL_MSGTABLE_H
#define PL_MSGTABLE_H

#include <string>

#include "wintypes.h"

namespace pl {

/* The text of message messageId in module's message table (module NULL:
 * the program's own module) in languageId (0: the usual language choice).
 * Answers ERROR_SUCCESS with the text in *text (line breaks as stored,
 * inserts unexpanded), or ERROR_RESOURCE_TYPE_NOT_FOUND (no message
 * table), ERROR_MR_MID_NOT_FOUND (no such message) or
 * ERROR_RESOURCE_LANG_NOT_FOUND (not in that language). */
PL_INTERNAL DWORD ModuleMessage(HMODULE module, DWORD messageId, DWORD languageId, std::u16string *text);

}  // namespace pl

#endif /* PL_MSGTABLE_H */
