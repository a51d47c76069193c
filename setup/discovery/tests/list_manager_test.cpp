// The list manager on the in-process spooler: the operations of its
// table, the printer list for one, two and three kinds with the records'
// bytes at their offsets, the naming rules, shares on network paths and
// Windows 9x, installed printers taken over, the clash checks, the
// search results' devices (link-local ones placed by hand), and the
// PostScript test.
#include "list_manager.h"
#include "pfinder_test.h"
#include "pl/identity.h"
#include "device_tree.h"
#include "winsock2.h"

namespace {

const char kModel[] =
    "PDL=KR,PS_COLOR,FAX\nKR=QV Main\nPS_COLOR=QV PS\nFAX=QV Fax\nFAXx863INF=fax.inf,x\nFAXx643INF=fax.inf,x\n"
    "PS_COLORx862INF=ps.inf,x\nOID_PRINTER=1.3.6.1.4.1.50999.2.4200\nPRINTERNAME_NET=QV Main %s\n"
    "PRINTERNAME_ADD=Office %d\nPRINTERNAME_SHARE=QVSHARE%d\n";

/* The number at `offset` of a record's bytes. */
template <class R>
DWORD At(const R &r, size_t offset) {
  DWORD v;
  std::memcpy(&v, reinterpret_cast<const BYTE *>(&r) + offset, 4);
  return v;
}
template <class R>
std::string TextAt(const R &r, size_t offset) {
  return reinterpret_cast<const char *>(&r) + offset;
}

/* A printer of `driver` on `port`, shared as `share` when given. */
void AddPrinter(const std::string &name, const std::string &driver, const std::string &port, const char *share = nullptr) {
  PRINTER_INFO_2A p{};
  p.pPrinterName = const_cast<LPSTR>(name.c_str());
  p.pDriverName = const_cast<LPSTR>(driver.c_str());
  p.pPortName = const_cast<LPSTR>(port.c_str());
  p.pPrintProcessor = const_cast<LPSTR>("winprint");
  p.pShareName = const_cast<LPSTR>(share);
  p.Attributes = share ? PRINTER_ATTRIBUTE_SHARED : 0;
  HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << name << ": " << GetLastError();
  ClosePrinter(h);
}

/* A search result placed by hand. */
void PlaceResult(CPrinterListManager &m, int slot, const char *address, const char *mac) {
  SnmpSearchResult &r = m.Search().Results()[slot];
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.address, address);
  std::strcpy(r.mac, mac);
  std::strcpy(r.sysObjectId, "1.3.6.1.4.1.50999.2.4200");
  r.answerFlags = kAnswerAnswered | kAnswerMacAsked;
  m.Search().SetResultCount(slot + 1);
}

PrinterDeviceRecord TcpDevice(const char *port, const char *address) {
  PrinterDeviceRecord d{};
  std::strcpy(d.PortName, port);
  std::strcpy(d.Address, address);
  d.PortKind = kPortTcpIp;
  d.ToInstall = 1;
  d.AnswerFlags = 1;
  d.AddedByHand = 1;
  return d;
}

class ListManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
    pftest::UseWindows("Windows 7");
  }
  /* The manager on a model of the given keys (default: all three kinds). */
  std::unique_ptr<CPrinterListManager> Manager(const std::string &keys = kModel) {
    auto m = std::make_unique<CPrinterListManager>();
    m->LoadModel(pftest::WriteIni(pftest::Model(keys)).c_str());
    return m;
  }
  void Drivers() {
    for (const char16_t *d : {u"QV Main", u"QV PS", u"QV Fax", u"Other Driver"}) spooltest::InstallDriver(d);
  }
};

}  // namespace

TEST_F(ListManager, TheOperationsOfTheTable) {
  auto m = Manager();
  PrinterDeviceRecord hand = TcpDevice("MyPort", "127.0.0.30");
  m->AddManualDevice(hand);
  m->AddManualDevice(TcpDevice("MyPort2", "127.0.0.31"));
  ASSERT_EQ(m->GetDeviceCount(), 2);
  EXPECT_STREQ(m->Devices()[0].DisplayName, "Office 0");
  EXPECT_STREQ(m->Devices()[1].DisplayName, "Office 1");
  EXPECT_STREQ(m->Devices()[1].HardwareAddress, "-00001");
  EXPECT_STREQ(m->Devices()[0].ModelSection, "QV");
  /* Refresh 0x80 | 0x04: cleared, then the devices added by hand again. */
  EXPECT_EQ(m->Refresh(kRefreshClear | kRefreshManual), 2);
  EXPECT_EQ(m->Refresh(0), 2);
  std::string address;
  EXPECT_FALSE(m->GetSingleTcpIpAddress(&address)) << "two TCP/IP devices";
  EXPECT_EQ(address, "");
  PrinterDeviceRecord d;
  ASSERT_EQ(m->GetDevice(1, &d), 1);
  d.ToInstall = 0;
  ASSERT_EQ(m->ReplaceDevice(1, d), 1);
  EXPECT_TRUE(m->GetSingleTcpIpAddress(&address));
  EXPECT_EQ(address, "127.0.0.30");
  /* Indexes outside a vector: 0 and nothing changes. */
  struct Outside {
    const char *what;
    int result;
  } outside[] = {
      {"GetDevice", m->GetDevice(2, &d)},           {"GetDevice -1", m->GetDevice(-1, &d)},
      {"ReplaceDevice", m->ReplaceDevice(5, d)},    {"SetPrinterSelected", m->SetPrinterSelected(0, 1)},
      {"SetDefaultPrinter", m->SetDefaultPrinter(0)}, {"TestDevice", m->TestDevice(9, 2)},
  };
  for (const Outside &o : outside) EXPECT_EQ(o.result, 0) << o.what;
  /* TestDevice: 0 link-local, 1 a found TCP/IP device without a port, other 1. */
  PrinterDeviceRecord found = TcpDevice("IP_1", "127.0.0.5");
  found.AddedByHand = 0;
  found.LinkLocalAddress = inet_addr("169.254.1.1");
  ASSERT_EQ(m->ReplaceDevice(0, found), 1);
  EXPECT_TRUE(m->TestDevice(0, 0));
  EXPECT_TRUE(m->TestDevice(0, 1));
  EXPECT_FALSE(m->TestDevice(1, 0));
  EXPECT_FALSE(m->TestDevice(1, 1)) << "added by hand";
  EXPECT_TRUE(m->TestDevice(1, 7));
  /* The printer list, its selection, the default and the counts. */
  Drivers();
  ASSERT_EQ(m->BuildPrinterList(1, 0, 0, 1, 1), 3) << "device 1 is not chosen: one device, three kinds";
  EXPECT_EQ(m->CountPrintersToInstall(), 1);
  ASSERT_EQ(m->SetPrinterSelected(2, 1), 1);
  EXPECT_EQ(m->CountPrintersToInstall(), 2);
  EXPECT_EQ(m->SetDefaultPrinter(3), 0);
  ASSERT_EQ(m->SetDefaultPrinter(1), 1);
  EXPECT_EQ(m->Printers()[0].MakeDefault, 0u);
  EXPECT_EQ(m->Printers()[1].MakeDefault, 1u);
  found.ToInstall = 0;
  m->ReplaceDevice(0, found);
  EXPECT_EQ(m->RecheckSelectedPrinters(), 0);
  EXPECT_EQ(m->Printers()[0].Selected, 0u);
  EXPECT_EQ(m->CountPrintersToInstall(), 0);
  m->ClearPrinters();
  EXPECT_EQ(m->GetPrinterCount(), 0);
  m->ClearManualDevices();
  m->ClearDevices();
  m->AddManualDevice(hand);
  EXPECT_STREQ(m->Devices()[0].DisplayName, "Office 0") << "the hand-added counter starts again";
}

TEST_F(ListManager, PrinterListForOneTwoAndThreeKinds) {
  Drivers();
  struct Case {
    const char *pdl;
    std::vector<DWORD> codes; /* per device */
  } cases[] = {
      {"KR", {5}},
      {"KR,FAX", {5, 4}},
      {"KR,PS_MONO", {5, 2}},
      {"KR,PS_COLOR,FAX", {5, 2, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pdl);
    auto m = Manager(std::string("PDL=") + c.pdl +
                     "\nKR=QV Main\nPS_COLOR=QV PS\nPS_MONO=QV Mono\nFAX=QV Fax\nFAXx863INF=f.inf,x\nFAXx643INF=f.inf,x\n"
                     "PRINTERNAME_NET=QV Main %s\nPRINTERNAME_ADD=Office %d\nPRINTERNAME_SHARE=QVSHARE%d\n");
    PlaceResult(*m, 0, "127.0.0.5", "0080910A0B0C");
    PlaceResult(*m, 1, "127.0.0.6", "0080910D0E0F");
    m->AppendSearchResults(1);
    ASSERT_EQ(m->GetDeviceCount(), 2);
    const int taken = m->SnapshotsTaken();
    ASSERT_EQ(m->BuildPrinterList(1, 1, 1, 1, 1), int(2 * c.codes.size()));
    EXPECT_EQ(m->SnapshotsTaken(), taken + 1) << "one snapshot per build";
    for (size_t dev = 0; dev < 2; ++dev) {
      for (size_t k = 0; k < c.codes.size(); ++k) {
        const TargetPrinterRecord &r = m->Printers()[dev * c.codes.size() + k];
        EXPECT_EQ(At(r, 260), c.codes[k]);            /* DriverPdlCode */
        EXPECT_EQ(TextAt(r, 0), "");                  /* DriverName: the installer's */
        EXPECT_EQ(At(r, 524), 1u);                    /* Shared        */
        EXPECT_EQ(At(r, 788), k == 0 ? 1u : 0u);      /* MakeDefault   */
        EXPECT_EQ(At(r, 792), 1u);                    /* ColourMode    */
        EXPECT_EQ(At(r, 1316), DWORD(dev));           /* DeviceIndex   */
        EXPECT_EQ(At(r, 1320), k == 0 ? 1u : 0u);     /* Selected: bit 0 only */
        EXPECT_EQ(At(r, 1324), 0u);                   /* Exists        */
        EXPECT_EQ(At(r, 1328), 0u);                   /* reserved      */
      }
    }
    const TargetPrinterRecord &first = m->Printers()[0];
    EXPECT_EQ(TextAt(first, 264), "QV Main 0A0B0C");
    EXPECT_EQ(TextAt(first, 528), "QVSHARE0");
    EXPECT_EQ(TextAt(m->Printers()[c.codes.size()], 264), "QV Main 0D0E0F (01)")
        << "the build's counter numbers every later printer";
    if (c.codes.size() == 3) {
      EXPECT_EQ(TextAt(m->Printers()[1], 264), "QV PS 0A0B0C");
      EXPECT_EQ(TextAt(m->Printers()[1], 528), "QVSHARE0PS");
      EXPECT_EQ(TextAt(m->Printers()[2], 264), "QV Fax 0A0B0C");
      EXPECT_EQ(TextAt(m->Printers()[2], 528), "QVSHARE0F");
    }
  }
  /* Without a fax INF for this environment, dropFaxWithoutInf unselects. */
  auto m = Manager("PDL=KR,FAX\nKR=QV Main\nFAX=QV Fax\nPRINTERNAME_NET=QV %s\nPRINTERNAME_SHARE=S%d\n");
  PlaceResult(*m, 0, "127.0.0.5", "0080910A0B0C");
  m->AppendSearchResults(1);
  ASSERT_EQ(m->BuildPrinterList(7, 0, 0, 1, 1), 2);
  EXPECT_EQ(m->Printers()[1].Selected, 0u);
  ASSERT_EQ(m->BuildPrinterList(7, 0, 0, 1, 0), 2);
  EXPECT_EQ(m->Printers()[1].Selected, 1u);
}

TEST_F(ListManager, NamesSharesAndTheirClashes) {
  Drivers();
  AddPrinter("QV Main 0A0B0C", "Other Driver", "LPT1:", "QVSHARE0");
  AddPrinter("Busy", "Other Driver", "LPT1:", "QVSHARE1");
  auto m = Manager();
  PlaceResult(*m, 0, "127.0.0.5", "0080910A0B0C");
  PlaceResult(*m, 1, "127.0.0.6", "0080910D0E0F");
  m->AppendSearchResults(1);
  m->AddManualDevice(TcpDevice("MyPort", "127.0.0.7"));
  ASSERT_EQ(m->BuildPrinterList(1, 1, 0, 1, 1), 9);
  struct Want {
    size_t index;
    const char *name, *share;
  } wants[] = {
      {0, "QV Main 0A0B0C (01)", "QVSHARE2"},  {1, "QV PS 0A0B0C", "QVSHARE2PS"}, {2, "QV Fax 0A0B0C", "QVSHARE2F"},
      {3, "QV Main 0D0E0F (02)", "QVSHARE3"},  {6, "Office 0 (03)", "QVSHARE4"},  {7, "Office 0-PS", "QVSHARE4PS"},
      {8, "Office 0FAX", "QVSHARE4F"},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.index);
    EXPECT_STREQ(m->Printers()[w.index].LogicalPrinterName, w.name);
    EXPECT_STREQ(m->Printers()[w.index].ShareName, w.share);
  }
  /* Share names made from printer names. */
  struct Share {
    const char *name, *share;
  } shares[] = {{"Abc \"Def\" [Ghi] Jkl", "AbcDefGhiJkl"}, {"A=B\\C|D;E+F:G*H,I<J>K/L?M", "ABCDEFGHIJKL"},
                {"Short", "Short"}, {"A very long printer name", "Averylongpri"}};
  for (const Share &s : shares) EXPECT_EQ(CPrinterListManager::MakeShareName(s.name), s.share) << s.name;
  /* The clash checks. */
  int index = -1, flags = -1;
  EXPECT_FALSE(m->CheckDuplicatePrinters(&index, &flags));
  EXPECT_EQ(flags, 0);
  TargetPrinterRecord twin = m->Printers()[6];
  std::strcpy(twin.LogicalPrinterName, "qv main 0a0b0c (01)");
  twin.Shared = 0;
  m->ReplacePrinter(6, twin);
  EXPECT_TRUE(m->CheckDuplicatePrinters(&index, &flags));
  EXPECT_EQ(flags, kClashPrinterName) << "two printers of one name, without regard to case";
  twin.Selected = 0;
  m->ReplacePrinter(6, twin);
  EXPECT_FALSE(m->CheckNameConflicts(&index, &flags));
  TargetPrinterRecord r = m->Printers()[3];
  std::strcpy(r.LogicalPrinterName, "busy");
  std::strcpy(r.ShareName, "QVSHARE2");
  m->ReplacePrinter(3, r);
  EXPECT_TRUE(m->CheckDuplicatePrinters(&index, &flags));
  EXPECT_EQ(flags, kClashShareName) << "a share name used twice";
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(m->CheckNameConflicts(&index, &flags));
  EXPECT_EQ(flags, kClashPrinterName) << "the name of an installed printer, without regard to case";
  EXPECT_EQ(index, 3);
  std::strcpy(r.LogicalPrinterName, "Free name");
  std::strcpy(r.ShareName, "qvshare1");
  m->ReplacePrinter(3, r);
  EXPECT_TRUE(m->CheckNameConflicts(&index, &flags));
  EXPECT_EQ(flags, kClashShareName) << "the share of an installed printer";
  r.Selected = 0;
  m->ReplacePrinter(3, r);
  EXPECT_FALSE(m->CheckNameConflicts(&index, &flags)) << "an unselected printer clashes with nothing";
  /* Two devices on one port (case ignored); a link-local one still
   * without an address; a port that exists. */
  m->ClearDevices();
  PrinterDeviceRecord a = TcpDevice("Port_A", "127.0.0.8"), b = TcpDevice("PORT_a", "127.0.0.9");
  m->AddManualDevice(a);
  m->AddManualDevice(b);
  EXPECT_TRUE(m->CheckDuplicateDevices(&index, &flags));
  EXPECT_EQ(flags, kClashPortName);
  PrinterDeviceRecord linkLocal = TcpDevice("Port_A", "0.0.0.0");
  linkLocal.LinkLocalAddress = inet_addr("169.254.9.9");
  m->ReplaceDevice(0, linkLocal);
  EXPECT_TRUE(m->CheckDuplicateDevices(&index, &flags));
  EXPECT_EQ(flags, kClashPortName | kClashNoAddress);
  m->ReplaceDevice(0, TcpDevice("lpt1:", "127.0.0.8"));
  m->ReplaceDevice(1, TcpDevice("Port_B", "127.0.0.9"));
  EXPECT_FALSE(m->CheckDuplicateDevices(&index, &flags));
  EXPECT_TRUE(m->CheckPortConflicts(&index, &flags));
  EXPECT_EQ(flags, kClashPortName);
  EXPECT_EQ(index, 0);
}

TEST_F(ListManager, NetworkPathsAndWindows9xAreNeverShared) {
  Drivers();
  for (const char *windows : {"Windows 7", "Windows 98"}) {
    SCOPED_TRACE(windows);
    pftest::UseWindows(windows);
    auto m = Manager();
    PrinterDeviceRecord unc{};
    std::strcpy(unc.PortName, "\\\\server\\queue");
    unc.PortKind = kPortNetworkPath;
    unc.ToInstall = 1;
    m->AddManualDevice(unc);
    m->AddManualDevice(TcpDevice("P1", "127.0.0.5"));
    ASSERT_GE(m->BuildPrinterList(1, 1, 0, 1, 1), 2);
    for (const TargetPrinterRecord &r : m->Printers()) {
      const bool onPath = r.DeviceIndex == 0;
      EXPECT_EQ(r.Shared, (onPath || std::strcmp(windows, "Windows 98") == 0) ? 0u : 1u) << r.LogicalPrinterName;
    }
  }
}

TEST_F(ListManager, InstalledPrintersOnLocalPortsAreTakenOver) {
  ASSERT_TRUE(pl::test::AddUsbRow(u"USB001", u"usb001.sock", u"Port 1"));
  spooltest::InstallModule("usbmon.so");
  Drivers();
  AddPrinter("On Parallel", "QV Main", "LPT1:", "PARA");
  AddPrinter("On Usb", "QV Main", "USB001");
  AddPrinter("On File", "QV Main", "FILE:");
  AddPrinter("Other", "Other Driver", "LPT1:");
  auto m = Manager();
  m->AddManualDevice(TcpDevice("MyPort", "127.0.0.7"));
  std::string reenumerated;
  m->SetReenumerator([&](const SetupModelInfo &model) { reenumerated = model.ModelSection; });
  ASSERT_EQ(m->Refresh(kRefreshInstalled), 3);
  EXPECT_EQ(reenumerated, "QV") << "flag 0x02 re-enumerates the model's devices first";
  ASSERT_EQ(m->ExistingPrinters().size(), 3u);
  /* Devices from the ports: LPT 3, USB 4; FILE: gets none. */
  const PrinterDeviceRecord &lpt = m->Devices()[1], &usb = m->Devices()[2];
  EXPECT_STREQ(lpt.DisplayName, "On Parallel");
  EXPECT_EQ(At(lpt, 784), DWORD(kPortLocal));
  EXPECT_EQ(At(usb, 784), DWORD(kPortUsb));
  EXPECT_EQ(At(usb, 1068), 1u); /* ExistingPort        */
  EXPECT_EQ(At(usb, 1076), 1u); /* ToInstall           */
  EXPECT_EQ(At(usb, 1080), 1u); /* HasInstalledPrinter */
  EXPECT_EQ(m->ExistingPrinters()[2].DeviceIndex, DWORD(-1)) << "the FILE: printer has no device";
  EXPECT_EQ(m->ExistingPrinters()[0].Shared, 1u);
  EXPECT_STREQ(m->ExistingPrinters()[0].ShareName, "OnParallel");
  ASSERT_EQ(m->BuildPrinterList(1, 0, 1, 1, 1), 3 + 3 + 3);
  const TargetPrinterRecord &kept = m->Printers()[3];
  EXPECT_STREQ(kept.LogicalPrinterName, "On Parallel");
  EXPECT_EQ(At(kept, 1324), 1u); /* Exists */
  EXPECT_EQ(At(kept, 788), 1u);  /* MakeDefault from the build */
  EXPECT_EQ(At(kept, 524), 0u);  /* Shared := share (0) when taken over */
  EXPECT_STREQ(m->Printers()[4].LogicalPrinterName, "On Parallel-PS");
  EXPECT_EQ(m->Printers()[4].Exists, 0u);
  EXPECT_STREQ(m->Printers()[5].ShareName, "OnParallelF");
  for (const TargetPrinterRecord &r : m->Printers()) EXPECT_STRNE(r.LogicalPrinterName, "On File");
  /* A printer the work list knows as a main printer is not taken over. */
  EXPECT_EQ(m->BuildWorkList(), 3);
  EXPECT_EQ(m->RebuildExistingPrinters(), 0);
  EXPECT_EQ(m->GetDeviceCount(), 1);
  EXPECT_TRUE(m->KeepInstalledPrinter("On Usb"));
  EXPECT_FALSE(m->KeepInstalledPrinter("on usb")) << "byte-exact";
  EXPECT_EQ(m->GetDeviceCount(), 2);
  EXPECT_EQ(m->GetDriverOfPrinter("Other"), "Other Driver");
  EXPECT_EQ(m->GetDriverOfPrinter("Missing"), "");
}

TEST_F(ListManager, SearchResultsBecomeDevicesWithLinkLocalOnesToConfigure) {
  pftest::InstallSystemModules();
  std::filesystem::create_directories(pl::RootPath("ipcfglib"));
  std::ofstream(pl::RootPath("ipcfglib/script.txt")) << "info 169.254.3.4 32\ninfo 127.0.0.6 32\n";
  auto m = Manager();
  PlaceResult(*m, 0, "169.254.3.4", "0080910A0B0C");
  PlaceResult(*m, 1, "169.254.3.5", "0080910D0E0F"); /* link-local, but not to be replaced */
  PlaceResult(*m, 2, "127.0.0.6", "0080");           /* 32, but not link-local; a short MAC */
  ASSERT_EQ(m->AppendSearchResults(1), 3);
  const PrinterDeviceRecord &ll = m->Devices()[0];
  EXPECT_STREQ(ll.Address, "0.0.0.0");
  EXPECT_EQ(ll.LinkLocalAddress, DWORD(inet_addr("169.254.3.4")));
  EXPECT_STREQ(ll.PortName, "NtwkPort00");
  EXPECT_STREQ(ll.DisplayName, "QV Main 0A0B0C");
  EXPECT_EQ(At(ll, 520), kAnswerAnswered | kAnswerMacAsked);
  EXPECT_STREQ(ll.HardwareAddress, "0080910A0B0C");
  EXPECT_STREQ(m->Devices()[1].Address, "169.254.3.5");
  EXPECT_EQ(m->Devices()[1].LinkLocalAddress, 0u);
  EXPECT_STREQ(m->Devices()[1].PortName, "IP_169_254_3_5");
  EXPECT_STREQ(m->Devices()[2].DisplayName, "QV Main ") << "the display name takes the MAC from its seventh digit";
  /* Without the port-naming switch: NtwkPort from 0, no test. */
  m->ClearDevices();
  ASSERT_EQ(m->AppendSearchResults(0), 3);
  EXPECT_STREQ(m->Devices()[1].PortName, "NtwkPort01");
  EXPECT_STREQ(m->Devices()[2].PortName, "NtwkPort02");
}

TEST_F(ListManager, ThePostScriptTest) {
  Drivers();
  struct Case {
    const char *windows;
    int server, share;
    BOOL wants;
  } cases[] = {
      {"NT 4 workstation", 0, 0, TRUE},  {"XP Professional", 0, 1, FALSE}, {"XP Professional", 1, 1, TRUE},
      {"XP Professional", 1, 0, FALSE},  {"Windows 7", 1, 1, FALSE},       {"Windows 10", 0, 0, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " server " + std::to_string(c.server) + " share " + std::to_string(c.share));
    pftest::UseWindows(c.windows);
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", "0"));
    auto m = Manager();
    m->AddManualDevice(TcpDevice("P1", "127.0.0.5"));
    m->SetServerFlag(c.server);
    m->BuildPrinterList(3, c.share, 0, 1, 1);
    EXPECT_EQ(m->NeedsAdobePsDriver(), c.wants);
  }
}

TEST_F(ListManager, AShareNameSearchEndsWhenNoNameCanBeFree) {
  /* An unshared printer has an empty share name, and a share format that
   * is not safe counts as empty: every candidate is "" and taken. The
   * search gives up instead of running forever. */
  Drivers();
  AddPrinter("Plain", "Other Driver", "LPT1:");
  auto m = Manager("PDL=KR\nKR=QV Main\nPRINTERNAME_ADD=Office %d\nPRINTERNAME_SHARE=%s\n");
  m->AddManualDevice(TcpDevice("P1", "127.0.0.5"));
  ASSERT_EQ(m->BuildPrinterList(1, 1, 0, 1, 1), 1);
  EXPECT_STREQ(m->Printers()[0].ShareName, "");
  EXPECT_STREQ(m->Printers()[0].LogicalPrinterName, "Office 0");
}
