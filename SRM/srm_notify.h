/*
 * srm_notify.h - notification registrations: what a registration holds,
 * how it is made, started and ended, and the thread routines the item
 * table binds as the rows' event and callback hooks.
 *
 * A registration runs on a thread of its own and holds copies of what it
 * needs of its handle (session, database and user names, the rows'
 * flags), never a pointer into the handle: a thread that outlives its
 * bound at a Kill or a close is left detached, and then owns its memory
 * and a reference to the library until it ends.
 */
#ifndef SRM_NOTIFY_H
#define SRM_NOTIFY_H

#include <atomic>
#include <string>
#include <vector>

#include "srm_internal.h"

namespace srm {

/* NotificationMode: one per entry. */
enum : DWORD {
  kModeSignal = 0x1,    /* set the event, or call the routine             */
  kModeMessage = 0x2,   /* post the window message (wParam 0, lParam 0)   */
  kModeNested = 0x4,    /* the entry holds a registration of its own      */
  kModeUpdated = 0x100, /* waits on the item's "Updated" event            */
  kModeChanged = 0x200, /* waits on the item's "Changed" event            */
};

/* Bounds of the end of a registration's thread: a Kill, a close. */
inline constexpr DWORD kKillWaitMs = 3000;
inline constexpr DWORD kCloseWaitMs = 12000;
/* Memory a thread cannot get is tried again this often, this many times
 * (the stop event ends the tries). */
inline constexpr DWORD kMemoryRetryMs = 100;
inline constexpr int kMemoryTries = 50;
/* Entries of one registration: the wait limit less the stop event. */
inline constexpr DWORD kMaxEntries = 1023;

/* What a registration is for. */
enum class RegKind {
  kEvent,      /* sets the caller's events                  */
  kMessage,    /* posts the caller's window messages        */
  kCallback,   /* calls the caller's routines               */
  kDispatcher, /* the printer owner's dispatcher (NotifyMsg) */
};

/* One watched item of a registration. */
struct NotifyEntry {
  DWORD mode = 0;                       /* NotificationMode                   */
  LONG valueless = 0;                   /* callbacks: NULL and 0 for a value  */
  char item[32] = {};                   /* the item name                      */
  DWORD rowFlags = 0;                   /* its row's flags                    */
  DWORD rowSize = 0;                    /* its row's size                     */
  HANDLE event = nullptr;               /* the caller's event                 */
  HWND window = nullptr;                /* the caller's window                */
  UINT message = 0;                     /* the caller's message               */
  SrmNotifyCallback callback = nullptr; /* the caller's routine               */
  NotifyRegistration *nested = nullptr; /* mode 4: the entry's own registration */
};

/* A thread's life: running, ended (its owner frees it), or detached (it
 * frees itself and drops its library reference). */
enum : int { kRegRunning = 0, kRegEnded = 1, kRegDetached = 2 };

/* One registration. */
struct NotifyRegistration {
  RegKind kind = RegKind::kEvent;              /* what it is for                         */
  DWORD threadId = 0;                          /* its thread                             */
  HANDLE thread = nullptr;                     /* its thread's handle                    */
  HANDLE stop = nullptr;                       /* manual reset, unnamed                  */
  HANDLE ready = nullptr;                      /* set once its thread watches its items  */
  HANDLE dbMutex = nullptr;                    /* its own handle of the database mutex   */
  ULONG_PTR session = 0;                       /* the printer database session           */
  ManagerHandle handle = nullptr;              /* the handle, as callbacks receive it    */
  DWORD position = 0;                          /* nested callbacks: the item's position  */
  char database[SRM_DATABASE_NAME_BYTES] = {}; /* the printer database          */
  char user[SRM_USER_NAME_BYTES] = {};         /* the handle's user name                 */
  std::vector<NotifyEntry> entries;            /* the watched items                      */
  ThreadHook routine = nullptr;                /* what its thread runs                   */
  bool forOwner = false;                       /* made by the dispatcher                 */
  void *context = nullptr;                     /* the dispatcher's own state             */
  std::atomic<int> state{kRegRunning};         /* kReg*                                  */
  HMODULE libraryRef = nullptr;                /* held while detached                    */
};

/* The routines a row may bind (srm_items), besides those of srm_rights,
 * srm_terminate and srm_dispatch. */
DWORD WINAPI CommonEventThread(LPVOID reg);
DWORD WINAPI CommonCallbackThread(LPVOID reg);
DWORD WINAPI WatchEventThread(LPVOID reg);    /* the five-row family        */
DWORD WINAPI WatchCallbackThread(LPVOID reg); /* the five-row family        */
DWORD WINAPI MyJobsEventThread(LPVOID reg);   /* PrintingMyJob, SpoolingMyJob */

/* A new registration of kind for h, with its stop event and its own
 * database mutex handle; NULL when memory or a handle is missing. */
NotifyRegistration *NewRegistration(const SrmManager *h, RegKind kind);
/* The same from the parts of a handle (the dispatcher's copies). */
NotifyRegistration *NewRegistration(ManagerHandle handle, ULONG_PTR session, const char *database, const char *user,
                                    RegKind kind);
/* An entry for row with its wait mode (0x100 for rows with 0x1000, else
 * 0x200) and signal mode. */
NotifyEntry EntryFor(const ItemRow &row, DWORD signalMode);
/* Starts reg's thread running routine (64 KB stack) and waits (bounded)
 * until it watches its items, so that no write after the Set export goes
 * unnoticed; 0 or -33. */
LONG StartRegistration(NotifyRegistration *reg, ThreadHook routine);
/* Called by a routine once its items are subscribed. */
void MarkReady(NotifyRegistration *reg);
/* Ends reg (not linked anywhere any more): its nested registrations
 * first, then its stop event, then a wait of at most boundMs for its
 * thread.  A thread that does not end in time, or reg's own thread
 * calling this from a callback, is left detached; otherwise reg is freed. */
void EndRegistration(NotifyRegistration *reg, DWORD boundMs);
/* Frees a registration whose thread never started or has ended. */
void FreeRegistration(NotifyRegistration *reg);

/* Signals one entry's target: sets its event or posts its message.
 * False when a post failed. */
bool SignalEntry(const NotifyEntry &e);
/* Waits on handles (stop first) with the registration's stop semantics;
 * the index signalled, WAIT_TIMEOUT, or WAIT_FAILED. */
DWORD WaitSet(const std::vector<HANDLE> &handles, DWORD timeoutMs);
/* Memory for a thread, tried again while the stop event stays clear. */
bool RetryAlloc(NotifyRegistration *reg, std::vector<BYTE> *buf, size_t n);
/* True once reg's stop event is set. */
bool Stopping(const NotifyRegistration *reg);
/* The reset rule of a routine that waits on one item event: counts a
 * firing and answers true when the event was reset by hand (more than 100
 * firings within 1,000 ms). */
class FloodGuard {
 public:
  bool Fired(HANDLE event);

 private:
  DWORD count_ = 0;     /* firings since the first of this round */
  ULONGLONG first_ = 0; /* when the first one came               */
};

/* The waits of a routine that watches one item.  The item's events are
 * pulsed: a write between the routine's subscription and its first wait,
 * or one while the routine answers a firing, would reach nobody, so the
 * first wait after either is a short slice followed by a look at the
 * item's last write time (noted at the subscription and at every firing
 * answered); a write in between counts as a firing. */
class ItemWaiter {
 public:
  /* Subscribes item ("Changed", or "Updated" when updated) for reg and
   * notes its last write time; 0 or the failure. */
  LONG Open(NotifyRegistration *reg, const char *item, bool updated);
  /* WAIT_OBJECT_0 + 1 for a firing, WAIT_TIMEOUT, anything else for the
   * stop event or a failed wait. */
  DWORD Wait(DWORD timeoutMs);
  /* The wait of a routine's loop: at once when again, else until a
   * firing (counted by the reset rule); false when the registration
   * stops or the wait fails. */
  bool Next(bool again);
  HANDLE event() const { return watch_.event(); }

 private:
  NotifyRegistration *reg_ = nullptr; /* the registration          */
  ItemWatch watch_;                   /* the item's event          */
  SYSTEMTIME noted_{};                /* its last write when opened or last answered */
  bool first_ = true;                 /* the next wait looks at the item  */
  FloodGuard guard_;                  /* the reset rule             */
};

/* A routine that signals e at every firing of item's "Changed" event
 * until reg stops (item subscribed, then reg marked ready). */
DWORD RelayFirings(NotifyRegistration *reg, const NotifyEntry &e, const char *item);
/* Runs work, then answers whether item was written meanwhile (its last
 * write time moved), so that the caller runs it again at once. */
template <class Work>
bool WrittenWhile(ULONG_PTR session, const char *item, Work work) {
  SYSTEMTIME before{}, after{};
  ItemLastWrite(session, item, &before);
  work();
  return ItemLastWrite(session, item, &after) == SDB_OK && CompareTimes(after, before) != 0;
}

/* CloseManager's end of every registration of h (stop events first, then
 * up to 12 s for each thread) and of the ids h handed to the owner. */
void EndRegistrations(SrmManager *h);
/* Registration threads left detached that still run. */
LONG DetachedThreads();

}  // namespace srm

#endif /* SRM_NOTIFY_H */
