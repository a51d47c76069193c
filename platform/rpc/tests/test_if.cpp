/*
 * test_if.cpp - bodies and server set-up of the test interface.
 */
#include "test_if.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pl/root.h"
#include "pl/rpccall.h"

namespace rpctest {

std::atomic<int> g_bodiesRun{0};
std::atomic<int> g_allocations{0};

namespace {

std::mutex g_lock;                    /* guards the state below        */
std::condition_variable g_arrived;    /* a rendezvous body arrived     */
int g_rendezvous = 0;                 /* rendezvous bodies so far      */
std::map<std::string, std::string> g_items; /* Write's store           */
std::map<std::string, ItemInfo> g_infos;    /* SetInfo's store         */

void *Alloc(size_t n) {
  ++g_allocations;
  return std::calloc(1, n);
}
void Free(void *p) { std::free(p); }

LONG OpenBody(const char *name, ULONG_PTR *session) {
  ++g_bodiesRun;
  if (std::strcmp(name, "missing") == 0) {
    return -3;
  }
  *session = 1000 + std::strlen(name);
  return 0;
}

LONG InfoBody(ULONG_PTR session, DbInfo *info) {
  ++g_bodiesRun;
  info->sessionCount = static_cast<INT32>(session);
  info->itemCount = -7;
  info->reserved.wYear = 2024;
  info->reserved.wMilliseconds = 999;
  return 0;
}

LONG WriteBody(ULONG_PTR, const char *name, const BYTE *data, LONG len) {
  ++g_bodiesRun;
  std::lock_guard<std::mutex> lk(g_lock);
  g_items[name].assign(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
  return len;
}

LONG ReadBody(ULONG_PTR, const char *name, BYTE *buf, LONG size, LONG *needed) {
  ++g_bodiesRun;
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = g_items.find(name);
  if (it == g_items.end()) {
    return -19;
  }
  const std::string &v = it->second;
  if (size == 0) {
    *needed = static_cast<LONG>(v.size());
    return 0;
  }
  size_t n = std::min(v.size(), static_cast<size_t>(size));
  std::memcpy(buf, v.data(), n);
  *needed = static_cast<LONG>(n);
  return 0;
}

LONG SetInfoBody(ULONG_PTR, const char *name, const ItemInfo *info) {
  ++g_bodiesRun;
  std::lock_guard<std::mutex> lk(g_lock);
  g_infos[name] = *info;
  return 0;
}

LONG GetInfoBody(ULONG_PTR, const char *name, ItemInfo *info) {
  ++g_bodiesRun;
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = g_infos.find(name);
  if (it == g_infos.end()) {
    return -19;
  }
  *info = it->second;
  return 0;
}

DWORD TwiddleBody(DWORD a, LONG *io, BYTE *block, LONG len) {
  ++g_bodiesRun;
  *io += static_cast<LONG>(a);
  for (LONG i = 0; i < len; ++i) {
    block[i] = static_cast<BYTE>(~block[i]);
  }
  return a * 2;
}

/* Waits until n rendezvous bodies are inside at once (bounded, in case a
 * test is broken: the result then says how many came). */
LONG RendezvousBody(LONG n) {
  ++g_bodiesRun;
  std::unique_lock<std::mutex> lk(g_lock);
  ++g_rendezvous;
  g_arrived.notify_all();
  g_arrived.wait_for(lk, std::chrono::seconds(60), [&] { return g_rendezvous >= n; });
  return g_rendezvous;
}

LONG CallerBody(LONG *uid, LONG *impersonatedUid) {
  ++g_bodiesRun;
  ULONG pid = 0;
  if (I_RpcBindingInqLocalClientPID(nullptr, &pid) != RPC_S_OK) {
    return -1;
  }
  const pl::Token *t = pl::CurrentRpcCallerToken();
  *uid = t ? static_cast<LONG>(t->uid) : -1;
  if (pl::CurrentRpcImpersonation() != nullptr || RpcImpersonateClient(nullptr) != RPC_S_OK) {
    return -2;
  }
  const pl::Token *imp = pl::CurrentRpcImpersonation();
  *impersonatedUid = imp ? static_cast<LONG>(imp->uid) : -1;
  if (RpcRevertToSelf() != RPC_S_OK || pl::CurrentRpcImpersonation() != nullptr) {
    return -3;
  }
  return static_cast<LONG>(pid);
}

/* Marks that it entered (file run/<tag>.entered), then waits until the
 * file run/<tag>.release exists. */
LONG HoldBody(const char *tag) {
  ++g_bodiesRun;
  std::string base = pl::RootPath(std::string("run/") + tag);
  FILE *f = std::fopen((base + ".entered").c_str(), "w");
  if (f) {
    std::fclose(f);
  }
  while (!std::filesystem::exists(base + ".release")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 7;
}

LONG AdminOnlyBody() {
  ++g_bodiesRun;
  const pl::Token *t = pl::CurrentRpcCallerToken();
  return t && t->administrator ? 0 : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

LONG HandleBody(LONG shift, ULONG_PTR *h) {
  ++g_bodiesRun;
  *h = static_cast<ULONG_PTR>(1) << (shift & (8 * sizeof(ULONG_PTR) - 1));
  return 0;
}

LONG ShutdownBody() {
  ++g_bodiesRun;
  return RpcMgmtStopServerListening(nullptr);
}

}  // namespace

RPC_IF_HANDLE TestIfSpec() {
  return Server<TestIf, &Alloc, &Free, &OpenBody, &InfoBody, &WriteBody, &ReadBody, &SetInfoBody, &GetInfoBody,
                &TwiddleBody, &RendezvousBody, &CallerBody, &HoldBody, &AdminOnlyBody, &HandleBody,
                &ShutdownBody>::Spec();
}

void ServeInProcess(const char *ep, UINT maxCalls, void *sd) {
  /* Every test of the process shares its endpoints (they last as long as
   * the process). */
  static std::set<std::string> made;
  if (!made.insert(ep).second) {
    return;
  }
  ASSERT_EQ(RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", RPC_C_PROTSEQ_MAX_REQS_DEFAULT, (RPC_CSTR)ep, sd),
            RPC_S_OK);
  RPC_STATUS st = RpcServerRegisterIf(TestIfSpec(), nullptr, nullptr);
  ASSERT_TRUE(st == RPC_S_OK || st == RPC_S_ALREADY_REGISTERED) << st;
  st = RpcServerListen(1, maxCalls, TRUE);
  ASSERT_TRUE(st == RPC_S_OK || st == RPC_S_ALREADY_LISTENING) << st;
}

RPC_BINDING_HANDLE BindTo(const std::string &ep) {
  RPC_CSTR text = nullptr;
  EXPECT_EQ(RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncalrpc", nullptr, (RPC_CSTR)ep.c_str(),
                                     (RPC_CSTR) "Security=impersonation static true", &text),
            RPC_S_OK);
  RPC_BINDING_HANDLE h = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingA(text, &h), RPC_S_OK);
  RpcStringFreeA(&text);
  return h;
}

}  // namespace rpctest
