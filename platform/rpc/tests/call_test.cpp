/*
 * call_test.cpp - string bindings, round trips of every parameter kind in
 * one process, and the client-side refusals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pl/root.h"
#include "test_if.h"

using namespace rpctest;

namespace {

// ServeInProcess and BindTo both take this name, so the in-process server and the binding meet at
// the same endpoint.
constexpr const char *kEp = "RpcTest_Local";

/* The in-process server of this test process, and a binding to it. */
class Local : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so this runs again before every one of them,
  // in the same process and with the same endpoint name. The server comes first, then the binding
  // that the client stubs read from TestIf::binding.
  void SetUp() override {
    ServeInProcess(kEp, 16);
    TestIf::binding = BindTo(kEp);
  }
  void TearDown() override { RpcBindingFree(&TestIf::binding); }
};

}  // namespace

TEST(StringBinding, ComposeAndParse) {
  RPC_CSTR s = nullptr;
  // The null arguments are the object UUID and the network address. Each leaves its part out of
  // the text, along with its separator.
  ASSERT_EQ(RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncalrpc", nullptr, (RPC_CSTR) "QVSVJPSDB_RPC",
                                     (RPC_CSTR) "Security=impersonation static true", &s),
            RPC_S_OK);
  EXPECT_STREQ(reinterpret_cast<char *>(s), "ncalrpc:[QVSVJPSDB_RPC,Security=impersonation static true]");
  EXPECT_EQ(RpcStringFreeA(&s), RPC_S_OK);
  EXPECT_EQ(s, nullptr);

  // Rows expected to succeed also show that the protocol name and the Security words match in any
  // letter case. A malformed UUID before the @ has its own status, distinct from a malformed
  // binding.
  struct Case {
    const char *text;  /* string binding */
    RPC_STATUS status; /* RpcBindingFromStringBindingA */
  } cases[] = {
      {"ncalrpc:[EP]", RPC_S_OK},
      {"NCALRPC:[EP,Security=Impersonation Dynamic False]", RPC_S_OK},
      {"5a0c1f7e-2b49-4d8e-9f13-6c0de4a7b251@ncalrpc:[EP]", RPC_S_OK},
      {"5a0c1f7e-2b49-4d8e-9f13@ncalrpc:[EP]", RPC_S_INVALID_STRING_UUID},
      {"ncacn_ip_tcp:127.0.0.1[135]", RPC_S_PROTSEQ_NOT_SUPPORTED},
      {"ncacn_np:[\\pipe\\x]", RPC_S_PROTSEQ_NOT_SUPPORTED},
      {"ncalrpc:host[EP]", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc:", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc:[]", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc:[EP", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc:[EP,Timeout=5]", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc:[EP,Security=impersonation static]", RPC_S_INVALID_STRING_BINDING},
      {"ncalrpc", RPC_S_INVALID_STRING_BINDING},
      {":[EP]", RPC_S_INVALID_STRING_BINDING},
  };
  for (const Case &c : cases) {
    // The handle starts as a non-null dummy, so the null check at the end of the loop proves
    // something on both paths: a failed parse must clear it, and after a successful parse
    // RpcBindingFree must.
    RPC_BINDING_HANDLE h = reinterpret_cast<RPC_BINDING_HANDLE>(1);
    EXPECT_EQ(RpcBindingFromStringBindingA((RPC_CSTR)c.text, &h), c.status) << c.text;
    if (c.status == RPC_S_OK) {
      EXPECT_EQ(RpcBindingFree(&h), RPC_S_OK);
    }
    EXPECT_EQ(h, nullptr) << c.text;
  }

  RPC_WSTR w = nullptr;
  ASSERT_EQ(RpcStringBindingComposeW(nullptr, (RPC_WSTR)u"ncalrpc", nullptr, (RPC_WSTR)u"EP", nullptr, &w), RPC_S_OK);
  EXPECT_EQ(std::u16string(w), u"ncalrpc:[EP]");
  RPC_BINDING_HANDLE h = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(w, &h), RPC_S_OK);
  EXPECT_EQ(RpcBindingFree(&h), RPC_S_OK);
  // The first free set h to null, so the second reports an invalid binding instead of freeing
  // twice.
  EXPECT_EQ(RpcBindingFree(&h), RPC_S_INVALID_BINDING);
  RpcStringFreeW(&w);
}

TEST_F(Local, EveryParameterKindBothWays) {
  ULONG_PTR session = 0;
  EXPECT_EQ(Open("four", &session), 0);
  // The session is 1000 plus the length of the name, so "four" gives 1004.
  EXPECT_EQ(session, 1004u);
  session = 55;
  EXPECT_EQ(Open("missing", &session), -3);
  EXPECT_EQ(session, 0u) << "an [out] value comes back even with a failure result";

  DbInfo info;
  // The 0xAB fill makes the wMonth check meaningful: it reads 0 only if the reply overwrites that
  // field.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(Info(3, &info), 0);
  EXPECT_EQ(info.sessionCount, 3);
  EXPECT_EQ(info.itemCount, -7);
  EXPECT_EQ(info.reserved.wYear, 2024);
  EXPECT_EQ(info.reserved.wMilliseconds, 999);
  EXPECT_EQ(info.reserved.wMonth, 0);

  const BYTE data[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(Write(1, "item", data, 5), 5);
  EXPECT_EQ(Write(1, "empty", nullptr, 0), 0) << "an empty block with a NULL pointer";
  BYTE buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  LONG needed = -1;
  EXPECT_EQ(Read(1, "item", buf, 8, &needed), 0);
  EXPECT_EQ(needed, 5);
  EXPECT_EQ(std::memcmp(buf, data, 5), 0);
  EXPECT_EQ(buf[5] | buf[6] | buf[7], 0) << "bytes past the value come back zero";
  // Resetting needed shows that the size-0 read writes it too: the full length, 5, comes back
  // though no bytes are copied.
  needed = -1;
  EXPECT_EQ(Read(1, "item", nullptr, 0, &needed), 0) << "a size-0 read";
  EXPECT_EQ(needed, 5);
  EXPECT_EQ(Read(1, "nothing", buf, 8, &needed), -19);

  ItemInfo in = {7, 3, -1, {}};
  in.lastWrite.wSecond = 59;
  EXPECT_EQ(SetInfo(1, "item", &in), 0);
  ItemInfo out;
  std::memset(&out, 0, sizeof out);
  EXPECT_EQ(GetInfo(1, "item", &out), 0);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

  LONG io = 40;
  std::vector<BYTE> block = {0x00, 0x0F, 0xF0};
  // Twiddle returns twice its first argument modulo 2^32, adds that argument to io and inverts
  // each byte of the block. Here 2 * 0x80000001 is 0x100000002, which wraps to 2, and io becomes
  // 0x80000029 converted to LONG.
  EXPECT_EQ(Twiddle(0x80000001u, &io, block.data(), 3), 2u);
  EXPECT_EQ(io, static_cast<LONG>(40 + 0x80000001u));
  EXPECT_EQ(block, (std::vector<BYTE>{0xFF, 0xF0, 0x0F}));
}

TEST_F(Local, BlocksOfSeveralMegabytes) {
  const LONG n = 6 << 20;
  std::vector<BYTE> block(static_cast<size_t>(n));
  for (size_t i = 0; i < block.size(); ++i) {
    // 31 is odd, so the pattern runs through all 256 byte values before it repeats. At index 12345
    // the byte is 0xE7, and Twiddle turns it into 0x18.
    block[i] = static_cast<BYTE>(i * 31);
  }
  LONG io = 0;
  EXPECT_EQ(Twiddle(1, &io, block.data(), n), 2u);
  EXPECT_EQ(block[12345], static_cast<BYTE>(~static_cast<BYTE>(12345 * 31)));
  EXPECT_EQ(Write(1, "big", block.data(), n), n);
  std::vector<BYTE> back(static_cast<size_t>(n));
  LONG needed = 0;
  EXPECT_EQ(Read(1, "big", back.data(), n, &needed), 0);
  EXPECT_EQ(needed, n);
  EXPECT_EQ(back, block);
}

TEST_F(Local, ClientRefusals) {
  ULONG_PTR session;
  BYTE buf[4];
  LONG needed;
  struct Case {
    const char *what;   /* the mistake                */
    long status;        /* what the call raises       */
    long (*call)();     /* the call                   */
  };
  // A lambda converts to the plain function pointer in Case only if it captures nothing. These are
  // static so that the lambdas can name them without a capture.
  static ULONG_PTR s_session;
  static BYTE s_buf[4];
  static LONG s_needed;
  const Case cases[] = {
      {"NULL string", RPC_X_NULL_REF_POINTER, [] { return static_cast<long>(Open(nullptr, &s_session)); }},
      {"NULL [out] pointer", RPC_X_NULL_REF_POINTER, [] { return static_cast<long>(Open("a", nullptr)); }},
      {"NULL block with a length", RPC_X_NULL_REF_POINTER,
       [] { return static_cast<long>(Write(1, "a", nullptr, 4)); }},
      {"negative length", RPC_X_BAD_STUB_DATA, [] { return static_cast<long>(Read(1, "a", s_buf, -1, &s_needed)); }},
      {"length above the frame limit", RPC_X_BAD_STUB_DATA,
       [] { return static_cast<long>(Read(1, "a", s_buf, 0x7FFFFFFF, &s_needed)); }},
  };
  (void)session;
  (void)buf;
  (void)needed;
  // The bodies run in this same process, so the test can read their counter directly. An unchanged
  // value shows that the refusals came before dispatch.
  int before = g_bodiesRun;
  for (const Case &c : cases) {
    EXPECT_EQ(Guarded(c.call), c.status) << c.what;
  }
  EXPECT_EQ(g_bodiesRun, before) << "no refused call reached a body";
  ULONG_PTR h = 0;
  // Handle returns 1 shifted left by its argument: 31 gives 0x80000000, which still fits in 32
  // bits, while 40 does not.
  EXPECT_EQ(Guarded([&] { return Handle(31, &h); }), 0);
  EXPECT_EQ(h, 0x80000000u);
  if (sizeof(ULONG_PTR) == 8) {
    /* The server's answer does not fit in 32 bits: refused where it is sent. */
    EXPECT_EQ(Guarded([&] { return Handle(40, &h); }), RPC_X_BAD_STUB_DATA);
    DbInfo i;
    // The same limit applies to a handle passed in: 2^33 is refused as an argument.
    EXPECT_EQ(Guarded([&] { return Info(static_cast<ULONG_PTR>(1ull << 33), &i); }), RPC_X_BAD_STUB_DATA);
  }
}

TEST_F(Local, UnknownInterfaceAndProcedure) {
  // A binding names an endpoint, not an interface, so all three stubs can share one handle.
  OtherIf::binding = TestIf::binding;
  LongerIf::binding = TestIf::binding;
  EXPECT_EQ(Guarded([] { return ClientStub<OtherIf, 0>{}(); }), RPC_S_UNKNOWN_IF);
  // The server knows this interface, as the call to procedure 0 below shows, but has no procedure
  // 13. That gives a different status from an unknown interface.
  EXPECT_EQ(Guarded([] { return ClientStub<LongerIf, 13>{}(); }), RPC_S_PROCNUM_OUT_OF_RANGE);
  ULONG_PTR s = 0;
  EXPECT_EQ(Guarded([&] { return ClientStub<LongerIf, 0>{}("ab", &s); }), 0) << "the shared procedures work";
  EXPECT_EQ(s, 1002u);
  RPC_BINDING_HANDLE none = nullptr;
  TestIf::binding = none;
  EXPECT_EQ(Guarded([&] { return Open("a", &s); }), RPC_S_INVALID_BINDING);
}

TEST(Rpc, GuardPassesOtherExceptions) {
  bool caughtOther = false;
  try {
    // A filter of 1 accepts every RPC failure, yet a plain C++ exception must still pass through
    // to the outer catch.
    RpcTryExcept { throw std::runtime_error("not an RPC failure"); }
    RpcExcept(1) { FAIL() << "the guard took a foreign exception"; }
    RpcEndExcept
  } catch (const std::runtime_error &) {
    caughtOther = true;
  }
  EXPECT_TRUE(caughtOther);
  long code = 0;
  try {
    RpcTryExcept { RpcRaiseException(RPC_S_CALL_FAILED); }
    // The raised code differs from the one tested, so the filter is 0 and the handler is skipped.
    // A code of 1 would show that it ran; instead the outer catch reads the original status from
    // pl::RpcFailure.
    RpcExcept(RpcExceptionCode() == RPC_S_SERVER_UNAVAILABLE) { code = 1; }
    RpcEndExcept
  } catch (const pl::RpcFailure &f) {
    code = f.Code();
  }
  EXPECT_EQ(code, RPC_S_CALL_FAILED) << "a filter of 0 passes the failure on";
}
