/*
 * scm_client.cpp - the service calls of programs (advapi/service.h) and
 * the machine tool's operations (pl/scm.h), as requests to the manager.
 *
 * OpenSCManager opens a connection of its own; the service handles opened
 * through it share it.  An SC_HANDLE is an object of the handle table
 * holding the connection and the manager's handle number.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "pl/scm.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "scm_internal.h"
#include "scm_wire.h"

namespace {

pl::SysCall g_sys[] = {
    {"dladdr", (void *)&::dladdr, nullptr},
    {"access", (void *)&::access, nullptr},
    {"fork", (void *)&::fork, nullptr},
    {"setsid", (void *)&::setsid, nullptr},
    {"open", (void *)&::open, nullptr},
    {"dup2", (void *)&::dup2, nullptr},
    {"execv", (void *)&::execv, nullptr},
    {"waitpid", (void *)&::waitpid, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osDladdr ((int (*)(const void *, Dl_info *))g_sys[0].current)
#define osAccess ((int (*)(const char *, int))g_sys[1].current)
#define osFork ((pid_t(*)(void))g_sys[2].current)
#define osSetsid ((pid_t(*)(void))g_sys[3].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[4].current)
#define osDup2 ((int (*)(int, int))g_sys[5].current)
#define osExecv ((int (*)(const char *, char *const[]))g_sys[6].current)
#define osWaitpid ((pid_t(*)(pid_t, int *, int))g_sys[7].current)

using pl::scm::Reader;
using pl::scm::Writer;

/* A connection to the manager. */
struct Conn {
  int fd = -1;
  std::mutex mu; /* one request at a time */
  ~Conn() { pl::scm::CloseSocket(fd); }
  DWORD Call(const Writer &w, Reader *r) {
    std::lock_guard<std::mutex> g(mu);
    return pl::scm::Call(fd, w, r);
  }
};

/* An SC_HANDLE. */
class ScObject : public pl::KObject {
 public:
  ScObject(std::shared_ptr<Conn> c, uint32_t id, bool manager) : conn(std::move(c)), id(id), manager(manager) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  std::shared_ptr<Conn> conn; /* the connection                    */
  uint32_t id;                /* the manager's handle number        */
  bool manager;               /* a manager handle (else a service)  */
};

std::shared_ptr<ScObject> ObjectOf(SC_HANDLE h, bool manager) {
  auto o = std::dynamic_pointer_cast<ScObject>(pl::HandleObject(reinterpret_cast<HANDLE>(h)));
  if (!o || o->manager != manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

/* Fails with err (as last error), answering FALSE. */
BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

std::u16string W(LPCSTR s) { return s ? pl::AnsiToWide(s) : std::u16string(); }
std::u16string W(LPCWSTR s) { return s ? std::u16string(pl::U16View(s)) : std::u16string(); }

/* True when a machine name is this machine. */
bool LocalMachine(const std::u16string &m) {
  if (m.empty()) return true;
  std::u16string_view v(m);
  if (v.substr(0, 2) == u"\\\\") v.remove_prefix(2);
  return pl::scm::NameKey(v) == pl::scm::NameKey(pl::Utf8ToUtf16(pl::Profile().computerName));
}

SC_HANDLE OpenManager(const std::u16string *machine, const std::u16string *database, DWORD access) {
  if (machine && !LocalMachine(*machine)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (database && !database->empty() && pl::scm::NameKey(*database) != pl::scm::NameKey(SERVICES_ACTIVE_DATABASEW)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  DWORD err = 0;
  auto conn = std::make_shared<Conn>();
  conn->fd = pl::scm::ConnectManager(&err);
  if (conn->fd < 0) {
    SetLastError(err);
    return nullptr;
  }
  Reader r("");
  err = conn->Call(Writer().U32(pl::scm::kOpenManager).U32(access), &r);
  uint32_t id = r.U32();
  if (err || !r.Done()) {
    SetLastError(err ? err : RPC_S_CALL_FAILED);
    return nullptr;
  }
  return reinterpret_cast<SC_HANDLE>(pl::NewHandle(std::make_shared<ScObject>(conn, id, true)));
}

/* A request answering a new service handle. */
SC_HANDLE NewService(const std::shared_ptr<ScObject> &m, const Writer &w) {
  Reader r("");
  DWORD err = m->conn->Call(w, &r);
  uint32_t id = r.U32();
  if (err || !r.Done()) {
    SetLastError(err ? err : RPC_S_CALL_FAILED);
    return nullptr;
  }
  return reinterpret_cast<SC_HANDLE>(pl::NewHandle(std::make_shared<ScObject>(m->conn, id, false)));
}

SC_HANDLE OpenServiceT(SC_HANDLE hm, const std::u16string *name, DWORD access) {
  auto m = ObjectOf(hm, true);
  if (!m) return nullptr;
  if (!name || name->empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return NewService(m, Writer().U32(pl::scm::kOpenService).U32(m->id).Text(*name).U32(access));
}

/* The texts of a double-NUL list of an A or W caller. */
template <class C>
std::u16string DoubleNulList(const C *list) {
  std::u16string out;
  if (!list) return out;
  for (const C *p = list; *p;) {
    size_t n = 0;
    while (p[n]) ++n;
    if constexpr (sizeof(C) == 1) {
      out += pl::AnsiToWide(std::string_view(p, n));
    } else {
      out += std::u16string_view(reinterpret_cast<const char16_t *>(p), n);
    }
    out += u'\0';
    p += n + 1;
  }
  return out;
}

template <class C>
SC_HANDLE CreateServiceT(SC_HANDLE hm, const C *name, const C *display, DWORD access, DWORD type, DWORD start,
                         DWORD errorControl, const C *path, const C *group, LPDWORD tag, const C *deps,
                         const C *account) {
  auto m = ObjectOf(hm, true);
  if (!m) return nullptr;
  if (!name || !path) {
    SetLastError(name ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return nullptr;
  }
  if (tag) {
    SetLastError(ERROR_INVALID_PARAMETER); /* tags belong to drivers */
    return nullptr;
  }
  std::vector<std::u16string> services, groups;
  std::u16string list = DoubleNulList(deps);
  list += u'\0';
  pl::scm::SplitDependencies(list.c_str(), &services, &groups);
  Writer w;
  w.U32(pl::scm::kCreateService).U32(m->id).Text(W(name)).Text(W(display)).U32(access).U32(type).U32(start);
  w.U32(errorControl).Text(W(path)).Text(W(group)).List(services).List(groups).Text(W(account));
  return NewService(m, w);
}

/* A request on a service handle answering only an error. */
BOOL Simple(SC_HANDLE h, const Writer &w, Reader *r = nullptr) {
  auto s = ObjectOf(h, false);
  if (!s) return FALSE;
  Reader local("");
  Reader *rr = r ? r : &local;
  DWORD err = s->conn->Call(w, rr);
  return err ? Fail(err) : TRUE;
}

uint32_t IdOf(SC_HANDLE h) {
  auto o = std::dynamic_pointer_cast<ScObject>(pl::HandleObject(reinterpret_cast<HANDLE>(h)));
  return o ? o->id : 0;
}

template <class C>
BOOL StartT(SC_HANDLE h, DWORD n, const C **argv) {
  if (n && !argv) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::u16string> args;
  for (DWORD i = 0; i < n; ++i) {
    if (!argv[i]) return Fail(ERROR_INVALID_PARAMETER);
    args.push_back(W(argv[i]));
  }
  return Simple(h, Writer().U32(pl::scm::kStart).U32(IdOf(h)).List(args));
}

/* EnumDependentServicesA/W: entries first, their texts after them. */
template <class Entry, class C>
BOOL EnumT(SC_HANDLE h, DWORD state, Entry *buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) return Fail(ERROR_INVALID_ADDRESS);
  *returned = 0;
  Reader r("");
  if (!Simple(h, Writer().U32(pl::scm::kEnumDependents).U32(IdOf(h)).U32(state), &r)) return FALSE;
  uint32_t n = r.U32();
  std::vector<std::basic_string<C>> names, displays;
  std::vector<SERVICE_STATUS> st;
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    std::u16string a = r.Text(), b = r.Text();
    st.push_back(r.Status());
    if constexpr (sizeof(C) == 1) {
      names.push_back(pl::WideToAnsi(a));
      displays.push_back(pl::WideToAnsi(b));
    } else {
      names.push_back(a);
      displays.push_back(b);
    }
  }
  if (!r.Done()) return Fail(RPC_S_CALL_FAILED);
  size_t bytes = n * sizeof(Entry);
  for (uint32_t i = 0; i < n; ++i) bytes += (names[i].size() + displays[i].size() + 2) * sizeof(C);
  *needed = static_cast<DWORD>(bytes);
  if (cb < bytes || (!buf && bytes)) return Fail(ERROR_MORE_DATA);
  C *text = reinterpret_cast<C *>(reinterpret_cast<char *>(buf) + n * sizeof(Entry));
  for (uint32_t i = 0; i < n; ++i) {
    buf[i].lpServiceName = text;
    text = std::copy(names[i].begin(), names[i].end(), text);
    *text++ = 0;
    buf[i].lpDisplayName = text;
    text = std::copy(displays[i].begin(), displays[i].end(), text);
    *text++ = 0;
    buf[i].ServiceStatus = st[i];
  }
  *returned = n;
  return TRUE;
}

/* A one-request connection of the machine tool. */
DWORD ToolCall(const Writer &w, Reader *r) {
  DWORD err = 0;
  Conn c;
  c.fd = pl::scm::ConnectManager(&err);
  if (c.fd < 0) return err;
  return c.Call(w, r);
}

}  // namespace

PLAPI SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::u16string m = W(lpMachineName), d = W(lpDatabaseName);
  return OpenManager(lpMachineName ? &m : nullptr, lpDatabaseName ? &d : nullptr, dwDesiredAccess);
}

PLAPI SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::u16string m = W(lpMachineName), d = W(lpDatabaseName);
  return OpenManager(lpMachineName ? &m : nullptr, lpDatabaseName ? &d : nullptr, dwDesiredAccess);
}

PLAPI SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  std::u16string n = W(lpServiceName);
  return OpenServiceT(hSCManager, lpServiceName ? &n : nullptr, dwDesiredAccess);
}

PLAPI SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  std::u16string n = W(lpServiceName);
  return OpenServiceT(hSCManager, lpServiceName ? &n : nullptr, dwDesiredAccess);
}

PLAPI SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                      DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                      DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                                      LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                      LPCWSTR lpPassword) {
  (void)lpPassword; /* LocalSystem has none */
  return CreateServiceT(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType, dwStartType,
                        dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId, lpDependencies,
                        lpServiceStartName);
}

PLAPI SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                      DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                      DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                                      LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                                      LPCSTR lpPassword) {
  (void)lpPassword;
  return CreateServiceT(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType, dwStartType,
                        dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId, lpDependencies,
                        lpServiceStartName);
}

PLAPI BOOL WINAPI DeleteService(SC_HANDLE hService) {
  return Simple(hService, Writer().U32(pl::scm::kDelete).U32(IdOf(hService)));
}

PLAPI BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  auto o = std::dynamic_pointer_cast<ScObject>(pl::HandleObject(reinterpret_cast<HANDLE>(hSCObject)));
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  Reader r("");
  o->conn->Call(Writer().U32(pl::scm::kClose).U32(o->id), &r); /* a manager gone closes it anyway */
  pl::CloseHandleEntry(reinterpret_cast<HANDLE>(hSCObject));
  return TRUE;
}

PLAPI BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR *lpServiceArgVectors) {
  return StartT(hService, dwNumServiceArgs, lpServiceArgVectors);
}

PLAPI BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR *lpServiceArgVectors) {
  return StartT(hService, dwNumServiceArgs, lpServiceArgVectors);
}

PLAPI BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  if (!lpServiceStatus) return Fail(ERROR_INVALID_ADDRESS);
  auto s = ObjectOf(hService, false);
  if (!s) return FALSE;
  Reader r("");
  DWORD err = s->conn->Call(Writer().U32(pl::scm::kControl).U32(s->id).U32(dwControl), &r);
  SERVICE_STATUS st = r.Status();
  if (r.Done()) *lpServiceStatus = st;
  return err ? Fail(err) : TRUE;
}

PLAPI BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  if (!lpServiceStatus) return Fail(ERROR_INVALID_ADDRESS);
  Reader r("");
  if (!Simple(hService, Writer().U32(pl::scm::kQuery).U32(IdOf(hService)), &r)) return FALSE;
  SERVICE_STATUS st = r.Status();
  if (!r.Done()) return Fail(RPC_S_CALL_FAILED);
  *lpServiceStatus = st;
  return TRUE;
}

PLAPI BOOL WINAPI EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  return EnumT<ENUM_SERVICE_STATUSW, WCHAR>(hService, dwServiceState, lpServices, cbBufSize, pcbBytesNeeded,
                                            lpServicesReturned);
}

PLAPI BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSA lpServices,
                                         DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  return EnumT<ENUM_SERVICE_STATUSA, char>(hService, dwServiceState, lpServices, cbBufSize, pcbBytesNeeded,
                                           lpServicesReturned);
}

namespace pl::scm {

DWORD BootMachine() {
  DWORD err = 0;
  int probe = ConnectManager(&err);
  if (probe >= 0) {
    CloseSocket(probe);
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  /* The manager program lies beside this library. */
  Dl_info info;
  if (!osDladdr(reinterpret_cast<void *>(&BootMachine), &info) || !info.dli_fname) {
    return ERROR_FILE_NOT_FOUND;
  }
  std::string lib = info.dli_fname;
  std::string program = lib.substr(0, lib.rfind('/') + 1) + "services";
  if (osAccess(program.c_str(), X_OK) != 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  /* Detached: a grandchild in a session of its own, reaped by init. */
  char *argv[] = {program.data(), nullptr};
  pid_t child = osFork();
  if (child < 0) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (child == 0) {
    osSetsid();
    if (osFork() == 0) {
      int null = osOpen("/dev/null", O_RDWR);
      if (null >= 0) {
        osDup2(null, 0);
        osDup2(null, 1);
        osDup2(null, 2);
      }
      osExecv(program.c_str(), argv);
      _exit(127);
    }
    _exit(0);
  }
  int st = 0;
  while (osWaitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  /* Wait (real time: another process is coming up) for its socket. */
  for (int i = 0; i < 1000; ++i) {
    int fd = ConnectManager(&err);
    if (fd >= 0) {
      Reader r("");
      Conn c;
      c.fd = fd;
      return c.Call(Writer().U32(kWaitBoot), &r);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD ShutdownMachine() {
  Reader r("");
  DWORD err = ToolCall(Writer().U32(kShutdown), &r);
  if (err) {
    return err;
  }
  for (int i = 0; i < 1000; ++i) {
    DWORD e = 0;
    int fd = ConnectManager(&e);
    if (fd < 0) {
      return ERROR_SUCCESS;
    }
    CloseSocket(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD SendPowerEvent(DWORD eventType, std::vector<std::pair<std::u16string, DWORD>> *answers) {
  answers->clear();
  Reader r("");
  DWORD err = ToolCall(Writer().U32(kPower).U32(eventType), &r);
  if (err) return err;
  uint32_t n = r.U32();
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    std::u16string name = r.Text();
    DWORD v = r.U32();
    answers->push_back({name, v});
  }
  return r.Done() ? ERROR_SUCCESS : RPC_S_CALL_FAILED;
}

DWORD ListAllServices(std::vector<ServiceLine> *out) {
  out->clear();
  Reader r("");
  DWORD err = ToolCall(Writer().U32(kList), &r);
  if (err) return err;
  uint32_t n = r.U32();
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    ServiceLine l;
    l.name = r.Text();
    l.displayName = r.Text();
    l.status = r.Status();
    out->push_back(l);
  }
  return r.Done() ? ERROR_SUCCESS : RPC_S_CALL_FAILED;
}

}  // namespace pl::scm
