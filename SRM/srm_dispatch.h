/*
 * srm_dispatch.h - the printer owner's side of the hand-over: the
 * dispatcher that the owner's handle runs (window-message registrations
 * and message read requests of processes that opened only kinds 0, 7 or
 * 9), what those processes write for it (NotifyMsg, RequestMsg), and the
 * owner's liveness, which every other process can see.
 */
#ifndef SRM_DISPATCH_H
#define SRM_DISPATCH_H

#include <vector>

#include "srm_internal.h"

namespace srm {

/* ---- the lists other processes write --------------------------------------
 * Both are read as bytes another process wrote: only the records the
 * bytes hold are taken, and text only within its field. */
/* The entries of a NotifyMsg value (after its length word). */
std::vector<NotifyMsgEntry> ParseNotifyMsg(const std::vector<BYTE> &payload);
/* The NotifyMsg payload {count, entries} of entries. */
std::vector<BYTE> NotifyMsgPayload(const std::vector<NotifyMsgEntry> &entries);
/* A handed-over record the owner serves: flags exactly 0x10002 (a read
 * completed by message), names terminated within their fields, the
 * owner's own database, and a message in WM_USER..0xBFFF.  False for
 * anything else. */
bool HandedOverRecordValid(const RequestMsgRecord &rec, const char *database);
/* A window message a handed-over entry may name. */
bool HandedOverMessageValid(UINT message);

/* ---- the processes that hand over ------------------------------------------ */
/* True while the owner of database's printer runs (its dispatcher holds
 * the owner mutex). */
bool OwnerAlive(const char *database);
/* The hand-over needs a watcher owning a printer and this printer's
 * owner alive: 0, or -49. */
LONG OwnerReachable(const SrmManager *h);
/* Appends one NotifyMsgEntry per row (window, messages[i]) under a new id
 * (the highest present + 1) and remembers the id in h.  0 and *id, -49
 * without a live owner, -33, -38, or the write's failure. */
LONG HandOverRegistration(SrmManager *h, const std::vector<const ItemRow *> &rows, HWND window,
                          const UINT *messages, DWORD *id);
/* Cancels the entries of id (id 0), written back when something changed:
 * 0, -49 without a watcher, -33, -38. */
LONG KillHandedOver(SrmManager *h, DWORD id);
/* CloseManager's cancel of every id h handed over (best effort). */
void CancelHandedOver(SrmManager *h, const std::vector<DWORD> &ids);
/* Hands a read record to the owner through RequestMsg (req holds the
 * request mutex, let go between the tries): waits up to 5 s for the slot
 * to be free.  0, -38 (no free slot in time), -49 (no live owner), or the
 * write's failure. */
LONG HandOverRequest(SrmManager *h, const RequestMsgRecord &rec, MutexHold *req);

/* ---- the owner ------------------------------------------------------------- */
/* Open step 15: the dispatcher's registration and thread for the owner's
 * handle, running (the owner mutex held, both items subscribed) when this
 * returns.  0 or -33. */
LONG StartDispatcher(SrmManager *h);
/* The dispatcher's routine. */
DWORD WINAPI DispatcherThread(LPVOID reg);

}  // namespace srm

#endif /* SRM_DISPATCH_H */
