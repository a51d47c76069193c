/*
 * process_test.cpp - RPC between processes: a server child with many
 * client threads in two processes, the server killed during a call and
 * restarted, listening stopped with a call in progress, the call limit,
 * the rundown of a client killed during a call, a lowered caller,
 * callers seen by their peer credentials (an unprivileged child), the
 * endpoint's descriptor, and a 32-bit client against this tree's server.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "advapi32.h"
#include "child.h"
#include "pl/access.h"
#include "pl/rpccall.h"
#include "pl/root.h"
#include "test_if.h"

using namespace rpctest;
namespace fs = std::filesystem;

namespace {

/* Waits (bounded) until a file of the run folder exists. */
bool WaitForRunFile(const std::string &name, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!fs::exists(pl::RootPath("run/" + name))) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TouchRunFile(const std::string &name) { std::ofstream(pl::RootPath("run/" + name)); }

/* A descriptor whose DACL admits only BUILTIN\Administrators. */
std::vector<BYTE> AdminsOnlyDescriptor() {
  std::vector<BYTE> sid;
  EXPECT_TRUE(pl::SidFromString(u"BA", &sid));
  alignas(8) BYTE aclBuf[128];
  PACL acl = reinterpret_cast<PACL>(aclBuf);
  EXPECT_TRUE(InitializeAcl(acl, sizeof aclBuf, ACL_REVISION));
  EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0xF003F, sid.data()));
  SECURITY_DESCRIPTOR sd;
  EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  std::vector<BYTE> out;
  EXPECT_TRUE(pl::CopySecurityDescriptor(&sd, &out));
  return out;
}

/* Starts the server child on ep and waits until it listens. */
pl::test::ChildResult StartServer(const std::string &ep, const std::string &maxCalls = "1234",
                                  const std::string &mode = "open") {
  std::error_code ec;
  fs::remove(pl::RootPath("run/" + ep + ".ready"), ec);
  auto c = pl::test::RunChild("rpc_server", {ep, maxCalls, mode}, {.wait = false});
  EXPECT_TRUE(WaitForRunFile(ep + ".ready")) << "server child did not start";
  return c;
}

/* Ends the server child through its Shutdown procedure. */
void StopServer(const pl::test::ChildResult &c, RPC_BINDING_HANDLE h) {
  TestIf::binding = h;
  EXPECT_EQ(Guarded([] { return Shutdown(); }), 0);
  auto r = pl::test::WaitChild(c, 60);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace

/* args: endpoint, max calls, "open" or "admins" (the endpoint's DACL). */
PL_CHILD_MAIN(rpc_server) {
  std::vector<BYTE> sd;
  if (args.at(2) == "admins") {
    sd = AdminsOnlyDescriptor();
  }
  RPC_STATUS st = RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 20, (RPC_CSTR)args.at(0).c_str(),
                                         sd.empty() ? nullptr : sd.data());
  if (st == RPC_S_OK) {
    st = RpcServerRegisterIf(TestIfSpec(), nullptr, nullptr);
  }
  /* Each rundown leaves a mark naming the client process. */
  pl::SetRpcRundown([](DWORD pid) { TouchRunFile("rundown." + std::to_string(pid)); });
  if (st == RPC_S_OK) {
    st = RpcServerListen(1, static_cast<UINT>(std::stoul(args.at(1))), TRUE);
  }
  if (st != RPC_S_OK) {
    std::printf("server start: %ld\n", static_cast<long>(st));
    return 1;
  }
  TouchRunFile(args.at(0) + ".ready");
  st = RpcMgmtWaitServerListen();
  return st == RPC_S_OK ? 0 : 2;
}

/* args: endpoint, threads, rendezvous count.  Each thread meets the
 * others inside the Rendezvous body and makes round trips. */
PL_CHILD_MAIN(rpc_clients) {
  TestIf::binding = BindTo(args.at(0));
  int threads = std::stoi(args.at(1));
  LONG meet = std::stol(args.at(2));
  std::atomic<int> failures{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t] {
      if (Guarded([&] { return Rendezvous(meet); }) < meet) {
        ++failures;
      }
      std::string name = "item" + std::to_string(getpid()) + "-" + std::to_string(t);
      for (int i = 0; i < 20; ++i) {
        BYTE data[64];
        std::memset(data, t + i, sizeof data);
        BYTE back[64] = {};
        LONG needed = 0;
        if (Guarded([&] { return Write(1, name.c_str(), data, 64); }) != 64 ||
            Guarded([&] { return Read(1, name.c_str(), back, 64, &needed); }) != 0 || needed != 64 ||
            std::memcmp(data, back, 64) != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto &t : ts) {
    t.join();
  }
  RpcBindingFree(&TestIf::binding);
  std::printf("failures %d\n", failures.load());
  return failures == 0 ? 0 : 1;
}

/* args: endpoint, name.  One Hold call (killed while it is pending). */
PL_CHILD_MAIN(rpc_hold) {
  TestIf::binding = BindTo(args.at(0));
  return static_cast<int>(Guarded([&] { return Hold(args.at(1).c_str()); }));
}

/* args: endpoint.  Prints what the server saw of this caller. */
PL_CHILD_MAIN(rpc_who) {
  TestIf::binding = BindTo(args.at(0));
  LONG uid = -9, imp = -9;
  long pid = Guarded([&] { return Caller(&uid, &imp); });
  long admin = Guarded([] { return AdminOnly(); });
  std::printf("pid=%ld uid=%ld imp=%ld admin=%ld\n", pid, static_cast<long>(uid), static_cast<long>(imp), admin);
  return 0;
}

/* args: endpoint.  Round trips of every kind (run by the other tree). */
PL_CHILD_MAIN(rpc_roundtrip) {
  TestIf::binding = BindTo(args.at(0));
  int bad = 0;
  ULONG_PTR s = 0;
  bad += Guarded([&] { return Open("abc", &s); }) != 0 || s != 1003;
  DbInfo info{};
  bad += Guarded([&] { return Info(9, &info); }) != 0 || info.sessionCount != 9 || info.reserved.wYear != 2024;
  BYTE data[5] = {9, 8, 7, 6, 5}, back[5] = {};
  LONG needed = 0;
  bad += Guarded([&] { return Write(s, "w", data, 5); }) != 5;
  bad += Guarded([&] { return Read(s, "w", back, 5, &needed); }) != 0 || needed != 5 || std::memcmp(data, back, 5);
  ItemInfo in{1, 2, 3, {}}, out{};
  in.lastWrite.wDay = 17;
  bad += Guarded([&] { return SetInfo(s, "w", &in); }) != 0;
  bad += Guarded([&] { return GetInfo(s, "w", &out); }) != 0 || std::memcmp(&in, &out, sizeof in) != 0;
  LONG io = 1;
  bad += Guarded([&] { return Twiddle(5, &io, data, 5); }) != 10 || io != 6 || data[0] != static_cast<BYTE>(~9);
  std::printf("bad %d (pointer size %zu)\n", bad, sizeof(void *));
  return bad == 0 ? 0 : 1;
}

TEST(Processes, ManyThreadsInTwoClientProcessesMeetInsideBodies) {
  auto server = StartServer("RpcTest_Many");
  /* 2 x 8 calls are inside the Rendezvous body at once before any returns. */
  auto a = pl::test::RunChild("rpc_clients", {"RpcTest_Many", "8", "16"}, {.wait = false});
  auto b = pl::test::RunChild("rpc_clients", {"RpcTest_Many", "8", "16"}, {.wait = false});
  auto ra = pl::test::WaitChild(a, 120), rb = pl::test::WaitChild(b, 120);
  EXPECT_EQ(ra.exitCode, 0) << ra.output;
  EXPECT_EQ(rb.exitCode, 0) << rb.output;
  StopServer(server, BindTo("RpcTest_Many"));
}

TEST(Processes, ServerKilledDuringCallThenRestarted) {
  auto server = StartServer("RpcTest_Kill");
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Kill");
  TestIf::binding = h;
  ULONG_PTR s = 0;
  EXPECT_EQ(Guarded([&] { return Open("warm", &s); }), 0) << "a pooled connection exists";
  auto call = std::async(std::launch::async, [] { return Guarded([] { return Hold("kill"); }); });
  ASSERT_TRUE(WaitForRunFile("kill.entered"));
  pl::test::KillChild(server);
  EXPECT_EQ(call.get(), RPC_S_CALL_FAILED);
  EXPECT_EQ(Guarded([&] { return Open("x", &s); }), RPC_S_SERVER_UNAVAILABLE);

  server = StartServer("RpcTest_Kill");
  s = 0;
  EXPECT_EQ(Guarded([&] { return Open("again", &s); }), 0) << "the same binding works after the restart";
  EXPECT_EQ(s, 1005u);
  StopServer(server, h);
  RpcBindingFree(&h);
}

TEST(Processes, StopListeningLetsTheCallInProgressFinish) {
  auto server = StartServer("RpcTest_Stop");
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Stop");
  TestIf::binding = h;
  auto call = std::async(std::launch::async, [] { return Guarded([] { return Hold("stop"); }); });
  ASSERT_TRUE(WaitForRunFile("stop.entered"));
  EXPECT_EQ(Guarded([] { return Shutdown(); }), 0);
  ULONG_PTR s = 0;
  // A new client finds nobody listening.  (A call on the binding's pooled
  // connection may instead see the server close it: 1726; either way it
  // fails and runs no body.)
  RPC_BINDING_HANDLE fresh = BindTo("RpcTest_Stop");
  TestIf::binding = fresh;
  EXPECT_EQ(Guarded([&] { return Open("late", &s); }), RPC_S_SERVER_UNAVAILABLE);
  TestIf::binding = h;
  RpcBindingFree(&fresh);
  TouchRunFile("stop.release");
  EXPECT_EQ(call.get(), 7) << "the call in progress got its answer";
  auto r = pl::test::WaitChild(server, 60);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  RpcBindingFree(&h);
}

/* A client killed while its call is pending in a body is run down at
 * once, while the body still runs; a live client and the server's own
 * stop run nothing down. */
TEST(Processes, ClientKilledDuringCallIsRunDown) {
  auto server = StartServer("RpcTest_Rundown");
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Rundown");
  TestIf::binding = h;
  ULONG_PTR s = 0;
  EXPECT_EQ(Guarded([&] { return Open("live", &s); }), 0) << "this process keeps a pooled connection";
  auto holder = pl::test::RunChild("rpc_hold", {"RpcTest_Rundown", "dead"}, {.wait = false});
  ASSERT_TRUE(WaitForRunFile("dead.entered"));
  pl::test::KillChild(holder);
  EXPECT_TRUE(WaitForRunFile("rundown." + std::to_string(holder.pid))) << "the dead client was not run down";
  TouchRunFile("dead.release"); /* the body ends; its answer has nobody to go to */
  EXPECT_EQ(Guarded([&] { return Open("still", &s); }), 0);
  StopServer(server, h);
  RpcBindingFree(&h);
  EXPECT_FALSE(fs::exists(pl::RootPath("run/rundown." + std::to_string(getpid()))));
}

TEST(Processes, CallsBeyondMaxCallsAreRefusedAtOnce) {
  auto server = StartServer("RpcTest_Busy", "2");
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Busy");
  TestIf::binding = h;
  auto one = std::async(std::launch::async, [] { return Guarded([] { return Hold("busy1"); }); });
  auto two = std::async(std::launch::async, [] { return Guarded([] { return Hold("busy2"); }); });
  ASSERT_TRUE(WaitForRunFile("busy1.entered") && WaitForRunFile("busy2.entered"));
  ULONG_PTR s = 0;
  EXPECT_EQ(Guarded([&] { return Open("third", &s); }), RPC_S_SERVER_TOO_BUSY);
  TouchRunFile("busy1.release");
  TouchRunFile("busy2.release");
  EXPECT_EQ(one.get(), 7);
  EXPECT_EQ(two.get(), 7);
  EXPECT_EQ(Guarded([&] { return Open("third", &s); }), 0);
  StopServer(server, h);
  RpcBindingFree(&h);
}

TEST(Processes, CallerIdentityFromPeerCredentials) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  auto server = StartServer("RpcTest_Who");
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Who");
  TestIf::binding = h;
  LONG uid = -9, imp = -9;
  EXPECT_EQ(Guarded([&] { return Caller(&uid, &imp); }), static_cast<long>(getpid()));
  EXPECT_EQ(uid, 0);
  EXPECT_EQ(imp, 0);
  EXPECT_EQ(Guarded([] { return AdminOnly(); }), 0);

  auto r = pl::test::RunChild("rpc_who", {"RpcTest_Who"}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  char expect[96];
  std::snprintf(expect, sizeof expect, "pid=%d uid=65534 imp=65534 admin=5", r.pid);
  EXPECT_NE(r.output.find(expect), std::string::npos) << r.output;

  /* Started lowered, this administrator's child is no administrator to
   * the server (the lowering is seen in its start environment). */
  setenv(pl::kLimitedTokenEnv, "1", 1);
  r = pl::test::RunChild("rpc_who", {"RpcTest_Who"});
  unsetenv(pl::kLimitedTokenEnv);
  EXPECT_NE(r.output.find("uid=0 imp=0 admin=5"), std::string::npos) << r.output;
  StopServer(server, h);
  RpcBindingFree(&h);
}

TEST(Processes, EndpointDescriptorRefusesCaller) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  auto server = StartServer("RpcTest_Admins", "1234", "admins");
  auto r = pl::test::RunChild("rpc_who", {"RpcTest_Admins"}, {.unprivileged = true});
  char expect[64];
  std::snprintf(expect, sizeof expect, "pid=%ld", static_cast<long>(RPC_S_ACCESS_DENIED));
  EXPECT_NE(r.output.find(expect), std::string::npos) << r.output;
  RPC_BINDING_HANDLE h = BindTo("RpcTest_Admins");
  TestIf::binding = h;
  EXPECT_EQ(Guarded([] { return AdminOnly(); }), 0) << "an administrator is admitted";
  StopServer(server, h);
  RpcBindingFree(&h);
}

TEST(Processes, Client32AgainstServer64) {
  if (sizeof(void *) != 8) {
    GTEST_SKIP() << "run from the 64-bit tree";
  }
  /* This binary is build/native/bin/rpc_tests; the other tree's beside it. */
  fs::path other = fs::read_symlink("/proc/self/exe").parent_path() / "../../m32/bin/rpc_tests";
  if (!fs::exists(other)) {
    GTEST_SKIP() << "the 32-bit tree is not built";
  }
  auto server = StartServer("RpcTest_32");
  std::string prog = fs::canonical(other).string();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    execl(prog.c_str(), prog.c_str(), "--pl-child=rpc_roundtrip", "RpcTest_32", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("pointer size 4"), std::string::npos) << out;
  StopServer(server, BindTo("RpcTest_32"));
}
