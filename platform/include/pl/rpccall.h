/*
 * pl/rpccall.h - the caller of the RPC call the current thread is serving,
 * for layer code that checks callers (a status server's procedures that
 * act with the service's rights).
 *
 * The caller's process id and token come from the connection's peer
 * credentials (the kernel's record of the connecting process), never from
 * anything in a frame.
 */
#ifndef PL_RPCCALL_H
#define PL_RPCCALL_H

#include "pl/identity.h"
#include "wintypes.h"

namespace pl {

/* The token of the caller of the call this thread is serving (valid until
 * the body returns), or nullptr outside a call. */
PL_INTERNAL const Token *CurrentRpcCallerToken();
/* The same token while the body impersonates its caller
 * (RpcImpersonateClient .. RpcRevertToSelf), else nullptr: the token the
 * thread acts with. */
PL_INTERNAL const Token *CurrentRpcImpersonation();

/* The rundown handler of this process's server: called once when the
 * last connection of a client process closes (the process ended, or gave
 * up every connection it had) with the process id of its peer
 * credentials, on a thread of its own, so that the server can free what
 * that process held.  A connection whose peer hangs up counts as closed at
 * once, even while a call of it is still pending in a body.  Not called
 * for connections the server closes because it stops listening.  NULL
 * (the default) calls nothing. */
using RpcRundownFn = void (*)(DWORD pid);
PL_INTERNAL void SetRpcRundown(RpcRundownFn fn);

}  // namespace pl

#endif /* PL_RPCCALL_H */
