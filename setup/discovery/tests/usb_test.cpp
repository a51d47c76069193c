// USB identification against simulated printers on the device tree: the
// two counts and the install mode they give, by INFO ID on Windows 6.x
// and by location before; a reply without a form feed (three attempts,
// no count) and the 64 KiB cap on a reply.
#include "device_tree.h"
#include "pfinder_test.h"
#include "simprinter_core.h"
#include "usb_identify.h"

namespace {

const char kModel[] = "PDL=KR\nKR=QV-4200 Office/Duo\nUSB_ID=QV-4200 Office/Duo\nLOCATION_INFO=Port 1\n";

/* A simulated printer attached as USBnnn. */
struct Attached {
  Attached(int n, const std::string &model, const std::u16string &location) {
    std::filesystem::create_directories(pl::RootPath("run"));
    const std::string file = "usb00" + std::to_string(n) + ".sock";
    printer.SetModel("Orvanex", model);
    server = std::make_unique<simp::UsbServer>(printer, pl::RootPath("run/" + file));
    EXPECT_TRUE(server->Start());
    EXPECT_TRUE(pl::test::AddUsbRow(u"USB00" + std::u16string(1, char16_t(u'0' + n)),
                                    std::u16string(file.begin(), file.end()), location));
  }
  simp::Printer printer;
  std::unique_ptr<simp::UsbServer> server;
};

}  // namespace

TEST(Usb, CountsAndTheInstallModeTheyGive) {
  struct Case {
    const char *windows;
    std::vector<std::pair<std::string, std::u16string>> attached; /* model, location */
    int printerNodes, connected, mode;
  } cases[] = {
      {"Windows 7", {}, 1, 0, 1},
      {"Windows 7", {{"QV-4200 Office/Duo", u"Port 7"}}, 1, 1, 3},
      {"Windows 7", {{"QV-4200 Office/Duo", u"Port 7"}, {"QV-4200 Office/Duo", u"Port 8"}}, 1, 2, 2},
      {"Windows 7", {{"QV-4200 Office/Duo", u"Port 1"}, {"Other 9", u"Port 1"}}, 2, 1, 3},
      {"XP Professional", {{"Other 9", u"Port 1"}, {"QV-4200 Office/Duo", u"Port 2"}}, 0, 1, 2},
      {"XP Professional", {{"QV-4200 Office/Duo", u"Port 1"}, {"QV-4200 Office/Duo", u"Port 1"}}, 2, 2, 3},
  };
  int caseNo = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " case " + std::to_string(caseNo++));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer");
    pftest::UseWindows(c.windows);
    std::vector<std::unique_ptr<Attached>> printers;
    for (size_t i = 0; i < c.attached.size(); ++i) {
      printers.push_back(std::make_unique<Attached>(int(i + 1), c.attached[i].first, c.attached[i].second));
    }
    for (int i = 0; i < c.printerNodes; ++i) {
      ASSERT_TRUE(pl::test::AddPrinterNode(u"USBPRINT\\QV\\" + std::u16string(1, char16_t(u'0' + i)), u"QV-4200 Office/Duo"));
    }
    ASSERT_TRUE(pl::test::AddPrinterNode(u"USBPRINT\\OTHER\\1", u"Other 9"));
    CPrinterListManager m;
    m.LoadModel(pftest::WriteIni(pftest::Model(kModel)).c_str());
    EXPECT_EQ(m.CountConnectedModelDevices(), c.connected);
    EXPECT_EQ(m.CountModelPrinterDevices(), c.printerNodes);
    EXPECT_EQ(m.PnpInstallMode(), c.mode);
    CUsbPrinterEnumerator usb;
    ASSERT_EQ(usb.ListUsbPrintInterfaces(), int(c.attached.size()));
    for (size_t i = 0; i < c.attached.size(); ++i) EXPECT_EQ(usb.Entries()[i].portNumber, DWORD(i + 1));
  }
}

TEST(Usb, AReplyWithoutAFormFeedIsTriedThreeTimesAndDoesNotCount) {
  pftest::UseWindows("Windows 7");
  Attached a(1, "QV-4200 Office/Duo", u"Port 1");
  a.printer.SetNoFormFeed(true);
  CPrinterListManager m;
  m.LoadModel(pftest::WriteIni(pftest::Model(kModel)).c_str());
  int count = -1;
  uint64_t started = 0, ended = 0;
  pftest::RunOnVirtualClock([&] {
    started = pl::ClockNowMs();
    count = m.CountConnectedModelDevices();
    ended = pl::ClockNowMs();
  });
  EXPECT_EQ(count, 0);
  EXPECT_GE(ended - started, 2000u) << "three attempts, 1000 ms apart";
  EXPECT_LT(ended - started, 3000u);
  a.printer.SetNoFormFeed(false);
  EXPECT_EQ(m.CountConnectedModelDevices(), 1);
}

TEST(Usb, AReplyOverSixtyFourKibFailsTheExchange) {
  Attached a(1, "QV-4200 Office/Duo", u"Port 1");
  CUsbPrinterEnumerator usb;
  ASSERT_EQ(usb.ListUsbPrintInterfaces(), 1);
  const std::string path = usb.Entries()[0].devicePath;
  PjlExchange id;
  std::string answer;
  ASSERT_TRUE(id.Run(path.c_str(), "@PJL INFO ID", &answer)) << "a line feed is added to the command";
  EXPECT_EQ(answer, "QV-4200 Office/Duo");
  struct Case {
    size_t text;
    BOOL ok;
  } cases[] = {{1000, TRUE}, {60000, TRUE}, {70000, FALSE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    PjlExchange pjl;
    BOOL ok = FALSE;
    pftest::RunOnVirtualClock([&] { ok = pjl.Run(path.c_str(), ("@PJL ECHO " + std::string(c.text, 'x')).c_str(), &answer); });
    EXPECT_EQ(ok, c.ok);
  }
}
