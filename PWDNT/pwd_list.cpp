/*
 * pwd_list.cpp - printer list changes: the printer list thread, which
 * follows the local print server's notification of added, set and
 * deleted printers and the group editor's event, and the announcements
 * of a change to the language monitor (per deleted printer) and to the
 * status programs of the user sessions.
 *
 * Each notification reconciles the printer table with one discovery, by
 * printer name: every discovered suite printer without a watch gets one,
 * every watch whose printer is gone ends, and the count of watched
 * printers becomes the number of live watches.  Any number of printers
 * added or deleted between two notifications is followed, and a
 * discovery that failed (the spooler gone while it ran) changes nothing.
 * A renamed printer is told from a deleted one by the watch's own spooler
 * handle, which follows the rename before its watch thread has seen it.
 *
 * Watches end in two halves, as everywhere in the watcher: unlinked and
 * signalled under the lock, joined outside it (bounded), so a watch
 * thread waiting for the lock never holds up the list thread.
 */
#include <cstring>
#include <unordered_map>

#include "pwd.h"
#include "winerror.h"

namespace pwd {

namespace {

/* Wait of the thread between tries to re-arm after a spooler restart. */
constexpr DWORD kRearmRetryMs = 1000;
/* Room of a window's class name when it is compared. */
constexpr int kClassRoom = 32;

/* The printer's current name through the watch's own handle (it follows
 * renames); empty when the handle no longer answers (printer deleted, or
 * the spooler restarted). */
std::string CurrentName(PrinterWatch *w) {
  if (!w->identity) {
    return {};
  }
  DWORD need = 0;
  GetPrinterA(w->identity, 5, nullptr, 0, &need);
  if (need == 0 || need > 65536) {
    return {};
  }
  std::vector<BYTE> buf(need);
  if (!GetPrinterA(w->identity, 5, buf.data(), need, &need)) {
    return {};
  }
  const auto *info = reinterpret_cast<const PRINTER_INFO_5A *>(buf.data());
  return info->pPrinterName ? info->pPrinterName : "";
}

/* Posts msg to every top-level window of class cls. */
struct PostTo {
  const char *cls;
  UINT msg;
};
BOOL CALLBACK PostByClass(HWND hwnd, LPARAM arg) {
  const auto *t = reinterpret_cast<const PostTo *>(arg);
  char name[kClassRoom] = {};
  if (GetClassNameA(hwnd, name, kClassRoom) > 0 && std::strcmp(name, t->cls) == 0) {
    PostMessageA(hwnd, t->msg, 0, 0);
  }
  return TRUE;
}

/* The server handle and its armed notification. */
struct Server {
  HANDLE printer = nullptr;
  HANDLE change = nullptr;
};

void Disarm(Server *s) {
  if (s->change) {
    FindClosePrinterChangeNotification(s->change);
  }
  if (s->printer) {
    ClosePrinter(s->printer);
  }
  *s = Server{};
}

/* Opens the local print server and arms its notification. */
bool Arm(Server *s) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = sizeof name;
  if (!GetComputerNameA(name, &n)) {
    return false;
  }
  std::string server = std::string("\\\\") + std::string(name, n).substr(0, 15);
  if (!OpenPrinterA(server.data(), &s->printer, nullptr)) {
    s->printer = nullptr;
    return false;
  }
  s->change = FindFirstPrinterChangeNotification(s->printer, kListFilter, 0, nullptr);
  if (!s->change || s->change == INVALID_HANDLE_VALUE) {
    s->change = nullptr;
    Disarm(s);
    return false;
  }
  return true;
}

/* Whether the printer of a discovery is watched by w, by name or through
 * its handle (a rename the watch thread has not handled yet). */
struct Discovered {
  std::vector<PrinterRecord> printers;
  std::unordered_map<std::string, size_t> byKey; /* FoldCase(name) -> index  */
  std::vector<bool> claimed;                     /* has a watch          */
  explicit Discovered(std::vector<PrinterRecord> p) : printers(std::move(p)), claimed(printers.size(), false) {
    for (size_t i = 0; i < printers.size(); ++i) {
      byKey.emplace(FoldCase(printers[i].printerName), i);
    }
  }
  /* Claims the printer named name; false when none is discovered. */
  bool Claim(const char *name) {
    auto it = byKey.find(FoldCase(name));
    if (it == byKey.end()) {
      return false;
    }
    claimed[it->second] = true;
    return true;
  }
};

/* What one reconciliation did. */
struct Outcome {
  std::vector<PrinterWatch *> ended;              /* unlinked, to be joined  */
  std::vector<GroupEnd> groups;                   /* groups ended            */
  std::vector<std::pair<size_t, PrinterRecord>> rebuild; /* groups to start again */
  bool changed = false;                           /* added or deleted printers */
};

/* Ends the groups of a member that leaves, noting them to be started
 * again without it once the joins are done (the lock held). */
void EndGroupsOf(PrinterWatch *member, const Discovered &d, Outcome *out) {
  State &g = G();
  for (PrinterWatch *grp : std::vector<PrinterWatch *>(member->groups)) {
    for (size_t i = 0; grp && i < g.tableSlots && g.table[i] != kEndMark; ++i) {
      if (g.table[i] != grp) {
        continue;
      }
      auto it = d.byKey.find(FoldCase(grp->record.printerName));
      if (it != d.byKey.end()) {
        out->rebuild.emplace_back(i, d.printers[it->second]);
      }
      out->groups.push_back(pwd_UnlinkGroupWatch(i));
    }
  }
}

/* Reconciles the table with a successful discovery (the lock held). */
Outcome Reconcile(Discovered *d) {
  State &g = G();
  Outcome out;
  std::vector<size_t> gone;
  ForEachWatch([&](size_t slot, PrinterWatch *w) {
    if (d->Claim(w->record.printerName)) {
      return;
    }
    const std::string now = CurrentName(w);
    if (!now.empty() && d->Claim(now.c_str())) {
      return; /* renamed; its thread writes the new name */
    }
    gone.push_back(slot);
  });
  for (size_t slot : gone) {
    PrinterWatch *w = g.table[slot];
    if (!w) {
      continue; /* a group already ended with a member */
    }
    pwd_SignalPrinterDeleted(w->record.printerName);
    out.changed = true;
    if (w->group) {
      for (auto it = out.rebuild.begin(); it != out.rebuild.end();) {
        it = it->first == slot ? out.rebuild.erase(it) : it + 1;
      }
      out.groups.push_back(pwd_UnlinkGroupWatch(slot));
      continue;
    }
    EndGroupsOf(w, *d, &out);
    out.ended.push_back(pwd_UnlinkWatch(slot));
  }
  std::vector<PrinterWatch *> added;
  for (int pass = 0; pass < 2; ++pass) { /* ordinary printers, then groups */
    for (size_t i = 0; i < d->printers.size(); ++i) {
      const PrinterRecord &r = d->printers[i];
      if (d->claimed[i] || (r.ordinary != 0) != (pass == 0)) {
        continue;
      }
      const size_t slot = pwd_TakeSlot();
      const bool started = slot != SIZE_MAX && (pass == 0 ? pwd_StartPrinterWatch(slot, r)
                                                          : pwd_StartGroupWatch(slot, r, &d->printers));
      if (!started) {
        continue; /* tried again at the next notification */
      }
      d->claimed[i] = true;
      added.push_back(g.table[slot]);
      out.changed = true;
    }
  }
  g.watched = pwd_LiveWatches();
  if (!out.changed) {
    return out;
  }
  pwd_AssignPortRoles();
  auto settle = [](PrinterWatch *w) {
    if (w->group) {
      return;
    }
    if (w->portRole >= 1) {
      pwd_WakePort(w, kAttrBidi, false, false);
    } else {
      pwd_ReportPartnerStatus(w);
    }
  };
  if (!gone.empty()) {
    ForEachWatch([&](size_t, PrinterWatch *w) { settle(w); });
  } else {
    for (PrinterWatch *w : added) {
      settle(w);
    }
  }
  return out;
}

}  // namespace

void pwd_SignalPrinterDeleted(const char *printer) {
  const std::u16string name = std::u16string(kDelPrnPrefix) + Wide(printer);
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

void pwd_AnnouncePrintersChanged() {
  pwd_SetListenerEvent(kAddDelEvent);
  HANDLE tse = OpenEventA(EVENT_MODIFY_STATE, FALSE, kAddDelTseEvent);
  if (tse) {
    SetEvent(tse);
    CloseHandle(tse);
    return;
  }
  PostTo provider{kProviderClass, kProviderListMsg};
  EnumWindows(PostByClass, reinterpret_cast<LPARAM>(&provider));
  PostTo list{kPrinterListClass, kPrinterListMsg};
  EnumWindows(PostByClass, reinterpret_cast<LPARAM>(&list));
}

bool pwd_HandlePrinterListChange() {
  State &g = G();
  bool ok = false;
  Discovered d(pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL, &ok));
  if (!ok) {
    return false; /* the spooler did not answer: nothing is known */
  }
  EnterCriticalSection(&g.lock);
  Outcome o = Reconcile(&d);
  LeaveCriticalSection(&g.lock);
  for (GroupEnd &e : o.groups) {
    pwd_JoinGroupWatch(e);
  }
  for (PrinterWatch *w : o.ended) {
    pwd_JoinWatch(w);
  }
  if (!o.rebuild.empty()) { /* after the joins: the groups without the members that left */
    EnterCriticalSection(&g.lock);
    for (auto &[slot, r] : o.rebuild) {
      const size_t at = g.table[slot] == nullptr ? slot : pwd_TakeSlot();
      if (at != SIZE_MAX) {
        pwd_StartGroupWatch(at, r, &d.printers);
      }
    }
    g.watched = pwd_LiveWatches();
    LeaveCriticalSection(&g.lock);
  }
  if (o.changed) {
    pwd_AnnouncePrintersChanged();
  }
  return o.changed;
}

DWORD WINAPI pwd_PrinterListThread(LPVOID) {
  State &g = G();
  Server s;
  if (!Arm(&s)) {
    return 0;
  }
  HANDLE group = CreateResetEvent(kChangeGroupEvent);
  if (gListHook) {
    gListHook(0);
  }
  for (;;) {
    HANDLE set[3] = {s.change, g.threadsStop, group};
    const DWORD r = WaitForMultipleObjects(group ? 3 : 2, set, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      DWORD flags = 0;
      if (!FindNextPrinterChangeNotification(s.change, &flags, nullptr, nullptr)) {
        /* The spooler restarted: a new server handle, then a full look. */
        Disarm(&s);
        while (!Arm(&s)) {
          if (WaitForSingleObject(g.threadsStop, kRearmRetryMs) != WAIT_TIMEOUT) {
            goto end;
          }
        }
        flags = kListFilter;
      }
      pwd_HandlePrinterListChange();
      if (gListHook) {
        gListHook(flags);
      }
    } else if (group && r == WAIT_OBJECT_0 + 2) {
      ResetEvent(group); /* first: a change made meanwhile sets it again */
      pwd_HandleGroupChange();
      if (gListHook) {
        gListHook(kChangeGroupHandled);
      }
    } else {
      break; /* the stop event, or a failed wait */
    }
  }
end:
  if (group) {
    CloseHandle(group);
  }
  Disarm(&s);
  return 0;
}

}  // namespace pwd
