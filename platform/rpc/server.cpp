/*
 * server.cpp - the server side of local RPC: endpoints, registered
 * interfaces, listening, and the call path from a received frame to a
 * procedure's server stub and back.
 *
 * Threads: while listening, one acceptor thread waits on every endpoint;
 * each accepted connection gets a thread of its own that reads its frames
 * and runs their calls.  A client uses a connection for one call at a
 * time, so a body that waits (on another call, on an event) holds only its
 * own connection's thread and blocks no other call.  At most MaxCalls
 * calls of the process run at once; a request beyond that is answered with
 * RPC_S_SERVER_TOO_BUSY at once.
 *
 * At accept, the peer's process id, uid and gid are taken from the socket
 * (SO_PEERCRED) and its token made from them (pl::TokenOfPeer), lowered
 * when the peer process was started lowered (its start environment, as
 * the kernel keeps it, sets PL_LIMITED_TOKEN); the
 * endpoint's descriptor is checked against that token for PORT_CONNECT.
 * Every call of the connection runs with that caller.
 *
 * Rundown: the acceptor thread also watches every open connection for its
 * peer's hang-up, so a client that dies while a call of its own is pending
 * in a body is noticed at once.  When the last connection of a client
 * process closes (for any reason but the server stopping), the rundown
 * handler (pl/rpccall.h) runs once for that process on a thread of its
 * own; listening does not end before it returns.
 *
 * A frame is read whole (its length bounded by the frame limit) before
 * anything else; a malformed header is answered with a fault
 * RPC_X_BAD_STUB_DATA and the connection closed, since the stream cannot
 * be trusted after it.
 */
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pl/access.h"
#include "pl/identity.h"
#include "pl/rpccall.h"
#include "pl/utf.h"
#include "rpc/interface.h"
#include "runtime.h"

namespace {

/* The right a caller needs on an endpoint, and the generic mapping of
 * endpoint (port) rights. */
constexpr DWORD kPortConnect = 0x0001;
const GENERIC_MAPPING kPortMapping = {STANDARD_RIGHTS_READ | kPortConnect, STANDARD_RIGHTS_WRITE | kPortConnect,
                                      STANDARD_RIGHTS_EXECUTE, STANDARD_RIGHTS_REQUIRED | kPortConnect};
/* Connections beyond MaxCalls that are kept open (idle pooled ones). */
constexpr UINT kSpareConnections = 256;
/* Longest backlog asked of listen(). */
constexpr int kBacklogMax = 128;

/* An endpoint of this process. */
struct Endpoint {
  std::string name;          /* as given (compared without case)      */
  std::vector<BYTE> sd;      /* self-relative descriptor; empty: none */
  int lockFd = -1;           /* the machine-wide lock, held for good  */
  int listenFd = -1;         /* listening socket while listening      */
  bool unlinked = false;     /* its name is gone (listening stopped)  */
  int backlog = 0;           /* listen() backlog                      */
};

/* Who calls on a connection. */
struct Caller {
  DWORD pid = 0;    /* process id from the peer credentials */
  pl::Token token;  /* its token                            */
};

/* An open connection, known to its thread and to the acceptor. */
struct Conn {
  int fd = -1;       /* the socket (closed by its thread)                 */
  DWORD pid = 0;     /* the peer's process                                */
  bool gone = false; /* counted out of its process (guarded by the lock)  */
};

/* The call a thread is serving. */
struct CallContext {
  const Caller *caller;   /* the connection's caller           */
  bool impersonating;     /* RpcImpersonateClient in effect    */
};
thread_local CallContext *t_call = nullptr;

/* The process's server. */
struct ServerState {
  std::mutex lock;                                 /* guards all below          */
  std::condition_variable changed;                 /* any count or state change */
  std::vector<std::shared_ptr<Endpoint>> endpoints; /* every endpoint            */
  std::vector<const pl::rpc::ServerIfSpec *> ifs;   /* registered interfaces     */
  bool listening = false;        /* between Listen and the end of the wait   */
  bool stopping = false;         /* StopServerListening was called           */
  UINT maxCalls = 0;             /* calls at once                            */
  UINT activeCalls = 0;          /* calls whose body runs now                */
  UINT connections = 0;          /* connection threads alive                 */
  bool acceptorRunning = false;  /* the acceptor thread has not ended        */
  std::thread acceptor;          /* the acceptor thread                      */
  int stopFd = -1;               /* signalled by StopServerListening         */
  int rebuildFd = -1;            /* signalled when an endpoint is added      */
  size_t frameLimit = pl::rpc::kDefaultFrameLimit; /* from the profile      */
  unsigned generation = 0;       /* counts ended listens (waiters' wake-up)  */
  unsigned dynamicCount = 0;     /* endpoints named by the runtime           */
  std::vector<std::shared_ptr<Conn>> conns;     /* open connections       */
  std::unordered_map<DWORD, UINT> perProcess;   /* open ones by client pid */
  pl::RpcRundownFn rundown = nullptr;           /* the rundown handler     */
  UINT rundowns = 0;             /* rundown threads not yet returned         */
};

ServerState &S() {
  static auto *s = new ServerState;  // threads may outlive static destruction
  return *s;
}

/* ASCII case-insensitive equality of endpoint names. */
bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto f = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return f(x) == f(y);
         });
}

bool SameIf(const pl::rpc::IfIdentity &a, const pl::rpc::IfIdentity &b) {
  return std::memcmp(&a.id, &b.id, sizeof(GUID)) == 0 && a.major == b.major && a.minor == b.minor;
}

/* Sends a frame answering hdr: a fault with status, or the reply in w. */
bool Answer(int fd, const pl::rpc::FrameHeader &req, RPC_STATUS status, pl::rpc::Writer &w) {
  pl::rpc::FrameHeader hdr = req;
  hdr.magic = pl::rpc::kFrameMagic;
  hdr.version = pl::rpc::kFrameVersion;
  hdr.drep[0] = pl::rpc::kDrepInteger;
  hdr.drep[1] = pl::rpc::kDrepFloat;
  if (status != RPC_S_OK) {
    pl::rpc::Writer fault;
    fault.U32(static_cast<DWORD>(status));
    hdr.type = pl::rpc::kFault;
    hdr.length = 4;
    std::memcpy(fault.FrameData(), &hdr, sizeof hdr);
    return pl::rpc::SendAll(fd, fault.FrameData(), fault.FrameSize());
  }
  hdr.type = pl::rpc::kReply;
  hdr.length = static_cast<DWORD>(w.BodySize());
  std::memcpy(w.FrameData(), &hdr, sizeof hdr);
  return pl::rpc::SendAll(fd, w.FrameData(), w.FrameSize());
}

bool HeaderOk(const pl::rpc::FrameHeader &h, size_t limit) {
  return h.magic == pl::rpc::kFrameMagic && h.version == pl::rpc::kFrameVersion && h.type == pl::rpc::kRequest &&
         h.drep[0] == pl::rpc::kDrepInteger && h.drep[1] == pl::rpc::kDrepFloat && h.length <= limit;
}

/* Runs one call whose frame has been read; answers the status and fills w. */
RPC_STATUS RunCall(const Caller &caller, const pl::rpc::FrameHeader &hdr, std::vector<BYTE> &body,
                   pl::rpc::Writer &w, size_t limit) {
  ServerState &s = S();
  const pl::rpc::ServerIfSpec *spec = nullptr;
  {
    std::lock_guard<std::mutex> lk(s.lock);
    pl::rpc::IfIdentity want{hdr.iface, hdr.major, hdr.minor};
    for (const auto *i : s.ifs) {
      if (std::memcmp(&i->ifc.id, &want.id, sizeof(GUID)) == 0 && i->ifc.major == want.major &&
          want.minor <= i->ifc.minor) {
        spec = i;
        break;
      }
    }
    if (!spec) {
      return RPC_S_UNKNOWN_IF;
    }
    if (hdr.procnum >= spec->procCount) {
      return RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    if (s.stopping) {
      return RPC_S_SERVER_UNAVAILABLE;
    }
    if (s.activeCalls >= s.maxCalls) {
      return RPC_S_SERVER_TOO_BUSY;
    }
    ++s.activeCalls;
  }
  CallContext ctx{&caller, false};
  t_call = &ctx;
  RPC_STATUS status;
  try {
    status = spec->procs[hdr.procnum](body.data(), body.size(), &w, limit);
  } catch (const pl::RpcFailure &e) {
    status = e.Code();
  } catch (const std::bad_alloc &) {
    status = RPC_S_OUT_OF_MEMORY;
  } catch (...) {
    status = RPC_S_CALL_FAILED;
  }
  t_call = nullptr;
  {
    std::lock_guard<std::mutex> lk(s.lock);
    --s.activeCalls;
  }
  s.changed.notify_all();
  return status;
}

void RundownMain(pl::RpcRundownFn fn, DWORD pid) {
  fn(pid);
  ServerState &s = S();
  {
    std::lock_guard<std::mutex> lk(s.lock);
    --s.rundowns;
  }
  s.changed.notify_all();
}

/* Counts c out of its process once (lock held): the first of its thread
 * and the acceptor to see it closed does it.  The last connection of a
 * process starts its rundown, unless the server is stopping (everything
 * of every client ends then anyway). */
void ReleaseLocked(ServerState &s, Conn &c) {
  if (c.gone) {
    return;
  }
  c.gone = true;
  s.conns.erase(std::remove_if(s.conns.begin(), s.conns.end(), [&](const auto &p) { return p.get() == &c; }),
                s.conns.end());
  if (s.rebuildFd >= 0) {
    pl::rpc::Signal(s.rebuildFd);
  }
  auto it = s.perProcess.find(c.pid);
  if (it == s.perProcess.end() || --it->second > 0) {
    return;
  }
  s.perProcess.erase(it);
  if (s.rundown && !s.stopping) {
    try {
      std::thread(RundownMain, s.rundown, c.pid).detach();
      ++s.rundowns;
    } catch (const std::system_error &) {
      /* No thread to be had: the process's state stays until the stop. */
    }
  }
}

/* A connection's thread: frames in, answers out, until the peer leaves,
 * the stream breaks or listening stops. */
void ConnectionMain(std::shared_ptr<Conn> conn, std::shared_ptr<Caller> caller, int stopFd, size_t limit) {
  const int fd = conn->fd;
  std::vector<BYTE> body;
  for (;;) {
    int which = pl::rpc::WaitReadable({fd, stopFd});
    if (which != 0) {
      break;
    }
    pl::rpc::FrameHeader hdr{};
    size_t got = pl::rpc::RecvAll(fd, &hdr, sizeof hdr, pl::rpc::kFrameStallMs);
    if (got == 0) {
      break;
    }
    pl::rpc::Writer w;
    if (got != sizeof hdr || !HeaderOk(hdr, limit)) {
      Answer(fd, hdr, RPC_X_BAD_STUB_DATA, w);
      break;
    }
    body.resize(hdr.length);
    if (pl::rpc::RecvAll(fd, body.data(), body.size(), pl::rpc::kFrameStallMs) != body.size()) {
      Answer(fd, hdr, RPC_X_BAD_STUB_DATA, w);
      break;
    }
    RPC_STATUS status = RunCall(*caller, hdr, body, w, limit);
    if (!Answer(fd, hdr, status, w)) {
      break;
    }
  }
  ServerState &s = S();
  {
    std::lock_guard<std::mutex> lk(s.lock);
    ReleaseLocked(s, *conn);
    pl::rpc::CloseFd(fd);
    --s.connections;
  }
  s.changed.notify_all();
}

/* Accepts one connection on ep: identifies the caller, checks the
 * endpoint's descriptor and the connection limit, starts its thread. */
void AcceptOne(const Endpoint &ep) {
  ServerState &s = S();
  int fd = pl::rpc::AcceptConnection(ep.listenFd);
  if (fd < 0) {
    return;
  }
  auto caller = std::make_shared<Caller>();
  DWORD uid, gid;
  pl::rpc::ConnectAnswer answer = RPC_S_OK;
  if (!pl::rpc::PeerCredentials(fd, &caller->pid, &uid, &gid)) {
    answer = RPC_S_ACCESS_DENIED;
  } else {
    caller->token = pl::TokenOfPeer(uid, gid, pl::rpc::PeerStartedLowered(caller->pid, uid));
    if (!ep.sd.empty() && !pl::AccessCheck(&caller->token, ep.sd.data(), kPortConnect, kPortMapping, nullptr)) {
      answer = RPC_S_ACCESS_DENIED;
    }
  }
  std::unique_lock<std::mutex> lk(s.lock);
  if (answer == RPC_S_OK && s.connections >= s.maxCalls + kSpareConnections) {
    answer = RPC_S_SERVER_TOO_BUSY;
  }
  if (answer != RPC_S_OK) {
    lk.unlock();
    pl::rpc::SendAll(fd, &answer, sizeof answer);
    pl::rpc::CloseFd(fd);
    return;
  }
  ++s.connections;
  int stopFd = s.stopFd;
  size_t limit = s.frameLimit;
  lk.unlock();
  if (!pl::rpc::SendAll(fd, &answer, sizeof answer)) {
    pl::rpc::CloseFd(fd);
    lk.lock();
    --s.connections;
    return;
  }
  auto conn = std::make_shared<Conn>();
  conn->fd = fd;
  conn->pid = caller->pid;
  lk.lock();
  s.conns.push_back(conn);
  ++s.perProcess[conn->pid];
  lk.unlock();
  std::thread(ConnectionMain, std::move(conn), std::move(caller), stopFd, limit).detach();
}

/* The peer of c hung up (seen by the acceptor): counted out now, even
 * while its thread is still inside a body. */
void HungUp(const std::shared_ptr<Conn> &c) {
  ServerState &s = S();
  std::lock_guard<std::mutex> lk(s.lock);
  ReleaseLocked(s, *c);
}

/* Opens the listening socket of ep (lock held). */
bool OpenListener(Endpoint &ep) {
  ep.unlinked = false;
  ep.listenFd = pl::rpc::ListenEndpoint(ep.name, ep.backlog);
  return ep.listenFd >= 0;
}

/* Closes ep's listening socket and removes its file (lock held). */
void CloseListener(Endpoint &ep) {
  if (ep.listenFd >= 0) {
    pl::rpc::CloseFd(ep.listenFd);
    ep.listenFd = -1;
    if (!ep.unlinked) {
      pl::rpc::UnlinkEndpoint(ep.name);
    }
    ep.unlinked = false;
  }
}

void AcceptorMain() {
  ServerState &s = S();
  for (;;) {
    std::vector<std::shared_ptr<Endpoint>> eps;
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<int> fds;
    {
      std::lock_guard<std::mutex> lk(s.lock);
      fds = {s.stopFd, s.rebuildFd};
      for (auto &e : s.endpoints) {
        if (e->listenFd >= 0) {
          eps.push_back(e);
          fds.push_back(e->listenFd);
        }
      }
      conns = s.conns;
      for (auto &c : conns) {
        fds.push_back(c->fd);
      }
    }
    /* Listening sockets are watched for readiness, connections only for
     * their peer's hang-up (their frames are their threads' business). */
    const size_t firstConn = 2 + eps.size();
    int which = pl::rpc::WaitReadable(fds, firstConn);
    if (which <= 0) {
      break;
    }
    if (which == 1) {
      pl::rpc::Drain(s.rebuildFd);
      continue;
    }
    if (static_cast<size_t>(which) >= firstConn) {
      HungUp(conns[static_cast<size_t>(which) - firstConn]);
      continue;
    }
    AcceptOne(*eps[static_cast<size_t>(which) - 2]);
  }
  /* New clients now find nobody listening (queued ones see the close). */
  std::lock_guard<std::mutex> lk(s.lock);
  for (auto &e : s.endpoints) {
    CloseListener(*e);
  }
  s.acceptorRunning = false;
  s.changed.notify_all();
}

/* Waits for the end of the current listen (lock held through lk). */
RPC_STATUS WaitListenLocked(std::unique_lock<std::mutex> &lk) {
  ServerState &s = S();
  unsigned gen = s.generation;
  s.changed.wait(lk, [&] {
    return s.generation != gen || (s.stopping && s.connections == 0 && s.activeCalls == 0 && s.rundowns == 0 &&
                                   !s.acceptorRunning);
  });
  if (s.generation == gen) {
    if (s.acceptor.joinable()) {
      s.acceptor.join();
    }
    pl::rpc::CloseFd(s.stopFd);
    pl::rpc::CloseFd(s.rebuildFd);
    s.stopFd = s.rebuildFd = -1;
    s.listening = false;
    s.stopping = false;
    ++s.generation;
    s.changed.notify_all();
  }
  return RPC_S_OK;
}

/* The status of a protocol sequence other than "ncalrpc". */
RPC_STATUS OtherProtseq(const std::string &p) {
  pl::rpc::Settings st = pl::rpc::ReadSettings();
  if (SameName(p, "ncacn_ip_tcp")) {
    return st.tcpAvailable ? RPC_S_OK : RPC_S_PROTSEQ_NOT_SUPPORTED;
  }
  if (SameName(p, "ncacn_nb_nb")) {
    return st.netbiosAvailable ? RPC_S_OK : RPC_S_PROTSEQ_NOT_SUPPORTED;
  }
  auto starts = [&](const char *pre) { return p.rfind(pre, 0) == 0; };
  return starts("ncacn_") || starts("ncadg_") ? RPC_S_PROTSEQ_NOT_SUPPORTED : RPC_S_INVALID_RPC_PROTSEQ;
}

RPC_STATUS UseProtseq(const char *protseq, UINT maxCalls, const char *endpoint, void *sd) {
  if (!protseq) {
    return RPC_S_INVALID_RPC_PROTSEQ;
  }
  std::string p = protseq;
  if (!SameName(p, "ncalrpc")) {
    return OtherProtseq(p);
  }
  ServerState &s = S();
  std::string name;
  if (endpoint) {
    name = endpoint;
    if (name.empty()) {
      return RPC_S_INVALID_ENDPOINT_FORMAT;
    }
  }
  auto ep = std::make_shared<Endpoint>();
  if (sd && !pl::CopySecurityDescriptor(sd, &ep->sd)) {
    return RPC_S_INVALID_ARG;
  }
  ep->backlog = static_cast<int>(std::clamp<UINT>(maxCalls, 1, kBacklogMax));
  std::lock_guard<std::mutex> lk(s.lock);
  if (name.empty()) {
    name = "LRPC-" + std::to_string(pl::ProcessUid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&s)) +
           "-" + std::to_string(++s.dynamicCount);
  }
  for (auto &e : s.endpoints) {
    if (SameName(e->name, name)) {
      return endpoint ? RPC_S_DUPLICATE_ENDPOINT : RPC_S_OK;
    }
  }
  ep->name = name;
  ep->lockFd = pl::rpc::LockEndpoint(name);
  if (ep->lockFd < 0) {
    return RPC_S_DUPLICATE_ENDPOINT;
  }
  if (s.listening && !s.stopping) {
    if (!OpenListener(*ep)) {
      pl::rpc::CloseFd(ep->lockFd);
      return RPC_S_CANT_CREATE_ENDPOINT;
    }
    pl::rpc::Signal(s.rebuildFd);
  }
  s.endpoints.push_back(std::move(ep));
  return RPC_S_OK;
}

}  // namespace

namespace pl {

const Token *CurrentRpcCallerToken() { return t_call ? &t_call->caller->token : nullptr; }

void SetRpcRundown(RpcRundownFn fn) {
  ServerState &s = S();
  std::lock_guard<std::mutex> lk(s.lock);
  s.rundown = fn;
}

const Token *CurrentRpcImpersonation() {
  return t_call && t_call->impersonating ? &t_call->caller->token : nullptr;
}

}  // namespace pl

PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpA(RPC_CSTR Protseq, UINT MaxCalls, RPC_CSTR Endpoint,
                                                  void *SecurityDescriptor) {
  if (!Endpoint) {
    return RPC_S_INVALID_ENDPOINT_FORMAT;
  }
  return UseProtseq(reinterpret_cast<const char *>(Protseq), MaxCalls, reinterpret_cast<const char *>(Endpoint),
                    SecurityDescriptor);
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpW(RPC_WSTR Protseq, UINT MaxCalls, RPC_WSTR Endpoint,
                                                  void *SecurityDescriptor) {
  if (!Protseq || !Endpoint) {
    return Protseq ? RPC_S_INVALID_ENDPOINT_FORMAT : RPC_S_INVALID_RPC_PROTSEQ;
  }
  std::string p = pl::Utf16ToUtf8(std::u16string_view(Protseq, pl::U16Len(Protseq)));
  std::string e = pl::Utf16ToUtf8(std::u16string_view(Endpoint, pl::U16Len(Endpoint)));
  return UseProtseq(p.c_str(), MaxCalls, e.c_str(), SecurityDescriptor);
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqA(RPC_CSTR Protseq, UINT MaxCalls, void *SecurityDescriptor) {
  return UseProtseq(reinterpret_cast<const char *>(Protseq), MaxCalls, nullptr, SecurityDescriptor);
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerUseProtseqW(RPC_WSTR Protseq, UINT MaxCalls, void *SecurityDescriptor) {
  if (!Protseq) {
    return RPC_S_INVALID_RPC_PROTSEQ;
  }
  std::string p = pl::Utf16ToUtf8(std::u16string_view(Protseq, pl::U16Len(Protseq)));
  return UseProtseq(p.c_str(), MaxCalls, nullptr, SecurityDescriptor);
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerRegisterIf(RPC_IF_HANDLE IfSpec, UUID *MgrTypeUuid, RPC_MGR_EPV *MgrEpv) {
  static const GUID kNil = {};
  if (!IfSpec || MgrEpv || (MgrTypeUuid && std::memcmp(MgrTypeUuid, &kNil, sizeof kNil) != 0)) {
    return IfSpec ? RPC_S_UNKNOWN_MGR_TYPE : RPC_S_INVALID_ARG;
  }
  auto *spec = static_cast<const pl::rpc::ServerIfSpec *>(IfSpec);
  ServerState &s = S();
  std::lock_guard<std::mutex> lk(s.lock);
  for (const auto *i : s.ifs) {
    if (SameIf(i->ifc, spec->ifc)) {
      return RPC_S_ALREADY_REGISTERED;
    }
  }
  s.ifs.push_back(spec);
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerUnregisterIf(RPC_IF_HANDLE IfSpec, UUID *MgrTypeUuid,
                                                 UINT WaitForCallsToComplete) {
  (void)MgrTypeUuid;
  ServerState &s = S();
  std::unique_lock<std::mutex> lk(s.lock);
  if (!IfSpec) {
    s.ifs.clear();
  } else {
    auto *spec = static_cast<const pl::rpc::ServerIfSpec *>(IfSpec);
    auto it = std::find_if(s.ifs.begin(), s.ifs.end(), [&](const auto *i) { return SameIf(i->ifc, spec->ifc); });
    if (it == s.ifs.end()) {
      return RPC_S_UNKNOWN_IF;
    }
    s.ifs.erase(it);
  }
  if (WaitForCallsToComplete && !t_call) {
    s.changed.wait(lk, [&] { return s.activeCalls == 0; });
  }
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcServerListen(UINT MinimumCallThreads, UINT MaxCalls, UINT DontWait) {
  ServerState &s = S();
  std::unique_lock<std::mutex> lk(s.lock);
  if (s.listening) {
    return RPC_S_ALREADY_LISTENING;
  }
  if (s.endpoints.empty()) {
    return RPC_S_NO_PROTSEQS_REGISTERED;
  }
  if (MaxCalls == 0 || MinimumCallThreads > MaxCalls) {
    return RPC_S_MAX_CALLS_TOO_SMALL;
  }
  for (auto &e : s.endpoints) {
    if (!OpenListener(*e)) {
      for (auto &o : s.endpoints) {
        CloseListener(*o);
      }
      return RPC_S_CANT_CREATE_ENDPOINT;
    }
  }
  s.frameLimit = pl::rpc::ReadSettings().frameLimit;
  s.stopFd = pl::rpc::MakeSignalFd();
  s.rebuildFd = pl::rpc::MakeSignalFd();
  s.maxCalls = MaxCalls;
  s.listening = true;
  s.stopping = false;
  s.acceptorRunning = true;
  s.acceptor = std::thread(AcceptorMain);
  if (DontWait) {
    return RPC_S_OK;
  }
  return WaitListenLocked(lk);
}

PLAPI RPC_STATUS RPC_ENTRY RpcMgmtStopServerListening(RPC_BINDING_HANDLE Binding) {
  if (Binding) {
    return RPC_S_WRONG_KIND_OF_BINDING;
  }
  ServerState &s = S();
  std::lock_guard<std::mutex> lk(s.lock);
  if (!s.listening) {
    return RPC_S_NOT_LISTENING;
  }
  if (!s.stopping) {
    s.stopping = true;
    /* From now on a new client finds nobody listening: the names go at
     * once, before the acceptor thread closes the sockets. */
    for (auto &e : s.endpoints) {
      if (e->listenFd >= 0 && !e->unlinked) {
        pl::rpc::UnlinkEndpoint(e->name);
        e->unlinked = true;
      }
    }
    pl::rpc::Signal(s.stopFd);
  }
  s.changed.notify_all();
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcMgmtWaitServerListen(void) {
  ServerState &s = S();
  std::unique_lock<std::mutex> lk(s.lock);
  if (!s.listening) {
    return RPC_S_NOT_LISTENING;
  }
  return WaitListenLocked(lk);
}

PLAPI RPC_STATUS RPC_ENTRY I_RpcBindingInqLocalClientPID(RPC_BINDING_HANDLE Binding, ULONG *Pid) {
  if (Binding) {
    return RPC_S_INVALID_BINDING;
  }
  if (!Pid) {
    return RPC_S_INVALID_ARG;
  }
  if (!t_call) {
    return RPC_S_NO_CALL_ACTIVE;
  }
  *Pid = t_call->caller->pid;
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcImpersonateClient(RPC_BINDING_HANDLE BindingHandle) {
  if (BindingHandle) {
    return RPC_S_INVALID_BINDING;
  }
  if (!t_call) {
    return RPC_S_NO_CALL_ACTIVE;
  }
  t_call->impersonating = true;
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcRevertToSelf(void) {
  if (!t_call) {
    return RPC_S_NO_CALL_ACTIVE;
  }
  t_call->impersonating = false;
  return RPC_S_OK;
}
