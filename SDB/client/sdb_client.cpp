/*
 * sdb_client.cpp - the client stubs of SdbInterface, produced from its
 * description, and the binding they use.
 */
#include "sdb_client.h"

#include "sdb_build.h"
#include "sdb_interface.h"
#include "sdb_names.h"

using sdb::SdbInterface;
using pl::rpc::ClientStub;

// Manages the one binding that the stubs share and forwards each call to its procedure. Each stub
// picks a ClientStub by procedure number, creates a temporary one and calls it with the arguments
// unchanged, so their order and types must fit the interface description. SdbBind stores the
// handle in the static SdbInterface::binding and SdbUnbind frees it. Bind before the first call,
// and rebind or unbind only when no call is running, since both free the current handle.
RPC_STATUS SdbBind(const char *endpoint) {
  // With the prefix "AB" a null endpoint becomes "ABSDB_RPC"; an empty string is not null and is
  // passed on as it is.
  const std::string ep = endpoint ? std::string(endpoint) : sdb::DeriveNames(SDB_BUILD_PREFIX).endpoint;
  RPC_CSTR text = nullptr;
  RPC_STATUS st = RpcStringBindingComposeA(nullptr, (RPC_CSTR)sdb::kProtocolSequence, nullptr,
                                           (RPC_CSTR)ep.c_str(), (RPC_CSTR) "Security=impersonation static true",
                                           &text);
  if (st != RPC_S_OK) {
    return st;
  }
  RPC_BINDING_HANDLE h = nullptr;
  st = RpcBindingFromStringBindingA(text, &h);
  // Freed before the status is checked, so the composed string is released on success and on
  // failure.
  RpcStringFreeA(&text);
  if (st != RPC_S_OK) {
    return st;
  }
  // The old binding goes only now that the new handle exists; the earlier returns leave it in use.
  SdbUnbind();
  SdbInterface::binding = h;
  return RPC_S_OK;
}

void SdbUnbind() {
  if (SdbInterface::binding) {
    RpcBindingFree(&SdbInterface::binding);
    // A null binding means unbound, which makes a second SdbUnbind do nothing.
    SdbInterface::binding = nullptr;
  }
}

LONG SdbCreateDatabase(const char *dbName, ULONG_PTR *session) {
  return ClientStub<SdbInterface, sdb::kProcCreateDatabase>{}(dbName, session);
}
LONG SdbOpenDatabase(const char *dbName, ULONG_PTR *session) {
  return ClientStub<SdbInterface, sdb::kProcOpenDatabase>{}(dbName, session);
}
// The session is passed by value, so the caller's variable keeps the old number after the close
// and must not be used again.
LONG SdbCloseDatabase(ULONG_PTR session) { return ClientStub<SdbInterface, sdb::kProcCloseDatabase>{}(session); }
LONG SdbCloseAll() { return ClientStub<SdbInterface, sdb::kProcCloseAll>{}(); }
LONG SdbGetDatabaseInfo(ULONG_PTR session, SdbDatabaseInfo *info) {
  return ClientStub<SdbInterface, sdb::kProcGetDatabaseInfo>{}(session, info);
}
LONG SdbLockDatabase(ULONG_PTR session, LONG timeoutMs) {
  return ClientStub<SdbInterface, sdb::kProcLockDatabase>{}(session, timeoutMs);
}
LONG SdbUnlockDatabase(ULONG_PTR session) { return ClientStub<SdbInterface, sdb::kProcUnlockDatabase>{}(session); }
LONG SdbSetInitialized(ULONG_PTR session) { return ClientStub<SdbInterface, sdb::kProcSetInitialized>{}(session); }
// No separate length goes with initial; size is the only byte count in the call.
LONG SdbCreateItem(ULONG_PTR session, const char *itemName, LONG type, LONG size, LONG expiryMs,
                   const BYTE *initial) {
  return ClientStub<SdbInterface, sdb::kProcCreateItem>{}(session, itemName, type, size, expiryMs, initial);
}
// data is raw bytes, so its length has to be given, whereas SdbWriteItemString passes text with no
// length.
LONG SdbWriteItem(ULONG_PTR session, const char *itemName, const BYTE *data, LONG len) {
  return ClientStub<SdbInterface, sdb::kProcWriteItem>{}(session, itemName, data, len);
}
LONG SdbReadItem(ULONG_PTR session, const char *itemName, BYTE *buf, LONG size, LONG *needed) {
  return ClientStub<SdbInterface, sdb::kProcReadItem>{}(session, itemName, buf, size, needed);
}
LONG SdbDeleteItem(ULONG_PTR session, const char *itemName) {
  return ClientStub<SdbInterface, sdb::kProcDeleteItem>{}(session, itemName);
}
LONG SdbWriteItemString(ULONG_PTR session, const char *itemName, const char *text) {
  return ClientStub<SdbInterface, sdb::kProcWriteItemString>{}(session, itemName, text);
}
LONG SdbSetItemInfo(ULONG_PTR session, const char *itemName, const SdbItemInfo *info) {
  return ClientStub<SdbInterface, sdb::kProcSetItemInfo>{}(session, itemName, info);
}
LONG SdbGetItemInfo(ULONG_PTR session, const char *itemName, SdbItemInfo *info) {
  return ClientStub<SdbInterface, sdb::kProcGetItemInfo>{}(session, itemName, info);
}
LONG SdbAdviseItem(ULONG_PTR session, const char *itemName, LONG mask) {
  return ClientStub<SdbInterface, sdb::kProcAdviseItem>{}(session, itemName, mask);
}
LONG SdbUnadviseItem(ULONG_PTR session, const char *itemName) {
  return ClientStub<SdbInterface, sdb::kProcUnadviseItem>{}(session, itemName);
}
LONG SdbCloseAllQuiet() { return ClientStub<SdbInterface, sdb::kProcCloseAllQuiet>{}(); }
LONG SdbQueryPrinterData(const char *request) {
  return ClientStub<SdbInterface, sdb::kProcQueryPrinterData>{}(request);
}
// Takes no session, so it does not depend on an open database; len counts the bytes at data.
LONG SdbSetRegistryValue(const char *subKey, const char *valueName, LONG type, const BYTE *data, LONG len) {
  return ClientStub<SdbInterface, sdb::kProcSetRegistryValue>{}(subKey, valueName, type, data, len);
}
