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

/* Lock not held: the client area of a window of this process in window
 * coordinates (false for no such window). */
bool ClientArea(HWND h, RECT *inWindow);
/* h is a live window of this process created by the calling thread. */
bool IsLocalWindowOfThread(HWND h);
/* The focus and the active window of a thread of this process. */
HWND FocusOfThread(DWORD tid);
HWND ActiveOfThread(DWORD tid);

/* ---- input.cpp ----------------------------------------------------------- */

/* The calling thread took message m off its queue: a key message updates
 * the thread's own key state (GetKeyState answers the state as of the
 * last key message the thread retrieved, as Windows does). */
void KeyMessageRetrieved(const MSG *m);

/* ---- hooks.cpp ----------------------------------------------------------- */

/* The WH_GETMESSAGE hooks of the calling thread see a message GetMessage
 * or PeekMessage is about to answer (flags PM_REMOVE or PM_NOREMOVE). */
void RunGetMessageHooks(MSG *m, UINT flags);

/* ---- cursor.cpp ---------------------------------------------------------- */

/* LoadImage(IMAGE_CURSOR): a system cursor (inst NULL) or a module's
 * cursor resource. */
HANDLE LoadCursorImage(HINSTANCE inst, LPCWSTR name, int cx, int cy, UINT flags);

/* ---- images.cpp ---------------------------------------------------------- */

/* An icon (isIcon) or cursor with `hotspot` of an icon image (the header
 * of twice the height, colours, XOR pixels, AND mask) at cx x cy (0: its
 * own size); NULL with ERROR_INVALID_PARAMETER for a damaged image. */
HICON ImageToIcon(const BYTE *data, size_t size, int cx, int cy, bool isIcon, POINT hotspot);

/* ---- classes.cpp --------------------------------------------------------- */

/* Registers the system classes (the standard controls, "#32770", the
 * menu window) in this process once. */
void EnsureSystemClasses();
/* user32's own module handle (the system classes' instance). */
HINSTANCE UserModule();
/* A window was destroyed: the state the other files keep for it goes
 * (icons, help ids, scroll bars, dialog records, hover tracking). */
void WindowStateGone(HWND h);
void DefWindowStateGone(HWND h);
void DialogStateGone(HWND h);
/* h is a dialog of this process (made from a template or run by DefDlgProc). */
bool IsDialogWindow(HWND h);
/* Gives a control of a dialog the focus as the dialog manager does (an
 * edit's text selected; a focused push button looks the default). */
void DialogFocus(HWND dlg, HWND to);
void InputStateGone(HWND h);

/* ---- listbox.cpp, combobox.cpp ------------------------------------------- */

/* The notification (WM_COMMAND code) an open combo list sends its combo
 * box when a line was clicked. */
constexpr WORD kListPicked = 0x7FF0;
/* The open list of a combo box was clicked outside itself: it closes. */
void ComboListCancelled(HWND list);

/* ---- defwnd.cpp ---------------------------------------------------------- */

/* DefWindowProc's handling of the messages window.cpp leaves to the rest
 * of user32: the non-client area, activation, cursors, colours, help,
 * context menus, icons and the keys DefWindowProc acts on. */
LRESULT DefWindowExtra(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode);

/* ---- nonclient.cpp ------------------------------------------------------- */

/* What the non-client area takes off each side of a window. */
struct NcInsets {
  int left = 0, top = 0, right = 0, bottom = 0; /* totals                    */
  int frame = 0;    /* frame width (0, 1, 3 or 4)                         */
  int edge = 0;     /* client edge (0, 1 or 2)                            */
  int caption = 0;  /* caption height                                     */
  int menu = 0;     /* menu bar height                                    */
  int vscroll = 0;  /* vertical scroll bar width                          */
  int hscroll = 0;  /* horizontal scroll bar height                       */
};
NcInsets ComputeInsets(DWORD style, DWORD ex, bool menu);
NcInsets WindowInsets(HWND h);
/* WM_NCCALCSIZE: the window rectangle r becomes the client rectangle. */
void NcCalcSize(HWND h, RECT *r);
/* WM_NCHITTEST of a screen point. */
LRESULT NcHitTest(HWND h, POINT pt);
/* The window has a frame, edge, caption, menu bar or scroll bar. */
bool HasNonClient(HWND h);

/* ---- scroll.cpp ---------------------------------------------------------- */

/* Paints a window's own scroll bars (WS_VSCROLL, WS_HSCROLL) on its
 * window DC. */
void PaintWindowScrollBars(HWND h, HDC windowDc);
/* A click on a window's scroll bar (WM_NCLBUTTONDOWN with HTVSCROLL or
 * HTHSCROLL, pt in screen coordinates): the WM_VSCROLL / WM_HSCROLL it
 * means. */
void WindowScrollBarClick(HWND h, int hit, POINT pt);
/* The window was destroyed: its scroll state goes. */
void ScrollStateGone(HWND h);

/* ---- menu.cpp ------------------------------------------------------------ */

/* Paints a top-level window's menu bar in r (window DC coordinates). */
void PaintMenuBar(HWND h, HDC dc, const RECT &r);

/* ---- sysparams.cpp ------------------------------------------------------- */

/* The profile's display settings changed: read colours and metrics again. */
void ReloadDesktopSettings();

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
/* The calling thread now handles message msg for window h that another
 * process sent (not a call of its own made while handling it). */
bool ServingFromOtherProcess(HWND h, UINT msg);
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
