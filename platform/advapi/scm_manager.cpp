/*
 * scm_manager.cpp - the service control manager's state machine
 * (scm_internal.h).
 *
 * Services are kept by upper-case name; each has its configuration (read
 * again from the registry at every start), its SERVICE_STATUS, the process
 * running it and whether that process has reached its dispatcher.  Every
 * change of state wakes cv_, on which the waiting calls (a start waiting
 * for the dispatcher or for a dependency to run, a shutdown waiting for
 * services to stop) wait with the layer's clock.
 */
#include <algorithm>

#include "pl/clock.h"
#include "scm_internal.h"

namespace pl::scm {

// Defined here rather than in the header, which gives the compiler one place to emit the
// destructor.
Host::~Host() = default;

namespace {

/* Rights anyone may have on a service or on the manager. */
constexpr DWORD kServiceEveryone =
    SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE | READ_CONTROL;
// OpenManager refuses a caller who is not an administrator when the mapped mask has a bit outside
// this set. GENERIC_READ maps wholly inside it, while GENERIC_EXECUTE brings SC_MANAGER_LOCK and
// is refused.
constexpr DWORD kManagerEveryone =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
/* Wait hint of the status a start begins with. */
constexpr DWORD kStartWaitHintMs = 2000;
/* How long a shutdown waits for the process of a service that reported
 * SERVICE_STOPPED to end (ms). */
constexpr DWORD kExitAfterStopMs = 5000;

/* The specific rights a requested mask stands for (generic rights mapped,
 * as Windows maps them for services). */
DWORD MapService(DWORD a) {
  // The generic bits are taken out before their meanings are added, so a handle holds specific
  // rights only. GENERIC_WRITE | SERVICE_START, for example, becomes SERVICE_START | READ_CONTROL
  // | SERVICE_CHANGE_CONFIG.
  DWORD m = a & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (a & GENERIC_READ) m |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                             SERVICE_ENUMERATE_DEPENDENTS;
  if (a & GENERIC_WRITE) m |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (a & GENERIC_EXECUTE) m |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                                SERVICE_USER_DEFINED_CONTROL;
  // SERVICE_ALL_ACCESS includes the standard DELETE right, which DeleteService looks for; the
  // other three generic rights do not bring it.
  if (a & GENERIC_ALL) m |= SERVICE_ALL_ACCESS;
  return m;
}

DWORD MapManager(DWORD a) {
  // SC_MANAGER_CONNECT is added whatever was asked, so an access of 0 still opens the manager with
  // the right to connect.
  DWORD m = (a & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) |
            SC_MANAGER_CONNECT;
  if (a & GENERIC_READ) m |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (a & GENERIC_WRITE) m |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (a & GENERIC_EXECUTE) m |= READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (a & GENERIC_ALL) m |= SC_MANAGER_ALL_ACCESS;
  return m;
}

bool IsPending(DWORD state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
         state == SERVICE_PAUSE_PENDING;
}

/* The right a control needs and the accept bit it needs (0: none), or
 * false for a control ControlService does not send. */
bool ControlNeeds(DWORD control, DWORD *right, DWORD *accept) {
  // User controls need a right but no accept bit, since a service has no way to announce in its
  // status which of them it handles.
  if (control >= SERVICE_USER_CONTROL_FIRST && control <= SERVICE_USER_CONTROL_LAST) {
    *right = SERVICE_USER_DEFINED_CONTROL;
    *accept = 0;
    return true;
  }
  switch (control) {
    case SERVICE_CONTROL_STOP: *right = SERVICE_STOP; *accept = SERVICE_ACCEPT_STOP; return true;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: *right = SERVICE_PAUSE_CONTINUE; *accept = SERVICE_ACCEPT_PAUSE_CONTINUE; return true;
    case SERVICE_CONTROL_INTERROGATE: *right = SERVICE_INTERROGATE; *accept = 0; return true;
    case SERVICE_CONTROL_PARAMCHANGE: *right = SERVICE_PAUSE_CONTINUE; *accept = SERVICE_ACCEPT_PARAMCHANGE; return true;
    default: return false; /* SHUTDOWN and POWEREVENT come from the system only */
  }
}

}  // namespace

/* One service known to the manager. */
struct Manager::Service {
  Config cfg;                         /* configuration                       */
  bool builtIn = false;               /* RPCSS: no process                   */
  SERVICE_STATUS status{};            /* as last reported                    */
  uint32_t pid = 0;                   /* its process, 0 when none            */
  bool connected = false;             /* the process reached its dispatcher  */
  std::vector<std::u16string> args;   /* start arguments of the last start   */
  bool deletePending = false;         /* DeleteService was called            */
  // Together with busy this keeps the object alive: MaybeRemove leaves the service alone while
  // either count is above zero.
  int handles = 0;                    /* open handles to it                  */
  // A call that lets go of mu_ with a Service pointer in hand raises this first; otherwise another
  // thread could close the last handle and have the object deleted meanwhile.
  int busy = 0;                       /* calls using it while they wait      */
  // Set while mu_ is released around Host::Control, so that a second control waits or gives up
  // instead of entering the handler too.
  bool controlBusy = false;           /* a control is with the handler now   */
  // Waiting calls remember this number and compare it later, so they also notice a report that
  // repeats the same state with a new checkpoint.
  uint64_t changes = 0;               /* status changes so far               */
};

/* One open handle: the manager (svc NULL) or a service. */
struct Manager::HandleEntry {
  Service *svc; /* the service, or NULL for the manager */
  DWORD access; /* the rights granted                    */
};

Manager::Manager(Host *host) : host_(host), startTimeoutMs_(StartTimeoutMs()) {}

// Takes no lock and wakes nobody, so calls into the manager must have ended before it is
// destroyed.
Manager::~Manager() {
  for (auto &kv : handles_) delete kv.second;
  for (auto &kv : services_) delete kv.second;
}

// The caller holds mu_, as for the other helpers that take no lock themselves. A null result means
// only that the service is not loaded; Load also looks in the registry.
Manager::Service *Manager::Find(std::u16string_view name) {
  auto it = services_.find(NameKey(name));
  return it == services_.end() ? nullptr : it->second;
}

/* The service of that name, loaded from the registry when new. */
Manager::Service *Manager::Load(std::u16string_view name) {
  if (Service *s = Find(name)) {
    return s;
  }
  // A service already in the map is returned as it stands, without reading its configuration
  // again; StartLocked does that. Any read error counts as no such service.
  Config c;
  if (ReadConfig(name, &c) != ERROR_SUCCESS) {
    return nullptr;
  }
  auto *s = new Service;
  s->cfg = std::move(c);
  s->status.dwServiceType = s->cfg.type;
  s->status.dwCurrentState = SERVICE_STOPPED;
  services_[NameKey(s->cfg.name)] = s;
  return s;
}

// The kind of handle must match as well as its number, so a manager handle passed to a service
// call is answered like an unknown one.
Manager::HandleEntry *Manager::Entry(Handle h, bool service) {
  auto it = handles_.find(h);
  if (it == handles_.end() || (it->second->svc != nullptr) != service) {
    return nullptr;
  }
  return it->second;
}

Manager::Handle Manager::NewHandle(Service *s, DWORD access) {
  // The number only goes up, so a closed handle is not mistaken for a newer one while the counter
  // has not wrapped.
  Handle h = nextHandle_++;
  handles_[h] = new HandleEntry{s, access};
  if (s) {
    ++s->handles;
  }
  return h;
}

// Leaves pid and connected alone, because a service can be stopped while its process is still
// ending. It does not call MaybeRemove either, so s is still valid afterwards.
void Manager::Stopped(Service *s, DWORD exitCode) {
  s->status.dwCurrentState = SERVICE_STOPPED;
  s->status.dwControlsAccepted = 0;
  s->status.dwWin32ExitCode = exitCode;
  s->status.dwServiceSpecificExitCode = 0;
  s->status.dwCheckPoint = 0;
  s->status.dwWaitHint = 0;
  ++s->changes;
  cv_.notify_all();
}

// May delete s, so a caller must be finished with the pointer, and with any iterator to its map
// entry, before calling this.
void Manager::MaybeRemove(Service *s) {
  /* A service marked for deletion goes once it is stopped, its process
   * has ended and nothing refers to it. */
  if (!s->deletePending || s->status.dwCurrentState != SERVICE_STOPPED || s->pid != 0 || s->handles > 0 ||
      s->busy > 0) {
    return;
  }
  // The registry entry goes first, under the same lock as the map entry; if it stayed, the next
  // Load of that name would bring the service back.
  DeleteConfig(s->cfg.name);
  services_.erase(NameKey(s->cfg.name));
  delete s;
}

void Manager::Boot() {
  std::unique_lock<std::mutex> lk(mu_);
  std::vector<std::u16string> names;
  ListServices(&names);
  for (const auto &n : names) {
    Load(n);
  }
  // Added only when the registry did not supply a service of that name. It begins as running, so
  // services that depend on it find it ready.
  if (!Find(kRpcss)) {
    auto *r = new Service;
    r->builtIn = true;
    r->cfg.name = kRpcss;
    r->cfg.displayName = u"Remote Procedure Call (RPC)";
    r->cfg.type = SERVICE_WIN32_SHARE_PROCESS;
    r->cfg.start = SERVICE_AUTO_START;
    r->cfg.imagePath = u"(built in)";
    r->status.dwServiceType = r->cfg.type;
    r->status.dwCurrentState = SERVICE_RUNNING;
    r->status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    services_[NameKey(kRpcss)] = r;
  }
  // The services are gathered first because StartLocked can release mu_ and load further services,
  // and the map must not be walked while it may change.
  std::vector<Service *> autos;
  for (auto &kv : services_) {
    if (kv.second->cfg.start == SERVICE_AUTO_START && !kv.second->builtIn) {
      autos.push_back(kv.second);
    }
  }
  for (Service *s : autos) {
    // An earlier start in this loop may already have brought this one up as a dependency.
    if (s->status.dwCurrentState == SERVICE_STOPPED) {
      std::vector<std::u16string> chain;
      ++s->busy;
      // The result is dropped so that one service failing to start does not hold back the rest.
      // Each gets an empty chain of its own.
      StartLocked(lk, s, {}, &chain);
      --s->busy;
    }
  }
}

std::vector<Manager::Service *> Manager::DirectDependents(const Service *s) {
  std::vector<Service *> out;
  // A dependent may name this service directly or name its load order group. An empty group is
  // ruled out below, or a blank entry in dependOnGroup would match every service that has no
  // group.
  std::u16string name = NameKey(s->cfg.name), group = NameKey(s->cfg.group);
  for (auto &kv : services_) {
    Service *x = kv.second;
    if (x == s) {
      continue;
    }
    bool dep = false;
    for (const auto &d : x->cfg.dependOnService) dep = dep || NameKey(d) == name;
    for (const auto &g : x->cfg.dependOnGroup) dep = dep || (!group.empty() && NameKey(g) == group);
    if (dep) {
      out.push_back(x);
    }
  }
  return out;
}

// Appends what depends on s before s itself. If A depends on B and B on C, calling it for C gives
// A, B, C, which is the order to stop them in. The seen list makes each service appear once and
// ends the recursion on a cycle.
void Manager::DependentsPostOrder(Service *s, std::vector<Service *> *out, std::vector<Service *> *seen) {
  if (std::find(seen->begin(), seen->end(), s) != seen->end()) {
    return;
  }
  seen->push_back(s);
  for (Service *d : DirectDependents(s)) {
    DependentsPostOrder(d, out, seen);
  }
  out->push_back(s);
}

// Waits for ProcessExited to clear pid, and gives up when a whole limit passes with no report. The
// caller must hold busy, since s is read again after each wait.
bool Manager::WaitGone(std::unique_lock<std::mutex> &lk, Service *s) {
  while (s->pid != 0) {
    const uint64_t seen = s->changes;
    const DWORD hint = s->status.dwCurrentState == SERVICE_STOP_PENDING ? s->status.dwWaitHint : 0;
    // The limit is chosen anew after each report. A service in STOP_PENDING with a hint of 20000
    // gets 20000 ms; once it reports STOPPED, its process has 5000 ms left to end; in other cases
    // the start time-out applies.
    const DWORD limit = s->status.dwCurrentState == SERVICE_STOPPED ? kExitAfterStopMs
                        : hint                                      ? hint
                                                                    : startTimeoutMs_;
    if (!ClockWait(lk, cv_, limit, [s, seen] { return s->pid == 0 || s->changes != seen; })) {
      return false;
    }
  }
  return true;
}

void Manager::Shutdown() {
  std::unique_lock<std::mutex> lk(mu_);
  std::vector<Service *> order, seen;
  for (auto &kv : services_) {
    // The seen list is shared by all the calls, so each service enters order once, after its
    // dependents, whichever service the walk begins from.
    DependentsPostOrder(kv.second, &order, &seen);
  }
  /* Every service stays while the shutdown waits (a service marked for
   * deletion would otherwise go the moment its process ends). */
  for (Service *s : order) {
    ++s->busy;
  }
  for (Service *s : order) {
    // A process that has not reached its dispatcher has no handler to call; it is left to the Kill
    // loop below.
    if (s->builtIn || s->pid == 0 || !s->connected || s->status.dwCurrentState == SERVICE_STOPPED) {
      continue;
    }
    // SHUTDOWN is preferred when the service accepts both. A service accepting neither is sent
    // nothing and is ended later.
    DWORD control = (s->status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) ? SERVICE_CONTROL_SHUTDOWN
                    : (s->status.dwControlsAccepted & SERVICE_ACCEPT_STOP) ? SERVICE_CONTROL_STOP
                                                                            : 0;
    if (!control || s->controlBusy) {
      continue;
    }
    // Pid and name are copied because the status and process may change once the lock is released.
    // The pid is compared again after the wait, so that a newer process is not killed for the old
    // one's silence.
    uint32_t pid = s->pid;
    std::u16string name = s->cfg.name;
    s->controlBusy = true;
    // The handler's process reports through SetStatus, which takes mu_, so the lock cannot be held
    // across the control.
    lk.unlock();
    DWORD result = 0;
    host_->Control(pid, name, control, 0, &result);
    lk.lock();
    s->controlBusy = false;
    /* Dependents stop before what they depend on; one that stops
     * reporting is ended. */
    if (!WaitGone(lk, s) && s->pid == pid) {
      host_->Kill(pid);
    }
  }
  // Ends what is still there: processes that never connected, services that took no control, and
  // those passed over because a control was already with them.
  for (auto &kv : services_) {
    Service *s = kv.second;
    if (s->pid != 0) {
      host_->Kill(s->pid);
    }
  }
  // Kill does not clear pid here; ProcessExited does, and this wait gives those notices time to
  // arrive. It is bounded, so the shutdown goes on even if one does not come.
  ClockWait(lk, cv_, startTimeoutMs_, [this] {
    for (auto &kv : services_) {
      if (kv.second->pid != 0) return false;
    }
    return true;
  });
  for (Service *s : order) {
    --s->busy;
    MaybeRemove(s); /* s is not used after this */
  }
  cv_.notify_all();
}

DWORD Manager::OpenManager(const Caller &c, DWORD access, Handle *h) {
  std::lock_guard<std::mutex> g(mu_);
  DWORD a = MapManager(access);
  if (!c.admin && (a & ~kManagerEveryone)) {
    return ERROR_ACCESS_DENIED;
  }
  *h = NewHandle(nullptr, a);
  return ERROR_SUCCESS;
}

DWORD Manager::OpenService(const Caller &c, Handle manager, std::u16string_view name, DWORD access, Handle *h) {
  std::lock_guard<std::mutex> g(mu_);
  if (!Entry(manager, false)) {
    return ERROR_INVALID_HANDLE;
  }
  // Checked before the registry is consulted, as slashes are not allowed in service names. The
  // longest name accepted is 256 characters.
  if (name.empty() || name.size() > 256 || name.find_first_of(u"/\\") != std::u16string_view::npos) {
    return ERROR_INVALID_NAME;
  }
  // Load rather than Find, so a service whose configuration is in the registry can be opened even
  // if it was not there at boot.
  Service *s = Load(name);
  if (!s) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  /* A service marked for deletion can still be opened, queried and
   * stopped until it goes. */
  DWORD a = MapService(access);
  if (!c.admin && (a & ~kServiceEveryone)) {
    return ERROR_ACCESS_DENIED;
  }
  *h = NewHandle(s, a);
  return ERROR_SUCCESS;
}

DWORD Manager::CreateService(const Caller &c, Handle manager, Config cfg, DWORD access, Handle *h) {
  std::lock_guard<std::mutex> g(mu_);
  HandleEntry *m = Entry(manager, false);
  if (!m) {
    return ERROR_INVALID_HANDLE;
  }
  // Being an administrator is not enough: the manager handle itself must have been opened with the
  // right to create.
  if (!c.admin || !(m->access & SC_MANAGER_CREATE_SERVICE)) {
    return ERROR_ACCESS_DENIED;
  }
  DWORD err = CheckConfig(&cfg);
  if (err != ERROR_SUCCESS) {
    return err;
  }
  if (Service *old = Load(cfg.name)) {
    return old->deletePending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
  }
  // A service can be looked up by either name, so the two kinds may not cross. With an existing
  // service displayed as "Print Queue", a new one named "Print Queue" is refused, and so is one
  // displayed under an existing service's key name.
  for (auto &kv : services_) {
    if (NameKey(kv.second->cfg.displayName) == NameKey(cfg.displayName) ||
        NameKey(kv.second->cfg.displayName) == NameKey(cfg.name) || kv.first == NameKey(cfg.displayName)) {
      return ERROR_DUPLICATE_SERVICE_NAME;
    }
  }
  err = WriteConfig(cfg);
  if (err != ERROR_SUCCESS) {
    return err;
  }
  // The new service is read back from the registry instead of being built from cfg, so memory
  // starts out with what was actually stored.
  Service *s = Load(cfg.name);
  if (!s) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  *h = NewHandle(s, MapService(access));
  return ERROR_SUCCESS;
}

DWORD Manager::CloseHandle(Handle h) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    return ERROR_INVALID_HANDLE;
  }
  // Taken out before the entry is deleted, because the service is needed afterwards for its handle
  // count. Closing the last handle is what finally removes a stopped service marked for deletion.
  Service *s = it->second->svc;
  delete it->second;
  handles_.erase(it);
  if (s) {
    --s->handles;
    MaybeRemove(s);
  }
  return ERROR_SUCCESS;
}

// Only sets the mark. The handle used here still counts, so the service stays at least until that
// is closed; from now on a start or another delete is refused.
DWORD Manager::DeleteService(Handle h) {
  std::lock_guard<std::mutex> g(mu_);
  HandleEntry *e = Entry(h, true);
  if (!e) {
    return ERROR_INVALID_HANDLE;
  }
  if (!(e->access & DELETE) || e->svc->builtIn) {
    return ERROR_ACCESS_DENIED;
  }
  if (e->svc->deletePending) {
    return ERROR_SERVICE_MARKED_FOR_DELETE;
  }
  e->svc->deletePending = true;
  return ERROR_SUCCESS;
}

DWORD Manager::StartService(Handle h, std::vector<std::u16string> args) {
  std::unique_lock<std::mutex> lk(mu_);
  HandleEntry *e = Entry(h, true);
  if (!e) {
    return ERROR_INVALID_HANDLE;
  }
  if (!(e->access & SERVICE_START)) {
    return ERROR_ACCESS_DENIED;
  }
  Service *s = e->svc;
  std::vector<std::u16string> chain;
  // StartLocked can release mu_, and the caller's handle may be closed meanwhile. The busy count
  // keeps s alive, and e is not used again.
  ++s->busy;
  DWORD err = StartLocked(lk, s, std::move(args), &chain);
  --s->busy;
  MaybeRemove(s);
  return err;
}

// Called with lk held and s->busy raised; the lock is released during the waits. Success means the
// process reached its dispatcher, not that the service runs: it may still be START_PENDING, which
// WaitRunning handles for dependencies.
DWORD Manager::StartLocked(std::unique_lock<std::mutex> &lk, Service *s, std::vector<std::u16string> args,
                           std::vector<std::u16string> *chain) {
  if (s->deletePending) {
    return ERROR_SERVICE_MARKED_FOR_DELETE;
  }
  if (!s->builtIn) {
    Config c;
    // Changes made in the registry since the last run take effect here. If the read fails, the
    // configuration already in memory is used.
    if (ReadConfig(s->cfg.name, &c) == ERROR_SUCCESS) {
      s->cfg = std::move(c);
    }
  }
  if (s->cfg.start == SERVICE_DISABLED) {
    return ERROR_SERVICE_DISABLED;
  }
  if (s->status.dwCurrentState != SERVICE_STOPPED) {
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  std::u16string key = NameKey(s->cfg.name);
  // The chain holds the services whose dependencies are being started now. If A depends on B and B
  // on A, starting A puts A and B in it; B then finds A still stopped, tries to start it, and A is
  // found here.
  if (std::find(chain->begin(), chain->end(), key) != chain->end()) {
    return ERROR_CIRCULAR_DEPENDENCY;
  }
  chain->push_back(key);
  DWORD err = StartDependencies(lk, s, chain);
  // Popped on failure too, so that a sibling dependency started next sees only its own path.
  chain->pop_back();
  if (err != ERROR_SUCCESS) {
    return err;
  }
  if (s->status.dwCurrentState != SERVICE_STOPPED) {
    return ERROR_SERVICE_ALREADY_RUNNING; /* started by another call meanwhile */
  }
  /* The process of the last run may still be ending after it reported
   * SERVICE_STOPPED, holding what a new one needs (an RPC endpoint): the
   * start waits for it as long as a shutdown would, then goes on. */
  if (!s->builtIn && s->pid != 0 && (s->cfg.type & SERVICE_WIN32_OWN_PROCESS)) {
    // The outcome is not looked at, since the start goes on either way. The state is checked again
    // because another call may have started the service while the lock was free.
    ClockWait(lk, cv_, kExitAfterStopMs, [s] { return s->pid == 0; });
    if (s->status.dwCurrentState != SERVICE_STOPPED) {
      return ERROR_SERVICE_ALREADY_RUNNING;
    }
  }
  if (s->builtIn) {
    s->status.dwCurrentState = SERVICE_RUNNING;
    s->status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    s->status.dwWin32ExitCode = 0;
    ++s->changes;
    cv_.notify_all();
    return ERROR_SUCCESS;
  }
  // Set before the launch so that a second start is told the service is already running, and a
  // service depending on this one waits for it.
  s->status = SERVICE_STATUS{s->cfg.type, SERVICE_START_PENDING, 0, 0, 0, 0, kStartWaitHintMs};
  ++s->changes;
  s->args = std::move(args);
  uint32_t pid = 0;
  // Runs with mu_ held, so Launch must not call back into the manager on this thread. Holding the
  // lock also means the new process cannot be looked up by DispatcherConnected before its pid is
  // stored.
  err = host_->Launch(s->cfg, &pid);
  if (err != ERROR_SUCCESS) {
    Stopped(s, err);
    return err;
  }
  s->pid = pid;
  s->connected = false;
  // Ends on either outcome: DispatcherConnected sets connected, and ProcessExited clears pid when
  // the process dies early.
  ClockWait(lk, cv_, startTimeoutMs_, [s, pid] { return s->pid != pid || s->connected; });
  if (s->pid == pid && s->connected) {
    return ERROR_SUCCESS;
  }
  if (s->pid == pid) {
    /* Never reached its dispatcher: ended, and its exit passed over. */
    host_->Kill(pid);
    // Cleared at once, so the later ProcessExited for this pid matches nothing and cannot
    // overwrite the time-out recorded as the exit code.
    s->pid = 0;
    Stopped(s, ERROR_SERVICE_REQUEST_TIMEOUT);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  // The process ended during the wait. The exit code left in the status is passed on, and a zero
  // is replaced so that the caller does not take it for success.
  return s->status.dwWin32ExitCode ? s->status.dwWin32ExitCode : ERROR_PROCESS_ABORTED;
}

/* Waits while s is START_PENDING, as long as each report comes within the
 * time-out (or its wait hint, when longer).  Answers ERROR_SUCCESS when it
 * runs. */
DWORD Manager::WaitRunning(std::unique_lock<std::mutex> &lk, Service *s) {
  while (s->status.dwCurrentState == SERVICE_START_PENDING) {
    uint64_t seen = s->changes;
    // A hint can lengthen the wait but not shorten it: with a time-out of 30000, a hint of 2000
    // still gives 30000 and one of 60000 gives 60000.
    DWORD limit = std::max(startTimeoutMs_, s->status.dwWaitHint);
    if (!ClockWait(lk, cv_, limit, [s, seen] { return s->changes != seen; })) {
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
  }
  // Any state other than running fails the dependency, paused included.
  return s->status.dwCurrentState == SERVICE_RUNNING ? ERROR_SUCCESS : ERROR_SERVICE_DEPENDENCY_FAIL;
}

DWORD Manager::StartDependencies(std::unique_lock<std::mutex> &lk, Service *s, std::vector<std::u16string> *chain) {
  /* A dependency started here must run before s starts. */
  auto bring = [&](Service *d) -> DWORD {
    ++d->busy;
    DWORD err = ERROR_SUCCESS;
    if (d->status.dwCurrentState == SERVICE_STOPPED) {
      err = StartLocked(lk, d, {}, chain);
      // Another call may have started d while the lock was free. That serves as well, and
      // WaitRunning below then decides whether it really runs.
      if (err == ERROR_SERVICE_ALREADY_RUNNING) {
        err = ERROR_SUCCESS;
      }
    }
    if (err == ERROR_SUCCESS) {
      err = WaitRunning(lk, d);
    }
    --d->busy;
    return err;
  };
  for (const auto &name : s->cfg.dependOnService) {
    Service *d = Load(name);
    if (!d) {
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    DWORD err = bring(d);
    // A cycle is passed up unchanged through every level, so the first caller learns of it. Other
    // errors, such as a disabled dependency, become ERROR_SERVICE_DEPENDENCY_FAIL.
    if (err == ERROR_CIRCULAR_DEPENDENCY) {
      return err;
    }
    if (err != ERROR_SUCCESS) {
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
  }
  // Group members are found by walking the map, so services known only to the registry must be
  // loaded first.
  if (!s->cfg.dependOnGroup.empty()) {
    std::vector<std::u16string> names;
    ListServices(&names);
    for (const auto &n : names) {
      Load(n);
    }
  }
  for (const auto &group : s->cfg.dependOnGroup) {
    /* A group is there when at least one of its services runs. */
    std::vector<Service *> members;
    for (auto &kv : services_) {
      // The service itself is left out, as it may belong to the group it depends on and would
      // otherwise wait on its own start. Members are collected before any is started, since bring
      // can release the lock.
      if (kv.second != s && !kv.second->cfg.group.empty() && NameKey(kv.second->cfg.group) == NameKey(group)) {
        members.push_back(kv.second);
      }
    }
    bool any = false;
    for (Service *m : members) {
      if (m->cfg.start != SERVICE_DISABLED || m->status.dwCurrentState != SERVICE_STOPPED) {
        // bring stands on the left of the || so that it is called for every eligible member, even
        // after one has succeeded. The other way round, the first success would leave the rest
        // unstarted.
        any = bring(m) == ERROR_SUCCESS || any;
      }
    }
    // A group with no members fails here as well.
    if (!any) {
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
  }
  return ERROR_SUCCESS;
}

DWORD Manager::ControlService(Handle h, DWORD control, DWORD eventType, SERVICE_STATUS *status, DWORD *result) {
  return Control(h, control, eventType, status, result, false);
}

DWORD Manager::Control(Handle h, DWORD control, DWORD eventType, SERVICE_STATUS *status, DWORD *result, bool system) {
  std::unique_lock<std::mutex> lk(mu_);
  HandleEntry *e = Entry(h, true);
  if (!e) {
    return ERROR_INVALID_HANDLE;
  }
  DWORD right = 0, accept = 0;
  // A system control skips this table, so right stays 0 and the handle's access is not checked;
  // only the accept bit set below counts.
  if (!system && !ControlNeeds(control, &right, &accept)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (system) {
    accept = SERVICE_ACCEPT_POWEREVENT;
  }
  if (right && !(e->access & right)) {
    return ERROR_ACCESS_DENIED;
  }
  Service *s = e->svc;
  auto fill = [&] {
    if (status) *status = s->status;
  };
  DWORD state = s->status.dwCurrentState;
  if (state == SERVICE_STOPPED) {
    fill();
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  // Only direct dependents are looked at, and one that is still stopping counts as running.
  // EnumDependents gives a caller the list to stop first.
  if (control == SERVICE_CONTROL_STOP) {
    for (Service *d : DirectDependents(s)) {
      if (d->status.dwCurrentState != SERVICE_STOPPED) {
        fill();
        return ERROR_DEPENDENT_SERVICES_RUNNING;
      }
    }
  }
  // User controls are delivered even in a pending state, and need no accept bit.
  bool user = control >= SERVICE_USER_CONTROL_FIRST && control <= SERVICE_USER_CONTROL_LAST;
  if (!user) {
    if (IsPending(state)) {
      fill();
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    }
    if (accept && !(s->status.dwControlsAccepted & accept)) {
      fill();
      return ERROR_INVALID_SERVICE_CONTROL;
    }
  }
  if (s->builtIn) {
    if (control == SERVICE_CONTROL_STOP) {
      Stopped(s, 0);
    }
    fill();
    if (result) *result = 0;
    return ERROR_SUCCESS;
  }
  /* One control at a time reaches a handler. */
  ++s->busy;
  // Waits for a control already under way. The lock is free during the wait, so the process may
  // have gone, and the conditions are tested again below.
  ClockWait(lk, cv_, startTimeoutMs_, [s] { return !s->controlBusy; });
  if (s->controlBusy || s->pid == 0 || !s->connected) {
    --s->busy;
    fill();
    return s->pid == 0 ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  s->controlBusy = true;
  uint32_t pid = s->pid;
  std::u16string name = s->cfg.name;
  // Released while the handler runs, because it may report its status before it returns.
  lk.unlock();
  DWORD r = 0;
  bool ok = host_->Control(pid, name, control, eventType, &r);
  lk.lock();
  s->controlBusy = false;
  --s->busy;
  // Wakes a control waiting for its turn. The status is copied out next, before MaybeRemove can
  // delete s, and so shows what the handler reported during the call.
  cv_.notify_all();
  fill();
  MaybeRemove(s);
  if (!ok) {
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  if (result) *result = r;
  return ERROR_SUCCESS;
}

DWORD Manager::QueryStatus(Handle h, SERVICE_STATUS *status) {
  std::lock_guard<std::mutex> g(mu_);
  HandleEntry *e = Entry(h, true);
  if (!e) {
    return ERROR_INVALID_HANDLE;
  }
  if (!(e->access & SERVICE_QUERY_STATUS)) {
    return ERROR_ACCESS_DENIED;
  }
  *status = e->svc->status;
  return ERROR_SUCCESS;
}

DWORD Manager::EnumDependents(Handle h, DWORD state, std::vector<Dependent> *out) {
  std::lock_guard<std::mutex> g(mu_);
  out->clear();
  HandleEntry *e = Entry(h, true);
  if (!e) {
    return ERROR_INVALID_HANDLE;
  }
  if (!(e->access & SERVICE_ENUMERATE_DEPENDENTS)) {
    return ERROR_ACCESS_DENIED;
  }
  // SERVICE_ACTIVE is 1, SERVICE_INACTIVE 2 and SERVICE_STATE_ALL 3, so the range test admits
  // exactly the valid combinations of the two bits.
  if (state < SERVICE_ACTIVE || state > SERVICE_STATE_ALL) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::u16string> names;
  ListServices(&names);
  for (const auto &n : names) {
    Load(n);
  }
  // The service asked about is put in seen beforehand, so it is not listed even when a cycle leads
  // back to it. The result runs in stopping order, indirect dependents before the ones they depend
  // on.
  std::vector<Service *> order, seen{e->svc};
  for (Service *d : DirectDependents(e->svc)) {
    DependentsPostOrder(d, &order, &seen);
  }
  for (Service *d : order) {
    bool active = d->status.dwCurrentState != SERVICE_STOPPED;
    if ((active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE))) {
      out->push_back({d->cfg.name, d->cfg.displayName, d->status});
    }
  }
  return ERROR_SUCCESS;
}

DWORD Manager::DispatcherConnected(uint32_t pid, std::u16string *name, std::vector<std::u16string> *args) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto &kv : services_) {
    Service *s = kv.second;
    // Services without a process have pid 0, so a caller's 0 must not match them. A process that
    // has already connected is refused a second time.
    if (pid != 0 && s->pid == pid && !s->connected) {
      s->connected = true;
      *name = s->cfg.name;
      *args = s->args;
      cv_.notify_all();
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
}

DWORD Manager::SetStatus(uint32_t pid, const std::u16string &name, const SERVICE_STATUS &status) {
  std::lock_guard<std::mutex> g(mu_);
  Service *s = Find(name);
  // The report must come from the process now recorded for the service, so a late report from an
  // earlier run cannot change the new run's status.
  if (!s || pid == 0 || s->pid != pid || !s->connected) {
    return ERROR_INVALID_HANDLE;
  }
  if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED) {
    return ERROR_INVALID_DATA;
  }
  s->status = status;
  // A stopped service accepts no controls and has no progress to show, whatever it sent. The exit
  // codes are kept as reported, and pid stays until the process ends.
  if (status.dwCurrentState == SERVICE_STOPPED) {
    s->status.dwControlsAccepted = 0;
    s->status.dwCheckPoint = 0;
    s->status.dwWaitHint = 0;
  }
  ++s->changes;
  cv_.notify_all();
  MaybeRemove(s);
  return ERROR_SUCCESS;
}

void Manager::ProcessExited(uint32_t pid) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto &kv : services_) {
    Service *s = kv.second;
    if (pid != 0 && s->pid == pid) {
      s->pid = 0;
      s->connected = false;
      // A service that reported STOPPED first keeps its own exit code; one that ends in any other
      // state is recorded as ERROR_PROCESS_ABORTED.
      if (s->status.dwCurrentState != SERVICE_STOPPED) {
        Stopped(s, ERROR_PROCESS_ABORTED);
      }
      cv_.notify_all();
      MaybeRemove(s);
      // Leaves the loop at once, as MaybeRemove may have erased the map entry the iterator stands
      // on.
      return;
    }
  }
}

std::vector<std::pair<std::u16string, DWORD>> Manager::PowerEvent(DWORD eventType) {
  std::vector<std::pair<std::u16string, DWORD>> answers;
  std::vector<std::u16string> names;
  {
    // Held only while the names are copied. The calls below each take mu_ themselves, and it
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> g(mu_);
    for (auto &kv : services_) {
      if (kv.second->status.dwCurrentState == SERVICE_RUNNING &&
          (kv.second->status.dwControlsAccepted & SERVICE_ACCEPT_POWEREVENT)) {
        names.push_back(kv.second->cfg.name);
      }
    }
  }
  Caller system{0, true};
  Handle m = 0;
  OpenManager(system, SC_MANAGER_CONNECT, &m);
  for (const auto &n : names) {
    Handle h = 0;
    // The service may have gone since the names were taken. One that has stopped since is turned
    // down by Control instead, and gives no answer either.
    if (OpenService(system, m, n, SERVICE_INTERROGATE, &h) != ERROR_SUCCESS) {
      continue;
    }
    DWORD r = 0;
    if (Control(h, SERVICE_CONTROL_POWEREVENT, eventType, nullptr, &r, true) == ERROR_SUCCESS) {
      answers.push_back({n, r});
    }
    CloseHandle(h);
  }
  CloseHandle(m);
  return answers;
}

// Gives the names as configured, not the upper-case keys, and only of services loaded so far.
std::vector<std::u16string> Manager::Services() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::u16string> out;
  for (auto &kv : services_) {
    out.push_back(kv.second->cfg.name);
  }
  return out;
}

}  // namespace pl::scm
