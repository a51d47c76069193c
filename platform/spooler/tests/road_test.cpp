// The print road in process: the same job as the service's road test, with
// the spooler core in this process.
#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "road.h"

TEST(RoadInProcess, JobReachesThePrinterAndLeavesAfterTheEject) {
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "adding monitors and printers needs an administrator";
  }
  roadtest::UsbRoad road;
  ASSERT_TRUE(road.Start());
  roadtest::AddRoadPrinter();
  roadtest::RunRoad(road.printer);
}
