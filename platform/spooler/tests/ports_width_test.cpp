// The local ports' key is one for both widths: a value a 32-bit installer
// (the 32-bit tree's copy of this program, under the profile's WOW64)
// writes is a port of the native Local Port monitor and of the spooler's
// list, and a port that monitor adds is in the key the 32-bit caller
// reads.  Run from the 64-bit tree when the 32-bit tree is built.
#include <string>
#include <vector>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "ports_key.h"

using namespace spooltest;

namespace {

/* The port names a monitor's own EnumPorts answers at level 1. */
std::vector<std::u16string> MonitorPorts(DirectMonitor &dm) {
  DWORD need = 0, n = 0;
  dm.m->pfnEnumPorts(dm.inst, nullptr, 1, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need ? need : 1);
  std::vector<std::u16string> out;
  if (!dm.m->pfnEnumPorts(dm.inst, nullptr, 1, buf.data(), need, &need, &n)) return out;
  for (DWORD i = 0; i < n; ++i) out.emplace_back(reinterpret_cast<PORT_INFO_1W *>(buf.data())[i].pName);
  return out;
}

/* The spooler's ports (EnumPortsW level 2) as name -> monitor. */
bool SpoolerLists(const std::u16string &port, const std::u16string &monitor) {
  std::vector<BYTE> b = Query([](BYTE *buf, DWORD cb, DWORD *need) {
    DWORD n = 0;
    return EnumPortsW(nullptr, 2, buf, cb, need, &n);
  });
  DWORD need = 0, n = 0;
  EnumPortsW(nullptr, 2, b.data(), DWORD(b.size()), &need, &n);
  for (DWORD i = 0; i < n; ++i) {
    const PORT_INFO_2W &p = reinterpret_cast<const PORT_INFO_2W *>(b.data())[i];
    if (port == p.pPortName) return monitor == p.pMonitorName;
  }
  return false;
}

TEST(LocalPortsKey, OneKeyForBothWidths) {
  if (sizeof(void *) != 8) GTEST_SKIP() << "run from the 64-bit tree";
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "writing HKLM needs an administrator";
  const std::string peer = portskey::Peer32("spooler_tests");
  if (peer.empty()) GTEST_SKIP() << "the 32-bit tree is not built";
  InstallModule("localspl.so");
  std::string out;

  // The 32-bit installer writes; the spooler, restarted as the installer
  // restarts it, and the native monitor list the port.
  ASSERT_EQ(portskey::RunPeer(peer, "write", "WOW32:", &out), 0) << out;
  spool::RestartCore();
  EXPECT_TRUE(SpoolerLists(u"WOW32:", u"Local Port"));
  DirectMonitor dm(u"localspl.dll");
  ASSERT_NE(dm.m, nullptr);
  std::vector<std::u16string> seen = MonitorPorts(dm);
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"WOW32:"), seen.end());

  // The native monitor adds a port; the 32-bit caller's view holds it,
  // and a name nobody wrote is not there.
  HANDLE x = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &x, &admin)) << GetLastError();
  const std::u16string added = u"NATIVE64:";
  DWORD need = 0, status = 1;
  ASSERT_TRUE(XcvDataW(x, u"AddPort", reinterpret_cast<PBYTE>(const_cast<char16_t *>(added.c_str())),
                       DWORD((added.size() + 1) * 2), nullptr, 0, &need, &status));
  ClosePrinter(x);
  EXPECT_EQ(status, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(portskey::RunPeer(peer, "read", "NATIVE64:", &out), 0) << out;
  EXPECT_EQ(portskey::RunPeer(peer, "read", "NOBODY:", &out), 1) << out;
}

}  // namespace
