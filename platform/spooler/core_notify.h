/*
 * core_notify.h - the spooler core's change notifications (core_notify.cpp).
 */
#ifndef SPOOL_CORE_NOTIFY_H
#define SPOOL_CORE_NOTIFY_H

#include "core_state.h"

namespace spool {

/* A change notification: what it watches and what it gathered. */
struct Watcher {
  DWORD id = 0;             /* its id                                 */
  bool server = false;      /* watches the server (printers)          */
  std::u16string printer;   /* the printer it watches                 */
  DWORD filter = 0;         /* PRINTER_CHANGE_* asked for             */
  DWORD gathered = 0;       /* changes since the last FindNext        */
  HANDLE event = nullptr;   /* the caller's manual-reset event        */
  bool dead = false;        /* the spooler restarted since            */
};

/* Tells the watchers what changed on a printer.  Call with s.mu held. */
void Notify(State &s, const std::u16string &printer, DWORD flags);

}  // namespace spool

#endif /* SPOOL_CORE_NOTIFY_H */
