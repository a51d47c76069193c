/*
 * core_notify.cpp - the spooler core's change notifications: a watcher
 * gathers the PRINTER_CHANGE_* flags of its printer (or, on the server,
 * of printers) and sets its caller's event; a restart kills it.
 */
#include "core_notify.h"

#include <algorithm>

#include "kernel32.h"
#include "regutil.h"

namespace spool {

/* Tells the watchers of a printer, and those of the server for printer
 * changes, what changed.  Call with s.mu held. */
void Notify(State &s, const std::u16string &printer, DWORD flags) {
  for (const std::shared_ptr<Watcher> &w : s.watchers) {
    bool mine = w->server ? (flags & PRINTER_CHANGE_PRINTER) != 0 : NameEquals(w->printer, printer);
    DWORD hit = flags & w->filter;
    if (mine && hit && !w->dead) {
      w->gathered |= hit;
      SetEvent(w->event);
    }
  }
}

DWORD WatchChanges(const HandleRef &h, DWORD filter, HANDLE event, DWORD *id) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, !h || !h->server, &p)) {
    return e;
  }
  if (!(filter & PRINTER_CHANGE_ALL)) {
    return ERROR_INVALID_PARAMETER;
  }
  auto w = std::make_shared<Watcher>();
  w->id = s.nextWatcher++;
  w->server = h->server;
  w->printer = p ? p->name : u"";
  w->filter = filter & PRINTER_CHANGE_ALL;
  w->event = event;
  s.watchers.push_back(w);
  *id = w->id;
  return ERROR_SUCCESS;
}

DWORD NextChanges(DWORD id, DWORD *flags) {
  Locked l;
  for (const std::shared_ptr<Watcher> &w : l.s.watchers) {
    if (w->id == id) {
      if (w->dead) {
        return ERROR_INVALID_HANDLE;
      }
      *flags = w->gathered;
      w->gathered = 0;
      ResetEvent(w->event);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_HANDLE;
}

void CloseWatch(DWORD id) {
  Locked l;
  auto &ws = l.s.watchers;
  ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const std::shared_ptr<Watcher> &w) { return w->id == id; }),
           ws.end());
}

}  // namespace spool
