/*
 * thread.cpp - threads: CreateThread and its handle (waitable, signalled
 * at the thread's end), suspended start, exit codes, priorities, the
 * pseudo-handles, and what the layer does when a thread ends (abandon its
 * mutexes, give back its waiter slot).
 */
#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kernel32.h"
#include "kernel/module.h"
#include "kernel/process.h"
#include "kernel/sync.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "pl/syscalls.h"
#include "pl/thread.h"
#include "pl/waitable.h"

namespace {

pl::SysCall g_sys[] = {
    {"pthread_create", (void *)&::pthread_create, nullptr},
    {"setpriority", (void *)&::setpriority, nullptr},
    {"getpriority", (void *)&::getpriority, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osPthreadCreate \
  ((int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))g_sys[0].current)
#define osSetpriority ((int (*)(int, id_t, int))g_sys[1].current)
#define osGetpriority ((int (*)(int, id_t))g_sys[2].current)

/* Every thread gets at least this much stack. */
constexpr size_t kMinStack = 1u << 20;
/* Pseudo-handles. */
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

/* Nice values the lowered priorities are applied as. */
int NiceOf(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    default: return 0;
  }
}

bool ValidPriority(int p) { return (p >= -2 && p <= 2) || p == -15 || p == 15; }

thread_local std::shared_ptr<pl::ThreadObject> t_self; /* the calling thread's object */

/* A FreeLibraryAndExitThread under way on a thread of CreateThread: the
 * module is freed once the thread's frames are unwound. */
struct PendingExit {
  bool layerThread = false; /* the thread runs ThreadMain             */
  bool exiting = false;     /* FreeLibraryAndExitThread was called    */
  HMODULE module = nullptr; /* the module to free                     */
  DWORD code = 0;           /* the exit code                          */
};
thread_local PendingExit t_exit;

/* Runs during the unwinding of a FreeLibraryAndExitThread, in ThreadMain's
 * frame, after every frame of the thread's own code: frees the module,
 * then ends the thread in the layer. */
struct ExitAtUnwind {
  ~ExitAtUnwind() {
    if (!t_exit.exiting) {
      return;
    }
    if (t_exit.module) {
      FreeLibrary(t_exit.module);
    }
    pl::EndCurrentThread(t_exit.code);
  }
};

/* The object of the current process for the -1 pseudo-handle: it never
 * signals while the process can still wait on it. */
class SelfProcess : public pl::LocalWaitable {
 public:
  pl::ObjKind Kind() const override { return pl::ObjKind::Process; }
  bool WaitCheck(const pl::WaitCtx &) override { return false; }
};

struct StartArgs {
  std::shared_ptr<pl::ThreadObject> self;
};

void *ThreadMain(void *p) {
  std::unique_ptr<StartArgs> a(static_cast<StartArgs *>(p));
  std::shared_ptr<pl::ThreadObject> self = a->self;
  a.reset();
  t_self = self;
  {
    std::unique_lock<std::mutex> lk(self->gate);
    self->tid = pl::CurrentTid();
    self->started.notify_all();
    self->started.wait(lk, [&] { return self->suspendCount == 0; });
  }
  t_exit.layerThread = true;
  DWORD rc;
  {
    ExitAtUnwind atUnwind;
    rc = self->start(self->param);
  }
  pl::EndCurrentThread(rc);
  return nullptr;
}

}  // namespace

namespace pl {

ThreadObject::~ThreadObject() = default;

bool ThreadObject::WaitCheck(const WaitCtx &) { return ended; }

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!t_self) {
    t_self = std::make_shared<ThreadObject>();
    t_self->tid = CurrentTid();
  }
  return t_self;
}

std::shared_ptr<ThreadObject> ThreadOfHandle(HANDLE h) {
  if (h == kCurrentThread) {
    return CurrentThreadObject();
  }
  auto t = HandleObjectAs<ThreadObject>(h, ObjKind::Thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return t;
}

void EndCurrentThread(DWORD code) {
  std::shared_ptr<ThreadObject> self = CurrentThreadObject();
  WaitThreadEnded();
  if (StoreAttach()) {
    StoreGuard g;
    StoreAbandonMutexes(CurrentPid(), CurrentTid());
    self->exitCode = code;
    self->ended = true;
    self->WakeAll();
  }
  ClockThreadEnded();
}

void ThreadObject::WakeAll() { WakeAllLocked(); }

std::shared_ptr<KObject> ResolveWaitHandle(HANDLE h) {
  if (h == kCurrentThread) {
    return CurrentThreadObject();
  }
  if (h == kCurrentProcess) {
    static std::shared_ptr<KObject> self = std::make_shared<SelfProcess>();
    return self;
  }
  return HandleObject(h);
}

}  // namespace pl

PLAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                                 LPDWORD lpThreadId) {
  (void)lpThreadAttributes;
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!pl::StoreAttach()) {
    return nullptr;
  }
  auto t = std::make_shared<pl::ThreadObject>();
  t->start = lpStartAddress;
  t->param = lpParameter;
  t->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE h = pl::NewHandle(t);
  if (!h) {
    return nullptr;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t stack = dwStackSize > kMinStack ? dwStackSize : kMinStack;
  stack = (stack + 0xFFFF) & ~static_cast<size_t>(0xFFFF);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t pt;
  auto *args = new StartArgs{t};
  int rc = osPthreadCreate(&pt, &attr, ThreadMain, args);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete args;
    CloseHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    /* The id is known once the thread runs (a suspended one waits at its gate). */
    std::unique_lock<std::mutex> lk(t->gate);
    t->started.wait(lk, [&] { return t->tid != 0; });
  }
  if (lpThreadId) {
    *lpThreadId = t->tid;
  }
  return h;
}

PLAPI DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto t = pl::ThreadOfHandle(hThread);
  if (!t) {
    return static_cast<DWORD>(-1);
  }
  std::lock_guard<std::mutex> lk(t->gate);
  DWORD prev = t->suspendCount;
  if (prev > 0 && --t->suspendCount == 0) {
    t->started.notify_all();
  }
  return prev;
}

PLAPI void WINAPI ExitThread(DWORD dwExitCode) {
  pl::EndCurrentThread(dwExitCode);
  pthread_exit(nullptr);
}

PLAPI void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
  if (!t_exit.layerThread) {
    /* A thread the layer did not start: its frames are its own affair. */
    FreeLibrary(hLibModule);
    ExitThread(dwExitCode);
  }
  t_exit.exiting = true;
  t_exit.module = hLibModule;
  t_exit.code = dwExitCode;
  pthread_exit(nullptr); /* unwinds to ThreadMain, where ExitAtUnwind runs */
}

PLAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = pl::ThreadOfHandle(hThread);
  if (!t || !lpExitCode) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::StoreAttach();
  pl::StoreGuard g;
  *lpExitCode = t->ended ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

PLAPI HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }
PLAPI DWORD WINAPI GetCurrentThreadId(void) { return pl::CurrentTid(); }
PLAPI HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }
PLAPI DWORD WINAPI GetCurrentProcessId(void) { return pl::CurrentPid(); }

PLAPI DWORD WINAPI GetThreadId(HANDLE Thread) {
  auto t = pl::ThreadOfHandle(Thread);
  return t ? t->tid : 0;
}

PLAPI BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  auto t = pl::ThreadOfHandle(hThread);
  if (!t) {
    return FALSE;
  }
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t->priority = nPriority;
  if (!t->ended) {
    /* Lowering is always allowed; raising needs privileges (tried, and
     * left as it is where refused). */
    osSetpriority(PRIO_PROCESS, static_cast<id_t>(t->tid), NiceOf(nPriority));
  }
  return TRUE;
}

PLAPI int WINAPI GetThreadPriority(HANDLE hThread) {
  auto t = pl::ThreadOfHandle(hThread);
  return t ? t->priority : THREAD_PRIORITY_ERROR_RETURN;
}
