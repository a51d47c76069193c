// The print road in process: the spooler core of this process loads
// pdrvlm by name and sends jobs through it and usbmon (or tcpmon) to the
// simulated printers; a printer-data name the registry does not hold
// reaches the monitor's command channel.
#include "lm_road.h"
#include "pl/identity.h"
#include "pl/spoolhook.h"

using namespace lmtest;

namespace {

class LmRoadInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding monitors and printers needs an administrator";
    }
    pl::SpoolerUseInProcess();
    ASSERT_TRUE(r.AddPorts());
    r.AddPrinters();
  }
  void TearDown() override {
    if (pl::ProcessIsAdministrator()) {
      r.DeletePrinters();
    }
  }
  RoadPrinters r;
};

TEST_F(LmRoadInProcess, NamedJobIsFramedByteForByte) { RoadNamedJob(r); }
TEST_F(LmRoadInProcess, JobWithoutANameGetsOneGeneratedName) { RoadGeneratedName(r); }
TEST_F(LmRoadInProcess, AnotherModelAndARawPortGetTheJobUnchanged) { RoadUnframed(r); }

TEST_F(LmRoadInProcess, ConfigurationAnswersThroughGetPrinterData) { RoadConfigurationAnswers(); }

}  // namespace
