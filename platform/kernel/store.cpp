/*
 * store.cpp - the shared object store (pl/store.h): the mapped file, its
 * lock, the process, waiter and reference tables, and the collection of
 * what dead processes held.
 *
 * File layout: StoreHeader, then kStoreObjects name hashes (a quick filter
 * for lookups), the process, waiter, object and reference tables.
 */
#include "pl/store.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <mutex>
#include <unordered_map>

#include "kernel32.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/waitable.h"

namespace {

long SysFutex(uint32_t *addr, int op, uint32_t val, const struct timespec *ts) {
  return syscall(SYS_futex, addr, op, val, ts, nullptr, 0);
}
long SysTgkill(int pid, int tid, int sig) { return syscall(SYS_tgkill, pid, tid, sig); }
long SysGettid() { return syscall(SYS_gettid); }

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"ftruncate", (void *)&::ftruncate, nullptr},
    {"mmap", (void *)&::mmap, nullptr},
    {"flock", (void *)&::flock, nullptr},
    {"fstat", (void *)&::fstat, nullptr},
    {"close", (void *)&::close, nullptr},
    {"futex", (void *)&SysFutex, nullptr},
    {"tgkill", (void *)&SysTgkill, nullptr},
    {"kill", (void *)&::kill, nullptr},
    {"gettid", (void *)&SysGettid, nullptr},
    {"fchmod", (void *)&::fchmod, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
    {"read", (void *)&::read, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osFtruncate ((int (*)(int, off_t))g_sys[1].current)
#define osMmap ((void *(*)(void *, size_t, int, int, int, off_t))g_sys[2].current)
#define osFlock ((int (*)(int, int))g_sys[3].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[4].current)
#define osClose ((int (*)(int))g_sys[5].current)
#define osFutex ((long (*)(uint32_t *, int, uint32_t, const struct timespec *))g_sys[6].current)
#define osTgkill ((long (*)(int, int, int))g_sys[7].current)
#define osKill ((int (*)(pid_t, int))g_sys[8].current)
#define osGettid ((long (*)())g_sys[9].current)
#define osFchmod ((int (*)(int, mode_t))g_sys[10].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[11].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[12].current)

/* "PLSTORE1" as a number: marks an initialised store. */
constexpr uint32_t kMagic = 0x504C5354u;
/* Lock word bit: some thread sleeps on the lock. */
constexpr uint32_t kLockWaiters = 0x80000000u;
/* How long a thread sleeps on a held lock before it checks the owner. */
constexpr long kLockCheckNs = 20 * 1000 * 1000;

struct StoreHeader {
  uint32_t magic;    /* kMagic once initialised                         */
  uint32_t version;  /* kStoreVersion                                   */
  uint32_t size;     /* bytes of the whole file                         */
  uint32_t lock;     /* owner tid (| kLockWaiters), 0 = free            */
  uint32_t lockPid;  /* owner's process id                              */
  uint32_t nextGen;  /* source of record generations                    */
  uint32_t pad[10];
};
static_assert(sizeof(StoreHeader) == 64, "store header");

constexpr size_t kHashOff = sizeof(StoreHeader);
constexpr size_t kProcOff = kHashOff + sizeof(uint32_t) * pl::kStoreObjects;
constexpr size_t kWaiterOff = kProcOff + sizeof(pl::StoreProc) * pl::kStoreProcs;
constexpr size_t kObjOff = kWaiterOff + sizeof(pl::StoreWaiter) * pl::kStoreWaiters;
constexpr size_t kRefOff = kObjOff + sizeof(pl::StoreObj) * pl::kStoreObjects;
constexpr size_t kStoreSize = kRefOff + sizeof(pl::StoreRef) * pl::kStoreRefs;

/* This process's view of the store. */
struct Local {
  std::once_flag once;        /* attach runs once                         */
  bool ok = false;            /* attached                                 */
  DWORD error = 0;            /* why not                                  */
  uint8_t *base = nullptr;    /* the mapping                              */
  uint32_t slot = pl::kStoreNone; /* our process slot                     */
  uint32_t pid = 0;           /* getpid at attach                         */
  DWORD session = 1;          /* our logon session                        */
  bool sessionSet = false;    /* SetProcessSession was called             */
  /* handles and views we hold, by object: (reference slot, count) */
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> refs;
  void (*onDestroy[8])(uint32_t, pl::StoreObj *) = {};
  uint32_t refHint = 0;       /* where the next free search starts        */
  uint32_t objHint = 0;
};
Local &L() {
  static Local *l = new Local;  /* never destroyed: used at exit */
  return *l;
}

StoreHeader *Hdr() { return reinterpret_cast<StoreHeader *>(L().base); }
uint32_t *Hashes() { return reinterpret_cast<uint32_t *>(L().base + kHashOff); }
pl::StoreProc *Procs() { return reinterpret_cast<pl::StoreProc *>(L().base + kProcOff); }
pl::StoreWaiter *Waiters() { return reinterpret_cast<pl::StoreWaiter *>(L().base + kWaiterOff); }
pl::StoreObj *Objs() { return reinterpret_cast<pl::StoreObj *>(L().base + kObjOff); }
pl::StoreRef *Refs() { return reinterpret_cast<pl::StoreRef *>(L().base + kRefOff); }

/* FNV-1a over namespace, session and name; never 0 (0 marks "no name"). */
uint32_t NameHash(pl::StoreNs ns, uint32_t session, std::u16string_view name) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) {
    h ^= v;
    h *= 16777619u;
  };
  mix(static_cast<uint32_t>(ns));
  mix(session);
  for (char16_t c : name) {
    mix(c);
  }
  return h ? h : 1;
}

bool ProcessAlive(uint32_t pid) { return osKill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

void Destroy(uint32_t idx) {
  pl::StoreObj *o = &Objs()[idx];
  auto k = static_cast<uint32_t>(o->kind);
  if (k < 8 && L().onDestroy[k]) {
    L().onDestroy[k](idx, o);
  }
  uint32_t gen = o->gen;
  std::memset(o, 0, sizeof *o);
  o->gen = gen;
  Hashes()[idx] = 0;
}

void DropRefSlot(uint32_t r) {
  pl::StoreRef *ref = &Refs()[r];
  uint32_t idx = ref->obj;
  ref->obj = pl::kStoreNone;
  pl::StoreObj *o = &Objs()[idx];
  if (o->kind != 0 && o->refs > 0 && --o->refs == 0) {
    Destroy(idx);
  }
}

/* Frees everything of process slot p (dead or detaching). */
void ReapSlot(uint32_t p) {
  uint32_t pid = Procs()[p].pid;
  for (uint32_t r = 0; r < pl::kStoreRefs; ++r) {
    if (Refs()[r].obj != pl::kStoreNone && Refs()[r].proc == p) {
      DropRefSlot(r);
    }
  }
  for (uint32_t w = 0; w < pl::kStoreWaiters; ++w) {
    if (Waiters()[w].inUse && Waiters()[w].proc == p) {
      for (uint32_t i = 0; i < pl::kStoreObjects; ++i) {
        Objs()[i].waiters[w / 32] &= ~(1u << (w % 32));
      }
      pl::StoreFreeWaiter(w);
    }
  }
  pl::StoreAbandonMutexes(pid, 0);
  std::memset(&Procs()[p], 0, sizeof(pl::StoreProc));
}

/* Detach at normal exit: what we hold goes at once. */
struct Detacher {
  ~Detacher() {
    Local &l = L();
    if (l.ok && l.slot != pl::kStoreNone) {
      pl::StoreGuard g;
      ReapSlot(l.slot);
      l.slot = pl::kStoreNone;
      l.refs.clear();
    }
  }
};

void Attach() {
  Local &l = L();
  const char *s = getenv("PL_SESSION");
  if (!l.sessionSet && s && *s) {
    l.session = static_cast<DWORD>(strtoul(s, nullptr, 10));
  }
  std::string run = pl::RootPath("run");
  osChmod(run.c_str(), 01777);  /* every user of the root meets here */
  std::string path = run + "/objects.store";
  int fd = osOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    l.error = ERROR_ACCESS_DENIED;
    return;
  }
  osFchmod(fd, 0666);
  osFlock(fd, LOCK_EX);
  struct stat st;
  bool ok = osFstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= kStoreSize ||
                                      osFtruncate(fd, static_cast<off_t>(kStoreSize)) == 0);
  void *m = ok ? osMmap(nullptr, kStoreSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (m != MAP_FAILED) {
    auto *h = static_cast<StoreHeader *>(m);
    if (h->magic == 0) {
      h->version = pl::kStoreVersion;
      h->size = static_cast<uint32_t>(kStoreSize);
      auto *refs = reinterpret_cast<pl::StoreRef *>(static_cast<uint8_t *>(m) + kRefOff);
      for (uint32_t r = 0; r < pl::kStoreRefs; ++r) {
        refs[r].obj = pl::kStoreNone;
      }
      __atomic_store_n(&h->magic, kMagic, __ATOMIC_RELEASE);
    }
    if (h->magic != kMagic || h->version != pl::kStoreVersion || h->size != kStoreSize) {
      l.error = ERROR_BAD_FORMAT;
      m = MAP_FAILED;
    }
  } else if (!l.error) {
    l.error = ERROR_NOT_ENOUGH_MEMORY;
  }
  osFlock(fd, LOCK_UN);
  osClose(fd);
  if (m == MAP_FAILED) {
    return;
  }
  l.base = static_cast<uint8_t *>(m);
  l.pid = static_cast<uint32_t>(getpid());
  pl::StoreGuard g;
  uint32_t freeSlot = pl::kStoreNone;
  for (uint32_t p = 0; p < pl::kStoreProcs; ++p) {
    uint32_t pid = Procs()[p].pid;
    if (pid == l.pid || (pid != 0 && !ProcessAlive(pid))) {
      ReapSlot(p);  /* a stale slot of ours or of the dead */
      pid = 0;
    }
    if (pid == 0 && freeSlot == pl::kStoreNone) {
      freeSlot = p;
    }
  }
  if (freeSlot == pl::kStoreNone) {
    l.error = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  l.slot = freeSlot;
  Procs()[freeSlot].pid = l.pid;
  Procs()[freeSlot].session = l.session;
  Procs()[freeSlot].uid = static_cast<uint32_t>(getuid());
  l.ok = true;
  static Detacher detacher;
}

}  // namespace

namespace pl {

int FutexWait(uint32_t *word, uint32_t expected, int64_t relMs) {
  struct timespec ts, *pts = nullptr;
  if (relMs >= 0) {
    ts.tv_sec = static_cast<time_t>(relMs / 1000);
    ts.tv_nsec = static_cast<long>(relMs % 1000) * 1000000L;
    pts = &ts;
  }
  return static_cast<int>(osFutex(word, FUTEX_WAIT, expected, pts));
}

void FutexWake(uint32_t *word, int n) { osFutex(word, FUTEX_WAKE, static_cast<uint32_t>(n), nullptr); }

/* The calling thread's id, fetched once; initial-exec TLS keeps the
 * lookup a single load.  Critical sections (sync_cs.cpp), which ask on
 * every entry and exit, read it directly rather than through a call. */
__attribute__((visibility("hidden"), tls_model("initial-exec"))) __thread uint32_t t_tid = 0;

/* A child made by fork (without exec) is another thread. */
int g_atfork = pthread_atfork(nullptr, nullptr, [] { t_tid = 0; });

uint32_t CurrentTid() {
  if (__builtin_expect(t_tid == 0, 0)) {
    t_tid = static_cast<uint32_t>(osGettid());
  }
  return t_tid;
}

uint32_t CurrentPid() { return static_cast<uint32_t>(getpid()); }

namespace {
/* False when the stat file at path says its thread is a zombie or dead: a
 * killed process stays a zombie until its parent reaps it, and its state
 * letter (after the name in parentheses) tells.  True when it cannot tell. */
bool StatSaysAlive(const std::string &path) {
  int fd = osOpen(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  char buf[512];
  ssize_t n = osRead(fd, buf, sizeof buf - 1);
  osClose(fd);
  if (n <= 0) {
    return true;
  }
  buf[n] = 0;
  const char *close = std::strrchr(buf, ')');
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}
}  // namespace

bool ThreadAlive(uint32_t pid, uint32_t tid) {
  if (osTgkill(static_cast<int>(pid), static_cast<int>(tid), 0) != 0 && errno == ESRCH) {
    return false;
  }
  return StatSaysAlive("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

bool StoreAttach() {
  Local &l = L();
  std::call_once(l.once, Attach);
  if (!l.ok) {
    SetLastError(l.error ? l.error : ERROR_NOT_ENOUGH_MEMORY);
  }
  return l.ok;
}

void StoreLock() {
  uint32_t *w = &Hdr()->lock;
  const uint32_t me = CurrentTid();
  uint32_t expected = 0;
  if (__atomic_compare_exchange_n(w, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    Hdr()->lockPid = L().pid;
    return;
  }
  for (;;) {
    uint32_t v = __atomic_load_n(w, __ATOMIC_RELAXED);
    if (v == 0) {
      expected = 0;
      /* Taken as contended: we cannot know whether others sleep. */
      if (__atomic_compare_exchange_n(w, &expected, me | kLockWaiters, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED)) {
        Hdr()->lockPid = L().pid;
        return;
      }
      continue;
    }
    if (!(v & kLockWaiters) &&
        !__atomic_compare_exchange_n(w, &v, v | kLockWaiters, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      continue;
    }
    struct timespec ts = {0, kLockCheckNs};
    long rc = osFutex(w, FUTEX_WAIT, v | kLockWaiters, &ts);
    if (rc != 0 && errno == ETIMEDOUT) {
      /* Held that long: is the owner still there? */
      uint32_t owner = v & ~kLockWaiters;
      uint32_t ownerPid = __atomic_load_n(&Hdr()->lockPid, __ATOMIC_RELAXED);
      /* Gone, or killed and not yet reaped (a zombie holds no lock: its
       * parent may be the very process waiting here). */
      bool gone = osKill(static_cast<pid_t>(owner), 0) != 0 ? errno == ESRCH
                                                             : !StatSaysAlive("/proc/" + std::to_string(owner) + "/stat");
      if (gone) {
        uint32_t cur = v | kLockWaiters;
        if (__atomic_compare_exchange_n(w, &cur, me | kLockWaiters, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
          Hdr()->lockPid = L().pid;
          return;
        }
      }
      (void)ownerPid;
    }
  }
}

void StoreUnlock() {
  uint32_t v = __atomic_exchange_n(&Hdr()->lock, 0, __ATOMIC_RELEASE);
  if (v & kLockWaiters) {
    osFutex(&Hdr()->lock, FUTEX_WAKE, 1, nullptr);
  }
}

StoreObj *StoreObject(uint32_t idx) { return idx < kStoreObjects ? &Objs()[idx] : nullptr; }
StoreWaiter *StoreWaiterAt(uint32_t idx) { return idx < kStoreWaiters ? &Waiters()[idx] : nullptr; }
uint32_t StoreProcSlot() { return L().slot; }

DWORD ProcessSession() {
  Local &l = L();
  if (!l.sessionSet && !l.ok) {
    const char *s = getenv("PL_SESSION");
    if (s && *s) {
      return static_cast<DWORD>(strtoul(s, nullptr, 10));
    }
  }
  return l.session;
}

DWORD SessionOfProcess(uint32_t pid) {
  StoreGuard g;
  for (uint32_t p = 0; p < kStoreProcs; ++p) {
    if (Procs()[p].pid == pid) {
      return Procs()[p].session;
    }
  }
  return 0xFFFFFFFFu;
}

void SetProcessSession(DWORD session) {
  Local &l = L();
  l.session = session;
  l.sessionSet = true;
  std::string v = std::to_string(session);
  setenv("PL_SESSION", v.c_str(), 1);  /* children inherit it */
  if (l.ok) {
    StoreGuard g;
    Procs()[l.slot].session = session;
  }
}

uint32_t StoreFind(StoreNs ns, uint32_t session, std::u16string_view name) {
  const uint32_t h = NameHash(ns, session, name);
  const uint32_t *hs = Hashes();
  for (uint32_t i = 0; i < kStoreObjects; ++i) {
    if (hs[i] != h) {
      continue;
    }
    const StoreObj &o = Objs()[i];
    if (o.kind != 0 && o.ns == static_cast<uint32_t>(ns) && o.session == session && o.nameLen == name.size() &&
        std::memcmp(o.name, name.data(), name.size() * sizeof(char16_t)) == 0) {
      return i;
    }
  }
  return kStoreNone;
}

uint32_t StoreCreate(StoreKind k, StoreNs ns, uint32_t session, std::u16string_view name) {
  Local &l = L();
  if (name.size() > kStoreNameMax) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return kStoreNone;
  }
  for (uint32_t n = 0; n < kStoreObjects; ++n) {
    uint32_t i = (l.objHint + n) % kStoreObjects;
    StoreObj *o = &Objs()[i];
    if (o->kind != 0) {
      continue;
    }
    l.objHint = i + 1;
    uint32_t gen = o->gen + 1;
    std::memset(o, 0, sizeof *o);
    o->gen = gen;
    o->kind = static_cast<uint32_t>(k);
    o->ns = static_cast<uint32_t>(ns);
    o->session = session;
    o->nameLen = static_cast<uint32_t>(name.size());
    o->creatorUid = static_cast<uint32_t>(getuid());
    std::memcpy(o->name, name.data(), name.size() * sizeof(char16_t));
    Hashes()[i] = name.empty() ? 0 : NameHash(ns, session, name);
    StoreAddRef(i);
    if (o->refs == 0) {  /* no reference slot left */
      Destroy(i);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return kStoreNone;
    }
    return i;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return kStoreNone;
}

void StoreAddRef(uint32_t idx) {
  Local &l = L();
  auto it = l.refs.find(idx);
  if (it != l.refs.end()) {
    ++it->second.second;
    return;
  }
  for (uint32_t n = 0; n < kStoreRefs; ++n) {
    uint32_t r = (l.refHint + n) % kStoreRefs;
    if (Refs()[r].obj == kStoreNone) {
      l.refHint = r + 1;
      Refs()[r] = {idx, l.slot, Objs()[idx].gen, 0};
      ++Objs()[idx].refs;
      l.refs[idx] = {r, 1};
      return;
    }
  }
}

void StoreRelease(uint32_t idx) {
  Local &l = L();
  auto it = l.refs.find(idx);
  if (it == l.refs.end()) {
    return;
  }
  if (--it->second.second == 0) {
    uint32_t r = it->second.first;
    l.refs.erase(it);
    DropRefSlot(r);
  }
}

void StoreCollectDead() {
  for (uint32_t p = 0; p < kStoreProcs; ++p) {
    uint32_t pid = Procs()[p].pid;
    if (pid != 0 && p != L().slot && !ProcessAlive(pid)) {
      ReapSlot(p);
    }
  }
}

void StoreOnDestroy(StoreKind k, void (*fn)(uint32_t, StoreObj *)) {
  L().onDestroy[static_cast<uint32_t>(k) & 7] = fn;
}

uint32_t StoreNewWaiter() {
  for (uint32_t w = 0; w < kStoreWaiters; ++w) {
    StoreWaiter *r = &Waiters()[w];
    if (!r->inUse) {
      std::memset(r, 0, sizeof *r);
      r->inUse = 1;
      r->pid = L().pid;
      r->tid = CurrentTid();
      r->proc = L().slot;
      return w;
    }
  }
  return kStoreNone;
}

void StoreFreeWaiter(uint32_t w) {
  std::memset(&Waiters()[w], 0, sizeof(StoreWaiter));
}

void StoreWakeObject(StoreObj *o) {
  for (uint32_t i = 0; i < kStoreWaiters / 32; ++i) {
    uint32_t bits = o->waiters[i];
    while (bits) {
      uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      WakeWaiter(i * 32 + b);
    }
  }
}

void StoreAbandonMutexes(uint32_t pid, uint32_t tid) {
  for (uint32_t i = 0; i < kStoreObjects; ++i) {
    StoreObj *o = &Objs()[i];
    if (o->kind == static_cast<uint32_t>(StoreKind::Mutex) && o->ownerPid == pid && o->ownerPid != 0 &&
        (tid == 0 || o->ownerTid == tid)) {
      o->ownerPid = o->ownerTid = 0;
      o->count = 0;
      o->flags |= kObjAbandoned;
      StoreWakeObject(o);
    }
  }
}

}  // namespace pl
