/*
 * kernel/sleep_stub.h - Sleep and SleepEx on the process's clock, for the
 * time tests until the synchronisation library's own take their place.
 */
#ifndef PL_KERNEL_SLEEP_STUB_H
#define PL_KERNEL_SLEEP_STUB_H

#include "../wintypes.h"

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu /* no time-out */
#endif

/* Waits dwMilliseconds of the process's clock (virtual time included;
 * INFINITE = for ever); 0 gives up the rest of the time slice. */
PLAPI void WINAPI Sleep(DWORD dwMilliseconds);
/* Sleep; no asynchronous calls are queued here, so it answers 0. */
PLAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);

#endif /* PL_KERNEL_SLEEP_STUB_H */
