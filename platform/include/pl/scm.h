/*
 * pl/scm.h - the service control manager's machine-level operations,
 * which only the machine tool performs: boot (start the manager and the
 * automatic services), shutdown, power events and the list of services.
 */
#ifndef PL_SCM_H
#define PL_SCM_H

#include <string>
#include <utility>
#include <vector>

#include "advapi32.h"

namespace pl::scm {

/* Starts the manager of this machine root (the program "services" beside
 * advapi32) and waits until it has started the automatic services.
 * ERROR_SERVICE_ALREADY_RUNNING when a manager answers already. */
PL_INTERNAL DWORD BootMachine();
/* Stops every service and ends the manager; waits until it is gone.
 * RPC_S_SERVER_UNAVAILABLE when none runs. */
PL_INTERNAL DWORD ShutdownMachine();
/* Sends SERVICE_CONTROL_POWEREVENT with eventType to every running
 * service that accepts it; answers each handler's result. */
PL_INTERNAL DWORD SendPowerEvent(DWORD eventType, std::vector<std::pair<std::u16string, DWORD>> *answers);
/* One service of ListAllServices. */
struct ServiceLine {
  std::u16string name;        /* service name       */
  std::u16string displayName; /* display name       */
  SERVICE_STATUS status;      /* its status now     */
};
PL_INTERNAL DWORD ListAllServices(std::vector<ServiceLine> *out);
/* Runs the manager in this process until it is shut down (the body of
 * the program "services"); answers the process exit code. */
PL_INTERNAL int RunManagerProcess();

}  // namespace pl::scm

#endif /* PL_SCM_H */
