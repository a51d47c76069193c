// The monitor over the real USB port monitor and the simulated printer:
// the model identified by the device ID, another model and a missing
// device ID, writes of k bytes, unplug and replug in the middle of a job,
// a cancel at the printer's panel.
#include "lm_fake.h"

using namespace lmtest;

namespace {

// Drives the monitor's port calls against usbmon and a simulated USB printer, then compares what
// the printer captured with what was written. SetUp starts the printer and obtains the port
// monitor pm, and OpenOn uses pm to give each test its port handle. WritePort may take fewer bytes
// than offered, so the callers advance by the count it answers. The job tests end the document and
// close the port before they read the capture. A derived fixture holds one handle open and sends
// named commands and a relayed block instead of jobs.
class LmOverUsb : public LmUnit {
 protected:
  // A failed ASSERT returns from SetUp at once, yet TearDown still runs, so usbmon may be null
  // there.
  void SetUp() override {
    LmUnit::SetUp();
    ASSERT_TRUE(dev.Start());
    InstallModule("usbmon.so");
    usbmon = LoadLibraryW(u"usbmon.dll");
    ASSERT_NE(usbmon, nullptr);
    auto initPm = reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(usbmon, "InitializePrintMonitor2"));
    // Only the structure size and the local-spooler flag are set; the port monitor gets no spooler
    // handle, registry access or server name.
    MONITORINIT mi{sizeof mi, nullptr, nullptr, nullptr, TRUE, nullptr};
    pm = initPm(&mi, &pmInstance);
    ASSERT_NE(pm, nullptr);
  }
  void TearDown() override {
    if (usbmon) FreeLibrary(usbmon);
    LmUnit::TearDown();
  }
  /* One job through the monitor and usbmon: StartDocPort, WritePort in
   * pieces of `piece` bytes (again from the first byte not taken, as the
   * spooler does), EndDocPort.  The counts WritePort answered. */
  std::vector<DWORD> Job(HANDLE h, const std::string &data, size_t piece) {
    std::vector<DWORD> counts;
    EXPECT_TRUE(Start(h, SubmitJob()));
    std::string buf = data;
    // A call may succeed and take 0 bytes, so the 10000-call cap is what ends the loop if nothing
    // moves. The smallest pieces here, 200 bytes over some 300,000, need about 1,500 calls.
    for (size_t at = 0; at < buf.size() && counts.size() < 10000;) {
      DWORD n = DWORD(std::min(piece, buf.size() - at)), w = 0;
      EXPECT_TRUE(lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(buf.data() + at), n, &w)) << GetLastError();
      counts.push_back(w);
      at += w;
    }
    EXPECT_TRUE(lm->pfnEndDocPort(h));
    return counts;
  }
  UsbPrinter dev{u"USB001", "usb001.sock"};
  HMODULE usbmon = nullptr;
  LPMONITOR2 pm = nullptr;
  HANDLE pmInstance = nullptr;
  AutoClock clock;
};

TEST_F(LmOverUsb, TheSupportedModelIsFramedForWritesOfKBytes) {
  const std::string data = DriverJob("USBJOB", std::string(300000, 'u') + "\f");
  struct Case {
    // The 1 << 20 piece exceeds the whole job, so one offer covers everything; the last case pairs
    // large pieces with a printer room of only 1000.
    size_t piece, room;
  } cases[] = {{200, 1 << 20}, {4096, 1 << 20}, {65536, 1 << 20}, {1 << 20, 1 << 20}, {65536, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE("pieces of " + std::to_string(c.piece) + ", printer takes " + std::to_string(c.room));
    dev.printer.SetRoom(c.room);
    // The cases share one printer and its connection list grows, so the count taken here marks
    // where this case's capture starts.
    const size_t before = dev.printer.Connections().size();
    HANDLE h = OpenOn(pm, pmInstance, u"USB001");
    std::vector<DWORD> counts = Job(h, data, c.piece);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts[0], 9u) << "the job's UEL";
    // The first call stops after the 9-byte UEL and the last may be a short remainder, so both are
    // left out. With the 1 << 20 piece the counts are 9 and the rest, and this loop checks
    // nothing.
    for (size_t i = 1; i + 1 < counts.size(); ++i) {
      EXPECT_EQ(counts[i], c.piece) << "call " << i << " takes all it was offered";
    }
    ASSERT_TRUE(lm->pfnClosePort(h));
    ASSERT_TRUE(WaitForConnections(dev.printer, before + 1, 10000));
    std::string got;
    auto conns = dev.printer.Connections();
    for (size_t i = before; i < conns.size(); ++i) got += conns[i].bytes;
    // The driver's own 9-byte UEL is replaced by the header, hence substr(9); the trailer follows
    // the job.
    EXPECT_EQ(got, Header("USBJOB") + data.substr(9) + Trailer("USBJOB"));
    EXPECT_EQ(dev.printer.Jobs().back().name, "USBJOB");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 300,001 bytes.
    EXPECT_TRUE(dev.printer.Jobs().back().data == std::string(300000, 'u') + "\f") << "the page data whole";
  }
}

TEST_F(LmOverUsb, AnotherModelAndAMissingDeviceIdLeaveTheJobUnframed) {
  const std::string data = DriverJob("PLAIN", "bytes as they are\f");
  struct Case {
    const char *what;
    bool answersId;
    // The second case keeps the supported model, so the missing device ID alone must account for
    // the unframed job.
    const char *model;
  } cases[] = {{"another model", true, "QV-4200 Office/Duo"}, {"no device ID", false, kModel}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dev.printer.SetModel("Orvanex", c.model);
    dev.printer.SetDeviceIdAnswer(c.answersId);
    const size_t before = dev.printer.Connections().size();
    HANDLE h = OpenOn(pm, pmInstance, u"USB001");
    Job(h, data, 65536);
    ASSERT_TRUE(lm->pfnClosePort(h));
    ASSERT_TRUE(WaitForConnections(dev.printer, 1, 10000));
    std::string got;
    auto conns = dev.printer.Connections();
    for (size_t i = before; i < conns.size(); ++i) got += conns[i].bytes;
    // Unframed means the driver's leading UEL is still there too, so nothing is cut from data.
    EXPECT_EQ(got, data);
  }
}

TEST_F(LmOverUsb, UnplugAndReplugInTheMiddleOfAJob) {
  const std::string data = DriverJob("PLUG", std::string(200000, 'p') + "\f");
  HANDLE h = OpenOn(pm, pmInstance, u"USB001");
  ASSERT_TRUE(Start(h, SubmitJob()));
  std::string buf = data;
  size_t at = 0;
  // Offers up to n bytes from at and advances by what was taken, even when the call fails. The
  // last error is cleared first and read right after the call, so a stale code cannot pass for
  // this call's.
  auto write = [&](size_t n) {
    DWORD w = 0;
    SetLastError(0);
    BOOL ok = lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(buf.data() + at), DWORD(std::min(n, buf.size() - at)), &w);
    DWORD e = GetLastError();
    at += w;
    return std::pair<BOOL, DWORD>{ok, e};
  };
  ASSERT_TRUE(write(65536).first); /* the header and the job's UEL */
  ASSERT_TRUE(write(65536).first);
  dev.usb->Unplug();
  auto broken = write(65536);
  EXPECT_FALSE(broken.first);
  EXPECT_EQ(broken.second, DWORD(ERROR_GEN_FAILURE)) << "the port monitor's error";
  // Taken after the failed call, so any bytes that call did accept are already counted.
  const size_t held = at;
  auto away = write(65536);
  EXPECT_TRUE(away.first) << "while the printer is away the job waits";
  EXPECT_EQ(at, held);
  ASSERT_TRUE(dev.usb->Replug());
  // The replug has to come first: while the printer is away a write succeeds with 0 bytes, and
  // this loop would not advance.
  while (at < buf.size()) {
    ASSERT_TRUE(write(65536).first) << GetLastError();
  }
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  ASSERT_TRUE(lm->pfnClosePort(h));
  ASSERT_TRUE(WaitForConnections(dev.printer, 2, 10000));
  EXPECT_EQ(RawCapture(dev.printer), Header("PLUG") + data.substr(9) + Trailer("PLUG"))
      << "nothing lost, nothing twice, across the two connections";
  EXPECT_EQ(dev.printer.Connections().size(), 2u);
}

TEST_F(LmOverUsb, PanelCancelAtThePrinter) {
  const std::string data = DriverJob("PANEL", "page1\fpage2\f");
  HANDLE h = OpenOn(pm, pmInstance, u"USB001");
  ASSERT_TRUE(Start(h, SubmitJob()));
  std::string buf = data;
  // cut is the first byte of page2, so the first loop sends everything through page1's form feed
  // and the cancel falls between the pages.
  size_t cut = buf.find("page2"), at = 0;
  while (at < cut) {
    DWORD w = 0;
    ASSERT_TRUE(lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(buf.data() + at), DWORD(cut - at), &w));
    at += w;
  }
  ASSERT_TRUE(dev.printer.PanelCancel());
  // The monitor must go on accepting the canceled job's bytes.
  while (at < buf.size()) {
    DWORD w = 0;
    ASSERT_TRUE(lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(buf.data() + at), DWORD(buf.size() - at), &w));
    at += w;
  }
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  /* The next job prints whole. */
  const std::string next = DriverJob("AFTER", "p\f");
  // The same port handle is used again without reopening, so the cancel must leave no trace in it.
  Job(h, next, 65536);
  ASSERT_TRUE(lm->pfnClosePort(h));
  ASSERT_TRUE(WaitForConnections(dev.printer, 2, 10000));
  auto jobs = dev.printer.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].canceled);
  EXPECT_EQ(jobs[0].data, "page1\f");
  EXPECT_FALSE(jobs[1].canceled);
  EXPECT_EQ(jobs[1].data, "p\f");
  // The raw capture still holds page2 although the canceled job's data ends at page1: the printer
  // dropped the page, not the monitor.
  EXPECT_EQ(RawCapture(dev.printer), Header("PANEL") + data.substr(9) + Trailer("PANEL") + Header("AFTER") +
                                         next.substr(9) + Trailer("AFTER"));
}

/* The command channel and the relay over usbmon and the simulated
 * printer: the spooler's queue is on USB001 too, so it is the port's
 * client. */
class LmRelayOverUsb : public LmOverUsb {
 protected:
  // Set in the constructor, so the port name is in place before any SetUp runs.
  LmRelayOverUsb() { printerPort = u"USB001"; }
  void SetUp() override {
    LmOverUsb::SetUp();
    srm = UseFakeSrm();
    ASSERT_NE(srm, nullptr);
    SetBidi(kPrinter, true);
    h = OpenOn(pm, pmInstance, u"USB001");
    ASSERT_NE(h, nullptr);
  }
  // The port handle was opened through usbmon's pm, so it is closed before the base class unloads
  // the library.
  void TearDown() override {
    if (h) Close(h);
    LmOverUsb::TearDown();
  }
  // The name is copied because the call takes a writable string. The call's own result is dropped,
  // so callers judge by the buffer, whose size is in bytes.
  DWORD Cmd(const std::u16string &name, void *out, DWORD size) {
    std::u16string n = name;
    DWORD needed = 0;
    lm->pfnGetPrinterDataFromPort(h, 0, n.data(), nullptr, 0, static_cast<LPWSTR>(out), size, &needed);
    return needed;
  }
  FakeSrmState *srm = nullptr;
  HANDLE h = nullptr;
};

TEST_F(LmRelayOverUsb, TheQueriesAndARelaySendReachThePrinter) {
  dev.printer.SetServiceTag("TAG4242");
  dev.printer.SetReadChunk(7); /* every reply split across reads */
  char tag[16] = {};
  Cmd(u"LM_ServiceTag", tag, sizeof tag);
  EXPECT_STREQ(tag, "TAG4242");
  WORD lang = 0;
  Cmd(u"LM_DisplayLang", &lang, sizeof lang);
  EXPECT_EQ(lang, 1) << "ENGLISH";
  /* The settings utility's DEFAULT, read back with DINQUIRE in the same
   * block; the answer lands in JMValue. */
  const std::string block = kUel + "@PJL DEFAULT QRAAUTOLOG=ON\r\n@PJL DINQUIRE QRAAUTOLOG\r\n" + kUel;
  srm->Set("Lumava", "JMValue", block + '\0');
  // Starts at 99 so that the 0 expected below must have been written by the command.
  LONG rc = 99;
  Cmd(u"Tunebay:Lumava", &rc, sizeof rc);
  EXPECT_EQ(rc, 0);
  std::string answer;
  for (const FakeSrmCall &c : srm->Of("update", "Lumava")) {
    // A later update overwrites an earlier one, so the last JMValue written is compared.
    if (c.item == "JMValue") answer = c.bytes;
  }
  // The stored answer includes its terminating NUL, which is appended as a char because a literal
  // would lose it.
  EXPECT_EQ(answer, std::string("@PJL DINQUIRE QRAAUTOLOG\r\nON\r\n\f") + '\0');
  bool seen = false;
  // The block must lie whole within one connection; a search is used because that connection may
  // carry other bytes too.
  for (const simp::Connection &c : dev.printer.Connections()) seen |= c.bytes.find(block) != std::string::npos;
  EXPECT_TRUE(seen) << "the block on the raw capture";
}

}  // namespace
