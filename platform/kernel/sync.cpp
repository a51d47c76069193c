/*
 * sync.cpp - events, mutexes and semaphores in the shared store, and the
 * naming, creation and opening of every named kernel object.
 *
 * A handle is a SyncHandle: the record's index and the rights granted to
 * that handle.  State lives in the record (pl/store.h); every change is
 * made under the store lock and wakes the waits registered on the record.
 * A pulse marks the waits registered at that instant (all, or one for an
 * auto-reset event) in their waiter slots, so exactly those are released.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "kernel32.h"
#include "kernel/sync.h"
#include "pl/object_access.h"
#include "pl/codepage.h"
#include "pl/store.h"
#include "pl/utf.h"
#include "pl/waitable.h"

namespace {

/* How often a wait on a mutex owned by another thread checks the owner. */
constexpr DWORD kOwnerCheckMs = 50;

/* Generic mappings of the three kinds. */
constexpr pl::AccessMapping kEventMap = {STANDARD_RIGHTS_READ | EVENT_QUERY_STATE,
                                         STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,
                                         STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, EVENT_ALL_ACCESS};
constexpr pl::AccessMapping kMutexMap = {STANDARD_RIGHTS_READ | 0x0001u, STANDARD_RIGHTS_WRITE,
                                         STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS};
constexpr pl::AccessMapping kSemMap = {STANDARD_RIGHTS_READ | 0x0001u, STANDARD_RIGHTS_WRITE | SEMAPHORE_MODIFY_STATE,
                                       STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, SEMAPHORE_ALL_ACCESS};

bool PulsedFor(uint32_t waiter, uint32_t idx) {
  pl::StoreWaiter *w = pl::StoreWaiterAt(waiter);
  if (!w) {
    return false;
  }
  for (uint32_t i = 0; i < w->npulsed && i < pl::kStorePulses; ++i) {
    if (w->pulsed[i] == idx) {
      return true;
    }
  }
  return false;
}

/* A handle to an event, mutex or semaphore. */
class SyncHandle : public pl::Waitable {
 public:
  SyncHandle(pl::ObjKind kind, uint32_t idx, DWORD granted) : kind_(kind), idx_(idx), granted_(granted) {}
  ~SyncHandle() override {
    pl::StoreGuard g;
    pl::StoreRelease(idx_);
  }
  pl::ObjKind Kind() const override { return kind_; }
  bool WaitAllowed() const override { return (granted_ & SYNCHRONIZE) != 0; }
  DWORD Granted() const { return granted_; }
  pl::StoreObj *Rec() const { return pl::StoreObject(idx_); }
  uint32_t Index() const { return idx_; }

  bool WaitCheck(const pl::WaitCtx &c) override {
    pl::StoreObj *o = Rec();
    switch (kind_) {
      case pl::ObjKind::Event:
        return o->count > 0 || (c.waiter != pl::kStoreNone && PulsedFor(c.waiter, idx_));
      case pl::ObjKind::Mutex:
        if (o->ownerPid != 0 && !(o->ownerPid == c.pid && o->ownerTid == c.tid) &&
            !pl::ThreadAlive(o->ownerPid, o->ownerTid)) {
          o->ownerPid = o->ownerTid = 0;  /* the owner ended without a word */
          o->count = 0;
          o->flags |= pl::kObjAbandoned;
        }
        return o->ownerPid == 0 || (o->ownerPid == c.pid && o->ownerTid == c.tid);
      default:
        return o->count > 0;
    }
  }
  bool WaitTake(const pl::WaitCtx &c) override {
    pl::StoreObj *o = Rec();
    switch (kind_) {
      case pl::ObjKind::Event:
        if (!(c.waiter != pl::kStoreNone && PulsedFor(c.waiter, idx_)) && !(o->flags & pl::kObjManualReset)) {
          o->count = 0;
        }
        return false;
      case pl::ObjKind::Mutex: {
        if (o->ownerPid == c.pid && o->ownerTid == c.tid) {
          ++o->count;
          return false;
        }
        o->ownerPid = c.pid;
        o->ownerTid = c.tid;
        o->count = 1;
        bool abandoned = (o->flags & pl::kObjAbandoned) != 0;
        o->flags &= ~pl::kObjAbandoned;
        return abandoned;
      }
      default:
        --o->count;
        return false;
    }
  }
  void WaitAdd(uint32_t w) override { Rec()->waiters[w / 32] |= 1u << (w % 32); }
  void WaitRemove(uint32_t w) override { Rec()->waiters[w / 32] &= ~(1u << (w % 32)); }
  DWORD WaitPollMs() override {
    pl::StoreObj *o = Rec();
    return kind_ == pl::ObjKind::Mutex && o->ownerPid != 0 ? kOwnerCheckMs : 0;
  }

 private:
  pl::ObjKind kind_; /* Event, Mutex or Semaphore        */
  uint32_t idx_;     /* the store record                 */
  DWORD granted_;    /* rights of this handle            */
};

pl::StoreKind StoreKindOf(pl::ObjKind k) {
  return k == pl::ObjKind::Event ? pl::StoreKind::Event
         : k == pl::ObjKind::Mutex ? pl::StoreKind::Mutex
                                   : pl::StoreKind::Semaphore;
}

const pl::AccessMapping &MapOf(pl::ObjKind k) {
  return k == pl::ObjKind::Event ? kEventMap : k == pl::ObjKind::Mutex ? kMutexMap : kSemMap;
}

DWORD AllOf(pl::ObjKind k) {
  return k == pl::ObjKind::Event ? EVENT_ALL_ACCESS : k == pl::ObjKind::Mutex ? MUTEX_ALL_ACCESS : SEMAPHORE_ALL_ACCESS;
}

/* Enters a found or created record in the handle table. */
HANDLE MakeHandle(pl::ObjKind kind, const pl::NamedOpen &r) {
  HANDLE h = pl::NewHandle(std::make_shared<SyncHandle>(kind, r.idx, r.granted));
  if (h) {
    SetLastError(r.existed ? ERROR_ALREADY_EXISTS : 0);
  }
  return h;
}

/* Create of any of the three kinds; init runs on a fresh record. */
template <class Init>
HANDLE CreateSync(pl::ObjKind kind, LPSECURITY_ATTRIBUTES sa, LPCWSTR name, Init init) {
  if (!pl::StoreAttach()) {
    return nullptr;
  }
  pl::NamedOpen r;
  {
    pl::StoreGuard g;
    DWORD err = pl::CreateKernelObject(StoreKindOf(kind), pl::U16View(name), sa, AllOf(kind), MapOf(kind), &r);
    if (err) {
      SetLastError(err);
      return nullptr;
    }
    if (!r.existed) {
      init(pl::StoreObject(r.idx));
    }
  }
  return MakeHandle(kind, r);
}

HANDLE OpenSync(pl::ObjKind kind, DWORD access, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!pl::StoreAttach()) {
    return nullptr;
  }
  pl::NamedOpen r;
  {
    pl::StoreGuard g;
    DWORD err = pl::OpenKernelObject(StoreKindOf(kind), pl::U16View(name), access, MapOf(kind), &r);
    if (err) {
      SetLastError(err);
      return nullptr;
    }
  }
  return MakeHandle(kind, r);
}

/* The handle of that kind with that right, else nullptr and the error. */
std::shared_ptr<SyncHandle> Use(HANDLE h, pl::ObjKind kind, DWORD right) {
  auto s = pl::HandleObjectAs<SyncHandle>(h, kind);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((s->Granted() & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return s;
}

}  // namespace

namespace pl {

DWORD KernelObjectName(std::u16string_view name, uint32_t *session, std::u16string *rest) {
  if (name.size() > MAX_PATH) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  *session = ProcessSession();
  if (name.substr(0, 7) == u"Global\\") {
    *session = 0;
    name.remove_prefix(7);
  } else if (name.substr(0, 6) == u"Local\\") {
    name.remove_prefix(6);
  }
  if (name.find(u'\\') != std::u16string_view::npos) {
    return ERROR_PATH_NOT_FOUND;
  }
  rest->assign(name);
  return 0;
}

DWORD CreateKernelObject(StoreKind k, std::u16string_view name, const SECURITY_ATTRIBUTES *sa, DWORD allAccess,
                         const AccessMapping &m, NamedOpen *out) {
  std::vector<BYTE> sd;
  if (sa && sa->lpSecurityDescriptor) {
    if (!SecurityDescriptorBytes(sa->lpSecurityDescriptor, &sd)) {
      return ERROR_INVALID_PARAMETER;  /* not a descriptor */
    }
  } else {
    sd = DefaultObjectDescriptor();  /* none given: the creator's default */
  }
  if (sd.size() > kStoreSdMax) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint32_t session = 0;
  std::u16string rest;
  if (!name.empty()) {
    DWORD err = KernelObjectName(name, &session, &rest);
    if (err) {
      return err;
    }
    StoreCollectDead();
    uint32_t idx = StoreFind(StoreNs::Kernel, session, rest);
    if (idx != kStoreNone) {
      StoreObj *o = StoreObject(idx);
      if (o->kind != static_cast<uint32_t>(k)) {
        return ERROR_INVALID_HANDLE;
      }
      if (!AccessCheck(o->sdLen ? o->sd : nullptr, o->sdLen, allAccess, m, &out->granted)) {
        return ERROR_ACCESS_DENIED;
      }
      StoreAddRef(idx);
      out->idx = idx;
      out->existed = true;
      return 0;
    }
  }
  uint32_t idx = StoreCreate(k, StoreNs::Kernel, session, rest);
  if (idx == kStoreNone) {
    StoreCollectDead();
    idx = StoreCreate(k, StoreNs::Kernel, session, rest);
    if (idx == kStoreNone) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  StoreObj *o = StoreObject(idx);
  o->sdLen = static_cast<uint32_t>(sd.size());
  if (!sd.empty()) {
    std::memcpy(o->sd, sd.data(), sd.size());
  }
  out->idx = idx;
  out->granted = allAccess;
  out->existed = false;
  return 0;
}

DWORD OpenKernelObject(StoreKind k, std::u16string_view name, DWORD desired, const AccessMapping &m, NamedOpen *out) {
  uint32_t session = 0;
  std::u16string rest;
  DWORD err = KernelObjectName(name, &session, &rest);
  if (err) {
    return err;
  }
  StoreCollectDead();
  uint32_t idx = rest.empty() ? kStoreNone : StoreFind(StoreNs::Kernel, session, rest);
  if (idx == kStoreNone) {
    return ERROR_FILE_NOT_FOUND;
  }
  StoreObj *o = StoreObject(idx);
  if (o->kind != static_cast<uint32_t>(k)) {
    return ERROR_INVALID_HANDLE;
  }
  if (!AccessCheck(o->sdLen ? o->sd : nullptr, o->sdLen, desired, m, &out->granted)) {
    return ERROR_ACCESS_DENIED;
  }
  StoreAddRef(idx);
  out->idx = idx;
  out->existed = true;
  return 0;
}

size_t WaitersOn(HANDLE h) {
  std::shared_ptr<KObject> o = HandleObject(h);
  auto *s = dynamic_cast<SyncHandle *>(o.get());
  if (!s) {
    return 0;
  }
  StoreGuard g;
  size_t n = 0;
  for (uint32_t bits : s->Rec()->waiters) {
    n += static_cast<size_t>(__builtin_popcount(bits));
  }
  return n;
}

}  // namespace pl

/* ---- events ---- */

PLAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateSync(pl::ObjKind::Event, sa, lpName, [&](pl::StoreObj *o) {
    o->flags = bManualReset ? pl::kObjManualReset : 0;
    o->count = bInitialState ? 1 : 0;
  });
}

PLAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return CreateEventW(sa, bManualReset, bInitialState, lpName ? w.c_str() : nullptr);
}

PLAPI HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess) {
  (void)dwDesiredAccess;
  return CreateEventW(sa, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0, (dwFlags & CREATE_EVENT_INITIAL_SET) != 0,
                      lpName);
}

PLAPI HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
  (void)bInheritHandle;
  return OpenSync(pl::ObjKind::Event, dwDesiredAccess, lpName);
}

PLAPI HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return OpenEventW(dwDesiredAccess, bInheritHandle, lpName ? w.c_str() : nullptr);
}

PLAPI BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto s = Use(hEvent, pl::ObjKind::Event, EVENT_MODIFY_STATE);
  if (!s) {
    return FALSE;
  }
  pl::StoreGuard g;
  s->Rec()->count = 1;
  pl::StoreWakeObject(s->Rec());
  return TRUE;
}

PLAPI BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto s = Use(hEvent, pl::ObjKind::Event, EVENT_MODIFY_STATE);
  if (!s) {
    return FALSE;
  }
  pl::StoreGuard g;
  s->Rec()->count = 0;
  return TRUE;
}

PLAPI BOOL WINAPI PulseEvent(HANDLE hEvent) {
  auto s = Use(hEvent, pl::ObjKind::Event, EVENT_MODIFY_STATE);
  if (!s) {
    return FALSE;
  }
  pl::StoreGuard g;
  pl::StoreObj *o = s->Rec();
  const bool manual = (o->flags & pl::kObjManualReset) != 0;
  for (uint32_t i = 0; i < pl::kStoreWaiters / 32; ++i) {
    uint32_t bits = o->waiters[i];
    while (bits) {
      uint32_t w = i * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      pl::StoreWaiter *r = pl::StoreWaiterAt(w);
      if (r->npulsed < pl::kStorePulses && !PulsedFor(w, s->Index())) {
        r->pulsed[r->npulsed++] = s->Index();
      }
      pl::WakeWaiter(w);
      if (!manual) {
        goto done;  /* one waiter for auto reset */
      }
    }
  }
done:
  o->count = 0;
  return TRUE;
}

/* ---- mutexes ---- */

PLAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateSync(pl::ObjKind::Mutex, sa, lpName, [&](pl::StoreObj *o) {
    if (bInitialOwner) {
      o->ownerPid = pl::CurrentPid();
      o->ownerTid = pl::CurrentTid();
      o->count = 1;
    }
  });
}

PLAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return CreateMutexW(sa, bInitialOwner, lpName ? w.c_str() : nullptr);
}

PLAPI HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
  (void)bInheritHandle;
  return OpenSync(pl::ObjKind::Mutex, dwDesiredAccess, lpName);
}

PLAPI HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return OpenMutexW(dwDesiredAccess, bInheritHandle, lpName ? w.c_str() : nullptr);
}

PLAPI BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto s = Use(hMutex, pl::ObjKind::Mutex, SYNCHRONIZE);
  if (!s) {
    return FALSE;
  }
  pl::StoreGuard g;
  pl::StoreObj *o = s->Rec();
  if (o->ownerPid != pl::CurrentPid() || o->ownerTid != pl::CurrentTid()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--o->count <= 0) {
    o->count = 0;
    o->ownerPid = o->ownerTid = 0;
    pl::StoreWakeObject(o);
  }
  return TRUE;
}

/* ---- semaphores ---- */

PLAPI HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateSync(pl::ObjKind::Semaphore, sa, lpName, [&](pl::StoreObj *o) {
    o->count = lInitialCount;
    o->max = lMaximumCount;
  });
}

PLAPI HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, lpName ? w.c_str() : nullptr);
}

PLAPI HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
  (void)bInheritHandle;
  return OpenSync(pl::ObjKind::Semaphore, dwDesiredAccess, lpName);
}

PLAPI HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string w = pl::AnsiToWide(lpName);
  return OpenSemaphoreW(dwDesiredAccess, bInheritHandle, lpName ? w.c_str() : nullptr);
}

PLAPI BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto s = Use(hSemaphore, pl::ObjKind::Semaphore, SEMAPHORE_MODIFY_STATE);
  if (!s) {
    return FALSE;
  }
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::StoreGuard g;
  pl::StoreObj *o = s->Rec();
  if (static_cast<int64_t>(o->count) + lReleaseCount > o->max) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (lpPreviousCount) {
    *lpPreviousCount = o->count;
  }
  o->count += lReleaseCount;
  pl::StoreWakeObject(o);
  return TRUE;
}
