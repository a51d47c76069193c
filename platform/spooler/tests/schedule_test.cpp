// Scheduling: which job a port sends next (priority, then submission),
// printers that are paused or offline waiting, only winprint processing
// jobs, and the driver's DevQueryPrintEx gating printers that ask for it.
// The test port monitor logs "start <printer> <job> ..." for each job it
// is given, in order.
#include <sstream>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"

using namespace spooltest;

namespace {

class Scheduling : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallModule("tstpm.so", "testmods");
    MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test Port"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    InstallDriver(u"Test Driver");
    // The real configuration module in place of the stand-in file.
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "testmods" / "tstui.so",
                               std::filesystem::path(HostOf(DriverDir() + u"\\3")) / "TSTUI.DLL",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    for (HANDLE h : open) ClosePrinter(h);
  }
  HANDLE Printer(const char16_t *name, DWORD attributes = 0, const char16_t *processor = u"winprint") {
    PRINTER_INFO_2W p{};
    p.Attributes = attributes;
    p.pPrinterName = const_cast<LPWSTR>(name);
    p.pPortName = const_cast<LPWSTR>(u"TEST1:");
    p.pDriverName = const_cast<LPWSTR>(u"Test Driver");
    p.pPrintProcessor = const_cast<LPWSTR>(processor);
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (h) open.push_back(h);
    return h;
  }
  static DWORD Spool(HANDLE h) {
    DOC_INFO_1W d{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
    DWORD done = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char *>("data"), 4, &done));
    EXPECT_TRUE(EndDocPrinter(h));
    return id;
  }
  /* Changes the printer's level-2 settings with `edit`. */
  template <class Edit>
  static void Set2(HANDLE h, Edit edit) {
    std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
    auto *p = reinterpret_cast<PRINTER_INFO_2W *>(two.data());
    edit(p);
    ASSERT_TRUE(SetPrinterW(h, 2, two.data(), 0)) << GetLastError();
  }
  /* The job ids the port was given, in order. */
  static std::vector<DWORD> Started() {
    std::istringstream in(ReadAll(u"C:\\tstpm.log"));
    std::vector<DWORD> out;
    std::string word, printer;
    DWORD id = 0;
    while (in >> word) {
      if (word == "start" && in >> printer >> id) out.push_back(id);
    }
    return out;
  }
  static JOB_INFO_1W Job(HANDLE h, DWORD id, std::vector<BYTE> *keep) {
    *keep = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetJobW(h, id, 1, b, cb, n); });
    return *reinterpret_cast<JOB_INFO_1W *>(keep->data());
  }
  std::vector<HANDLE> open;
};

TEST_F(Scheduling, PriorityThenSubmissionPausedAndOfflinePrintersWait) {
  HANDLE sched = Printer(u"Sched"), off = Printer(u"Off", PRINTER_ATTRIBUTE_WORK_OFFLINE);
  ASSERT_TRUE(sched && off) << GetLastError();
  ASSERT_TRUE(SetPrinterW(sched, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD low1 = Spool(sched), low2 = Spool(sched);
  Set2(sched, [](PRINTER_INFO_2W *p) { p->DefaultPriority = 50; });
  DWORD high1 = Spool(sched), high2 = Spool(sched);
  DWORD offline = Spool(off);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_TRUE(Started().empty());

  ASSERT_TRUE(SetPrinterW(sched, 0, nullptr, PRINTER_CONTROL_RESUME));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(Started(), (std::vector<DWORD>{high1, high2, low1, low2}));

  Set2(off, [](PRINTER_INFO_2W *p) { p->Attributes &= ~DWORD(PRINTER_ATTRIBUTE_WORK_OFFLINE); });
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(Started().back(), offline);
}

TEST_F(Scheduling, OnlyWinprintProcessesJobs) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print "
                            u"Processors\\QVSVJPPDD",
                            0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(Printer(u"Unknown", 0, u"NoSuchProcessor"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTPROCESSOR));
  HANDLE other = Printer(u"Other", 0, u"QVSVJPPDD");
  ASSERT_NE(other, nullptr) << GetLastError();
  std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(other, 2, b, cb, n); });
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(two.data())->pPrintProcessor), u"QVSVJPPDD");

  DWORD held = Spool(other);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  std::vector<BYTE> keep;
  JOB_INFO_1W j = Job(other, held, &keep);
  EXPECT_TRUE(j.Status & JOB_STATUS_ERROR) << j.Status;
  EXPECT_NE(j.pStatus, nullptr);
  EXPECT_TRUE(Started().empty());
}

TEST_F(Scheduling, DevQueryPrintExGatesPrintersThatAskForIt) {
  HANDLE gated = Printer(u"Gated", PRINTER_ATTRIBUTE_ENABLE_DEVQ), open_ = Printer(u"Ungated");
  ASSERT_TRUE(gated && open_) << GetLastError();
  DWORD passes = Spool(gated);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(Started(), (std::vector<DWORD>{passes}));
  EXPECT_NE(ReadAll(u"C:\\tstui.log").find("devq 1"), std::string::npos);

  // The driver refuses 99 copies: the job is held with the driver's text;
  // a printer that does not ask the driver prints it.
  auto copies = [](short n) {
    return [n](PRINTER_INFO_2W *p) { p->pDevMode->dmCopies = n; };
  };
  Set2(gated, copies(99));
  Set2(open_, copies(99));
  DWORD held = Spool(gated), free = Spool(open_);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(Started(), (std::vector<DWORD>{passes, free}));
  std::vector<BYTE> keep;
  JOB_INFO_1W j = Job(gated, held, &keep);
  EXPECT_TRUE(j.Status & JOB_STATUS_BLOCKED_DEVQ) << j.Status;
  ASSERT_NE(j.pStatus, nullptr);
  EXPECT_EQ(std::u16string(j.pStatus), u"Too many copies.");

  // Restarted once the DEVMODE is fit, the driver is asked again.
  Set2(gated, copies(2));
  ASSERT_TRUE(SetJobW(gated, held, 0, nullptr, JOB_CONTROL_RESTART));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(Started(), (std::vector<DWORD>{passes, free, held}));
}

}  // namespace
