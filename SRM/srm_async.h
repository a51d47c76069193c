/*
 * srm_async.h - what the asynchronous requests offer the dispatcher: the
 * record of a request filled from a handle, and the start of a worker
 * with the done-event hand-off.
 */
#ifndef SRM_ASYNC_H
#define SRM_ASYNC_H

#include <string>
#include <vector>

#include "srm_internal.h"

namespace srm {

/* Kinds whose processes run their own message requests and
 * registrations (mask 0x6BF of the kind bits). */
inline constexpr DWORD kServingKinds = 0x6BF;
/* True when this process serves its own message requests. */
bool ServesMessages();
/* True when a status watcher owns some printer (kind bit 0x20 of the
 * shared mask, dead processes dropped). */
bool WatcherPresent();

/* The pairs of a ReqResult value after its length word, as far as its
 * count and its bytes both reach (another process may have written it). */
std::vector<ReqResultPair> ParseReqResult(const std::vector<BYTE> &payload);

/* A record for h's request of row: the item, database and printer names,
 * flags, target and message, the LMFunction flag; no handles. */
RequestMsgRecord RecordFor(const SrmManager *h, const ItemRow &row, DWORD flags, ULONGLONG target, UINT message);

/* Starts the worker of rec (a read for SRM_REQ_READ, else a write) with
 * rec's session, its own handle of the printer's request mutex and a new
 * done event, and waits until the worker has copied rec (and text).  The
 * caller holds the request mutex; the worker takes it after the caller
 * lets it go.  stackBytes 0: the default stack.  0 or -33. */
LONG RunWorker(RequestMsgRecord rec, const std::string &text, SIZE_T stackBytes);

}  // namespace srm

#endif /* SRM_ASYNC_H */
