/*
 * support.cpp - the watcher's test fixture (support.h).
 */
#include "support.h"

#include <chrono>
#include <algorithm>
#include <cstring>

#include "pl/utf.h"

namespace pwdtest {

namespace {

// Runs the watcher inside the test process, records its writes on their way to the real update
// function, and lets a test wait for the watch threads. SetUp fills the shared pwd::State, puts
// RecordingUpdate in the update slot and hooks OnHandled; TearDown undoes this after stopping the
// watches. gMu guards the records that tests and watch threads share, and gCv wakes waiters. To
// wait for a reaction, call MarkHandled, trigger the change, then call WaitHandled.
std::mutex gMu;
std::condition_variable gCv;
std::vector<Write> gWrites;       /* every write, in order       */
std::vector<DWORD> gHandled;      /* flags of each handling      */
size_t gHandledMark = 0;          /* handlings before the mark   */
PFN_UpdatePrinterStatusA gRealUpdate = nullptr;

SrmStatus WINAPI RecordingUpdate(ManagerHandle h, LPCSTR item, LPCVOID data, DWORD len) {
  {
    // The lock covers the recording only and is released before the real call, so a slow update
    // does not hold up OnHandled or a waiting test. A write is recorded even if the real update
    // then fails.
    std::lock_guard<std::mutex> lk(gMu);
    const BYTE *p = static_cast<const BYTE *>(data);
    gWrites.push_back({item, std::vector<BYTE>(p, p + len)});
  }
  return gRealUpdate(h, item, data, len);
}

void OnHandled(pwd::PrinterWatch *, DWORD flags) {
  std::lock_guard<std::mutex> lk(gMu);
  gHandled.push_back(flags);
  gCv.notify_all();
}

// Handles opened by Reader; the fixture owns them and TearDown closes them, so tests must not.
std::vector<ManagerHandle> gReaders;

}  // namespace

void WatcherTest::SetUp() {
  SuiteTest::SetUp();
  srmtest::MakeSuiteDriver();
  pwd::State &g = pwd::G();
  OSVERSIONINFOA v{};
  // GetVersionExA requires the size to be filled in first and fails without it.
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  g.os = pwd::ServerOS{v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion};
  ASSERT_TRUE(pwd::pwd_BindRequestManager(&g.srm));
  // Must be saved before the next line replaces it; in the other order RecordingUpdate would call
  // itself without end.
  gRealUpdate = g.srm.update;
  g.srm.update = RecordingUpdate;
  g.threadsStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&g.lock);
  g.lockMade = true;
  g.settings = pwd::Settings{};
  g.suiteDir = srmtest::kSuiteDir;
  pwd::gHandledHook = OnHandled;
  ASSERT_TRUE(pwd::pwd_AllocPrinterTable(0));
  ASSERT_TRUE(pwd::pwd_AllocPortTable());
  g.suspended = false;
}

void WatcherTest::TearDown() {
  // Comes first because the steps below free the tables, the lock and the stop event.
  StopWatches();
  pwd::State &g = pwd::G();
  for (ManagerHandle h : gReaders) {
    srm.CloseManager(h);
  }
  gReaders.clear();
  pwd::gHandledHook = nullptr;
  pwd::pwd_FreePrinterTable();
  pwd::pwd_FreePortTable();
  DeleteCriticalSection(&g.lock);
  g.lockMade = false;
  CloseHandle(g.threadsStop);
  g.threadsStop = nullptr;
  // Puts the bound pointer back so that the unbind gets the table as the bind left it.
  g.srm.update = gRealUpdate;
  pwd::pwd_UnbindRequestManager(&g.srm);
  SuiteTest::TearDown();
}

void WatcherTest::AddPrinter(const std::string &name, const std::string &port, DWORD attributes) {
  // Closing the spooler handle does not delete the printer.
  ClosePrinter(srmtest::AddPrinter(name, srmtest::kSuiteDriver, port, attributes));
}

void WatcherTest::StartWatches() {
  pwd::State &g = pwd::G();
  size_t started = 0;
  if (g.tcpPorts.empty()) {
    g.tcpPorts = pwd::pwd_ListTcpIpPorts();
  }
  const std::vector<pwd::PrinterRecord> printers = pwd::pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL);
  EnterCriticalSection(&g.lock);
  for (const pwd::PrinterRecord &r : printers) {
    if (r.ordinary) {
      const size_t slot = pwd::pwd_TakeSlot();
      EXPECT_TRUE(pwd::pwd_StartPrinterWatch(slot, r)) << r.printerName;
      ++g.watched;
      ++started;
    }
  }
  LeaveCriticalSection(&g.lock);
  /* Until every thread is armed (a guard against a hang). */
  std::unique_lock<std::mutex> lk(gMu);
  EXPECT_TRUE(gCv.wait_for(lk, std::chrono::seconds(60), [&] {
    return static_cast<size_t>(std::count(gHandled.begin(), gHandled.end(), 0u)) >= started;
  }));
}

void WatcherTest::StopWatches() {
  // Slots are collected first, so no watch is stopped while ForEachWatch is still iterating.
  std::vector<size_t> slots;
  pwd::ForEachWatch([&](size_t slot, pwd::PrinterWatch *) { slots.push_back(slot); });
  for (size_t s : slots) {
    pwd::pwd_StopPrinterWatch(s);
  }
}

// Matches the item name only; a Write holds no printer, so writes of one item to several printers
// come back together, in order.
std::vector<Write> WatcherTest::WritesOf(const std::string &item) {
  std::lock_guard<std::mutex> lk(gMu);
  std::vector<Write> out;
  for (const Write &w : gWrites) {
    if (w.item == item) {
      out.push_back(w);
    }
  }
  return out;
}

void WatcherTest::ClearWrites() {
  std::lock_guard<std::mutex> lk(gMu);
  gWrites.clear();
}

void WatcherTest::MarkHandled() {
  std::lock_guard<std::mutex> lk(gMu);
  gHandledMark = gHandled.size();
}

// A match moves the mark just past itself, so each handling satisfies one wait at most. With flags
// {0, 4, 1, 4} and the mark at 0, WaitHandled(4) stops at index 1 and sets the mark to 2; the next
// one passes over the 1 and stops at index 3. A handling with flags 0 never matches. After 60
// seconds without a match the answer is false and the mark stays.
bool WatcherTest::WaitHandled(DWORD flags) {
  std::unique_lock<std::mutex> lk(gMu);
  /* A guard against a hang, not a timing assumption. */
  return gCv.wait_for(lk, std::chrono::seconds(60), [&] {
    for (size_t i = gHandledMark; i < gHandled.size(); ++i) {
      if (gHandled[i] & flags) {
        gHandledMark = i + 1;
        return true;
      }
    }
    return false;
  });
}

ManagerHandle WatcherTest::Reader(const char *printer) {
  ManagerHandle h = Open(printer, SRM_KIND_PROVIDER);
  gReaders.push_back(h);
  return h;
}

// Each call opens another reader handle, kept until TearDown. A failed read is reported as a test
// failure but does not stop the test.
std::vector<BYTE> WatcherTest::Read(const char *printer, const char *item) {
  std::vector<BYTE> out;
  EXPECT_EQ(srm.ReadBytes(Reader(printer), item, &out), 0) << item;
  return out;
}

DWORD WatcherTest::ReadDword(const char *printer, const char *item) {
  DWORD v = 0;
  EXPECT_EQ(srm.ReadDword(Reader(printer), item, &v), 0) << item;
  return v;
}

HANDLE WatcherTest::OpenSpooler(const std::string &printer) {
  // A local copy, because OpenPrinterW takes a non-const name pointer.
  std::u16string name = pl::Utf8ToUtf16(printer);
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(name.data(), &h, &d)) << printer;
  return h;
}

}  // namespace pwdtest
