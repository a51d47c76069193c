/*
 * monitor_road_test.cpp - direct requests on the monitor's road: the
 * Spooler service (spoolsv) and the status database server run under the
 * machine's service control manager; the printer's driver names the test
 * language monitor, and its Status Variables give LMFunction 1.  A request
 * text goes to the server, which asks the spooler for it as printer data,
 * which hands it to the monitor; the monitor answers from its answer
 * table.  Over the verb table: the text the monitor is given, the value
 * written, the result's source; the read, which the monitor is never
 * asked (the server answers -38) and which falls back to the stored
 * value; a port that is not ready; an answer that fails or does not fit.
 */
#include <filesystem>
#include <fstream>

#include "pl/identity.h"
#include "pl/path.h"
#include "road_support.h"
#include "winsplp.h"

using namespace srmtest;
namespace fs = std::filesystem;

namespace {

/* The printer, its driver and its monitor's key. */
constexpr const char *kPrinter = "Bidi";
constexpr const char16_t *kMonitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM";

fs::path HostOf(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

/* The value names the monitor was given, in order. */
std::vector<std::string> NamesSeen() {
  std::ifstream in(HostOf(u"C:\\tstlm.log"));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("data 0 ", 0) == 0) {
      names.push_back(line.substr(7));
    }
  }
  return names;
}

/* One value of the monitor's answer table (bytes as stored, or the
 * DWORD "<name>.Error"). */
void Answer(const std::string &name, const std::vector<BYTE> &bytes, DWORD error = 0) {
  HKEY k = nullptr;
  const std::u16string key = std::u16string(kMonitorKey) + u"\\Answers";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  if (error) {
    RegSetValueExA(k, (name + ".Error").c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&error), 4);
  }
  RegCloseKey(k);
}

class MonitorRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "installing the services needs an administrator";
    }
    InstallSystemFiles({"testmods/tstlm.so", "testmods/tstpm.so"});
    InstallSuite();
    StartSpoolerService();
    StartServer();
    for (const auto &[name, dll] : {std::pair{u"Test Port", u"tstpm.dll"}, std::pair{u"Test LM", u"tstlm.dll"}}) {
      MONITOR_INFO_2W m{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(dll)};
      ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    }
    InstallDriver(kSuiteDriver, u"Test LM");
    MakeSuiteDriver();
    SetStatusVariable(kSuiteDriver, "LMFunction", StatusVariable(4, 0x00010004, {1, 0, 0, 0}));
    SetStatusVariable(kSuiteDriver, "Foo", StatusVariable(4, 0x00030204, {0, 0, 0, 0}));
    SetStatusVariable(kSuiteDriver, "FooW", StatusVariable(4, 0x00010004, {0, 0, 0, 0}));
    HANDLE printer = AddPrinter(kPrinter, kSuiteDriver, "TEST1:", PRINTER_ATTRIBUTE_ENABLE_BIDI);
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    ASSERT_TRUE(srm.Load());
    ASSERT_EQ(srm.OpenManagerExA(kPrinter, nullptr, SRM_KIND_PROVIDER, &h), 0);
    ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
    const std::vector<BYTE> acl = AclOf({{true, 0, 0x1C, "WD"}});
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size())), 0);
  }
  void TearDown() override {
    srm.Unload();
    ShutdownMachine();
  }
  Srm srm;
  ManagerHandle h = nullptr;
};

TEST_F(MonitorRoad, TheVerbTable) {
  struct Case {
    const char *item;
    std::vector<BYTE> data;
    const char *sent;            /* the text the monitor is given (NULL: none) */
    const char *written;         /* the item that holds what was sent           */
    std::vector<BYTE> value;     /* its value as read                          */
    bool fromRwResult;           /* the result is RWResult as the monitor left it */
  };
  const Case cases[] = {
      {"RefreshStatus", {'P', 'S', 0, 'x'}, "Refresh:Bidi", "RefreshStatus", {'P', 'S', 0}, false},
      {"JMValue", {'@', 'P', 'J', 'L', 0, 0}, "Tunebay:Bidi", "JMValue", {'@', 'P', 'J', 'L'}, true},
      {"TunebayUstatusStart", {1, 0, 0, 0}, "TunebayUstatusStart:Bidi", "TunebayUstatusStart", {1, 0, 0, 0}, true},
      {"TunebayUstatusEnd", {2, 0, 0, 0}, "TunebayUstatusEnd:Bidi", "TunebayUstatusEnd", {2, 0, 0, 0}, true},
      {"JMValue2", {'x', 0}, "Tunebay2:Bidi", "JMValue2", {'x'}, true},
      {"TunebayUstatusStart_MC", {3, 0, 0, 0}, "TunebayUstatusStart_MachineCheck:Bidi", "TunebayUstatusStart_MC",
       {3, 0, 0, 0}, true},
      {"TunebayUstatusStart_Send", {4, 0, 0, 0}, "TunebayUstatusStart_Send:Bidi", "TunebayUstatusStart_Send",
       {4, 0, 0, 0}, true},
      {"Foo", {5, 0, 0, 0}, nullptr, "FooW", {5, 0, 0, 0}, false}, /* "WriteRequest:" stays with the server */
  };
  LONG answer = 200;
  for (const Case &c : cases) {
    if (c.sent) {
      Answer(c.sent, Dw(static_cast<DWORD>(++answer)));
    }
  }
  std::vector<std::string> expected;
  answer = 200;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_EQ(srm.WriteDword(h, "RWResult", 55), 0);
    const LONG theAnswer = c.sent ? ++answer : -38;
    EXPECT_EQ(srm.SetPrinterStatusDirectA(h, c.item, c.data.data(), static_cast<DWORD>(c.data.size())),
              c.fromRwResult ? 55 : theAnswer);
    std::vector<BYTE> v;
    EXPECT_EQ(srm.ReadBytes(h, c.written, &v), 0);
    EXPECT_EQ(v, c.value);
    DWORD rw = 0;
    EXPECT_EQ(srm.ReadDword(h, "RWResult", &rw), 0);
    EXPECT_EQ(static_cast<LONG>(rw), c.fromRwResult ? 55 : theAnswer) << "the answer goes to RWResult";
    if (c.sent) {
      expected.push_back(c.sent);
    }
  }
  EXPECT_EQ(NamesSeen(), expected) << "each text reaches the monitor once, \"WriteRequest:\" never";
  char text[32] = {};
  DWORD got = 0;
  EXPECT_EQ(srm.GetPrinterStatusA(h, "WriteRequest", text, sizeof text, &got), 0);
  EXPECT_STREQ(text, "FooW");
}

TEST_F(MonitorRoad, AReadIsAnsweredByTheServerAndFallsBackToTheStoredValue) {
  const std::vector<BYTE> reply = Counted({'O', 'K'});
  {
    Bare bare;
    ASSERT_EQ(bare.Write("JMValue", reply), 0);
  }
  BYTE buf[16] = {};
  DWORD got = 0;
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "JMValue", buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), got), "OK");
  DWORD rw = 0;
  EXPECT_EQ(srm.ReadDword(h, "RWResult", &rw), 0);
  EXPECT_EQ(static_cast<LONG>(rw), -38);
  EXPECT_TRUE(NamesSeen().empty()) << "\"ReadRequest:\" never reaches the monitor";
  /* A port that is not ready: no request at all. */
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x08), 0);
  const DWORD v = 1;
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "TunebayUstatusEnd", &v, 4), -48);
  EXPECT_TRUE(NamesSeen().empty());
}

TEST_F(MonitorRoad, AnAnswerThatFailsOrDoesNotFitStillGivesItsFirstFourBytes) {
  Answer("Refresh:Bidi", Dw(7), ERROR_BUSY);
  Answer("Tunebay:Bidi", {9, 0, 0, 0, 0xAA, 0xBB});
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "RefreshStatus", "x", 2), 7) << "the bytes the failing call left";
  ASSERT_EQ(srm.WriteDword(h, "RWResult", 1), 0);
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "JMValue", "y", 1), 1) << "RWResult, the monitor's answer aside";
  EXPECT_EQ(NamesSeen(), (std::vector<std::string>{"Refresh:Bidi", "Tunebay:Bidi"}));
}

}  // namespace
