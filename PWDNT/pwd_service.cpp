/*
 * pwd_service.cpp - the status watcher's program frame: the command line
 * (install, remove, debug, else the service dispatcher), the service's
 * registration, its control handler, status reports, settings, the
 * binding of the request manager by name, the start-up probes and the
 * service body with its ordered stop.
 *
 * The named objects the watcher creates (its ready event, the providers'
 * stop event, the printers' job events) grant the local system account
 * and Administrators all access and everyone else only SYNCHRONIZE: any
 * user may wait on them, none may fake the watcher's readiness or end
 * other users' providers.  Both events are reset right after their
 * creation, since other processes' handles keep them, and their state,
 * across a restart of the service.
 */
#include <cstdio>
#include <cstring>

#include "pwd.h"
#include "rpc.h"
#include "winerror.h"
#include "winnetwk.h"

namespace pwd {

namespace {

/* How often the spooler is asked for at start, and how far apart. */
constexpr int kSpoolerTries = 900;
// With 900 tries this gives 899 pauses of one second, about 15 minutes in all, because
// pwd_WaitForSpooler does not sleep after its last try.
constexpr DWORD kSpoolerRetryMs = 1000;
/* Bound of each background thread's join at stop. */
constexpr DWORD kThreadJoinMs = 5000;

/* The frame's own state (the service's shared state is G()). */
struct Frame {
  bool debug = false;                 /* debug mode: no status reports   */
  bool extended = false;              /* the extended handler registered */
  SERVICE_STATUS_HANDLE status = nullptr;
  // The last state given to Report or set by OnStop. The control handlers send it back to the
  // service manager, so it must be current before they report.
  DWORD state = SERVICE_START_PENDING;
  DWORD checkPoint = 0;               /* rises with every pending report */
  // Made by ServiceMain or Debug, which close it and set it back to null once the body has
  // returned. Manual reset, so a stop that comes before the body reaches its wait is kept.
  HANDLE serviceStop = nullptr;       /* the service stop event          */
  std::string rpcService = "RPCSS";   /* the readiness check's service   */
  // sa and sd hold a usable descriptor only while this is true. sa points into sd, so both must
  // stay in this static object.
  bool securityMade = false;
  SECURITY_ATTRIBUTES sa{};
  BYTE sd[256] = {};                  /* self-relative descriptor        */
};
Frame &F() {
  static Frame f;
  return f;
}

/* Reports state (see the controls accepted and the check point rule);
 * success in debug mode. */
bool Report(DWORD state, DWORD exitCode, DWORD waitHint) {
  Frame &f = F();
  // Stored before the debug test, so the state is tracked even when nothing is sent.
  f.state = state;
  if (f.debug) {
    return true;
  }
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  // While the start is pending no control is accepted, so a stop can be asked for only from the
  // first SERVICE_RUNNING report on.
  s.dwControlsAccepted = state == SERVICE_START_PENDING ? 0
                         : f.extended ? (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT)
                                      : (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  s.dwWin32ExitCode = exitCode;
  s.dwWaitHint = waitHint;
  // Pending reports must show progress, so each one raises the count. With no interrogation in
  // between, a start sends 1 from ServiceMain and 2 to 6 from the body, then 0 with
  // SERVICE_RUNNING.
  s.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : ++f.checkPoint;
  return SetServiceStatus(f.status, &s) != FALSE;
}

/* ---- the control handler, as one table ---- */

DWORD OnStop(DWORD) {
  // Only marks the state and wakes the body. The calling handler sends the report afterwards, and
  // SERVICE_STOPPED follows from ServiceMain when the body has returned. The event is tested for
  // null because the handler is registered before the event is made.
  F().state = SERVICE_STOP_PENDING;
  if (F().serviceStop) {
    SetEvent(F().serviceStop);
  }
  return NO_ERROR;
}
DWORD OnInterrogate(DWORD) { return NO_ERROR; }
DWORD OnPower(DWORD event) {
  if (event == PBT_APMQUERYSUSPENDFAILED || event == PBT_APMRESUMESUSPEND) {
    // Both resume events lead here, and exchange lets only the one that finds the flag set resume
    // the ports. A second event after the same suspend does nothing.
    if (G().suspended.exchange(false)) {
      pwd_ResumePorts();
    }
  }
  return NO_ERROR;
}

struct ControlRow {
  DWORD control;
  DWORD (*action)(DWORD event);
};
const ControlRow kControls[] = {
    {SERVICE_CONTROL_STOP, OnStop},
    {SERVICE_CONTROL_SHUTDOWN, OnStop},
    {SERVICE_CONTROL_INTERROGATE, OnInterrogate},
    {SERVICE_CONTROL_POWEREVENT, OnPower},
};

DWORD WINAPI HandlerEx(DWORD control, DWORD event, LPVOID, LPVOID) {
  // Tested ahead of the table because the return value is the answer to the query. The table's row
  // for power events handles the rest.
  if (control == SERVICE_CONTROL_POWEREVENT && event == PBT_APMQUERYSUSPEND) {
    return pwd_QuerySuspend(); /* answered without a report */
  }
  DWORD result = NO_ERROR;
  bool known = false;
  for (const ControlRow &row : kControls) {
    if (row.control == control) {
      result = row.action(event);
      known = true;
      break;
    }
  }
  // An unlisted control is only traced. It still gets a status report and NO_ERROR, like the
  // listed ones.
  if (!known) {
    char text[32];
    std::snprintf(text, sizeof text, "default(%lu)\n", static_cast<unsigned long>(control));
    OutputDebugStringA(text);
  }
  // Has to come after the action: OnStop has by now changed the state, so this report is the one
  // that announces SERVICE_STOP_PENDING.
  Report(F().state, 0, 0);
  return result;
}

/* The plain handler: stop and shutdown, then the report. */
void WINAPI Handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    OnStop(0);
  }
  Report(F().state, 0, 0);
}

// Debug mode's counterpart of OnStop. It runs on a thread of the system's own, so it just sets the
// event that the body waits for on the main thread. FALSE passes other events, such as closing the
// window, to the next handler.
BOOL WINAPI ConsoleHandler(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  std::printf("Stopping %s.\n", kDisplayName);
  std::fflush(stdout);
  SetEvent(F().serviceStop);
  return TRUE;
}

// Runs the service from registration to the final report. The order is fixed: the handler gives
// the status handle that Report needs, and the stop event must exist before the body starts.
// SERVICE_STOPPED is sent only after the body has released its resources.
void WINAPI ServiceMain(DWORD, LPSTR *) {
  Frame &f = F();
  using RegisterEx = SERVICE_STATUS_HANDLE(WINAPI *)(LPCSTR, LPHANDLER_FUNCTION_EX, LPVOID);
  // The extended registration is looked up at run time, so the program still loads where
  // advapi32.dll does not export it. The plain handler then takes over, without power events.
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  auto registerEx =
      advapi ? reinterpret_cast<RegisterEx>(GetProcAddress(advapi, "RegisterServiceCtrlHandlerExA")) : nullptr;
  if (registerEx) {
    f.extended = true;
    f.status = registerEx(kServiceName, HandlerEx, nullptr);
  } else {
    if (advapi) {
      FreeLibrary(advapi);
      // Cleared so that the release at the end of the function does not free the library a second
      // time.
      advapi = nullptr;
    }
    OutputDebugStringA("ロードできなかったのさ\n");
    f.status = RegisterServiceCtrlHandlerA(kServiceName, Handler);
  }
  if (!f.status) {
    OutputDebugStringA("RegisterServiceCtrlHandler(Ex)失敗らしい\n");
    return;
  }
  if (Report(SERVICE_START_PENDING, 0, 3000)) {
    f.serviceStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (f.serviceStop) {
      pwd_ServiceBody(f.serviceStop);
      Report(SERVICE_STOPPED, 0, 0);
      CloseHandle(f.serviceStop);
      f.serviceStop = nullptr;
    }
  }
  if (advapi) {
    FreeLibrary(advapi);
  }
}

/* install: the service with this program as its binary. */
int Install() {
  std::printf("Installing PWDNT\n");
  char path[512];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // On truncation the call returns the buffer size, here 512, so a path of up to 511 characters
  // passes. A cut path would register the wrong binary.
  if (n == 0 || n >= sizeof path) {
    return 0;
  }
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) {
    return 0;
  }
  /* Own process; not interactive: the watcher shows no window. */
  SC_HANDLE s = CreateServiceA(scm, kServiceName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path, kLoadOrderGroup, nullptr,
                               kDependencies, nullptr, nullptr);
  if (s) {
    CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);
  return 0;
}

/* remove: stop (waiting while stop-pending), then delete. */
int Remove() {
  std::printf("UnInstalling PWDNT\n");
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = scm ? OpenServiceA(scm, kServiceName, SERVICE_ALL_ACCESS) : nullptr;
  if (s) {
    SERVICE_STATUS st{};
    // Fails when the service is not running, for example. The wait is then skipped and the service
    // is deleted directly.
    if (ControlService(s, SERVICE_CONTROL_STOP, &st)) {
      while (QueryServiceStatus(s, &st) && st.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(1000);
      }
    }
    DeleteService(s);
    CloseServiceHandle(s);
  }
  if (scm) {
    CloseServiceHandle(scm);
  }
  return 0;
}

int Debug() {
  Frame &f = F();
  // Must precede the body: there is no status handle in this mode, and a Report that failed would
  // end the start at its first step.
  f.debug = true;
  std::printf("Debugging %s.\n", kDisplayName);
  std::fflush(stdout);
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
  f.serviceStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!f.serviceStop) {
    std::printf("失敗!\n");
    return 0;
  }
  pwd_ServiceBody(f.serviceStop);
  CloseHandle(f.serviceStop);
  f.serviceStop = nullptr;
  return 0;
}

/* The switch word of the first argument ("-" or "/"), lower case; empty
 * when it has none. */
std::string SwitchOf(int argc, char **argv) {
  // An empty first argument has a terminator as its first character and so counts as no switch.
  // "/Install" gives "install"; later arguments are not looked at.
  if (argc < 2 || (argv[1][0] != '-' && argv[1][0] != '/')) {
    return {};
  }
  std::string s = argv[1] + 1;
  for (char &c : s) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return s;
}

/* Reads one REG_DWORD setting into v (left as it is when unreadable). */
void ReadSetting(HKEY k, const char *name, DWORD *v) {
  // Read into a local buffer first, so a value of another type or length cannot alter the caller's
  // default. A longer value makes the query itself fail.
  BYTE b[4];
  DWORD len = sizeof b, type = 0;
  if (RegQueryValueExA(k, name, nullptr, &type, b, &len) == ERROR_SUCCESS && type == REG_DWORD && len == 4) {
    std::memcpy(v, b, 4);
  }
}

/* Whether a service runs (the query succeeds and it is not stopped). */
bool ServiceRuns(SC_HANDLE scm, const char *name) {
  SC_HANDLE s = OpenServiceA(scm, name, SERVICE_QUERY_STATUS);
  if (!s) {
    return false;
  }
  SERVICE_STATUS st{};
  // Paused and pending states count as running too. A service that cannot be opened has already
  // given false.
  const bool runs = QueryServiceStatus(s, &st) && st.dwCurrentState != SERVICE_STOPPED;
  CloseServiceHandle(s);
  return runs;
}

/* The watches and threads at stop, in order (steps 13 to 15). */
void StopAll(HANDLE redirect, HANDLE list) {
  State &g = G();
  // One manual-reset event ends both background threads. They are joined before the lock is taken,
  // each for at most 5 seconds, so this part lasts 10 seconds at worst.
  SetEvent(g.threadsStop);
  for (HANDLE t : {redirect, list}) {
    if (t) {
      WaitForSingleObject(t, kThreadJoinMs);
      CloseHandle(t);
    }
  }
  /* The groups first (their members' mirrors stop), then the rest. */
  std::vector<GroupEnd> groups;
  std::vector<PrinterWatch *> ended;
  // Under the lock the watches are only unlinked and collected. Joining here could block, since a
  // watch thread may be waiting for this same lock.
  EnterCriticalSection(&g.lock);
  ForEachWatch([&](size_t slot, PrinterWatch *w) {
    if (w->group) {
      groups.push_back(pwd_UnlinkGroupWatch(slot));
    }
  });
  ForEachWatch([&](size_t slot, PrinterWatch *) { ended.push_back(pwd_UnlinkWatch(slot)); });
  LeaveCriticalSection(&g.lock);
  for (GroupEnd &e : groups) {
    pwd_JoinGroupWatch(e);
  }
  for (PrinterWatch *w : ended) {
    pwd_JoinWatch(w);
  }
}

}  // namespace

State &G() {
  static State s;
  return s;
}

void pwd_SetDebug(bool debug) { F().debug = debug; }
// Takes effect at the next pwd_ServiceBody, which passes the name to pwd_ProbeNetwork.
void pwd_SetRpcService(const char *name) { F().rpcService = name; }

// Builds the descriptor on the first call and returns the same one afterwards. A failure gives
// null and is not remembered, so the next call tries again.
SECURITY_ATTRIBUTES *ObjectSecurity() {
  Frame &f = F();
  if (f.securityMade) {
    return &f.sa;
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY, world = SECURITY_WORLD_SID_AUTHORITY;
  PSID system = nullptr, admins = nullptr, everyone = nullptr;
  // The three entries need 72 bytes: 8 for the header, 20 each for system and everyone, and 24 for
  // Administrators, whose SID has two sub-authorities. Further entries must still fit.
  BYTE aclBuf[192];
  SECURITY_DESCRIPTOR abs{};
  PACL acl = reinterpret_cast<PACL>(aclBuf);
  DWORD size = sizeof f.sd;
  // The chain stops at its first failure. SIDs not yet made stay null, which the release loop
  // skips.
  const bool ok =
      AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
      AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &admins) &&
      AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
      InitializeAcl(acl, sizeof aclBuf, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system) &&
      AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, admins) &&
      AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE, everyone) &&
      InitializeSecurityDescriptor(&abs, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorGroup(&abs, everyone, FALSE) && SetSecurityDescriptorDacl(&abs, TRUE, acl, FALSE) &&
      MakeSelfRelativeSD(&abs, f.sd, &size);
  // The self-relative form in f.sd holds its own copies, so the SIDs can go now and the local list
  // may end with the function.
  for (PSID s : {system, admins, everyone}) {
    if (s) {
      FreeSid(s);
    }
  }
  if (!ok) {
    return nullptr;
  }
  f.sa = SECURITY_ATTRIBUTES{sizeof f.sa, f.sd, FALSE};
  f.securityMade = true;
  return &f.sa;
}

HANDLE CreateResetEvent(const char *name) {
  // For a name that already exists this opens the existing object and ignores the initial state,
  // hence the explicit reset.
  HANDLE e = CreateEventA(ObjectSecurity(), TRUE, FALSE, name);
  if (e) {
    ResetEvent(e);
  }
  return e;
}

bool pwd_BindRequestManager(SrmApi *api) {
  *api = SrmApi{};
  api->module = LoadLibraryA("PSTATREQ.DLL");
  if (!api->module) {
    return false;
  }
  api->open = reinterpret_cast<PFN_OpenManagerExA>(GetProcAddress(api->module, "OpenManagerExA"));
  api->close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(api->module, "CloseManager"));
  api->get = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(api->module, "GetPrinterStatusA"));
  api->update = reinterpret_cast<PFN_UpdatePrinterStatusA>(GetProcAddress(api->module, "UpdatePrinterStatusA"));
  api->notify =
      reinterpret_cast<PFN_SetNotificationEventExA>(GetProcAddress(api->module, "SetNotificationEventExA"));
  api->kill = reinterpret_cast<PFN_KillNotificationEvent>(GetProcAddress(api->module, "KillNotificationEvent"));
  // All six functions or none: a partial binding is undone, so later code can call any of them
  // without testing it.
  if (!api->open || !api->close || !api->get || !api->update || !api->notify || !api->kill) {
    pwd_UnbindRequestManager(api);
    return false;
  }
  return true;
}

// Also clears the pointers, so none is left pointing into the unloaded library, and a repeated
// call finds no module and does nothing.
void pwd_UnbindRequestManager(SrmApi *api) {
  if (api->module) {
    FreeLibrary(api->module);
  }
  *api = SrmApi{};
}

Settings pwd_ReadSettings() {
  Settings s;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    ReadSetting(k, "Alloc Size", &s.allocSize);
    ReadSetting(k, "Stack Size", &s.stackSize);
    ReadSetting(k, "WakeUp40 Period", &s.wakeUpPeriod);
    ReadSetting(k, "Redirect Period", &s.redirectPeriod);
    RegCloseKey(k);
  }
  // A stored 0 becomes 8 in a 64-bit build. Values that are not a multiple of the slot size stay
  // as they are: 20 gives two slots, since the table code rounds down.
  if (s.allocSize < sizeof(void *)) {
    s.allocSize = sizeof(void *); /* at least one slot per step */
  }
  return s;
}

// n is roughly a limit in seconds: 2 * n tries, half a second apart, so 60 gives 120 tries. A
// failed status query ends the loop with false.
bool pwd_IsRpcReady(const char *service, int n) {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
  if (!scm) {
    Sleep(100 * n);
    return false;
  }
  SC_HANDLE s = OpenServiceA(scm, service, SERVICE_QUERY_STATUS);
  bool ready = false;
  if (s) {
    int stopped = 0;
    for (int tries = 0; tries < 2 * n;) {
      SERVICE_STATUS st{};
      if (!QueryServiceStatus(s, &st)) {
        break;
      }
      if (st.dwCurrentState == SERVICE_RUNNING) {
        ready = true;
        break;
      }
      // A start that reports progress is given its own wait hint and uses up no try, so the total
      // wait can exceed the limit.
      if (st.dwCurrentState == SERVICE_START_PENDING && st.dwCheckPoint != 0) {
        Sleep(st.dwWaitHint);
        continue;
      }
      // The sixth sighting of a stopped service also ends the wait with true, after about 2.5
      // seconds if it was stopped throughout. The sightings need not be consecutive. With n below
      // 3 the tries run out first.
      if (st.dwCurrentState == SERVICE_STOPPED && ++stopped == 6) {
        ready = true;
        break;
      }
      Sleep(500);
      ++tries;
    }
    CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);
  return ready;
}

DWORD pwd_ProbeNetwork(const char *rpcService, int n) {
  DWORD useNetBeui = 0;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNssKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    ReadSetting(k, "UseNetBEUI", &useNetBeui);
    RegCloseKey(k);
  }
  HANDLE e = nullptr;
  const DWORD rc = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e);
  // Fetched at once, because WNetCloseEnum below may overwrite it.
  const DWORD err = GetLastError();
  if (rc == NO_ERROR) {
    WNetCloseEnum(e);
  }
  // Tests run from cheap to slow: the long readiness wait is entered only if the network can be
  // enumerated. TCP is then tried first, and NetBEUI only if TCP fails and UseNetBEUI is not 0.
  // With TCP failing and the setting 0, the result is 0.
  DWORD network = 1;
  if (rc != NO_ERROR || err == ERROR_NO_NETWORK || !pwd_IsRpcReady(rpcService, n)) {
    network = 0;
  } else if (RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char *>("ncacn_ip_tcp")), 20, nullptr) !=
                 RPC_S_OK &&
             (useNetBeui == 0 ||
              RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char *>("ncacn_nb_nb")), 20, nullptr) !=
                  RPC_S_OK)) {
    network = 0;
  }
  // Publishes the result for other readers of the key. If the key cannot be opened, the result is
  // still returned.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
    RegSetValueExA(k, "Network", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&network), 4);
    RegCloseKey(k);
  }
  return network;
}

bool pwd_WaitForSpooler(int tries, DWORD delayMs) {
  // 15 characters, the longest NetBIOS computer name, and the terminator.
  char name[16];
  DWORD n = sizeof name;
  if (!GetComputerNameA(name, &n)) {
    return false;
  }
  std::string server = std::string("\\\\") + std::string(name, n).substr(0, 15);
  for (int i = 0; i < tries; ++i) {
    HANDLE h = nullptr;
    // Opening the server itself, as \\HOST, rather than a printer tests the spooler even when no
    // printer is installed.
    if (OpenPrinterA(server.data(), &h, nullptr)) {
      ClosePrinter(h);
      return true;
    }
    if (i + 1 < tries) {
      Sleep(delayMs);
    }
  }
  return false;
}

// Builds the shared state step by step, waits for the stop event and takes everything down again.
// Both ServiceMain and Debug run it and own the event they pass in.
void pwd_ServiceBody(HANDLE serviceStop) {
  State &g = G();
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  g.os = ServerOS{v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion};
  // A printer table that still exists means an earlier run was not cleared, so this one is
  // refused. Nothing has been acquired when this line fails, hence the plain return; later
  // failures go through end().
  if (!Report(SERVICE_START_PENDING, 0, 3000) || g.table || !pwd_BindRequestManager(&g.srm)) {
    return;
  }
  HANDLE redirect = nullptr, list = nullptr;
  // Usable from any later stage, since it releases only what has been made. The watches must have
  // been stopped before it runs, because it deletes the lock and frees the tables.
  auto end = [&]() {
    if (g.threadsStop) {
      CloseHandle(g.threadsStop);
      g.threadsStop = nullptr;
    }
    if (g.lockMade) {
      DeleteCriticalSection(&g.lock);
      g.lockMade = false;
    }
    pwd_FreePrinterTable();
    pwd_FreePortTable();
    if (pwd_DetachedWatches() == 0) {
      pwd_UnbindRequestManager(&g.srm);
    }
  };
  if (!Report(SERVICE_START_PENDING, 0, 3000) ||
      !(g.threadsStop = CreateEventA(nullptr, TRUE, FALSE, nullptr)) || !Report(SERVICE_START_PENDING, 0, 3000)) {
    return end();
  }
  InitializeCriticalSection(&g.lock);
  g.lockMade = true;
  if (!Report(SERVICE_START_PENDING, 0, 3000)) {
    return end();
  }
  // Needed before the tables and threads, which take their sizes from these settings.
  g.settings = pwd_ReadSettings();
  {
    char dir[MAX_PATH] = {};
    // One byte less than the buffer, which starts zeroed, so the text is terminated even if the
    // registry value is not.
    DWORD len = sizeof dir - 1, type = 0;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
      if (RegQueryValueExA(k, "DIRPATH", nullptr, &type, reinterpret_cast<BYTE *>(dir), &len) == ERROR_SUCCESS &&
          type == REG_SZ) {
        g.suiteDir.assign(dir, strnlen(dir, sizeof dir));
      }
      RegCloseKey(k);
    }
  }
  if (!Report(SERVICE_START_PENDING, 0, 3000)) {
    return end();
  }
  pwd_ProbeNetwork(F().rpcService.c_str(), 60);
  // Reported before the slow steps, as the wait for the spooler alone can take about 15 minutes.
  // The result of the network probe does not hold up the start.
  if (!Report(SERVICE_RUNNING, 0, 0)) {
    return end();
  }
  pwd_FillRedirectionCache();
  if (!Report(SERVICE_RUNNING, 0, 0)) {
    return end();
  }
  if (!pwd_AllocPortTable()) {
    return end();
  }
  if (SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, GENERIC_READ)) {
    g.lptRunning = ServiceRuns(scm, "HALVEXPR") || ServiceRuns(scm, "HALVEXPRS");
    CloseServiceHandle(scm);
  }
  std::vector<PrinterRecord> printers;
  // Without a spooler the list stays empty and the start goes on.
  if (pwd_WaitForSpooler(kSpoolerTries, kSpoolerRetryMs)) {
    g.tcpPorts = pwd_ListTcpIpPorts();
    printers = pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL);
  }
  // The table gets room for the printers and the end mark: with 3 printers and an `Alloc Size` of
  // 8 in a 64-bit build, 4 slots.
  if (!pwd_AllocPrinterTable(printers.size())) {
    return end();
  }
  // Held until all watches, port roles and background threads are set up, so a thread that needs
  // the lock cannot see a half-filled table.
  EnterCriticalSection(&g.lock);
  g.watched = 0;
  for (const PrinterRecord &r : printers) {
    if (!r.ordinary) {
      continue; /* groups after every ordinary printer */
    }
    // Taking a slot does not reserve it: it is handed over empty, and the next call returns it
    // again if nothing was stored. SIZE_MAX means the table could not grow.
    const size_t slot = pwd_TakeSlot();
    if (slot != SIZE_MAX && pwd_StartPrinterWatch(slot, r)) {
      ++g.watched;
    }
  }
  for (const PrinterRecord &r : printers) {
    const size_t slot = r.ordinary ? SIZE_MAX : pwd_TakeSlot();
    if (slot != SIZE_MAX && pwd_StartGroupWatch(slot, r, &printers)) {
      ++g.watched;
    }
  }
  // Waits for both passes, since the roles are assigned across the finished table. Only watches
  // given role 1 are then woken.
  pwd_AssignPortRoles();
  ForEachWatch([](size_t, PrinterWatch *w) {
    if (w->portRole == 1) {
      pwd_WakePort(w, kAttrBidi, false, false);
    }
  });
  // The period travels inside the pointer argument itself, so no storage has to outlive this call.
  redirect = CreateThread(nullptr, g.settings.stackSize, pwd_RedirectionThread,
                          reinterpret_cast<LPVOID>(static_cast<uintptr_t>(g.settings.redirectPeriod)), 0, nullptr);
  if (redirect) {
    list = CreateThread(nullptr, g.settings.stackSize, pwd_PrinterListThread, nullptr, 0, nullptr);
  }
  LeaveCriticalSection(&g.lock);
  // If either thread is missing, readiness is not announced and control goes straight to the stop.
  if (redirect && list) {
    HANDLE ready = CreateResetEvent(kReadyEvent);
    HANDLE stop = CreateResetEvent(kStopEvent);
    // Set only after the stop event has been created and reset, so a process that wakes on
    // readiness does not meet a stop signal left from an earlier run.
    if (ready) {
      SetEvent(ready);
    }
    WaitForSingleObject(serviceStop, INFINITE);
    // Readiness is withdrawn before the stop is signalled, so that a process checking it does not
    // start while others are told to end.
    if (ready) {
      ResetEvent(ready);
      CloseHandle(ready);
    }
    if (stop) {
      SetEvent(stop);
      CloseHandle(stop);
    }
  }
  // Also reached when a thread could not be created, which is why StopAll accepts null handles. It
  // must precede end(), as it still uses the lock and the table.
  StopAll(redirect, list);
  end();
}

int pwd_Main(int argc, char **argv) {
  const std::string sw = SwitchOf(argc, argv);
  if (sw == "install" || sw == "i") {
    return Install();
  }
  if (sw == "remove" || sw == "u") {
    return Remove();
  }
  if (sw == "debug") {
    return Debug();
  }
  // An unknown switch ends up here too, as does a start without arguments. The null entry marks
  // the end of the table.
  SERVICE_TABLE_ENTRYA table[2] = {{const_cast<char *>(kServiceName), ServiceMain}, {nullptr, nullptr}};
  // Returns only when the service has stopped, or at once with an error when the program was not
  // started by the service manager.
  StartServiceCtrlDispatcherA(table);
  return 0;
}

}  // namespace pwd
