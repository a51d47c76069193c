/*
 * srm_open_test.cpp - the start-up module's named objects as a user
 * session reaches those of the services (session 0): the server's event
 * of a database that is being initialised.
 */
#include "unit_support.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "child.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "sdb_names.h"
#include "srm_open.h"

namespace {

constexpr const char *kReady = "Global\\SrmOpenTest:Ready"; /* the service made its event */
constexpr const char *kDone = "Global\\SrmOpenTest:Done";   /* the test is over          */

/* A service names the database's event as the server does and sets it;
 * it keeps it until the test is over. */
PL_CHILD_MAIN(srm_service_sets_initialized) {
  pl::SetProcessSession(0);
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, sdb::InitializedEventName(args[0]).c_str());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReady);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, kDone);
  if (!e || !ready || !done) {
    return 1;
  }
  SetEvent(e);
  SetEvent(ready);
  return WaitForSingleObject(done, 60000) == WAIT_OBJECT_0 ? 0 : 2;
}

TEST(SrmOpen, AUserSessionWaitsOnTheServersInitializedEvent) {
  srm::test::Attached attached;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReady);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, kDone);
  auto child = pl::test::RunChild("srm_service_sets_initialized", {"QVSVJPSRM_DB9"}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  /* The set event answers at once; a private one of this session would
   * only end with the bound. */
  pl::ClockSetVirtual(true);
  std::atomic<int> answer{-1};
  std::thread t([&] { answer = srm::WaitDatabaseInitialized("QVSVJPSRM_DB9") ? 1 : 0; });
  for (int i = 0; i < 5000 && answer < 0; ++i) {
    if (pl::ClockWaiterCount() > 0) {
      pl::ClockAdvance(srm::kInitializedTimeoutMs);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); /* the waiter runs */
  }
  t.join();
  pl::ClockSetVirtual(false);
  EXPECT_EQ(answer, 1);
  SetEvent(done);
  EXPECT_EQ(pl::test::WaitChild(child).exitCode, 0);
  CloseHandle(ready);
  CloseHandle(done);
}

}  // namespace
