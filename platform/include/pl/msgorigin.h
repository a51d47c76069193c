/*
 * pl/msgorigin.h - who sent the message a thread is handling.
 *
 * Messages arrive from any process of the machine root.  The window
 * manager records, for every message, whether it crossed a process
 * boundary and, if so, the sending process and its user as the operating
 * system reported them for the connection (never as the sender claims).
 * A handler that acts on a command from another program asks here before
 * trusting it.
 */
#ifndef PL_MSGORIGIN_H
#define PL_MSGORIGIN_H

#include "wintypes.h"

namespace pl {

struct MessageOrigin {
  bool crossProcess; /* the message came from another process           */
  DWORD pid;         /* sending process (this process when not crossed)  */
  DWORD uid;         /* its user (host uid)                              */
};

/* Origin of the message the calling thread handles now: the sent message
 * being served, else the posted message GetMessage/PeekMessage answered
 * last.  A thread that has handled none answers this process. */
PL_INTERNAL MessageOrigin CurrentMessageOrigin();

}  // namespace pl

#endif /* PL_MSGORIGIN_H */
