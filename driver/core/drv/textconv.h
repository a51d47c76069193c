/*
 * textconv.h - text conversions of the settings data: UTF-16 to and from
 * the ANSI code pages (1252, 932 ...) and UTF-8.
 *
 * Every allocating function answers a GlobalAlloc block (zero-filled)
 * that the caller frees, or null.  Code page 0 (CP_ACP) is the machine's
 * ANSI code page.
 */
#ifndef PDRV_CORE_TEXTCONV_H
#define PDRV_CORE_TEXTCONV_H

#include <string>

#include "wintypes.h"

namespace pdrv {

/* util_ResolveCodePage: CP_UTF8 as it is; a non-zero code page that
 * GetCPInfo accepts as it is; anything else GetACP(). */
UINT util_ResolveCodePage(UINT codePage);

/* util_WideToMultiByte: `text` in the resolved code page, into a new
 * block of exactly its size; *outLength its bytes without the
 * terminator.  False (*out null, *outLength 0) for a bad argument, a
 * failed conversion or no memory. */
BOOL util_WideToMultiByte(const WCHAR *text, char **out, int *outLength, UINT codePage);
/* util_MultiByteToWide: the reverse; *outLength counts the terminator. */
BOOL util_MultiByteToWide(const char *text, WCHAR **out, int *outLength, UINT codePage);

/* util_MultiByteToWideChars: the characters of `text` in `codePage` (a
 * DBCS lead byte and its trail byte are one).  With a `capacity` above 0
 * and an `out` buffer, converts as many as fit before a terminator (a
 * surrogate pair is never split) and terminates.  Answers the count of
 * the whole text; 0 for a null text or one that cannot be converted. */
int util_MultiByteToWideChars(UINT codePage, WCHAR *out, const char *text, int capacity);
/* util_MultiByteToWideAlloc: count + 1 units holding the text; *count. */
WCHAR *util_MultiByteToWideAlloc(UINT codePage, const char *text, int *count);

/* util_WideToMultiByteChars: with `capacity` 0, the text's bytes in
 * `codePage` + 1; a null `out` with a positive capacity, or a negative
 * capacity, gives 0; else converts, terminates and answers bytes + 1 (0,
 * with "" in `out`, when bytes + 1 exceed the capacity). */
int util_WideToMultiByteChars(UINT codePage, const WCHAR *text, char *out, int capacity);
/* util_WideToMultiByteAlloc: bytes + 2 holding the text. */
char *util_WideToMultiByteAlloc(UINT codePage, const WCHAR *text);

/* util_WideToUtf8: util_WideToMultiByteChars for UTF-8. */
int util_WideToUtf8(const WCHAR *text, char *out, int capacity);
/* util_WideToUtf8Alloc: the UTF-8 text; *bytes its bytes without the
 * terminator (when given). */
char *util_WideToUtf8Alloc(const WCHAR *text, int *bytes);
/* util_AnsiToUtf8Alloc: ANSI text to UTF-8 through UTF-16; *bytes as above. */
char *util_AnsiToUtf8Alloc(const char *text, int *bytes);

/* util_WideToAnsiString: `text` in the ANSI code page (CP_ACP) into *out
 * ("" for a null or empty text); false when the conversion fails. */
bool util_WideToAnsiString(const WCHAR *text, std::string *out);

}  // namespace pdrv

#endif /* PDRV_CORE_TEXTCONV_H */
