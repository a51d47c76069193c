/*
 * pwd_table.cpp - the printer table (one 8-byte slot per watch, empty
 * slots anywhere, the end mark after the last used slot, grown by
 * `Alloc Size` bytes) and the end of an ordinary printer's watch.
 *
 * A stop never waits for a watch thread while it holds the lock: the
 * thread may itself be waiting for the lock.  Under the lock the watch is
 * unlinked, its registrations end and its stop event is set; the thread,
 * once it has the lock, sees the stop event and leaves without touching
 * shared state; the join happens outside the lock.
 */
#include <cstring>

#include "pwd.h"

namespace pwd {

namespace {

/* Slots in n bytes (at least one). */
size_t SlotsOf(size_t bytes) { return bytes / sizeof(PrinterWatch *) ? bytes / sizeof(PrinterWatch *) : 1; }

/* Watches whose thread outlived the bound (they may still call into the
 * request manager, which is then not unloaded). */
LONG gDetached = 0;

}  // namespace

LONG pwd_DetachedWatches() { return gDetached; }

bool pwd_AllocPrinterTable(size_t printers) {
  State &g = G();
  const size_t slots = std::max(SlotsOf(g.settings.allocSize), printers + 1);
  g.table = static_cast<PrinterWatch **>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, slots * sizeof(PrinterWatch *)));
  if (!g.table) {
    return false;
  }
  g.tableSlots = slots;
  g.table[0] = kEndMark;
  return true;
}

size_t pwd_TakeSlot() {
  State &g = G();
  size_t i = 0;
  while (g.table[i] && g.table[i] != kEndMark) {
    ++i;
  }
  if (g.table[i] == nullptr) {
    return i;
  }
  /* The end mark's slot: the mark moves on, the table grows first when
   * this is its last slot. */
  if (i + 1 >= g.tableSlots) {
    const size_t more = SlotsOf(g.settings.allocSize);
    auto *bigger = static_cast<PrinterWatch **>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (g.tableSlots + more) * sizeof(PrinterWatch *)));
    if (!bigger) {
      return SIZE_MAX;
    }
    std::memcpy(bigger, g.table, g.tableSlots * sizeof(PrinterWatch *));
    HeapFree(GetProcessHeap(), 0, g.table);
    g.table = bigger;
    g.tableSlots += more;
  }
  g.table[i + 1] = kEndMark;
  g.table[i] = nullptr;
  return i;
}

PrinterWatch *pwd_UnlinkWatch(size_t slot) {
  State &g = G();
  PrinterWatch *w = g.table[slot];
  if (!w || w == kEndMark) {
    return nullptr;
  }
  if (w->statusReg) {
    g.srm.kill(w->handle, w->statusReg);
    w->statusReg = 0;
  }
  if (w->modelReg) {
    g.srm.kill(w->handle, w->modelReg);
    w->modelReg = 0;
  }
  pwd_ReleaseLptPort(w->record.portName);
  pwd_ReleasePortModel(w);
  if (w->statusEvent) {
    CloseHandle(w->statusEvent);
    w->statusEvent = nullptr;
  }
  SetEvent(w->stopEvent);
  g.table[slot] = nullptr;
  return w;
}

void pwd_JoinWatch(PrinterWatch *w) {
  if (!w) {
    return;
  }
  if (w->thread && WaitForSingleObject(w->thread, gJoinBoundMs) != WAIT_OBJECT_0 &&
      InterlockedCompareExchange(&w->detached, 1, 0) == 0) {
    InterlockedIncrement(&gDetached); /* the thread frees it */
    return;
  }
  if (w->thread) {
    WaitForSingleObject(w->thread, INFINITE); /* it has left its loop */
  }
  pwd_DeleteWatch(w);
}

void pwd_DeleteWatch(PrinterWatch *w) {
  G().srm.close(w->handle);
  for (HANDLE h : {w->stopEvent, w->thread}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (w->identity) {
    ClosePrinter(w->identity);
  }
  delete w;
}

DWORD pwd_LiveWatches() {
  DWORD n = 0;
  ForEachWatch([&](size_t, PrinterWatch *) { ++n; });
  return n;
}

void pwd_StopPrinterWatch(size_t slot) {
  State &g = G();
  EnterCriticalSection(&g.lock);
  PrinterWatch *w = g.table[slot];
  if (w && w != kEndMark && w->group) {
    LeaveCriticalSection(&g.lock);
    return pwd_StopGroupWatch(slot);
  }
  /* A member's groups end first (they are not rebuilt here). */
  std::vector<GroupEnd> groups;
  if (w && w != kEndMark) {
    for (PrinterWatch *grp : std::vector<PrinterWatch *>(w->groups)) {
      for (size_t i = 0; grp && i < g.tableSlots && g.table[i] != kEndMark; ++i) {
        if (g.table[i] == grp) {
          groups.push_back(pwd_UnlinkGroupWatch(i));
        }
      }
    }
  }
  w = pwd_UnlinkWatch(slot);
  LeaveCriticalSection(&g.lock);
  for (GroupEnd &e : groups) {
    pwd_JoinGroupWatch(e);
  }
  pwd_JoinWatch(w);
}

void pwd_FreePrinterTable() {
  State &g = G();
  if (g.table) {
    HeapFree(GetProcessHeap(), 0, g.table);
  }
  g.table = nullptr;
  g.tableSlots = 0;
  g.watched = 0;
}

}  // namespace pwd
