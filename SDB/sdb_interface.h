/*
 * sdb_interface.h - SdbInterface, the one way into the status database
 * server: its identity and its 20 procedures in number order, with every
 * parameter's direction and type.  The server's stubs and dispatch and
 * the clients' stubs are both produced from this one description
 * (rpc/interface.h).
 *
 * Session handles are pointer-sized integers that travel as 32 bits; the
 * server issues handles that fit and are never 0.  Names and texts are
 * NUL-terminated 8-bit strings in the system's ANSI code page.  Every
 * result is a signed 32-bit SdbStatus, apart from procedure 18 (the DWORD
 * the printer's monitor answered, or -38) and 19 (a Win32 error code).
 */
#ifndef SDB_INTERFACE_H
#define SDB_INTERFACE_H

#include "rpc.h"
#include "rpc/interface.h"
#include "sdb_build.h"
#include "sdb_types.h"

namespace sdb {

/* The procedure numbers. */
enum SdbProc : DWORD {
  kProcCreateDatabase = 0,
  kProcOpenDatabase = 1,
  kProcCloseDatabase = 2,
  kProcCloseAll = 3,
  kProcGetDatabaseInfo = 4,
  kProcLockDatabase = 5,
  kProcUnlockDatabase = 6,
  kProcSetInitialized = 7,
  kProcCreateItem = 8,
  kProcWriteItem = 9,
  kProcReadItem = 10,
  kProcDeleteItem = 11,
  kProcWriteItemString = 12,
  kProcSetItemInfo = 13,
  kProcGetItemInfo = 14,
  kProcAdviseItem = 15,
  kProcUnadviseItem = 16,
  kProcCloseAllQuiet = 17,
  kProcQueryPrinterData = 18,
  kProcSetRegistryValue = 19,
  kProcCount = 20,
};

/* Protocol sequence of the endpoint (its name is prefix + "SDB_RPC",
 * sdb_names.h). */
inline constexpr const char *kProtocolSequence = "ncalrpc";

struct SdbInterface {
  /* Identity: build settings (SDB/CMakeLists.txt). */
  static constexpr GUID kId = pl::rpc::ParseUuid(SDB_BUILD_INTERFACE_UUID);
  static constexpr WORD kMajor = SDB_BUILD_INTERFACE_VERSION_MAJOR;
  static constexpr WORD kMinor = SDB_BUILD_INTERFACE_VERSION_MINOR;
  /* The implicit binding of the client stubs. */
  static inline RPC_BINDING_HANDLE binding = nullptr;

  using Session = pl::rpc::In<ULONG_PTR>;
  using Name = pl::rpc::InString;
  using Long = pl::rpc::In<LONG>;
  using Procedures = pl::rpc::Procedures<
      /* 0 SdbCreateDatabase (dbName, [out] session) */
      LONG(Name, pl::rpc::Out<ULONG_PTR>),
      /* 1 SdbOpenDatabase (dbName, [out] session) */
      LONG(Name, pl::rpc::Out<ULONG_PTR>),
      /* 2 SdbCloseDatabase (session) */
      LONG(Session),
      /* 3 SdbCloseAll () */
      LONG(),
      /* 4 SdbGetDatabaseInfo (session, [out] info) */
      LONG(Session, pl::rpc::Out<SdbDatabaseInfo>),
      /* 5 SdbLockDatabase (session, timeoutMs) */
      LONG(Session, Long),
      /* 6 SdbUnlockDatabase (session) */
      LONG(Session),
      /* 7 SdbSetInitialized (session) */
      LONG(Session),
      /* 8 SdbCreateItem (session, itemName, type, size, expiryMs, initial[size]) */
      LONG(Session, Name, Long, Long, Long, pl::rpc::InBlock<3>),
      /* 9 SdbWriteItem (session, itemName, data[len], len) */
      LONG(Session, Name, pl::rpc::InBlock<3>, Long),
      /* 10 SdbReadItem (session, itemName, [out] buf[size], size, [out] needed) */
      LONG(Session, Name, pl::rpc::OutBlock<3>, Long, pl::rpc::Out<LONG>),
      /* 11 SdbDeleteItem (session, itemName) */
      LONG(Session, Name),
      /* 12 SdbWriteItemString (session, itemName, text) */
      LONG(Session, Name, Name),
      /* 13 SdbSetItemInfo (session, itemName, info) */
      LONG(Session, Name, pl::rpc::InRef<SdbItemInfo>),
      /* 14 SdbGetItemInfo (session, itemName, [out] info) */
      LONG(Session, Name, pl::rpc::Out<SdbItemInfo>),
      /* 15 SdbAdviseItem (session, itemName, mask) */
      LONG(Session, Name, Long),
      /* 16 SdbUnadviseItem (session, itemName) */
      LONG(Session, Name),
      /* 17 SdbCloseAllQuiet () */
      LONG(),
      /* 18 SdbQueryPrinterData (request) */
      LONG(Name),
      /* 19 SdbSetRegistryValue (subKey, valueName, type, data[len], len) */
      LONG(Name, Name, Long, pl::rpc::InBlock<4>, Long)>;
};
static_assert(SdbInterface::Procedures::kCount == kProcCount, "20 procedures");

}  // namespace sdb

#endif /* SDB_INTERFACE_H */
