// The Standard TCP/IP port: a job from WritePrinter reaching the simulated
// printer on loopback by RAW and by LPR, the printer's replies on ReadPort,
// the Xcv address reads, the monitor name of EnumPorts, the allowed
// destinations of the machine profile and connection resets.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "simprinter_core.h"
#include "winsplp.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

void AddTcpPort(const char16_t *port, DWORD version, const char16_t *host, const char16_t *ip, DWORD number,
                DWORD protocol = 1, const char16_t *queue = nullptr) {
  HKEY k;
  std::u16string path =
      std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\") + port;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"Protocol", 0, REG_DWORD, reinterpret_cast<BYTE *>(&protocol), 4);
  if (queue) {
    RegSetValueExW(k, u"Queue", 0, REG_SZ, reinterpret_cast<const BYTE *>(queue),
                   DWORD((std::char_traits<char16_t>::length(queue) + 1) * 2));
  }
  RegSetValueExW(k, u"Version", 0, REG_DWORD, reinterpret_cast<BYTE *>(&version), 4);
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
  for (auto [n, v] : {std::pair{u"HostName", host}, std::pair{u"IPAddress", ip}}) {
    RegSetValueExW(k, n, 0, REG_SZ, reinterpret_cast<const BYTE *>(v),
                   DWORD((std::char_traits<char16_t>::length(v) + 1) * 2));
  }
  RegCloseKey(k);
}

class TcpPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    ASSERT_TRUE(server.Start());
    AddTcpPort(u"IP_127.0.0.1", 1, u"printer.example", u"127.0.0.1", server.Port());
    AddTcpPort(u"IP_10.0.0.5", 2, u"", u"10.0.0.5", server.Port());
    InstallModule("tcpmon.so");
  }
  simp::Printer printer;
  simp::TcpServer server{printer, false, 0};
};

TEST_F(TcpPort, JobFromWritePrinterArrivesOverLoopback) {
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Net", u"Test Driver", u"IP_127.0.0.1");
  ASSERT_NE(h, nullptr) << GetLastError();
  std::string data(200'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + (i >> 7));
  DOC_INFO_1W d{const_cast<LPWSTR>(u"net job"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d)), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &done));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  for (int i = 0; i < 200 && (printer.Jobs().empty() || printer.Jobs()[0].data.size() < data.size()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the printer's own thread */
  }
  DWORD need = 0, n = 0;
  BYTE jb[4096];
  EnumJobsW(h, 0, 10, 1, jb, sizeof jb, &need, &n);
  ASSERT_EQ(printer.Jobs().size(), 1u) << n << " jobs, status " << (n ? reinterpret_cast<JOB_INFO_1W *>(jb)->Status : 0);
  EXPECT_EQ(printer.Jobs()[0].data, data);
  ClosePrinter(h);
}

TEST_F(TcpPort, MonitorCallsXcvRepliesAndTheDestinationRule) {
  DirectMonitor d(u"tcpmon.dll");
  ASSERT_NE(d.m, nullptr) << GetLastError();
  MONITOR2 *m = d.m;
  HANDLE inst = d.inst;

  std::vector<BYTE> b(4096);
  DWORD need = 0, count = 0;
  ASSERT_TRUE(m->pfnEnumPorts(inst, nullptr, 2, b.data(), DWORD(b.size()), &need, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PORT_INFO_2W *>(b.data())[0].pMonitorName), u"TCPMON.DLL");

  // Xcv address reads, with their fallbacks.
  struct { const char16_t *port, *value, *want; } cases[] = {
      {u"IP_127.0.0.1", u"IPAddress", u"127.0.0.1"},
      {u"IP_127.0.0.1", u"HostAddress", u"printer.example"},
      {u"IP_10.0.0.5", u"HostAddress", u"10.0.0.5"},
  };
  for (const auto &c : cases) {
    HANDLE x = nullptr;
    ASSERT_TRUE(m->pfnXcvOpenPort(inst, c.port, 0, &x));
    BYTE out[260];
    DWORD n = 0;
    EXPECT_EQ(m->pfnXcvDataPort(x, c.value, nullptr, 0, out, 2, &n), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(m->pfnXcvDataPort(x, c.value, nullptr, 0, out, sizeof out, &n), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR *>(out)), c.want);
    m->pfnXcvClosePort(x);
  }

  // A status round trip on loopback: INFO STATUS out, its reply on ReadPort.
  HANDLE port = nullptr;
  ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"IP_127.0.0.1"), &port));
  ASSERT_TRUE(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 1, 1, nullptr));
  COMMTIMEOUTS cto{0xFFFFFFFF, 0xFFFFFFFF, 2000, 0, 1000};
  ASSERT_TRUE(m->pfnSetPortTimeOuts(port, &cto, 0));
  std::string req = "\x1b%-12345X@PJL INFO STATUS\r\n";
  DWORD wrote = 0;
  ASSERT_TRUE(m->pfnWritePort(port, reinterpret_cast<LPBYTE>(req.data()), DWORD(req.size()), &wrote));
  EXPECT_EQ(wrote, req.size());
  char r[4096];
  DWORD got = 0;
  ASSERT_TRUE(m->pfnReadPort(port, reinterpret_cast<LPBYTE>(r), sizeof r, &got));
  EXPECT_EQ(std::string(r, got).rfind("@PJL INFO STATUS", 0), 0u);
  EXPECT_TRUE(m->pfnEndDocPort(port));
  m->pfnClosePort(port);

  // A destination the profile does not list is refused before dialling.
  ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"IP_10.0.0.5"), &port));
  EXPECT_FALSE(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 2, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(WSAECONNREFUSED));
  m->pfnClosePort(port);
}

/* The names of the spooler's ports. */
std::vector<std::u16string> PortNames() {
  DWORD need = 0, n = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &need, &n);
  std::vector<BYTE> b(need + 1);
  std::vector<std::u16string> out;
  if (!need || !EnumPortsW(nullptr, 1, b.data(), need, &need, &n)) return out;
  for (DWORD i = 0; i < n; ++i) out.emplace_back(reinterpret_cast<PORT_INFO_1W *>(b.data())[i].pName);
  return out;
}

bool Has(const std::vector<std::u16string> &v, const char16_t *name) {
  return std::find(v.begin(), v.end(), std::u16string(name)) != v.end();
}

TEST_F(TcpPort, XcvDeletePortRemovesThePortAndItsKey) {
  ASSERT_TRUE(Has(PortNames(), u"IP_10.0.0.5"));
  HANDLE x = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Standard TCP/IP Port"), &x, &admin)) << GetLastError();
  struct Case {
    const char *what;
    const char16_t *port;
    DWORD version, size, status;
  } cases[] = {
      {"a short record", u"IP_10.0.0.5", 1, sizeof(DELETE_PORT_DATA_1) - 1, ERROR_INVALID_PARAMETER},
      {"another version", u"IP_10.0.0.5", 2, sizeof(DELETE_PORT_DATA_1), ERROR_INVALID_LEVEL},
      {"a port not of the monitor", u"LPT1:", 1, sizeof(DELETE_PORT_DATA_1), ERROR_UNKNOWN_PORT},
      {"its port", u"IP_10.0.0.5", 1, sizeof(DELETE_PORT_DATA_1), ERROR_SUCCESS},
      {"the same again", u"IP_10.0.0.5", 1, sizeof(DELETE_PORT_DATA_1), ERROR_UNKNOWN_PORT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DELETE_PORT_DATA_1 d{};
    std::memcpy(d.psztPortName, c.port, std::char_traits<char16_t>::length(c.port) * 2);
    d.dwVersion = c.version;
    DWORD need = 0, status = 0xFFFF;
    ASSERT_TRUE(XcvDataW(x, u"DeletePort", reinterpret_cast<PBYTE>(&d), c.size, nullptr, 0, &need, &status));
    EXPECT_EQ(status, c.status);
  }
  ClosePrinter(x);
  const std::vector<std::u16string> ports = PortNames();
  EXPECT_FALSE(Has(ports, u"IP_10.0.0.5"));
  EXPECT_TRUE(Has(ports, u"IP_127.0.0.1"));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.5",
                          0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  /* The monitor itself refuses a caller the spooler granted less. */
  DirectMonitor m(u"tcpmon.dll");
  ASSERT_NE(m.m, nullptr);
  HANDLE y = nullptr;
  ASSERT_TRUE(m.m->pfnXcvOpenPort(m.inst, nullptr, SERVER_ACCESS_ENUMERATE, &y));
  DELETE_PORT_DATA_1 d{};
  std::memcpy(d.psztPortName, u"IP_127.0.0.1", 24);
  d.dwVersion = 1;
  DWORD need = 0;
  EXPECT_EQ(m.m->pfnXcvDataPort(y, u"DeletePort", reinterpret_cast<PBYTE>(&d), sizeof d, nullptr, 0, &need),
            DWORD(ERROR_ACCESS_DENIED));
  m.m->pfnXcvClosePort(y);
}

TEST_F(TcpPort, NamesResolveThroughTheHostsFileAndPortsThroughThePortMap) {
  const fs::path etc = fs::path(pl::RootPath("drives/c")) / "Windows/System32/drivers/etc";
  fs::create_directories(etc);
  std::ofstream(etc / "hosts") << "# the simulated printer\n127.0.0.1  printer.lan  printer\n";
  ASSERT_TRUE(pl::SetProfileValue("Network", "PortMap", "9100=" + std::to_string(server.Port())));
  AddTcpPort(u"IP_named", 2, u"printer.lan", u"", 9100);
  AddTcpPort(u"IP_local", 2, u"LOCALHOST", u"", 9100);
  AddTcpPort(u"IP_unknown", 2, u"nowhere.lan", u"", 9100);
  DirectMonitor d(u"tcpmon.dll");
  ASSERT_NE(d.m, nullptr);
  struct Case {
    const char16_t *port;
    DWORD err; /* 0: the job arrives */
  } cases[] = {{u"IP_named", 0}, {u"IP_local", 0}, {u"IP_unknown", WSAHOST_NOT_FOUND}};
  size_t arrived = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.port, c.port + std::char_traits<char16_t>::length(c.port)));
    DWORD err = 0;
    EXPECT_EQ(d.Job(c.port, u"named", "by name", &err), c.err == 0);
    if (c.err) {
      EXPECT_EQ(err, c.err);
    } else {
      ++arrived;
    }
  }
  for (int i = 0; i < 200 && printer.Jobs().size() < arrived; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the printer's own thread */
  }
  ASSERT_EQ(printer.Jobs().size(), arrived);
  EXPECT_EQ(printer.Jobs()[0].data, "by name");
}

TEST_F(TcpPort, TheProfileNamesTheDestinationsAllowed) {
  simp::Printer p6;
  simp::TcpServer v6{p6, true, 0};
  ASSERT_TRUE(v6.Start());
  AddTcpPort(u"IP_::1", 1, u"", u"::1", v6.Port());
  DirectMonitor d(u"tcpmon.dll");
  ASSERT_NE(d.m, nullptr);
  struct {
    const char *allowed;
    const char16_t *port;
    DWORD err;
  } cases[] = {
      {"127.0.0.1 ::1", u"IP_127.0.0.1", 0},
      {"127.0.0.1 ::1", u"IP_::1", 0},
      {"127.0.0.1 ::1", u"IP_10.0.0.5", WSAECONNREFUSED},
      {"::1", u"IP_127.0.0.1", WSAECONNREFUSED},
      {"::1", u"IP_::1", 0},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(pl::SetProfileValue("Network", "AllowedDestinations", c.allowed));
    DWORD err = 0;
    EXPECT_EQ(d.Job(c.port, u"doc", "data", &err), c.err == 0) << c.allowed;
    EXPECT_EQ(err, c.err) << c.allowed;
  }
}

TEST_F(TcpPort, LprJobArrivesWholeWithItsControlFile) {
  simp::LprServer lpd{printer, false, 0};
  lpd.SetQueue("lp");
  ASSERT_TRUE(lpd.Start());
  AddTcpPort(u"LPR_OK", 1, u"", u"127.0.0.1", lpd.Port(), 2, u"lp");
  AddTcpPort(u"LPR_BADQ", 1, u"", u"127.0.0.1", lpd.Port(), 2, u"other");
  AddTcpPort(u"LPR_NOQ", 1, u"", u"127.0.0.1", lpd.Port(), 2);
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Lpr", u"Test Driver", u"LPR_OK");
  ASSERT_NE(h, nullptr) << GetLastError();
  std::string data(300'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 9));
  // The document name is the caller's: a line end in it must not add a
  // line to the control file.
  DOC_INFO_1W di{const_cast<LPWSTR>(u"report\nUetc"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &done));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  for (int i = 0; i < 200 && lpd.Received().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the daemon's own thread */
  }
  ASSERT_EQ(lpd.Received().size(), 1u);
  simp::LprJob got = lpd.Received()[0];
  EXPECT_EQ(got.queue, "lp");
  EXPECT_EQ(got.data, data);
  EXPECT_EQ(got.dataName.rfind("dfA", 0), 0u);
  EXPECT_NE(got.control.find("Jreport_Uetc\n"), std::string::npos) << got.control;
  EXPECT_EQ(got.control.find("\nUetc"), std::string::npos);
  EXPECT_NE(got.control.find("\nl" + got.dataName + "\n"), std::string::npos) << got.control;

  // A daemon that drops the job at its end: the job stays, marked, and
  // goes out whole once restarted.
  lpd.SetResetAfter(1000);
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
  ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &done));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  DWORD need = 0, n = 0;
  BYTE jb[4096];
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jb, sizeof jb, &need, &n));
  ASSERT_EQ(n, 1u);
  const JOB_INFO_1W &kept = *reinterpret_cast<JOB_INFO_1W *>(jb);
  EXPECT_TRUE(kept.Status & JOB_STATUS_ERROR) << kept.Status;
  ASSERT_NE(kept.pStatus, nullptr);
  EXPECT_NE(std::u16string(kept.pStatus).find(u"10054"), std::u16string::npos);
  ASSERT_TRUE(SetJobW(h, kept.JobId, 0, nullptr, JOB_CONTROL_RESTART));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  for (int i = 0; i < 200 && lpd.Received().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(lpd.Received().size(), 2u);
  EXPECT_EQ(lpd.Received()[1].data, data);

  // A job the spooler is deleting by EndDocPort is aborted, not printed.
  DWORD doomed = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  ASSERT_NE(doomed, 0u);
  ASSERT_TRUE(SetJobW(h, doomed, 0, nullptr, JOB_CONTROL_DELETE));
  DirectMonitor direct(u"tcpmon.dll");
  DWORD err = 0;
  EXPECT_TRUE(direct.Job(u"LPR_OK", u"doomed", data, &err, u"Lpr", doomed)) << err;
  EndDocPrinter(h);
  ClosePrinter(h);

  // A queue the daemon refuses, and a port without one.
  DirectMonitor &d = direct;
  EXPECT_FALSE(d.Job(u"LPR_BADQ", u"doc", "x", &err));
  EXPECT_EQ(err, DWORD(ERROR_BAD_NET_RESP));
  EXPECT_FALSE(d.Job(u"LPR_NOQ", u"doc", "x", &err));
  EXPECT_EQ(err, DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(lpd.Received().size(), 2u);
}

TEST_F(TcpPort, AResetGivesConnReset) {
  simp::LprServer lpd{printer, false, 0};
  ASSERT_TRUE(lpd.Start());
  AddTcpPort(u"LPR_Q", 1, u"", u"127.0.0.1", lpd.Port(), 2, u"lp");
  DirectMonitor d(u"tcpmon.dll");
  // RAW: the reset shows on a write once the socket buffers are full (so
  // the job is larger than they can be); LPR: on the data file's send or
  // its answer at EndDocPort. Nothing of a cut LPR job is printed.
  std::string data(32 << 20, 'x');
  server.SetResetAfter(100'000);
  lpd.SetResetAfter(100'000);
  for (const char16_t *port : {u"IP_127.0.0.1", u"LPR_Q"}) {
    DWORD err = 0;
    EXPECT_FALSE(d.Job(port, u"doc", data, &err));
    EXPECT_EQ(err, DWORD(WSAECONNRESET));
  }
  EXPECT_TRUE(lpd.Received().empty());
}

}  // namespace
