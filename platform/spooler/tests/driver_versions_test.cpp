// Drivers per environment and version, in process: "Windows NT x86" holds
// versions 3 and 2 side by side (listed at levels 1 to 3, kept over a
// restart, stored keys of before read as they are), and
// DeletePrinterDriverA / DeletePrinterDriverExA remove every version or
// one, with or without their files, refusing the version printers use.
#include <string.h>

#include <string>
#include <vector>

#include "core.h"
#include "driver_versions.h"
#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"

using namespace drvtest;

namespace {

/* A version-2 driver key of "Windows NT x86" written straight into the
 * registry, as an earlier spooler (or a planted one) left it: its three
 * file values name `file`.  The open key, for more values; null when it
 * cannot be made. */
HKEY StoreVersionTwoKey(const char *name, const char *file) {
  const std::string path =
      std::string("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-2\\") +
      name;
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return nullptr;
  for (const char *v : {"Driver", "Configuration File", "Data File"})
    RegSetValueExA(k, v, 0, REG_SZ, reinterpret_cast<const BYTE *>(file), DWORD(strlen(file) + 1));
  return k;
}

class DriverVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding drivers needs an administrator";
    }
    x86 = DriverFolder(kX86);
  }
  std::string x86; /* the environment's driver folder */
};

/* "Dual" at versions 3 and 2, and "Other" at version 2 sharing Dual's
 * dependent file there. */
const Driver kDual3{kX86, 3, "Dual", "D3", "D3.INI"};
const Driver kDual2{kX86, 2, "Dual", "D2", "COMMON.INI"};
const Driver kOther2{kX86, 2, "Other", "O2", "COMMON.INI"};

TEST_F(DriverVersions, NtX86HoldsVersionsThreeAndTwoSideBySide) {
  ASSERT_EQ(Add(kDual3), 0u);
  ASSERT_EQ(Add(kDual2), 0u);
  // A version the environment does not hold is refused; an environment of
  // one version takes it whatever cVersion says.
  EXPECT_EQ(Add({kX86, 1, "Old", "OL", nullptr}), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Add({"Windows 4.0", 3, "Nine", "N0", nullptr}), 0u);
  EXPECT_EQ(VersionsOf("Windows 4.0", "Nine"), std::vector<DWORD>{0});

  const std::vector<Row> want = {{"Dual", 3, x86 + "\\3\\D3DRV.DLL"}, {"Dual", 2, x86 + "\\2\\D2DRV.DLL"}};
  for (DWORD level : {2u, 3u}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(ListA(kX86, level), want);
  }
  EXPECT_EQ(ListA(kX86, 1), (std::vector<Row>{{"Dual", 0, ""}, {"Dual", 0, ""}}));
  // The W form agrees; each version's files are in its own folder.
  std::vector<BYTE> w = spooltest::Query([](BYTE *b, DWORD cb, DWORD *n) {
    DWORD count = 0;
    return EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows NT x86"), 3, b, cb, n, &count);
  });
  EXPECT_EQ(reinterpret_cast<DRIVER_INFO_3W *>(w.data())[1].cVersion, 2u);
  for (const char *f : {"\\2\\D2DRV.DLL", "\\2\\D2.DAT", "\\2\\D2UI.DLL", "\\2\\COMMON.INI", "\\3\\D3.INI"}) {
    EXPECT_TRUE(Exists(x86 + f)) << f;
  }
  EXPECT_FALSE(Exists(x86 + "\\3\\D2DRV.DLL"));
  // The driver folder stays the environment's, without a version.
  EXPECT_EQ(DriverFolder(kX86).substr(DriverFolder(kX86).rfind('\\')), "\\W32X86");

  // A restart reads both back from their keys, with a key stored before
  // (a "Version" value that disagrees: the key decides).
  HKEY k = StoreVersionTwoKey("Stored", "S.DLL");
  ASSERT_NE(k, nullptr);
  DWORD three = 3;
  RegSetValueExA(k, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&three), 4);
  RegCloseKey(k);
  spool::RestartCore();
  std::vector<Row> again = want;
  again.push_back({"Stored", 2, x86 + "\\2\\S.DLL"});
  EXPECT_EQ(ListA(kX86, 3), again);
}

TEST_F(DriverVersions, DeletionByVersionAndFlags) {
  const std::string d2 = "\\2\\D2DRV.DLL", d3 = "\\3\\D3DRV.DLL", common = "\\2\\COMMON.INI";
  struct Case {
    const char *what;
    bool plain;                  /* DeletePrinterDriverA, else ...ExA   */
    DWORD flags, version;        /* ...ExA's arguments                  */
    bool otherGone;              /* "Other" deleted first               */
    DWORD err;                   /* 0: success                          */
    std::vector<DWORD> left;     /* Dual's versions afterwards          */
    std::vector<std::string> gone, kept; /* files below the folder      */
  } cases[] = {
      {"plain: every version, files kept", true, 0, 0, false, 0, {}, {}, {d2, d3, common}},
      {"one version", false, DPD_DELETE_SPECIFIC_VERSION, 2, false, 0, {3}, {}, {d2, d3}},
      {"one version, unused files", false, DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_UNUSED_FILES, 2, false, 0,
       {3}, {d2, "\\2\\D2.DAT", "\\2\\D2UI.DLL"}, {common, d3}},
      {"all files while another lists one", false, DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES, 2, false,
       ERROR_PRINTER_DRIVER_IN_USE, {3, 2}, {}, {d2, common}},
      {"all files once none is shared", false, DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES, 2, true, 0,
       {3}, {d2, common}, {d3}},
      {"every version, unused files", false, DPD_DELETE_UNUSED_FILES, 9, false, 0, {}, {d2, d3, "\\3\\D3.INI"},
       {common}},
      {"every version, all files, one shared", false, DPD_DELETE_ALL_FILES, 0, false, ERROR_PRINTER_DRIVER_IN_USE,
       {3, 2}, {}, {d2, d3}},
      {"a version not installed", false, DPD_DELETE_SPECIFIC_VERSION, 1, false, ERROR_UNKNOWN_PRINTER_DRIVER,
       {3, 2}, {}, {}},
      {"an unknown flag", false, 0x10, 0, false, ERROR_INVALID_PARAMETER, {3, 2}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DeletePrinterDriverA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"));
    for (const Driver &d : {kDual3, kDual2, kOther2}) ASSERT_EQ(Add(d), 0u);
    if (c.otherGone) {
      ASSERT_TRUE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Other")));
    }
    const BOOL ok = c.plain ? DeletePrinterDriverA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"))
                            : DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"),
                                                     c.flags, c.version);
    EXPECT_EQ(ok, c.err == 0);
    if (c.err) {
      EXPECT_EQ(GetLastError(), c.err);
    }
    EXPECT_EQ(VersionsOf(kX86, "Dual"), c.left);
    EXPECT_EQ(VersionsOf(kX86, "Other"), c.otherGone ? std::vector<DWORD>{} : std::vector<DWORD>{2});
    for (const std::string &f : c.gone) EXPECT_FALSE(Exists(x86 + f)) << f;
    for (const std::string &f : c.kept) EXPECT_TRUE(Exists(x86 + f)) << f;
    // The environment's own copies are never the spooler's to delete.
    EXPECT_TRUE(Exists(x86 + "\\D2DRV.DLL"));
  }
  // A stored key naming files outside the version folder: the driver goes,
  // those files stay.
  PutFile(x86, "VICTIM.DLL", 32);
  HKEY k = StoreVersionTwoKey("Planted", "a/../../VICTIM.DLL");
  ASSERT_NE(k, nullptr);
  const char deps[] = "..\\VICTIM.DLL\0x/../../VICTIM.DLL\0";
  RegSetValueExA(k, "Dependent Files", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(deps), sizeof deps);
  RegCloseKey(k);
  spool::RestartCore();
  ASSERT_EQ(VersionsOf(kX86, "Planted"), std::vector<DWORD>{2});
  EXPECT_TRUE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Planted"),
                                     DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES, 2));
  EXPECT_TRUE(VersionsOf(kX86, "Planted").empty());
  EXPECT_TRUE(Exists(x86 + "\\VICTIM.DLL"));

  // A spooler that cannot be reached (the test hook of the A forms).
  pl::SpoolerFailNext("DeletePrinterDriverExA", 1, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Dual"),
                                      DPD_DELETE_SPECIFIC_VERSION, 2));
  EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
  // An unknown environment; a deleted key stays deleted over a restart.
  EXPECT_FALSE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>("Windows 3.1"), const_cast<LPSTR>("Dual"), 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));
  spool::RestartCore();
  EXPECT_EQ(VersionsOf(kX86, "Dual"), (std::vector<DWORD>{3, 2}));
}

TEST_F(DriverVersions, TheVersionPrintersUseIsRefused) {
  // On a 32-bit system the native environment is "Windows NT x86", where a
  // printer uses the newest version of its driver.
  if (sizeof(void *) == 4) {
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", "0"));
    spooltest::InstallModule("localspl.so"); /* that system's system folder */
  }
  const bool x86Native = sizeof(void *) == 4;
  const char *native = x86Native ? kX86 : "Windows x64";
  const char *other = x86Native ? "Windows x64" : kX86;
  spooltest::InstallDriver(u"Used");
  if (x86Native) {
    ASSERT_EQ(Add({kX86, 2, "Used", "U2", nullptr}), 0u);
  }
  ASSERT_EQ(Add({other, 3, "Used", "UO", nullptr}), 0u);
  HANDLE p = spooltest::AddTestPrinter(u"User", u"Used");
  ASSERT_NE(p, nullptr) << GetLastError();
  std::vector<BYTE> two = spooltest::Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterDriverW(p, nullptr, 2, b, cb, n); });
  EXPECT_EQ(reinterpret_cast<DRIVER_INFO_2W *>(two.data())->cVersion, 3u);

  EXPECT_FALSE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>(native), const_cast<LPSTR>("Used")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
  EXPECT_FALSE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(native), const_cast<LPSTR>("Used"),
                                      DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_UNUSED_FILES, 3));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
  if (x86Native) {
    // Version 2 is not the one the printer uses.
    EXPECT_TRUE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(kX86), const_cast<LPSTR>("Used"),
                                       DPD_DELETE_SPECIFIC_VERSION, 2));
  }
  // The other environment's driver of that name serves clients only.
  EXPECT_TRUE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>(other), const_cast<LPSTR>("Used")));
  ASSERT_TRUE(DeletePrinter(p));
  ClosePrinter(p);
  const std::string config = DriverFolder(native) + "\\3\\TSTUI.DLL";
  EXPECT_TRUE(Exists(config));
  EXPECT_TRUE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>(native), const_cast<LPSTR>("Used"),
                                     DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES, 3));
  EXPECT_FALSE(Exists(config));
  EXPECT_TRUE(VersionsOf(native, "Used").empty());
}

}  // namespace
