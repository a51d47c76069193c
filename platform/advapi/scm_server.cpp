/*
 * scm_server.cpp - the service control manager process: its socket, one
 * thread per connection, and the host that starts, reaps, ends and
 * controls service processes (pl/scm.h RunManagerProcess).
 *
 * A service process is started with CreateProcess from its ImagePath
 * (read as scm_internal.h says), in logon session 0, with the variable
 * PL_SCM_SERVICE naming its service; a thread per process waits for its
 * handle and tells the manager when it ended; a start that times out ends
 * the process with SIGKILL (TerminateProcess ends only the caller).
 * Its dispatcher's connection becomes the channel over which controls
 * reach its handler.  The caller of each request is the socket's peer
 * (SO_PEERCRED): its process id and, from its uid, whether it is an
 * administrator.
 */
#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "kernel32.h"
#include "pl/identity.h"
#include "pl/path.h"
#include "pl/scm.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "scm_internal.h"
#include "scm_wire.h"

namespace {

// Runs the manager process: RunManagerProcess binds the socket, an accept loop hands each
// connection to a detached Serve thread, and Serve decodes frames into calls on the shared Manager
// and sends the replies. The Manager in turn calls ProcessHost to launch, kill and control
// processes. A kConnect request turns its connection around: Serve gives the descriptor to the
// host, which keeps it by process id for Control. The Server object must be filled in before the
// accept loop starts, and the loop must run before Boot, because services started there connect
// back.
pl::SysCall g_sys[] = {
    {"socket", (void *)&::socket, nullptr},
    {"bind", (void *)&::bind, nullptr},
    {"listen", (void *)&::listen, nullptr},
    {"accept4", (void *)&::accept4, nullptr},
    {"getsockopt", (void *)&::getsockopt, nullptr},
    {"kill", (void *)&::kill, nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
    {"shutdown", (void *)&::shutdown, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osBind ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[1].current)
#define osListen ((int (*)(int, int))g_sys[2].current)
#define osAccept4 ((int (*)(int, struct sockaddr *, socklen_t *, int))g_sys[3].current)
#define osGetsockopt ((int (*)(int, int, int, void *, socklen_t *))g_sys[4].current)
#define osKill ((int (*)(pid_t, int))g_sys[5].current)
#define osUnlink ((int (*)(const char *))g_sys[6].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[7].current)
#define osShutdown ((int (*)(int, int))g_sys[8].current)

using pl::scm::Reader;
using pl::scm::Writer;

/* Variables of a service's environment: its name, and the layer's
 * setting of its logon session (upper case, as NameKey compares). */
constexpr const char16_t *kServiceVar = pl::scm::kServiceVariable;
constexpr const char16_t *kSessionVar = u"PL_SESSION";

/* The host of the manager process. */
class ProcessHost : public pl::scm::Host {
 public:
  // Set by RunManagerProcess once the Manager exists, as the Manager's constructor takes the host
  // first. The waiting threads of Launch use it without a check.
  pl::scm::Manager *manager = nullptr;

  DWORD Launch(const pl::scm::Config &cfg, uint32_t *pid) override {
    std::u16string program, arguments;
    DWORD err = 0;
    if (!pl::scm::ParseImagePath(cfg.imagePath, &program, &arguments, &err)) {
      return err;
    }
    /* The program must exist as named: CreateProcess would add ".exe" to
     * a name without one, which would reach a planted "C:\Program.exe"
     * for an unquoted "C:\Program Files\..." path with arguments. */
    DWORD attrs = GetFileAttributesW(program.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return ERROR_FILE_NOT_FOUND;
    }
    /* The manager's variables, the service's name, logon session 0. */
    std::u16string block;
    if (LPWCH env = GetEnvironmentStringsW()) {
      // The block is a run of zero-terminated strings closed by an empty one, so the step is the
      // length plus one. An entry such as "=C:=C:\" has its first '=' at 0, gives an empty key and
      // is kept.
      for (LPWCH p = env; *p; p += pl::U16Len(p) + 1) {
        std::u16string e(p);
        std::u16string key = pl::scm::NameKey(e.substr(0, e.find(u'=')));
        // An inherited "Pl_Session=3" folds to the session key and is dropped here, so the values
        // appended below are the only ones in the block.
        if (key != kServiceVar && key != kSessionVar) {
          block += e;
          block += u'\0';
        }
      }
      FreeEnvironmentStringsW(env);
    }
    block += std::u16string(kServiceVar) + u"=" + cfg.name + u'\0';
    block += std::u16string(kSessionVar) + u"=0" + u'\0';
    // An empty string ends the block: "A=1", 0, "PL_SCM_SERVICE=web", 0, "PL_SESSION=0", 0, 0.
    block += u'\0';
    // The quotes keep a path with spaces as one argument: C:\My App\svc.exe with arguments -k net
    // becomes "C:\My App\svc.exe" -k net. The string is not const because CreateProcessW may write
    // to its command line buffer.
    std::u16string cmd = u"\"" + program + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &si, &pi)) {
      return GetLastError();
    }
    CloseHandle(pi.hThread);
    uint32_t p = pi.dwProcessId;
    *pid = p;
    HANDLE process = pi.hProcess;
    // The thread owns the process handle and closes it after the wait. The channel is dropped
    // before the manager hears of the exit, so that the dead process's socket is out of the map
    // first. A process that ends at once may get there before Launch has returned.
    std::thread([this, process, p] {
      WaitForSingleObject(process, INFINITE);
      CloseHandle(process);
      DropChannel(p);
      manager->ProcessExited(p);
    }).detach();
    return ERROR_SUCCESS;
  }

  // The Win32 process id is used as the Unix one unchanged. The exit is still reported by the
  // waiting thread of Launch.
  void Kill(uint32_t pid) override { osKill(static_cast<pid_t>(pid), SIGKILL); }

  // Sends one control and waits for the handler's result. False means that no answer was had: no
  // channel for the pid, a failed send, no reply in time, or a reply that is not exactly one u32.
  // A handler's own error is a true return with that code in *result.
  bool Control(uint32_t pid, const std::u16string &name, DWORD control, DWORD eventType, DWORD *result) override {
    std::shared_ptr<Channel> ch;
    {
      // mu_ is held just for the lookup. The copied shared_ptr keeps the channel and its
      // descriptor alive if DropChannel runs meanwhile, and a slow handler does not block controls
      // to other processes.
      std::lock_guard<std::mutex> g(mu_);
      auto it = channels_.find(pid);
      if (it == channels_.end()) {
        return false;
      }
      ch = it->second;
    }
    std::lock_guard<std::mutex> g(ch->mu);
    Writer w;
    w.U32(control).U32(eventType).Text(name);
    std::string reply;
    if (!pl::scm::SendFrame(ch->fd, w.b) ||
        !pl::scm::ReceiveFrame(ch->fd, &reply, static_cast<int>(pl::scm::StartTimeoutMs()))) {
      return false;
    }
    Reader r(reply);
    *result = r.U32();
    return r.Done();
  }

  /* The dispatcher of process pid now listens on fd. */
  void AddChannel(uint32_t pid, int fd) {
    // From here the channel owns fd. A second channel for the same pid replaces the first, whose
    // socket closes when its last user lets go.
    auto ch = std::make_shared<Channel>();
    ch->fd = fd;
    std::lock_guard<std::mutex> g(mu_);
    channels_[pid] = ch;
  }
  void DropChannel(uint32_t pid) {
    std::lock_guard<std::mutex> g(mu_);
    channels_.erase(pid);
  }

 private:
  struct Channel {
    int fd = -1;
    std::mutex mu; /* one control at a time */
    ~Channel() { pl::scm::CloseSocket(fd); }
  };
  std::mutex mu_;
  std::map<uint32_t, std::shared_ptr<Channel>> channels_;
};

/* The running manager process. */
struct Server {
  ProcessHost host;
  std::unique_ptr<pl::scm::Manager> manager;
  int listenFd = -1;
  std::atomic<bool> stopping{false};
  std::mutex mu;               /* guards booted                 */
  std::condition_variable cv;  /* booted changed                */
  bool booted = false;         /* the automatic services started */
};

// Set before the accept thread starts and not changed afterwards, so the Serve threads read it
// without a lock.
Server *g_server = nullptr;

/* Serves one connection until it closes (or becomes a control channel). */
void Serve(int fd) {
  Server &s = *g_server;
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (osGetsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    pl::scm::CloseSocket(fd);
    return;
  }
  pl::scm::Caller caller{static_cast<uint32_t>(cred.pid), pl::TokenOfPeer(cred.uid, cred.gid).administrator};
  // Handles given out on this connection. Requests may name just these, and those still open at
  // the end are closed below.
  std::vector<pl::scm::Manager::Handle> opened;
  pl::scm::Manager &m = *s.manager;
  std::string body;
  while (pl::scm::ReceiveFrame(fd, &body)) {
    Reader r(body);
    uint32_t op = r.U32();
    Writer w;
    DWORD err = ERROR_SUCCESS;
    Writer fields;
    pl::scm::Manager::Handle h = 0;
    bool channel = false, shutdown = false;
    // A malformed body leaves its case by break with err still ERROR_SUCCESS and no fields; the
    // check after the switch turns that into ERROR_INVALID_DATA. A new case must therefore test
    // r.Done() before it calls the manager or writes a field.
    switch (op) {
      case pl::scm::kOpenManager: {
        DWORD access = r.U32();
        if (!r.Done()) break;
        err = m.OpenManager(caller, access, &h);
        if (!err) { opened.push_back(h); fields.U32(h); }
        break;
      }
      case pl::scm::kOpenService: {
        uint32_t mgr = r.U32();
        std::u16string name = r.Text();
        DWORD access = r.U32();
        if (!r.Done()) break;
        err = m.OpenService(caller, mgr, name, access, &h);
        if (!err) { opened.push_back(h); fields.U32(h); }
        break;
      }
      case pl::scm::kCreateService: {
        pl::scm::Config c;
        uint32_t mgr = r.U32();
        c.name = r.Text();
        c.displayName = r.Text();
        DWORD access = r.U32();
        c.type = r.U32();
        c.start = r.U32();
        c.errorControl = r.U32();
        c.imagePath = r.Text();
        c.group = r.Text();
        c.dependOnService = r.List();
        c.dependOnGroup = r.List();
        c.objectName = r.Text();
        if (!r.Done()) break;
        err = m.CreateService(caller, mgr, c, access, &h);
        if (!err) { opened.push_back(h); fields.U32(h); }
        break;
      }
      case pl::scm::kClose: {
        h = r.U32();
        if (!r.Done()) break;
        auto it = std::find(opened.begin(), opened.end(), h);
        if (it == opened.end()) { err = ERROR_INVALID_HANDLE; break; }
        // Taken off the list first, so the cleanup at the end does not close the same handle
        // again.
        opened.erase(it);
        err = m.CloseHandle(h);
        break;
      }
      case pl::scm::kDelete:
      case pl::scm::kQuery:
      case pl::scm::kStart:
      case pl::scm::kControl:
      case pl::scm::kEnumDependents: {
        h = r.U32();
        /* Only handles of this connection. */
        bool mine = std::find(opened.begin(), opened.end(), h) != opened.end();
        if (op == pl::scm::kDelete) {
          if (!r.Done()) break;
          err = mine ? m.DeleteService(h) : ERROR_INVALID_HANDLE;
        } else if (op == pl::scm::kQuery) {
          if (!r.Done()) break;
          SERVICE_STATUS st{};
          err = mine ? m.QueryStatus(h, &st) : ERROR_INVALID_HANDLE;
          if (!err) fields.Status(st);
        } else if (op == pl::scm::kStart) {
          std::vector<std::u16string> args = r.List();
          if (!r.Done()) break;
          err = mine ? m.StartService(h, args) : ERROR_INVALID_HANDLE;
        } else if (op == pl::scm::kControl) {
          DWORD control = r.U32();
          if (!r.Done()) break;
          SERVICE_STATUS st{};
          err = mine ? m.ControlService(h, control, 0, &st, nullptr) : ERROR_INVALID_HANDLE;
          fields.Status(st);
        } else {
          DWORD state = r.U32();
          if (!r.Done()) break;
          std::vector<pl::scm::Dependent> deps;
          err = mine ? m.EnumDependents(h, state, &deps) : ERROR_INVALID_HANDLE;
          fields.U32(static_cast<uint32_t>(deps.size()));
          for (auto &d : deps) fields.Text(d.name).Text(d.displayName).Status(d.status);
        }
        break;
      }
      case pl::scm::kConnect: {
        if (!r.Done()) break;
        std::u16string name;
        std::vector<std::u16string> args;
        // The service is found from the peer's process id, so the dispatcher does not name it;
        // name and arguments come back in the reply.
        err = m.DispatcherConnected(caller.pid, &name, &args);
        if (!err) {
          fields.Text(name).List(args);
          channel = true;
        }
        break;
      }
      case pl::scm::kSetStatus: {
        std::u16string name = r.Text();
        SERVICE_STATUS st = r.Status();
        if (!r.Done()) break;
        err = m.SetStatus(caller.pid, name, st);
        break;
      }
      case pl::scm::kPower: {
        DWORD event = r.U32();
        if (!r.Done()) break;
        if (!caller.admin) { err = ERROR_ACCESS_DENIED; break; }
        auto answers = m.PowerEvent(event);
        fields.U32(static_cast<uint32_t>(answers.size()));
        for (auto &a : answers) fields.Text(a.first).U32(a.second);
        break;
      }
      case pl::scm::kShutdown: {
        if (!r.Done()) break;
        if (!caller.admin) { err = ERROR_ACCESS_DENIED; break; }
        m.Shutdown();
        shutdown = true;
        break;
      }
      case pl::scm::kList: {
        if (!r.Done()) break;
        pl::scm::Manager::Handle mgr = 0, sh = 0;
        // The list is made with an internal administrator caller, so it does not vary with the
        // rights of the peer. The handles opened for it are closed in this case and do not enter
        // opened.
        pl::scm::Caller self{0, true};
        std::vector<std::u16string> names = m.Services();
        m.OpenManager(self, SC_MANAGER_CONNECT, &mgr);
        // Rows are gathered apart because the count precedes them and a service that cannot be
        // opened is skipped: of 5 names with one deleted meanwhile, n is 4 and four rows follow.
        Writer list;
        uint32_t n = 0;
        for (auto &name : names) {
          SERVICE_STATUS st{};
          pl::scm::Config c;
          if (m.OpenService(self, mgr, name, SERVICE_QUERY_STATUS, &sh) != ERROR_SUCCESS) continue;
          m.QueryStatus(sh, &st);
          m.CloseHandle(sh);
          std::u16string display = pl::scm::ReadConfig(name, &c) == ERROR_SUCCESS ? c.displayName : name;
          list.Text(name).Text(display).Status(st);
          ++n;
        }
        m.CloseHandle(mgr);
        fields.U32(n);
        fields.b += list.b;
        break;
      }
      case pl::scm::kWaitBoot: {
        if (!r.Done()) break;
        // Holds back the reply until Boot has returned. Just this connection's thread waits, and
        // after boot the predicate is true at once.
        std::unique_lock<std::mutex> lk(s.mu);
        s.cv.wait(lk, [&] { return s.booted; });
        break;
      }
      default:
        err = ERROR_INVALID_FUNCTION;
    }
    if (!r.Done() && err == ERROR_SUCCESS && fields.b.empty()) {
      err = ERROR_INVALID_DATA;
    }
    w.U32(err);
    w.b += fields.b;
    if (!pl::scm::SendFrame(fd, w.b)) {
      break;
    }
    if (channel) {
      // Added after the reply went out, so the dispatcher reads its name and arguments before a
      // control can arrive. The host now owns the descriptor, and -1 makes CloseSocket below do
      // nothing.
      s.host.AddChannel(caller.pid, fd);
      fd = -1;
      break;
    }
    if (shutdown) {
      // The flag is set before the socket is shut, because the shutdown wakes the accept thread,
      // which then finds accept4 failing or the flag set and leaves its loop.
      s.stopping = true;
      osShutdown(s.listenFd, SHUT_RDWR);
      break;
    }
  }
  for (auto h : opened) {
    m.CloseHandle(h);
  }
  pl::scm::CloseSocket(fd);
}

}  // namespace

namespace pl::scm {

// Returns 1 when a manager already runs or the socket cannot be set up. Otherwise it stays until
// the accept loop ends and then leaves through _exit.
int RunManagerProcess() {
  DWORD err = 0;
  // Must come before the unlink: a connection that succeeds shows a live manager, whose socket
  // path would otherwise be taken away.
  int probe = ConnectManager(&err);
  if (probe >= 0) {
    CloseSocket(probe);
    fprintf(stderr, "services: a manager runs already\n");
    return 1;
  }
  std::string path = SocketPath();
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) {
    fprintf(stderr, "services: socket path too long: %s\n", path.c_str());
    return 1;
  }
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  osUnlink(path.c_str()); /* a stale socket of a manager that died */
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || osBind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0 || osListen(fd, 64) != 0) {
    fprintf(stderr, "services: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  /* Every local user may connect; the rights come from the peer. */
  osChmod(path.c_str(), 0666);
  static Server server;
  g_server = &server;
  server.listenFd = fd;
  server.manager = std::make_unique<Manager>(&server.host);
  server.host.manager = server.manager.get();
  // Started before Boot, since services launched there must be able to connect back as
  // dispatchers.
  std::thread acceptor([&] {
    while (!server.stopping) {
      int c = osAccept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      std::thread(Serve, c).detach();
    }
  });
  server.manager->Boot();
  {
    // Set under the mutex, so a kWaitBoot thread cannot test the flag, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> g(server.mu);
    server.booted = true;
  }
  server.cv.notify_all();
  acceptor.join();
  osUnlink(path.c_str());
  CloseSocket(fd);
  /* Connections still open end with the process. */
  _exit(0);
}

}  // namespace pl::scm
