/*
 * test_if.h - the test interface of the RPC tests: every parameter kind
 * and type the status database interface uses, structures of its shapes,
 * and procedures that show concurrency, caller identity and failures.
 */
#ifndef PL_RPC_TEST_IF_H
#define PL_RPC_TEST_IF_H

#include <atomic>
#include <string>

#include "rpc.h"
#include "rpc/interface.h"

namespace rpctest {

using namespace pl::rpc;

/* Shaped like the status database's 24-byte database information. */
struct DbInfo {
  INT32 sessionCount; /* a count      */
  INT32 itemCount;    /* another      */
  SYSTEMTIME reserved; /* a time      */
};
static_assert(sizeof(DbInfo) == 24 && offsetof(DbInfo, reserved) == 8, "DbInfo");

/* Shaped like its 28-byte item information. */
struct ItemInfo {
  INT32 type;          /* a type code  */
  INT32 flags;         /* flags        */
  INT32 expiryMs;      /* a period     */
  SYSTEMTIME lastWrite; /* a time      */
};
static_assert(sizeof(ItemInfo) == 28 && offsetof(ItemInfo, lastWrite) == 12, "ItemInfo");

struct TestIf {
  static constexpr GUID kId = ParseUuid("5a0c1f7e-2b49-4d8e-9f13-6c0de4a7b251");
  static constexpr WORD kMajor = 1, kMinor = 0;
  static inline RPC_BINDING_HANDLE binding = nullptr;
  using Procedures = pl::rpc::Procedures<
      LONG(InString, Out<ULONG_PTR>),                                   /* 0 Open      */
      LONG(In<ULONG_PTR>, Out<DbInfo>),                                 /* 1 Info      */
      LONG(In<ULONG_PTR>, InString, InBlock<3>, In<LONG>),              /* 2 Write     */
      LONG(In<ULONG_PTR>, InString, OutBlock<3>, In<LONG>, Out<LONG>),  /* 3 Read      */
      LONG(In<ULONG_PTR>, InString, InRef<ItemInfo>),                   /* 4 SetInfo   */
      LONG(In<ULONG_PTR>, InString, Out<ItemInfo>),                     /* 5 GetInfo   */
      DWORD(In<DWORD>, InOut<LONG>, InOutBlock<3>, In<LONG>),           /* 6 Twiddle   */
      LONG(In<LONG>),                                                   /* 7 Rendezvous */
      LONG(Out<LONG>, Out<LONG>),                                       /* 8 Caller    */
      LONG(InString),                                                   /* 9 Hold      */
      LONG(),                                                           /* 10 AdminOnly */
      LONG(In<LONG>, Out<ULONG_PTR>),                                   /* 11 Handle   */
      LONG()>;                                                          /* 12 Shutdown */
};

inline constexpr ClientStub<TestIf, 0> Open{};
inline constexpr ClientStub<TestIf, 1> Info{};
inline constexpr ClientStub<TestIf, 2> Write{};
inline constexpr ClientStub<TestIf, 3> Read{};
inline constexpr ClientStub<TestIf, 4> SetInfo{};
inline constexpr ClientStub<TestIf, 5> GetInfo{};
inline constexpr ClientStub<TestIf, 6> Twiddle{};
inline constexpr ClientStub<TestIf, 7> Rendezvous{};
inline constexpr ClientStub<TestIf, 8> Caller{};
inline constexpr ClientStub<TestIf, 9> Hold{};
inline constexpr ClientStub<TestIf, 10> AdminOnly{};
inline constexpr ClientStub<TestIf, 11> Handle{};
inline constexpr ClientStub<TestIf, 12> Shutdown{};

/* The same UUID with a procedure the server does not have (1745). */
struct LongerIf {
  static constexpr GUID kId = TestIf::kId;
  static constexpr WORD kMajor = 1, kMinor = 0;
  static inline RPC_BINDING_HANDLE binding = nullptr;
  using Procedures = pl::rpc::Procedures<LONG(InString, Out<ULONG_PTR>), LONG(), LONG(), LONG(), LONG(), LONG(),
                                         LONG(), LONG(), LONG(), LONG(), LONG(), LONG(), LONG(), LONG()>;
};
/* An interface nobody registers (1717). */
struct OtherIf {
  static constexpr GUID kId = ParseUuid("0b7d3e52-91aa-4c60-8e2f-77f1c3d9a004");
  static constexpr WORD kMajor = 1, kMinor = 0;
  static inline RPC_BINDING_HANDLE binding = nullptr;
  using Procedures = pl::rpc::Procedures<LONG()>;
};

/* What the bodies saw (the process serving them). */
extern std::atomic<int> g_bodiesRun;   /* bodies entered       */
extern std::atomic<int> g_allocations; /* allocation hook calls */

/* The server description of TestIf. */
RPC_IF_HANDLE TestIfSpec();
/* Makes endpoint ep (with sd, may be NULL), registers TestIf when needed
 * and listens (DontWait) with maxCalls; asserts every step. */
void ServeInProcess(const char *ep, UINT maxCalls, void *sd = nullptr);
/* A binding to endpoint ep (with the options the status client uses). */
RPC_BINDING_HANDLE BindTo(const std::string &ep);
/* A call's result, or the RPC status it failed with. */
template <class F>
long Guarded(F f) {
  long r;
  RpcTryExcept { r = static_cast<long>(f()); }
  RpcExcept(1) { r = RpcExceptionCode(); }
  RpcEndExcept
  return r;
}

}  // namespace rpctest

#endif /* PL_RPC_TEST_IF_H */
