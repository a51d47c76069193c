/*
 * core_sender.h - the ports' senders (core_sender.cpp): one thread per
 * port sends its jobs through the port's path (port_path.h).
 */
#ifndef SPOOL_CORE_SENDER_H
#define SPOOL_CORE_SENDER_H

#include "core_state.h"
#include "port_path.h"

namespace spool {

/* A port's sender and its path.  The path is opened on first need and
 * kept while queues use it; one path per port, which guards itself
 * (port_path.h).  `sending` is guarded by the state lock. */
struct PortRun {
  bool sending = false;             /* a sender thread works on the port */
  std::shared_ptr<PortPath> path;   /* the port's path                   */
};

/* The port's run, made on first need.  Call with s.mu held. */
std::shared_ptr<PortRun> RunOf(State &s, const std::u16string &port);
/* A sender's thread (argument: a new std::u16string, the port). */
DWORD WINAPI SenderMain(LPVOID arg);
/* The port's path is to change.  Call with s.mu not held. */
void ClosePortPath(State &s, const std::u16string &port);

}  // namespace spool

#endif /* SPOOL_CORE_SENDER_H */
