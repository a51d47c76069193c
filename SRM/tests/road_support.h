/*
 * road_support.h - what the request, notification, termination and
 * rights road tests share beyond fixture.h: a window on a thread of its
 * own that records the messages it gets (and who posted them), a
 * responder that serves ReadRequest and WriteRequest as a monitor-less
 * printer's server would, the status watcher stand-in in a child process,
 * access lists built from SIDs, and the bare view of a printer database.
 */
#ifndef SRM_TESTS_ROAD_SUPPORT_H
#define SRM_TESTS_ROAD_SUPPORT_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fixture.h"

namespace srmtest {

/* A top-level window of class cls on its own thread with a message loop;
 * messages from WM_USER up are recorded with the process that posted
 * them.  A message in destroyOn (when nonzero) destroys the window. */
class TestWindow {
 public:
  explicit TestWindow(const char16_t *cls = u"SrmTestWindow", UINT destroyOn = 0);
  ~TestWindow();
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;

  HWND hwnd() const { return hwnd_; }
  /* Waits (real time, bounded) until message arrived count times. */
  bool WaitFor(UINT message, size_t count = 1, DWORD timeoutMs = 20000);
  /* How often message arrived so far. */
  size_t Count(UINT message);
  /* The process that posted the last message (0: none). */
  DWORD LastSender();
  /* Destroys the window (on its thread) and waits until it is gone. */
  void Destroy();

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
  void Run();
  std::u16string cls_;
  UINT destroyOn_;
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<UINT> got_;
  DWORD lastSender_ = 0;
  bool ready_ = false;
};

/* Serves ReadRequest and WriteRequest of one printer with a handle of its
 * own: every request text (item name) is noted, with the value the item
 * named holds at that moment, and answer is written to RWResult (once
 * gate, when given, is set). */
class Responder {
 public:
  Responder(Srm &srm, const char *printer, LONG answer, HANDLE gate = nullptr);
  ~Responder();
  /* The texts seen so far ("read:ITEM" or "write:ITEM"). */
  std::vector<std::string> Seen();
  /* The bytes the requested item held when its request came (the last). */
  std::vector<BYTE> LastValue();
  /* Waits until n requests came (real time, bounded). */
  bool WaitRequests(size_t n, DWORD timeoutMs = 20000);

 private:
  void Run();
  Srm &srm_;
  ManagerHandle h_ = nullptr;
  LONG answer_;
  HANDLE gate_;
  HANDLE stop_ = nullptr;
  HANDLE events_[2] = {};
  SrmRegistration regs_[2] = {};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
  std::vector<BYTE> lastValue_;
};

/* The status watcher stand-in in a child process of this test program:
 * a kind-6 handle of printer (the owner, with its dispatcher; another
 * kind when asked) until Stop; Kill ends the process abruptly. */
class WatcherChild {
 public:
  explicit WatcherChild(const char *printer, DWORD kind = SRM_KIND_WATCHER);
  ~WatcherChild();
  /* True once the child's handle is open. */
  bool ready() const { return ready_; }
  DWORD pid() const { return static_cast<DWORD>(child_.pid); }
  void Stop();
  void Kill();

 private:
  pl::test::ChildResult child_;
  bool ready_ = false;
  bool running_ = false;
};

/* One access-control entry: allowed or denied, its flags, its mask and
 * its SID as text ("S-1-1-0" or an alias such as "BA"). */
struct Ace {
  bool allow;
  BYTE flags;
  DWORD mask;
  const char *sid;
};
/* The bytes of an access list of aces. */
std::vector<BYTE> AclOf(std::initializer_list<Ace> aces);

/* A bare session on a printer database, as another process sees it. */
class Bare {
 public:
  explicit Bare(const char *database = "QVSVJPSRM_DB1");
  ~Bare();
  LONG Write(const char *item, const std::vector<BYTE> &v);
  std::vector<BYTE> Read(const char *item);
  /* The item's subscription mask (SdbItemInfo.flags & 7). */
  DWORD Subscribed(const char *item);
  ULONG_PTR session = 0;
};

/* Drives the virtual clock from deadline to deadline (never past
 * limitMs) while another thread works, until done; waits that come
 * between its calls to the server are met as they park.  False when done
 * did not come within a minute of real time: the clock is then made real
 * again, so that the threads it held end within their own bounds and the
 * test fails instead of hanging. */
bool DriveClock(const std::atomic<bool> &done, uint64_t limitMs);

/* A counted value {length, bytes}. */
std::vector<BYTE> Counted(const std::vector<BYTE> &bytes);
/* Little-endian DWORD bytes. */
std::vector<BYTE> Dw(DWORD v);
/* Returns once the clock shows a later millisecond than at the call.  The
 * server stamps writes in whole milliseconds: a registration thread that
 * was between two waits when a write's pulse came finds the write by its
 * later stamp only, so a test that writes again right after a
 * notification first moves on to the next millisecond. */
void NextMillisecond();

}  // namespace srmtest

#endif /* SRM_TESTS_ROAD_SUPPORT_H */
