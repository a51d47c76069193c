/*
 * kernel/text.h - string functions of the kernel library: the lstr* and
 * Char* families, the C string functions on WCHAR texts, the printf
 * family with the Windows meaning of its conversions, wsprintf and
 * FormatMessage.
 *
 * The C string functions are C++ overloads taking const WCHAR * (C++
 * linkage), so they never clash with the C library's wchar_t functions.
 * In a wide function %s and %c take wide arguments and %S and %C narrow
 * ones; in a narrow function the other way round; %hs/%hc are always
 * narrow and %ls/%lc/%ws/%wc always wide.  Narrow texts are in the ANSI
 * code page.
 */
#ifndef PL_KERNEL_TEXT_H
#define PL_KERNEL_TEXT_H

#include <stdarg.h>

#include "../wintypes.h"

/* ---- lstr* (locale-aware comparison: CompareString word sort) ---------- */

/* Length in characters (bytes for A); 0 for NULL. */
PLAPI int WINAPI lstrlenA(LPCSTR lpString);
PLAPI int WINAPI lstrlenW(LPCWSTR lpString);
/* Copies with the terminator; NULL for a NULL argument. */
PLAPI LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
PLAPI LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
/* Copies at most iMaxLength - 1 characters and always terminates (when
 * iMaxLength > 0); NULL for a NULL argument. */
PLAPI LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
PLAPI LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
/* Appends; NULL for a NULL argument. */
PLAPI LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
PLAPI LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
/* -1, 0 or 1 in the word-sort order of the user locale (lower case before
 * upper case; hyphen and apostrophe weigh only when all else is equal).
 * NULL sorts before any text. */
PLAPI int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
PLAPI int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
PLAPI int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
PLAPI int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

/* ---- Char* ------------------------------------------------------------ */

/* Upper- or lower-cases a text in place and answers it; a pointer whose
 * high word is zero is a single character, answered converted in the low
 * word.  Double-byte characters of the ANSI code page stay as they are. */
PLAPI LPSTR WINAPI CharUpperA(LPSTR lpsz);
PLAPI LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
PLAPI LPSTR WINAPI CharLowerA(LPSTR lpsz);
PLAPI LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
/* The same on cchLength characters; answers the number processed. */
PLAPI DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
PLAPI DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
PLAPI DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
PLAPI DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
/* The next character (stays on the terminator) and the previous one
 * (stays on lpszStart), double-byte aware in the ANSI code page. */
PLAPI LPSTR WINAPI CharNextA(LPCSTR lpsz);
PLAPI LPWSTR WINAPI CharNextW(LPCWSTR lpsz);
PLAPI LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
PLAPI LPWSTR WINAPI CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);
/* Character classes (letters of the case tables, decimal digits). */
PLAPI BOOL WINAPI IsCharAlphaW(WCHAR ch);
PLAPI BOOL WINAPI IsCharAlphaA(CHAR ch);
PLAPI BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
PLAPI BOOL WINAPI IsCharAlphaNumericA(CHAR ch);
PLAPI BOOL WINAPI IsCharUpperW(WCHAR ch);
PLAPI BOOL WINAPI IsCharLowerW(WCHAR ch);

/* ---- wsprintf (1024-character limit, no floating point) ----------------- */

/* Formats at most 1023 characters and the terminator into lpOut; answers
 * the characters stored.  Conversions: c C d i u x X p s S with h, l, w, I
 * (pointer size), I64; flags - # 0; width; precision (for numbers a
 * minimum of digits, 0 meaning 1).  Any other character after % is copied
 * (%% gives %); %hc/%lc of a zero character write nothing. */
PLAPI int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
PLAPI int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
PLAPI int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);
PLAPI int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);

/* ---- FormatMessage ------------------------------------------------------ */

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100 /* LocalAlloc the result  */
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200  /* %1.. copied unchanged  */
#define FORMAT_MESSAGE_FROM_STRING 0x00000400     /* lpSource is the text   */
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800    /* lpSource's message table */
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000     /* the system's messages  */
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000  /* Arguments: DWORD_PTR[] */
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF  /* line width; 0xFF: no
                                                     soft line breaks      */

/* Formats a message: the text itself (FROM_STRING), a module's message
 * (FROM_HMODULE) or a system error text (FROM_SYSTEM; HRESULTs of
 * FACILITY_WIN32 too).  Inserts %1..%99 with an optional !printf format!
 * (default !s!) take Arguments in order (or from the array); %n is a line
 * break, %0 ends the text without one, %t a tab, %r a carriage return, and
 * % before any other character gives that character.  Answers the
 * characters stored without the terminator, or 0 with
 * ERROR_INSUFFICIENT_BUFFER (nSize too small), ERROR_MR_MID_NOT_FOUND (no
 * such message), ERROR_RESOURCE_LANG_NOT_FOUND (no text in that language),
 * ERROR_INVALID_PARAMETER (no source, no buffer, inserts without
 * arguments).  With ALLOCATE_BUFFER, lpBuffer points to the pointer that
 * receives a LocalAlloc'd text of at least nSize characters (LocalFree). */
PLAPI DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                  LPWSTR lpBuffer, DWORD nSize, va_list *Arguments);
PLAPI DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                  LPSTR lpBuffer, DWORD nSize, va_list *Arguments);

/* ---- C run-time printf family (narrow forms, C linkage) ---------------- */

/* Formats into count characters: the result is terminated when shorter
 * than count; with exactly count characters it is not; longer, count
 * characters are stored unterminated and -1 is answered. */
PLAPI int _snprintf(char *buffer, size_t count, const char *format, ...);
PLAPI int _vsnprintf(char *buffer, size_t count, const char *format, va_list argptr);

#ifdef __cplusplus

/* The C library's wchar_t functions are declared first, so that the std::
 * names taken from them stay single and unambiguous. */
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#define PL_CRT_API __attribute__((visibility("default")))

/* ---- C string functions on WCHAR texts (C++ overloads) ----------------- */

PL_CRT_API size_t wcslen(const WCHAR *s);
PL_CRT_API size_t wcsnlen(const WCHAR *s, size_t maxCount);
PL_CRT_API WCHAR *wcscpy(WCHAR *dst, const WCHAR *src);
/* Copies at most count characters; pads with zeros; no terminator when
 * src has count characters or more (as in C). */
PL_CRT_API WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t count);
PL_CRT_API WCHAR *wcscat(WCHAR *dst, const WCHAR *src);
/* Appends at most count characters and a terminator. */
PL_CRT_API WCHAR *wcsncat(WCHAR *dst, const WCHAR *src, size_t count);
/* Ordinal comparisons by code unit: negative, zero or positive. */
PL_CRT_API int wcscmp(const WCHAR *a, const WCHAR *b);
PL_CRT_API int wcsncmp(const WCHAR *a, const WCHAR *b, size_t count);
/* Ordinal after folding both to lower case. */
PL_CRT_API int _wcsicmp(const WCHAR *a, const WCHAR *b);
PL_CRT_API int wcsicmp(const WCHAR *a, const WCHAR *b);
PL_CRT_API int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t count);
PL_CRT_API const WCHAR *wcschr(const WCHAR *s, WCHAR c);
PL_CRT_API WCHAR *wcschr(WCHAR *s, WCHAR c);
PL_CRT_API const WCHAR *wcsrchr(const WCHAR *s, WCHAR c);
PL_CRT_API WCHAR *wcsrchr(WCHAR *s, WCHAR c);
PL_CRT_API const WCHAR *wcsstr(const WCHAR *s, const WCHAR *sub);
PL_CRT_API WCHAR *wcsstr(WCHAR *s, const WCHAR *sub);
/* Numbers as on Windows, where long is 32-bit: leading blanks, a sign,
 * base 0 (prefix 0x / 0 chooses) or 2..36 (16 also takes 0x); an overflow
 * answers the limit (ULONG: 0xFFFFFFFF; LONG: LONG_MIN/LONG_MAX) with
 * errno ERANGE; *end (if given) points after the number, or at s when
 * there is none. */
PL_CRT_API ULONG wcstoul(const WCHAR *s, WCHAR **end, int base);
PL_CRT_API LONG wcstol(const WCHAR *s, WCHAR **end, int base);
PL_CRT_API int _wtoi(const WCHAR *s);
PL_CRT_API LONG _wtol(const WCHAR *s);
/* Number to text in radix 2..36 (a minus sign only for radix 10). */
PL_CRT_API WCHAR *_itow(int value, WCHAR *buffer, int radix);
PL_CRT_API WCHAR *_ultow(ULONG value, WCHAR *buffer, int radix);
/* Case of one character (the layer's case tables). */
PL_CRT_API WCHAR towupper(WCHAR c);
PL_CRT_API WCHAR towlower(WCHAR c);
PL_CRT_API WCHAR *_wcsupr(WCHAR *s);
PL_CRT_API WCHAR *_wcslwr(WCHAR *s);

/* swprintf and vswprintf: formats into count characters, always
 * terminated (when count > 0); a result that does not fit is cut and -1
 * answered.  _snwprintf and _vsnwprintf: as _snprintf (no terminator when
 * the result fills the buffer exactly, -1 when it is longer).  The full
 * conversion set: c C d i o u x X e E f F g G a A p s S, sizes h l ll w I
 * I32 I64 j z t L, flags - + blank # 0, width and precision (* too); %n
 * is refused (writes nothing). */
PL_CRT_API int swprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);
PL_CRT_API int vswprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr);
PL_CRT_API int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);
PL_CRT_API int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr);

#endif /* __cplusplus */

#endif /* PL_KERNEL_TEXT_H */
