/*
 * port_path.cpp - the port path: one object per port owns the path that
 * the port's jobs and the routed printer-data calls of its printers go
 * through (port monitor, language monitor or none, top handle).
 *
 * The rule, for its three users:
 * - A sender holds a reference for the whole of StartDocPort ...
 *   EndDocPort.
 * - A routed GetPrinterDataFromPort holds one for its call: through the
 *   open path when its monitors are the ones the printer needs (a
 *   language monitor keeps its own state per printer of its port, and
 *   StartDocPort names each job's printer); when the printer needs
 *   another path while references hold the open one, the call waits at
 *   most kOtherPathWaitMs for them to go and then fails with ERROR_BUSY,
 *   rather than closing it.
 * - A routed call and a send on one path may run at once: each monitor
 *   serialises its own state.
 * Nobody closes or reopens a path that a reference holds.  The monitor's
 * ClosePort runs only when the last reference is gone and the path is to
 * change (another path is needed; a printer's port or bidi changed or the
 * printer went away: CloseWhenIdle) or the spooler stops (Retire).  A
 * sender waiting to change the path goes before routed calls that would
 * keep the old one.
 *
 * Lock order: a handle's job lock (Handle::mu), then the spooler's state
 * lock (State::mu), then a port's path lock (PortPath::mu_); a thread
 * that holds one never takes one before it.  The path lock guards the
 * path's bookkeeping only and is the innermost lock.  No monitor call runs
 * under any of them: the path is opened and closed outside its lock while
 * `switching_` keeps the other users waiting, and the calls under a
 * reference hold no lock at all, since a monitor may call back into the
 * spooler (the test language monitor reports the eject through SetJob).
 */
#include "port_path.h"

#include "kernel32.h"
#include "pl/clock.h"

namespace spool {

namespace {

/* Opens the top of the path m makes on port for printer; the monitor's
 * error when it fails (ERROR_GEN_FAILURE when it set none). */
DWORD OpenTop(const PathMonitors &m, const std::u16string &port, const std::u16string &printer, HANDLE *out) {
  std::u16string name = port, who = printer;
  HANDLE h = nullptr;
  BOOL ok = FALSE;
  SetLastError(ERROR_SUCCESS);
  if (m.lm) {
    ok = m.lm->fn->pfnOpenPortEx(m.lm->handle, m.pm->handle, name.data(), who.data(), &h, m.pm->fn);
  } else if (m.pm->fn->pfnOpenPort) {
    ok = m.pm->fn->pfnOpenPort(m.pm->handle, name.data(), &h);
  }
  *out = ok ? h : nullptr;
  if (*out) {
    return ERROR_SUCCESS;
  }
  DWORD e = GetLastError();
  return e ? e : ERROR_GEN_FAILURE;
}

/* ClosePort of a path's top handle through its top monitor; nothing for
 * a path that is not open. */
void CloseTop(const PathMonitors &m, HANDLE top) {
  if (!top) {
    return;
  }
  const MONITOR2 *fn = m.lm ? m.lm->fn : m.pm->fn;
  if (fn->pfnClosePort) {
    fn->pfnClosePort(top);
  }
}

}  // namespace

PathRef::PathRef(PathRef &&other) noexcept : path_(std::move(other.path_)), top_(other.top_), fn_(other.fn_) {
  other.top_ = nullptr;
  other.fn_ = nullptr;
}

PathRef &PathRef::operator=(PathRef &&other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    top_ = other.top_;
    fn_ = other.fn_;
    other.top_ = nullptr;
    other.fn_ = nullptr;
  }
  return *this;
}

void PathRef::Release() {
  if (std::shared_ptr<PortPath> p = std::move(path_)) {
    path_.reset();
    top_ = nullptr;
    fn_ = nullptr;
    p->Release();
  }
}

void PortPath::CloseOutside(std::unique_lock<std::mutex> &lk) {
  const PathMonitors closing = std::move(open_);
  const HANDLE old = top_;
  open_ = PathMonitors{};
  top_ = nullptr;
  printer_.clear();
  stale_ = false;
  switching_ = true;
  lk.unlock();
  CloseTop(closing, old);
  lk.lock();
}

void PortPath::EndSwitch() {
  switching_ = false;
  cv_.notify_all();
}

DWORD PortPath::Acquire(const PathMonitors &m, const std::u16string &printer, PathUser who, PathRef *out) {
  out->Release();
  const bool sender = who == PathUser::Sender;
  std::unique_lock<std::mutex> lk(mu_);
  /* A path marked to close still serves until its last reference goes. */
  auto same = [&] { return top_ && open_.pm == m.pm && open_.lm == m.lm; };
  auto ready = [&] {
    if (retired_) {
      return true;
    }
    if (switching_) {
      return false;
    }
    if (same()) {
      return sender || sendersWaiting_ == 0;
    }
    return refs_ == 0;
  };
  if (!ready()) {
    if (sender) {
      ++sendersWaiting_;
      pl::ClockWait(lk, cv_, INFINITE, ready);
      --sendersWaiting_;
      cv_.notify_all(); /* routed calls that gave way may go on */
    } else if (!pl::ClockWait(lk, cv_, kOtherPathWaitMs, ready)) {
      return ERROR_BUSY;
    }
  }
  if (retired_) {
    return ERROR_BUSY;
  }
  if (!same()) {
    /* No reference holds the open path: it closes, this one opens. */
    CloseOutside(lk);
    lk.unlock();
    HANDLE h = nullptr;
    const DWORD err = OpenTop(m, port_, printer, &h);
    lk.lock();
    if (h) {
      open_ = m;
      printer_ = printer;
      top_ = h;
    }
    EndSwitch();
    if (!h) {
      return err;
    }
    if (retired_) {
      return ERROR_BUSY; /* Retire closes what was just opened */
    }
  }
  ++refs_;
  out->path_ = shared_from_this();
  out->top_ = top_;
  out->fn_ = (open_.lm ? open_.lm : open_.pm)->fn;
  return ERROR_SUCCESS;
}

void PortPath::Release() {
  std::unique_lock<std::mutex> lk(mu_);
  if (--refs_ == 0 && stale_ && !switching_ && !retired_) {
    CloseOutside(lk);
    EndSwitch();
    return;
  }
  cv_.notify_all();
}

void PortPath::CloseWhenIdle() {
  std::unique_lock<std::mutex> lk(mu_);
  if (retired_) {
    return;
  }
  if (refs_ > 0 || switching_) {
    stale_ = true;
    return;
  }
  if (!top_) {
    return;
  }
  CloseOutside(lk);
  EndSwitch();
}

void PortPath::Retire() {
  std::unique_lock<std::mutex> lk(mu_);
  retired_ = true;
  cv_.notify_all(); /* callers waiting for the path give up */
  pl::ClockWait(lk, cv_, INFINITE, [&] { return refs_ == 0 && !switching_; });
  CloseOutside(lk);
  EndSwitch();
}

}  // namespace spool
