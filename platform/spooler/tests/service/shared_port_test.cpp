// One USB port shared by three printers, against the real spooler service
// over RPC: the scenarios of shared_port.h in real time.
#include "../shared_port.h"

#include "port_path.h"
#include "service_fixture.h"

namespace {

/* Real time: the sender is held once the monitor logged the mark; time
 * passes by itself. */
sharedport::Pace RealPace() {
  sharedport::Pace p;
  p.reach = [](const std::string &mark) {
    for (int i = 0; i < 3000; ++i) {
      if (sharedport::MonitorLog().find(mark) != std::string::npos) {
        return true;
      }
      Sleep(10); /* the service's sender gets there */
    }
    return false;
  };
  p.pass = [](DWORD, size_t) {};
  p.drain = [](HANDLE h) { return roadtest::WaitForJobs(h, 0, 60000); };
  return p;
}

class SharedPortService : public svctest::SpoolerService {
 protected:
  void SetUp() override {
    SpoolerService::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) {
      sharedport::AddPartners();
    }
  }
};

TEST_F(SharedPortService, RoutedCallsDuringAStalledSendGoThroughTheOpenPath) {
  sharedport::RoutedCallsDuringAStalledSend(printer, RealPace());
}

TEST_F(SharedPortService, ACallThatNeedsAnotherPathIsBusyAfterTheBound) {
  sharedport::OtherPathIsBusyDuringASend(printer, RealPace(), spool::kOtherPathWaitMs);
}

TEST_F(SharedPortService, ThePathChangesBetweenJobsOfPrintersThatNeedAnother) {
  sharedport::PathChangesBetweenJobs(printer, RealPace());
}

TEST_F(SharedPortService, PathChangesWaitForTheSendersEndDocPort) {
  sharedport::PathChangesWaitForEndDocPort(printer, RealPace());
}

}  // namespace
