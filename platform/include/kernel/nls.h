/*
 * kernel/nls.h - code pages, locales and string comparison of the kernel
 * library.
 *
 * Code pages come from the machine profile (GetACP, GetOEMCP); locales
 * 1033 (en-US) and 1041 (ja-JP) are known, the user and system defaults
 * come from the profile's languages.
 */
#ifndef PL_KERNEL_NLS_H
#define PL_KERNEL_NLS_H

#include "../wintypes.h"

/* Code pages. */
#define CP_ACP 0         /* the system's ANSI code page                  */
#define CP_OEMCP 1       /* the system's OEM code page                   */
#define CP_MACCP 2       /* Macintosh code page (not supported here)     */
#define CP_THREAD_ACP 3  /* the calling thread's ANSI code page          */
#define CP_SYMBOL 42     /* symbol code page (not supported here)        */
#define CP_UTF7 65000    /* UTF-7 (not supported here)                   */
#define CP_UTF8 65001    /* UTF-8                                        */

/* MultiByteToWideChar flags. */
#define MB_PRECOMPOSED 0x00000001       /* precomposed characters (default) */
#define MB_COMPOSITE 0x00000002         /* decomposed characters          */
#define MB_USEGLYPHCHARS 0x00000004     /* glyphs for control characters  */
#define MB_ERR_INVALID_CHARS 0x00000008 /* fail on an undecodable byte    */

/* WideCharToMultiByte flags. */
#define WC_DISCARDNS 0x00000010          /* drop non-spacing characters   */
#define WC_SEPCHARS 0x00000020           /* separate non-spacing chars    */
#define WC_DEFAULTCHAR 0x00000040        /* default char for those        */
#define WC_ERR_INVALID_CHARS 0x00000080  /* UTF-8: fail on lone surrogate */
#define WC_COMPOSITECHECK 0x00000200     /* compose before converting     */
#define WC_NO_BEST_FIT_CHARS 0x00000400  /* no best fit: default instead  */

#define MAX_LEADBYTES 12     /* bytes of CPINFO.LeadByte (pairs, 0-ended)  */
#define MAX_DEFAULTCHAR 2    /* bytes of CPINFO.DefaultChar                */

typedef struct _cpinfo {
  UINT MaxCharSize;                /* longest character in bytes       */
  BYTE DefaultChar[MAX_DEFAULTCHAR]; /* replacement character (bytes)  */
  BYTE LeadByte[MAX_LEADBYTES];    /* lead-byte ranges, pairs, 0,0 ends */
} CPINFO, *LPCPINFO;

/* Locales. */
#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_JAPANESE_JAPAN 0x01
#define SORT_DEFAULT 0x0
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT) /* 0x800 */
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)     /* 0x400 */
#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)
#define LOCALE_INVARIANT MAKELCID(MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL), SORT_DEFAULT)

/* GetLocaleInfo modifiers (high bits of the LCTYPE). */
#define LOCALE_NOUSEROVERRIDE 0x80000000 /* ignore user overrides         */
#define LOCALE_USE_CP_ACP 0x40000000     /* A form: use the ANSI code page */
#define LOCALE_RETURN_NUMBER 0x20000000  /* answer a DWORD, not a text     */

/* GetLocaleInfo fields. */
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_SNATIVELANGNAME 0x00000004
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SABBREVCTRYNAME 0x00000007
#define LOCALE_SNATIVECTRYNAME 0x00000008
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_IDIGITS 0x00000011
#define LOCALE_ILZERO 0x00000012
#define LOCALE_SCURRENCY 0x00000014
#define LOCALE_SINTLSYMBOL 0x00000015
#define LOCALE_ICURRDIGITS 0x00000019
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SLONGDATE 0x00000020
#define LOCALE_IDATE 0x00000021
#define LOCALE_ILDATE 0x00000022
#define LOCALE_ITIME 0x00000023
#define LOCALE_S1159 0x00000028
#define LOCALE_S2359 0x00000029
#define LOCALE_SPOSITIVESIGN 0x00000050
#define LOCALE_SNEGATIVESIGN 0x00000051
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_STIMEFORMAT 0x00001003
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IPAPERSIZE 0x0000100A
#define LOCALE_IFIRSTDAYOFWEEK 0x0000100C

/* CompareString flags and results. */
#define NORM_IGNORECASE 0x00000001     /* fold case                       */
#define NORM_IGNORENONSPACE 0x00000002 /* ignore diacritics               */
#define NORM_IGNORESYMBOLS 0x00000004  /* ignore symbols and punctuation  */
#define NORM_IGNOREKANATYPE 0x00010000 /* hiragana = katakana             */
#define NORM_IGNOREWIDTH 0x00020000    /* full width = half width         */
#define SORT_STRINGSORT 0x00001000     /* hyphen, apostrophe are symbols  */
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

/* The ANSI and OEM code pages of the machine profile. */
PLAPI UINT WINAPI GetACP(void);
PLAPI UINT WINAPI GetOEMCP(void);
/* TRUE for a code page MultiByteToWideChar converts (CP_ACP etc. too). */
PLAPI BOOL WINAPI IsValidCodePage(UINT CodePage);
/* Size, default character and lead-byte ranges of a code page; FALSE +
 * ERROR_INVALID_PARAMETER for an unknown one or a NULL pointer. */
PLAPI BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
/* TRUE when TestChar is a lead byte in the ANSI code page (or CodePage). */
PLAPI BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
PLAPI BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);

/* Converts cbMultiByte bytes (-1: through the terminator, which is then
 * counted) into lpWideCharStr of cchWideChar characters.  cchWideChar 0
 * answers the size needed.  Answers the characters written, or 0 with
 * ERROR_INSUFFICIENT_BUFFER (output too small; the buffer holds what fit),
 * ERROR_NO_UNICODE_TRANSLATION (MB_ERR_INVALID_CHARS and an undecodable
 * byte, a lead byte at the end included), ERROR_INVALID_FLAGS or
 * ERROR_INVALID_PARAMETER (NULL input, length 0, unknown code page). */
PLAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar);
/* The reverse; lpDefaultChar replaces unmappable characters (default the
 * code page's '?') and *lpUsedDefaultChar tells whether that happened.
 * WC_NO_BEST_FIT_CHARS turns off best fit, so only exact mappings pass.
 * For CP_UTF8 both pointers must be NULL (else ERROR_INVALID_PARAMETER) and
 * only WC_ERR_INVALID_CHARS is a valid flag. */
PLAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                                     LPBOOL lpUsedDefaultChar);

/* Languages and locales of the machine profile. */
PLAPI LANGID WINAPI GetUserDefaultLangID(void);
PLAPI LANGID WINAPI GetSystemDefaultLangID(void);
PLAPI LANGID WINAPI GetUserDefaultUILanguage(void);
PLAPI LCID WINAPI GetUserDefaultLCID(void);
PLAPI LCID WINAPI GetSystemDefaultLCID(void);
PLAPI LCID WINAPI GetThreadLocale(void);
/* One field of a locale as text (with LOCALE_RETURN_NUMBER: a DWORD in
 * the buffer).  cchData 0 answers the size, terminator included.  Answers
 * the characters written with the terminator, or 0 with
 * ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS (unknown field) or
 * ERROR_INVALID_PARAMETER (unknown locale, NULL buffer with room). */
PLAPI int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
PLAPI int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);

/* Compares two texts in the word-sort order of Windows (cchCount -1: up to
 * the terminator).  Answers CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN,
 * or 0 with ERROR_INVALID_PARAMETER (NULL text) or ERROR_INVALID_FLAGS. */
PLAPI int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, PCWCH lpString1, int cchCount1, PCWCH lpString2,
                                int cchCount2);
PLAPI int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, PCCH lpString1, int cchCount1, PCCH lpString2,
                                int cchCount2);

#ifdef __cplusplus
static_assert(sizeof(CPINFO) == 20, "CPINFO");
#endif

#endif /* PL_KERNEL_NLS_H */
