/*
 * core.h - the spooler core (spoolcore): printers, drivers, forms, ports,
 * monitors, printer data and jobs, kept in the registry in the Windows
 * layout and in the spool folder.
 *
 * The core works on records of plain strings and numbers; the client
 * (winspool) packs them into the caller's Windows structures, so the core
 * never depends on the caller's width.  Every call takes the caller's
 * identity from the thread (the RPC caller's token while serving a call,
 * else the process token), never from anything the caller passes.  Calls
 * answer a Windows error code (ERROR_SUCCESS on success).
 */
#ifndef SPOOL_CORE_H
#define SPOOL_CORE_H

#include <memory>
#include <string>
#include <vector>

#include "wintypes.h"

namespace spool {

/* A printer as the registry keeps it. */
struct PrinterRecord {
  std::u16string name;          /* printer name (case kept)             */
  std::u16string share;         /* share name                           */
  std::u16string port;          /* port name                            */
  std::u16string driver;        /* driver name                          */
  std::u16string comment;       /* comment                              */
  std::u16string location;      /* location                             */
  std::u16string sepFile;       /* separator page                       */
  std::u16string processor;     /* print processor                      */
  std::u16string datatype;      /* default datatype                     */
  std::u16string parameters;    /* processor parameters                 */
  DWORD attributes = 0;         /* PRINTER_ATTRIBUTE_*                  */
  DWORD priority = 1;           /* queue priority                       */
  DWORD defaultPriority = 0;    /* default job priority                 */
  DWORD startTime = 0;          /* minutes after midnight               */
  DWORD untilTime = 0;          /* minutes after midnight               */
  DWORD status = 0;             /* the spooler's own status bits        */
  DWORD notSelected = 15000;    /* DeviceNotSelectedTimeout (ms)        */
  DWORD retry = 45000;          /* TransmissionRetryTimeout (ms)        */
  std::vector<BYTE> devmode;    /* the printer's DEVMODEW (may be empty) */
  std::vector<BYTE> security;   /* self-relative descriptor             */
};

/* A printer as a query answers it. */
struct PrinterView : PrinterRecord {
  DWORD cJobs = 0;                /* jobs queued                        */
  DWORD fullStatus = 0;           /* status with port and job bits      */
  std::vector<BYTE> userDevmode;  /* the caller's DEVMODEW (level 9)    */
};

/* A driver of one environment. */
struct DriverRecord {
  DWORD version = 3;                       /* driver version              */
  std::u16string name;                     /* driver name                 */
  std::u16string env;                      /* environment                 */
  std::u16string driverPath;               /* full path in the version folder */
  std::u16string dataFile;                 /* full path                   */
  std::u16string configFile;               /* full path                   */
  std::u16string helpFile;                 /* full path, or ""            */
  std::vector<std::u16string> dependents;  /* full paths                  */
  std::u16string monitor;                  /* language monitor, or ""     */
  std::u16string defaultDatatype;          /* default datatype, or ""     */
  std::u16string hardwareId;               /* the package's hardware id, or "" (no package) */
};

/* A form; sizes in 0.001 mm. */
struct FormRecord {
  DWORD flags = 0;          /* FORM_USER, FORM_BUILTIN, FORM_PRINTER */
  std::u16string name;      /* form name                             */
  LONG cx = 0, cy = 0;      /* width and height                      */
  RECTL area{};             /* imageable area                        */
};

/* A port. */
struct PortRecord {
  std::u16string name;        /* port name                         */
  std::u16string monitorDll;  /* module of its monitor             */
  std::u16string description; /* name of its monitor               */
  DWORD type = 0;             /* PORT_TYPE_*                       */
};

/* A monitor. */
struct MonitorRecord {
  std::u16string name; /* monitor name          */
  std::u16string env;  /* environment           */
  std::u16string dll;  /* module file name      */
};

/* A job. */
struct JobRecord {
  DWORD id = 0;              /* job id                          */
  std::u16string printer;    /* printer                         */
  std::u16string machine;    /* "\\computer"                    */
  std::u16string user;       /* owner's account name            */
  std::u16string document;   /* document                        */
  std::u16string datatype;   /* "RAW"                           */
  std::u16string statusText; /* text, or ""                     */
  DWORD status = 0;          /* JOB_STATUS_*                    */
  DWORD priority = 1;        /* priority                        */
  DWORD position = 0;        /* from 1                          */
  DWORD totalPages = 0;      /* pages spooled                   */
  DWORD pagesPrinted = 0;    /* pages printed                   */
  ULONGLONG size = 0;        /* bytes spooled                   */
  SYSTEMTIME submitted{};    /* UTC                             */
};

/* What a printer handle or server handle refers to (opaque). */
class Handle;
using HandleRef = std::shared_ptr<Handle>;

/* ---- Handles ---- */
/* Opens a printer (name, optionally "\\computer\" before it) or the server
 * (empty name or "\\computer") with `desired` rights (0: PRINTER_ACCESS_USE
 * or SERVER_ACCESS_ENUMERATE).  ERROR_INVALID_PRINTER_NAME for an unknown
 * name, ERROR_ACCESS_DENIED when the descriptor refuses. */
PL_INTERNAL DWORD OpenPrinter(const std::u16string *name, DWORD desired, HandleRef *out);
/* Ends what the handle left open (a job still spooling is ended). */
PL_INTERNAL void ClosePrinter(const HandleRef &h);
/* True when the handle is the server's. */
PL_INTERNAL bool IsServerHandle(const HandleRef &h);

/* The monitor's XcvDataPort on a ",XcvMonitor"/",XcvPort" handle: its
 * answer in *status; a caller other than an administrator gets
 * ERROR_ACCESS_DENIED there for anything but "IPAddress" and
 * "HostAddress".  After an "AddPort" the monitor's ports join the list. */
PL_INTERNAL DWORD XcvData(const HandleRef &h, const std::u16string &name, const BYTE *in, DWORD cbIn, BYTE *out,
                          DWORD cbOut, DWORD *needed, DWORD *status);

/* ---- Printers ---- */
PL_INTERNAL DWORD GetPrinter(const HandleRef &h, PrinterView *out);
/* What SetPrinter changes: fields of a level, and a command. */
enum class SetWhat { Command, Level2, Level3, Level5, Level8, Level9 };
/* Level 2 with another name renames the printer (the rules of a new
 * printer's name; ERROR_PRINTER_ALREADY_EXISTS when it is taken): its key
 * moves, and its jobs, open handles and notifications keep it. */
PL_INTERNAL DWORD SetPrinter(const HandleRef &h, SetWhat what, const PrinterView &in, DWORD command);
PL_INTERNAL DWORD EnumPrinters(std::vector<PrinterView> *out);
PL_INTERNAL DWORD AddPrinter(const PrinterRecord &in, HandleRef *out);
PL_INTERNAL DWORD DeletePrinter(const HandleRef &h);

/* ---- Drivers ---- */
/* env "" is the native environment; an unknown one is ERROR_INVALID_ENVIRONMENT.
 * A driver is kept per environment, version and name: in.version is the
 * caller's cVersion ("Windows NT x86" holds 3 and 2, ERROR_INVALID_PARAMETER
 * for another; an environment of one version takes it whatever is given).
 * The driver and configuration files must be modules of the environment's
 * width: ERROR_BAD_EXE_FORMAT for a file that is no module,
 * ERROR_EXE_MACHINE_TYPE_MISMATCH for one of the other width. */
PL_INTERNAL DWORD AddPrinterDriver(const DriverRecord &in);
PL_INTERNAL DWORD GetPrinterDriver(const HandleRef &h, const std::u16string &env, DriverRecord *out);
PL_INTERNAL DWORD EnumPrinterDrivers(const std::u16string &env, std::vector<DriverRecord> *out);
/* DeletePrinterDriverEx: `flags` DPD_DELETE_* (others ERROR_INVALID_PARAMETER);
 * every version of the name, or `version` alone with
 * DPD_DELETE_SPECIFIC_VERSION (ERROR_UNKNOWN_PRINTER_DRIVER when none
 * matches); ERROR_PRINTER_DRIVER_IN_USE for the version printers use, and
 * with DPD_DELETE_ALL_FILES for a file another driver lists (nothing
 * deleted).  Flags 0 are DeletePrinterDriver: the files stay. */
PL_INTERNAL DWORD DeletePrinterDriver(const std::u16string &env, const std::u16string &name, DWORD flags,
                                      DWORD version);
/* Windows path of an environment's driver folder (without the version). */
PL_INTERNAL DWORD DriverDirectory(const std::u16string &env, std::u16string *out);

/* ---- Ports and monitors ---- */
PL_INTERNAL DWORD EnumPorts(std::vector<PortRecord> *out);
PL_INTERNAL DWORD EnumMonitors(std::vector<MonitorRecord> *out);
/* SetPort level 3 (administrators: the monitors' status threads): the
 * port's PORT_STATUS_* (0 clears) shows in the Status of its printers. */
PL_INTERNAL DWORD SetPortStatus(const std::u16string &port, DWORD status);
/* Registers and starts a monitor (administrators): a plain module file
 * name in the system folder.  3006 when the name is taken, 3000 / 3008 on
 * deletion of an unknown or used one. */
PL_INTERNAL DWORD AddMonitor(const MonitorRecord &in);
/* AddPort through monitor `monitor` (administrators): its own AddPort,
 * which may ask its user (window `hwnd`) for what it needs; the ports it
 * reports afterwards join the list.  ERROR_UNKNOWN_PRINT_MONITOR for a
 * port monitor not started, ERROR_NOT_SUPPORTED for one without AddPort
 * (the Local Port monitor adds ports through XcvData "AddPort"). */
PL_INTERNAL DWORD AddPort(const std::u16string &monitor, HWND hwnd);
PL_INTERNAL DWORD DeleteMonitor(const std::u16string &name);

/* ---- Forms ---- */
PL_INTERNAL DWORD EnumForms(const HandleRef &h, std::vector<FormRecord> *out);
PL_INTERNAL DWORD GetForm(const HandleRef &h, const std::u16string &name, FormRecord *out);
PL_INTERNAL DWORD AddForm(const HandleRef &h, const FormRecord &in);
PL_INTERNAL DWORD SetForm(const HandleRef &h, const std::u16string &name, const FormRecord &in);
PL_INTERNAL DWORD DeleteForm(const HandleRef &h, const std::u16string &name);

/* ---- Printer data ----
 * key "" means PrinterDriverData.  GetPrinterData fills at most `size`
 * bytes of buf and sets *needed; ERROR_MORE_DATA when size is short. */
PL_INTERNAL DWORD GetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value,
                                 DWORD *type, BYTE *buf, DWORD size, DWORD *needed);
PL_INTERNAL DWORD SetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value,
                                 DWORD type, const BYTE *data, DWORD size);
PL_INTERNAL DWORD DeletePrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value);

/* ---- Jobs ---- */
PL_INTERNAL DWORD StartDoc(const HandleRef &h, const std::u16string &doc, const std::u16string *output,
                           const std::u16string *datatype, DWORD *jobId);
PL_INTERNAL DWORD WriteDoc(const HandleRef &h, const void *data, DWORD size, DWORD *written);
PL_INTERNAL DWORD EndDoc(const HandleRef &h, bool abort);
PL_INTERNAL DWORD Page(const HandleRef &h, bool start);
PL_INTERNAL DWORD GetJob(const HandleRef &h, DWORD id, JobRecord *out);
PL_INTERNAL DWORD EnumJobs(const HandleRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out);
PL_INTERNAL DWORD SetJob(const HandleRef &h, DWORD id, DWORD command);

/* ---- Change notifications ----
 * WatchChanges gathers the PRINTER_CHANGE_* flags of `filter` that happen
 * on the handle's printer (jobs, the printer) or, on a server handle, to
 * printers, and sets `event` (a manual-reset event the caller owns) when
 * one does.  NextChanges answers them and resets the event; after a
 * restart a watch is dead: its event is set once and NextChanges fails
 * with ERROR_INVALID_HANDLE. */
PL_INTERNAL DWORD WatchChanges(const HandleRef &h, DWORD filter, HANDLE event, DWORD *id);
PL_INTERNAL DWORD NextChanges(DWORD id, DWORD *flags);
PL_INTERNAL void CloseWatch(DWORD id);

/* ---- Default printer ---- */
PL_INTERNAL DWORD GetDefaultPrinter(std::u16string *out);
PL_INTERNAL DWORD SetDefaultPrinter(const std::u16string &name);

/* Waits (at most timeoutMs of real time) until no port has a sender at
 * work; false when one still works (tests). */
PL_INTERNAL bool WaitPortsIdle(DWORD timeoutMs);

/* Drops the loaded state (tests: a restart re-reads the registry); handles
 * opened before fail with ERROR_INVALID_HANDLE afterwards. */
PL_INTERNAL void RestartCore();

}  // namespace spool

#endif /* SPOOL_CORE_H */
