// Drivers per environment and version through spoolsv: "Windows NT x86"
// versions 3 and 2 added and listed over RPC, one version deleted with its
// unused files, the driver the road's printer uses refused, and what is
// left read back by the service after a stop and a start.
#include "driver_versions.h"
#include "service_fixture.h"

using namespace drvtest;
using namespace svctest;

namespace {

TEST_F(SpoolerService, DriverVersionsOverRpc) {
  const std::string x86 = DriverFolder(kX86);
  ASSERT_EQ(Add({kX86, 3, "Dual", "D3", nullptr}), 0u);
  ASSERT_EQ(Add({kX86, 2, "Dual", "D2", nullptr}), 0u);
  EXPECT_EQ(ListA(kX86, 2), (std::vector<Row>{{"Dual", 3, x86 + "\\3\\D3DRV.DLL"}, {"Dual", 2, x86 + "\\2\\D2DRV.DLL"}}));

  EXPECT_FALSE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"),
                                      DPD_DELETE_SPECIFIC_VERSION, 1));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
  ASSERT_TRUE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"),
                                     DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_UNUSED_FILES, 2))
      << GetLastError();
  EXPECT_EQ(VersionsOf(kX86, "Dual"), std::vector<DWORD>{3});
  EXPECT_FALSE(Exists(x86 + "\\2\\D2DRV.DLL"));
  EXPECT_TRUE(Exists(x86 + "\\3\\D3DRV.DLL"));

  EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>("Road Driver")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));

  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
  ASSERT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, DWORD(SERVICE_STOPPED));
  ASSERT_TRUE(Start());
  EXPECT_EQ(VersionsOf(kX86, "Dual"), std::vector<DWORD>{3});
  EXPECT_EQ(VersionsOf(nullptr, "Road Driver"), std::vector<DWORD>{3});
}

}  // namespace
