// The print road in process: the spooler core of this process loads
// pdrvlm by name and sends jobs through it and usbmon (or tcpmon) to the
// simulated printers; a printer-data name the registry does not hold
// reaches the monitor's command channel.
#include "lm_road.h"
#include "pl/le.h"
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

TEST_F(LmRoadInProcess, ConfigurationAnswersThroughGetPrinterData) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  BYTE tray[164] = {};
  DWORD type = 0, needed = 0;
  /* The monitor's answer convention: last error 87 with the bytes and
   * their count. */
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_InputTray"), &type, tray, sizeof tray, &needed),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 164u);
  EXPECT_GE(pl_get32(tray), 1u) << "at least the printer's first tray";
  DWORD mb = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_MemorySizeInMByte"), &type, reinterpret_cast<BYTE *>(&mb),
                            4, &needed),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(mb, 128u) << "the simulated printer's 4 x 32 MB";
  ClosePrinter(h);
}

}  // namespace
