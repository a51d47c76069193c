// The print road in process: the same job as the service's road test, with
// the spooler core in this process.
#include <memory>

#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "road.h"

TEST(RoadInProcess, JobReachesThePrinterAndLeavesAfterTheEject) {
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "adding monitors and printers needs an administrator";
  }
  simp::Printer printer;
  std::filesystem::create_directories(pl::RootPath("run"));
  simp::UsbServer usb(printer, pl::RootPath("run/usb001.sock"));
  ASSERT_TRUE(usb.Start());
  roadtest::AddUsbDevice(u"USB001", u"usb001.sock");
  roadtest::InstallMonitors();
  roadtest::AddRoadPrinter();
  roadtest::RunRoad(printer);
  usb.Stop();
}
