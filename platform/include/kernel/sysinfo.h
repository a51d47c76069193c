/*
 * kernel/sysinfo.h - what the running Windows says about itself: version,
 * processor and WOW64, computer name, its folders, the process's
 * environment, ids, command line and start-up information, and the
 * debugger output.
 *
 * Version, computer name and WOW64 come from the machine profile
 * (pl/root.h); the process's width is the width of the build.
 */
#ifndef PL_KERNEL_SYSINFO_H
#define PL_KERNEL_SYSINFO_H

#include "../wintypes.h"

/* ---- version --------------------------------------------------------- */

#define VER_PLATFORM_WIN32s 0        /* Win32s on Windows 3.1             */
#define VER_PLATFORM_WIN32_WINDOWS 1 /* Windows 95, 98, Me                */
#define VER_PLATFORM_WIN32_NT 2      /* Windows NT and its successors     */

#define VER_NT_WORKSTATION 1         /* wProductType values               */
#define VER_NT_DOMAIN_CONTROLLER 2
#define VER_NT_SERVER 3

#define VER_SUITE_SMALLBUSINESS 0x0001 /* wSuiteMask bits                 */
#define VER_SUITE_ENTERPRISE 0x0002
#define VER_SUITE_BACKOFFICE 0x0004
#define VER_SUITE_COMMUNICATIONS 0x0008
#define VER_SUITE_TERMINAL 0x0010
#define VER_SUITE_SMALLBUSINESS_RESTRICTED 0x0020
#define VER_SUITE_EMBEDDEDNT 0x0040
#define VER_SUITE_DATACENTER 0x0080
#define VER_SUITE_SINGLEUSERTS 0x0100
#define VER_SUITE_PERSONAL 0x0200
#define VER_SUITE_BLADE 0x0400
#define VER_SUITE_EMBEDDED_RESTRICTED 0x0800
#define VER_SUITE_SECURITY_APPLIANCE 0x1000
#define VER_SUITE_STORAGE_SERVER 0x2000
#define VER_SUITE_COMPUTE_SERVER 0x4000
#define VER_SUITE_WH_SERVER 0x8000

/* VerifyVersionInfo's type bits and VerSetConditionMask's conditions. */
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6 /* VER_SUITENAME: every bit asked for is present       */
#define VER_OR 7  /* VER_SUITENAME: at least one is                      */
#define VER_CONDITION_MASK 7
#define VER_NUM_BITS_PER_CONDITION_MASK 3

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize; /* set by the caller: 148 (or 156, EX form) */
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;       /* 9x: major, minor in the high word        */
  DWORD dwPlatformId;        /* VER_PLATFORM_*                           */
  CHAR szCSDVersion[128];    /* service pack text                        */
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize; /* 276 (or 284, EX form)                    */
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize; /* 156                                      */
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;           /* VER_SUITE_*                              */
  BYTE wProductType;         /* VER_NT_*                                 */
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize; /* 284                                      */
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

#ifdef __cplusplus
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFO");
static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEX");
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148, "OSVERSIONINFOEXA");
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276, "OSVERSIONINFOEXW");
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282, "OSVERSIONINFOEXW");
#endif

/* Low byte major, next byte minor; high word the build (NT) or the high
 * bit set (9x). */
PLAPI DWORD WINAPI GetVersion(void);
/* Fills the structure whose dwOSVersionInfoSize is one of the two sizes
 * of its width (basic or EX); any other size fails with
 * ERROR_INSUFFICIENT_BUFFER.  The EX size also fails so on the profiles
 * of systems that predate it (the 9x platform, NT before 4.0 SP6). */
PLAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
PLAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
/* Records the comparison `Condition` for the type bits of TypeMask in the
 * mask (three bits per type); Condition 0 leaves the mask as it is. */
PLAPI ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
/* Compares the running system with the fields of dwTypeMask.  Major,
 * minor, service pack major and minor are compared as one version number
 * (the first field that differs decides, with its condition).  FALSE with
 * ERROR_OLD_WIN_VERSION when it does not match, ERROR_BAD_ARGUMENTS for
 * an empty type mask or a type without a condition. */
PLAPI BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA lpVersionInformation, DWORD dwTypeMask,
                                     ULONGLONG dwlConditionMask);
PLAPI BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                                     ULONGLONG dwlConditionMask);

/* ---- processor and WOW64 ---------------------------------------------- */

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;                      /* obsolete alias                 */
    struct {
      WORD wProcessorArchitecture;      /* PROCESSOR_ARCHITECTURE_*       */
      WORD wReserved;
    };
  };
  DWORD dwPageSize;                     /* 4096                           */
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;                /* PROCESSOR_INTEL_* / AMD_X8664  */
  DWORD dwAllocationGranularity;        /* 65536                          */
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

#ifdef __cplusplus
static_assert(sizeof(SYSTEM_INFO) == (sizeof(void *) == 8 ? 48 : 36), "SYSTEM_INFO");
#endif

/* The processor as this process sees it (its own width). */
PLAPI void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
/* The processor as the system is (AMD64 under WOW64). */
PLAPI void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
/* *Wow64Process = TRUE when the process is a 32-bit one on a 64-bit
 * system (a 32-bit build on a profile with System64=1).  FALSE with
 * ERROR_INVALID_HANDLE for a value that is no process, with
 * ERROR_INVALID_PARAMETER for a NULL result pointer. */
PLAPI BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

/* ---- computer name and folders --------------------------------------- */

#define MAX_COMPUTERNAME_LENGTH 15

/* Copies the profile's computer name.  *nSize in: the buffer's size in
 * characters (bytes for A); out: the name's length.  Too small: FALSE,
 * ERROR_BUFFER_OVERFLOW, *nSize = the size needed with the terminator.
 * nSize NULL: ERROR_INVALID_PARAMETER. */
PLAPI BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
PLAPI BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

/* The folders: C:\Windows, C:\Windows\System32, C:\Windows\SysWOW64.
 * They answer the length copied (no terminator), or the size needed with
 * the terminator when uSize is too small (nothing copied).
 * GetSystemWow64Directory answers 0 with ERROR_CALL_NOT_IMPLEMENTED on a
 * 32-bit system. */
PLAPI UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize);
PLAPI UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize);
/* The temporary folder, full, with a trailing backslash: TMP, else TEMP,
 * else C:\Windows\Temp.  Same size protocol as the folders above. */
PLAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
PLAPI DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

/* ---- the environment -------------------------------------------------- */

/* The value of a variable (names without regard to case).  Answers its
 * length (no terminator), or the size needed with the terminator when
 * nSize is too small; 0 with ERROR_ENVVAR_NOT_FOUND when it is not set
 * (0 with NO_ERROR for an empty value). */
PLAPI DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
PLAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
/* Sets (lpValue NULL: removes) a variable of this process; its children
 * inherit it.  FALSE with ERROR_INVALID_PARAMETER for an empty name or
 * one with "=" after its first character. */
PLAPI BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
PLAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
/* Replaces every %NAME% of a set variable by its value; unknown names
 * stay as written.  Answers the size of the result with its terminator
 * (characters; bytes for A), also when nSize is too small (then nothing
 * is copied); 0 with ERROR_INVALID_PARAMETER for a NULL source. */
PLAPI DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
PLAPI DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
/* The whole environment as NAME=VALUE texts, each NUL-terminated, with an
 * empty one at the end; freed with FreeEnvironmentStrings. */
PLAPI LPCH WINAPI GetEnvironmentStrings(void);
PLAPI LPWCH WINAPI GetEnvironmentStringsW(void);
PLAPI BOOL WINAPI FreeEnvironmentStringsA(LPCH penv);
PLAPI BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv);
#define GetEnvironmentStringsA GetEnvironmentStrings

/* ---- the process ------------------------------------------------------ */

/* GetCurrentProcess(Id), GetCurrentThread(Id): kernel/process.h. */
/* The process's command line, its arguments quoted as Windows programs
 * expect them (CommandLineToArgvW gives them back); the program is named
 * by its Windows path when it lies inside the machine root. */
PLAPI LPSTR WINAPI GetCommandLineA(void);
PLAPI LPWSTR WINAPI GetCommandLineW(void);

/* STARTUPINFOA/W are in kernel/process.h. */
#include "process.h"

/* How the process was started: cb set, no flags (no window position, show
 * state or standard handles were given to it). */
PLAPI void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo);
PLAPI void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);

/* ---- the debugger output ---------------------------------------------- */

/* Appends the text as one line (a newline added when it has none) to the
 * machine root's debug.log, in one write so that lines of several
 * processes never interleave.  NULL writes nothing; never fails. */
PLAPI void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
PLAPI void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);

#endif /* PL_KERNEL_SYSINFO_H */
