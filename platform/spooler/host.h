/*
 * host.h - monitors hosted by the spooler: loading one by its module name
 * from the system folder, its MONITORREG key, and its ports.
 */
#ifndef SPOOL_HOST_H
#define SPOOL_HOST_H

#include <memory>
#include <string>
#include <vector>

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
  bool language = false;        /* OpenPortEx and no OpenPort                    */
};

/* Loads monitor `name` from module `dll` (a plain file name in the system
 * folder) and starts it.  nullptr when that fails (the cause is logged). */
std::shared_ptr<Monitor> LoadMonitor(const std::u16string &name, const std::u16string &dll);
/* Shutdown, then the module and key are freed. */
void UnloadMonitor(Monitor &m);
/* The ports a port monitor reports (EnumPorts level 1). */
std::vector<std::u16string> MonitorPorts(const Monitor &m);
/* True for a plain file name: no separator, no drive, not "." or "..". */
bool PlainFileName(const std::u16string &name);

}  // namespace spool

#endif /* SPOOL_HOST_H */
