// The print road against the Spooler service: spoolsv under the machine's
// service control manager, reached over RPC, loads pdrvlm and sends the
// jobs of this process through it and routes its "LM_" reads to it.
#include "lm_road.h"
#include "pl/identity.h"
#include "pl/scm.h"
#include "service/service_fixture.h"

using namespace lmtest;

namespace {

class LmRoadService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "installing the service needs an administrator";
    }
    for (const char *f : {"spoolsv", "kernel32.so", "advapi32.so", "rpcrt4.so", "spoolcore.so", "spoolsrv.so",
                          "winspool.so", "localspl.so"}) {
      fs::copy_file(BinDir() / f, SystemDir() / f, fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(r.AddPorts());
    ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
    ASSERT_EQ(svctest::RunInstalled(u"spoolsv -install"), 0);
    ASSERT_TRUE(svctest::Control(0)) << GetLastError();
    ASSERT_EQ(svctest::Settled(SERVICE_RUNNING).dwCurrentState, DWORD(SERVICE_RUNNING));
    r.AddPrinters();
  }
  void TearDown() override { pl::scm::ShutdownMachine(); }
  RoadPrinters r;
};

TEST_F(LmRoadService, NamedJobIsFramedByteForByte) { RoadNamedJob(r); }
TEST_F(LmRoadService, JobWithoutANameGetsOneGeneratedName) { RoadGeneratedName(r); }
TEST_F(LmRoadService, AnotherModelAndARawPortGetTheJobUnchanged) { RoadUnframed(r); }
TEST_F(LmRoadService, ConfigurationAnswersThroughGetPrinterData) { RoadConfigurationAnswers(); }

}  // namespace
