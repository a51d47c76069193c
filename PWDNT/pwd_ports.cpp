/*
 * pwd_ports.cpp - shared ports and the language monitor's duty: several
 * queues printing to one port share one device, whose status the
 * monitor reads once per port.  The port table keeps, per port name, the
 * device model last reported there; the role assignment lets one queue
 * per port carry the device status (role 1: the status registration,
 * the "Wake Up"), gives the others a substitute status, and sets
 * SpoolerStatus bit 4 (port access) on the queues that may reach the
 * device.  The LM flags (LMStatus, CompulsivePolling) are shared by the
 * queues of one port and model; their changes switch the monitor's
 * polling on and off with its verbs.  The power queries end here too.
 *
 * Everything here runs under the service lock; the power queries take
 * it themselves within a bound (a change handling may hold it), so the
 * table and the watches are never walked while another thread changes
 * them.
 */
#include <cstring>
#include <string>
#include <unordered_map>

#include "pwd.h"

namespace pwd {

namespace {

/* The substitute statuses: PrinterStatus word 1 and PrinterExtStatus
 * on a TCP/IP port and on any other. */
struct Substitute {
  DWORD word1;    /* PrinterStatus {0, word1, 0} */
  DWORD extTcpIp; /* PrinterExtStatus, TCP/IP    */
  DWORD extOther; /* PrinterExtStatus, otherwise */
};
enum SubstituteKind { kNoInformation, kDeviceOff, kOtherDevice, kNoStatusPath };
constexpr Substitute kSubstitutes[] = {
    /* kNoInformation */ {0x400, 0x10000, 0},
    /* kDeviceOff     */ {0x100, 0x10007, 7},
    /* kOtherDevice   */ {0x200, 0x10007, 7},
    /* kNoStatusPath  */ {0x400, 0x10001, 1},
};
/* PrinterStatus word 1 bits the carrier reports. */
constexpr DWORD kWordOff = 0x100;       /* device off or not connected */
constexpr DWORD kWordNoInfo = 0x400;    /* no printer information      */
constexpr DWORD kWordReady = 0x800;     /* the device answers          */
/* The power queries' pause between tries of the lock. */
constexpr DWORD kLockTryMs = 50;

size_t Rows() { return G().portTableBytes / sizeof(PortEntry); }


bool IsEnd(const PortEntry *r) { return static_cast<unsigned char>(r->portName[0]) == 0xFF; }

bool Bidi(const PrinterWatch *w) { return (w->flags & kFlagBidi) != 0; }

/* Active: the LM function off, or its duty on. */
bool Active(const PrinterWatch *w) { return w->lmFunction == 0 || w->lmFlags != 0; }

bool SamePortAndModel(const PrinterWatch *a, const PrinterWatch *b) {
  return EqualNoCase(a->record.portName, b->record.portName) && EqualNoCase(a->record.model, b->record.model);
}

/* A row taken for port (the first free row or the end row, the table
 * grown when the end mark would not fit behind it); nullptr when the
 * table cannot grow. */
PortEntry *NewRow(const char *port) {
  State &g = G();
  size_t i = 0;
  while (i < Rows() && pwd_PortRow(i)->portName[0] != 0 && !IsEnd(pwd_PortRow(i))) {
    ++i;
  }
  if (i >= Rows()) {
    return nullptr; /* no end mark: never happens */
  }
  if (IsEnd(pwd_PortRow(i))) {
    if (i + 1 >= Rows()) {
      BYTE *bigger =
          static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, g.portTableBytes + kPortBlock));
      if (!bigger) {
        return nullptr;
      }
      std::memcpy(bigger, g.portTable, g.portTableBytes);
      HeapFree(GetProcessHeap(), 0, g.portTable);
      g.portTable = bigger;
      g.portTableBytes += kPortBlock;
    }
    pwd_PortRow(i + 1)->portName[0] = static_cast<char>(0xFF);
  }
  PortEntry *r = pwd_PortRow(i);
  *r = PortEntry{};
  CopyCut(r->portName, sizeof r->portName, port);
  return r;
}

/* Writes a substitute status; the PrinterExtStatus by the row's TCP/IP
 * bit (none: not TCP/IP). */
void WriteSubstitute(PrinterWatch *w, SubstituteKind k, const PortEntry *row) {
  const Substitute &s = kSubstitutes[k];
  const DWORD status[3] = {0, s.word1, 0};
  G().srm.update(w->handle, "PrinterStatus", status, sizeof status);
  pwd_WriteDword(w, "PrinterExtStatus", row && (row->portBits & kPortTcpIp) ? s.extTcpIp : s.extOther);
}

/* The row of the watch's port, made when missing (an update of its port
 * entry); nullptr when it cannot be made. */
PortEntry *RowOf(PrinterWatch *w) {
  PortEntry *r = pwd_FindPortRow(w->record.portName);
  if (!r) {
    pwd_UpdatePortEntry(w);
    r = pwd_FindPortRow(w->record.portName);
  }
  return r;
}

/* Reads a 4-byte item; 0 when the read fails. */
DWORD ReadOr0(PrinterWatch *w, const char *item) {
  DWORD v = 0;
  return pwd_ReadDword(w, item, &v) == SRM_OK ? v : 0;
}

/* A 64-byte model item into out (NUL-ended); false when unreadable. */
bool ReadModel(PrinterWatch *w, char out[64]) {
  char b[65] = {};
  DWORD got = 0;
  if (G().srm.get(w->handle, "PrinterModel", b, 64, &got) != SRM_OK) {
    out[0] = 0;
    return false;
  }
  CopyCut(out, 64, b);
  return true;
}

void WriteModel(PrinterWatch *w, const char *model) {
  char b[64] = {};
  CopyCut(b, sizeof b, model);
  G().srm.update(w->handle, "PrinterModel", b, sizeof b);
}

/* Takes the lock within gPowerLockMs. */
bool TakeLockBounded() {
  for (DWORD waited = 0;; waited += kLockTryMs) {
    if (TryEnterCriticalSection(&G().lock)) {
      return true;
    }
    if (waited >= gPowerLockMs) {
      return false;
    }
    Sleep(kLockTryMs);
  }
}

}  // namespace

/* ---- the port table ---- */

bool pwd_AllocPortTable() {
  State &g = G();
  g.portTable = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPortBlock));
  if (!g.portTable) {
    return false;
  }
  g.portTableBytes = kPortBlock;
  g.portTable[0] = 0xFF;
  return true;
}

void pwd_FreePortTable() {
  State &g = G();
  if (g.portTable) {
    HeapFree(GetProcessHeap(), 0, g.portTable);
  }
  g.portTable = nullptr;
  g.portTableBytes = 0;
}

PortEntry *pwd_PortRow(size_t i) { return reinterpret_cast<PortEntry *>(G().portTable + i * sizeof(PortEntry)); }

PortEntry *pwd_FindPortRow(const char *port) {
  for (size_t i = 0; G().portTable && i < Rows() && !IsEnd(pwd_PortRow(i)); ++i) {
    PortEntry *r = pwd_PortRow(i);
    if (r->portName[0] && EqualNoCase(r->portName, port)) {
      return r;
    }
  }
  return nullptr;
}

int pwd_UpdatePortEntry(PrinterWatch *w) {
  State &g = G();
  if (!w->handle || !g.portTable) {
    return -2;
  }
  PortItemRecordA port{};
  DWORD got = 0;
  const bool havePort = g.srm.get(w->handle, "Port", &port, sizeof port, &got) == SRM_OK;
  port.portName[sizeof port.portName - 1] = 0;
  char model[64];
  ReadModel(w, model);
  if (PortEntry *r = pwd_FindPortRow(w->record.portName)) {
    const int index = static_cast<int>((reinterpret_cast<BYTE *>(r) - g.portTable) / sizeof(PortEntry));
    if ((r->portBits & kPortNoStatus) || EqualNoCase(r->model, model)) {
      return -2;
    }
    if (w->lmFunction == 0 || w->lmFlags != 0) {
      CopyCut(r->model, sizeof r->model, model);
    } else if (r->model[0]) {
      WriteModel(w, r->model);
    }
    return index;
  }
  PortEntry *r = NewRow(w->record.portName);
  if (!r) {
    return -2;
  }
  if (havePort && port.portKind == 2) {
    r->portBits = kPortNoStatus;
  } else if (havePort && port.portKind == 4) {
    bool tcp = false;
    for (const std::string &t : g.tcpPorts) {
      tcp = tcp || EqualNoCase(t.c_str(), port.portName);
    }
    r->portBits = tcp ? kPortTcpIp : kPortNoStatus;
  }
  return -1;
}

void pwd_AssignPortRoles() {
  State &g = G();
  if (!g.portTable) {
    return;
  }
  /* Each watch's row once (nullptr: none), and the watches of each row
   * in table order: the rows found through a map of their names. */
  std::unordered_map<std::string, size_t> rowOf;
  for (size_t i = 0; i < Rows() && !IsEnd(pwd_PortRow(i)); ++i) {
    if (pwd_PortRow(i)->portName[0]) {
      rowOf.emplace(FoldCase(pwd_PortRow(i)->portName), i);
    }
  }
  std::vector<std::pair<PrinterWatch *, PortEntry *>> watches;
  std::vector<std::vector<PrinterWatch *>> onRow(rowOf.empty() ? 0 : Rows());
  ForEachWatch([&](size_t, PrinterWatch *w) {
    auto it = rowOf.find(FoldCase(w->record.portName));
    watches.emplace_back(w, it == rowOf.end() ? nullptr : pwd_PortRow(it->second));
    if (it != rowOf.end() && !w->group) {
      onRow[it->second].push_back(w);
    }
  });
  /* 1: roles and pass states, port by port, ordinary printers only. */
  for (size_t i = 0; i < onRow.size(); ++i) {
    PortEntry *row = pwd_PortRow(i);
    row->passState = 0;
    int32_t next = 1;
    PrinterWatch *firstActive = nullptr, *firstBidi = nullptr;
    for (PrinterWatch *w : onRow[i]) {
      if (row->model[0] && Bidi(w) && EqualNoCase(w->record.model, row->model)) {
        w->portRole = next++;
        if (Active(w)) {
          row->passState = 1;
        }
        continue;
      }
      w->portRole = (w->lmFunction && w->lmFlags == 0) ? kRoleOff : kRoleOther;
      if (Bidi(w) && !firstBidi) {
        firstBidi = w;
      }
      if (Bidi(w) && Active(w) && !firstActive) {
        firstActive = w;
      }
    }
    if (next == 1) {
      if (firstActive) {
        firstActive->portRole = kRoleCarrier;
        row->passState = -1;
      } else if (firstBidi) {
        firstBidi->portRole = kRoleCarrier;
      }
    }
  }
  /* 2: the port-access bit. */
  for (auto &[w, r] : watches) {
    bool access = Bidi(w);
    if (access && r && r->model[0] && r->passState == 1) {
      access = EqualNoCase(w->record.model, r->model);
    } else if (access && r && r->passState == -1) {
      access = w->portRole == kRoleCarrier;
    }
    DWORD v = 0;
    if (w->handle && pwd_ReadDword(w, "SpoolerStatus", &v) == SRM_OK &&
        ((v & kSpoolPortAccess) != 0) != access) {
      pwd_WriteDword(w, "SpoolerStatus", access ? (v | kSpoolPortAccess) : (v & ~kSpoolPortAccess));
    }
  }
  /* 3: only the carriers hold the status registration. */
  for (auto &[w, r] : watches) {
    if (w->portRole == kRoleCarrier && !w->group) {
      if (!w->statusReg && w->statusEvent) {
        HANDLE e = w->statusEvent;
        if (g.srm.notify(w->handle, 1, "PrinterStatus;", &e, &w->statusReg) != SRM_OK) {
          w->statusReg = 0;
        }
      }
    } else if (w->statusReg) {
      g.srm.kill(w->handle, w->statusReg);
      w->statusReg = 0;
    }
  }
}

void pwd_ReleasePortModel(PrinterWatch *gone) {
  PortEntry *r = pwd_FindPortRow(gone->record.portName);
  if (!r) {
    return;
  }
  bool other = false;
  ForEachWatch([&](size_t, PrinterWatch *w) {
    other = other || (w != gone && EqualNoCase(w->record.portName, gone->record.portName) && Active(w));
  });
  if (!other) {
    r->model[0] = 0;
  }
}

/* ---- the monitor's verbs ---- */

LONG pwd_SendVerb(const char *printer, const char *verb) {
  PRINTER_DEFAULTSA d{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<char *>(printer), &h, &d)) {
    return 0;
  }
  BYTE answer[4] = {};
  DWORD need = 0;
  GetPrinterDataA(h, const_cast<char *>(verb), nullptr, answer, sizeof answer, &need);
  ClosePrinter(h);
  LONG v = 0;
  std::memcpy(&v, answer, 4);
  return v;
}

/* ---- wake-ups and substitute statuses ---- */

void pwd_WakePort(PrinterWatch *w, DWORD flags, bool noReport, bool skipCheck) {
  if (G().suspended || w->group) {
    return;
  }
  if (flags & kAttrBidi) {
    w->flags |= kFlagBidi;
    if (w->lmFunction) {
      if (w->lmFlags == 0) {
        return;
      }
      if (!skipCheck && (ReadOr0(w, "PrinterExtStatus") & kExtPolling)) {
        return; /* the monitor polls already */
      }
    }
    pwd_SendVerb(w->record.printerName, kVerbWakeUp);
    return;
  }
  w->flags &= ~kFlagBidi;
  if (noReport) {
    return;
  }
  WriteSubstitute(w, kNoInformation, RowOf(w));
}

void pwd_ReportPartnerStatus(PrinterWatch *w) {
  if (w->group) {
    return;
  }
  PortEntry *row = RowOf(w);
  if (!Bidi(w)) {
    WriteSubstitute(w, kNoInformation, row);
  } else if (row && row->model[0]) {
    WriteModel(w, row->model);
    WriteSubstitute(w, row->offFlag ? kDeviceOff : kOtherDevice, row);
  } else if (row && (row->portBits & kPortNoStatus)) {
    WriteSubstitute(w, kNoStatusPath, row);
  } else if (w->portRole == kRoleOther) {
    WriteSubstitute(w, kDeviceOff, row);
  }
}

void pwd_RefreshPartnerStatus(PrinterWatch *w) {
  PortEntry *row = pwd_FindPortRow(w->record.portName);
  if (Bidi(w) && row && row->model[0]) {
    WriteSubstitute(w, row->offFlag ? kDeviceOff : kOtherDevice, row);
  }
}

void pwd_CarrierStatusChanged(PrinterWatch *w) {
  PortEntry *row = pwd_FindPortRow(w->record.portName);
  if (!row) {
    return;
  }
  DWORD status[3] = {};
  DWORD got = 0;
  if (G().srm.get(w->handle, "PrinterStatus", status, sizeof status, &got) != SRM_OK) {
    return;
  }
  if (status[1] & kWordNoInfo) {
    if (Bidi(w)) {
      row->model[0] = 0;
      row->portBits |= kPortNoStatus;
    }
    return;
  }
  row->portBits &= ~kPortNoStatus;
  if (status[1] & kWordOff) {
    row->offFlag = 1;
  } else if (status[1] & kWordReady) {
    return;
  } else if (row->offFlag == 0) {
    return;
  } else {
    row->offFlag = 0;
  }
  ForEachWatch([&](size_t, PrinterWatch *p) {
    if (p != w && !p->group && p->portRole == kRoleOther && Bidi(p) &&
        EqualNoCase(p->record.portName, w->record.portName)) {
      WriteSubstitute(p, row->offFlag ? kDeviceOff : kOtherDevice, row);
    }
  });
}

/* ---- the LM flags ---- */

void pwd_ApplyLmFlag(PrinterWatch *w, int which, bool forced) {
  if (w->flags & kFlagRemote) {
    return;
  }
  State &g = G();
  EnterCriticalSection(&g.lock);
  const char *item = which ? "CompulsivePolling" : "LMStatus";
  const DWORD bit = which ? 2u : 1u;
  const DWORD value = ReadOr0(w, item);
  const DWORD before = w->lmFlags;
  w->lmFlags = value ? (before | bit) : (before & ~bit);
  if (forced || w->lmFlags != before) {
    if (which == 0) {
      pwd_WriteDword(w, item, value);
    }
    ForEachWatch([&](size_t, PrinterWatch *p) {
      if (p != w && !p->group && SamePortAndModel(p, w)) {
        p->lmFlags = value ? (p->lmFlags | bit) : (p->lmFlags & ~bit);
        pwd_WriteDword(p, item, value);
      }
    });
    if (before == 0 && w->lmFlags != 0) {
      if (ReadOr0(w, "SpoolerStatus") & kSpoolPortAccess) {
        pwd_SendVerb(w->record.printerName, kVerbWakeUp);
      }
      pwd_UpdatePortEntry(w);
    } else if (before != 0 && w->lmFlags == 0) {
      if (ReadOr0(w, "PrinterExtStatus") & kExtPolling) {
        pwd_SendVerb(w->record.printerName, kVerbStopPolling);
      }
    }
    pwd_AssignPortRoles();
  }
  LeaveCriticalSection(&g.lock);
}

void pwd_SetUpLmFlags(PrinterWatch *w) {
  State &g = G();
  if (w->lmFunction == 0) {
    pwd_WriteDword(w, "CompulsivePolling", 1);
  } else {
    PrinterWatch *partner = nullptr;
    ForEachWatch([&](size_t, PrinterWatch *p) {
      if (!partner && p != w && !p->group && SamePortAndModel(p, w)) {
        partner = p;
      }
    });
    if (!partner) {
      w->lmFlags = (ReadOr0(w, "LMStatus") ? 1u : 0u) | (ReadOr0(w, "CompulsivePolling") ? 2u : 0u);
    } else {
      w->lmFlags = partner->lmFlags;
      pwd_WriteDword(w, "LMStatus", w->lmFlags & 1);
      pwd_WriteDword(w, "CompulsivePolling", (w->lmFlags >> 1) & 1);
    }
  }
  if (g.lptRunning && !(w->lmFlags & 2)) {
    w->lmFlags |= 2;
    pwd_WriteDword(w, "CompulsivePolling", 1);
  }
  pwd_UpdatePortEntry(w);
  pwd_AssignPortRoles();
}

/* ---- power ---- */

DWORD pwd_QuerySuspend() {
  State &g = G();
  g.suspended = true;
  if (!TakeLockBounded()) {
    g.suspended = false; /* the table cannot be looked at: not now */
    return kBroadcastQueryDeny;
  }
  bool deny = false, keepFlag = false;
  ForEachWatch([&](size_t, PrinterWatch *w) {
    if (deny) {
      return;
    }
    if (w->lmFunction && w->portRole == kRoleCarrier) {
      deny = pwd_SendVerb(w->record.printerName, kVerbSuspend) != 0;
    } else if (w->lmFunction) {
      deny = w->queueLength > 0;
    } else if (!w->group && Bidi(w)) {
      deny = keepFlag = true;
    }
  });
  LeaveCriticalSection(&g.lock);
  if (deny && !keepFlag) {
    g.suspended = false;
  }
  return deny ? kBroadcastQueryDeny : 0;
}

void pwd_ResumePorts() {
  if (!TakeLockBounded()) {
    return; /* the watches' periodic wake-ups follow */
  }
  ForEachWatch([](size_t, PrinterWatch *w) {
    if (w->portRole == kRoleCarrier) {
      pwd_WakePort(w, kAttrBidi, false, false);
    }
  });
  LeaveCriticalSection(&G().lock);
}

}  // namespace pwd
