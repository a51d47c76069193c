// The local ports' key through spoolsv, as an installer uses it: a 32-bit
// caller (the 32-bit tree's copy of this program, under the profile's
// WOW64) writes a port value, the service is restarted and lists the port
// of the native Local Port monitor; a port that monitor adds in the
// service is in the 32-bit caller's view.  Run from the 64-bit tree.
#include "ports_key.h"
#include "service_fixture.h"

using namespace svctest;

namespace {

/* The monitor EnumPortsA level 2 names for `port`, "" when not listed. */
std::string MonitorOfA(const char *port) {
  DWORD need = 0, n = 0;
  EnumPortsA(nullptr, 2, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need ? need : 1);
  if (!EnumPortsA(nullptr, 2, buf.data(), need, &need, &n)) return "";
  for (DWORD i = 0; i < n; ++i) {
    const PORT_INFO_2A &p = reinterpret_cast<const PORT_INFO_2A *>(buf.data())[i];
    if (std::string(p.pPortName) == port) return p.pMonitorName ? p.pMonitorName : "";
  }
  return "";
}

TEST_F(SpoolerService, LocalPortsKeyIsOneForBothWidths) {
  if (sizeof(void *) != 8) GTEST_SKIP() << "run from the 64-bit tree";
  const std::string peer = portskey::Peer("spoolsv_tests");
  if (peer.empty()) GTEST_SKIP() << "the 32-bit tree is not built";
  fs::copy_file(roadtest::BinDir() / "localspl.so", roadtest::SystemDir() / "localspl.so",
                fs::copy_options::overwrite_existing);
  std::string out;
  ASSERT_EQ(portskey::RunPeer(peer, "ports_key32", "write", "WOW32:", &out), 0) << out;
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
  ASSERT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, DWORD(SERVICE_STOPPED));
  ASSERT_TRUE(Start());
  EXPECT_EQ(MonitorOfA("WOW32:"), "Local Port");

  HANDLE x = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &x, &admin)) << GetLastError();
  const std::u16string added = u"NATIVE64:";
  DWORD need = 0, status = 1;
  ASSERT_TRUE(XcvDataW(x, u"AddPort", reinterpret_cast<PBYTE>(const_cast<char16_t *>(added.c_str())),
                       DWORD((added.size() + 1) * 2), nullptr, 0, &need, &status))
      << GetLastError();
  ClosePrinter(x);
  EXPECT_EQ(status, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(portskey::RunPeer(peer, "ports_key32", "read", "NATIVE64:", &out), 0) << out;
  EXPECT_EQ(MonitorOfA("NATIVE64:"), "Local Port");
}

}  // namespace
