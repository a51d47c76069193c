// Printers, drivers, ports and forms: the size protocol, the registry
// layout, the codes of bad requests, restarts of the core.
#include <cstring>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "pl/spoolhook.h"

using namespace spooltest;

namespace {

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallDriver(u"Test Driver");
  }
};

TEST_F(SpoolerTest, EmptyEnumerationsSucceedWithNothing) {
  DWORD need = 1, count = 1;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(need, 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(SpoolerTest, AddedPrinterAnswersEveryLevelWithTheSizeProtocol) {
  HANDLE h = AddTestPrinter(u"Office Laser");
  ASSERT_NE(h, nullptr) << GetLastError();

  std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(two.data());
  EXPECT_EQ(std::u16string(p2->pPrinterName), u"Office Laser");
  EXPECT_EQ(std::u16string(p2->pPortName), u"LPT1:");
  EXPECT_EQ(std::u16string(p2->pDriverName), u"Test Driver");
  EXPECT_EQ(std::u16string(p2->pPrintProcessor), u"winprint");
  EXPECT_EQ(std::u16string(p2->pDatatype), u"RAW");
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_NE(p2->pSecurityDescriptor, nullptr);
  // One byte short is still short.
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, two.data(), static_cast<DWORD>(two.size() - 1), &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  for (DWORD level : {1u, 3u, 4u, 5u, 8u, 9u}) {
    Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, level, b, cb, n); });
  }
  EXPECT_FALSE(GetPrinterW(h, 6, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  std::vector<BYTE> five = Query([&](BYTE *b, DWORD cb, DWORD *n) {
    DWORD count = 0;
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, b, cb, n, &count);
  });
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W *>(five.data())->pPortName), u"LPT1:");
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolerTest, PrinterIsKeptInTheRegistryAndWinIni) {
  HANDLE h = AddTestPrinter(u"Keyed");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Keyed", 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  WCHAR buf[64];
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(k, u"Printer Driver", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"Test Driver");
  RegCloseKey(k);
  GetProfileStringW(u"windows", u"device", u"", buf, 64);
  EXPECT_EQ(std::u16string(buf), u"Keyed,winspool,LPT1:");
  DWORD cch = 64;
  ASSERT_TRUE(GetDefaultPrinterW(buf, &cch));
  EXPECT_EQ(std::u16string(buf), u"Keyed");
  char a[64];
  cch = 3;
  EXPECT_FALSE(GetDefaultPrinterA(a, &cch));
  EXPECT_EQ(cch, 6u);

  // A restart reads it back; old handles are dead.
  HANDLE before = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"keyed"), &before, nullptr));
  spool::RestartCore();
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterW(before, 2, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE after = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\KEYED"), &after, nullptr));
  ClosePrinter(after);
  ClosePrinter(before);
}

TEST_F(SpoolerTest, BadPrinterRequestsCarryTheirCodes) {
  HANDLE h = AddTestPrinter(u"Taken");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  struct Case {
    const char16_t *name, *driver, *port;
    DWORD code;
  } cases[] = {
      {u"Back\\slash", u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
      {u"Com,ma", u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
      {u"TAKEN", u"Test Driver", u"LPT1:", ERROR_PRINTER_ALREADY_EXISTS},
      {u"Fresh", u"Test Driver", u"LPT9:", ERROR_UNKNOWN_PORT},
      {u"Fresh", u"No Such Driver", u"LPT1:", ERROR_UNKNOWN_PRINTER_DRIVER},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(AddTestPrinter(c.name, c.driver, c.port), nullptr);
    EXPECT_EQ(GetLastError(), c.code) << std::string(c.name, c.name + 4);
  }
  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Missing"), &none, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\ELSEWHERE\\Taken"), &none, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolerTest, SetPrinterCommandsAndDelete) {
  HANDLE h = AddTestPrinter(u"Paused");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W *>(two.data())->Status & PRINTER_STATUS_PAUSED,
            static_cast<DWORD>(PRINTER_STATUS_PAUSED));
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  PRINTER_INFO_5W five{};
  five.pPortName = const_cast<LPWSTR>(u"COM1:");
  five.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  ASSERT_TRUE(SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&five), 0));
  two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(two.data());
  EXPECT_EQ(std::u16string(p2->pPortName), u"COM1:");
  EXPECT_EQ(p2->Status, 0u);
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);

  ASSERT_TRUE(DeletePrinter(h));
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &need));
  ClosePrinter(h);
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Paused", 0,
                          KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
}

// A rename through level 2: the key moves with its data, open handles and
// notifications keep the printer, and bad names keep the old one.
TEST_F(SpoolerTest, RenameMovesTheKeyAndOpenHandlesFollow) {
  HANDLE h = AddTestPrinter(u"Old Name");
  ASSERT_NE(h, nullptr);
  HANDLE other = AddTestPrinter(u"Other");
  ASSERT_NE(other, nullptr);
  DWORD v = 7;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Kept"), REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof v),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Old Name"), &second, nullptr));
  HANDLE change = FindFirstPrinterChangeNotification(second, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);

  auto rename = [&](const char16_t *to) {
    std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
    auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(two.data());
    p2->pPrinterName = const_cast<LPWSTR>(to);
    p2->pSecurityDescriptor = nullptr;
    return SetPrinterW(h, 2, two.data(), 0) ? ERROR_SUCCESS : GetLastError();
  };
  struct Bad {
    const char16_t *to;
    DWORD code;
  } bad[] = {{u"OTHER", ERROR_PRINTER_ALREADY_EXISTS}, {u"Back\\slash", ERROR_INVALID_PRINTER_NAME},
             {u"Com,ma", ERROR_INVALID_PRINTER_NAME}};
  for (const Bad &b : bad) {
    EXPECT_EQ(rename(b.to), b.code);
  }
  ASSERT_EQ(rename(u"New Name"), static_cast<DWORD>(ERROR_SUCCESS));

  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);
  DWORD what = 0;
  EXPECT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_TRUE(what & PRINTER_CHANGE_SET_PRINTER);
  FindClosePrinterChangeNotification(change);
  for (HANDLE each : {h, second}) {
    std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(each, 2, b, cb, n); });
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(two.data())->pPrinterName), u"New Name");
  }
  DWORD got = 0, type = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(second, const_cast<LPWSTR>(u"Kept"), &type, reinterpret_cast<BYTE *>(&got), sizeof got,
                            &need),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(got, 7u);
  HKEY k;
  const std::u16string base = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + u"Old Name").c_str(), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + u"New Name\\PrinterDriverData").c_str(), 0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  WCHAR buf[64];
  GetProfileStringW(u"windows", u"device", u"", buf, 64);
  EXPECT_EQ(std::u16string(buf), u"New Name,winspool,LPT1:");
  EXPECT_EQ(GetProfileStringW(u"devices", u"Old Name", u"", buf, 64), 0u);

  // The old name is gone; a restart reads the new one back.
  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Old Name"), &none, nullptr));
  spool::RestartCore();
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"New Name"), &again, nullptr));
  for (HANDLE each : {again, second, other, h}) {
    ClosePrinter(each);
  }
}

TEST_F(SpoolerTest, DriverIsReportedWithFullPathsInItsVersionFolder) {
  HANDLE h = AddTestPrinter(u"Driven");
  ASSERT_NE(h, nullptr);
  std::vector<BYTE> three = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterDriverW(h, nullptr, 3, b, cb, n); });
  auto *d = reinterpret_cast<DRIVER_INFO_3W *>(three.data());
  EXPECT_EQ(d->cVersion, 3u);
  EXPECT_EQ(std::u16string(d->pDriverPath), DriverDir() + u"\\3\\TSTDRV.DLL");
  EXPECT_EQ(GetFileAttributesW(d->pConfigFile) != INVALID_FILE_ATTRIBUTES, true);
  EXPECT_EQ(d->pMonitorName, nullptr);

  DWORD need = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows 4.0"), 3, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows 95"), 3, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));

  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  EXPECT_TRUE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver")));
  DWORD count = 1;
  EXPECT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &need, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(SpoolerTest, DriverFilesComeOnlyFromTheDriverFolders) {
  struct Case {
    const char16_t *file, *monitor;
    DWORD code;
  } cases[] = {
      {u"C:\\Temp\\TSTDRV.DLL", nullptr, ERROR_INVALID_PARAMETER},
      {u"..", nullptr, ERROR_INVALID_PARAMETER},
      {u"NOTTHERE.DLL", nullptr, ERROR_FILE_NOT_FOUND},
      {u"TSTDRV.DLL", u"No Such Monitor", ERROR_UNKNOWN_PRINT_MONITOR},
  };
  for (const Case &c : cases) {
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(u"Other Driver");
    d.pDriverPath = const_cast<LPWSTR>(c.file);
    d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
    d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
    d.pMonitorName = const_cast<LPWSTR>(c.monitor);
    SetLastError(0);
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)));
    EXPECT_EQ(GetLastError(), c.code);
  }
}

TEST_F(SpoolerTest, DriverAndConfigurationFilesAreModulesOfTheEnvironmentsWidth) {
  const unsigned own = 8 * sizeof(void *), other = own == 64 ? 32 : 64;
  std::string executable = pl::test::ModuleStub();
  executable[16] = 2; /* ET_EXEC: a program, not a shared object */
  struct Case {
    const char *what;
    const char16_t *env;      /* "" the native environment        */
    std::string driver, config; /* the files' bytes                */
    DWORD code;               /* 0: added                          */
  } cases[] = {
      {"a text file", u"", "root:x:0:0:root:/root:/bin/bash\n", pl::test::ModuleStub(), ERROR_BAD_EXE_FORMAT},
      {"a stand-in of two bytes", u"", "MZ", pl::test::ModuleStub(), ERROR_BAD_EXE_FORMAT},
      {"a configuration file that is no module", u"", pl::test::ModuleStub(), "junk", ERROR_BAD_EXE_FORMAT},
      {"a program", u"", executable, pl::test::ModuleStub(), ERROR_BAD_EXE_FORMAT},
      {"a module of the other width", u"", pl::test::ModuleStub(other), pl::test::ModuleStub(),
       ERROR_EXE_MACHINE_TYPE_MISMATCH},
      {"modules of this width", u"", pl::test::ModuleStub(), pl::test::ModuleStub(), 0},
      {"32-bit modules for the 32-bit environment", u"Windows NT x86", pl::test::ModuleStub(32),
       pl::test::ModuleStub(32), 0},
      {"64-bit modules for the 32-bit environment", u"Windows NT x86", pl::test::ModuleStub(64),
       pl::test::ModuleStub(64), ERROR_EXE_MACHINE_TYPE_MISMATCH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BYTE buf[1024];
    DWORD need = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(*c.env ? c.env : nullptr), 1, buf,
                                           sizeof buf, &need));
    const std::u16string dir(reinterpret_cast<const WCHAR *>(buf));
    std::filesystem::create_directories(HostOf(dir));
    for (const auto &[name, bytes] : {std::pair<const char16_t *, std::string>{u"W.DLL", c.driver},
                                      {u"W.DAT", "data"}, {u"WUI.DLL", c.config}}) {
      std::ofstream(HostOf(dir + u"\\" + name), std::ios::binary | std::ios::trunc) << bytes;
    }
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(u"Width Driver");
    d.pEnvironment = const_cast<LPWSTR>(*c.env ? c.env : nullptr);
    d.pDriverPath = const_cast<LPWSTR>(u"W.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"W.DAT");
    d.pConfigFile = const_cast<LPWSTR>(u"WUI.DLL");
    SetLastError(0);
    EXPECT_EQ(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)) != FALSE, c.code == 0);
    if (c.code) {
      EXPECT_EQ(GetLastError(), c.code);
    }
  }
}

TEST_F(SpoolerTest, PortsListTheLocalOnesAndThoseOfTheRegistryAfterARestart) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", 0, nullptr,
                            0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"NUL:", 0, REG_SZ, reinterpret_cast<const BYTE *>(u""), 2);
  RegCloseKey(k);
  auto names = [] {
    std::vector<BYTE> b = Query([](BYTE *p, DWORD cb, DWORD *n) {
      DWORD count = 0;
      return EnumPortsW(nullptr, 2, p, cb, n, &count);
    });
    DWORD need = 0, count = 0;
    EnumPortsW(nullptr, 2, b.data(), static_cast<DWORD>(b.size()), &need, &count);
    std::vector<std::u16string> out;
    for (DWORD i = 0; i < count; ++i) {
      out.emplace_back(reinterpret_cast<PORT_INFO_2W *>(b.data())[i].pPortName);
    }
    return out;
  };
  std::vector<std::u16string> first = names();
  EXPECT_NE(std::find(first.begin(), first.end(), u"FILE:"), first.end());
  EXPECT_EQ(std::find(first.begin(), first.end(), u"NUL:"), first.end());
  spool::RestartCore();
  std::vector<std::u16string> second = names();
  EXPECT_NE(std::find(second.begin(), second.end(), u"NUL:"), second.end());
}

TEST_F(SpoolerTest, FormsFollowPaperIdsAndAddedOnesPersist) {
  HANDLE server = nullptr;
  PRINTER_DEFAULTSW def{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, &def));
  std::vector<BYTE> all = Query([&](BYTE *b, DWORD cb, DWORD *n) {
    DWORD count = 0;
    return EnumFormsW(server, 1, b, cb, n, &count);
  });
  auto *forms = reinterpret_cast<FORM_INFO_1W *>(all.data());
  EXPECT_EQ(std::u16string(forms[0].pName), u"Letter");
  EXPECT_EQ(std::u16string(forms[8].pName), u"A4");
  EXPECT_EQ(forms[8].Size.cx, 210000);
  EXPECT_EQ(forms[8].Flags, static_cast<DWORD>(FORM_BUILTIN));

  FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(u"Card 90x55"), {90000, 55000}, {0, 0, 90000, 55000}};
  ASSERT_TRUE(AddFormW(server, 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_FALSE(AddFormW(server, 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  FORM_INFO_1W bad = f;
  bad.pName = const_cast<LPWSTR>(u"Bad");
  bad.ImageableArea.right = 100000;
  EXPECT_FALSE(AddFormW(server, 1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_SIZE));
  EXPECT_FALSE(DeleteFormW(server, const_cast<LPWSTR>(u"A4")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ClosePrinter(server);

  spool::RestartCore();
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, &def));
  std::vector<BYTE> one = Query([&](BYTE *b, DWORD cb, DWORD *n) {
    return GetFormW(server, const_cast<LPWSTR>(u"card 90X55"), 1, b, cb, n);
  });
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W *>(one.data())->Size.cy, 55000);
  EXPECT_TRUE(DeleteFormW(server, const_cast<LPWSTR>(u"Card 90x55")));
  DWORD need = 0;
  EXPECT_FALSE(GetFormW(server, const_cast<LPWSTR>(u"Card 90x55"), 1, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  ClosePrinter(server);
}

}  // namespace

namespace {

TEST(SpoolerHook, NamedCallsFailTheNextTimesWithTheChosenError) {
  pl::SpoolerFailNext("EnumPrintersW", 2, RPC_S_SERVER_UNAVAILABLE);
  pl::SpoolerFailNext("GetPrinterDataW", 1, ERROR_NOT_READY);
  DWORD need = 0, count = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  }
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(GetPrinterDataW(nullptr, const_cast<LPWSTR>(u"X"), nullptr, nullptr, 0, &need),
            static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(GetPrinterDataW(nullptr, const_cast<LPWSTR>(u"X"), nullptr, nullptr, 0, &need),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
