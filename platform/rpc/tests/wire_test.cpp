/*
 * wire_test.cpp - what reaches the server from a raw socket (a table of
 * malformed frames, each refused before a body runs or a hook allocates),
 * nobody listening, endpoints held twice, the protocol-sequence probe and
 * the frame limit setting.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "../runtime.h"
#include "child.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "test_if.h"

using namespace rpctest;

namespace {

constexpr const char *kEp = "RpcTest_Wire";

/* A request frame being built by hand. */
struct RawFrame {
  pl::rpc::FrameHeader hdr{};
  std::vector<BYTE> body;
  RawFrame(DWORD procnum) {
    hdr.magic = pl::rpc::kFrameMagic;
    hdr.version = pl::rpc::kFrameVersion;
    hdr.type = pl::rpc::kRequest;
    hdr.drep[0] = pl::rpc::kDrepInteger;
    hdr.iface = TestIf::kId;
    hdr.major = 1;
    hdr.callId = 77;
    hdr.procnum = procnum;
  }
  RawFrame &U32(DWORD v) {
    body.insert(body.end(), reinterpret_cast<BYTE *>(&v), reinterpret_cast<BYTE *>(&v) + 4);
    return *this;
  }
  RawFrame &Bytes(const void *p, size_t n) {
    const BYTE *b = static_cast<const BYTE *>(p);
    body.insert(body.end(), b, b + n);
    while (body.size() % 4) {
      body.push_back(0);
    }
    return *this;
  }
  /* A string as {max, offset, actual, bytes}. */
  RawFrame &Str(DWORD max, DWORD offset, DWORD actual, const char *bytes, size_t n) {
    return U32(max).U32(offset).U32(actual).Bytes(bytes, n);
  }
  std::vector<BYTE> Wire(bool fixLength = true) {
    if (fixLength) {
      hdr.length = static_cast<DWORD>(body.size());
    }
    std::vector<BYTE> w(sizeof hdr);
    std::memcpy(w.data(), &hdr, sizeof hdr);
    w.insert(w.end(), body.begin(), body.end());
    return w;
  }
};

/* A valid SdbReadItem-shaped request: session, "it", size. */
RawFrame ReadFrame(DWORD size) { return std::move(RawFrame(3).U32(1).Str(3, 0, 3, "it", 3).U32(size)); }
/* A valid Write-shaped request: session, "it", {count, bytes}, len. */
RawFrame WriteFrame(DWORD count, DWORD len) {
  RawFrame f(2);
  f.U32(1).Str(3, 0, 3, "it", 3).U32(count);
  std::vector<BYTE> bytes(count < 64 ? count : 0, 0x5A);
  f.Bytes(bytes.data(), bytes.size());
  f.U32(len);
  return f;
}

/* Sends raw bytes on a new connection and answers the frame that comes
 * back (empty when none did). */
std::vector<BYTE> Exchange(const std::vector<BYTE> &wire) {
  int fd = pl::rpc::ConnectEndpoint(kEp);
  EXPECT_GE(fd, 0);
  DWORD ack = 1;
  EXPECT_EQ(recv(fd, &ack, 4, MSG_WAITALL), 4);
  EXPECT_EQ(ack, 0u);
  EXPECT_EQ(send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  shutdown(fd, SHUT_WR);
  std::vector<BYTE> answer;
  BYTE buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    answer.insert(answer.end(), buf, buf + n);
  }
  close(fd);
  return answer;
}

/* The fault status of an answer, or -1 when it is not a fault. */
long FaultOf(const std::vector<BYTE> &a) {
  pl::rpc::FrameHeader h;
  if (a.size() != sizeof h + 4) {
    return -1;
  }
  std::memcpy(&h, a.data(), sizeof h);
  DWORD st;
  std::memcpy(&st, a.data() + sizeof h, 4);
  return h.type == pl::rpc::kFault ? static_cast<long>(st) : -1;
}

std::atomic<int> g_connects{0};
int CountingConnect(int fd, const struct sockaddr *sa, socklen_t len) {
  ++g_connects;
  auto real = reinterpret_cast<int (*)(int, const struct sockaddr *, socklen_t)>(pl::StandardSystemCall("connect"));
  return real(fd, sa, len);
}
std::atomic<int> g_sockets{0};
int CountingSocket(int domain, int type, int protocol) {
  ++g_sockets;
  auto real = reinterpret_cast<int (*)(int, int, int)>(pl::StandardSystemCall("socket"));
  return real(domain, type, protocol);
}

}  // namespace

TEST(Wire, MalformedFramesAreRefusedBeforeAnyBodyOrAllocation) {
  ServeInProcess(kEp, 16);
  /* The control: a good frame runs the body and allocates its block. */
  int bodies = g_bodiesRun, allocs = g_allocations;
  std::vector<BYTE> ok = Exchange(ReadFrame(8).Wire());
  EXPECT_EQ(FaultOf(ok), -1);
  EXPECT_EQ(g_bodiesRun, bodies + 1);
  EXPECT_EQ(g_allocations, allocs + 1);

  struct Case {
    const char *what;                 /* the fault in the frame */
    std::function<std::vector<BYTE>()> frame;
  };
  const Case cases[] = {
      {"body shorter than its parameters", [] { auto f = ReadFrame(8); f.body.resize(f.body.size() - 4); return f.Wire(); }},
      {"trailing bytes", [] { auto f = ReadFrame(8); f.U32(0); return f.Wire(); }},
      {"length says more than was sent", [] { auto f = ReadFrame(8); f.hdr.length = 400; return f.Wire(false); }},
      {"header cut short", [] { auto w = ReadFrame(8).Wire(); w.resize(20); return w; }},
      {"actual count above maximum", [] { return RawFrame(3).U32(1).Str(2, 0, 3, "it", 3).U32(8).Wire(); }},
      {"offset not 0", [] { return RawFrame(3).U32(1).Str(3, 1, 3, "it", 3).U32(8).Wire(); }},
      {"NUL missing", [] { return RawFrame(3).U32(1).Str(2, 0, 2, "it", 2).U32(8).Wire(); }},
      {"NUL early", [] { return RawFrame(3).U32(1).Str(4, 0, 4, "i\0t", 4).U32(8).Wire(); }},
      {"empty string without NUL", [] { return RawFrame(3).U32(1).Str(0, 0, 0, "", 0).U32(8).Wire(); }},
      {"string maximum above the frame limit", [] { return RawFrame(3).U32(1).Str(0x7FFFFFFF, 0, 3, "it", 3).U32(8).Wire(); }},
      {"negative read size", [] { return ReadFrame(0xFFFFFFFFu).Wire(); }},
      {"read size above the frame limit", [] { return ReadFrame(0x7FFFFFFF).Wire(); }},
      {"read size just above 16 MiB", [] { return ReadFrame((16u << 20) + 1).Wire(); }},
      {"block count differs from its length", [] { return WriteFrame(4, 5).Wire(); }},
      {"block count above the frame limit", [] { return WriteFrame(0x7FFFFFF0, 0x7FFFFFF0).Wire(); }},
      {"non-zero padding", [] { auto f = ReadFrame(8); f.body[4 + 12 + 3] = 1; return f.Wire(); }},
      {"big-endian data representation", [] { auto f = ReadFrame(8); f.hdr.drep[0] = 0x00; return f.Wire(); }},
      {"unknown float representation", [] { auto f = ReadFrame(8); f.hdr.drep[1] = 0x01; return f.Wire(); }},
      {"frame above the frame limit", [] { auto f = ReadFrame(8); f.hdr.length = (16u << 20) + 4; return f.Wire(false); }},
      {"bad magic", [] { auto f = ReadFrame(8); f.hdr.magic = 0x12345678; return f.Wire(); }},
      {"unknown version", [] { auto f = ReadFrame(8); f.hdr.version = 9; return f.Wire(); }},
      {"a reply sent as a request", [] { auto f = ReadFrame(8); f.hdr.type = pl::rpc::kReply; return f.Wire(); }},
  };
  bodies = g_bodiesRun;
  allocs = g_allocations;
  for (const Case &c : cases) {
    EXPECT_EQ(FaultOf(Exchange(c.frame())), RPC_X_BAD_STUB_DATA) << c.what;
  }
  EXPECT_EQ(g_bodiesRun, bodies) << "no body ran";
  EXPECT_EQ(g_allocations, allocs) << "nothing was allocated";
}

TEST(Wire, NobodyListeningIsOneAttempt) {
  TestIf::binding = BindTo("RpcTest_Nobody");
  ASSERT_TRUE(pl::SetSystemCall("connect", reinterpret_cast<void *>(&CountingConnect)));
  ULONG_PTR session = 1234;
  EXPECT_EQ(Guarded([&] { return Open("db", &session); }), RPC_S_SERVER_UNAVAILABLE);
  pl::SetSystemCall("connect", nullptr);
  EXPECT_EQ(g_connects, 1);
  EXPECT_EQ(session, 1234u) << "the [out] value is untouched";
  RpcBindingFree(&TestIf::binding);
}

TEST(Wire, EndpointHeldOnceOnTheMachine) {
  ASSERT_EQ(RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10, (RPC_CSTR) "RpcTest_Dup", nullptr), RPC_S_OK);
  EXPECT_EQ(RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10, (RPC_CSTR) "rpctest_DUP", nullptr),
            RPC_S_DUPLICATE_ENDPOINT);
  auto r = pl::test::RunChild("use_endpoint", {"RpcTest_Dup"});
  EXPECT_NE(r.output.find("status 1740"), std::string::npos) << r.output;
}

PL_CHILD_MAIN(use_endpoint) {
  RPC_STATUS st = RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10, (RPC_CSTR)args.at(0).c_str(), nullptr);
  std::printf("status %ld\n", static_cast<long>(st));
  return 0;
}

TEST(Wire, NetworkProtseqProbeOpensNoSocket) {
  ASSERT_TRUE(pl::SetSystemCall("socket", reinterpret_cast<void *>(&CountingSocket)));
  EXPECT_EQ(RpcServerUseProtseqA((RPC_CSTR) "ncacn_ip_tcp", 20, nullptr), RPC_S_OK);
  EXPECT_EQ(RpcServerUseProtseqA((RPC_CSTR) "ncacn_nb_nb", 20, nullptr), RPC_S_PROTSEQ_NOT_SUPPORTED);
  ASSERT_TRUE(pl::SetProfileValue("Rpc", "TcpAvailable", "0"));
  ASSERT_TRUE(pl::SetProfileValue("Rpc", "NetBiosAvailable", "1"));
  EXPECT_EQ(RpcServerUseProtseqA((RPC_CSTR) "ncacn_ip_tcp", 20, nullptr), RPC_S_PROTSEQ_NOT_SUPPORTED);
  EXPECT_EQ(RpcServerUseProtseqW((RPC_WSTR)u"ncacn_nb_nb", 20, nullptr), RPC_S_OK);
  EXPECT_EQ(RpcServerUseProtseqEpA((RPC_CSTR) "ncacn_ip_tcp", 20, (RPC_CSTR) "135", nullptr),
            RPC_S_PROTSEQ_NOT_SUPPORTED);
  EXPECT_EQ(RpcServerUseProtseqA((RPC_CSTR) "ncacn_http", 20, nullptr), RPC_S_PROTSEQ_NOT_SUPPORTED);
  EXPECT_EQ(RpcServerUseProtseqA((RPC_CSTR) "bogus", 20, nullptr), RPC_S_INVALID_RPC_PROTSEQ);
  pl::SetSystemCall("socket", nullptr);
  EXPECT_EQ(g_sockets, 0);
}

TEST(Wire, FrameLimitIsASetting) {
  ServeInProcess(kEp, 16);
  ASSERT_TRUE(pl::SetProfileValue("Rpc", "FrameLimit", "4096"));
  TestIf::binding = BindTo(kEp);
  std::vector<BYTE> block(8192, 1);
  EXPECT_EQ(Guarded([&] { return Write(1, "x", block.data(), 8192); }), RPC_X_BAD_STUB_DATA);
  EXPECT_EQ(Guarded([&] { return Write(1, "x", block.data(), 1024); }), 1024);
  RpcBindingFree(&TestIf::binding);
}
