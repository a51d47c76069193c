// The driver's configuration module: the default DEVMODE and the
// initialise event at AddPrinter (with calls back into the spooler), the
// delete event, the document and capability calls in the caller; and the
// port status a monitor sets, as printers show it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "pl/identity.h"
#include "pl/path.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

class DriverCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallDriver(u"Test Driver");
    // The real configuration module replaces the stand-in file.
    // (in the version folder, and in the driver folder for a later add).
    for (const char16_t *folder : {u"\\3", u""}) {
      fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "testmods" / "tstui.so",
                    fs::path(HostOf(DriverDir() + folder)) / "TSTUI.DLL", fs::copy_options::overwrite_existing);
    }
    h = AddTestPrinter(u"Configured");
    ASSERT_NE(h, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (h) {
      ClosePrinter(h);
    }
  }
  HANDLE h = nullptr;
};

TEST_F(DriverCalls, NewDriverFilesLeaveAModuleLoadedFromTheOldOnesWhole) {
  // The configuration module stays loaded from the version folder while
  // the driver is added again with other files of the same names.
  HMODULE m = LoadLibraryW((DriverDir() + u"\\3\\TSTUI.DLL").c_str());
  ASSERT_NE(m, nullptr) << GetLastError();
  using Caps = DWORD(WINAPI *)(HANDLE, PWSTR, WORD, void *, PDEVMODEW);
  auto caps = reinterpret_cast<Caps>(GetProcAddress(m, "DrvDeviceCapabilities"));
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps(nullptr, const_cast<PWSTR>(u"Configured"), 18, nullptr, nullptr), 99u);
  InstallDriver(u"Test Driver"); /* stand-in files: a module's header only */
  EXPECT_EQ(caps(nullptr, const_cast<PWSTR>(u"Configured"), 18, nullptr, nullptr), 99u);
  std::ifstream placed(HostOf(DriverDir() + u"\\3\\TSTUI.DLL"), std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(placed.tellg()), pl::test::ModuleStub().size()) << "the new file is in place";
  FreeLibrary(m);
}

TEST_F(DriverCalls, AddPrinterStoresTheDriverDefaultAndInitialisesOutsideTheLock) {
  std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
  const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_2W *>(two.data())->pDevMode;
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->dmPaperSize, 9);
  EXPECT_EQ(dm->dmDriverExtra, 4);
  EXPECT_EQ(std::u16string(dm->dmDeviceName), u"Configured");
  DWORD v = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"InitDone"), nullptr, reinterpret_cast<BYTE *>(&v), 4, &need),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  std::vector<BYTE> form = Query([&](BYTE *b, DWORD cb, DWORD *n) {
    return GetFormW(h, const_cast<LPWSTR>(u"Driver Form"), 1, b, cb, n);
  });
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W *>(form.data())->Flags, static_cast<DWORD>(FORM_PRINTER));
  std::string log = ReadAll(u"C:\\tstui.log");
  EXPECT_NE(log.find("convert 4"), std::string::npos) << log;
  EXPECT_NE(log.find("event 3 Configured"), std::string::npos) << log;

  // Adding the driver again upgrades each of its printers.
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"Test Driver");
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)));
  EXPECT_NE(ReadAll(u"C:\\tstui.log").find("upgrade 1 Configured"), std::string::npos);

  ASSERT_TRUE(DeletePrinter(h));
  EXPECT_NE(ReadAll(u"C:\\tstui.log").find("event 4 Configured"), std::string::npos);
}

TEST_F(DriverCalls, DocumentAndCapabilityCallsRunInTheCaller) {
  LONG size = DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(u"Configured"), nullptr, nullptr, 0);
  EXPECT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 4));
  std::vector<BYTE> in(size), out(size);
  auto *dmIn = reinterpret_cast<DEVMODEW *>(in.data());
  dmIn->dmSize = sizeof(DEVMODEW);
  dmIn->dmFields = 0x100;
  dmIn->dmCopies = 7;
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW *>(out.data()), dmIn,
                                DM_IN_BUFFER | DM_OUT_BUFFER),
            1);
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(out.data())->dmCopies, 7);
  EXPECT_EQ(std::memcmp(out.data() + sizeof(DEVMODEW), "TUI!", 4), 0);
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            -1);

  WORD papers[4] = {};
  EXPECT_EQ(DeviceCapabilitiesW(u"Configured", u"LPT1:", 2, reinterpret_cast<LPWSTR>(papers), nullptr), 2);
  EXPECT_EQ(papers[1], 9);
  EXPECT_EQ(DeviceCapabilitiesW(u"Configured", u"LPT1:", 18, nullptr, nullptr), 99);
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", u"LPT1:", 18, nullptr, nullptr), -1);
}

TEST_F(DriverCalls, PortStatusShowsThroughTheWindowsMap) {
  struct Case {
    DWORD port, printer;
  } cases[] = {
      {PORT_STATUS_OFFLINE, 0x80},       {PORT_STATUS_PAPER_JAM, 0x8},        {PORT_STATUS_PAPER_OUT, 0x10},
      {PORT_STATUS_OUTPUT_BIN_FULL, 0x800}, {PORT_STATUS_PAPER_PROBLEM, 0x40}, {PORT_STATUS_NO_TONER, 0x40000},
      {PORT_STATUS_DOOR_OPEN, 0x400000}, {PORT_STATUS_USER_INTERVENTION, 0x100000},
      {PORT_STATUS_OUT_OF_MEMORY, 0x200000}, {PORT_STATUS_TONER_LOW, 0x20000}, {PORT_STATUS_WARMING_UP, 0x10000},
      {PORT_STATUS_POWER_SAVE, 0x1000000}, {0, 0},
  };
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  for (const Case &c : cases) {
    PORT_INFO_3W info{c.port, nullptr, PORT_STATUS_TYPE_ERROR};
    ASSERT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"LPT1:"), 3, reinterpret_cast<LPBYTE>(&info)));
    std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W *>(two.data())->Status, c.printer | PRINTER_STATUS_PAUSED) << c.port;
  }
  PORT_INFO_3W info{1, nullptr, 1};
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"NOPE:"), 3, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"LPT1:"), 2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

}  // namespace
