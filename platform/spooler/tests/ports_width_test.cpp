// The local ports' key is one for both widths: a value a 32-bit installer
// (a 32-bit process under the profile's WOW64) writes is a port of the
// native Local Port monitor and of the spooler's list, and a port that
// monitor adds is in the key the 32-bit caller reads.  The other tree's
// copy of this program plays the other width: from the 64-bit tree the
// 32-bit caller, from the 32-bit tree the native spooler and monitor.
#include <algorithm>
#include <string>
#include <vector>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "ports_key.h"

using namespace spooltest;

namespace {

/* True when the spooler's list (EnumPortsW level 2, after a restart as an
 * installer does one) names `port` with the Local Port monitor, and the
 * monitor's own EnumPorts answers it. */
bool NativeLists(const std::u16string &port) {
  spool::RestartCore();
  std::vector<BYTE> b = Query([](BYTE *buf, DWORD cb, DWORD *need) {
    DWORD n = 0;
    return EnumPortsW(nullptr, 2, buf, cb, need, &n);
  });
  DWORD need = 0, n = 0;
  EnumPortsW(nullptr, 2, b.data(), DWORD(b.size()), &need, &n);
  bool spooler = false;
  for (DWORD i = 0; i < n; ++i) {
    const PORT_INFO_2W &p = reinterpret_cast<const PORT_INFO_2W *>(b.data())[i];
    spooler = spooler || (port == p.pPortName && std::u16string(p.pMonitorName) == u"Local Port");
  }
  DirectMonitor dm(u"localspl.dll");
  if (!dm.m) return false;
  dm.m->pfnEnumPorts(dm.inst, nullptr, 1, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need ? need : 1);
  bool monitor = false;
  if (dm.m->pfnEnumPorts(dm.inst, nullptr, 1, buf.data(), need, &need, &n)) {
    for (DWORD i = 0; i < n; ++i) monitor = monitor || port == reinterpret_cast<PORT_INFO_1W *>(buf.data())[i].pName;
  }
  return spooler && monitor;
}

/* Adds `port` through the Local Port monitor's XcvData "AddPort"; its status. */
DWORD NativeAdd(const std::u16string &port) {
  HANDLE x = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &x, &admin)) return GetLastError();
  DWORD need = 0, status = 1;
  BOOL ok = XcvDataW(x, u"AddPort", reinterpret_cast<PBYTE>(const_cast<char16_t *>(port.c_str())),
                     DWORD((port.size() + 1) * 2), nullptr, 0, &need, &status);
  ClosePrinter(x);
  return ok ? status : GetLastError();
}

/* The native side run from the 32-bit tree: "lists PORT" answers 0 when
 * the spooler and the monitor list it, "add PORT" adds it (3: this is no
 * 64-bit process). */
PL_CHILD_MAIN(ports_key64) {
  if (sizeof(void *) != 8 || args.size() < 2) return 3;
  const std::u16string port = pl::Utf8ToUtf16(args[1]);
  if (args[0] == "lists") return NativeLists(port) ? 0 : 1;
  return args[0] == "add" && NativeAdd(port) == ERROR_SUCCESS ? 0 : 1;
}

TEST(LocalPortsKey, OneKeyForBothWidths) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "writing HKLM needs an administrator";
  if (sizeof(void *) == 4 && !pl::Profile().system64) GTEST_SKIP() << "needs a 64-bit profile";
  const std::string peer = portskey::Peer("spooler_tests");
  if (peer.empty()) GTEST_SKIP() << "the other tree is not built";
  const bool native = sizeof(void *) == 8;
  std::string out;
  if (native) {
    InstallModule("localspl.so");
  } else {
    /* The native monitor goes into the native system folder. */
    std::filesystem::path sys = pl::RootPath("drives/c/Windows/System32");
    std::filesystem::create_directories(sys);
    std::filesystem::copy_file(std::filesystem::path(peer).parent_path() / "localspl.so", sys / "localspl.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  auto write32 = [&](const char *port) {
    return native ? portskey::RunPeer(peer, "ports_key32", "write", port, &out) : int(portskey::WritePort(port));
  };
  auto has32 = [&](const char *port) {
    return native ? portskey::RunPeer(peer, "ports_key32", "read", port, &out) == 0 : portskey::HasPort(port);
  };
  auto lists64 = [&](const char *port) {
    return native ? NativeLists(pl::Utf8ToUtf16(port)) : portskey::RunPeer(peer, "ports_key64", "lists", port, &out) == 0;
  };
  auto add64 = [&](const char *port) {
    return native ? int(NativeAdd(pl::Utf8ToUtf16(port))) : portskey::RunPeer(peer, "ports_key64", "add", port, &out);
  };

  // The 32-bit installer writes; the native spooler and monitor list it.
  ASSERT_EQ(write32("WOW32:"), 0) << out;
  EXPECT_TRUE(lists64("WOW32:")) << out;
  // The native monitor adds a port; the 32-bit caller's view holds it,
  // and a name nobody wrote is not there.
  ASSERT_EQ(add64("NATIVE64:"), 0) << out;
  EXPECT_TRUE(has32("NATIVE64:")) << out;
  EXPECT_FALSE(has32("NOBODY:")) << out;
}

}  // namespace
