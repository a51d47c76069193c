/*
 * core_state.h - the spooler core's state, shared by its modules: the
 * records it keeps (printers, drivers, forms, monitors, ports, jobs, the
 * ports' senders, notifications) under one lock, the handles the calls
 * take, and the caller's identity.  core.cpp loads it from the registry
 * and the spool folder on first use and drops it at a restart.
 *
 * The state lock is never held across a call into a driver or monitor
 * module, nor across a file write of a job; the lock order of the state
 * lock, the handles' job locks and the ports' path locks is written at the
 * top of port_path.cpp.
 */
#ifndef SPOOL_CORE_STATE_H
#define SPOOL_CORE_STATE_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "host.h"
#include "pl/identity.h"

namespace spool {

/* The token the calling thread acts with (the RPC caller's or the
 * process's); true for an administrator. */
pl::Token Caller();
bool IsAdmin(const pl::Token &t);

/* ---- Jobs ---- */

struct Job {
  JobRecord rec;              /* what queries answer                     */
  bool ejected = false;       /* LAST_PAGE_EJECTED came while sending    */
  std::vector<BYTE> ownerSid; /* the submitting user's SID               */
  std::u16string spoolFile;   /* the job's data                          */
  ULONGLONG order = 0;        /* submission order                        */
};

/* ---- State ---- */

struct State {
  std::mutex mu;                        /* guards everything below          */
  bool loaded = false;                  /* read from the registry           */
  uint64_t generation = 1;              /* changes at every restart         */
  bool stopping = false;                /* RestartCore waits for the senders */
  std::vector<PrinterRecord> printers;  /* the printers                     */
  std::vector<DriverRecord> drivers;    /* drivers of every environment     */
  std::vector<FormRecord> userForms;    /* added forms                      */
  std::vector<MonitorRecord> monitors;  /* registered monitors              */
  std::vector<PortRecord> ports;        /* every port                       */
  std::vector<Job> jobs;                /* jobs of every printer            */
  DWORD nextJob = 1;                    /* next job id                      */
  ULONGLONG order = 0;                  /* submission counter               */
  std::vector<std::shared_ptr<Monitor>> started; /* monitors started       */
  std::map<std::u16string, std::shared_ptr<struct PortRun>> runs; /* by upper-case port */
  std::condition_variable changed;      /* a port went idle (tests wait)    */
  std::vector<DWORD> finished;          /* ids of the jobs ended last       */
  std::vector<std::shared_ptr<struct Watcher>> watchers; /* change notifications */
  DWORD nextWatcher = 1;                /* next notification id             */
  std::map<std::u16string, DWORD> portStatus; /* PORT_STATUS_* by upper-case port */
  std::vector<std::weak_ptr<class Handle>> printerHandles; /* open printer handles (renames follow) */
};

/* The one state of the process. */
State &S();
/* Logs a registry entry the loading skipped. */
void LogSkipped(const std::u16string &what);
/* Loads the state on first use.  Call with s.mu held. */
void EnsureLoaded(State &s);

/* The loaded state, locked for the length of one call. */
struct Locked {
  Locked() : s(S()), lock(s.mu) { EnsureLoaded(s); }
  State &s;                          /* the state                          */
  std::unique_lock<std::mutex> lock; /* held until the call ends or unlock */
};

/* A handle of OpenPrinter or AddPrinter. */
class Handle {
 public:
  bool server = false;           /* the server, not a printer            */
  std::u16string printer;        /* the printer's name                   */
  DWORD granted = 0;             /* rights granted at open               */
  uint64_t generation = 0;       /* the core's generation at open        */
  DWORD job = 0;                 /* the job this handle spools, or 0     */
  bool jobCancelled = false;     /* that job was deleted while spooling  */
  HANDLE spool = nullptr;        /* the job's open spool file            */
  std::shared_ptr<Monitor> xcvMonitor; /* ",XcvMonitor"/",XcvPort": its monitor */
  HANDLE xcv = nullptr;          /* the monitor's Xcv handle             */
  bool admin = false;            /* opened by an administrator           */
  std::mutex mu;                 /* serialises this handle's job writes  */
};

/* A live handle (of a printer that exists, with needPrinter); its
 * printer's record in *p.  Call with s.mu held. */
DWORD CheckHandle(State &s, const HandleRef &h, bool needPrinter, PrinterRecord **p = nullptr);
/* Administer rights on the handle's printer or server. */
DWORD NeedAdminister(const HandleRef &h);
/* A name upper-cased (ASCII letters), the key of by-name maps. */
std::u16string UpperName(std::u16string s);

}  // namespace spool

#endif /* SPOOL_CORE_STATE_H */
