/*
 * road_support.cpp - the test window, the responder, the watcher child,
 * access lists and the bare database view of road_support.h.
 */
#include "road_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pl/clock.h"
#include "pl/le.h"
#include "pl/msgorigin.h"
#include "sdb_client.h"
#include "user32.h"

namespace srmtest {

namespace {

/* The events between a test and its watcher child. */
constexpr const char *kWatcherUp = "Global\\SrmTest:WatcherUp";
constexpr const char *kWatcherEnd = "Global\\SrmTest:WatcherEnd";

HANDLE NamedEvent(const char *name) {
  SECURITY_DESCRIPTOR sd{};
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  return CreateEventA(&sa, TRUE, FALSE, name);
}

}  // namespace

/* The watcher stand-in: a kind-6 handle of args[0] until told to end. */
PL_CHILD_MAIN(srm_watcher) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  const DWORD kind = args.size() > 1 ? static_cast<DWORD>(std::stoul(args[1])) : SRM_KIND_WATCHER;
  const LONG rc = srm.OpenManagerExA(args[0].c_str(), "QVSVJPPWD", kind, &h);
  std::printf("open %ld\n", static_cast<long>(rc));
  SetWatcherReady();
  HANDLE up = NamedEvent(kWatcherUp), end = NamedEvent(kWatcherEnd);
  SetEvent(up);
  WaitForSingleObject(end, 120000);
  srm.CloseManager(h);
  srm.Unload();
  return rc == 0 ? 0 : 1;
}

/* ---- TestWindow ---- */

TestWindow::TestWindow(const char16_t *cls, UINT destroyOn) : cls_(cls), destroyOn_(destroyOn) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return ready_; });
}

TestWindow::~TestWindow() {
  if (hwnd_ && IsWindow(hwnd_)) {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
  PostThreadMessageW(tid_, WM_QUIT, 0, 0);
  thread_.join();
}

LRESULT CALLBACK TestWindow::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<TestWindow *>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (self && m >= WM_USER) {
    {
      std::lock_guard<std::mutex> lk(self->mu_);
      self->got_.push_back(m);
      self->lastSender_ = pl::CurrentMessageOrigin().pid;
    }
    self->cv_.notify_all();
    if (m == self->destroyOn_) {
      DestroyWindow(w);
    }
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

void TestWindow::Run() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls_.c_str();
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, cls_.c_str(), u"test", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard<std::mutex> lk(mu_);
    hwnd_ = w;
    tid_ = GetCurrentThreadId();
    ready_ = true;
  }
  cv_.notify_all();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
}

bool TestWindow::WaitFor(UINT message, size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                      [&] { return static_cast<size_t>(std::count(got_.begin(), got_.end(), message)) >= count; });
}

size_t TestWindow::Count(UINT message) {
  std::lock_guard<std::mutex> lk(mu_);
  return static_cast<size_t>(std::count(got_.begin(), got_.end(), message));
}

DWORD TestWindow::LastSender() {
  std::lock_guard<std::mutex> lk(mu_);
  return lastSender_;
}

void TestWindow::Destroy() {
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  for (int i = 0; i < 2000 && IsWindow(hwnd_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/* ---- Responder ---- */

Responder::Responder(Srm &srm, const char *printer, LONG answer, HANDLE gate)
    : srm_(srm), answer_(answer), gate_(gate) {
  EXPECT_EQ(srm_.OpenManagerExA(printer, nullptr, SRM_KIND_PROVIDER, &h_), 0);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const char *items[2] = {"ReadRequest", "WriteRequest"};
  for (int i = 0; i < 2; ++i) {
    events_[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(srm_.SetNotificationEventA(h_, items[i], events_[i], &regs_[i]), 0);
  }
  thread_ = std::thread([this] { Run(); });
}

Responder::~Responder() {
  SetEvent(stop_);
  thread_.join();
  srm_.KillNotificationEvent(h_, regs_[0]);
  srm_.KillNotificationEvent(h_, regs_[1]);
  srm_.CloseManager(h_);
  for (HANDLE e : {stop_, events_[0], events_[1]}) {
    CloseHandle(e);
  }
}

void Responder::Run() {
  const char *items[2] = {"ReadRequest", "WriteRequest"};
  for (;;) {
    const HANDLE all[3] = {stop_, events_[0], events_[1]};
    const DWORD w = WaitForMultipleObjects(3, all, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1 && w != WAIT_OBJECT_0 + 2) {
      return;
    }
    const int i = static_cast<int>(w - WAIT_OBJECT_0 - 1);
    char text[32] = {};
    DWORD got = 0;
    srm_.GetPrinterStatusA(h_, items[i], text, sizeof text, &got);
    std::vector<BYTE> value;
    std::string name(text);
    if (!name.empty()) {
      /* A "W" item or a direct item: its value as it is now. */
      srm_.ReadBytes(h_, name.c_str(), &value);
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      seen_.push_back(std::string(i == 0 ? "read:" : "write:") + name);
      lastValue_ = value;
    }
    cv_.notify_all();
    if (gate_) {
      const HANDLE both[2] = {stop_, gate_};
      if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        return;
      }
    }
    srm_.WriteDword(h_, "RWResult", static_cast<DWORD>(answer_));
    cv_.notify_all();
  }
}

std::vector<std::string> Responder::Seen() {
  std::lock_guard<std::mutex> lk(mu_);
  return seen_;
}

std::vector<BYTE> Responder::LastValue() {
  std::lock_guard<std::mutex> lk(mu_);
  return lastValue_;
}

bool Responder::WaitRequests(size_t n, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return seen_.size() >= n; });
}

/* ---- WatcherChild ---- */

WatcherChild::WatcherChild(const char *printer, DWORD kind) {
  HANDLE up = NamedEvent(kWatcherUp), end = NamedEvent(kWatcherEnd);
  ResetEvent(up);
  ResetEvent(end);
  child_ = pl::test::RunChild("srm_watcher", {printer, std::to_string(kind)},
                              {.timeoutSeconds = 120, .wait = false});
  running_ = child_.pid > 0;
  ready_ = running_ && WaitForSingleObject(up, 30000) == WAIT_OBJECT_0;
  CloseHandle(up);
  CloseHandle(end);
}

WatcherChild::~WatcherChild() {
  if (running_) {
    Stop();
  }
}

void WatcherChild::Stop() {
  HANDLE end = NamedEvent(kWatcherEnd);
  SetEvent(end);
  auto r = pl::test::WaitChild(child_, 60);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  CloseHandle(end);
  running_ = false;
}

void WatcherChild::Kill() {
  pl::test::KillChild(child_);
  running_ = false;
}

/* ---- access lists ---- */

std::vector<BYTE> AclOf(std::initializer_list<Ace> aces) {
  std::vector<std::pair<Ace, PSID>> sids;
  DWORD size = sizeof(ACL);
  for (const Ace &a : aces) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(a.sid, &sid)) << a.sid;
    sids.push_back({a, sid});
    size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  }
  std::vector<BYTE> acl(size);
  PACL p = reinterpret_cast<PACL>(acl.data());
  EXPECT_TRUE(InitializeAcl(p, size, ACL_REVISION));
  for (const auto &[a, sid] : sids) {
    EXPECT_TRUE(a.allow ? AddAccessAllowedAceEx(p, ACL_REVISION, a.flags, a.mask, sid)
                        : AddAccessDeniedAceEx(p, ACL_REVISION, a.flags, a.mask, sid));
    LocalFree(sid);
  }
  return acl;
}

/* ---- Bare ---- */

Bare::Bare(const char *database) {
  EXPECT_EQ(SdbGuarded([&] { return SdbOpenDatabase(database, &session); }), 0) << database;
}

Bare::~Bare() {
  SdbGuarded([&] { return SdbCloseDatabase(session); });
}

LONG Bare::Write(const char *item, const std::vector<BYTE> &v) {
  return SdbGuarded([&] { return SdbWriteItem(session, item, v.data(), static_cast<LONG>(v.size())); });
}

std::vector<BYTE> Bare::Read(const char *item) {
  LONG need = 0;
  SdbGuarded([&] { return SdbReadItem(session, item, nullptr, 0, &need); });
  std::vector<BYTE> v(need > 0 ? static_cast<size_t>(need) : 0);
  LONG got = 0;
  if (!v.empty()) {
    SdbGuarded([&] { return SdbReadItem(session, item, v.data(), need, &got); });
  }
  return v;
}

DWORD Bare::Subscribed(const char *item) {
  SdbItemInfo info{};
  SdbGuarded([&] { return SdbGetItemInfo(session, item, &info); });
  return static_cast<DWORD>(info.flags) & 7u;
}

bool DriveClock(const std::atomic<bool> &done, uint64_t limitMs) {
  for (int i = 0; i < 60000 && !done.load(); ++i) {
    if (!pl::ClockAdvanceToNextDeadline(limitMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1)); /* a server call, not a wait */
    }
  }
  if (!done.load()) {
    pl::ClockSetVirtual(false);
  }
  return done.load();
}

std::vector<BYTE> Counted(const std::vector<BYTE> &bytes) {
  std::vector<BYTE> v(4 + bytes.size());
  pl_put32(v.data(), static_cast<DWORD>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), v.begin() + 4);
  return v;
}

void NextMillisecond() {
  auto ms = [] {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
  };
  const ULONGLONG at = ms();
  while (ms() == at) {
    Sleep(1);
  }
}

std::vector<BYTE> Dw(DWORD v) {
  std::vector<BYTE> b(4);
  pl_put32(b.data(), v);
  return b;
}

}  // namespace srmtest
