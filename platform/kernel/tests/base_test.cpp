// Tests of the kernel base: last error, the handle table, the machine
// root and its profile, the system-call table, the clock.
#include <gtest/gtest.h>

#include <thread>

#include "kernel32.h"
#include "pl/clock.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "pl/syscalls.h"

namespace {

struct Dummy : pl::KObject {
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  void OnHandleClosed() override { ++*closed; }
  int *closed;
};

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread t([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  t.join();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Handles, ValuesAreMultiplesOfFourAndReused) {
  int closed = 0;
  auto a = std::make_shared<Dummy>();
  a->closed = &closed;
  HANDLE h1 = pl::NewHandle(a);
  HANDLE h2 = pl::NewHandle(a);
  ASSERT_NE(h1, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h1) % 4, 0u);
  EXPECT_NE(h1, h2);
  EXPECT_TRUE(CloseHandle(h1));
  EXPECT_EQ(closed, 1);
  // A closed value is refused, then reused by the next object.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE h3 = pl::NewHandle(a);
  EXPECT_EQ(h3, h1);
  EXPECT_TRUE(CloseHandle(h2));
  EXPECT_TRUE(CloseHandle(h3));
}

TEST(Handles, ForeignValuesAreRefused) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(3),
                   reinterpret_cast<HANDLE>(0x40000)}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(Root, FreshRootHasDefaultProfile) {
  EXPECT_NE(pl::MachineRoot().find("plroot-"), std::string::npos);
  const pl::MachineProfile &p = pl::Profile();
  EXPECT_EQ(p.major, 10u);
  EXPECT_EQ(p.ansiCodePage, 1252u);
  EXPECT_EQ(p.drives.at('C'), "drives/c");
}

TEST(Root, ProfileValuesCanBeSetPerTest) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "5"));
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  EXPECT_EQ(pl::Profile().major, 5u);
  EXPECT_EQ(pl::Profile().ansiCodePage, 932u);
  pl::ReloadProfile();
  EXPECT_EQ(pl::Profile().major, 5u);  // it was written to the file
}

int FailingGettime(clockid_t, struct timespec *ts) {
  ts->tv_sec = 42;
  ts->tv_nsec = 0;
  return 0;
}

TEST(SysCalls, OverrideAndRestoreByName) {
  ASSERT_TRUE(pl::SetSystemCall("clock_gettime", reinterpret_cast<void *>(&FailingGettime)));
  EXPECT_EQ(pl::ClockNowMs(), 42000u);
  pl::ResetSystemCalls();
  EXPECT_NE(pl::ClockNowMs(), 42000u);
  EXPECT_FALSE(pl::SetSystemCall("no-such-call", nullptr));
}

TEST(Clock, VirtualWaitEndsWhenTimeIsAdvanced) {
  pl::ClockSetVirtual(true, 1000);
  std::mutex m;
  std::condition_variable cv;
  bool done = false, started = false;
  std::thread t([&] {
    std::unique_lock<std::mutex> lk(m);
    started = true;  // seen by the main thread only once the wait has begun
    bool r = pl::ClockWait(lk, cv, 30000, [] { return false; });
    EXPECT_FALSE(r);
    done = true;
  });
  for (;;) {
    std::lock_guard<std::mutex> lk(m);
    if (started) break;
  }
  pl::ClockAdvance(29999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    std::lock_guard<std::mutex> lk(m);
    EXPECT_FALSE(done);
  }
  pl::ClockAdvance(1);
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(pl::ClockNowMs(), 31000u);
  pl::ClockSetVirtual(false);
}

}  // namespace

#include "child.h"
#include "pl/identity.h"

PL_CHILD_MAIN(report_root) {
  printf("%s %s system=%d\n", pl::MachineRoot().c_str(), args.empty() ? "" : args[0].c_str(),
         pl::ProcessIsSystem() ? 1 : 0);
  return 7;
}

TEST(TestSupport, ChildRunsInTheSameRoot) {
  auto r = pl::test::RunChild("report_root", {"hello"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.output.substr(0, r.output.find(" system=")), pl::MachineRoot() + " hello");
}

TEST(TestSupport, UnprivilegedChildHasAnotherUid) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to drop to an unprivileged uid";
  }
  auto r = pl::test::RunChild("report_root", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 7) << r.output;
  EXPECT_NE(r.output.find("system=0"), std::string::npos) << r.output;
}
