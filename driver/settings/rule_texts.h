/*
 * rule_texts.h - the message texts that validation hands to its callers
 * instead of showing them: the notice of the settings a fix-up changed,
 * the confirmation of a page layout that does not fit, and the conflict
 * text that asks for it.
 */
#ifndef PDRV_RULE_TEXTS_H
#define PDRV_RULE_TEXTS_H

#include "rule_engine.h"
#include "validation.h"

namespace pdrv {

/* Answers of rule_GetConflictText. */
inline constexpr int kConflictTextError = 1;  /* error or bad argument          */
inline constexpr int kConflictTextFound = 11; /* conflict: *text the message    */
inline constexpr int kConflictTextNone = 12;  /* no conflict                    */
/* Bytes of the conflict text's buffer. */
inline constexpr DWORD kConflictTextBytes = 1024;

/* rule_FormatFixUpText: the lines of the items `ids` (`count`, 0: a
 * zero-terminated list) with their current values inserted into string
 * `message->stringId`, or (kFixUpBareList, or no message) the lines
 * alone.  An empty list, or one whose first line is empty, gives an empty
 * text.  1 with *text a new GlobalAlloc'd text; 0 for an empty text
 * (*text untouched); -1 when the text cannot be built. */
int rule_FormatFixUpText(HMODULE module, const RuleContext *rc, const FixUpMessage *message, const WORD *ids,
                         WORD count, WCHAR **text);

/* rule_FormatConfirmText: the layout confirmation of form `flags` bits
 * 0-3 (0: 716, 1: 715, 2: 714, 3: 713) with the items `others` (zero-
 * terminated); forms 0 and 1 also name the change and its value (none
 * when the change has no value), forms 2 and 3 not (`change` may then be
 * null).  At most `room` units (0: 1024).  True with *text a new
 * GlobalAlloc'd text. */
bool rule_FormatConfirmText(HMODULE module, const RuleContext *rc, WORD flags, const ItemChange *change,
                            const WORD *others, DWORD unitFlags, int room, WCHAR **text);

/* rule_GetConflictText: whether the page layout of the blocks fits
 * (rule_CheckLayoutFit): kConflictTextNone when it does;
 * kConflictTextFound with *text a new GlobalAlloc'd buffer of 1024 bytes
 * holding the confirmation (form 3 for an answer 13, form 2 for 14) when
 * it does not; kConflictTextError for a null argument, a failed check or
 * a text that cannot be built.  `message` gives the unit flags (may be
 * null); the printer handle is not needed. */
int rule_GetConflictText(HMODULE module, HANDLE printer, DriverContext *context, DEVMODEW *settings,
                         BYTE *printerData, const FixUpMessage *message, WCHAR **text);

}  // namespace pdrv

#endif /* PDRV_RULE_TEXTS_H */
