/*
 * core_sender.cpp - the ports' senders: one thread per port sends the
 * port's jobs, one after another, through the port's path (held from
 * StartDocPort to EndDocPort, port_path.cpp), re-offering what the port
 * did not take and ending a job as the port and its monitor say.
 */
#include "core_sender.h"

#include <algorithm>
#include <chrono>

#include "core_drivers.h"
#include "core_jobs.h"
#include "core_notify.h"
#include "core_ports.h"
#include "core_printers.h"
#include "kernel32.h"
#include "pl/root.h"

namespace spool {

namespace {

/* Bytes offered to the port in one WritePort call at most. */
constexpr DWORD kChunk = 1 << 20;

/* Pause after a failed write before the data is offered again (ms). */
constexpr DWORD kRetryPauseMs = 1000;

/* TRUE-with-nothing-taken answers repeated before a pause is taken. */
constexpr int kIdleRepeats = 100;

}  // namespace

std::shared_ptr<PortRun> RunOf(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> &r = s.runs[UpperName(port)];
  if (!r) {
    r = std::make_shared<PortRun>();
    r->path = std::make_shared<PortPath>(port);
  }
  return r;
}

namespace {

/* What a sender needs of a job while the lock is not held. */
struct Sending {
  DWORD id = 0;                  /* the job                        */
  std::u16string printer, doc;   /* its printer and document       */
  std::u16string spoolFile;      /* its data                       */
  uint64_t generation = 0;       /* the core's generation          */
  PathMonitors via;              /* the path it goes through       */
  bool devq = false;             /* the driver must pass the job first */
  std::u16string config;         /* the driver's configuration module */
  std::vector<BYTE> devmode;     /* the job's DEVMODE (the printer's)  */
};

/* True when the job is being deleted or is gone (or the core restarted). */
bool Cancelled(State &s, const Sending &w) {
  std::lock_guard<std::mutex> lock(s.mu);
  Job *j = FindJob(s, w.id);
  return s.generation != w.generation || !j || (j->rec.status & JOB_STATUS_DELETING);
}

/* Sets and clears status bits of the job being sent, if it is still
 * queued in this generation, and tells the watchers. */
void SetJobBits(State &s, const Sending &w, DWORD set, DWORD clear) {
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, w.id); j && s.generation == w.generation) {
    j->rec.status = (j->rec.status | set) & ~clear;
    Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  }
}

/* Offers the job's bytes to the port: after a short write, again from the
 * first byte not taken; after a failure, again after a pause from the first
 * byte the reported count did not cover.  Stops after the current call once
 * the job is being deleted. */
void SendData(State &s, const Sending &w, const MONITOR2 *fn, HANDLE top) {
  HANDLE f = CreateFileW(w.spoolFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    SetJobBits(s, w, JOB_STATUS_ERROR, 0);
    return;
  }
  std::vector<BYTE> buf(kChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buf.data(), kChunk, &got, nullptr) || got == 0) {
      break;
    }
    DWORD at = 0;
    int idle = 0;
    while (at < got) {
      if (Cancelled(s, w)) {
        CloseHandle(f);
        return;
      }
      DWORD taken = 0;
      BOOL ok = fn->pfnWritePort(top, buf.data() + at, got - at, &taken);
      taken = std::min(taken, got - at);
      at += taken;
      if (ok) {
        idle = taken ? 0 : idle + 1;
        if (idle >= kIdleRepeats) {
          Sleep(kRetryPauseMs / 10);
          idle = 0;
        }
        continue;
      }
      SetJobBits(s, w, JOB_STATUS_ERROR, 0);
      Sleep(kRetryPauseMs);
      SetJobBits(s, w, 0, JOB_STATUS_ERROR);
    }
  }
  CloseHandle(f);
}

/* The driver's DevQueryPrintEx on a job of a printer with
 * PRINTER_ATTRIBUTE_ENABLE_DEVQ, called with no lock held.  A refused job
 * is held (JOB_STATUS_BLOCKED_DEVQ) with the driver's text until it is
 * restarted; false then. */
bool PassesDevQuery(State &s, const Sending &w) {
  std::u16string why;
  DriverModule drv(w.config);
  if (drv.QueryPrint(w.devmode, &why)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, w.id); j && s.generation == w.generation) {
    j->rec.status = (j->rec.status | JOB_STATUS_BLOCKED_DEVQ) & ~static_cast<DWORD>(JOB_STATUS_PRINTING);
    j->rec.statusText = why.empty() ? u"The driver cannot print this job." : why;
    StoreShadow(*j);
    Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  }
  return false;
}

}  // namespace

/* A port's sender: sends jobs until none is ready. */
DWORD WINAPI SenderMain(LPVOID arg) {
  std::unique_ptr<std::u16string> port(static_cast<std::u16string *>(arg));
  State &s = S();
  for (;;) {
    Sending w;
    std::shared_ptr<PortRun> run;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      run = RunOf(s, *port);
      Job *j = s.started.empty() || s.stopping ? nullptr : NextJob(s, *port);
      PrinterRecord *p = j ? FindPrinter(s, j->rec.printer) : nullptr;
      if (p) {
        w.via = MonitorsOf(s, *p);
      }
      if (!p || !w.via.pm) {
        run->sending = false;
        s.changed.notify_all();
        return 0;
      }
      j->rec.status = (j->rec.status | JOB_STATUS_PRINTING) & ~static_cast<DWORD>(JOB_STATUS_RESTART);
      w.id = j->rec.id;
      w.printer = p->name;
      w.doc = j->rec.document;
      w.spoolFile = j->spoolFile;
      w.generation = s.generation;
      if (p->attributes & PRINTER_ATTRIBUTE_ENABLE_DEVQ) {
        const DriverRecord *d = FindDriver(s, NativeEnvironment(), p->driver);
        w.devq = true;
        w.config = d ? d->configFile : u"";
        w.devmode = p->devmode;
      }
    }
    if (w.devq && !PassesDevQuery(s, w)) {
      continue;
    }
    /* The path is held from StartDocPort to EndDocPort. */
    PathRef path;
    bool started = false;
    if (run->path->Acquire(w.via, w.printer, PathUser::Sender, &path) == ERROR_SUCCESS) {
      DOC_INFO_1W di{w.doc.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
      started =
          path.fn()->pfnStartDocPort(path.top(), w.printer.data(), w.id, 1, reinterpret_cast<LPBYTE>(&di)) != FALSE;
    }
    if (!started) {
      /* The port refused the job: it waits, marked, for a later try. */
      path.Release();
      SetJobBits(s, w, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
      Sleep(kRetryPauseMs);
      SetJobBits(s, w, 0, JOB_STATUS_ERROR);
      continue;
    }
    SendData(s, w, path.fn(), path.top());
    SetLastError(ERROR_SUCCESS);
    const bool ended = path.fn()->pfnEndDocPort(path.top()) != FALSE;
    const DWORD endError = ended ? ERROR_SUCCESS : GetLastError();
    path.Release();
    std::lock_guard<std::mutex> lock(s.mu);
    Job *j = FindJob(s, w.id);
    if (!j || s.generation != w.generation) {
      continue;
    }
    if (!ended && !(j->rec.status & JOB_STATUS_DELETING) && !j->ejected) {
      /* The port says the job did not get through (an LPR daemon that
       * dropped it, say): it stays, marked, until it is restarted, rather
       * than leaving the queue as printed. */
      j->rec.status = (j->rec.status & ~static_cast<DWORD>(JOB_STATUS_PRINTING)) | JOB_STATUS_ERROR;
      j->rec.statusText = u"The port did not take the job (error " + Num(endError) + u").";
      StoreShadow(*j);
      Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
      continue;
    }
    if ((j->rec.status & JOB_STATUS_DELETING) || !w.via.lm || j->ejected) {
      RemoveJob(s, w.id);
    } else {
      /* Behind a language monitor the job stays until the printer says its
       * last page is out. */
      bool before51 = pl::Profile().major < 5 || (pl::Profile().major == 5 && pl::Profile().minor < 1);
      j->rec.status = (j->rec.status & ~static_cast<DWORD>(JOB_STATUS_PRINTING | JOB_STATUS_ERROR)) |
                      (before51 ? JOB_STATUS_PRINTING : JOB_STATUS_COMPLETE);
      j->rec.pagesPrinted = j->rec.totalPages;
      StoreShadow(*j);
    }
  }
}

/* The port's path is to change: closed now, or when the references on
 * it are gone.  Call with s.mu not held. */
void ClosePortPath(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> run;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.runs.find(UpperName(port));
    if (it == s.runs.end()) {
      return;
    }
    run = it->second;
  }
  run->path->CloseWhenIdle();
}

bool WaitPortsIdle(DWORD timeoutMs) {
  State &s = S();
  std::unique_lock<std::mutex> lock(s.mu);
  auto idle = [&] {
    for (auto &r : s.runs) {
      if (r.second->sending) {
        return false;
      }
    }
    return true;
  };
  return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

}  // namespace spool
