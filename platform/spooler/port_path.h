/*
 * port_path.h - a port's path: its port monitor, the language monitor
 * above it (or none), the printer it was opened for and the handle at its
 * top, owned by one PortPath per port.  Senders and routed printer-data
 * calls use it through references (PathRef); the rule and the lock order
 * are at the top of port_path.cpp.
 */
#ifndef SPOOL_PORT_PATH_H
#define SPOOL_PORT_PATH_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "host.h"

namespace spool {

/* How long a routed call for a printer that needs another path than the
 * open one waits for the references on it to go (ms of the layer clock)
 * before it fails with ERROR_BUSY. */
inline constexpr DWORD kOtherPathWaitMs = 3000;

/* The monitors a path goes through: a port monitor, and a language
 * monitor above it or none. */
struct PathMonitors {
  std::shared_ptr<Monitor> pm; /* the port's monitor           */
  std::shared_ptr<Monitor> lm; /* the language monitor, or null */
};

/* Who asks for a path: a sender waits as long as it takes; a routed call
 * waits at most kOtherPathWaitMs and gives way to a sender that waits to
 * change the path. */
enum class PathUser { Sender, RoutedCall };

class PortPath;

/* A reference to an open path: while it lives, nobody closes or reopens
 * the path.  Moved, not copied; the destructor gives it back. */
class PathRef {
 public:
  PathRef() = default;
  PathRef(PathRef &&other) noexcept;
  PathRef &operator=(PathRef &&other) noexcept;
  PathRef(const PathRef &) = delete;
  PathRef &operator=(const PathRef &) = delete;
  ~PathRef() { Release(); }
  /* The handle at the top of the path, and its monitor's entry points. */
  HANDLE top() const { return top_; }
  const MONITOR2 *fn() const { return fn_; }
  /* Gives the reference back now (nothing when it holds none). */
  void Release();

 private:
  friend class PortPath;
  std::shared_ptr<PortPath> path_; /* the path held, or null        */
  HANDLE top_ = nullptr;           /* its top handle                */
  const MONITOR2 *fn_ = nullptr;   /* the top monitor's entry points */
};

/* One port's path. */
class PortPath : public std::enable_shared_from_this<PortPath> {
 public:
  explicit PortPath(std::u16string port) : port_(std::move(port)) {}
  PortPath(const PortPath &) = delete;
  PortPath &operator=(const PortPath &) = delete;

  /* A reference to the path through monitors `m` (m.pm set) for printer:
   * the open path when it has these monitors; otherwise, once no reference
   * holds the open one, it is closed and this one opened (OpenPortEx with
   * the printer's name, or the port monitor's OpenPort).  A routed call
   * that cannot have it within kOtherPathWaitMs gets ERROR_BUSY, as does
   * every user of a retired path; an open that fails answers the
   * monitor's error (ERROR_GEN_FAILURE when it set none). */
  DWORD Acquire(const PathMonitors &m, const std::u16string &printer, PathUser who, PathRef *out);
  /* The path is to change (a printer's port or bidi changed, a printer
   * went away): closed now when no reference holds it, else when the last
   * one goes. */
  void CloseWhenIdle();
  /* The spooler stops: waits until no reference holds the path and no
   * open or close runs, closes it and refuses every later Acquire. */
  void Retire();

 private:
  friend class PathRef;
  /* Gives back one reference (PathRef). */
  void Release();
  /* Takes the open path out and closes it with lk released (switching_
   * keeps the other users out until EndSwitch); lk is held again on
   * return.  Nothing to close is fine. */
  void CloseOutside(std::unique_lock<std::mutex> &lk);
  /* Ends a close or open begun with switching_ and wakes the waiters.
   * Call with mu_ held. */
  void EndSwitch();

  const std::u16string port_;  /* the port's name                              */
  std::mutex mu_;              /* the path lock: guards the fields below        */
  std::condition_variable cv_; /* references gone, a switch ended               */
  PathMonitors open_;          /* the open path's monitors (pm null: closed)     */
  std::u16string printer_;     /* the printer the path was opened for            */
  HANDLE top_ = nullptr;       /* the handle at its top, or NULL                 */
  int refs_ = 0;               /* references held (senders, routed calls)        */
  bool switching_ = false;     /* a close or open runs outside the lock          */
  int sendersWaiting_ = 0;     /* senders waiting to change the path             */
  bool stale_ = false;         /* close when the last reference goes             */
  bool retired_ = false;       /* the spooler stops: no more references          */
};

}  // namespace spool

#endif /* SPOOL_PORT_PATH_H */
