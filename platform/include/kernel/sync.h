/*
 * kernel/sync.h - synchronisation: waits, Sleep, critical sections,
 * interlocked operations, events, mutexes and semaphores.
 *
 * Events, mutexes and semaphores live in the machine's object store and
 * are shared by every process of the machine root, named or not.  Names:
 * "Global\NAME" is machine-wide, "Local\NAME" and a plain "NAME" belong to
 * the caller's logon session (in session 0 they are the global ones);
 * names are case-sensitive, at most MAX_PATH characters, and hold no
 * backslash after the prefix (ERROR_PATH_NOT_FOUND).  Events, mutexes,
 * semaphores and sections share one namespace: a name of another kind
 * fails with ERROR_INVALID_HANDLE.  An object lives while a handle to it is
 * open in any process.
 */
#ifndef PL_KERNEL_SYNC_H
#define PL_KERNEL_SYNC_H

#include "../wintypes.h"

/* Results of waits. */
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu
/* Windows' limit of a wait; code that sizes its own tables by it keeps it. */
#define MAXIMUM_WAIT_OBJECTS 64
/* The layer's limit of a wait (1 .. this many handles). */
#define PL_MAXIMUM_WAIT_OBJECTS 1024
#define STATUS_WAIT_0 0x00000000u
#define STATUS_ABANDONED_WAIT_0 0x00000080u
#define STILL_ACTIVE 259u

/* Access rights (standard and per kind). */
#ifndef DELETE
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define WRITE_DAC 0x00040000u
#define WRITE_OWNER 0x00080000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000u
#define MAXIMUM_ALLOWED 0x02000000u
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#endif
#define EVENT_QUERY_STATE 0x0001u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u
/* CreateEventEx / CreateMutexEx flags. */
#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u

/* Waits: 1 to PL_MAXIMUM_WAIT_OBJECTS handles (else ERROR_INVALID_PARAMETER)
 * of events, mutexes, semaphores, threads, processes and any kind another
 * library adds.  Any: the lowest signalled index wins.  All: nothing is
 * taken until all are signalled at once.  A NULL or closed handle:
 * WAIT_FAILED with ERROR_INVALID_HANDLE; a handle without SYNCHRONIZE:
 * WAIT_FAILED with ERROR_ACCESS_DENIED.  A mutex whose owner ended answers
 * WAIT_ABANDONED_0 + i and is owned by the caller.  Time-outs count on the
 * process clock (virtual in tests).  No alerts: the Ex forms ignore
 * bAlertable. */
PLAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
PLAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
PLAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
PLAPI DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                           DWORD dwMilliseconds, BOOL bAlertable);
/* Sleeps on the process clock; 0 yields.  SleepEx answers 0 (no alerts). */
PLAPI void WINAPI Sleep(DWORD dwMilliseconds);
PLAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);

/* Critical sections: process-local, re-entrant with a depth.  The layout
 * is Windows' own; the fields are the layer's (LockCount is the lock word,
 * OwningThread the owner's thread id). */
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;        /* unused                                      */
  LONG LockCount;         /* 0 free, 1 held, 2 held with sleepers        */
  LONG RecursionCount;    /* depth of the owner's entries                */
  HANDLE OwningThread;    /* owner's thread id, 0 when free              */
  HANDLE LockSemaphore;   /* unused                                      */
  ULONG_PTR SpinCount;    /* spins before sleeping                       */
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION, RTL_CRITICAL_SECTION;
#ifdef __cplusplus
static_assert(sizeof(CRITICAL_SECTION) == (sizeof(void *) == 8 ? 40 : 24), "CRITICAL_SECTION");
#endif
PLAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
PLAPI BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD Flags);
/* Enters (again, when the caller owns it); blocks while another owns it. */
PLAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
/* Enters without blocking: TRUE when entered. */
PLAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
/* Leaves one level; a call by a thread that does not own it is ignored. */
PLAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAPI DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);

/* Interlocked operations on aligned 32-bit values, also in shared memory
 * (sections, module shared data).  Full barriers, as on Windows. */
#ifdef __cplusplus
inline LONG InterlockedIncrement(LONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile *p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile *p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile *p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG InterlockedOr(LONG volatile *p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile *p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedExchangePointer(PVOID volatile *p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedCompareExchangePointer(PVOID volatile *p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
#endif

/* Events.  Create: a new event (last error 0) or, for an existing name, a
 * handle to it with ERROR_ALREADY_EXISTS and its state and reset mode
 * unchanged; ERROR_ACCESS_DENIED when its descriptor does not grant all
 * access (open it with less).  Open: ERROR_FILE_NOT_FOUND for a missing
 * name, ERROR_ACCESS_DENIED when the access asked is not granted. */
PLAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCWSTR lpName);
PLAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCSTR lpName);
PLAPI HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                                   DWORD dwDesiredAccess);
PLAPI HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAPI HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
/* Set, reset and pulse need EVENT_MODIFY_STATE (else ERROR_ACCESS_DENIED).
 * A pulse releases the threads waiting at that instant in any process (all
 * of them, or one for auto reset) and leaves the event unsignalled. */
PLAPI BOOL WINAPI SetEvent(HANDLE hEvent);
PLAPI BOOL WINAPI ResetEvent(HANDLE hEvent);
PLAPI BOOL WINAPI PulseEvent(HANDLE hEvent);

/* Mutexes: owned by a thread, recursive.  bInitialOwner counts only when
 * the call creates the mutex.  Release by a thread that does not own it:
 * ERROR_NOT_OWNER.  When the owner thread ends or its process dies, the
 * next wait answers WAIT_ABANDONED with ownership. */
PLAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
PLAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
PLAPI HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAPI HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLAPI BOOL WINAPI ReleaseMutex(HANDLE hMutex);

/* Semaphores: 0 <= initial <= maximum, maximum > 0 (else
 * ERROR_INVALID_PARAMETER); a release past the maximum fails with
 * ERROR_TOO_MANY_POSTS and changes nothing. */
PLAPI HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                     LONG lMaximumCount, LPCWSTR lpName);
PLAPI HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                     LONG lMaximumCount, LPCSTR lpName);
PLAPI HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAPI HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLAPI BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

#endif /* PL_KERNEL_SYNC_H */
