/*
 * pwd_watch_test.cpp - discovery over the spooler, the watch of real
 * printers of the spooler in this process, with the request manager
 * loaded by name and the real server: the items at the start, each kind
 * of change, the job event's pulses and the stop.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <thread>

#include "core.h"
#include "pl/clock.h"
#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "support.h"

namespace pwdtest {
namespace {

using pwd::G;

DWORD Dword(const std::vector<BYTE> &v) {
  DWORD d = 0;
  if (v.size() >= 4) {
    std::memcpy(&d, v.data(), 4);
  }
  return d;
}

/* Changes the printer's settings at level 2 through f. */
template <class F>
void SetLevel2(const std::string &printer, F f) {
  HANDLE h = WatcherTest::OpenSpooler(printer);
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  f(info);
  EXPECT_TRUE(SetPrinterW(h, 2, buf.data(), 0)) << GetLastError();
  ClosePrinter(h);
}

/* A thread that counts the pulses of a job event while it waits on it.
 * Its wait has a far deadline on the virtual clock, so a test sees when
 * it waits again. */
class PulseCounter {
 public:
  /* Made before the watch starts, as the language monitor makes it:
   * the watcher opens the existing event. */
  explicit PulseCounter(const std::string &printer) : name_(u"Global\\PWDJOBEVENT:" + pl::Utf8ToUtf16(printer)) {
    pl::ClockSetVirtual(true, pl::ClockNowMs()); /* waits with a deadline are seen parked */
    event_ = CreateEventW(pwd::ObjectSecurity(), TRUE, FALSE, name_.c_str());
    EXPECT_NE(event_, nullptr);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (WaitForSingleObject(event_, kFar) == WAIT_OBJECT_0 && !stop_) {
          std::lock_guard<std::mutex> lk(mu_);
          ++count_;
          cv_.notify_all();
        }
      }
    });
    WaitReady();
  }
  ~PulseCounter() {
    WaitReady();
    stop_ = true;
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name_.c_str());
    if (e) {
      PulseEvent(e);
      CloseHandle(e);
    }
    thread_.join();
    CloseHandle(event_);
    pl::ClockSetVirtual(false);
  }
  /* Until the thread waits on the event again. */
  void WaitReady() { ASSERT_TRUE(pl::ClockWaitParkedUntil(pl::ClockNowMs() + kFar - 3600000)); }
  /* The count once it reached n (a guard against a hang), then with the
   * thread waiting again. */
  int WaitCount(int n) {
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(60), [&] { return count_ >= n; });
    }
    WaitReady();
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
  }

 private:
  static constexpr DWORD kFar = 10 * 3600 * 1000;
  HANDLE event_ = nullptr;
  std::u16string name_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

class PwdWatch : public WatcherTest {};

TEST_F(PwdWatch, DiscoveryFindsTheSuitePrintersOnly) {
  srmtest::MakeSuiteDriver("QV X");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\QV X", 0, KEY_ALL_ACCESS,
                          &k),
            ERROR_SUCCESS);
  RegSetValueExA(k, "PrinterModel", 0, REG_SZ, reinterpret_cast<const BYTE *>("Model X"), 8);
  RegCloseKey(k);
  ClosePrinter(srmtest::AddPrinter("Exact", "QV X", "LPT1:"));
  ClosePrinter(srmtest::AddPrinter("Plus", "QV X Plus", "LPT2:"));
  ClosePrinter(srmtest::AddPrinter("Joined", "QV XPlus", "LPT3:"));
  AddPrinter("Suite", "LPT1:", 0x800);
  const std::vector<pwd::PrinterRecord> found = pwd::pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL);
  std::vector<std::string> names;
  for (const pwd::PrinterRecord &r : found) {
    names.push_back(r.printerName);
    EXPECT_EQ(r.ordinary, 1u);
    if (std::string(r.printerName) == "Plus") {
      EXPECT_STREQ(r.model, "Model X");
      EXPECT_STREQ(r.portName, "LPT2:");
    }
    if (std::string(r.printerName) == "Suite") {
      EXPECT_STREQ(r.model, srmtest::kSuiteDriver) << "no PrinterModel: the driver name";
      EXPECT_EQ(r.attributes & 0x800, 0x800u);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Exact", "Plus", "Suite"}));
}

TEST_F(PwdWatch, StartWritesTheSpoolerSide) {
  AddPrinter("P1", "LPT1:");
  SetLevel2("P1", [](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(u"Room 12"); });
  HANDLE h = OpenSpooler("P1");
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  for (int i = 0; i < 60; ++i) {
    ASSERT_NE(srmtest::StartJob(h, "doc" + std::to_string(i)), 0u);
    EndDocPrinter(h);
  }
  ClosePrinter(h);
  StartWatches();
  ASSERT_EQ(G().watched, 1u);
  const std::vector<BYTE> port = Read("P1", "Port");
  ASSERT_EQ(port.size(), sizeof(PortItemRecordA));
  PortItemRecordA rec;
  std::memcpy(&rec, port.data(), sizeof rec);
  EXPECT_EQ(rec.portKind, 1u);
  EXPECT_STREQ(rec.portName, "LPT1:");
  EXPECT_EQ(Read("P1", "PrinterLocation"), (std::vector<BYTE>{'R', 'o', 'o', 'm', ' ', '1', '2', 0}));
  const std::vector<BYTE> os = Read("P1", "ServerOS");
  EXPECT_EQ(os.size(), 12u);
  EXPECT_EQ(Dword(os), G().os.platformId);
  /* 4, paused 1, jobs 2. */
  EXPECT_EQ(ReadDword("P1", "SpoolerStatus"), 7u);
  const std::vector<BYTE> queue = Read("P1", "SpoolerQueue");
  EXPECT_EQ(Dword(queue), 50u);
  EXPECT_EQ(WritesOf("SpoolerQueue").size(), 1u);
  EXPECT_EQ(WritesOf("SpoolerQueue")[0].value.size(), 4 + 50 * sizeof(SpoolerQueueEntryA));
  EXPECT_FALSE(WritesOf("AccessControlList").empty());
  EXPECT_EQ(WritesOf("PrinterStatus").size(), 1u) << "no status path: the no-information status";
}

TEST_F(PwdWatch, JobsPausePulsesAndOneWriteForTheSameList) {
  AddPrinter("Q", "LPT1:");
  PulseCounter pulses("Q");
  StartWatches();
  HANDLE h = OpenSpooler("Q");
  /* Rule 1: a job added to a running queue pulses. */
  MarkHandled();
  const DWORD id = srmtest::StartJob(h, "first");
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_ADD_JOB));
  EXPECT_EQ(pulses.WaitCount(1), 1);
  EXPECT_EQ(ReadDword("Q", "SpoolerStatus") & 2, 2u);
  EndDocPrinter(h);
  /* Paused: a job added writes the list, without a pulse. */
  MarkHandled();
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(ReadDword("Q", "SpoolerStatus") & 1, 1u);
  ClearWrites();
  MarkHandled();
  srmtest::StartJob(h, "second");
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_ADD_JOB));
  EndDocPrinter(h);
  EXPECT_EQ(Dword(Read("Q", "SpoolerQueue")), 2u);
  EXPECT_FALSE(WritesOf("SpoolerQueue").empty());
  /* The same jobs again (a job paused and resumed): no new write. */
  ClearWrites();
  MarkHandled();
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_JOB));
  EXPECT_TRUE(WritesOf("SpoolerQueue").empty());
  /* Rule 2: resuming the queue pulses once. */
  MarkHandled();
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(pulses.WaitCount(2), 2) << "the paused job added did not pulse; the resume did, once";
  EXPECT_EQ(ReadDword("Q", "SpoolerStatus") & 1, 0u);
  ClosePrinter(h);
}

TEST_F(PwdWatch, OfflineToOnlinePulsesOnce) {
  AddPrinter("Off", "LPT1:", 0x400);
  PulseCounter pulses("Off");
  StartWatches();
  MarkHandled();
  SetLevel2("Off", [](PRINTER_INFO_2W *i) { i->Attributes &= ~0x400u; });
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(pulses.WaitCount(1), 1);
}

TEST_F(PwdWatch, SettingsChangesAreWritten) {
  AddPrinter("S", "LPT1:");
  SetLevel2("S", [](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(u"Here"); });
  StartWatches();
  HANDLE share = CreateEventA(nullptr, TRUE, FALSE, pwd::kSharePrnEvent);
  HANDLE port = CreateEventA(nullptr, TRUE, FALSE, pwd::kChangePortEvent);
  struct Step {
    const char *what;
    void (*change)(PRINTER_INFO_2W *);
    const char *item;
  } steps[] = {
      {"location removed", [](PRINTER_INFO_2W *i) { i->pLocation = nullptr; }, "PrinterLocation"},
      {"bidirectional on", [](PRINTER_INFO_2W *i) { i->Attributes |= 0x800; }, "SpoolerStatus"},
      {"shared", [](PRINTER_INFO_2W *i) {
         i->Attributes |= 0x8;
         i->pShareName = const_cast<LPWSTR>(u"s1");
       }, nullptr},
      {"port", [](PRINTER_INFO_2W *i) { i->pPortName = const_cast<LPWSTR>(u"COM1:"); }, "Port"},
  };
  for (const Step &s : steps) {
    ClearWrites();
    MarkHandled();
    SetLevel2("S", s.change);
    ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER)) << s.what;
    if (s.item) {
      EXPECT_FALSE(WritesOf(s.item).empty()) << s.what;
    }
    EXPECT_TRUE(WritesOf("AccessControlList").empty()) << s.what << ": the access list is unchanged";
  }
  EXPECT_EQ(Read("S", "PrinterLocation"), std::vector<BYTE>{0});
  EXPECT_EQ(ReadDword("S", "SpoolerStatus") & 0x110, 0x110u) << "bit 8 and, as its port's carrier, bit 4";
  EXPECT_EQ(WaitForSingleObject(share, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(port, 0), WAIT_OBJECT_0);
  PortItemRecordA rec;
  const std::vector<BYTE> v = Read("S", "Port");
  ASSERT_EQ(v.size(), sizeof rec);
  std::memcpy(&rec, v.data(), sizeof rec);
  EXPECT_EQ(rec.portKind, 2u);
  /* Bidirectional off again. */
  MarkHandled();
  SetLevel2("S", [](PRINTER_INFO_2W *i) { i->Attributes &= ~0x800u; });
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(ReadDword("S", "SpoolerStatus") & 0x110, 0u);
  CloseHandle(share);
  CloseHandle(port);
}

/* Discovery tries 21 times, 500 ms apart on the virtual clock: 20
 * failures still find the printer, 21 give nothing. */
TEST_F(PwdWatch, DiscoveryGivesUpAfterTwentyOneFailedTries) {
  AddPrinter("Late", "LPT1:");
  for (const DWORD failures : {20u, 21u}) {
    pl::ClockSetVirtual(true, pl::ClockNowMs());
    pl::SpoolerFailNext("EnumPrintersA", failures, RPC_S_SERVER_UNAVAILABLE);
    std::vector<pwd::PrinterRecord> found;
    std::thread t([&] { found = pwd::pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL); });
    for (int sleeps = 0; sleeps < 20; ++sleeps) { /* a pause after each failure but the 21st */
      ASSERT_TRUE(pl::ClockWaitParkedUntil(pl::ClockNowMs() + 500)) << failures << " failures, pause " << sleeps;
      pl::ClockAdvance(500);
    }
    t.join();
    pl::SpoolerFailNext("EnumPrintersA", 0, 0);
    pl::ClockSetVirtual(false);
    EXPECT_EQ(found.size(), failures == 20 ? 1u : 0u) << failures << " failures";
  }
}

/* A rename writes PrinterName and the watch keeps the printer; a new
 * access list is written once. */
TEST_F(PwdWatch, RenameAndAclChangeAreWritten) {
  AddPrinter("R", "LPT1:");
  StartWatches();
  ClearWrites();
  MarkHandled();
  SetLevel2("R", [](PRINTER_INFO_2W *i) {
    i->pPrinterName = const_cast<LPWSTR>(u"Renamed");
    i->pSecurityDescriptor = nullptr;
  });
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  const std::vector<Write> names = WritesOf("PrinterName");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].value, (std::vector<BYTE>{'R', 'e', 'n', 'a', 'm', 'e', 'd', 0}));

  /* A DACL of its own: Everyone all access. */
  BYTE aclBuf[128];
  auto *acl = reinterpret_cast<PACL>(aclBuf);
  PSID everyone = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(const_cast<LPWSTR>(u"S-1-1-0"), &everyone));
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuf, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, PRINTER_ALL_ACCESS, everyone));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  ClearWrites();
  MarkHandled();
  HANDLE h = OpenSpooler("Renamed");
  PRINTER_INFO_3 three{&sd};
  ASSERT_TRUE(SetPrinterW(h, 3, reinterpret_cast<LPBYTE>(&three), 0)) << GetLastError();
  ClosePrinter(h);
  LocalFree(everyone);
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  const std::vector<Write> acls = WritesOf("AccessControlList");
  ASSERT_EQ(acls.size(), 1u);
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(acls[0].value, std::vector<BYTE>(aclBuf, aclBuf + size.AclBytesInUse));
  EXPECT_TRUE(WritesOf("PrinterName").empty());
}

/* A printer that cannot be read marks ClientStatus bit 0 and keeps the
 * access list when access is denied (any other failure clears it); read
 * again, the bit clears and the settings are written. */
TEST_F(PwdWatch, UnreadableThenReadableAgain) {
  AddPrinter("D", "LPT1:");
  StartWatches();
  struct Case {
    DWORD error;
    size_t aclWrites; /* while unreadable */
  } cases[] = {{ERROR_ACCESS_DENIED, 0}, {RPC_S_SERVER_UNAVAILABLE, 1}};
  int round = 0;
  for (const Case &c : cases) {
    ClearWrites();
    pl::SpoolerFailNext("GetPrinterA", 1, c.error);
    MarkHandled();
    SetLevel2("D", [](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(u"Away"); });
    ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER)) << c.error;
    EXPECT_EQ(ReadDword("D", "ClientStatus") & 1, 1u) << c.error;
    EXPECT_TRUE(WritesOf("PrinterLocation").empty()) << c.error;
    const std::vector<Write> acl = WritesOf("AccessControlList");
    ASSERT_EQ(acl.size(), c.aclWrites) << c.error;
    if (!acl.empty()) {
      EXPECT_EQ(acl[0].value, std::vector<BYTE>(4, 0)) << "no list: four zero bytes";
    }
    ClearWrites();
    MarkHandled();
    const char16_t *here = round++ ? u"Back 2" : u"Back";
    SetLevel2("D", [here](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(here); });
    ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER)) << c.error;
    EXPECT_EQ(ReadDword("D", "ClientStatus") & 1, 0u) << c.error;
    EXPECT_FALSE(WritesOf("PrinterLocation").empty()) << c.error;
    EXPECT_EQ(WritesOf("AccessControlList").size(), c.aclWrites) << c.error << ": written again once cleared";
  }
}

/* After a spooler restart the notification fails: the watch reopens,
 * handles the printer in full, and later changes reach it again. */
TEST_F(PwdWatch, SpoolerRestartRearmsTheNotification) {
  AddPrinter("Re", "LPT1:");
  StartWatches();
  MarkHandled();
  spool::RestartCore();
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER)) << "the full handling after the reopen";
  ClearWrites();
  MarkHandled();
  SetLevel2("Re", [](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(u"After"); });
  ASSERT_TRUE(WaitHandled(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(Read("Re", "PrinterLocation"), (std::vector<BYTE>{'A', 'f', 't', 'e', 'r', 0}));
}

TEST_F(PwdWatch, StopWhileTheThreadWaitsForTheLock) {
  AddPrinter("L", "LPT1:");
  StartWatches();
  size_t slot = 0;
  pwd::ForEachWatch([&](size_t s, pwd::PrinterWatch *) { slot = s; });
  EnterCriticalSection(&G().lock);
  SetLevel2("L", [](PRINTER_INFO_2W *i) { i->pLocation = const_cast<LPWSTR>(u"Moved"); });
  ClearWrites();
  pwd::PrinterWatch *w = pwd::pwd_UnlinkWatch(slot);
  LeaveCriticalSection(&G().lock);
  pwd::pwd_JoinWatch(w);
  EXPECT_EQ(pwd::pwd_DetachedWatches(), 0);
  EXPECT_TRUE(WritesOf("PrinterLocation").empty()) << "a stopped watch touches nothing";
}

}  // namespace
}  // namespace pwdtest
