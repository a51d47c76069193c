/*
 * scm_internal.h - the service control manager's core inside advapi32:
 * service configuration in the registry, the reading of ImagePath, and the
 * manager's state machine.
 *
 * The state machine (Manager) holds every rule of the service calls:
 * rights, start with dependencies and groups, controls, status reports,
 * deletion, the start time-out, crashes.  It does no input or output of
 * its own: a Host starts, ends and controls service processes, and the
 * manager program connects it to its socket and to real processes.  Tests
 * drive it with a Host of their own and the virtual clock.
 */
#ifndef PL_ADVAPI_SCM_INTERNAL_H
#define PL_ADVAPI_SCM_INTERNAL_H

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "advapi32.h"

namespace pl::scm {

/* Registry key of the services, below HKEY_LOCAL_MACHINE. */
inline constexpr const char16_t *kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";
/* Registry value of the start time-out (ms), below HKLM
 * SYSTEM\CurrentControlSet\Control, and its default. */
inline constexpr const char16_t *kControlKey = u"SYSTEM\\CurrentControlSet\\Control";
inline constexpr const char16_t *kPipeTimeoutValue = u"ServicesPipeTimeout";
inline constexpr DWORD kDefaultStartTimeoutMs = 30000;
/* The built-in service without a process. */
inline constexpr const char16_t *kRpcss = u"RPCSS";

/* One service's configuration, as its registry key holds it. */
struct Config {
  std::u16string name;                        /* key name                  */
  std::u16string displayName;                 /* DisplayName               */
  DWORD type = SERVICE_WIN32_OWN_PROCESS;     /* Type                      */
  DWORD start = SERVICE_DEMAND_START;         /* Start                     */
  DWORD errorControl = SERVICE_ERROR_NORMAL;  /* ErrorControl              */
  std::u16string imagePath;                   /* ImagePath (REG_EXPAND_SZ) */
  std::u16string group;                       /* Group                     */
  std::vector<std::u16string> dependOnService; /* DependOnService          */
  std::vector<std::u16string> dependOnGroup;  /* DependOnGroup (no '+')    */
  std::u16string objectName;                  /* ObjectName                */
};

/* Upper-case form of a service or group name, for comparisons. */
PL_INTERNAL std::u16string NameKey(std::u16string_view name);

/* Checks a configuration CreateService was given and normalises it (the
 * account becomes "LocalSystem").  Answers ERROR_SUCCESS,
 * ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER or
 * ERROR_INVALID_SERVICE_ACCOUNT. */
PL_INTERNAL DWORD CheckConfig(Config *cfg);

/* Splits a double-NUL dependency list (NULL: empty) into services and
 * "+Group" groups (stored without the '+'). */
PL_INTERNAL void SplitDependencies(const char16_t *list, std::vector<std::u16string> *services,
                                   std::vector<std::u16string> *groups);

/* Registry access.  ReadConfig answers ERROR_SUCCESS, or
 * ERROR_SERVICE_DOES_NOT_EXIST when the key is missing or lacks Type or
 * ImagePath; WriteConfig creates or rewrites the key; DeleteConfig removes
 * it with its subkeys; ListServices names every key that is a service. */
PL_INTERNAL DWORD ReadConfig(std::u16string_view name, Config *cfg);
PL_INTERNAL DWORD WriteConfig(const Config &cfg);
PL_INTERNAL DWORD DeleteConfig(std::u16string_view name);
PL_INTERNAL DWORD ListServices(std::vector<std::u16string> *names);
/* The start time-out from the registry setting (its default without). */
PL_INTERNAL DWORD StartTimeoutMs();

/* The program and the arguments of an ImagePath, environment references
 * expanded.  A first token in quotes is the program; an unquoted path is
 * the program whole when it names an existing file, else up to its first
 * blank.  Shorter prefixes of a path with blanks are never tried,
 * so a planted "C:\Program.exe" does not run for "C:\Program Files\x.exe".
 * False (ERROR_INVALID_PARAMETER / ERROR_PATH_NOT_FOUND in *error) for an
 * empty path or an unclosed quote. */
PL_INTERNAL bool ParseImagePath(std::u16string_view imagePath, std::u16string *program, std::u16string *arguments,
                                DWORD *error);

/* The manager's hands on processes. */
class PL_INTERNAL Host {
 public:
  virtual ~Host();
  /* Starts the program of cfg; answers ERROR_SUCCESS with its process id,
   * or the error of the start. */
  virtual DWORD Launch(const Config &cfg, uint32_t *pid) = 0;
  /* Ends process pid at once. */
  virtual void Kill(uint32_t pid) = 0;
  /* Hands control (and eventType) to the handler of service `name` in
   * process pid and answers the handler's DWORD in *result; false when the
   * process cannot be reached. */
  virtual bool Control(uint32_t pid, const std::u16string &name, DWORD control, DWORD eventType, DWORD *result) = 0;
};

/* The caller of a request: its process and whether it is an
 * administrator (from the transport's peer credentials). */
struct Caller {
  uint32_t pid = 0;   /* process id                     */
  bool admin = false; /* root or the machine's owner     */
};

/* One entry of EnumDependents. */
struct Dependent {
  std::u16string name;        /* service name              */
  std::u16string displayName; /* display name              */
  SERVICE_STATUS status;      /* its status now            */
};

/* The state machine.  Every method is safe from many threads; the
 * methods that wait (StartService, ControlService, Shutdown) release the
 * lock while they wait. */
class PL_INTERNAL Manager {
 public:
  using Handle = uint32_t; /* a handle of the manager; 0 is none */

  explicit Manager(Host *host);
  ~Manager();
  Manager(const Manager &) = delete;
  Manager &operator=(const Manager &) = delete;

  /* Reads the configuration, marks RPCSS running and starts the
   * automatic services, dependencies first.  Failures of single services
   * leave them stopped with their exit code. */
  void Boot();
  /* Sends SERVICE_CONTROL_SHUTDOWN (to services accepting it, else STOP)
   * to every running service, dependents first, waits for each as long as
   * it reports within its wait hints, and ends what is left.  Services
   * marked for deletion go. */
  void Shutdown();

  DWORD OpenManager(const Caller &c, DWORD access, Handle *h);
  DWORD OpenService(const Caller &c, Handle manager, std::u16string_view name, DWORD access, Handle *h);
  DWORD CreateService(const Caller &c, Handle manager, Config cfg, DWORD access, Handle *h);
  DWORD CloseHandle(Handle h);
  DWORD DeleteService(Handle h);
  DWORD StartService(Handle h, std::vector<std::u16string> args);
  /* result: the handler's answer (power events), may be NULL. */
  DWORD ControlService(Handle h, DWORD control, DWORD eventType, SERVICE_STATUS *status, DWORD *result);
  DWORD QueryStatus(Handle h, SERVICE_STATUS *status);
  DWORD EnumDependents(Handle h, DWORD state, std::vector<Dependent> *out);

  /* The service side.  DispatcherConnected: process pid reached its
   * dispatcher; answers its service's name and start arguments, or
   * ERROR_FAILED_SERVICE_CONTROLLER_CONNECT for a process the manager did
   * not start.  SetStatus: a report of the service in process pid
   * (ERROR_INVALID_DATA for a bad state, ERROR_INVALID_HANDLE for a
   * service not of pid).  ProcessExited: the process has ended. */
  DWORD DispatcherConnected(uint32_t pid, std::u16string *name, std::vector<std::u16string> *args);
  DWORD SetStatus(uint32_t pid, const std::u16string &name, const SERVICE_STATUS &status);
  void ProcessExited(uint32_t pid);

  /* A power event to every running service that accepts power events;
   * answers each handler's result by service name. */
  std::vector<std::pair<std::u16string, DWORD>> PowerEvent(DWORD eventType);

  /* Names of every service known, in name order. */
  std::vector<std::u16string> Services();

 private:
  struct Service;
  struct HandleEntry;
  /* ControlService's work; system: a power event of the tool, which
   * clients cannot send. */
  DWORD Control(Handle h, DWORD control, DWORD eventType, SERVICE_STATUS *status, DWORD *result, bool system);
  Service *Find(std::u16string_view name);
  HandleEntry *Entry(Handle h, bool service);
  DWORD StartLocked(std::unique_lock<std::mutex> &lk, Service *s, std::vector<std::u16string> args,
                    std::vector<std::u16string> *chain);
  DWORD StartDependencies(std::unique_lock<std::mutex> &lk, Service *s, std::vector<std::u16string> *chain);
  DWORD WaitRunning(std::unique_lock<std::mutex> &lk, Service *s);
  /* Waits for the process of s to end, as long as s keeps reporting: each
   * wait lasts its last STOP_PENDING wait hint (the start time-out without
   * one; a few seconds once it reported SERVICE_STOPPED).  True when the
   * process ended. */
  bool WaitGone(std::unique_lock<std::mutex> &lk, Service *s);
  std::vector<Service *> DirectDependents(const Service *s);
  void DependentsPostOrder(Service *s, std::vector<Service *> *out, std::vector<Service *> *seen);
  void Stopped(Service *s, DWORD exitCode);
  void MaybeRemove(Service *s);
  Service *Load(std::u16string_view name);
  Handle NewHandle(Service *s, DWORD access);

  Host *host_;                                   /* processes             */
  DWORD startTimeoutMs_;                         /* start time-out        */
  std::mutex mu_;                                /* guards what follows   */
  std::condition_variable cv_;                   /* any state change      */
  std::map<std::u16string, Service *> services_; /* by NameKey            */
  std::map<Handle, HandleEntry *> handles_;      /* open handles          */
  Handle nextHandle_ = 1;                        /* next handle value     */
};

}  // namespace pl::scm

#endif /* PL_ADVAPI_SCM_INTERNAL_H */
