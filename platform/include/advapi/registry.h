/*
 * advapi/registry.h - the registry: keys, values and the predefined roots.
 *
 * Keys live in hive files of the machine root (see registry_store.cpp):
 * HKEY_LOCAL_MACHINE is the machine hive, HKEY_CURRENT_USER the hive of
 * the process's user (also HKEY_USERS\<SID>), HKEY_CLASSES_ROOT the merged
 * view of HKLM\SOFTWARE\Classes and the user's Software\Classes, and
 * HKEY_CURRENT_CONFIG an alias of HKLM\SYSTEM\CurrentControlSet\Hardware
 * Profiles\Current.  Names compare without case and keep their case.
 *
 * Every function answers a Windows error code (ERROR_SUCCESS on success)
 * and leaves the last error alone, as Windows' registry functions do.
 * Common answers: ERROR_INVALID_HANDLE (hKey is not an open key),
 * ERROR_FILE_NOT_FOUND (no such key or value), ERROR_KEY_DELETED (the key
 * behind hKey was deleted), ERROR_ACCESS_DENIED (hKey was not opened for
 * the access the call needs, or the caller may not write that hive).
 */
#ifndef PL_ADVAPI_REGISTRY_H
#define PL_ADVAPI_REGISTRY_H

#include "../wintypes.h"

/* Predefined keys, with Windows' (sign-extended) values. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
#define HKEY_PERFORMANCE_DATA ((HKEY)(ULONG_PTR)((LONG)0x80000004))
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)((LONG)0x80000005))
#define HKEY_DYN_DATA ((HKEY)(ULONG_PTR)((LONG)0x80000006))

/* The standard and generic access rights are in wintypes.h. */

/* Key access rights. */
#define KEY_QUERY_VALUE 0x0001        /* read values                      */
#define KEY_SET_VALUE 0x0002          /* write and delete values          */
#define KEY_CREATE_SUB_KEY 0x0004     /* create subkeys                   */
#define KEY_ENUMERATE_SUB_KEYS 0x0008 /* enumerate subkeys                */
#define KEY_NOTIFY 0x0010             /* change notifications             */
#define KEY_CREATE_LINK 0x0020        /* symbolic links (not kept here)   */
#define KEY_WOW64_64KEY 0x0100        /* the 64-bit view                  */
#define KEY_WOW64_32KEY 0x0200        /* the 32-bit view                  */
#define KEY_WOW64_RES 0x0300          /* both view bits                   */
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & (~SYNCHRONIZE))
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & (~SYNCHRONIZE))
#define KEY_EXECUTE ((KEY_READ) & (~SYNCHRONIZE))
#define KEY_ALL_ACCESS                                                                                       \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |     \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                          \
   (~SYNCHRONIZE))

/* Value types. */
#define REG_NONE 0                        /* no type                        */
#define REG_SZ 1                          /* UTF-16 text                    */
#define REG_EXPAND_SZ 2                   /* text with %VARIABLES%          */
#define REG_BINARY 3                      /* bytes                          */
#define REG_DWORD 4                       /* 32-bit little-endian           */
#define REG_DWORD_LITTLE_ENDIAN 4         /* the same                       */
#define REG_DWORD_BIG_ENDIAN 5            /* 32-bit big-endian              */
#define REG_LINK 6                        /* symbolic link target           */
#define REG_MULTI_SZ 7                    /* texts, each ended, then an end */
#define REG_RESOURCE_LIST 8               /* hardware resources             */
#define REG_FULL_RESOURCE_DESCRIPTOR 9    /* hardware resources             */
#define REG_RESOURCE_REQUIREMENTS_LIST 10 /* hardware resources             */
#define REG_QWORD 11                      /* 64-bit little-endian           */
#define REG_QWORD_LITTLE_ENDIAN 11        /* the same                       */

/* RegCreateKeyEx options and dispositions. */
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L       /* accepted; kept like any key */
#define REG_OPTION_CREATE_LINK 0x00000002L    /* refused                    */
#define REG_OPTION_BACKUP_RESTORE 0x00000004L /* refused                    */
#define REG_OPTION_OPEN_LINK 0x00000008L      /* accepted, no links exist   */
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

typedef LONG LSTATUS;

/* Opening and creating.  lpSubKey is a path of names separated by single
 * backslashes (one trailing backslash is allowed; a leading one gives
 * ERROR_BAD_PATHNAME); NULL or "" opens hKey itself anew.  A name longer
 * than 255 characters gives ERROR_INVALID_PARAMETER.  samDesired is
 * checked: write access to a machine key by a non-administrator gives
 * ERROR_ACCESS_DENIED.  KEY_WOW64_32KEY / KEY_WOW64_64KEY pick the view of
 * HKLM\SOFTWARE (a 32-bit process on a 64-bit system sees the 32-bit one).
 * RegOpenKey/RegCreateKey open with KEY_ALL_ACCESS where allowed, else
 * with what the caller may have. */
PLAPI LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
PLAPI LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
PLAPI LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
PLAPI LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
/* Opens the key, creating it and any missing parents; *lpdwDisposition
 * (optional) says REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.  Creating
 * needs KEY_CREATE_SUB_KEY on the parent.  lpSecurityAttributes is
 * accepted and not kept (keys carry no descriptors here). */
PLAPI LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const SECURITY_ATTRIBUTES *lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition);
PLAPI LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const SECURITY_ATTRIBUTES *lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition);
PLAPI LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
PLAPI LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
/* The key of the process's user (as HKEY_CURRENT_USER). */
PLAPI LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult);
/* Closes a key; a predefined key is accepted and stays usable. */
PLAPI LSTATUS WINAPI RegCloseKey(HKEY hKey);
/* Every change is committed when its call returns; this also moves the
 * hive's log into the hive file. */
PLAPI LSTATUS WINAPI RegFlushKey(HKEY hKey);

/* Values.  Data is kept exactly as given (a REG_SZ without terminator
 * stays without).  The size protocol: lpData NULL answers the size in
 * *lpcbData; a buffer too small answers ERROR_MORE_DATA with the size
 * needed in *lpcbData.  lpValueName NULL or "" is the key's default value.
 * The A forms convert REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data through
 * the ANSI code page and count their sizes in ANSI bytes. */
PLAPI LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);
PLAPI LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);
/* lpData NULL with cbData > 0 gives ERROR_NOACCESS. */
PLAPI LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE *lpData, DWORD cbData);
PLAPI LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE *lpData, DWORD cbData);
/* The default value of subkey lpSubKey (hKey itself for NULL or ""), as
 * text: "" when it has none; *lpcbData in bytes with the same protocol. */
PLAPI LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData);
PLAPI LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
/* Sets the default value of lpSubKey (created if missing) to the text
 * lpData and its terminator; dwType must be REG_SZ (else
 * ERROR_INVALID_PARAMETER); cbData is ignored, as Windows ignores it. */
PLAPI LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
PLAPI LSTATUS WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
/* ERROR_FILE_NOT_FOUND when there is no such value. */
PLAPI LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
PLAPI LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

/* Enumeration by index (0, 1, ...; ERROR_NO_MORE_ITEMS past the end).
 * Subkeys come in the order of their upper-cased names, values in the
 * order they were created; the order is the same on every call, and after
 * a deletion an enumeration restarted at 0 sees every remaining entry.
 * Name buffers count characters with room for the terminator; on success
 * the count is the name's length without it.  A name buffer too small
 * gives ERROR_MORE_DATA. */
PLAPI LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
PLAPI LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
PLAPI LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
PLAPI LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
/* Name and data of value dwIndex; lpData/lpcbData follow the size
 * protocol of RegQueryValueEx. */
PLAPI LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
PLAPI LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
/* Counts and longest lengths (names in characters without terminator,
 * data in bytes) and the last write time; every out pointer optional. */
PLAPI LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
PLAPI LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

/* Deleting.  RegDeleteKey removes a key without subkeys (one with
 * subkeys: ERROR_ACCESS_DENIED, as Windows answers); NULL or "" deletes
 * hKey itself.  A handle still open on a deleted key answers
 * ERROR_KEY_DELETED.  RegDeleteTree removes lpSubKey with all it
 * holds, or, for NULL, every value and subkey of hKey (hKey stays). */
PLAPI LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
PLAPI LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
PLAPI LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
PLAPI LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

#endif /* PL_ADVAPI_REGISTRY_H */
