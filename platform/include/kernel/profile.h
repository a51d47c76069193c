/*
 * kernel/profile.h - the profile-string (ini file) functions of the kernel
 * library.
 *
 * A file name without a folder is in the Windows folder (C:\Windows); a
 * NULL file name is win.ini there.  Sections and keys compare without
 * case; lines starting with ';' are comments.  Files are ANSI in the
 * profile's code page, or UTF-16LE (or UTF-8) with a byte-order mark, and
 * keep their encoding when rewritten; a new file is ANSI.  A rewrite goes
 * to a temporary file in the same folder that then replaces the old one,
 * so a reader sees the old or the new file, never a torn one; writers of
 * the machine are serialised.
 */
#ifndef PL_KERNEL_PROFILE_H
#define PL_KERNEL_PROFILE_H

#include "../wintypes.h"

/* GetPrivateProfileString: the value of lpKeyName in lpAppName, one pair
 * of surrounding quotes (' or ") removed, or lpDefault (NULL: "") with its
 * trailing blanks removed.  lpAppName NULL: the section names; lpKeyName
 * NULL: the section's keys; both as NUL-terminated names followed by one
 * more NUL.  Answers the characters copied without the final NUL; a value
 * cut to fit answers nSize - 1, a cut list nSize - 2 (the list still ends
 * in two NULs).  A missing file gives the default with
 * ERROR_FILE_NOT_FOUND as last error. */
PLAPI DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                            LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
PLAPI DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                            LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
/* GetPrivateProfileInt: the value's leading decimal number (blanks and a
 * sign allowed; no digits: 0), or nDefault when the key is missing or
 * empty. */
PLAPI UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
PLAPI UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
/* GetPrivateProfileSection: every line of the section ("key=value" or the
 * bare line), in the list form of GetPrivateProfileString. */
PLAPI DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                             LPCSTR lpFileName);
PLAPI DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                             LPCWSTR lpFileName);
PLAPI DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
PLAPI DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
/* WritePrivateProfileString: sets the key (creating section, key and
 * file); lpString NULL deletes the key, lpKeyName NULL the section.  All
 * three NULL is the flush form: nothing is cached here, and it answers
 * FALSE as Windows does. */
PLAPI BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                             LPCSTR lpFileName);
PLAPI BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                             LPCWSTR lpFileName);
/* WritePrivateProfileSection: replaces the section's lines with lpString
 * (NUL-terminated lines, ending in an empty one); NULL deletes it. */
PLAPI BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
PLAPI BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
/* The same on C:\Windows\win.ini. */
PLAPI DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                     DWORD nSize);
PLAPI DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                     LPWSTR lpReturnedString, DWORD nSize);
PLAPI BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);
PLAPI BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString);
PLAPI UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
PLAPI UINT WINAPI GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);

#endif /* PL_KERNEL_PROFILE_H */
