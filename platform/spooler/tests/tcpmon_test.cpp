// The Standard TCP/IP port: a job from WritePrinter reaching the simulated
// printer on loopback, the printer's replies on ReadPort, the Xcv address
// reads, the monitor name of EnumPorts and the loopback-only address rule.
#include <chrono>
#include <filesystem>
#include <thread>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "simprinter_core.h"
#include "winsplp.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

void AddTcpPort(const char16_t *port, DWORD version, const char16_t *host, const char16_t *ip, DWORD number) {
  HKEY k;
  std::u16string path =
      std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\") + port;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExW(k, u"Protocol", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
  RegSetValueExW(k, u"Version", 0, REG_DWORD, reinterpret_cast<BYTE *>(&version), 4);
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
  for (auto [n, v] : {std::pair{u"HostName", host}, std::pair{u"IPAddress", ip}}) {
    RegSetValueExW(k, n, 0, REG_SZ, reinterpret_cast<const BYTE *>(v),
                   DWORD((std::char_traits<char16_t>::length(v) + 1) * 2));
  }
  RegCloseKey(k);
  /* The ports key is written before the spooler first starts, so the
   * monitor's own key gets its Driver here, as its installation does. */
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"tcpmon.dll"), 22);
  RegCloseKey(k);
}

void InstallModule(const char *file) {
  WCHAR sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  fs::path dir = HostOf(std::u16string(sys, n));
  fs::create_directories(dir);
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::copy_file(bin / file, dir / file, fs::copy_options::overwrite_existing);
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

TEST_F(TcpPort, MonitorCallsXcvRepliesAndTheLoopbackRule) {
  HMODULE mod = LoadLibraryW(u"tcpmon.dll");
  ASSERT_NE(mod, nullptr) << GetLastError();
  auto init = reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(mod, "InitializePrintMonitor2"));
  MONITORINIT mi{sizeof mi, nullptr, nullptr, nullptr, TRUE, nullptr};
  HANDLE inst = nullptr;
  MONITOR2 *m = init(&mi, &inst);
  ASSERT_NE(m, nullptr);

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

  // Anything but loopback is refused before dialling.
  ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"IP_10.0.0.5"), &port));
  EXPECT_FALSE(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 2, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(WSAEACCES));
  m->pfnClosePort(port);
  FreeLibrary(mod);
}

}  // namespace
