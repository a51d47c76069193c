/*
 * sdb_host.h - what the status database core needs of its host: named
 * events, threads and waits with a time-out.
 *
 * The core (items, databases, sessions) knows no transport and no
 * operating system.  The server implements this interface with the
 * layer's named events and threads; the unit tests implement it
 * in-process, recording pulses and waiting on the virtual clock.
 */
#ifndef SDB_HOST_H
#define SDB_HOST_H

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace sdb {

/* A wait without limit (the time-out argument of SdbHost::Wait). */
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
/* Stack size of an item's expiry thread. */
constexpr uint32_t kExpiryThreadStack = 16 * 1024;

class SdbHost {
 public:
  virtual ~SdbHost() = default;

  /* Opens the manual-reset event `name` (creating it, not signalled, with
   * default security, when it does not exist), pulses it and closes it.
   * A failure is not reported: nobody waits on an event that cannot be
   * made. */
  virtual void PulseNamedEvent(const std::string &name) = 0;

  /* Creates (or opens) the manual-reset, not signalled event `name` and
   * keeps it open; answers a token for SetNamedEvent/CloseNamedEvent, 0
   * when it could not be made. */
  virtual uintptr_t CreateNamedEvent(const std::string &name) = 0;
  /* Sets the event behind token (0: nothing). */
  virtual void SetNamedEvent(uintptr_t token) = 0;
  /* Closes the event behind token (0: nothing). */
  virtual void CloseNamedEvent(uintptr_t token) = 0;

  /* Runs body on a new thread with stackBytes of stack; answers false when
   * no thread could be started (body is then not run). */
  virtual bool StartThread(std::function<void()> body, uint32_t stackBytes) = 0;

  /* Waits on cv, lk held, until pred() is true or timeoutMs milliseconds
   * of the host's clock have passed (kWaitForever: no limit).  Answers
   * pred().  Anyone who changes what pred looks at holds lk's mutex and
   * notifies cv. */
  virtual bool Wait(std::unique_lock<std::mutex> &lk, std::condition_variable &cv, uint32_t timeoutMs,
                    const std::function<bool()> &pred) = 0;
};

}  // namespace sdb

#endif /* SDB_HOST_H */
