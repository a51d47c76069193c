// One USB port shared by three printers, the spooler core in this process
// on the virtual clock: routed calls during a stalled send, a call that
// needs another path, path changes between jobs and during EndDocPort
// (shared_port.h has the scenarios; the service's tests run them over RPC).
#include "shared_port.h"

#include "core.h"
#include "fixture.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "port_path.h"

namespace {

/* The virtual clock's pace: the sender is held when it parks, time passes
 * when the test advances it. */
sharedport::Pace VirtualPace() {
  sharedport::Pace p;
  p.reach = [](const std::string &mark) {
    return pl::ClockWaitParked(1) && sharedport::MonitorLog().find(mark) != std::string::npos;
  };
  p.pass = [](DWORD ms, size_t waiters) {
    for (int i = 0; i < 10000 && pl::ClockWaiterCount() < waiters; ++i) {
      spool::WaitPortsIdle(1); /* a real millisecond: the caller gets to its wait */
    }
    EXPECT_GE(pl::ClockWaiterCount(), waiters);
    pl::ClockAdvance(ms);
  };
  p.drain = [](HANDLE h) {
    for (int i = 0; i < 20000; ++i) {
      if (roadtest::JobCount(h) == 0) {
        return true;
      }
      if (!pl::ClockAdvanceToNextDeadline()) {
        spool::WaitPortsIdle(5);
      }
    }
    return false;
  };
  return p;
}

class SharedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding monitors and printers needs an administrator";
    }
    ASSERT_TRUE(road.Start());
    roadtest::AddRoadPrinter();
    sharedport::AddPartners();
    pl::ClockSetVirtual(true);
  }
  roadtest::UsbRoad road; /* the simulated printer on USB001 */
};

TEST_F(SharedPort, RoutedCallsDuringAStalledSendGoThroughTheOpenPath) {
  sharedport::RoutedCallsDuringAStalledSend(road.printer, VirtualPace());
}

TEST_F(SharedPort, ACallThatNeedsAnotherPathIsBusyAfterTheBound) {
  sharedport::OtherPathIsBusyDuringASend(road.printer, VirtualPace(), spool::kOtherPathWaitMs);
}

TEST_F(SharedPort, ThePathChangesBetweenJobsOfPrintersThatNeedAnother) {
  sharedport::PathChangesBetweenJobs(road.printer, VirtualPace());
}

TEST_F(SharedPort, PathChangesWaitForTheSendersEndDocPort) {
  sharedport::PathChangesWaitForEndDocPort(road.printer, VirtualPace());
}

}  // namespace
