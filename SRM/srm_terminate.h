/*
 * srm_terminate.h - the termination of every client of the request
 * manager: the setter of TerminateManager, the routine of registrations
 * on it, and the wait of the writer's CloseManager for the other clients.
 */
#ifndef SRM_TERMINATE_H
#define SRM_TERMINATE_H

#include "srm_internal.h"

namespace srm {

/* The setter of TerminateManager (UpdatePrinterStatusA). */
LONG SetTerminateManager(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len);
/* The event routine of TerminateManager registrations. */
DWORD WINAPI TerminateThread(LPVOID reg);
/* CloseManager step 2: a handle marked terminating, while TerminateManager
 * reads nonzero, waits (300 x 200 ms at most) until its printer database
 * has a single session and this process a single open handle. */
void WaitForOtherClients(SrmManager *h);

}  // namespace srm

#endif /* SRM_TERMINATE_H */
