/*
 * pwd_watch.cpp - the watch of one ordinary printer: its start, the
 * printer watch thread that follows the spooler's change notifications,
 * the handling of each change (job list, queue state, name, location,
 * share, port, access list) and the job event that tells the language
 * monitor a job may start.
 *
 * Values other processes can write (SpoolerStatus, ClientStatus,
 * LMFunction, ...) are read into fixed buffers of their own size; only
 * the bytes read are used.  Item writes follow changes only.
 */
#include <cstring>

#include "pwd.h"
#include "winerror.h"

namespace pwd {

namespace {

/* Buffers of the thread and of the start. */
constexpr DWORD kInfoBytes = 2048;
constexpr DWORD kJobBytes = 16384;
constexpr DWORD kJobRetryBytes = 32768;
constexpr DWORD kAclBytes = 1024;
/* Waits of the thread on its stop event before trying again. */
constexpr DWORD kOpenRetryMs = 10000;
constexpr DWORD kArmRetryMs = 30000;
/* Longest document name kept whole, and the cut form's length. */
constexpr size_t kDocumentWhole = 250;
constexpr size_t kDocumentCut = 251;
/* Longest location kept whole, and the cut form's length. */
constexpr size_t kLocationWhole = 259;
constexpr size_t kLocationCut = 256;

/* The thread's own state beside its watch. */
struct ThreadState {
  PrinterWatch *w = nullptr;
  HANDLE printer = nullptr;
  HANDLE change = nullptr;
  HANDLE jobEvent = nullptr;
  HANDLE modelEvent = nullptr;
  HANDLE lmEvents[2] = {};
  std::vector<BYTE> info;
  std::vector<BYTE> jobs;
  bool offline = false; /* the work-offline attribute as last seen */
};

bool OpenByName(const char *name, HANDLE *h) {
  std::u16string wide = Wide(name);
  *h = nullptr;
  return OpenPrinterW(wide.data(), h, nullptr) != FALSE;
}

/* The printer's jobs into buf, growing it once (to the larger of the
 * needed size and grow); false when the listing failed twice. */
bool ListJobs(HANDLE printer, std::vector<BYTE> *buf, DWORD grow, DWORD *count) {
  DWORD need = 0;
  *count = 0;
  if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf->data(), static_cast<DWORD>(buf->size()), &need, count)) {
    return true;
  }
  try {
    buf->resize(need > grow ? need : grow);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf->data(), static_cast<DWORD>(buf->size()), &need, count) != FALSE;
}

/* GetPrinterA at level into buf, grown once to the needed size. */
bool GetInfo(HANDLE printer, DWORD level, std::vector<BYTE> *buf) {
  DWORD need = 0;
  if (GetPrinterA(printer, level, buf->data(), static_cast<DWORD>(buf->size()), &need)) {
    return true;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  buf->resize(need);
  return GetPrinterA(printer, level, buf->data(), need, &need) != FALSE;
}

/* The DACL bytes of a descriptor (AclBytesInUse); present false when
 * the descriptor has none. */
bool DaclBytes(PSECURITY_DESCRIPTOR sd, std::vector<BYTE> *out, bool *present) {
  BOOL has = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  out->clear();
  *present = false;
  if (!sd || !GetSecurityDescriptorDacl(sd, &has, &dacl, &defaulted)) {
    return false;
  }
  if (!has || !dacl) {
    return true;
  }
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
    return false;
  }
  const BYTE *p = reinterpret_cast<const BYTE *>(dacl);
  out->assign(p, p + size.AclBytesInUse);
  *present = true;
  return true;
}

const BYTE kZero4[4] = {0, 0, 0, 0};

void WriteAcl(PrinterWatch *w, const std::vector<BYTE> &acl) {
  G().srm.update(w->handle, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size()));
}

void WriteNoAcl(PrinterWatch *w) { G().srm.update(w->handle, "AccessControlList", kZero4, 4); }

void WriteEmptyQueue(PrinterWatch *w) { G().srm.update(w->handle, "SpoolerQueue", kZero4, 4); }

/* Reads SpoolerStatus and writes it back with bits set and cleared;
 * nothing when the read fails. */
void UpdateSpoolerStatus(PrinterWatch *w, DWORD set, DWORD clear) {
  DWORD v = 0;
  if (pwd_ReadDword(w, "SpoolerStatus", &v) == SRM_OK) {
    pwd_WriteDword(w, "SpoolerStatus", (v & ~clear) | set);
  }
}

/* Sets or clears ClientStatus bit 0 (after a successful read). */
bool UpdateClientStatus(PrinterWatch *w, bool unreadable) {
  DWORD v = 0;
  if (pwd_ReadDword(w, "ClientStatus", &v) != SRM_OK) {
    return false;
  }
  pwd_WriteDword(w, "ClientStatus", unreadable ? (v | 1) : (v & ~1u));
  return true;
}

/* The job event of the printer: created, or the existing one opened for
 * waiting and signalling only. */
HANDLE OpenJobEvent(const char *printer) {
  const std::u16string name = std::u16string(kJobEventPrefix) + Wide(printer);
  HANDLE e = CreateEventW(ObjectSecurity(), TRUE, FALSE, name.c_str());
  if (e && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(e);
    e = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  }
  return e;
}

/* Arms the change notification; retried every kArmRetryMs on the stop
 * event (false: stopped). */
bool Arm(ThreadState *t) {
  for (;;) {
    if (t->printer || OpenByName(t->w->record.printerName, &t->printer)) {
      t->change = FindFirstPrinterChangeNotification(t->printer, kChangeFilter, 0, nullptr);
      if (t->change && t->change != INVALID_HANDLE_VALUE) {
        return true;
      }
      t->change = nullptr;
      ClosePrinter(t->printer);
      t->printer = nullptr;
      while (!OpenByName(t->w->record.printerName, &t->printer)) {
        t->printer = nullptr;
        if (WaitForSingleObject(t->w->stopEvent, kArmRetryMs) != WAIT_TIMEOUT) {
          return false;
        }
      }
    }
    if (WaitForSingleObject(t->w->stopEvent, kArmRetryMs) != WAIT_TIMEOUT) {
      return false;
    }
  }
}

/* Closes the notification and the printer, reopens and re-arms; false
 * when the printer does not open again (the thread ends) or stopped. */
bool Reopen(ThreadState *t) {
  if (t->change) {
    FindClosePrinterChangeNotification(t->change);
    t->change = nullptr;
  }
  if (t->printer) {
    ClosePrinter(t->printer);
    t->printer = nullptr;
  }
  if (!OpenByName(t->w->record.printerName, &t->printer)) {
    t->printer = nullptr;
    return false;
  }
  return Arm(t);
}

/* The location as the watcher keeps it: missing = empty, longer than
 * 259 characters cut to 256 and "...". */
void KeptLocation(const char *loc, char out[260]) {
  loc = loc ? loc : "";
  if (std::strlen(loc) > kLocationWhole) {
    std::memcpy(out, loc, kLocationCut);
    std::memcpy(out + kLocationCut, "...", 4);
  } else {
    CopyCut(out, 260, loc);
  }
}

/* Port change of a watched printer (the lock held). */
bool PortChanged(ThreadState *t, const PRINTER_INFO_2A &info, bool full) {
  PrinterWatch *w = t->w;
  State &g = G();
  pwd_ReleaseLptPort(w->record.portName);
  CopyCut(w->record.portName, sizeof w->record.portName, info.pPortName ? info.pPortName : "");
  PrinterRecord r = w->record;
  r.attributes = info.Attributes;
  const PortClass c = pwd_ClassifyPort(r);
  g.srm.update(w->handle, "Port", &c.port, sizeof c.port);
  pwd_AssignPortRoles();
  const bool wasRemote = (w->flags & kFlagRemote) != 0;
  if (c.port.portKind == 8) {
    w->flags |= kFlagRemote;
  } else {
    if (w->portRole >= 1) {
      pwd_WakePort(w, info.Attributes, false, true);
    } else {
      pwd_ReportPartnerStatus(w);
    }
    if (wasRemote) {
      w->flags &= ~kFlagRemote;
      g.srm.update(w->handle, "ServerOS", &g.os, sizeof g.os);
      if (c.port.portKind == 4 && !c.tcpip) {
        pwd_WriteDword(w, "RunningPSS", 0);
      }
    }
  }
  DWORD spool = 0;
  if (pwd_ReadDword(w, "SpoolerStatus", &spool) == SRM_OK) {
    const bool paused = (info.Status & kStatusPaused) != 0;
    spool = paused ? (spool | kSpoolPaused) : (spool & ~kSpoolPaused);
    w->paused = paused ? 1 : 0;
    const bool bidi = (info.Attributes & kAttrBidi) != 0;
    spool = bidi ? (spool | kSpoolBidi) : (spool & ~kSpoolBidi);
    w->flags = bidi ? (w->flags | kFlagBidi) : (w->flags & ~kFlagBidi);
    pwd_AssignPortRoles();
    pwd_WriteDword(w, "SpoolerStatus", spool);
  }
  if (full && !Reopen(t)) {
    return false;
  }
  pwd_SetListenerEvent(kChangePortEvent);
  return true;
}

/* Handles one change (the lock held); false ends the thread. */
bool HandleChange(ThreadState *t, DWORD flags) {
  PrinterWatch *w = t->w;
  State &g = G();
  const bool full = flags == kChangeFilter;
  if (!full && (flags & kChangeJobs)) {
    DWORD count = 0;
    if (!ListJobs(t->printer, &t->jobs, static_cast<DWORD>(t->jobs.size()) + kJobBytes, &count) &&
        GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
      return false;
    }
    DWORD listed = 0;
    std::vector<BYTE> value = pwd_BuildQueue(reinterpret_cast<const JOB_INFO_1W *>(t->jobs.data()), count, &listed);
    if (listed) {
      if (!(w->haveQueue && listed == w->queueLength && value == w->queue)) {
        w->queue = value;
        w->haveQueue = true;
        w->queueLength = listed;
        g.srm.update(w->handle, "SpoolerQueue", value.data(), static_cast<DWORD>(value.size()));
      }
      UpdateSpoolerStatus(w, kSpoolJobs, 0);
      /* Rule 1: a job added to a running, online queue. */
      if (!(w->paused & 1) && !t->offline && (flags & PRINTER_CHANGE_ADD_JOB) &&
          !(flags & PRINTER_CHANGE_WRITE_JOB) && t->jobEvent) {
        PulseEvent(t->jobEvent);
      }
    } else if (w->queueLength > 0) {
      w->queue.clear();
      w->haveQueue = false;
      w->queueLength = 0;
      WriteEmptyQueue(w);
      UpdateSpoolerStatus(w, 0, kSpoolJobs);
    }
  }
  if (!(flags & PRINTER_CHANGE_SET_PRINTER)) {
    return true;
  }
  if (!GetInfo(t->printer, 2, &t->info)) {
    const DWORD err = GetLastError();
    if (!(w->flags & kFlagUnreadable) && UpdateClientStatus(w, true)) {
      w->flags |= kFlagUnreadable;
    }
    if (err != ERROR_ACCESS_DENIED || w->group) {
      w->acl.clear();
      w->haveAcl = false;
      WriteNoAcl(w);
    }
    return true;
  }
  const auto &info = *reinterpret_cast<const PRINTER_INFO_2A *>(t->info.data());
  const bool nowPaused = (info.Status & kStatusPaused) != 0;
  const bool nowOffline = (info.Attributes & kAttrOffline) != 0;
  /* Rules 2 and 3: the queue resumed, or came back online. */
  if (!(flags & PRINTER_CHANGE_WRITE_JOB) && t->jobEvent) {
    if ((w->paused & 1) && !nowPaused && !nowOffline) {
      PulseEvent(t->jobEvent);
    } else if (t->offline && !nowOffline && !(w->paused & 1)) {
      PulseEvent(t->jobEvent);
    }
  }
  t->offline = nowOffline;
  if ((w->flags & kFlagUnreadable) && UpdateClientStatus(w, false)) {
    w->flags &= ~kFlagUnreadable;
  }
  if (info.pPrinterName && !EqualNoCase(info.pPrinterName, w->record.printerName)) {
    CopyCut(w->record.printerName, sizeof w->record.printerName, info.pPrinterName);
    pwd_WriteString(w, "PrinterName", w->record.printerName);
  }
  char loc[260];
  KeptLocation(info.pLocation, loc);
  if (std::strcmp(loc, w->record.location) != 0) {
    CopyCut(w->record.location, sizeof w->record.location, loc);
    pwd_WriteString(w, "PrinterLocation", w->record.location);
  }
  const char *share = info.pShareName ? info.pShareName : "";
  if ((info.Attributes & kAttrShared) && std::strcmp(share, w->record.shareName) != 0) {
    CopyCut(w->record.shareName, sizeof w->record.shareName, share);
    w->flags |= kFlagShared;
    pwd_SetListenerEvent(kSharePrnEvent);
  } else if (!(info.Attributes & kAttrShared) && (w->flags & kFlagShared)) {
    w->record.shareName[0] = 0;
    w->flags &= ~kFlagShared;
    pwd_SetListenerEvent(kSharePrnEvent);
  }
  if (!full && nowPaused != ((w->paused & 1) != 0)) {
    DWORD v = 0;
    if (pwd_ReadDword(w, "SpoolerStatus", &v) == SRM_OK) {
      w->paused = nowPaused ? 1 : 0;
      pwd_WriteDword(w, "SpoolerStatus", nowPaused ? (v | kSpoolPaused) : (v & ~kSpoolPaused));
    }
  }
  if (!w->group && info.pPortName && !EqualNoCase(info.pPortName, w->record.portName)) {
    if (!PortChanged(t, info, full)) {
      return false;
    }
  }
  /* The access list: the descriptor is read again at level 3, as the
   * level 2 copy may not carry it. */
  std::vector<BYTE> acl;
  bool present = false;
  std::vector<BYTE> sd(kAclBytes);
  if (GetInfo(t->printer, 3, &sd) &&
      DaclBytes(reinterpret_cast<const PRINTER_INFO_3 *>(sd.data())->pSecurityDescriptor, &acl, &present)) {
    if (present) {
      if (!w->haveAcl || acl != w->acl) {
        w->acl = acl;
        w->haveAcl = true;
        WriteAcl(w, acl);
      }
    } else if (w->haveAcl) {
      w->acl.clear();
      w->haveAcl = false;
      WriteNoAcl(w);
    }
  }
  if (!full && !w->group) {
    const bool bidi = (info.Attributes & kAttrBidi) != 0;
    UpdateSpoolerStatus(w, bidi ? DWORD(kSpoolBidi) : 0u, bidi ? 0u : DWORD(kSpoolBidi));
    w->flags = bidi ? (w->flags | kFlagBidi) : (w->flags & ~kFlagBidi);
    pwd_AssignPortRoles();
    if (w->portRole >= 1) {
      pwd_WakePort(w, w->flags, false, false);
    } else {
      pwd_ReportPartnerStatus(w);
    }
  }
  return true;
}

/* Takes the lock for one handling; false (the lock not held) when the
 * watch was stopped meanwhile: the thread then touches nothing shared. */
bool EnterWatch(PrinterWatch *w) {
  EnterCriticalSection(&G().lock);
  if (WaitForSingleObject(w->stopEvent, 0) == WAIT_OBJECT_0) {
    LeaveCriticalSection(&G().lock);
    return false;
  }
  return true;
}

/* A watch thread's last step: its events, notification and printer
 * handle closed; the watch freed when a stop that gave up waiting left it
 * to this thread. */
void EndWatchThread(ThreadState *t) {
  for (HANDLE h : {t->jobEvent, t->modelEvent, t->lmEvents[0], t->lmEvents[1]}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (t->change) {
    FindClosePrinterChangeNotification(t->change);
  }
  if (t->printer) {
    ClosePrinter(t->printer);
  }
  if (InterlockedCompareExchange(&t->w->detached, 2, 0) == 1) {
    pwd_DeleteWatch(t->w);
  }
}

/* The thread's loop; answers when it ends. */
void WatchLoop(ThreadState *t) {
  PrinterWatch *w = t->w;
  State &g = G();
  while (!OpenByName(w->record.printerName, &t->printer)) {
    t->printer = nullptr;
    if (WaitForSingleObject(w->stopEvent, kOpenRetryMs) != WAIT_TIMEOUT) {
      return;
    }
  }
  if (!Arm(t)) {
    return;
  }
  t->modelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE regEvents[3] = {t->modelEvent, nullptr, nullptr};
  DWORD regCount = 1;
  if (w->lmFunction) {
    t->lmEvents[0] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t->lmEvents[1] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    regEvents[1] = t->lmEvents[0];
    regEvents[2] = t->lmEvents[1];
    regCount = 3;
  }
  if (EnterWatch(w)) {
    g.srm.notify(w->handle, regCount, regCount == 1 ? "PrinterModel" : "PrinterModel;LMStatus;CompulsivePolling",
                 regEvents, &w->modelReg);
    LeaveCriticalSection(&g.lock);
  }
  t->offline = (w->flags & kAttrOffline) != 0;
  t->jobEvent = OpenJobEvent(w->record.printerName);
  if (gHandledHook) {
    gHandledHook(w, 0); /* armed */
  }
  for (;;) {
    HANDLE set[6] = {t->change, w->stopEvent, t->modelEvent, w->statusEvent, t->lmEvents[0], t->lmEvents[1]};
    const DWORD n = w->lmFunction ? 6 : 4;
    const DWORD r = WaitForMultipleObjects(n, set, FALSE, g.settings.wakeUpPeriod);
    if (r == WAIT_OBJECT_0 + 2) {
      ResetEvent(t->modelEvent);
      if (!EnterWatch(w)) {
        return;
      }
      pwd_UpdatePortEntry(w);
      pwd_AssignPortRoles();
      LeaveCriticalSection(&g.lock);
    } else if (r == WAIT_OBJECT_0 + 3) {
      ResetEvent(w->statusEvent);
      if (!EnterWatch(w)) {
        return;
      }
      pwd_CarrierStatusChanged(w);
      LeaveCriticalSection(&g.lock);
    } else if (r == WAIT_OBJECT_0 + 4 || r == WAIT_OBJECT_0 + 5) {
      ResetEvent(set[r - WAIT_OBJECT_0]);
      if (!EnterWatch(w)) {
        return;
      }
      if (!(w->flags & kFlagRemote)) {
        pwd_ApplyLmFlag(w, static_cast<int>(r - WAIT_OBJECT_0 - 4), false);
      }
      LeaveCriticalSection(&g.lock);
    } else if (r == WAIT_TIMEOUT) {
      if (!EnterWatch(w)) {
        return;
      }
      if (w->portRole == 0 || w->portRole == -1) {
        pwd_RefreshPartnerStatus(w);
      } else if (w->portRole == 1) {
        pwd_WakePort(w, w->flags, false, false);
      }
      LeaveCriticalSection(&g.lock);
    } else if (r == WAIT_OBJECT_0) {
      DWORD flags = 0;
      if (!FindNextPrinterChangeNotification(t->change, &flags, nullptr, nullptr)) {
        /* The spooler restarted: a new printer handle and notification. */
        if (!Reopen(t)) {
          return;
        }
        flags = kChangeFilter;
      }
      if (!EnterWatch(w)) {
        return;
      }
      const bool go = HandleChange(t, flags);
      LeaveCriticalSection(&g.lock);
      if (gHandledHook) {
        gHandledHook(w, flags);
      }
      if (!go) {
        return;
      }
    } else {
      return; /* the stop event, or a failed wait */
    }
  }
}

}  // namespace

/* One handling of flags on printer (the lock held), as a watch thread
 * makes it; its buffers kept per calling thread. */
bool pwd_HandleChangeOnce(PrinterWatch *w, HANDLE printer, DWORD flags) {
  thread_local ThreadState t;
  if (t.info.empty()) {
    t.info.resize(kInfoBytes);
    t.jobs.resize(kJobBytes);
  }
  t.w = w;
  t.printer = printer;
  const bool go = HandleChange(&t, flags);
  t.printer = nullptr;
  return go;
}

/* ---- item helpers ---- */

/* A job's text into a row field of at least cut + 4 bytes (or whole + 1
 * when cut equals whole): kept whole up to `whole` bytes, else its first
 * `cut` bytes and "..." (none when cut equals whole).  Converted on the
 * stack when it fits there. */
template <size_t N>
void RowText(const char16_t *text, char (&field)[N], size_t whole, size_t cut) {
  char buf[512];
  std::string heap;
  const char *a = "";
  size_t ascii = 0; /* ASCII is the same in every ANSI code page */
  while (text && ascii < sizeof buf - 1 && text[ascii] && text[ascii] < 0x80) {
    buf[ascii] = static_cast<char>(text[ascii]);
    ++ascii;
  }
  if (text && !text[ascii]) {
    buf[ascii] = 0;
    a = buf;
  } else if (text) {
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof buf, nullptr, nullptr) > 0) {
      a = buf;
    } else {
      heap = Ansi(text);
      a = heap.c_str();
    }
  }
  const size_t n = strnlen(a, whole + 1);
  if (n <= whole) {
    std::memcpy(field, a, n);
    field[n] = 0;
  } else {
    std::memcpy(field, a, cut);
    std::memcpy(field + cut, "...", cut == whole ? 0 : 4);
    field[cut == whole ? cut : cut + 3] = 0;
  }
  static_assert(N >= 4);
}

LONG pwd_WriteDword(PrinterWatch *w, const char *item, DWORD v) {
  BYTE b[4];
  std::memcpy(b, &v, 4);
  return G().srm.update(w->handle, item, b, 4);
}

LONG pwd_ReadDword(PrinterWatch *w, const char *item, DWORD *v) {
  BYTE b[4] = {};
  DWORD got = 0;
  const LONG rc = G().srm.get(w->handle, item, b, sizeof b, &got);
  if (rc == SRM_OK) {
    std::memcpy(v, b, 4);
  }
  return rc;
}

LONG pwd_WriteString(PrinterWatch *w, const char *item, const char *text) {
  return G().srm.update(w->handle, item, text, static_cast<DWORD>(std::strlen(text) + 1));
}

void pwd_SetListenerEvent(const char *name) {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

/* SpoolerQueue: count, then one row per unprinted job, at most 50. */
std::vector<BYTE> pwd_BuildQueue(const JOB_INFO_1W *jobs, DWORD count, DWORD *listed) {
  std::vector<BYTE> value(4, 0);
  value.reserve(4 + sizeof(SpoolerQueueEntryA) * (count < SRM_QUEUE_MAX_RECORDS ? count : SRM_QUEUE_MAX_RECORDS));
  DWORD n = 0;
  for (DWORD i = 0; i < count && n < SRM_QUEUE_MAX_RECORDS; ++i) {
    if (jobs[i].Status & JOB_STATUS_PRINTED) {
      continue;
    }
    SpoolerQueueEntryA row{};
    RowText(jobs[i].pDocument, row.document, kDocumentWhole, kDocumentCut);
    RowText(jobs[i].pUserName, row.user, sizeof row.user - 1, sizeof row.user - 1);
    row.jobId = jobs[i].JobId;
    const BYTE *p = reinterpret_cast<const BYTE *>(&row);
    value.insert(value.end(), p, p + sizeof row);
    ++n;
  }
  std::memcpy(value.data(), &n, 4);
  *listed = n;
  return value;
}

/* ---- the start ---- */

bool pwd_StartSpoolerSide(PrinterWatch *w, DWORD spool) {
  State &g = G();
  HANDLE printer = nullptr;
  if (!OpenByName(w->record.printerName, &printer)) {
    printer = nullptr;
  }
  /* A handle of its own that follows renames: the printer list tells a
   * renamed printer from a deleted one by it. */
  if (!OpenByName(w->record.printerName, &w->identity)) {
    w->identity = nullptr;
  }
  if (w->flags & kFlagRemote && !w->group) {
    w->queueLength = 0;
    WriteEmptyQueue(w);
  } else {
    std::vector<BYTE> jobs(kJobBytes);
    DWORD count = 0;
    DWORD listed = 0;
    std::vector<BYTE> value;
    if (printer && ListJobs(printer, &jobs, kJobRetryBytes, &count)) {
      value = pwd_BuildQueue(reinterpret_cast<const JOB_INFO_1W *>(jobs.data()), count, &listed);
    }
    if (listed) {
      w->queue = value;
      w->haveQueue = true;
      g.srm.update(w->handle, "SpoolerQueue", value.data(), static_cast<DWORD>(value.size()));
      spool |= kSpoolJobs;
    } else {
      WriteEmptyQueue(w);
    }
    w->queueLength = listed;
  }
  pwd_WriteDword(w, "SpoolerStatus", spool);
  std::vector<BYTE> sd(kAclBytes);
  std::vector<BYTE> acl;
  bool present = false;
  if (printer && GetInfo(printer, 3, &sd) &&
      DaclBytes(reinterpret_cast<const PRINTER_INFO_3 *>(sd.data())->pSecurityDescriptor, &acl, &present)) {
    if (present) {
      w->acl = acl;
      w->haveAcl = true;
      WriteAcl(w, acl);
    } else {
      WriteNoAcl(w);
    }
  } else if (w->record.attributes & kAttrNetwork) {
    if (UpdateClientStatus(w, true)) {
      w->flags |= kFlagUnreadable;
    }
    if (w->group) {
      WriteNoAcl(w);
    }
  } else {
    if (printer) {
      ClosePrinter(printer);
    }
    return false;
  }
  if (printer) {
    ClosePrinter(printer);
  }
  return true;
}


bool pwd_DiscardWatch(size_t slot, PrinterWatch *w) {
  if (w->handle) {
    G().srm.close(w->handle);
  }
  for (HANDLE h : {w->stopEvent, w->statusEvent, w->startedEvent}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (w->identity) {
    ClosePrinter(w->identity);
  }
  delete w;
  G().table[slot] = nullptr;
  return false;
}

PrinterWatch *pwd_NewWatch(size_t slot, const PrinterRecord &record, const char *client, PortClass *c) {
  State &g = G();
  auto *w = new (std::nothrow) PrinterWatch;
  if (!w) {
    return nullptr;
  }
  g.table[slot] = w;
  w->record = record;
  w->flags = record.attributes;
  if (g.srm.open(record.printerName, client, SRM_KIND_WATCHER, &w->handle) != SRM_OK || !w->handle) {
    w->handle = nullptr;
    pwd_DiscardWatch(slot, w);
    return nullptr;
  }
  pwd_WriteString(w, "PrinterLocation", w->record.location);
  *c = pwd_ClassifyPort(w->record);
  g.srm.update(w->handle, "Port", &c->port, sizeof c->port);
  return w;
}

bool pwd_StartPrinterWatch(size_t slot, const PrinterRecord &record) {
  State &g = G();
  PortClass c{};
  PrinterWatch *w = pwd_NewWatch(slot, record, kClientName, &c);
  if (!w) {
    return false;
  }
  auto fail = [&]() { return pwd_DiscardWatch(slot, w); };
  if (c.port.portKind == 8) {
    w->flags |= kFlagRemote;
    w->record.attributes |= kFlagRemote;
  } else {
    g.srm.update(w->handle, "ServerOS", &g.os, sizeof g.os);
    if (!c.statusPath || !(record.attributes & kAttrBidi)) {
      const DWORD status[3] = {0, 0x400, 0};
      g.srm.update(w->handle, "PrinterStatus", status, sizeof status);
      pwd_WriteDword(w, "PrinterExtStatus", c.tcpip ? 0x10000 : 0);
    }
  }
  w->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  w->statusEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!w->stopEvent || !w->statusEvent) {
    return fail();
  }
  DWORD spool = kSpoolReady;
  if (record.attributes & kAttrBidi) {
    spool |= kSpoolBidi;
  }
  if (record.status & kStatusPaused) {
    spool |= kSpoolPaused;
    w->paused = 1;
  }
  if (!pwd_StartSpoolerSide(w, spool)) {
    return fail();
  }
  DWORD lm = 0;
  w->lmFunction = pwd_ReadDword(w, "LMFunction", &lm) == SRM_OK ? lm : 0;
  pwd_SetUpLmFlags(w); /* then the port entry and the roles */
  w->startedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!w->startedEvent) {
    return fail();
  }
  w->thread = CreateThread(nullptr, g.settings.stackSize, pwd_PrinterWatchThread, w, 0, nullptr);
  if (!w->thread) {
    return fail();
  }
  WaitForSingleObject(w->startedEvent, INFINITE);
  CloseHandle(w->startedEvent);
  w->startedEvent = nullptr;
  return true;
}

/* ---- the thread ---- */

DWORD WINAPI pwd_PrinterWatchThread(LPVOID arg) {
  auto *w = static_cast<PrinterWatch *>(arg);
  ThreadState t;
  t.w = w;
  try {
    t.info.resize(kInfoBytes);
    t.jobs.resize(kJobBytes);
  } catch (const std::bad_alloc &) {
    SetEvent(w->startedEvent);
    return 0;
  }
  SetEvent(w->startedEvent);
  WatchLoop(&t);
  /* The model registration ends here unless the stop ended it. */
  if (w->modelReg && WaitForSingleObject(w->stopEvent, 0) != WAIT_OBJECT_0) {
    EnterCriticalSection(&G().lock);
    if (WaitForSingleObject(w->stopEvent, 0) != WAIT_OBJECT_0 && w->modelReg) {
      G().srm.kill(w->handle, w->modelReg);
      w->modelReg = 0;
    }
    LeaveCriticalSection(&G().lock);
  }
  EndWatchThread(&t);
  return 0;
}

/* The group watch thread: the group printer's job list, settings and
 * access list, as for an ordinary printer, without the job event, port
 * changes and roles. */
DWORD WINAPI pwd_GroupWatchThread(LPVOID arg) {
  auto *w = static_cast<PrinterWatch *>(arg);
  ThreadState t;
  t.w = w;
  bool armed = false;
  try {
    t.info.resize(kInfoBytes);
    t.jobs.resize(kJobBytes);
    if (OpenByName(w->record.printerName, &t.printer)) {
      t.change = FindFirstPrinterChangeNotification(t.printer, kChangeFilter, 0, nullptr);
      armed = t.change && t.change != INVALID_HANDLE_VALUE;
    } else {
      t.printer = nullptr;
    }
  } catch (const std::bad_alloc &) {
  }
  if (!armed) {
    t.change = nullptr;
  }
  SetEvent(w->startedEvent);
  if (gHandledHook && armed) {
    gHandledHook(w, 0);
  }
  while (armed) {
    HANDLE set[2] = {t.change, w->stopEvent};
    if (WaitForMultipleObjects(2, set, FALSE, INFINITE) != WAIT_OBJECT_0) {
      break;
    }
    DWORD flags = 0;
    if (!FindNextPrinterChangeNotification(t.change, &flags, nullptr, nullptr)) {
      if (!Reopen(&t)) {
        break;
      }
      flags = kChangeFilter;
    }
    if (!EnterWatch(w)) {
      break;
    }
    HandleChange(&t, flags);
    LeaveCriticalSection(&G().lock);
    if (gHandledHook) {
      gHandledHook(w, flags);
    }
  }
  EndWatchThread(&t);
  return 0;
}

}  // namespace pwd
