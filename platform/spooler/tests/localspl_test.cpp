// The Local Port monitor and the port list: I/O only to the device the
// layer's table maps to a port, ports added through the monitor, every
// port listed once with its monitor's name, and the monitors registered at
// first start.
//
// A test maps a port by writing the value named after the port under
// HKLM\SOFTWARE\PlatformLayer\LocalPorts: a file name of the machine
// root's run folder, where the test has made the node (here a plain file
// it reads back).
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "child.h"
#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "winsplp.h"

using namespace spooltest;

namespace {

const char16_t kMonitors[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

void SetSz(const std::u16string &key, const char16_t *name, const char16_t *value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                 DWORD((std::char_traits<char16_t>::length(value) + 1) * 2));
  RegCloseKey(k);
}

/* Maps `port` to device node `file` of the run folder (made empty when
 * `make`). */
void MapPort(const char16_t *port, const char16_t *file, bool make) {
  SetSz(u"SOFTWARE\\PlatformLayer\\LocalPorts", port, file);
  if (make) {
    std::ofstream(pl::RootPath("run/" + pl::Utf16ToUtf8(file)), std::ios::binary | std::ios::trunc);
  }
}

std::string ReadHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* EnumPortsW level 2 as (name, monitor) pairs. */
std::vector<std::pair<std::u16string, std::u16string>> Ports() {
  std::vector<BYTE> b = Query([](BYTE *buf, DWORD cb, DWORD *need) {
    DWORD n = 0;
    return EnumPortsW(nullptr, 2, buf, cb, need, &n);
  });
  DWORD need = 0, n = 0;
  EXPECT_TRUE(EnumPortsW(nullptr, 2, b.data(), DWORD(b.size()), &need, &n));
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (DWORD i = 0; i < n; ++i) {
    const PORT_INFO_2W &p = reinterpret_cast<const PORT_INFO_2W *>(b.data())[i];
    out.emplace_back(p.pPortName, p.pMonitorName);
  }
  return out;
}

/* XcvData on ",XcvMonitor Local Port"; answers the monitor's status. */
DWORD LocalXcv(const char16_t *verb, const std::u16string &port, DWORD *out = nullptr) {
  HANDLE x = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &x, &admin) &&
      !OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &x, nullptr)) {
    return GetLastError() | 0x80000000u;
  }
  DWORD need = 0, status = 0, answer = 0;
  BOOL ok = XcvDataW(x, verb, reinterpret_cast<PBYTE>(const_cast<char16_t *>(port.c_str())),
                     DWORD((port.size() + 1) * 2), reinterpret_cast<PBYTE>(&answer), sizeof answer, &need, &status);
  ClosePrinter(x);
  if (out) {
    *out = answer;
  }
  return ok ? status : GetLastError() | 0x80000000u;
}

class LocalPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallModule("localspl.so");
  }
};

TEST_F(LocalPort, JobReachesOnlyTheMappedDevice) {
  MapPort(u"LPT2:", u"lpt2.dev", true);
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Parallel", u"Test Driver", u"LPT2:");
  ASSERT_NE(h, nullptr) << GetLastError();
  std::string data(150'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + (i >> 8));
  DOC_INFO_1W d{const_cast<LPWSTR>(u"lpt job"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d)), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &done));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadHost(pl::RootPath("run/lpt2.dev")), data);
  DWORD need = 0, n = 0;
  BYTE jobs[1024];
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jobs, sizeof jobs, &need, &n));
  EXPECT_EQ(n, 0u); /* no language monitor: the job ends at EndDocPort */
  ClosePrinter(h);

  // Ports that cannot reach a device, straight at the monitor.
  MapPort(u"COM1:", u"../escape.dev", false);
  MapPort(u"COM2:", u"missing.dev", false);
  MapPort(u"FILE:", u"file.dev", true);
  DirectMonitor dm(u"localspl.dll");
  ASSERT_NE(dm.m, nullptr);
  MONITOR2 *m = dm.m;
  HANDLE inst = dm.inst;
  struct {
    const char16_t *port;
    DWORD err; /* of StartDocPort, 0: it opens */
  } cases[] = {
      {u"LPT3:", ERROR_FILE_NOT_FOUND}, /* not mapped */
      {u"COM1:", ERROR_FILE_NOT_FOUND}, /* mapped outside the run folder */
      {u"COM2:", ERROR_FILE_NOT_FOUND}, /* the node is missing */
      {u"file:", 0},                    /* names compare without case */
  };
  for (const auto &c : cases) {
    HANDLE port = nullptr;
    ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(c.port), &port));
    SetLastError(0);
    EXPECT_EQ(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 1, 1, nullptr) != FALSE, c.err == 0);
    if (c.err) {
      EXPECT_EQ(GetLastError(), c.err);
    }
    m->pfnEndDocPort(port);
    m->pfnClosePort(port);
  }
  HANDLE none = nullptr;
  EXPECT_FALSE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"LPT9:"), &none));
  EXPECT_FALSE(std::filesystem::exists(pl::RootPath("escape.dev")));
}

TEST_F(LocalPort, EveryPortListedOnceWithItsMonitor) {
  SetSz(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", u"NE01:", u"");
  SetSz(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", u"lpt1:", u"");
  SetSz(std::u16string(kMonitors) + u"\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1", u"IPAddress", u"127.0.0.1");
  InstallModule("tcpmon.so");
  std::vector<std::pair<std::u16string, std::u16string>> ports = Ports();
  std::map<std::u16string, std::u16string> seen;
  for (const auto &p : ports) {
    std::u16string upper = p.first;
    for (char16_t &c : upper) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    EXPECT_TRUE(seen.emplace(upper, p.second).second) << pl::Utf16ToUtf8(p.first) << " listed twice";
  }
  EXPECT_EQ(seen[u"LPT1:"], u"Local Port");
  EXPECT_EQ(seen[u"NE01:"], u"Local Port");
  EXPECT_EQ(seen[u"IP_127.0.0.1"], u"TCPMON.DLL");
}

TEST_F(LocalPort, UnderA9xProfileTheAddedPortsAreWinIniPorts) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "PlatformId", "1"));
  InstallModule("localspl.so"); /* the 9x profile's system folder */
  ASSERT_TRUE(WriteProfileStringW(u"Ports", u"NE02:", u""));
  SetSz(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", u"NTONLY:", u"");
  std::map<std::u16string, std::u16string> seen;
  for (const auto &p : Ports()) seen[p.first] = p.second;
  EXPECT_EQ(seen[u"NE02:"], u"Local Port");
  EXPECT_EQ(seen.count(u"NTONLY:"), 0u) << "the Ports key is not read under 9x";
  EXPECT_EQ(LocalXcv(u"AddPort", u"Spare9x:"), DWORD(ERROR_SUCCESS));
  WCHAR value[16] = u"?";
  GetProfileStringW(u"Ports", u"Spare9x:", u"missing", value, 16);
  EXPECT_EQ(std::u16string(value), u"") << "written into win.ini [Ports]";
  seen.clear();
  for (const auto &p : Ports()) seen[p.first] = p.second;
  EXPECT_EQ(seen[u"Spare9x:"], u"Local Port");
}

TEST_F(LocalPort, AddPortThroughTheMonitors) {
  // Local Port takes a new name through its configuration call.
  EXPECT_EQ(LocalXcv(u"PortExists", u"Spare:"), DWORD(ERROR_SUCCESS));
  DWORD exists = 1;
  LocalXcv(u"PortExists", u"Spare:", &exists);
  EXPECT_EQ(exists, 0u);
  EXPECT_EQ(LocalXcv(u"AddPort", u"Spare:"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(LocalXcv(u"AddPort", u"spare:"), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(LocalXcv(u"AddPort", u"bad\nname"), DWORD(ERROR_INVALID_PARAMETER));
  auto listed = [](const char16_t *name) {
    for (const auto &p : Ports()) {
      if (p.first == name) return true;
    }
    return false;
  };
  EXPECT_TRUE(listed(u"Spare:")); /* at once, and after a restart */
  spool::RestartCore();
  EXPECT_TRUE(listed(u"Spare:"));

  // AddPort goes to the monitor's own AddPort; Local Port has none.
  InstallModule("tstpm.so", "testmods");
  MONITOR_INFO_2W mi{const_cast<LPWSTR>(u"Test Port"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  EXPECT_FALSE(listed(u"TEST3:"));
  EXPECT_TRUE(AddPortA(nullptr, nullptr, const_cast<LPSTR>("Test Port"))) << GetLastError();
  EXPECT_TRUE(listed(u"TEST3:"));
  EXPECT_NE(ReadAll(u"C:\\tstpm.log").find("addport Test Port"), std::string::npos);
  struct {
    const char16_t *monitor;
    DWORD err;
  } refused[] = {
      {u"Local Port", ERROR_NOT_SUPPORTED},
      {u"No Such Monitor", ERROR_UNKNOWN_PRINT_MONITOR},
  };
  for (const auto &c : refused) {
    EXPECT_FALSE(AddPortW(nullptr, nullptr, const_cast<LPWSTR>(c.monitor)));
    EXPECT_EQ(GetLastError(), c.err);
  }

  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  pl::test::ChildResult r = pl::test::RunChild("add_port_user", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(listed(u"Users:"));
}

/* A plain user may not add a port: neither by AddPort nor by the Local
 * Port monitor's configuration call. */
PL_CHILD_MAIN(add_port_user) {
  int failures = 0;
  if (AddPortW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Port")) || GetLastError() != ERROR_ACCESS_DENIED) {
    std::printf("AddPort not refused (%u)\n", unsigned(GetLastError()));
    ++failures;
  }
  DWORD exists = 0;
  if (LocalXcv(u"PortExists", u"LPT1:", &exists) != ERROR_ACCESS_DENIED) {
    std::printf("PortExists not refused\n");
    ++failures;
  }
  if (DWORD e = LocalXcv(u"AddPort", u"Users:"); e != ERROR_ACCESS_DENIED) {
    std::printf("Xcv AddPort not refused (%x)\n", unsigned(e));
    ++failures;
  }
  return failures;
}

TEST(SpoolerStart, BuiltInMonitorsRegisteredAtFirstStartMalformedKeysLogged) {
  // An installation made the TCP/IP monitor's Ports key before the first
  // start, and a key without a Driver value is there too.
  SetSz(std::u16string(kMonitors) + u"\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1", u"IPAddress", u"127.0.0.1");
  SetSz(std::u16string(kMonitors) + u"\\Broken", u"Note", u"no Driver value");
  std::vector<BYTE> b = Query([](BYTE *buf, DWORD cb, DWORD *need) {
    DWORD n = 0;
    return EnumMonitorsW(nullptr, 2, buf, cb, need, &n);
  });
  DWORD need = 0, n = 0;
  ASSERT_TRUE(EnumMonitorsW(nullptr, 2, b.data(), DWORD(b.size()), &need, &n));
  std::map<std::u16string, std::u16string> monitors;
  for (DWORD i = 0; i < n; ++i) {
    const MONITOR_INFO_2W &m = reinterpret_cast<const MONITOR_INFO_2W *>(b.data())[i];
    monitors[m.pName] = m.pDLLName;
  }
  EXPECT_EQ(monitors[u"Local Port"], u"localspl.dll");
  EXPECT_EQ(monitors[u"USB Monitor"], u"usbmon.dll");
  EXPECT_EQ(monitors[u"Standard TCP/IP Port"], u"tcpmon.dll");
  EXPECT_EQ(monitors.count(u"Broken"), 0u);
  EXPECT_NE(ReadHost(pl::RootPath("debug.log")).find("skipped malformed monitor key Broken"), std::string::npos);
}

}  // namespace
