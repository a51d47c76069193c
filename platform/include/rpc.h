/*
 * rpc.h - the local RPC runtime (rpcrt4): string bindings and binding
 * handles for clients, endpoints, interface registration and listening for
 * servers, the caller's identity inside a procedure body, and the
 * exception guard with which clients turn RPC failures into results.
 *
 * Only the local protocol sequence "ncalrpc" carries calls; an endpoint is
 * a Unix socket in the machine root's run folder.  Interfaces are described
 * once in C++ (rpc/interface.h), which produces the client stubs and the
 * server's dispatch table.
 *
 * A failed call does not return: the client stub raises a pl::RpcFailure
 * that carries the RPC status.  RpcTryExcept / RpcExcept / RpcEndExcept
 * catch exactly those (never other C++ exceptions):
 *
 *   RpcTryExcept {
 *     result = SomeProc(arg);
 *   }
 *   RpcExcept(1) {
 *     result = RpcExceptionCode();
 *   }
 *   RpcEndExcept
 */
#ifndef PL_RPC_H
#define PL_RPC_H

#include <exception>

#include "wintypes.h"
#include "winerror.h"

#define RPC_ENTRY WINAPI

/* An RPC status: RPC_S_OK or one of the RPC_S_* / RPC_X_* codes. */
typedef LONG RPC_STATUS;
/* A binding handle (client: a binding made from a string binding; server
 * calls: NULL names the call the thread is serving). */
typedef void *RPC_BINDING_HANDLE;
typedef RPC_BINDING_HANDLE handle_t;
/* An interface's server description (rpc/interface.h produces it). */
typedef void *RPC_IF_HANDLE;
/* A manager entry-point vector; the layer knows only the default (NULL). */
typedef void *RPC_MGR_EPV;
/* Strings that the runtime allocates (freed with RpcStringFree). */
typedef unsigned char *RPC_CSTR;
typedef WCHAR *RPC_WSTR;

/* Limits given to RpcServerListen and RpcServerUseProtseq*. */
#define RPC_C_LISTEN_MAX_CALLS_DEFAULT 1234
#define RPC_C_PROTSEQ_MAX_REQS_DEFAULT 10

/* The status codes the runtime answers (Windows values; those that are also
 * Win32 errors sit in winerror.h). */
#define RPC_S_OK ERROR_SUCCESS
#define RPC_S_INVALID_ARG ERROR_INVALID_PARAMETER
#define RPC_S_OUT_OF_MEMORY ERROR_OUTOFMEMORY
#define RPC_S_ACCESS_DENIED ERROR_ACCESS_DENIED

/* Values of an exception filter (RpcExcept). */
#ifndef EXCEPTION_EXECUTE_HANDLER
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#endif

namespace pl {

/* What a failed RPC raises: the RPC status of the failure. */
class PL_INTERNAL RpcFailure : public std::exception {
 public:
  explicit RpcFailure(RPC_STATUS status) noexcept : status_(status) {}
  ~RpcFailure() override;
  const char *what() const noexcept override;
  RPC_STATUS Code() const noexcept { return status_; }

 private:
  RPC_STATUS status_; /* the RPC status carried */
};

}  // namespace pl

/* The guard: RPC failures raised inside RpcTryExcept reach the RpcExcept
 * block when the filter expression is not 0 (EXCEPTION_CONTINUE_SEARCH);
 * with 0 they go on to an outer handler.  Other exceptions pass through. */
#define RpcTryExcept try {
#define RpcExcept(filter)                                 \
  }                                                       \
  catch (const ::pl::RpcFailure &pl_rpc_failure_) {       \
    if ((filter) == EXCEPTION_CONTINUE_SEARCH) {          \
      throw;                                              \
    }
#define RpcEndExcept }
/* The status of the failure being handled (inside RpcExcept only). */
#define RpcExceptionCode() (pl_rpc_failure_.Code())

/* Raises the RPC failure `exception` (does not return). */
PLAPI __attribute__((noreturn)) void RPC_ENTRY RpcRaiseException(RPC_STATUS exception);

/* ---- String bindings (client) ---- */

/* Composes "ObjUuid@ProtSeq:NetworkAddr[Endpoint,Options]" from its parts
 * (each may be NULL or empty; the brackets appear when an endpoint or
 * options are given).  *StringBinding receives a string that
 * RpcStringFree releases.  RPC_S_INVALID_ARG when StringBinding is NULL. */
PLAPI RPC_STATUS RPC_ENTRY RpcStringBindingComposeA(RPC_CSTR ObjUuid, RPC_CSTR ProtSeq, RPC_CSTR NetworkAddr,
                                                    RPC_CSTR Endpoint, RPC_CSTR Options, RPC_CSTR *StringBinding);
PLAPI RPC_STATUS RPC_ENTRY RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr,
                                                    RPC_WSTR Endpoint, RPC_WSTR Options, RPC_WSTR *StringBinding);
/* Frees a string the runtime allocated and sets *String to NULL (a NULL
 * *String is accepted). */
PLAPI RPC_STATUS RPC_ENTRY RpcStringFreeA(RPC_CSTR *String);
PLAPI RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR *String);

/* Makes a binding from a string binding.  Only "ncalrpc" with an endpoint
 * and no network address is served; options may hold
 * "Security=<level> <dynamic|static> <true|false>".  Answers
 * RPC_S_INVALID_STRING_BINDING (bad syntax, missing endpoint, a network
 * address, unknown options), RPC_S_INVALID_STRING_UUID (bad object UUID),
 * RPC_S_PROTSEQ_NOT_SUPPORTED (another protocol sequence).  No connection
 * is made here: a missing server shows at the first call. */
PLAPI RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingA(RPC_CSTR StringBinding, RPC_BINDING_HANDLE *Binding);
PLAPI RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE *Binding);
/* Frees a binding (its pooled connections are closed) and sets *Binding to
 * NULL; RPC_S_INVALID_BINDING for a value that is not a binding. */
PLAPI RPC_STATUS RPC_ENTRY RpcBindingFree(RPC_BINDING_HANDLE *Binding);

/* ---- Server ---- */

/* Creates an endpoint.  "ncalrpc": a local endpoint named Endpoint (letters
 * compared without case), reachable by every local user; SecurityDescriptor
 * (may be NULL: every caller admitted) is checked against each caller's
 * token at connect.  RPC_S_DUPLICATE_ENDPOINT when a process of the machine
 * (this one included) holds that endpoint.  "ncacn_ip_tcp" and
 * "ncacn_nb_nb" open nothing: the machine profile says whether the
 * protocol is available ([Rpc] TcpAvailable, default 1; NetBiosAvailable,
 * default 0): RPC_S_OK or RPC_S_PROTSEQ_NOT_SUPPORTED.  Other names:
 * RPC_S_PROTSEQ_NOT_SUPPORTED (an "ncacn_"/"ncadg_" name) or
 * RPC_S_INVALID_RPC_PROTSEQ.  MaxCalls is the backlog of connections
 * waiting to be accepted; the limit of calls is RpcServerListen's. */
PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpA(RPC_CSTR Protseq, UINT MaxCalls, RPC_CSTR Endpoint,
                                                  void *SecurityDescriptor);
PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpW(RPC_WSTR Protseq, UINT MaxCalls, RPC_WSTR Endpoint,
                                                  void *SecurityDescriptor);
/* As RpcServerUseProtseqEp with an endpoint name the runtime chooses. */
PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqA(RPC_CSTR Protseq, UINT MaxCalls, void *SecurityDescriptor);
PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqW(RPC_WSTR Protseq, UINT MaxCalls, void *SecurityDescriptor);

/* Registers an interface (IfSpec from rpc/interface.h); MgrTypeUuid and
 * MgrEpv must be NULL (the default manager).  RPC_S_ALREADY_REGISTERED when
 * the same interface and version are registered. */
PLAPI RPC_STATUS RPC_ENTRY RpcServerRegisterIf(RPC_IF_HANDLE IfSpec, UUID *MgrTypeUuid, RPC_MGR_EPV *MgrEpv);
/* Unregisters an interface (IfSpec NULL: every interface) at once: new
 * calls to it get RPC_S_UNKNOWN_IF; calls in progress end normally.  With
 * WaitForCallsToComplete, waits for them.  RPC_S_UNKNOWN_IF when it is not
 * registered. */
PLAPI RPC_STATUS RPC_ENTRY RpcServerUnregisterIf(RPC_IF_HANDLE IfSpec, UUID *MgrTypeUuid,
                                                 UINT WaitForCallsToComplete);
/* Starts serving calls on every endpoint: at most MaxCalls calls at once,
 * each further call is refused at once with RPC_S_SERVER_TOO_BUSY.  With
 * DontWait 0 it returns once listening was stopped and the calls in
 * progress have ended; else at once.  RPC_S_NO_PROTSEQS_REGISTERED without
 * an endpoint, RPC_S_ALREADY_LISTENING, RPC_S_MAX_CALLS_TOO_SMALL for 0 or
 * MinimumCallThreads above MaxCalls. */
PLAPI RPC_STATUS RPC_ENTRY RpcServerListen(UINT MinimumCallThreads, UINT MaxCalls, UINT DontWait);
/* Stops listening (Binding must be NULL: this process's server); new calls
 * are refused, calls in progress run to their end.  RPC_S_NOT_LISTENING
 * when not listening. */
PLAPI RPC_STATUS RPC_ENTRY RpcMgmtStopServerListening(RPC_BINDING_HANDLE Binding);
/* Waits until listening has stopped and the calls in progress have ended
 * (after RpcServerListen with DontWait).  RPC_S_NOT_LISTENING when not
 * listening. */
PLAPI RPC_STATUS RPC_ENTRY RpcMgmtWaitServerListen(void);

/* ---- The caller, inside a procedure body ---- */

/* The process id of the caller of the current call (Binding NULL), taken
 * from the connection's peer credentials.  RPC_S_NO_CALL_ACTIVE outside a
 * call; RPC_S_INVALID_BINDING for a non-NULL binding. */
PLAPI RPC_STATUS RPC_ENTRY I_RpcBindingInqLocalClientPID(RPC_BINDING_HANDLE Binding, ULONG *Pid);
/* The body's thread takes the caller's token (pl::CurrentRpcImpersonation)
 * until RpcRevertToSelf or the end of the call.  RPC_S_NO_CALL_ACTIVE
 * outside a call. */
PLAPI RPC_STATUS RPC_ENTRY RpcImpersonateClient(RPC_BINDING_HANDLE BindingHandle);
PLAPI RPC_STATUS RPC_ENTRY RpcRevertToSelf(void);

#endif /* PL_RPC_H */
