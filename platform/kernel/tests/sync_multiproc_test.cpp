// Shared objects across processes: events pulsed and set for waiters in a
// child, lifetimes, abandonment by a killed owner, sessions, and the
// access checks of descriptors and handles (an unprivileged child).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "kernel32.h"
#include "pl/store.h"
#include "pl/utf.h"

namespace {

std::u16string W(const std::string &s) { return pl::Utf8ToUtf16(s); }

bool WaitUntil(const std::function<bool()> &f) {
  for (int i = 0; i < 10000 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return f();
}

// A self-relative descriptor whose DACL allows each (SID, mask) pair.
std::vector<BYTE> Descriptor(const std::vector<std::pair<std::vector<BYTE>, DWORD>> &aces) {
  std::vector<BYTE> acl(8, 0);
  for (const auto &a : aces) {
    WORD size = static_cast<WORD>(8 + a.first.size());
    BYTE head[8] = {0, 0, static_cast<BYTE>(size), static_cast<BYTE>(size >> 8),
                    static_cast<BYTE>(a.second), static_cast<BYTE>(a.second >> 8),
                    static_cast<BYTE>(a.second >> 16), static_cast<BYTE>(a.second >> 24)};
    acl.insert(acl.end(), head, head + 8);
    acl.insert(acl.end(), a.first.begin(), a.first.end());
  }
  acl[0] = 2;
  acl[2] = static_cast<BYTE>(acl.size());
  acl[3] = static_cast<BYTE>(acl.size() >> 8);
  acl[4] = static_cast<BYTE>(aces.size());
  std::vector<BYTE> sd(20 + acl.size(), 0);
  const BYTE head[] = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), sd.begin());
  std::copy(acl.begin(), acl.end(), sd.begin() + 20);
  return sd;
}
const std::vector<BYTE> kEveryone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const std::vector<BYTE> kLocalSystem = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

// args: event name, stop name, threads.  Exit code: waiters the event released.
PL_CHILD_MAIN(event_waiters) {
  HANDLE ev = OpenEventW(SYNCHRONIZE, FALSE, W(args[0]).c_str());
  HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, W(args[1]).c_str());
  if (!ev || !stop) return 100;
  std::atomic<int> released{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < std::stoi(args[2]); ++i) {
    ts.emplace_back([&] {
      HANDLE hs[2] = {ev, stop};
      if (WaitForMultipleObjects(2, hs, FALSE, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  for (auto &t : ts) t.join();
  return released;
}

TEST(SharedEvents, SetAndPulseReachWaitersOfAnotherProcess) {
  struct {
    bool manual;
    bool pulse;
    int waiters;
    int released;
  } cases[] = {{true, true, 2, 2}, {false, true, 2, 1}, {true, true, 0, 0},
               {false, false, 2, 1}, {true, false, 1, 1}, {false, true, 1, 1}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(n);
    std::string name = "Global\\QV:item:" + std::to_string(n++), stopName = name + ":stop";
    HANDLE ev = CreateEventW(nullptr, c.manual, FALSE, W(name).c_str());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, W(stopName).c_str());
    auto child = pl::test::RunChild("event_waiters", {name, stopName, std::to_string(c.waiters)}, {.wait = false});
    ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(stop) == static_cast<size_t>(c.waiters); }));
    c.pulse ? PulseEvent(ev) : SetEvent(ev);
    ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(stop) == static_cast<size_t>(c.waiters - c.released); }));
    SetEvent(stop);
    auto r = pl::test::WaitChild(child, 30);
    EXPECT_EQ(r.exitCode, c.released) << r.output;
    EXPECT_EQ(WaitForSingleObject(ev, 0), (c.manual && !c.pulse) || (!c.pulse && c.waiters == 0)
                                              ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    CloseHandle(ev);
    CloseHandle(stop);
  }
}

// args: mutex name, ready event name.  Takes the mutex and waits to be killed.
PL_CHILD_MAIN(hold_mutex) {
  HANDLE m = CreateMutexW(nullptr, TRUE, W(args[0]).c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(args[1]).c_str());
  if (!m || !ready) return 100;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

TEST(SharedMutexes, AKilledOwnerAbandonsAndReleasesItsHandles) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"ready");
  auto child = pl::test::RunChild("hold_mutex", {"QVSVJPSRM:Mutex:DabaBase", "ready"}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, u"QVSVJPSRM:Mutex:DabaBase");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED_0); ReleaseMutex(m); });
  ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(m) == 1; }));
  pl::test::KillChild(child);
  waiter.join();
  CloseHandle(m);
  // The child's handle went with it: a create now makes a fresh mutex.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"QVSVJPSRM:Mutex:DabaBase");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(again);
  CloseHandle(ready);
}

// args: event name; creates it set and exits.
PL_CHILD_MAIN(create_and_exit) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, W(args[0]).c_str());
  return e && GetLastError() == 0 ? 0 : 1;
}

TEST(SharedEvents, TheLastCloseInAnyProcessDestroys) {
  ASSERT_EQ(pl::test::RunChild("create_and_exit", {"Global\\gone"}).exitCode, 0);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Global\\gone");
  EXPECT_EQ(GetLastError(), 0u);  // fresh and unset
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  // While we hold it, the child finds it.
  EXPECT_EQ(pl::test::RunChild("create_and_exit", {"Global\\gone"}).exitCode, 1);
  CloseHandle(e);
}

// args: session, name to create (stays until stop), name it must not find,
// name it must find.
PL_CHILD_MAIN(session_probe) {
  pl::SetProcessSession(static_cast<DWORD>(std::stoul(args[0])));
  HANDLE own = CreateEventW(nullptr, TRUE, FALSE, W(args[1]).c_str());
  if (!own || GetLastError() != 0) return 1;
  HANDLE other = OpenEventW(SYNCHRONIZE, FALSE, W(args[2]).c_str());
  if (other || GetLastError() != ERROR_FILE_NOT_FOUND) return 2;
  HANDLE global = OpenEventW(SYNCHRONIZE, FALSE, W(args[3]).c_str());
  if (!global) return 3;
  ReleaseSemaphore(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, u"Global\\probes"), 1, nullptr);
  HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\done");
  WaitForSingleObject(done, 30000);
  return 0;
}

TEST(Names, TwoChildrenInDifferentSessions) {
  pl::SetProcessSession(0);
  HANDLE global = CreateEventW(nullptr, TRUE, FALSE, u"QVSVJP:db:item:Updated");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, u"done");  // session 0: global
  HANDLE probes = CreateSemaphoreW(nullptr, 0, 2, u"probes");
  // Each child has its own "QVSVJP:x:Nsr:Initialize"; both see the server's event as Global\.
  auto a = pl::test::RunChild("session_probe", {"2", "QVSVJP:x:Nsr:Initialize", "Local\\absent",
                                                "Global\\QVSVJP:db:item:Updated"}, {.wait = false});
  auto b = pl::test::RunChild("session_probe", {"3", "QVSVJP:x:Nsr:Initialize", "Local\\absent",
                                                "Global\\QVSVJP:db:item:Updated"}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(probes, 20000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(probes, 20000), WAIT_OBJECT_0);
  // Both made their own; neither session's object is the global one.
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"QVSVJP:x:Nsr:Initialize"), nullptr);
  SetEvent(done);
  auto ra = pl::test::WaitChild(a, 30), rb = pl::test::WaitChild(b, 30);
  EXPECT_EQ(ra.exitCode, 0) << ra.output;
  EXPECT_EQ(rb.exitCode, 0) << rb.output;
  CloseHandle(global);
  CloseHandle(done);
  CloseHandle(probes);
}

TEST(Access, DescriptorsAndHandleRights) {
  std::vector<BYTE> sd = Descriptor({{kEveryone, SYNCHRONIZE}});
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd.data(), FALSE};
  HANDLE e = CreateEventW(&sa, TRUE, FALSE, u"Narrow");
  ASSERT_NE(e, nullptr);  // the creator gets all access
  // A create that finds it asks for all access and is refused; an open with less succeeds.
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Narrow"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Narrow"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE s = OpenEventW(SYNCHRONIZE, FALSE, u"Narrow");
  ASSERT_NE(s, nullptr);
  // A SYNCHRONIZE handle cannot set, reset or pulse.
  for (auto fn : {SetEvent, ResetEvent, PulseEvent}) {
    SetLastError(0);
    EXPECT_FALSE(fn(s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // A handle without SYNCHRONIZE cannot wait.
  HANDLE open = CreateEventW(nullptr, TRUE, FALSE, u"Open");
  HANDLE modifyOnly = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Open");
  EXPECT_EQ(WaitForSingleObject(modifyOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SetEvent(modifyOnly));
  // GENERIC_ALL maps to all access; a NULL DACL grants it.
  std::vector<BYTE> nullDacl = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  SECURITY_ATTRIBUTES sn = {sizeof sn, nullDacl.data(), FALSE};
  HANDLE any = CreateMutexW(&sn, FALSE, u"Anyone");
  HANDLE all = OpenMutexW(GENERIC_ALL, FALSE, u"Anyone");
  EXPECT_NE(all, nullptr);
  for (HANDLE h : {e, s, open, modifyOnly, any, all}) CloseHandle(h);
}

// args: name, access.  Exit code: 0 opened, else the error.
PL_CHILD_MAIN(open_event) {
  HANDLE h = OpenEventW(static_cast<DWORD>(std::stoul(args[1])), FALSE, W(args[0]).c_str());
  return h ? 0 : static_cast<int>(GetLastError());
}

TEST(Access, ATokenTheDaclDoesNotGrantCannotOpen) {
  if (!pl::test::CanRunUnprivileged()) GTEST_SKIP() << "needs root to start an unprivileged child";
  std::vector<BYTE> sd = Descriptor({{kLocalSystem, EVENT_ALL_ACCESS}, {kEveryone, SYNCHRONIZE}});
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd.data(), FALSE};
  HANDLE e = CreateEventW(&sa, TRUE, FALSE, u"Global\\SystemOnly");
  ASSERT_NE(e, nullptr);
  auto modify = pl::test::RunChild("open_event", {"Global\\SystemOnly", std::to_string(EVENT_MODIFY_STATE)},
                                   {.unprivileged = true});
  EXPECT_EQ(modify.exitCode, ERROR_ACCESS_DENIED) << modify.output;
  auto sync = pl::test::RunChild("open_event", {"Global\\SystemOnly", std::to_string(SYNCHRONIZE)},
                                 {.unprivileged = true});
  EXPECT_EQ(sync.exitCode, 0) << sync.output;
  HANDLE mine = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\SystemOnly");
  EXPECT_NE(mine, nullptr);  // the system account is granted
  CloseHandle(mine);
  CloseHandle(e);
}

TEST(Access, WithoutADescriptorOnlyTheCreatorGetsIn) {
  // No descriptor: the creator's default one, as on Windows, so another
  // user cannot open the object; a NULL DACL lets everyone in.
  if (!pl::test::CanRunUnprivileged()) GTEST_SKIP() << "needs root to start an unprivileged child";
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Global\\NoDescriptor");
  ASSERT_NE(e, nullptr);
  auto other = pl::test::RunChild("open_event", {"Global\\NoDescriptor", std::to_string(SYNCHRONIZE)},
                                  {.unprivileged = true});
  EXPECT_EQ(other.exitCode, ERROR_ACCESS_DENIED) << other.output;
  HANDLE mine = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, u"Global\\NoDescriptor");
  EXPECT_NE(mine, nullptr);
  std::vector<BYTE> nullDacl = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  SECURITY_ATTRIBUTES sn = {sizeof sn, nullDacl.data(), FALSE};
  HANDLE open = CreateEventW(&sn, TRUE, FALSE, u"Global\\ForAll");
  auto anyone = pl::test::RunChild("open_event", {"Global\\ForAll", std::to_string(EVENT_MODIFY_STATE)},
                                   {.unprivileged = true});
  EXPECT_EQ(anyone.exitCode, 0) << anyone.output;
  for (HANDLE h : {e, mine, open}) CloseHandle(h);
}

}  // namespace
