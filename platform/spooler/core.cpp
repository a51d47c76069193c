/*
 * core.cpp - the spooler core's state: loaded from the registry and the
 * spool folder on first use (each module reads its own part), the
 * caller's identity, the handles' checks, and the restart that drops it
 * all.  The core's modules are listed in docs/ARCHITECTURE.md; the state
 * they share is core_state.h.
 */
#include "core_state.h"

#include <condition_variable>
#include <mutex>

#include "core_data.h"
#include "core_drivers.h"
#include "core_jobs.h"
#include "core_notify.h"
#include "core_ports.h"
#include "core_printers.h"
#include "core_sender.h"
#include "forms.h"
#include "kernel32.h"
#include "pl/rpccall.h"
#include "port_path.h"

namespace spool {

/* The token the calling thread acts with: the RPC caller's while serving a
 * call, else the process's. */
pl::Token Caller() {
  if (const pl::Token *t = pl::CurrentRpcImpersonation()) {
    return *t;
  }
  if (const pl::Token *t = pl::CurrentRpcCallerToken()) {
    return *t;
  }
  return pl::ProcessToken();
}

/* SYSTEM counts as an administrator unless lowered (TokenOfUser). */
bool IsAdmin(const pl::Token &t) { return t.administrator; }

State &S() {
  static State *s = new State;
  return *s;
}

void LogSkipped(const std::u16string &what) {
  std::u16string text = u"spooler: skipped malformed " + what + u"\n";
  OutputDebugStringW(text.c_str());
}

/* Loads the state on first use.  Call with s.mu held. */
void EnsureLoaded(State &s) {
  if (s.loaded) {
    return;
  }
  LoadPrinters(s);
  LoadDrivers(s);
  LoadForms(s);
  LoadMonitorsAndPorts(s);
  LoadJobCounter(s);
  LoadJobs(s);
  s.loaded = true;
  Kick(s); /* jobs queued before a restart go out again, from byte 0 */
}

/* Checks a handle against the current generation; with printer, also that
 * it is a printer handle whose printer still exists.  Call with s.mu held. */
DWORD CheckHandle(State &s, const HandleRef &h, bool needPrinter, PrinterRecord **p) {
  if (!h || h->generation != s.generation) {
    return ERROR_INVALID_HANDLE;
  }
  if (!needPrinter) {
    return ERROR_SUCCESS;
  }
  if (h->server) {
    return ERROR_INVALID_HANDLE;
  }
  PrinterRecord *rec = FindPrinter(s, h->printer);
  if (!rec) {
    return ERROR_INVALID_HANDLE;
  }
  if (p) {
    *p = rec;
  }
  return ERROR_SUCCESS;
}

/* The rights a handle needs for the administrative calls: administer on a
 * printer handle, an administrator on a server handle. */
DWORD NeedAdminister(const HandleRef &h) {
  if (h->server) {
    return (h->granted & SERVER_ACCESS_ADMINISTER) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  return (h->granted & PRINTER_ACCESS_ADMINISTER) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::u16string UpperName(std::u16string s) {
  for (char16_t &c : s) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    }
  }
  return s;
}

void RestartCore() {
  State &s = S();
  std::vector<std::shared_ptr<PortRun>> runs;
  std::vector<std::shared_ptr<Monitor>> loaded;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    ++s.generation; /* senders still working drop what they hold */
    /* A sender ends the monitor call under way (and EndDocPort) before its
     * path is closed and its monitors unloaded. */
    s.stopping = true;
    s.changed.wait(lock, [&] {
      for (auto &r : s.runs) {
        if (r.second->sending) {
          return false;
        }
      }
      return true;
    });
    s.stopping = false;
    for (auto &r : s.runs) {
      runs.push_back(r.second);
    }
    s.runs.clear();
    s.portStatus.clear();
    ForgetDataKey(nullptr);
    loaded.swap(s.started);
    for (const std::shared_ptr<Watcher> &w : s.watchers) {
      if (!w->dead) {
        w->dead = true;
        SetEvent(w->event);
      }
    }
  }
  for (const std::shared_ptr<PortRun> &r : runs) {
    r->path->Retire(); /* routed calls under way end first */
  }
  for (const std::shared_ptr<Monitor> &m : loaded) {
    UnloadMonitor(*m);
  }
  std::lock_guard<std::mutex> lock(s.mu);
  s.printers.clear();
  s.drivers.clear();
  s.userForms.clear();
  s.monitors.clear();
  s.ports.clear();
  s.jobs.clear();
  s.loaded = false;
  s.nextJob = 1;
  s.order = 0;
  ++s.generation;
}

}  // namespace spool
