/*
 * pwd_groups.cpp - printer groups: a group printer (a suite queue whose
 * print processor is the group processor) stands for the member
 * printers its value PDD_PrinterNames lists.  The watcher keeps the
 * group's own spooler-side items, hands the group its members' ids
 * (InitGroupPrinter), and, through one mirror thread per member, writes
 * each change of a member's main items into the member's mirror item
 * with the ids of the groups that hold it.  It keeps the group's values
 * consistent with the printers that exist and forces CompulsivePolling
 * on members while they belong to a group.
 *
 * The handle lists hold 8-byte watch ids, not addresses: an address in
 * this process means nothing to a reader elsewhere and tells it where
 * the service's heap lies; an id matches a group's InitGroupPrinter with
 * its members' lists just as well.
 *
 * A member's group list is changed only under the lock (linking and
 * unlinking), and the mirror thread copies it under the lock too, after
 * it has checked its stop event: a stopped group is never read.  The
 * mirror thread resets its event before it reads, so a change made while
 * it writes sets the event again.  Threads are stopped under the lock
 * and joined outside it, with a bound.
 *
 * A name leaves a group's values only when a successful discovery does
 * not list it or the spooler does not know the printer: a spooler that
 * did not answer, or a member whose watch failed to start, strips
 * nothing.
 */
#include <algorithm>
#include <cstring>

#include "pwd.h"
#include "winerror.h"

namespace pwd {

/* Names of a REG_MULTI_SZ or multi-string buffer (stops at the first
 * empty name; bounded by n). */
std::vector<std::string> pwd_MultiNames(const char *p, size_t n) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < n && p[at]) {
    const size_t len = strnlen(p + at, n - at);
    out.emplace_back(p + at, len);
    at += len + 1;
  }
  return out;
}

/* One member's mirror thread. */
struct Mirror {
  PrinterWatch *member = nullptr; /* the member (alive until the stop)  */
  HANDLE stop = nullptr;          /* set to end the thread               */
  HANDLE started = nullptr;       /* set once registered                 */
  HANDLE thread = nullptr;        /* the mirror thread                   */
  HANDLE events[10] = {};         /* one per row of the mirror table     */
};

namespace {

constexpr const char *kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr DWORD kDefaultLogMax = 50;
/* The item written for each event, in the order of the 13-item list's
 * events: 0 three times, 1 twice, 2 to 9 once. */
constexpr const char *kMirrorWritten[10] = {
    "GrpCurrentStatus",   "GrpPortEx",          "GrpPrinterQueue",     "GrpPrinterModel",
    "GrpPrinterLocation", "GrpPrinterName",     "GrpPrinterBinConfig", "GrpPrinterOptConfig",
    "GrpPrinterFontInfo", "GrpPrinterMemory",
};
constexpr int kMirrorEventOf[13] = {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};

std::vector<BYTE> MultiValue(const std::vector<std::string> &names) {
  std::vector<BYTE> v;
  for (const std::string &s : names) {
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
  }
  v.push_back(0);
  return v;
}

/* A value of key (size first); false when missing. */
bool ReadValue(HKEY k, const char *name, std::vector<BYTE> *out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  out->assign(size, 0);
  if (size && RegQueryValueExA(k, name, nullptr, &type, out->data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  out->resize(size);
  return true;
}

/* The watched printer named name (any watch), or nullptr. */
PrinterWatch *WatchNamed(const char *name, bool group) {
  PrinterWatch *found = nullptr;
  ForEachWatch([&](size_t, PrinterWatch *w) {
    if (!found && w->group == group && EqualNoCase(w->record.printerName, name)) {
      found = w;
    }
  });
  return found;
}

/* Whether name stays in a group's values: the spooler knows it and a
 * successful discovery (when there is one) lists it. */
bool StillExists(const std::string &name, const std::vector<PrinterRecord> *discovered) {
  if (discovered) {
    for (const PrinterRecord &r : *discovered) {
      if (EqualNoCase(r.printerName, name.c_str())) {
        return true;
      }
    }
    return false;
  }
  HANDLE h = nullptr;
  if (OpenPrinterA(const_cast<char *>(name.c_str()), &h, nullptr)) {
    ClosePrinter(h);
    return true;
  }
  return GetLastError() != ERROR_INVALID_PRINTER_NAME;
}

/* Steps 1 to 3 of the start: the members found, the values rewritten
 * without the names that are gone; false when the keys do not open. */
bool ReadMembers(const PrinterRecord &record, const std::vector<PrinterRecord> *discovered,
                 std::vector<PrinterWatch *> *members) {
  HKEY printers = nullptr, printer = nullptr, data = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_ALL_ACCESS, &printers) != ERROR_SUCCESS) {
    return false;
  }
  const bool open = RegOpenKeyExA(printers, record.printerName, 0, KEY_ALL_ACCESS, &printer) == ERROR_SUCCESS &&
                    RegOpenKeyExA(printer, "PrinterDriverData", 0, KEY_ALL_ACCESS, &data) == ERROR_SUCCESS;
  if (printer) {
    RegCloseKey(printer);
  }
  RegCloseKey(printers);
  if (!open) {
    return false;
  }
  std::vector<BYTE> raw;
  const std::vector<std::string> names =
      ReadValue(data, "PDD_PrinterNames", &raw) ? pwd_MultiNames(reinterpret_cast<const char *>(raw.data()), raw.size())
                                                : std::vector<std::string>{};
  std::vector<std::string> kept;
  std::vector<size_t> keptAt;
  for (size_t i = 0; i < names.size(); ++i) {
    if (PrinterWatch *m = WatchNamed(names[i].c_str(), false)) {
      members->push_back(m);
    } else if (!StillExists(names[i], discovered)) {
      continue;
    }
    kept.push_back(names[i]);
    keptAt.push_back(i);
  }
  if (!names.empty() && kept.empty()) {
    for (const char *v : {"PDD_PrinterNames", "PDD_Priority", "PDD_DefaultPrinter"}) {
      RegDeleteValueA(data, v);
    }
  } else if (kept.size() < names.size()) {
    std::vector<BYTE> def, prio;
    ReadValue(data, "PDD_DefaultPrinter", &def);
    ReadValue(data, "PDD_Priority", &prio);
    std::vector<BYTE> newPrio;
    for (size_t i : keptAt) {
      BYTE p[4] = {};
      if (prio.size() >= 4 * (i + 1)) {
        std::memcpy(p, prio.data() + 4 * i, 4);
      }
      newPrio.insert(newPrio.end(), p, p + 4);
    }
    const std::vector<BYTE> multi = MultiValue(kept);
    RegSetValueExA(data, "PDD_PrinterNames", 0, REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size()));
    RegSetValueExA(data, "PDD_Priority", 0, REG_BINARY, newPrio.data(), static_cast<DWORD>(newPrio.size()));
    const std::string oldDefault(reinterpret_cast<const char *>(def.data()), strnlen(reinterpret_cast<const char *>(def.data()), def.size()));
    bool keep = false;
    for (const std::string &k : kept) {
      keep = keep || EqualNoCase(k.c_str(), oldDefault.c_str());
    }
    if (!keep) {
      RegSetValueExA(data, "PDD_DefaultPrinter", 0, REG_SZ, reinterpret_cast<const BYTE *>(kept[0].c_str()),
                     static_cast<DWORD>(kept[0].size() + 1));
    }
  }
  RegCloseKey(data);
  return true;
}

/* The ids of a list of watches (free entries skipped). */
std::vector<BYTE> IdList(const std::vector<PrinterWatch *> &watches) {
  std::vector<BYTE> v;
  for (PrinterWatch *w : watches) {
    if (w) {
      const BYTE *p = reinterpret_cast<const BYTE *>(&w->id);
      v.insert(v.end(), p, p + sizeof w->id);
    }
  }
  return v;
}

DWORD WINAPI MirrorThread(LPVOID arg) {
  auto *m = static_cast<Mirror *>(arg);
  State &g = G();
  HANDLE reg[13];
  bool made = true;
  for (HANDLE &e : m->events) {
    e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    made = made && e;
  }
  if (made) {
    for (int i = 0; i < 13; ++i) {
      reg[i] = m->events[kMirrorEventOf[i]];
    }
    /* The linker holds the lock while it waits for the started event: the
     * member cannot change meanwhile. */
    if (g.srm.notify(m->member->handle, 13, kMirrorItems, reg, &m->member->mirrorReg) != SRM_OK) {
      m->member->mirrorReg = 0;
    }
  }
  SetEvent(m->started);
  while (made) {
    HANDLE set[11];
    std::memcpy(set, m->events, sizeof m->events);
    set[10] = m->stop;
    const DWORD r = WaitForMultipleObjects(11, set, FALSE, INFINITE);
    if (r >= WAIT_OBJECT_0 + 10) {
      break;
    }
    ResetEvent(m->events[r]); /* first: a change made meanwhile sets it again */
    EnterCriticalSection(&g.lock);
    if (WaitForSingleObject(m->stop, 0) == WAIT_OBJECT_0) {
      LeaveCriticalSection(&g.lock);
      break;
    }
    const std::vector<BYTE> ids = IdList(m->member->groups);
    g.srm.update(m->member->handle, kMirrorWritten[r], ids.data(), static_cast<DWORD>(ids.size()));
    LeaveCriticalSection(&g.lock);
  }
  for (HANDLE e : m->events) {
    if (e) {
      CloseHandle(e);
    }
  }
  return 0;
}

/* Whether another watched printer of w's port and model belongs to a
 * group. */
bool PartnerInGroup(PrinterWatch *w) {
  bool found = false;
  ForEachWatch([&](size_t, PrinterWatch *p) {
    found = found || (p != w && !p->group && p->groupCount > 0 && EqualNoCase(p->record.portName, w->record.portName) &&
                      EqualNoCase(p->record.model, w->record.model));
  });
  return found;
}

/* The slot of watch w, or SIZE_MAX. */
size_t SlotOf(PrinterWatch *w) {
  size_t slot = SIZE_MAX;
  ForEachWatch([&](size_t s, PrinterWatch *p) {
    if (p == w) {
      slot = s;
    }
  });
  return slot;
}

}  // namespace

void pwd_WriteGroupList(PrinterWatch *group) {
  const std::vector<BYTE> ids = IdList(group->members);
  static const BYTE kNone[1] = {0};
  G().srm.update(group->handle, "InitGroupPrinter", ids.empty() ? kNone : ids.data(), static_cast<DWORD>(ids.size()));
}

void pwd_LinkGroupMembers(PrinterWatch *group) {
  for (PrinterWatch *m : group->members) {
    auto freeEntry = std::find(m->groups.begin(), m->groups.end(), nullptr);
    if (freeEntry != m->groups.end()) {
      *freeEntry = group;
    } else {
      m->groups.push_back(group);
    }
    if (++m->groupCount != 1) {
      continue;
    }
    if (m->lmFunction) {
      pwd_WriteDword(m, "CompulsivePolling", 1);
      pwd_ApplyLmFlag(m, 1, false);
    }
    auto *mirror = new (std::nothrow) Mirror;
    if (!mirror) {
      continue;
    }
    mirror->member = m;
    mirror->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mirror->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (mirror->stop && mirror->started) {
      mirror->thread = CreateThread(nullptr, G().settings.stackSize, MirrorThread, mirror, 0, nullptr);
    }
    if (!mirror->thread) {
      for (HANDLE h : {mirror->stop, mirror->started}) {
        if (h) {
          CloseHandle(h);
        }
      }
      delete mirror;
      continue;
    }
    WaitForSingleObject(mirror->started, INFINITE);
    CloseHandle(mirror->started);
    mirror->started = nullptr;
    m->mirror = mirror;
  }
}

void pwd_UnlinkGroupMembers(PrinterWatch *group, std::vector<Mirror *> *stopped) {
  State &g = G();
  for (PrinterWatch *m : group->members) {
    auto entry = std::find(m->groups.begin(), m->groups.end(), group);
    if (entry == m->groups.end()) {
      continue;
    }
    *entry = nullptr;
    if (--m->groupCount > 0) {
      continue;
    }
    if (m->lmFunction && !PartnerInGroup(m)) {
      pwd_WriteDword(m, "CompulsivePolling", 0);
      pwd_ApplyLmFlag(m, 1, false);
    }
    if (m->mirrorReg) {
      g.srm.kill(m->handle, m->mirrorReg);
      m->mirrorReg = 0;
    }
    if (m->mirror) {
      SetEvent(m->mirror->stop);
      stopped->push_back(m->mirror);
      m->mirror = nullptr;
    }
    m->groups.clear();
  }
  group->members.clear();
}

void pwd_JoinMirror(Mirror *m) {
  if (WaitForSingleObject(m->thread, gJoinBoundMs) != WAIT_OBJECT_0) {
    return; /* left to itself: it sees its stop event and touches nothing */
  }
  CloseHandle(m->thread);
  CloseHandle(m->stop);
  delete m;
}

bool pwd_StartGroupWatch(size_t slot, const PrinterRecord &record, const std::vector<PrinterRecord> *discovered) {
  State &g = G();
  std::vector<PrinterWatch *> members;
  if (!ReadMembers(record, discovered, &members)) {
    return false;
  }
  PortClass c{};
  PrinterWatch *w = pwd_NewWatch(slot, record, kGroupClientName, &c);
  if (!w) {
    return false;
  }
  w->group = true;
  auto fail = [&]() { return pwd_DiscardWatch(slot, w); };
  g.srm.update(w->handle, "ServerOS", &g.os, sizeof g.os);
  w->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!w->stopEvent) {
    return fail();
  }
  DWORD spool = kSpoolReady | 0x8;
  if (record.status & kStatusPaused) {
    spool |= kSpoolPaused;
    w->paused = 1;
  }
  if (!pwd_StartSpoolerSide(w, spool)) {
    return fail();
  }
  pwd_WriteDword(w, "CompulsivePolling", 1);
  w->members = members;
  pwd_WriteGroupList(w);
  w->startedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (w->startedEvent) {
    w->thread = CreateThread(nullptr, g.settings.stackSize, pwd_GroupWatchThread, w, 0, nullptr);
  }
  if (!w->thread) {
    return fail();
  }
  WaitForSingleObject(w->startedEvent, INFINITE);
  CloseHandle(w->startedEvent);
  w->startedEvent = nullptr;
  pwd_LinkGroupMembers(w);
  pwd_WriteGroupList(w);
  return true;
}

GroupEnd pwd_UnlinkGroupWatch(size_t slot) {
  State &g = G();
  GroupEnd end;
  PrinterWatch *w = g.table[slot];
  if (!w || w == kEndMark || !w->group) {
    return end;
  }
  pwd_UnlinkGroupMembers(w, &end.mirrors);
  SetEvent(w->stopEvent);
  g.table[slot] = nullptr;
  end.group = w;
  return end;
}

void pwd_JoinGroupWatch(GroupEnd &end) {
  for (Mirror *m : end.mirrors) {
    pwd_JoinMirror(m);
  }
  end.mirrors.clear();
  pwd_JoinWatch(end.group);
  end.group = nullptr;
}

void pwd_StopGroupWatch(size_t slot) {
  EnterCriticalSection(&G().lock);
  GroupEnd end = pwd_UnlinkGroupWatch(slot);
  LeaveCriticalSection(&G().lock);
  pwd_JoinGroupWatch(end);
}

bool pwd_GroupChanged(PrinterWatch *group) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(group->record.printerName, &h, nullptr)) {
    return true;
  }
  DWORD type = 0, need = 0;
  GetPrinterDataA(h, const_cast<char *>("PDD_PrinterNames"), &type, nullptr, 0, &need);
  std::vector<BYTE> raw(need ? need : 1);
  const bool haveNames =
      need && GetPrinterDataA(h, const_cast<char *>("PDD_PrinterNames"), &type, raw.data(), need, &need) == ERROR_SUCCESS;
  DWORD logMax = kDefaultLogMax;
  BYTE b[4];
  if (GetPrinterDataA(h, const_cast<char *>("PDD_SpoolerLogMax"), &type, b, 4, &need) == ERROR_SUCCESS && need == 4) {
    std::memcpy(&logMax, b, 4);
  }
  ClosePrinter(h);
  if (!haveNames) {
    return true;
  }
  const std::vector<std::string> names = pwd_MultiNames(reinterpret_cast<const char *>(raw.data()), raw.size());
  if (names.empty() || names.size() != group->members.size()) {
    return true;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!EqualNoCase(names[i].c_str(), group->members[i]->record.printerName)) {
      return true;
    }
  }
  DWORD current = 0;
  return pwd_ReadDword(group, "GrpSpoolerLogMax", &current) == SRM_OK && current != logMax;
}

bool pwd_HandleGroupChange() {
  State &g = G();
  bool ok = false;
  const std::vector<PrinterRecord> found = pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL, &ok);
  if (!ok) {
    return false;
  }
  bool added = false;
  std::vector<std::pair<size_t, PrinterRecord>> rebuild;
  std::vector<GroupEnd> ends;
  EnterCriticalSection(&g.lock);
  for (const PrinterRecord &r : found) {
    if (r.ordinary) {
      continue;
    }
    if (PrinterWatch *w = WatchNamed(r.printerName, true)) {
      if (pwd_GroupChanged(w)) {
        const size_t slot = SlotOf(w);
        rebuild.emplace_back(slot, r);
        ends.push_back(pwd_UnlinkGroupWatch(slot));
      }
      continue;
    }
    const size_t slot = pwd_TakeSlot();
    if (slot != SIZE_MAX && pwd_StartGroupWatch(slot, r, &found)) {
      added = true;
    }
  }
  g.watched = pwd_LiveWatches();
  LeaveCriticalSection(&g.lock);
  for (GroupEnd &e : ends) {
    pwd_JoinGroupWatch(e);
  }
  if (!rebuild.empty()) {
    EnterCriticalSection(&g.lock);
    for (auto &[slot, r] : rebuild) {
      const size_t at = g.table[slot] == nullptr ? slot : pwd_TakeSlot();
      if (at != SIZE_MAX) {
        pwd_StartGroupWatch(at, r, &found);
      }
    }
    g.watched = pwd_LiveWatches();
    LeaveCriticalSection(&g.lock);
  }
  if (added) {
    pwd_AnnouncePrintersChanged();
  }
  return added;
}

}  // namespace pwd
