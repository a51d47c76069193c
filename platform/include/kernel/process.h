/*
 * kernel/process.h - threads and processes.
 *
 * Threads: CreateThread (stack size, CREATE_SUSPENDED), ResumeThread,
 * ExitThread, GetExitCodeThread, priorities.  A thread's handle stays valid
 * and waitable after the thread ends and signals at its end; a thread that
 * ends abandons the mutexes it owns.  The layer has no TerminateThread and
 * no SuspendThread: a thread killed from outside could leave a critical
 * section, a mutex or the heap lock held.  Stop a thread through a stop
 * event its waits include, join it with a bounded wait, and leave it
 * detached (closing its handle is harmless) if it outlives the bound.
 *
 * Processes: CreateProcessA/W start only programs installed in the machine
 * root (its system folder and other folders of its drives), never a host
 * program.  Without an application name the program is the first token of
 * the command line, quoted or not (never a shorter prefix of it); a name
 * without a folder is looked for in the system folder (SysWOW64 for a
 * 32-bit process), the Windows folder and the current directory; ".exe" is
 * added when the name has no extension.  A child inherits the machine root
 * and the logon session; an environment block passed by the parent that
 * sets PL_SESSION chooses another.  Process handles are waitable.
 */
#ifndef PL_KERNEL_PROCESS_H
#define PL_KERNEL_PROCESS_H

#include "../wintypes.h"

typedef DWORD(WINAPI *PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

/* Creation flags of threads and processes. */
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_BREAKAWAY_FROM_JOB 0x01000000u
#define CREATE_DEFAULT_ERROR_MODE 0x04000000u
#define CREATE_NO_WINDOW 0x08000000u

/* Thread priorities. */
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

/* Access rights of jobs (OpenJobObject). */
#define JOB_OBJECT_QUERY 0x0004u
#define JOB_OBJECT_ALL_ACCESS 0x001F003Fu

/* STARTUPINFO flags. */
#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

typedef struct _STARTUPINFOA {
  DWORD cb;               /* sizeof the structure                      */
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;          /* STARTF_*                                  */
  WORD wShowWindow;       /* SW_* when STARTF_USESHOWWINDOW            */
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;        /* waitable; GetExitCodeProcess              */
  HANDLE hThread;         /* the main thread (signals with the process) */
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
#ifdef __cplusplus
static_assert(sizeof(STARTUPINFOW) == (sizeof(void *) == 8 ? 104 : 68), "STARTUPINFOW");
static_assert(sizeof(PROCESS_INFORMATION) == (sizeof(void *) == 8 ? 24 : 16), "PROCESS_INFORMATION");
#endif

/* Threads.  dwStackSize is a commit size: every thread gets at least the
 * layer's default stack (1 MiB), larger requests are honoured.  The thread
 * id is written to *lpThreadId when given.  CREATE_SUSPENDED: the thread
 * starts at ResumeThread. */
PLAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                 DWORD dwCreationFlags, LPDWORD lpThreadId);
/* Answers the previous suspend count (0 for a running thread); -1 on error. */
PLAPI DWORD WINAPI ResumeThread(HANDLE hThread);
/* Ends the calling thread with that code (its handle signals). */
PLAPI void WINAPI ExitThread(DWORD dwExitCode);
/* STILL_ACTIVE while the thread runs, then its exit code. */
PLAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
/* Pseudo-handles (-2 and -1) and ids of the caller. */
PLAPI HANDLE WINAPI GetCurrentThread(void);
PLAPI DWORD WINAPI GetCurrentThreadId(void);
PLAPI HANDLE WINAPI GetCurrentProcess(void);
PLAPI DWORD WINAPI GetCurrentProcessId(void);
PLAPI DWORD WINAPI GetThreadId(HANDLE Thread);
/* Priorities are recorded and answered exactly; a lower one is applied
 * to the thread, a higher one only where the system permits (the call
 * succeeds either way).  Other values: ERROR_INVALID_PARAMETER. */
PLAPI BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
PLAPI int WINAPI GetThreadPriority(HANDLE hThread);

/* Processes. */
PLAPI BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation);
PLAPI BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation);
/* STILL_ACTIVE (259) while the process runs, then its exit code (the full
 * 32 bits when it ended by ExitProcess or TerminateProcess). */
PLAPI BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
/* Ends the process: module detach and static clean-up run. */
PLAPI void WINAPI ExitProcess(UINT uExitCode);
/* Only the calling process (GetCurrentProcess or a handle to itself):
 * ends it at once, without clean-up.  Other processes: ERROR_ACCESS_DENIED. */
PLAPI BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
/* Jobs: no job runs here; these always fail with ERROR_FILE_NOT_FOUND. */
PLAPI HANDLE WINAPI OpenJobObjectW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAPI HANDLE WINAPI OpenJobObjectA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
/* The logon session of a process (only the caller's own id, or 0 for
 * GetCurrentProcessId) */
PLAPI BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId);

/* Another process, for queries only: PROCESS_QUERY_LIMITED_INFORMATION
 * (0x1000) is the one right granted; a process that does not exist is
 * ERROR_INVALID_PARAMETER, other rights ERROR_ACCESS_DENIED. */
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
PLAPI HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
/* The full Windows path of the process's program (dwFlags 0); *lpdwSize
 * is the buffer's size in characters in, the path's length out; a buffer
 * too small is ERROR_INSUFFICIENT_BUFFER, a process gone
 * ERROR_INVALID_HANDLE. */
PLAPI BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);

#endif /* PL_KERNEL_PROCESS_H */
