/*
 * advapi/service.h - services and the service control manager.
 *
 * Services are configured in the registry under HKLM
 * SYSTEM\CurrentControlSet\Services\<name> (Type, Start, ErrorControl,
 * ImagePath, DisplayName, Group, DependOnService, DependOnGroup,
 * ObjectName); a subkey is a service only when it has Type and ImagePath.
 * One manager process per machine root holds the run-time state and runs
 * the services as its children.  Only own-process services
 * (SERVICE_WIN32_OWN_PROCESS) under LocalSystem are supported.
 */
#ifndef PL_ADVAPI_SERVICE_H
#define PL_ADVAPI_SERVICE_H

#include "../wintypes.h"

/* Service types (Type). */
#define SERVICE_KERNEL_DRIVER 0x00000001       /* not supported              */
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002  /* not supported              */
#define SERVICE_WIN32_OWN_PROCESS 0x00000010   /* a process of its own       */
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020 /* not supported              */
#define SERVICE_WIN32 0x00000030               /* either of the two above    */
#define SERVICE_INTERACTIVE_PROCESS 0x00000100 /* stored, grants nothing     */

/* Start types (Start). */
#define SERVICE_BOOT_START 0x00000000   /* drivers only                   */
#define SERVICE_SYSTEM_START 0x00000001 /* drivers only                   */
#define SERVICE_AUTO_START 0x00000002   /* started at boot                */
#define SERVICE_DEMAND_START 0x00000003 /* started by StartService        */
#define SERVICE_DISABLED 0x00000004     /* cannot be started              */

/* Error control (ErrorControl). */
#define SERVICE_ERROR_IGNORE 0x00000000
#define SERVICE_ERROR_NORMAL 0x00000001
#define SERVICE_ERROR_SEVERE 0x00000002
#define SERVICE_ERROR_CRITICAL 0x00000003

/* Current states (SERVICE_STATUS.dwCurrentState). */
#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

/* Controls (ControlService, handlers). */
#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004
#define SERVICE_CONTROL_SHUTDOWN 0x00000005
#define SERVICE_CONTROL_PARAMCHANGE 0x00000006
#define SERVICE_CONTROL_POWEREVENT 0x0000000D
/* User-defined controls lie in 128..255. */
#define SERVICE_USER_CONTROL_FIRST 128
#define SERVICE_USER_CONTROL_LAST 255

/* Controls a service accepts (SERVICE_STATUS.dwControlsAccepted). */
#define SERVICE_ACCEPT_STOP 0x00000001
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004
#define SERVICE_ACCEPT_PARAMCHANGE 0x00000008
#define SERVICE_ACCEPT_POWEREVENT 0x00000040

/* Power events (dwEventType of SERVICE_CONTROL_POWEREVENT) and the
 * handler's refusal of a suspend query. */
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMQUERYSUSPENDFAILED 0x0002
#define PBT_APMRESUMESUSPEND 0x0007
#define BROADCAST_QUERY_DENY 0x424D5144

/* Rights on the manager. */
#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
#define SC_MANAGER_ALL_ACCESS 0x000F003F

/* Rights on a service. */
#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0x000F01FF

/* EnumDependentServices state filter. */
#define SERVICE_ACTIVE 0x00000001
#define SERVICE_INACTIVE 0x00000002
#define SERVICE_STATE_ALL 0x00000003

/* The manager's database names (OpenSCManager). */
#define SERVICES_ACTIVE_DATABASEA "ServicesActive"
#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

/* The group marker of a dependency list entry ("+Group"). */
#define SC_GROUP_IDENTIFIERA '+'
#define SC_GROUP_IDENTIFIERW u'+'

PL_DECLARE_HANDLE(SC_HANDLE);
typedef SC_HANDLE *LPSC_HANDLE;
PL_DECLARE_HANDLE(SERVICE_STATUS_HANDLE);

/* A service's status as the manager keeps it. */
typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;             /* SERVICE_WIN32_OWN_PROCESS ...      */
  DWORD dwCurrentState;            /* SERVICE_STOPPED ...                */
  DWORD dwControlsAccepted;        /* SERVICE_ACCEPT_* bits              */
  DWORD dwWin32ExitCode;           /* Win32 error, or
                                      ERROR_SERVICE_SPECIFIC_ERROR       */
  DWORD dwServiceSpecificExitCode; /* the service's own code             */
  DWORD dwCheckPoint;              /* progress of a pending state        */
  DWORD dwWaitHint;                /* ms until the next report is due    */
} SERVICE_STATUS, *LPSERVICE_STATUS;

/* One entry of EnumDependentServices: texts in the same buffer. */
typedef struct _ENUM_SERVICE_STATUSA {
  LPSTR lpServiceName;          /* service name                         */
  LPSTR lpDisplayName;          /* display name                         */
  SERVICE_STATUS ServiceStatus; /* its status                           */
} ENUM_SERVICE_STATUSA, *LPENUM_SERVICE_STATUSA;
typedef struct _ENUM_SERVICE_STATUSW {
  LPWSTR lpServiceName;         /* service name                         */
  LPWSTR lpDisplayName;         /* display name                         */
  SERVICE_STATUS ServiceStatus; /* its status                           */
} ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;

typedef void(WINAPI *LPSERVICE_MAIN_FUNCTIONA)(DWORD dwNumServicesArgs, LPSTR *lpServiceArgVectors);
typedef void(WINAPI *LPSERVICE_MAIN_FUNCTIONW)(DWORD dwNumServicesArgs, LPWSTR *lpServiceArgVectors);

/* One entry of a service table; the table ends with a NULL entry. */
typedef struct _SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;                  /* the service's name          */
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc; /* its ServiceMain           */
} SERVICE_TABLE_ENTRYA, *LPSERVICE_TABLE_ENTRYA;
typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;                 /* the service's name          */
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc; /* its ServiceMain           */
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;

typedef void(WINAPI *LPHANDLER_FUNCTION)(DWORD dwControl);
typedef DWORD(WINAPI *LPHANDLER_FUNCTION_EX)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData,
                                             LPVOID lpContext);

/* Connects to the manager of this machine (lpMachineName NULL, empty or
 * this computer; others: RPC_S_SERVER_UNAVAILABLE) and its active
 * database (lpDatabaseName NULL or SERVICES_ACTIVE_DATABASE, else
 * ERROR_INVALID_NAME).  Fails with RPC_S_SERVER_UNAVAILABLE when the root
 * is not booted, ERROR_ACCESS_DENIED when a right asked for needs an
 * administrator (SC_MANAGER_CREATE_SERVICE, ..._ALL_ACCESS). */
PLAPI SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
PLAPI SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);

/* Opens service lpServiceName: ERROR_SERVICE_DOES_NOT_EXIST when unknown,
 * ERROR_INVALID_NAME for an empty or bad name, ERROR_ACCESS_DENIED when
 * start, stop, delete or all access is asked by a non-administrator. */
PLAPI SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
PLAPI SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);

/* Registers a service (the manager handle needs SC_MANAGER_CREATE_SERVICE).
 * lpDependencies is a double-NUL list of service names and "+Group"
 * entries.  Fails with ERROR_SERVICE_EXISTS (1073),
 * ERROR_INVALID_PARAMETER (a type other than own process, with or without
 * the interactive bit; an unknown start or error control), and
 * ERROR_INVALID_SERVICE_ACCOUNT (an account other than LocalSystem). */
PLAPI SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                      DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                      DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                                      LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                                      LPCSTR lpPassword);
PLAPI SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                      DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                      DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                                      LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                      LPCWSTR lpPassword);

/* Marks the service for deletion (the handle needs DELETE); it goes once
 * it has stopped and every handle to it is closed.  Meanwhile opens and
 * starts fail with ERROR_SERVICE_MARKED_FOR_DELETE, as does a second
 * DeleteService. */
PLAPI BOOL WINAPI DeleteService(SC_HANDLE hService);

/* Closes a manager or service handle. */
PLAPI BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject);

/* Starts the service with dwNumServiceArgs arguments (ServiceMain gets the
 * service name first, then these), after starting what it depends on.
 * Answers once the service process has reached its dispatcher.  Errors:
 * ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
 * ERROR_SERVICE_DEPENDENCY_FAIL, ERROR_SERVICE_REQUEST_TIMEOUT (the
 * process did not reach its dispatcher in time and was ended),
 * ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_FILE_NOT_FOUND (no program). */
PLAPI BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR *lpServiceArgVectors);
PLAPI BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR *lpServiceArgVectors);

/* Sends a control and answers the status after it.  STOP is refused for a
 * service with active dependents (ERROR_DEPENDENT_SERVICES_RUNNING), a
 * stopped one (ERROR_SERVICE_NOT_ACTIVE), a pending state
 * (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) and a service that does not accept it
 * (ERROR_INVALID_SERVICE_CONTROL); controls 128..255 always reach a
 * running service. */
PLAPI BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);

/* The service's current status. */
PLAPI BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);

/* The services that depend on this one, directly or not, in the order in
 * which they are to be stopped, filtered by dwServiceState.  A buffer too
 * small: ERROR_MORE_DATA with the bytes needed in *pcbBytesNeeded. */
PLAPI BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSA lpServices,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned);
PLAPI BOOL WINAPI EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned);

/* The service side.  StartServiceCtrlDispatcher runs ServiceMain of the
 * started service on a thread of its own and the handler calls on the
 * calling thread; it returns once the service reported SERVICE_STOPPED.
 * A process not started by the manager fails at once with
 * ERROR_FAILED_SERVICE_CONTROLLER_CONNECT. */
PLAPI BOOL WINAPI StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA *lpServiceStartTable);
PLAPI BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *lpServiceStartTable);
PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerA(LPCSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc);
PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc);
PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExA(LPCSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                                 LPVOID lpContext);
PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName,
                                                                 LPHANDLER_FUNCTION_EX lpHandlerProc, LPVOID lpContext);
PLAPI BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);

#ifdef __cplusplus
static_assert(sizeof(SERVICE_STATUS) == 28, "SERVICE_STATUS is 28 bytes");
static_assert(sizeof(ENUM_SERVICE_STATUSW) == (sizeof(void *) == 8 ? 48 : 36), "ENUM_SERVICE_STATUS size");
static_assert(sizeof(ENUM_SERVICE_STATUSA) == sizeof(ENUM_SERVICE_STATUSW), "A and W entries alike");
#endif

#endif /* PL_ADVAPI_SERVICE_H */
