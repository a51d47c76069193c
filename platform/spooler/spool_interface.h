/*
 * spool_interface.h - SpoolIf, the interface of the spooler service: its
 * identity, its endpoint and its procedures in number order, one per
 * record call of the core (transport.h), with every parameter's direction
 * and type.  The client stubs (bind_rpc.cpp) and the service's dispatch
 * (service.cpp) are both produced from this one description.
 *
 * Handles are WireHandles the service issues.  Texts travel as UTF-8
 * strings; records and lists as blocks in the form of wire.h.  A query
 * names the room it offers for its answer; when that is short the
 * procedure answers ERROR_INSUFFICIENT_BUFFER with the size needed, and
 * the client asks again.  Nothing depends on the width of either peer.
 */
#ifndef SPOOL_INTERFACE_H
#define SPOOL_INTERFACE_H

#include "rpc.h"
#include "rpc/interface.h"
#include "transport.h"

namespace spool {

/* The service's local endpoint. */
inline constexpr const char *kSpoolEndpoint = "spoolss";

/* The procedure numbers. */
enum SpoolProc : DWORD {
  kProcOpen, kProcClose, kProcXcv, kProcGetPrinter, kProcSetPrinter, kProcEnumPrinters, kProcAddPrinter,
  kProcDeletePrinter, kProcAddDriver, kProcGetDriver, kProcEnumDrivers, kProcDeleteDriver, kProcDriverDirectory,
  kProcEnumPorts, kProcEnumMonitors, kProcSetPortStatus, kProcAddMonitor, kProcDeleteMonitor, kProcEnumForms,
  kProcGetForm, kProcAddForm, kProcSetForm, kProcDeleteForm, kProcGetData, kProcSetData, kProcDeleteData,
  kProcStartDoc, kProcWriteDoc, kProcEndDoc, kProcPage, kProcGetJob, kProcEnumJobs, kProcSetJob, kProcWatch,
  kProcWaitWatch, kProcNextChanges, kProcCloseWatch, kProcGetDefault, kProcSetDefault, kProcPing, kProcAddPort,
  kProcPackage, kProcCount
};

struct SpoolIf {
  static constexpr GUID kId = pl::rpc::ParseUuid("5f3b1c2e-8a47-4d1e-9c60-2b7e4f81a935");
  static constexpr WORD kMajor = 1, kMinor = 0;
  /* The implicit binding of the client stubs. */
  static inline RPC_BINDING_HANDLE binding = nullptr;

  using H = pl::rpc::In<WireHandle>;
  using D = pl::rpc::In<DWORD>;
  using OutD = pl::rpc::Out<DWORD>;
  using S = pl::rpc::InString;
  template <int L>
  using Blk = pl::rpc::InBlock<L>;
  template <int L>
  using OutBlk = pl::rpc::OutBlock<L>;
  using Procedures = pl::rpc::Procedures<
      /* 0 Open (name, nameIsNull, desired, [out] handle, [out] isServer) */
      LONG(S, D, D, pl::rpc::Out<WireHandle>, OutD),
      /* 1 Close (handle) */
      LONG(H),
      /* 2 Xcv (handle, name, in[cbIn], cbIn, [out] out[cbOut], cbOut, [out] needed, [out] status) */
      LONG(H, S, Blk<3>, D, OutBlk<5>, D, OutD, OutD),
      /* 3 GetPrinter (handle, [out] view[room], room, [out] needed) */
      LONG(H, OutBlk<2>, D, OutD),
      /* 4 SetPrinter (handle, what, view[len], len, command) */
      LONG(H, D, Blk<3>, D, D),
      /* 5 EnumPrinters ([out] list[room], room, [out] needed) */
      LONG(OutBlk<1>, D, OutD),
      /* 6 AddPrinter (record[len], len, [out] handle) */
      LONG(Blk<1>, D, pl::rpc::Out<WireHandle>),
      /* 7 DeletePrinter (handle) */
      LONG(H),
      /* 8 AddDriver (record[len], len) */
      LONG(Blk<1>, D),
      /* 9 GetDriver (handle, env, [out] record[room], room, [out] needed) */
      LONG(H, S, OutBlk<3>, D, OutD),
      /* 10 EnumDrivers (env, [out] list[room], room, [out] needed) */
      LONG(S, OutBlk<2>, D, OutD),
      /* 11 DeleteDriver (env, name, DPD_* flags, version) */
      LONG(S, S, D, D),
      /* 12 DriverDirectory (env, [out] text[room], room, [out] needed) */
      LONG(S, OutBlk<2>, D, OutD),
      /* 13 EnumPorts ([out] list[room], room, [out] needed) */
      LONG(OutBlk<1>, D, OutD),
      /* 14 EnumMonitors ([out] list[room], room, [out] needed) */
      LONG(OutBlk<1>, D, OutD),
      /* 15 SetPortStatus (port, status) */
      LONG(S, D),
      /* 16 AddMonitor (name, env, dll) */
      LONG(S, S, S),
      /* 17 DeleteMonitor (name) */
      LONG(S),
      /* 18 EnumForms (handle, [out] list[room], room, [out] needed) */
      LONG(H, OutBlk<2>, D, OutD),
      /* 19 GetForm (handle, name, [out] record[room], room, [out] needed) */
      LONG(H, S, OutBlk<3>, D, OutD),
      /* 20 AddForm (handle, record[len], len) */
      LONG(H, Blk<2>, D),
      /* 21 SetForm (handle, name, record[len], len) */
      LONG(H, S, Blk<3>, D),
      /* 22 DeleteForm (handle, name) */
      LONG(H, S),
      /* 23 GetData (handle, key, value, [out] type, [in, out] buf[size], size, [out] needed) */
      LONG(H, S, S, OutD, pl::rpc::InOutBlock<5>, D, OutD),
      /* 24 SetData (handle, key, value, type, data[size], size) */
      LONG(H, S, S, D, Blk<5>, D),
      /* 25 DeleteData (handle, key, value) */
      LONG(H, S, S),
      /* 26 StartDoc (handle, doc, output, hasOutput, datatype, hasDatatype, [out] job id) */
      LONG(H, S, S, D, S, D, OutD),
      /* 27 WriteDoc (handle, data[size], size, [out] written) */
      LONG(H, Blk<2>, D, OutD),
      /* 28 EndDoc (handle, abort) */
      LONG(H, D),
      /* 29 Page (handle, start) */
      LONG(H, D),
      /* 30 GetJob (handle, id, [out] record[room], room, [out] needed) */
      LONG(H, D, OutBlk<3>, D, OutD),
      /* 31 EnumJobs (handle, first, count, [out] list[room], room, [out] needed) */
      LONG(H, D, D, OutBlk<4>, D, OutD),
      /* 32 SetJob (handle, id, command) */
      LONG(H, D, D),
      /* 33 Watch (handle, filter, [out] watch) */
      LONG(H, D, OutD),
      /* 34 WaitWatch (watch): pending until the watch has changes (0) or
       * is dead, closed or the service stops (ERROR_INVALID_HANDLE) */
      LONG(D),
      /* 35 NextChanges (watch, [out] flags) */
      LONG(D, OutD),
      /* 36 CloseWatch (watch) */
      LONG(D),
      /* 37 GetDefault ([out] text[room], room, [out] needed) */
      LONG(OutBlk<1>, D, OutD),
      /* 38 SetDefault (name) */
      LONG(S),
      /* 39 Ping (): nothing, for measuring the cost of a call */
      LONG(),
      /* 40 AddPort (monitor) */
      LONG(S),
      /* 41 Package (what, inf, hasInf, driver, env, flags, [out] text[room], room, [out] needed):
       * a driver-package call done in the service; answers its HRESULT */
      LONG(D, S, D, S, S, D, OutBlk<7>, D, OutD)>;
};
static_assert(SpoolIf::Procedures::kCount == kProcCount, "one procedure per number");

}  // namespace spool

#endif /* SPOOL_INTERFACE_H */
