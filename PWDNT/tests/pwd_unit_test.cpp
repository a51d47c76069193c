/*
 * pwd_unit_test.cpp - the watcher's tables: the driver match, the
 * \\server\share test, port classification, the SpoolerQueue value, the
 * printer table's growth, the settings and the network probe.
 */
#include <cstring>

#include "pl/root.h"
#include "support.h"

namespace pwdtest {
namespace {

using pwd::G;

// Value initialisation leaves the other fields zero, so a test entry carries nothing but its key.
// The copy is not length-checked: key and its terminator must fit e.key.
pwd::SuiteDriverEntry Entry(const char *key) {
  pwd::SuiteDriverEntry e{};
  std::strcpy(e.key, key);
  return e;
}

TEST(PwdMatch, SuiteDriverRuleAndServerShare) {
  // One entry is enough to pin the rule: case is ignored, and the key must be the driver name's
  // beginning, followed by its end or a space. So "QV X Plus" matches, "QV XPlus" does not, and
  // "QV", shorter than the key, does not either.
  const std::vector<pwd::SuiteDriverEntry> drivers = {Entry("QV X")};
  struct Case {
    const char *driver;
    bool match;
  } cases[] = {{"QV X", true}, {"qv x", true}, {"QV X Plus", true}, {"QV XPlus", false}, {"QV", false},
               {"QV X ", true}};
  for (const Case &c : cases) {
    EXPECT_EQ(pwd::pwd_MatchSuiteDriver(drivers, c.driver) != nullptr, c.match) << c.driver;
  }
  // With the C escapes undone, the first row is \\server\share, the one accepted form here: two
  // leading backslashes and exactly two parts. A third part, a missing share name or a single
  // leading backslash is refused.
  struct Share {
    const char *port;
    bool share;
  } shares[] = {{"\\\\server\\share", true}, {"\\\\server\\share\\more", false}, {"\\\\server", false},
                {"LPT1:", false}, {"\\server\\share", false}};
  for (const Share &s : shares) {
    EXPECT_EQ(pwd::pwd_IsServerShare(s.port), s.share) << s.port;
  }
}

/* Classification of one record (no DNET pipe: an LPT port is not
 * redirected). */
class PwdClassify : public ::testing::Test {
 protected:
  // The classifier takes no context argument, so its inputs are put in place here: the OS version
  // and TCP/IP port list in G(), and a registry key for the port QVMP1. The key's existence is
  // enough; no value is set under it.
  void SetUp() override {
    G().os = pwd::ServerOS{VER_PLATFORM_WIN32_NT, 6, 1};
    G().tcpPorts = {"IP_10.0.0.5"};
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(pwd::kModelMonitorPorts) + "\\QVMP1").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
};

TEST_F(PwdClassify, OneTableOfPorts) {
  const std::string long200(200, 'p');
  // Neighbouring rows differ in one input to show what decides. Attribute 0x800 (bidirectional)
  // gives LPT1:, COM1 or USB001 a status path but never changes the kind; LPTN1 and the listed
  // TCP/IP port have one without it. LPTUSB0: and LPTUSB128: fall out of the number range and
  // become kind 4, while LPTUSB12: is kind 1. Registry key names ignore case, so qvmp1 being kind
  // 4 shows that the port name is compared exactly. A \\server\name port needs attribute 0x10 to
  // be kind 8.
  struct Case {
    std::string port;
    DWORD attributes;
    uint32_t ordinary;
    DWORD kind;
    bool statusPath;
    bool tcpip;
  } cases[] = {
      {"LPTN1", 0, 1, 1, true, false},
      {"LPTN4", 0, 1, 4, false, false},
      {"IP_10.0.0.5", 0, 1, 4, true, true},
      {"LPTUSB0:", 0x800, 1, 4, false, false},
      {"LPTUSB12:", 0x800, 1, 1, true, false},
      {"LPTUSB12:", 0, 1, 1, false, false},
      {"LPTUSB128:", 0x800, 1, 4, false, false},
      {"USB001", 0x800, 1, 1, true, false},
      {"USB001", 0, 1, 1, false, false},
      {"QVMP1", 0x800, 1, 1, true, false},
      {"qvmp1", 0x800, 1, 4, false, false},
      {"LPT1:", 0x800, 1, 1, true, false},
      {"LPT1:", 0x800, 0, 1, true, false},
      {"LPTX:", 0, 1, 4, false, false},
      {"COM1", 0x800, 1, 2, true, false},
      {"COM1", 0, 1, 2, false, false},
      {"COM10", 0, 1, 2, false, false},
      {"COMX", 0, 1, 4, false, false},
      {"\\\\server\\name", 0x10, 1, 8, false, false},
      {"\\\\server\\name", 0, 1, 4, false, false},
      {"FILE:", 0x800, 1, 4, false, false},
      {long200, 0, 1, 4, false, false},
  };
  for (const Case &c : cases) {
    pwd::PrinterRecord r{};
    pwd::CopyCut(r.portName, sizeof r.portName, c.port.c_str());
    r.attributes = c.attributes;
    r.ordinary = c.ordinary;
    const pwd::PortClass pc = pwd::pwd_ClassifyPort(r);
    EXPECT_EQ(pc.port.portKind, c.kind) << c.port;
    EXPECT_EQ(pc.statusPath, c.statusPath) << c.port;
    EXPECT_EQ(pc.tcpip, c.tcpip) << c.port;
    // The 200-character name must come out as its first 127 characters; substr returns shorter
    // names whole, so one check serves every row.
    EXPECT_EQ(std::string(pc.port.portName), c.port.substr(0, 127)) << c.port;
    EXPECT_EQ(pc.port.secondName[0], 0) << c.port;
  }
}

TEST_F(PwdClassify, UsbNeedsWindows2000) {
  // The same record is kind 1 under the fixture's version 6.1. SetUp writes the version anew
  // before each test of this fixture, so the change does not reach the next one.
  G().os.major = 4;
  pwd::PrinterRecord r{};
  std::strcpy(r.portName, "USB001");
  r.attributes = 0x800;
  EXPECT_EQ(pwd::pwd_ClassifyPort(r).port.portKind, 4u);
}

// The result borrows both strings' buffers. They must outlive it, so callers pass named strings: a
// literal would make a temporary that is gone after the call.
JOB_INFO_1W Job(DWORD id, const std::u16string &doc, const std::u16string &user, DWORD status = 0) {
  JOB_INFO_1W j{};
  j.JobId = id;
  j.pDocument = const_cast<LPWSTR>(doc.c_str());
  j.pUserName = const_cast<LPWSTR>(user.c_str());
  j.Status = status;
  return j;
}

TEST(PwdQueue, RowsCutsAndPrintedJobs) {
  const std::u16string d250(250, u'd'), d251(251, u'e'), u40(40, u'u'), plain = u"doc", user = u"alice";
  std::vector<JOB_INFO_1W> jobs;
  jobs.push_back(Job(1, d250, user));
  jobs.push_back(Job(2, d251, u40));
  jobs.push_back(Job(3, plain, user, JOB_STATUS_PRINTED));
  // With these there are 63 jobs, 62 of them not printed, which is more than the 50 rows a queue
  // value holds.
  for (DWORD i = 0; i < 60; ++i) {
    jobs.push_back(Job(10 + i, plain, user));
  }
  DWORD listed = 0;
  const std::vector<BYTE> v = pwd::pwd_BuildQueue(jobs.data(), static_cast<DWORD>(jobs.size()), &listed);
  ASSERT_EQ(listed, 50u);
  ASSERT_EQ(v.size(), 4 + 50 * sizeof(SpoolerQueueEntryA));
  DWORD count = 0;
  std::memcpy(&count, v.data(), 4);
  EXPECT_EQ(count, 50u);
  // The rows start at byte 4 of a byte buffer, which need not suit their alignment, so they are
  // copied out instead of cast in place.
  SpoolerQueueEntryA rows[3];
  std::memcpy(rows, v.data() + 4, sizeof rows);
  EXPECT_EQ(std::string(rows[0].document), std::string(250, 'd'));
  // 250 characters pass unmarked; from 251 on the dots are added. The user name is cut to 31
  // characters without any mark.
  EXPECT_EQ(std::string(rows[1].document), std::string(251, 'e') + "...");
  EXPECT_EQ(std::string(rows[1].user), std::string(31, 'u'));
  EXPECT_EQ(rows[2].jobId, 10u) << "the printed job is skipped";
  DWORD none = 0;
  // Only the printed job is passed, and the value is still a four-byte count of zero, not an empty
  // vector.
  EXPECT_EQ(pwd::pwd_BuildQueue(jobs.data() + 2, 1, &none), std::vector<BYTE>(4, 0));
  EXPECT_EQ(none, 0u);
}

TEST(PwdTable, SlotsEndMarkAndGrowth) {
  G().settings.allocSize = 512; /* 64 slots */
  // 63 printers and the end mark fill the 64 slots exactly, so the next printer forces growth.
  ASSERT_TRUE(pwd::pwd_AllocPrinterTable(63));
  EXPECT_EQ(G().tableSlots, 64u);
  // The table stores plain pointers to these elements, so the vector must not be resized while the
  // table is in use.
  std::vector<pwd::PrinterWatch> watches(65);
  for (size_t i = 0; i < 63; ++i) {
    const size_t slot = pwd::pwd_TakeSlot();
    ASSERT_EQ(slot, i);
    // A null entry counts as free, so each slot is filled before the next one is taken.
    G().table[slot] = &watches[i];
  }
  EXPECT_EQ(G().table[63], pwd::kEndMark);
  const size_t s64 = pwd::pwd_TakeSlot(); /* the 64th printer: the table grows */
  EXPECT_EQ(s64, 63u);
  EXPECT_EQ(G().tableSlots, 128u);
  G().table[s64] = &watches[63];
  EXPECT_EQ(G().table[64], pwd::kEndMark);
  G().table[5] = nullptr; /* an empty slot is taken first */
  EXPECT_EQ(pwd::pwd_TakeSlot(), 5u);
  size_t seen = 0;
  pwd::ForEachWatch([&](size_t, pwd::PrinterWatch *) { ++seen; });
  // 64 watches were stored and slot 5 was emptied again; neither the empty slot nor the end mark
  // is visited.
  EXPECT_EQ(seen, 63u);
  pwd::pwd_FreePrinterTable();
}

TEST(PwdSettings, DefaultsAndValues) {
  pwd::Settings s = pwd::pwd_ReadSettings();
  EXPECT_EQ(s.allocSize, 512u);
  EXPECT_EQ(s.stackSize, 16384u);
  EXPECT_EQ(s.wakeUpPeriod, 60000u);
  EXPECT_EQ(s.redirectPeriod, 30000u);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, pwd::kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD period = 1234;
  RegSetValueExA(k, "Redirect Period", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&period), 4);
  // A value of the wrong type falls back alone: Redirect Period, set beside it, is still read as
  // 1234.
  RegSetValueExA(k, "Alloc Size", 0, REG_SZ, reinterpret_cast<const BYTE *>("99"), 3); /* unreadable: default */
  RegCloseKey(k);
  s = pwd::pwd_ReadSettings();
  EXPECT_EQ(s.redirectPeriod, 1234u);
  EXPECT_EQ(s.allocSize, 512u);
}

/* The Network value over the profile's network, the two protocols and
 * UseNetBEUI; the readiness check aimed at the server's running service. */
class PwdNetwork : public srmtest::SuiteTest {};

TEST_F(PwdNetwork, ProbeTable) {
  // The rows spell out one condition: the network must be present, and either TCP is available or
  // NetBIOS is available with UseNetBEUI set. For example 1, 0, 1 gives 0 with UseNetBEUI 0 and 1
  // with UseNetBEUI 1.
  struct Case {
    const char *present, *tcp, *nb;
    DWORD useNetBeui;
    DWORD network;
  } cases[] = {
      {"1", "1", "0", 0, 1}, {"0", "1", "1", 1, 0}, {"1", "0", "0", 0, 0},
      {"1", "0", "1", 0, 0}, {"1", "0", "1", 1, 1}, {"1", "0", "0", 1, 0},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(pl::SetProfileValue("Network", "Present", c.present));
    ASSERT_TRUE(pl::SetProfileValue("Rpc", "TcpAvailable", c.tcp));
    ASSERT_TRUE(pl::SetProfileValue("Rpc", "NetBiosAvailable", c.nb));
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, pwd::kNssKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "UseNetBEUI", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&c.useNetBeui), 4);
    RegCloseKey(k);
    EXPECT_EQ(pwd::pwd_ProbeNetwork("QVSVJPSDB", 1), c.network) << c.present << c.tcp << c.nb << c.useNetBeui;
    // 99 is no valid result, so a probe that returned the answer without storing it could not
    // pass.
    DWORD written = 99, len = 4;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, pwd::kSuiteKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(k, "Network", nullptr, nullptr, reinterpret_cast<BYTE *>(&written), &len),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(written, c.network);
  }
}

TEST_F(PwdNetwork, RpcReadiness) {
  EXPECT_TRUE(pwd::pwd_IsRpcReady("QVSVJPSDB", 1)) << "running";
  EXPECT_FALSE(pwd::pwd_IsRpcReady("NoSuchService", 1));
  srmtest::StopServer();
  /* Stopped: the sixth STOPPED seen counts as ready (after 2.5 s). */
  EXPECT_TRUE(pwd::pwd_IsRpcReady("QVSVJPSDB", 3));
  // The second argument buys two tries each: 2 gives four, short of the sixth STOPPED that counts
  // as ready, while 3 gives just six, with five half-second pauses between them.
  EXPECT_FALSE(pwd::pwd_IsRpcReady("QVSVJPSDB", 2)) << "four tries run out first";
}

}  // namespace
}  // namespace pwdtest
