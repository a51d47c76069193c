// The port helpers: the kind of a local port by its name, the address an
// existing port points at per Windows (over real monitor keys), the names
// given to a found printer's port and their reuse, the share test, the
// own adapter, and the new address of link-local printers through the
// scripted asker and the ipcfglib stand-in.
#include "list_manager.h"
#include "pfinder_test.h"
#include "pl/identity.h"
#include "pl/netconfig.h"
#include "winsock2.h"

namespace {

const char kMonitorKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

void SetText(const std::string &key, const char *name, const std::string &value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(k);
}

/* A Standard TCP/IP port key as the monitor keeps it. */
void TcpPort(const std::string &port, const std::string &ip, const std::string &host = "") {
  const std::string key = std::string(kMonitorKey) + "Standard TCP/IP Port\\Ports\\" + port;
  SetText(key, "IPAddress", ip);
  SetText(key, "HostName", host);
}

std::string ReadAll(const std::string &host) {
  std::ifstream in(host);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kModel[] = "PDL=KR\nKR=QV Main\nPRINTERNAME_NET=QV %s\nPRINTERNAME_SHARE=S%d\n";

}  // namespace

TEST(PortHelpers, KindOfALocalPortByItsName) {
  struct Case {
    const char *port;
    int kind;
  } cases[] = {{"USB001", 4}, {"LPT1:", 3}, {"usb001", 5}, {"COM1:", 5}, {"US", 5}, {"", 5}, {nullptr, 5}};
  for (const Case &c : cases) EXPECT_EQ(CPrinterListManager::ClassifyPortName(c.port), c.kind) << (c.port ? c.port : "null");
}

TEST(PortHelpers, ThePortMonitorsValuesPerWindows) {
  WSADATA d;
  WSAStartup(MAKEWORD(1, 1), &d);
  std::filesystem::create_directories(std::filesystem::path(pl::net::HostsFilePath()).parent_path());
  std::ofstream(pl::net::HostsFilePath()) << "127.0.0.7 printer-7\n";
  TcpPort("IP_A", "127.0.0.5", "printer-7");
  TcpPort("IP_B", "", "printer-7");
  TcpPort("IP_C", "", "nowhere");
  SetText(std::string(kMonitorKey) + "LPR Port\\Ports\\LPR_A", "Server Name", "127.0.0.8");
  SetText(std::string(kMonitorKey) + "RZ TCP/IP RPX Port\\Ports", "RPX_A", "127.0.0.9");
  SetText(std::string(kMonitorKey) + "RZ TCP/IP RPX Port\\Ports", "RPX_B", "printer-7");
  SetText(std::string(kMonitorKey) + "RZ TCP/IP RPX Port\\Ports", "RPX_C", "nowhere");
  struct Case {
    const char *windows, *port;
    BOOL result;
    DWORD found;
    const char *address;
  } cases[] = {
      {"XP Professional", "IP_A", TRUE, 1, "127.0.0.5"},
      {"XP Professional", "IP_B", TRUE, 1, "127.0.0.7"}, /* IPAddress empty: HostName resolved */
      {"XP Professional", "IP_C", TRUE, 1, "nowhere"},
      {"Windows 7", "IP_A", TRUE, 1, "printer-7"},       /* 6.x: HostName as it stands */
      {"NT 4 workstation", "LPR_A", TRUE, 1, "127.0.0.8"},
      {"Windows 98", "RPX_A", TRUE, 1, "127.0.0.9"},
      {"Windows 10", "IP_A", FALSE, 0, ""},
      {"XP Professional", "IP_NONE", FALSE, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " " + c.port);
    pftest::UseWindows(c.windows);
    CPrinterListManager m;
    PortAddressRecord r{};
    std::strcpy(r.portName, c.port);
    EXPECT_EQ(m.ReadPortAddress(&r), c.result);
    EXPECT_EQ(r.found, c.found);
    EXPECT_STREQ(r.address, c.address);
  }
  CPrinterListManager m;
  struct Rpx {
    const char *port;
    BOOL result;
    DWORD found;
    const char *address;
  } rpx[] = {{"RPX_A", TRUE, 1, "127.0.0.9"}, {"RPX_B", TRUE, 1, "127.0.0.7"}, {"RPX_C", FALSE, 1, ""}, {"RPX_D", FALSE, 0, ""}};
  for (const Rpx &c : rpx) {
    SCOPED_TRACE(c.port);
    PortAddressRecord r{};
    std::strcpy(r.portName, c.port);
    EXPECT_EQ(m.ReadRpxPortAddress(&r), c.result);
    EXPECT_EQ(r.found, c.found);
    EXPECT_STREQ(r.address, c.address);
  }
  WSACleanup();
}

TEST(PortHelpers, PortNamesOfFoundPrintersAndTheirReuse) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
  TcpPort("IP_127_0_0_5", "127.0.0.5");
  TcpPort("IP_127_0_0_6", "127.0.0.99");
  TcpPort("IP_127_0_0_6(01)", "127.0.0.98");
  TcpPort("NtwkPort00", "127.0.0.97");
  TcpPort("Kept", "127.0.0.44");
  spooltest::InstallModule("tcpmon.so");
  spooltest::InstallDriver(u"QV Main");
  HANDLE p = spooltest::AddTestPrinter(u"Installed QV", u"QV Main", u"Kept");
  ASSERT_NE(p, nullptr) << GetLastError();
  ClosePrinter(p);
  pftest::UseWindows("XP Professional");
  CPrinterListManager m;
  m.LoadModel(pftest::WriteIni(pftest::Model(kModel)).c_str());
  ASSERT_EQ(m.BuildWorkList(), 1);
  EXPECT_STREQ(m.WorkList()[0].port.address, "127.0.0.44");
  struct Case {
    const char *address;
    DWORD linkLocal;
    int result;
    const char *port;
    DWORD existing;
  } cases[] = {
      {"127.0.0.4", 0, 1, "IP_127_0_0_4", 0},
      {"127.0.0.5", 0, 1, "IP_127_0_0_5", 1},          /* the port of that name points here */
      {"127.0.0.6", 0, 1, "IP_127_0_0_6(02)", 0},      /* the names taken point elsewhere */
      {"0.0.0.0", DWORD(inet_addr("169.254.1.2")), 1, "NtwkPort01", 0}, /* NtwkPort00 exists */
      {"127.0.0.44", 0, 0, "Kept", 1},                 /* every printer of the model is on that port */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    PrinterDeviceRecord d{};
    std::strcpy(d.Address, c.address);
    d.PortKind = kPortTcpIp;
    d.LinkLocalAddress = c.linkLocal;
    EXPECT_EQ(m.AssignPortName(&d, 1), c.result);
    EXPECT_STREQ(d.PortName, c.port);
    EXPECT_EQ(d.ExistingPort, c.existing);
  }
}

TEST(PortHelpers, SharesAndTheOwnAdapter) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
  spooltest::InstallDriver(u"QV Main");
  HANDLE p = spooltest::AddTestPrinter(u"Shared QV", u"QV Main", u"LPT1:");
  ASSERT_NE(p, nullptr);
  std::vector<BYTE> buf(4096);
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterW(p, 2, buf.data(), DWORD(buf.size()), &need));
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  info->pShareName = const_cast<LPWSTR>(u"QVSHARED");
  info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
  ASSERT_TRUE(SetPrinterW(p, 2, buf.data(), 0));
  ClosePrinter(p);
  EXPECT_TRUE(CPrinterListManager::ShareExists("QVSHARED"));
  EXPECT_TRUE(CPrinterListManager::ShareExists("qvshared"));
  EXPECT_FALSE(CPrinterListManager::ShareExists("NOSHARE"));

  std::string a, mask, gw;
  EXPECT_FALSE(CPrinterListManager::GetOwnAdapterInfo("127.0.0.1", &a, &mask, &gw))
      << "no adapter, and wsock32 offers no WsControl: the \"function missing\" branch answers 0";
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "IPAddress", "192.168.10.5"));
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "SubnetMask", "255.255.255.0"));
  ASSERT_TRUE(CPrinterListManager::GetOwnAdapterInfo("127.0.0.1", &a, &mask, &gw));
  EXPECT_EQ(a, "192.168.10.5");
  EXPECT_EQ(mask, "255.255.255.0");
  EXPECT_EQ(gw, "0.0.0.0") << "an empty gateway";
}

TEST(PortHelpers, LinkLocalPrintersGetTheirNewAddress) {
  pftest::InstallSystemModules();
  const std::string script = pl::RootPath("ipcfglib/script.txt"), calls = pl::RootPath("ipcfglib/calls.log");
  std::filesystem::create_directories(pl::RootPath("ipcfglib"));
  auto devices = [](CPrinterListManager &m) {
    m.ClearDevices();
    for (const char *ll : {"169.254.1.1", "169.254.1.2"}) {
      PrinterDeviceRecord d{};
      d.PortKind = kPortTcpIp;
      d.ToInstall = 1;
      d.LinkLocalAddress = inet_addr(ll);
      std::strcpy(d.Address, std::strcmp(ll, "169.254.1.1") == 0 ? "192.168.1.50" : "192.168.1.51");
      m.AddManualDevice(d);
    }
  };
  int asked = 0;
  auto asker = [&](bool ok) {
    return [&asked, ok](WORD lang, std::string *mask, std::string *gateway) {
      ++asked;
      EXPECT_EQ(lang, 1041);
      *mask = "255.255.255.0";
      *gateway = "192.168.1.1";
      return ok;
    };
  };
  struct Case {
    const char *what;
    const char *community; /* the setting's value; nullptr: none */
    bool adapter, askerOk;
    const char *script;
    int result, asks;
    DWORD left0, left1; /* LinkLocalAddress still set */
  } cases[] = {
      {"asker OK", "s3cret", false, true, "", 1, 1, 0, 0},
      {"adapter known", "s3cret", true, false, "", 1, 0, 0, 0},
      {"asker cancels", "s3cret", false, false, "", 0, 1, 1, 1},
      {"one refused", "s3cret", false, true, "setip 169.254.1.1 5\n", 0, 1, 1, 0},
      {"no community", nullptr, false, true, "", 0, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    asked = 0;
    std::ofstream(script) << c.script;
    std::filesystem::remove(calls);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanex\\pfinder");
    if (c.community) SetText("SOFTWARE\\Orvanex\\pfinder", "WriteCommunity", c.community);
    ASSERT_TRUE(pl::SetProfileValue("Adapter", "IPAddress", c.adapter ? "192.168.1.9" : ""));
    ASSERT_TRUE(pl::SetProfileValue("Adapter", "SubnetMask", c.adapter ? "255.255.255.0" : ""));
    ASSERT_TRUE(pl::SetProfileValue("Adapter", "Gateway", c.adapter ? "192.168.1.254" : ""));
    CPrinterListManager m;
    m.LoadModel(pftest::WriteIni(pftest::Model(kModel)).c_str());
    m.SetIpSettingsAsker(asker(c.askerOk));
    devices(m);
    EXPECT_EQ(m.ConfigureLinkLocalDevices(1041), c.result);
    EXPECT_EQ(asked, c.asks) << "asked once for all devices";
    EXPECT_EQ(m.Devices()[0].LinkLocalAddress != 0, c.left0 != 0);
    EXPECT_EQ(m.Devices()[1].LinkLocalAddress != 0, c.left1 != 0);
    const std::string log = ReadAll(calls);
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the community is never recorded";
    if (c.result || std::strcmp(c.what, "one refused") == 0) {
      const std::string gw = c.adapter ? "192.168.1.254" : "192.168.1.1";
      EXPECT_NE(log.find("IpCfg_SetIP 169.254.1.1 community-length=6 address=192.168.1.50 mask=255.255.255.0 gateway=" +
                         gw + " flags=0"), std::string::npos) << log;
      EXPECT_NE(log.find("IpCfg_SetIP 169.254.1.2 community-length=6 address=192.168.1.51"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("IpCfg_SetIP"), std::string::npos) << "nothing is sent without a community or after Cancel";
    }
  }
}
