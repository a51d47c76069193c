/*
 * road_handover_test.cpp - a process that opened only kind 0 hands its
 * window-message registrations and message reads to the printer's owner,
 * the status watcher stand-in in a child process: ids, their Kill, the
 * message posted from the owner's process; -49 without a watcher; a
 * watcher killed (its kind bits stop counting, hand-overs answer -49, the
 * next watcher takes the printer over and serves what was registered);
 * and records and entries forged by any process, dropped by the owner.
 */
#include <cstring>

#include "road_support.h"
#include "sdb_client.h"

using namespace srmtest;

namespace {

/* The shared block's holders of the watcher's kind bit. */
LONG WatcherHolders() {
  HANDLE s = OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\QVSVJPSRM:SharedState");
  const BYTE *v = s ? static_cast<const BYTE *>(MapViewOfFile(s, FILE_MAP_READ, 0, 0, 0)) : nullptr;
  const LONG n = v ? static_cast<LONG>(pl_get32(v + 8 + 4 * 5)) : -1;
  if (v) {
    UnmapViewOfFile(v);
  }
  if (s) {
    CloseHandle(s);
  }
  return n;
}

/* The NotifyMsg entries as stored: {id, item}. */
std::vector<std::pair<DWORD, std::string>> Entries() {
  Bare bare;
  const std::vector<BYTE> v = bare.Read("NotifyMsg");
  std::vector<std::pair<DWORD, std::string>> out;
  if (v.size() < 8) {
    return out;
  }
  const DWORD n = std::min<DWORD>(pl_get32(v.data() + 4), static_cast<DWORD>((v.size() - 8) / 64));
  for (DWORD i = 0; i < n; ++i) {
    const BYTE *e = v.data() + 8 + 64 * i;
    out.push_back({pl_get32(e), std::string(reinterpret_cast<const char *>(e + 28), strnlen((const char *)e + 28, 36))});
  }
  return out;
}

class HandOver : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    MakeSuiteDriver();
    /* The owner's reads go through the server, which answers at once. */
    SetStatusVariable(kSuiteDriver, "LMFunction", StatusVariable(4, 0x00010004, {1, 0, 0, 0}));
    ClosePrinter(AddPrinter("P"));
  }
  /* This process's kind-0 handle (the printer is registered by then). */
  void OpenGeneric() {
    SetWatcherReady();
    ASSERT_EQ(srm.OpenManagerA("P", nullptr, &h), 0);
    ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
    const std::vector<BYTE> acl = AclOf({{true, 0, 0x1C, "WD"}});
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size())), 0);
  }
  /* Writes PrinterStatus (new values) until window has message n times:
   * the owner's registration subscribes on its own thread. */
  bool WriteUntil(TestWindow &window, UINT message, size_t n) {
    for (DWORD v = 1; v < 100; ++v) {
      const BYTE status[12] = {static_cast<BYTE>(v + 16 * n)};
      srm.UpdatePrinterStatusA(h, "PrinterStatus", status, 12);
      if (window.WaitFor(message, n, 200)) {
        return true;
      }
    }
    return false;
  }
  ManagerHandle h = nullptr;
};

TEST_F(HandOver, RegistrationsAreServedByTheOwnerAndTheirKillEndsThem) {
  WatcherChild watcher("P");
  ASSERT_TRUE(watcher.ready());
  OpenGeneric();
  TestWindow window;
  const UINT first[2] = {WM_USER + 1, WM_USER + 11};
  const UINT second[1] = {WM_USER + 2};
  SrmRegistration a = 0, b = 0, c = 0;
  ASSERT_EQ(srm.SetNotificationMsgExA(h, 2, "PrinterStatus;SpoolerStatus", window.hwnd(), first, &a), 0);
  ASSERT_EQ(srm.SetNotificationMsgExW(h, 1, u"PrinterStatus", window.hwnd(), second, &b), 0);
  ASSERT_EQ(srm.SetNotificationMsgA(h, "SpoolerStatus", window.hwnd(), WM_USER + 3, &c), 0);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u) << "ids of the printer's list, not of the process";
  ASSERT_TRUE(WriteUntil(window, WM_USER + 1, 1));
  ASSERT_TRUE(WriteUntil(window, WM_USER + 2, 1));
  EXPECT_EQ(window.LastSender(), watcher.pid()) << "posted from the owner's process";
  EXPECT_EQ(srm.KillNotificationMsg(h, a), 0);
  /* The owner drops the cancelled entries once it has ended their
   * registrations. */
  for (int i = 0; i < 400; ++i) {
    bool left = false;
    for (const auto &e : Entries()) {
      left = left || e.first == 0 || e.first == 1;
    }
    if (!left) {
      break;
    }
    Sleep(5);
  }
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::pair<DWORD, std::string>{2, "PrinterStatus"}));
  EXPECT_EQ(entries[1], (std::pair<DWORD, std::string>{3, "SpoolerStatus"}));
  /* The owner's posts reach this process over one connection, in order:
   * once a post of the live registration has come, every earlier one of
   * the killed registration is counted. */
  ASSERT_TRUE(WriteUntil(window, WM_USER + 2, window.Count(WM_USER + 2) + 1));
  const size_t before = window.Count(WM_USER + 1);
  ASSERT_TRUE(WriteUntil(window, WM_USER + 2, window.Count(WM_USER + 2) + 1));
  EXPECT_EQ(window.Count(WM_USER + 1), before) << "nothing more for the killed one";
  EXPECT_EQ(srm.KillNotificationMsg(h, a), -1) << "forgotten";
  EXPECT_EQ(srm.KillNotificationMsg(h, 77), -1) << "never this handle's";
  /* A message read handed over is posted by the owner too. */
  ASSERT_EQ(srm.GetReqPrinterStatusMsgA(h, "PageCount", window.hwnd(), WM_USER + 9), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 9));
  EXPECT_EQ(window.LastSender(), watcher.pid());
  /* CloseManager cancels what it handed over. */
  EXPECT_EQ(srm.CloseManager(h), 0);
  h = nullptr;
  ManagerHandle keep = Open("P"); /* the database stays while the watcher has it */
  for (int i = 0; i < 400 && !Entries().empty(); ++i) {
    Sleep(5);
  }
  EXPECT_TRUE(Entries().empty());
  srm.CloseManager(keep);
}

TEST_F(HandOver, WithoutAWatcherTheMessageFormsAnswerMinus49) {
  WatcherChild provider("P", SRM_KIND_PROVIDER); /* registers the printer, owns nothing */
  ASSERT_TRUE(provider.ready());
  OpenGeneric();
  TestWindow window;
  SrmRegistration r = 5;
  DWORD id = 5;
  EXPECT_EQ(srm.SetNotificationMsgA(h, "PrinterStatus", window.hwnd(), WM_USER + 1, &r), -49);
  EXPECT_EQ(r, 5u);
  const UINT messages[1] = {WM_USER + 1};
  EXPECT_EQ(srm.SetNotificationMsgExA(h, 1, "PrinterStatus", window.hwnd(), messages, &r), -49);
  EXPECT_EQ(srm.GetReqPrinterStatusMsgA(h, "PageCount", window.hwnd(), WM_USER + 2), -49);
  EXPECT_EQ(srm.SetReqPrinterStatusMsgA(h, "RefreshStatus", "x", 2, window.hwnd(), WM_USER + 3, &id), -49);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(srm.KillNotificationMsg(h, 1), -1);
  /* Events and callbacks always run here. */
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(srm.SetNotificationEventA(h, "PrinterStatus", e, &r), 0);
  EXPECT_EQ(srm.KillNotificationEvent(h, r), 0);
  CloseHandle(e);
}

TEST_F(HandOver, ADeadWatcherOwnsNothingAndTheNextOneTakesOver) {
  auto watcher = std::make_unique<WatcherChild>("P");
  ASSERT_TRUE(watcher->ready());
  OpenGeneric();
  TestWindow window;
  SrmRegistration r = 0;
  ASSERT_EQ(srm.SetNotificationMsgA(h, "PrinterStatus", window.hwnd(), WM_USER + 1, &r), 0);
  ASSERT_TRUE(WriteUntil(window, WM_USER + 1, 1));
  EXPECT_EQ(WatcherHolders(), 2) << "the watcher and this process, which saw it own the printer";
  const DWORD dead = watcher->pid();
  watcher->Kill();
  SrmRegistration late = 0;
  EXPECT_EQ(srm.SetNotificationMsgA(h, "SpoolerStatus", window.hwnd(), WM_USER + 2, &late), -49) << "a dead owner";
  EXPECT_EQ(srm.GetReqPrinterStatusMsgA(h, "PageCount", window.hwnd(), WM_USER + 3), -49);
  EXPECT_EQ(WatcherHolders(), 1) << "the dead process's bit no longer counts";
  ASSERT_EQ(MasterList().size(), 1u);
  EXPECT_EQ(MasterList()[0].owner, dead) << "its record stays until the next watcher";
  /* The next watcher takes over, and serves what was registered. */
  WatcherChild next("P");
  ASSERT_TRUE(next.ready());
  EXPECT_EQ(MasterList()[0].owner, next.pid());
  const size_t before = window.Count(WM_USER + 1);
  ASSERT_TRUE(WriteUntil(window, WM_USER + 1, before + 1));
  EXPECT_EQ(window.LastSender(), next.pid());
  EXPECT_EQ(srm.SetNotificationMsgA(h, "SpoolerStatus", window.hwnd(), WM_USER + 2, &late), 0);
}

TEST_F(HandOver, ForgedRecordsAndEntriesAreDropped) {
  WatcherChild watcher("P");
  ASSERT_TRUE(watcher.ready());
  OpenGeneric();
  TestWindow window;
  const HWND w = window.hwnd();
  /* RequestMsg: one record after another, each taken (the slot emptied)
   * before the next; only the last is served. */
  struct Forged {
    const char *what;
    DWORD flags;
    const char *item;
    const char *database;
    UINT message;
    bool unterminated; /* the item name fills its field */
  };
  const Forged records[] = {
      {"a write", 0x20002, "PageCount", "QVSVJPSRM_DB1", WM_USER + 21, false},
      {"completed by event", 0x10001, "PageCount", "QVSVJPSRM_DB1", WM_USER + 22, false},
      {"another printer's database", 0x10002, "PageCount", "QVSVJPSRM_DB2", WM_USER + 23, false},
      {"an unterminated item", 0x10002, "PageCount", "QVSVJPSRM_DB1", WM_USER + 24, true},
      {"not direct-capable", 0x10002, "SpoolerStatus", "QVSVJPSRM_DB1", WM_USER + 25, false},
      {"no such item", 0x10002, "NoSuchItem", "QVSVJPSRM_DB1", WM_USER + 26, false},
      {"a system message", 0x10002, "PageCount", "QVSVJPSRM_DB1", 0x0010, false},
      {"above the application range", 0x10002, "PageCount", "QVSVJPSRM_DB1", 0xC001, false},
      {"the one served", 0x10002, "PageCount", "QVSVJPSRM_DB1", WM_USER + 20, false},
  };
  Bare bare;
  for (const Forged &f : records) {
    SCOPED_TRACE(f.what);
    std::vector<BYTE> rec(sizeof(RequestMsgRecord), 0);
    auto *r = reinterpret_cast<RequestMsgRecord *>(rec.data());
    r->flags = f.flags;
    r->target = static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(w));
    r->message = f.message;
    r->doneEvent = 0x1234;   /* handles of no one: ignored */
    r->requestMutex = 0x5678;
    r->text = 0xDEADBEEF;
    std::memcpy(r->item, f.item, std::strlen(f.item)); /* the rest stays zero */
    if (f.unterminated) {
      std::memset(r->item, 'A', sizeof r->item);
    }
    std::memcpy(r->database, f.database, std::strlen(f.database));
    std::memset(r->printer, 'P', sizeof r->printer); /* unterminated, in every record */
    r->printer[1] = 0;
    /* A write whose pulse reached nobody (the owner was between its last
     * look and its wait) is written again, as WriteUntil does. */
    bool taken = false;
    for (int i = 0; i < 400 && !taken; ++i) {
      if (i % 100 == 0) {
        ASSERT_EQ(bare.Write("RequestMsg", rec), 0);
      }
      const std::vector<BYTE> now = bare.Read("RequestMsg");
      taken = now.size() >= 36 && pl_get32(now.data() + 32) == 0;
      if (!taken) {
        Sleep(5);
      }
    }
    EXPECT_TRUE(taken) << "the slot is emptied";
  }
  ASSERT_TRUE(window.WaitFor(WM_USER + 20));
  for (UINT m = WM_USER + 21; m <= WM_USER + 26; ++m) {
    EXPECT_EQ(window.Count(m), 0u) << m;
  }
  EXPECT_EQ(window.Count(0xC001), 0u);
  /* NotifyMsg: a count above what the bytes hold, bad messages and names,
   * and one good entry. */
  auto entry = [&](DWORD id, const char *item, UINT message, bool unterminated) {
    std::vector<BYTE> e(64, 0);
    pl_put32(e.data(), id);
    pl_put64(e.data() + 16, reinterpret_cast<uintptr_t>(w));
    pl_put32(e.data() + 24, message);
    std::memcpy(e.data() + 28, item, std::strlen(item));
    if (unterminated) {
      std::memset(e.data() + 28, 'A', 36);
    }
    return e;
  };
  std::vector<BYTE> list = Dw(99); /* count 99, four entries */
  for (const auto &e : {entry(5, "PrinterStatus", 0x10, false), entry(6, "PrinterStatus", WM_USER + 31, true),
                        entry(7, "NoSuchItem", WM_USER + 32, false), entry(8, "PrinterStatus", WM_USER + 30, false)}) {
    list.insert(list.end(), e.begin(), e.end());
  }
  ASSERT_EQ(bare.Write("NotifyMsg", Counted(list)), 0);
  /* And wakes the owner, as every writer of the list does (the write's
   * pulse may come while the owner is between its passes). */
  HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Global\\QVSVJPSRM:Dispatch:QVSVJPSRM_DB1");
  ASSERT_NE(wake, nullptr);
  SetEvent(wake);
  CloseHandle(wake);
  ASSERT_TRUE(WriteUntil(window, WM_USER + 30, 1));
  EXPECT_EQ(window.Count(WM_USER + 31), 0u);
  EXPECT_EQ(window.Count(WM_USER + 32), 0u);
}

}  // namespace
