/*
 * kernel/resource.h - a module's resources: finding, loading, strings.
 *
 * Resources are compiled from a module's .rc script by plrc (see
 * pl/resdir.h) and read in place; a loaded resource stays valid while its
 * module is loaded.  Types and names are ids (MAKEINTRESOURCE) or texts,
 * compared without regard to case; "#123" is the id 123.
 *
 * Language choice when no language is asked (FindResource, LoadString,
 * FindResourceEx with LANG_NEUTRAL/SUBLANG_NEUTRAL): the thread's UI
 * language (SetThreadUILanguage), the user's UI language and the user's
 * default language of the machine profile, each of those with its
 * sub-language neutral, the neutral languages, English (United States),
 * then the first language the resource has.
 */
#ifndef PL_KERNEL_RESOURCE_H
#define PL_KERNEL_RESOURCE_H

#include "../wintypes.h"

/* Standard resource types. */
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_MANIFEST MAKEINTRESOURCE(24)
/* The W functions take WCHAR types, the A functions CHAR types; these
 * ids serve both (the W form is MAKEINTRESOURCEW of the same id). */
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#endif

/* Language ids used with resources. */
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef LANG_ENGLISH
#define LANG_ENGLISH 0x09
#endif
#ifndef LANG_JAPANESE
#define LANG_JAPANESE 0x11
#endif
#ifndef SUBLANG_NEUTRAL
#define SUBLANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_DEFAULT
#define SUBLANG_DEFAULT 0x01
#endif
#ifndef SUBLANG_SYS_DEFAULT
#define SUBLANG_SYS_DEFAULT 0x02
#endif
#ifndef SUBLANG_ENGLISH_US
#define SUBLANG_ENGLISH_US 0x01
#endif

/* The resource of that name and type (FindResource: name before type;
 * FindResourceEx: type before name, then the language).  An explicit
 * language must match exactly; LANG_NEUTRAL/SUBLANG_NEUTRAL chooses as the
 * file comment says.  NULL with ERROR_RESOURCE_DATA_NOT_FOUND (the module
 * has no resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
 * ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND or
 * ERROR_MOD_NOT_FOUND (no such module). */
PLAPI HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
PLAPI HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
PLAPI HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
PLAPI HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
/* The data of a found resource (hModule NULL: the program); NULL with
 * ERROR_INVALID_HANDLE when hResInfo is not a resource of that module. */
PLAPI HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
/* The first byte of loaded resource data (the data is read-only). */
PLAPI LPVOID WINAPI LockResource(HGLOBAL hResData);
/* The size in bytes of a found resource; 0 with ERROR_INVALID_HANDLE. */
PLAPI DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
/* Nothing to free: answers FALSE, as Windows does. */
PLAPI BOOL WINAPI FreeResource(HGLOBAL hResData);

/* String uID of the module's string table in the chosen language.
 * cchBufferMax characters (or bytes for the A form) are written at most,
 * the text cut to fit before a terminating NUL; answers the characters
 * (bytes) written without the NUL.  LoadStringW with cchBufferMax 0 stores
 * a read-only pointer to the text (not NUL-terminated) in *lpBuffer and
 * answers its length.  A missing string answers 0 (ERROR_RESOURCE_NAME_NOT_FOUND,
 * or the FindResource error), an empty buffer when one was given. */
PLAPI int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
PLAPI int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

/* The calling thread's UI language: set (0: back to the user's UI
 * language of the profile) and answer what is now in force. */
PLAPI LANGID WINAPI SetThreadUILanguage(LANGID LangId);
PLAPI LANGID WINAPI GetThreadUILanguage(void);

#endif /* PL_KERNEL_RESOURCE_H */
