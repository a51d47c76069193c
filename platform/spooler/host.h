/*
 * host.h - monitors hosted by the spooler: loading one by its module name
 * from the system folder, its MONITORREG key, and its ports.
 */
#ifndef SPOOL_HOST_H
#define SPOOL_HOST_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "winsplp.h"

namespace spool {

/* A loaded monitor. */
struct Monitor {
  std::u16string name;          /* the monitor's name (its key)                 */
  std::u16string dll;           /* module file name                              */
  HMODULE module = nullptr;     /* the loaded module                             */
  HANDLE handle = nullptr;      /* its instance handle (InitializePrintMonitor2) */
  LPMONITOR2 fn = nullptr;      /* its entry points                              */
  HKEY key = nullptr;           /* its own key, for MONITORREG                   */
  MONITORINIT init{};           /* what it was started with; a monitor may keep
                                   its address while it is loaded */
  bool language = false;        /* OpenPortEx and no OpenPort                    */
  std::mutex xcvMu;             /* guards xcvOpen                                */
  std::vector<HANDLE> xcvOpen;  /* its Xcv handles still open (XcvOpened)        */
};

/* Loads monitor `name` from module `dll` (a plain file name in the system
 * folder) and starts it.  nullptr when that fails (the cause is logged).
 * The monitor is unloaded when the last reference goes (a path or an Xcv
 * handle that still uses a deleted monitor keeps it), or by UnloadMonitor. */
std::shared_ptr<Monitor> LoadMonitor(const std::u16string &name, const std::u16string &dll);
/* Shutdown, then the module and key are freed; nothing the second time.
 * Xcv handles still open on it are closed through it first, so what the
 * monitor made for them is its to free. */
void UnloadMonitor(Monitor &m);
/* Records Xcv handle x, opened by m's XcvOpenPort. */
void XcvOpened(Monitor &m, HANDLE x);
/* Closes Xcv handle x through m's XcvClosePort, once: not again after
 * UnloadMonitor closed it. */
void XcvClose(Monitor &m, HANDLE x);
/* The ports a port monitor reports: its EnumPorts at level 2 (the module
 * name it gives, its port types), else at level 1 (the module file name).
 * The description is the monitor's name, the key its ports are routed
 * by.  None for a language monitor. */
std::vector<PortRecord> MonitorPorts(const Monitor &m);
/* True for a plain file name: no separator, no drive, not "." or "..". */
bool PlainFileName(const std::u16string &name);

/* Printer events a driver's configuration module hears. */
inline constexpr INT kPrinterEventInitialize = 3; /* PRINTER_EVENT_INITIALIZE */
inline constexpr INT kPrinterEventDelete = 4;     /* PRINTER_EVENT_DELETE     */

/* A driver's configuration module, loaded from its version folder for the
 * length of one call (in the spooler, or in the caller for the document
 * calls); a module that does not load, or an export it lacks, is skipped.
 * Loaded with `keep` (the caller's document calls), the process keeps the
 * last few such modules loaded as long as their files stay as they were
 * (size and last write): a print dialog's dozen DeviceCapabilities calls
 * load the driver once, and what the driver keeps between calls (its
 * prepared printers) survives them; a module whose file changed (a
 * driver upgrade) is loaded again. */
class PL_INTERNAL DriverModule {
 public:
  explicit DriverModule(const std::u16string &path, bool keep = false);
  ~DriverModule();
  DriverModule(const DriverModule &) = delete;
  DriverModule &operator=(const DriverModule &) = delete;

  /* DrvPrinterEvent(printer, event, 0, 0); skipped without the export. */
  void PrinterEvent(const std::u16string &printer, INT event);
  /* DrvUpgradePrinter(1, {printer, old driver folder}); skipped without it. */
  void UpgradePrinter(const std::u16string &printer, const std::u16string &oldDirectory);
  /* DrvConvertDevMode(CDM_DRIVER_DEFAULT): the default DEVMODE, or empty. */
  std::vector<BYTE> DefaultDevMode(const std::u16string &printer);
  /* DrvDocumentPropertySheets(NULL, header); false without the export. */
  bool DocumentSheets(DOCUMENTPROPERTYHEADER *header, LONG *result);
  /* DevQueryPrintEx at level 1 with the job's DEVMODE (may be empty): true
   * when the job may print, also without the export; false with the
   * driver's reason in *why. */
  bool QueryPrint(const std::vector<BYTE> &devmode, std::u16string *why);
  /* DrvDeviceCapabilities; false without the export. */
  bool DeviceCaps(HANDLE printer, const std::u16string &device, WORD cap, void *out, const DEVMODEW *dm, DWORD *result);

 private:
  FARPROC Export(const char *name);
  std::shared_ptr<void> held_; /* the kept module's hold, or null */
  HMODULE mod_ = nullptr;      /* the module, or NULL             */
};

}  // namespace spool

#endif /* SPOOL_HOST_H */
