/*
 * sdb_client.h - the client stubs of SdbInterface (static library
 * sdb_client): one C++ function per procedure, on the interface's
 * implicit binding, and the binding to the server's endpoint.
 *
 * Like every RPC client stub, a call raises its RPC status (1722 when no
 * server listens, 1783 for a malformed exchange, ...) instead of
 * answering it; wrap calls in RpcTryExcept, or use SdbGuarded.
 */
#ifndef SDB_CLIENT_H
#define SDB_CLIENT_H

#include <string>

#include "rpc.h"
#include "sdb_types.h"

/* Binds the stubs to endpoint (an ncalrpc endpoint name; NULL: the build's
 * own, prefix + "SDB_RPC"), with the options the status clients use.
 * Answers RPC_S_OK, or the runtime's status (the previous binding stays). */
RPC_STATUS SdbBind(const char *endpoint);
/* Frees the stubs' binding (nothing when none). */
void SdbUnbind();

LONG SdbCreateDatabase(const char *dbName, ULONG_PTR *session);
LONG SdbOpenDatabase(const char *dbName, ULONG_PTR *session);
LONG SdbCloseDatabase(ULONG_PTR session);
LONG SdbCloseAll();
LONG SdbGetDatabaseInfo(ULONG_PTR session, SdbDatabaseInfo *info);
LONG SdbLockDatabase(ULONG_PTR session, LONG timeoutMs);
LONG SdbUnlockDatabase(ULONG_PTR session);
LONG SdbSetInitialized(ULONG_PTR session);
LONG SdbCreateItem(ULONG_PTR session, const char *itemName, LONG type, LONG size, LONG expiryMs,
                   const BYTE *initial);
LONG SdbWriteItem(ULONG_PTR session, const char *itemName, const BYTE *data, LONG len);
LONG SdbReadItem(ULONG_PTR session, const char *itemName, BYTE *buf, LONG size, LONG *needed);
LONG SdbDeleteItem(ULONG_PTR session, const char *itemName);
LONG SdbWriteItemString(ULONG_PTR session, const char *itemName, const char *text);
LONG SdbSetItemInfo(ULONG_PTR session, const char *itemName, const SdbItemInfo *info);
LONG SdbGetItemInfo(ULONG_PTR session, const char *itemName, SdbItemInfo *info);
LONG SdbAdviseItem(ULONG_PTR session, const char *itemName, LONG mask);
LONG SdbUnadviseItem(ULONG_PTR session, const char *itemName);
LONG SdbCloseAllQuiet();
LONG SdbQueryPrinterData(const char *request);
LONG SdbSetRegistryValue(const char *subKey, const char *valueName, LONG type, const BYTE *data, LONG len);

/* The result of f(), or the RPC status it raised. */
template <class F>
long SdbGuarded(F f) {
  long r;
  RpcTryExcept { r = static_cast<long>(f()); }
  RpcExcept(1) { r = static_cast<long>(RpcExceptionCode()); }
  RpcEndExcept
  return r;
}

#endif /* SDB_CLIENT_H */
