/*
 * road_terminate_test.cpp - the termination of every client: 0 sets
 * nothing and posts nothing; a nonzero value sets the event every
 * registration waits on and posts the close messages to both window
 * classes; a registration made after the event was set fires at once;
 * the writer's CloseManager waits for the last other client (the virtual
 * clock); and a user who is not an administrator may wait on the event
 * but not set it.
 */
#include <atomic>

#include "pl/clock.h"
#include "pl/identity.h"
#include "road_support.h"

using namespace srmtest;

namespace {

constexpr const char *kTerminateEvent = "Global\\QVSVJPSRM:TerminateManager";

class Terminate : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    AddSuitePrinters({"P"});
    h = Open("P");
  }
  ManagerHandle h = nullptr;
};

TEST_F(Terminate, ZeroSetsNothingANonzeroValueEndsEveryClient) {
  /* The suite's windows: two of the one class, the provider's of the
   * other; each goes when it gets its close message. */
  TestWindow rp1(u"QVSVJPRPWndClass", WM_USER + 201), rp2(u"QVSVJPRPWndClass", WM_USER + 201);
  TestWindow provider(u"QVSVJPPSPWndClass", WM_USER + 6);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationEventA(h, "TerminateManager", e, &reg), 0);
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kTerminateEvent);
  ASSERT_NE(event, nullptr) << "made by the waiter";
  ManagerHandle writer = Open("P");
  EXPECT_EQ(srm.WriteDword(writer, "TerminateManager", 0), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "0 sets nothing";
  EXPECT_TRUE(IsWindow(rp1.hwnd()) && IsWindow(rp2.hwnd()) && IsWindow(provider.hwnd())) << "nothing posted";
  EXPECT_EQ(srm.WriteDword(writer, "TerminateManager", 7), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set, and it stays set";
  EXPECT_FALSE(IsWindow(rp1.hwnd()) || IsWindow(rp2.hwnd()) || IsWindow(provider.hwnd()))
      << "every window got its message and went before the write returned";
  EXPECT_EQ(WaitForSingleObject(e, 20000), WAIT_OBJECT_0) << "the registration fired";
  /* A registration made now fires at once: the event stays set while
   * someone (here this test) has it open. */
  HANDLE late = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SrmRegistration lateReg = 0;
  ASSERT_EQ(srm.SetNotificationEventA(h, "TerminateManager", late, &lateReg), 0);
  EXPECT_EQ(WaitForSingleObject(late, 20000), WAIT_OBJECT_0);
  DWORD v = 0;
  EXPECT_EQ(srm.ReadDword(h, "TerminateManager", &v), 0);
  EXPECT_NE(v, 0u);
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0) << "ended, still in its list";
  EXPECT_EQ(srm.KillNotificationEvent(h, lateReg), 0);
  CloseHandle(event);
  CloseHandle(e);
  CloseHandle(late);
  /* The writer is terminating: its close waits for the other handle of
   * this process, which goes first here. */
  EXPECT_EQ(srm.CloseManager(h), 0);
  EXPECT_EQ(srm.CloseManager(writer), 0);
}

TEST_F(Terminate, TheWritersCloseWaitsForTheLastOtherClient) {
  auto other = std::make_unique<WatcherChild>("P", SRM_KIND_PROVIDER);
  ASSERT_TRUE(other->ready());
  EXPECT_EQ(srm.WriteDword(h, "TerminateManager", 1), 0);
  pl::ClockSetVirtual(true);
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  std::atomic<bool> closed{false};
  std::thread t([&] {
    srm.CloseManager(h);
    closed = true;
  });
  /* Waiting in 200 ms steps while the printer has two sessions. */
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 200));
  pl::ClockAdvance(200);
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 400));
  EXPECT_FALSE(closed);
  other->Stop();
  EXPECT_TRUE(DriveClock(closed, start + 60000));
  t.join();
  EXPECT_LT(pl::ClockNowMs(), start + 60000) << "it went on once the other client had gone";
  pl::ClockSetVirtual(false);
}

/* Waits on the termination event and tries to set it, as a user who is
 * no administrator: prints what each gave. */
PL_CHILD_MAIN(terminate_as_user) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  if (srm.OpenManagerExA("P", nullptr, SRM_KIND_PROVIDER, &h) != 0) {
    return 98;
  }
  HANDLE wait = OpenEventA(SYNCHRONIZE, FALSE, kTerminateEvent);
  HANDLE modify = OpenEventA(EVENT_MODIFY_STATE, FALSE, kTerminateEvent);
  std::printf("wait=%d modify=%d modifyError=%lu\n", wait != nullptr, modify != nullptr,
              static_cast<unsigned long>(GetLastError()));
  /* Its own registration waits on the event someone else made. */
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SrmRegistration reg = 0;
  std::printf("register=%ld\n", static_cast<long>(srm.SetNotificationEventA(h, "TerminateManager", e, &reg)));
  const DWORD one = 1;
  std::printf("write=%ld\n", static_cast<long>(srm.UpdatePrinterStatusA(h, "TerminateManager", &one, 4)));
  std::printf("fired=%d\n", WaitForSingleObject(e, 0) == WAIT_OBJECT_0);
  srm.KillNotificationEvent(h, reg);
  srm.CloseManager(h);
  srm.Unload();
  return 0;
}

TEST_F(Terminate, AUserWhoIsNoAdministratorMayWaitButNotSet) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationEventA(h, "TerminateManager", e, &reg), 0);
  auto r = pl::test::RunChild("terminate_as_user", {}, {.unprivileged = true});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("wait=1 modify=0 modifyError=5\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("register=0\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("write=0\n"), std::string::npos) << "the server refuses it: " << r.output;
  EXPECT_NE(r.output.find("fired=0\n"), std::string::npos) << r.output;
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kTerminateEvent);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "never set";
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0);
  CloseHandle(e);
}

}  // namespace
