/*
 * srm_client.cpp - the status database client of the request manager:
 * the process's one binding to the server and one wrapper per procedure
 * the manager calls.
 *
 * A wrapper runs its stub inside a guard that catches every exception the
 * runtime raises; the result is the procedure's own, or the positive RPC
 * status of the failed call (1722 when no server listens, 1783 for a
 * malformed exchange).  No wrapper retries.
 */
#include "srm_internal.h"

#include "sdb_client.h"

namespace srm {

/* Binds the stubs to the server's endpoint with impersonation and static
 * identity tracking.  A failed bind is not reported: the calls answer
 * their RPC status later. */
void ClientBind() { (void)SdbBind(nullptr); }

void ClientUnbind() { SdbUnbind(); }

LONG DbCreateDatabase(const char *name, ULONG_PTR *session) {
  return SdbGuarded([&] { return SdbCreateDatabase(name, session); });
}

LONG DbOpenDatabase(const char *name, ULONG_PTR *session) {
  return SdbGuarded([&] { return SdbOpenDatabase(name, session); });
}

LONG DbCloseDatabase(ULONG_PTR session) {
  return SdbGuarded([&] { return SdbCloseDatabase(session); });
}

LONG DbGetDatabaseInfo(ULONG_PTR session, SdbDatabaseInfo *info) {
  return SdbGuarded([&] { return SdbGetDatabaseInfo(session, info); });
}

LONG DbSetInitialized(ULONG_PTR session) {
  return SdbGuarded([&] { return SdbSetInitialized(session); });
}

/* A null initial value sends size 0: the item is created without one. */
LONG DbCreateItem(ULONG_PTR session, const char *item, LONG type, LONG size, LONG expiryMs, const BYTE *initial) {
  const LONG sent = initial ? size : 0;
  return SdbGuarded([&] { return SdbCreateItem(session, item, type, sent, expiryMs, initial); });
}

LONG DbWriteItem(ULONG_PTR session, const char *item, const BYTE *data, LONG len) {
  return SdbGuarded([&] { return SdbWriteItem(session, item, data, len); });
}

/* A null buffer makes the call a size question: needed is cleared first
 * and size 0 is sent, the answer arrives in needed. */
LONG DbReadItem(ULONG_PTR session, const char *item, BYTE *buf, LONG size, LONG *needed) {
  if (!buf) {
    if (needed) {
      *needed = 0;
    }
    size = 0;
  }
  return SdbGuarded([&] { return SdbReadItem(session, item, buf, size, needed); });
}

LONG DbWriteItemString(ULONG_PTR session, const char *item, const char *text) {
  return SdbGuarded([&] { return SdbWriteItemString(session, item, text); });
}

LONG DbGetItemInfo(ULONG_PTR session, const char *item, SdbItemInfo *info) {
  return SdbGuarded([&] { return SdbGetItemInfo(session, item, info); });
}

LONG DbAdviseItem(ULONG_PTR session, const char *item, LONG mask) {
  return SdbGuarded([&] { return SdbAdviseItem(session, item, mask); });
}

LONG DbUnadviseItem(ULONG_PTR session, const char *item) {
  return SdbGuarded([&] { return SdbUnadviseItem(session, item); });
}

LONG DbQueryPrinterData(const char *request) {
  return SdbGuarded([&] { return SdbQueryPrinterData(request); });
}

LONG DbSetRegistryValue(const char *subKey, const char *valueName, LONG type, const BYTE *data, LONG len) {
  return SdbGuarded([&] { return SdbSetRegistryValue(subKey, valueName, type, data, len); });
}

/* Size question, then the read of exactly that size.  A value that grows
 * in between makes the read fail with the server's code. */
LONG DbReadWhole(ULONG_PTR session, const char *item, std::vector<BYTE> *out) {
  out->clear();
  LONG needed = 0;
  LONG r = DbReadItem(session, item, nullptr, 0, &needed);
  if (r != SDB_OK) {
    return r;
  }
  if (needed <= 0) {
    return SDB_OK;
  }
  out->assign(static_cast<size_t>(needed), 0);
  LONG got = 0;
  r = DbReadItem(session, item, out->data(), needed, &got);
  if (r != SDB_OK) {
    out->clear();
    return r;
  }
  if (got >= 0 && got < needed) {
    out->resize(static_cast<size_t>(got));
  }
  return SDB_OK;
}

}  // namespace srm

/* Straight to the server's registry procedure; the Win32 code of the
 * write (or the RPC status). */
PLAPI LONG WINAPI RegSetValueHKLM(LPCSTR subKey, LPCSTR valueName, DWORD type, const BYTE *data, DWORD length) {
  return srm::DbSetRegistryValue(subKey, valueName, static_cast<LONG>(type), data, static_cast<LONG>(length));
}
