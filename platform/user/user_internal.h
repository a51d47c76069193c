/*
 * user_internal.h - what the files of user32 share among themselves.
 *
 *   shared.cpp     a file of the run directory mapped into every process,
 *                  locked across processes (SharedFile)
 *   wintable.cpp   the machine's table of windows: handles, owners,
 *                  classes and titles every process can see
 *   atom.cpp       the global and the user atom tables, registered messages
 *   window.cpp     classes and windows of this process
 *   queue.cpp      per-thread message queues, sending, posting, timers
 *   transport.cpp  messages to and from other processes
 *   station.cpp    window stations and desktops
 *
 * Lock order: the kernel's store lock, then a queue's lock, then the
 * window lock (window.cpp), then a shared table's lock; never the other
 * way round.  No lock is held while a window procedure runs.
 */
#ifndef PL_USER_INTERNAL_H
#define PL_USER_INTERNAL_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel32.h"
#include "pl/msgorigin.h"
#include "user32.h"

namespace pl::user {

/* ---- shared.cpp ---------------------------------------------------------- */

/* A fixed-size file of the run directory, mapped shared; Lock() excludes
 * the other threads of this process and every other process (a file lock,
 * released by the system when a process dies). */
class SharedFile {
 public:
  /* Opens (creating, zero-filled) run/<name> of `size` bytes; false on a
   * host failure (the mapping then stays null). */
  bool Open(const char *name, size_t size);
  void *Base() const { return base_; }
  void Lock();
  void Unlock();

 private:
  std::mutex mu_;        /* the threads of this process                   */
  int fd_ = -1;          /* the open file                                 */
  void *base_ = nullptr; /* the mapping                                   */
};

/* Scoped SharedFile lock. */
class SharedLock {
 public:
  explicit SharedLock(SharedFile &f) : f_(f) { f_.Lock(); }
  ~SharedLock() { f_.Unlock(); }
  SharedLock(const SharedLock &) = delete;
  SharedLock &operator=(const SharedLock &) = delete;

 private:
  SharedFile &f_;
};

/* Whether process pid still runs the program it ran when it started at
 * `start` (clock ticks since boot; 0 = any start). */
bool ProcessAlive(uint32_t pid, uint64_t start);
/* This process's start time, as ProcessAlive compares it. */
uint64_t OwnStartTime();

/* ---- wintable.cpp -------------------------------------------------------- */

/* Flags of a window in the table. */
constexpr uint32_t kWndTopLevel = 0x1;    /* no parent (desktop child)        */
constexpr uint32_t kWndMessageOnly = 0x2; /* parent HWND_MESSAGE              */
constexpr uint32_t kWndVisible = 0x4;     /* WS_VISIBLE                       */

/* Longest class name and title the table keeps (characters). */
constexpr size_t kTableNameMax = 256;
constexpr size_t kTableTitleMax = 254;

/* One window as every process sees it (fixed-width: 32- and 64-bit
 * processes share the table). */
struct SharedWnd {
  uint32_t hwnd;     /* the handle value; 0 = free slot                     */
  uint32_t gen;      /* generation of the slot (survives freeing)          */
  uint32_t pid;      /* owning process                                     */
  uint32_t tid;      /* creating thread                                    */
  uint32_t flags;    /* kWnd* bits                                         */
  uint32_t parent;   /* parent handle value, 0 for top-level               */
  uint32_t desktop;  /* desktop number (station.cpp)                       */
  uint32_t seq;      /* creation order in the machine                      */
  uint64_t start;    /* owner's start time (ProcessAlive)                  */
  uint16_t clsLen;   /* characters in cls                                  */
  uint16_t titleLen; /* characters in title                                */
  char16_t cls[kTableNameMax];     /* class name                           */
  char16_t title[kTableTitleMax];  /* title (first kTableTitleMax chars)   */
};
static_assert(sizeof(SharedWnd) == 40 + 2 * kTableNameMax + 2 * kTableTitleMax + 4, "fixed layout");

uint32_t HwndValue(HWND h);
HWND HwndOf(uint32_t v);
/* Enters a new window (proto's pid, tid, flags, parent, class, title) and
 * answers its handle; NULL with ERROR_NO_SYSTEM_RESOURCES when full. */
HWND TableAdd(const SharedWnd &proto);
void TableRemove(HWND h);
/* Changes a window's record under the table lock. */
void TableUpdate(HWND h, const std::function<void(SharedWnd &)> &fn);
/* The record of h if h is a window of this desktop; checkAlive also
 * makes sure its owner still runs (a dead owner's windows are removed on
 * the way). */
bool TableGet(HWND h, SharedWnd *out, bool checkAlive = true);
/* Live windows of this desktop whose record passes `want`, newest first. */
std::vector<SharedWnd> TableList(const std::function<bool(const SharedWnd &)> &want);
/* Removes every window of process pid (it died). */
void TableRemoveProcess(uint32_t pid);
void SetRecordText(char16_t *dst, uint16_t *len, size_t max, std::u16string_view s);

/* ---- atom.cpp ------------------------------------------------------------ */

enum class AtomTable { Global, User };
/* Adds (count + 1) or finds a name; integer atoms "#n" / MAKEINTATOM pass
 * through.  0 with a last error on bad input or a full table. */
ATOM AtomAdd(AtomTable t, std::u16string_view name, bool pin);
ATOM AtomFind(AtomTable t, std::u16string_view name);
bool AtomName(AtomTable t, ATOM a, std::u16string *out);
bool AtomDelete(AtomTable t, ATOM a);
/* A name argument of the Win32 interface: a string or MAKEINTATOM. */
std::u16string NameArg(LPCWSTR s);

/* ---- window.cpp ---------------------------------------------------------- */

/* What a queue needs of a window of this process. */
struct LocalWnd {
  WNDPROC proc;  /* current procedure             */
  bool unicode;  /* it takes UTF-16 texts         */
  DWORD tid;     /* owning thread                 */
};
bool FindLocalWindow(HWND h, LocalWnd *out);
/* Calls the window's current procedure, converting texts of the few text
 * messages when the caller's character set differs. */
LRESULT CallWindow(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerUnicode);
/* h is filter or a descendant of filter (both of this process). */
bool WindowMatches(HWND filter, HWND h);
/* First window of thread tid needing WM_PAINT that passes filter. */
HWND PaintWindow(DWORD tid, HWND filter);
/* The thread ended: its windows go without messages. */
void DropThreadWindows(DWORD tid);
/* A window was destroyed: its timers and posted messages go (queue.cpp). */
void WindowGone(DWORD tid, HWND h);

/* ---- paint.cpp ----------------------------------------------------------- */

/* BeginPaint's DC, after the window was validated (ps holds rcPaint and
 * fErase): sends WM_NCPAINT and WM_ERASEBKGND, invalidates the children
 * it paints over. */
HDC PaintDc(HWND h, PAINTSTRUCT *ps);
BOOL EndPaintDc(HWND h, const PAINTSTRUCT *ps);
/* DefWindowProc's WM_ERASEBKGND and WM_NCPAINT. */
LRESULT EraseBackground(HWND h, HDC hdc);
void PaintFrame(HWND h);
/* A destroyed window's surface goes. */
void SurfaceGone(HWND h);

/* ---- queue.cpp ----------------------------------------------------------- */

/* The answer to a message from another process: result, success, and
 * the bytes that go back (the text of a WM_GETTEXT). */
using PeerReply = std::function<void(LRESULT, bool, const std::vector<BYTE> &)>;
/* Delivers a message from another process into a queue: the window h's
 * thread, or thread tid for a thread message (h NULL).  reply == nullptr:
 * posted; otherwise sent, and reply(result, ok) is called exactly once
 * (ok false when the thread ends first).  WM_COPYDATA arrives as payload
 * and copyData (its dwData).  False when no such window or queue. */
bool DeliverToThread(DWORD tid, HWND h, UINT msg, WPARAM wp, LPARAM lp, const MessageOrigin &origin,
                     std::vector<BYTE> payload, ULONG_PTR copyData, PeerReply reply);
/* Queue count bump when a window of thread tid becomes (in)valid. */
void PaintCountChanged(DWORD tid, int delta);
/* Whether a message carries a pointer (refused across processes and when
 * posted); marshalled: the layer copies it across processes. */
bool PointerMessage(UINT msg, bool *marshalled);
/* An answer the calling thread awaits from elsewhere (another process):
 * Await serves the thread's own sent messages meanwhile and answers false
 * with ERROR_TIMEOUT after timeoutMs of the layer clock, or with the last
 * error Complete gave when the peer failed. */
struct PendingReply;
std::shared_ptr<PendingReply> NewPendingReply();
void CompletePendingReply(const std::shared_ptr<PendingReply> &p, LRESULT result, DWORD error);
bool AwaitPendingReply(const std::shared_ptr<PendingReply> &p, DWORD timeoutMs, LRESULT *result);

/* ---- transport.cpp ------------------------------------------------------- */

/* Starts this process's listener once (before its first window appears). */
bool EnsureListener();
/* Posts to / sends to a window of another process. */
bool RemotePost(const SharedWnd &to, UINT msg, WPARAM wp, LPARAM lp);
/* Sends and waits (serving this thread's queue meanwhile), at most
 * timeoutMs of the layer clock; notify: no answer awaited. */
bool RemoteSend(const SharedWnd &to, UINT msg, WPARAM wp, LPARAM lp, bool unicode, DWORD timeoutMs, bool notify,
                LRESULT *result);

/* ---- station.cpp --------------------------------------------------------- */

/* Desktop number of this process: 0 interactive, 1 a service's. */
uint32_t OwnDesktop();

}  // namespace pl::user

#endif /* PL_USER_INTERNAL_H */
