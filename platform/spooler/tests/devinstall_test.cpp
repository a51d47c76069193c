// The device installer: a plugged simulated USB printer whose package is
// stored gets its driver and a printer on its port, with the test
// co-installer's record of the DIF order, post-processing, InstallResult,
// PrivateData, the selected driver and its detail, and the finish-install
// action; a printer whose hardware id no package lists gets nothing; a
// co-installer's failure stops the class installer; the pending wait; and
// the records' checks (sizes of both driver forms, the install
// parameters).  A 32-bit build runs them on a 32-bit system's profile
// (sample_media.h): the device installer is a program of the system's
// native width.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "package_view.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "road.h"
#include "sample_media.h"
#include "setupapi.h"
#include "simprinter_core.h"

namespace {

namespace fs = std::filesystem;

const char16_t kNode[] = u"USB\\VID_0000&PID_0000\\USB001";
const char16_t kModel[] = u"QV-4200 Office/Duo";

std::string Text(const char *rel) {
  std::ifstream in(fs::path(pl::RootPath("drives/c")) / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> CoinLog() {
  std::vector<std::string> out;
  std::istringstream in(Text("coin.log"));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

/* The port and driver of printer `name` ("" when there is none). */
std::string PrinterOf(const char16_t *name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) return "";
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need + 1);
  std::string out;
  if (need && GetPrinterW(h, 2, buf.data(), need, &need)) {
    const auto *p = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
    out = pl::Utf16ToUtf8(p->pPortName) + "|" + pl::Utf16ToUtf8(p->pDriverName);
  }
  ClosePrinter(h);
  return out;
}

bool DeletePrinterByName(const char16_t *name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, &all)) return false;
  const BOOL ok = DeletePrinter(h);
  ClosePrinter(h);
  return ok;
}

std::string RowValue(const char16_t *name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\UsbPrinters\\USB001", 0, KEY_READ, &k)) return "";
  WCHAR buf[512] = {};
  DWORD cb = sizeof buf - 2;
  const LONG e = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &cb);
  RegCloseKey(k);
  return e ? "" : pl::Utf16ToUtf8(buf);
}

class DeviceInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
    ASSERT_TRUE(pl::test::UseProfileOfThisWidth()); /* the installer of the system's width */
    ASSERT_TRUE(road.Start());
    pl::test::WriteSampleMedia("media", 8 * sizeof(void *));
    fs::copy_file(roadtest::BinDir() / "testmods" / "tstcoin.so", fs::path(pl::RootPath("drives/c")) / "media/pdrvcoin.dll",
                  fs::copy_options::overwrite_existing);
    WCHAR oem[MAX_PATH];
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\media\\qv4200.inf", nullptr, SPOST_PATH, 0, oem, MAX_PATH, nullptr, nullptr))
        << std::hex << GetLastError();
  }
  void Configure(const char *words) { std::ofstream(fs::path(pl::RootPath("drives/c")) / "coin.cfg") << words; }
  DWORD Install(std::u16string *printer = nullptr) {
    WCHAR name[MAX_PATH] = {};
    const DWORD e = PlInstallDeviceW(kNode, name, MAX_PATH);
    if (printer) *printer = name;
    return e;
  }
  roadtest::UsbRoad road;
};

TEST_F(DeviceInstaller, PluggedPrinterGetsItsDriverAndPrinterWithTheCoInstallersInDifOrder) {
  std::u16string printer;
  ASSERT_EQ(Install(&printer), 0u);
  EXPECT_EQ(printer, kModel);
  EXPECT_EQ(PrinterOf(kModel), "USB001|QV-4200 Office/Duo");
  EXPECT_EQ(RowValue(u"HardwareID"), "USBPRINT\\OrvanexQV-4200_Office/Duo");
  EXPECT_EQ(packagetest::StoredHardwareId(pl::Utf16ToUtf8(pl::test::EnvironmentOfThisWidth()), "QV-4200 Office/Duo"),
            packagetest::kSampleHardwareId)
      << "the driver's key keeps the node's hardware id";
  EXPECT_EQ(RowValue(u"Driver"), "QV-4200 Office/Duo");
  EXPECT_EQ(RowValue(u"DriverInf"), "oem0.inf");
  EXPECT_EQ(RowValue(u"Printer"), "QV-4200 Office/Duo");
  EXPECT_TRUE(fs::exists(roadtest::SystemDir() / "pdrvcoin.dll")) << "the co-installer, in the system folder";
  /* The detail's fixed record is too small for the hardware id, yet
   * names the INF. */
  const std::vector<std::string> want = {
      "2 pre private=no",
      "driver QV-4200 Office/Duo v1=OK detail=7a inf=C:\\Windows\\INF\\oem0.inf",
      "2 post result=0 private=yes",
      "1e pre private=no",
      "2a pre private=no",
  };
  EXPECT_EQ(CoinLog(), want);

  /* The same model plugged on a port that appeared after the spooler
   * started: the printer takes a copy's name. */
  simp::Printer second;
  simp::UsbServer usb2{second, pl::RootPath("run/usb002.sock")};
  ASSERT_TRUE(usb2.Start());
  roadtest::AddUsbDevice(u"USB002", u"usb002.sock");
  WCHAR name[MAX_PATH] = {};
  ASSERT_EQ(PlInstallDeviceW(u"USB\\VID_0000&PID_0000\\USB002", name, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(name), u"QV-4200 Office/Duo (Copy 1)");
  EXPECT_EQ(PrinterOf(name), "USB002|QV-4200 Office/Duo");
  usb2.Stop();
}

TEST_F(DeviceInstaller, CoInstallerChoicesAndFailures) {
  struct Case {
    const char *cfg;                    /* the co-installer's words           */
    DWORD result;                       /* PlInstallDeviceW's answer          */
    bool printer;                       /* a printer was added                */
    std::vector<std::string> log;       /* the co-installer's record          */
  };
  const std::string driver = "driver QV-4200 Office/Duo v1=OK detail=7a inf=C:\\Windows\\INF\\oem0.inf";
  const Case cases[] = {
      {"nopost noact", 0, true, {"2 pre private=no", driver, "1e pre private=no"}},
      {"fail", ERROR_ACCESS_DENIED, false, {"2 pre private=no", driver}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cfg);
    Configure(c.cfg);
    std::ofstream(fs::path(pl::RootPath("drives/c")) / "coin.log", std::ios::trunc);
    EXPECT_EQ(Install(), c.result);
    EXPECT_EQ(!PrinterOf(kModel).empty(), c.printer);
    EXPECT_EQ(CoinLog(), c.log);
    if (c.printer) {
      ASSERT_TRUE(DeletePrinterByName(kModel));
    }
  }
}

TEST_F(DeviceInstaller, NoStoredDriverForTheHardwareIdDoesNothing) {
  road.printer.SetModel("Orvanex", "QV-9999");
  EXPECT_EQ(Install(), DWORD(ERROR_NO_COMPAT_DRIVERS));
  EXPECT_EQ(RowValue(u"HardwareID"), "USBPRINT\\OrvanexQV-9999");
  EXPECT_EQ(RowValue(u"Driver"), "");
  EXPECT_EQ(PrinterOf(kModel), "");
  EXPECT_TRUE(CoinLog().empty()) << "no co-installer is called";
  /* Nodes that are not there. */
  EXPECT_EQ(PlInstallDeviceW(u"USB\\VID_0000&PID_0000\\USB009", nullptr, 0), DWORD(ERROR_NO_SUCH_DEVINST));
  road.usb.Stop();
  road.printer.SetModel("Orvanex", "QV-4200 Office/Duo");
  EXPECT_EQ(Install(), DWORD(ERROR_GEN_FAILURE)) << "a printer that does not answer";
}

TEST_F(DeviceInstaller, WaitForPendingInstallations) {
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(0), DWORD(WAIT_OBJECT_0)) << "none ever ran";
  Configure("gate");
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, u"tstcoin.entered");
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, u"tstcoin.gate");
  DWORD result = 1;
  std::thread t([&] { result = Install(); });
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(0), DWORD(WAIT_TIMEOUT));
  SetEvent(gate);
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(INFINITE), DWORD(WAIT_OBJECT_0));
  t.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(0), DWORD(WAIT_OBJECT_0));
  CloseHandle(gate);
  CloseHandle(entered);
}

TEST(DeviceInstallRecords, SizesAndParameters) {
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  roadtest::AddUsbDevice(u"USB001", u"none.sock");
  SetupDiDestroyDeviceInfoList(set);
  set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  SP_DEVINSTALL_PARAMS_W p{};
  p.cbSize = sizeof p - 4;
  EXPECT_FALSE(SetupDiGetDeviceInstallParamsW(set, &d, &p));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  p.cbSize = sizeof p;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &d, &p));
  EXPECT_EQ(p.FlagsEx, 0u);
  p.FlagsEx = DI_FLAGSEX_FINISHINSTALL_ACTION;
  ASSERT_TRUE(SetupDiSetDeviceInstallParamsW(set, &d, &p));
  SP_DEVINSTALL_PARAMS_W q{};
  q.cbSize = sizeof q;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &d, &q));
  EXPECT_EQ(q.FlagsEx, DWORD(DI_FLAGSEX_FINISHINSTALL_ACTION));
  /* Both driver forms are taken; no driver is selected outside an install. */
  for (DWORD size : {DWORD(sizeof(SP_DRVINFO_DATA_V1_W)), DWORD(sizeof(SP_DRVINFO_DATA_V2_W)), DWORD(100)}) {
    SP_DRVINFO_DATA_W di{};
    di.cbSize = size;
    EXPECT_FALSE(SetupDiGetSelectedDriverW(set, &d, &di));
    EXPECT_EQ(GetLastError(), size == 100 ? DWORD(ERROR_INVALID_USER_BUFFER) : DWORD(ERROR_NO_DRIVER_SELECTED));
  }
  SP_DRVINFO_DETAIL_DATA_W detail{};
  detail.cbSize = 1000;
  EXPECT_FALSE(SetupDiGetDriverInfoDetailW(set, &d, nullptr, &detail, sizeof detail, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
