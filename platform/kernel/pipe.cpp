/*
 * pipe.cpp - named pipes over Unix domain sockets in the run folder
 * (kernel/pipe.h), and the pipe object's Stream methods (pl/stream.h).
 *
 * Store records (pl/store.h), namespace Pipe, names folded to lower case:
 *   PipeName      one per name: max = instance limit, sd = its descriptor,
 *                 aux[0] = default time-out;
 *   PipeInstance  one per server instance, unnamed: aux[0] = its PipeName,
 *                 aux[1] = state (kFree, kClaimed by a client that is
 *                 connecting or connected, kTaken by the server's accept),
 *                 aux[2] = direction, aux[3] = claiming client's pid,
 *                 aux[4] = the PipeName's generation.
 * Each instance listens on its own socket run/p<record>-<generation>; a
 * client claims a free instance in the store, then connects, so the
 * connection sits in the listen queue until the server takes it; a root
 * too long for a socket address reaches it as pl/sockpath.h says.
 * Blocking calls poll the socket together
 * with the calling thread's cancel eventfd (CancelSynchronousIo).
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kernel32.h"
#include "kernel/pipe.h"
#include "kernel/sync.h"
#include "pl/object_access.h"
#include "pl/codepage.h"
#include "pl/pipe.h"
#include "pl/root.h"
#include "pl/sockpath.h"
#include "pl/store.h"
#include "pl/stream.h"
#include "pl/syscalls.h"
#include "pl/thread.h"
#include "pl/utf.h"
#include "pl/waitable.h"

namespace {

pl::SysCall g_sys[] = {
    {"socket", (void *)&::socket, nullptr},     {"bind", (void *)&::bind, nullptr},
    {"listen", (void *)&::listen, nullptr},     {"accept4", (void *)&::accept4, nullptr},
    {"connect", (void *)&::connect, nullptr},   {"recv", (void *)&::recv, nullptr},
    {"send", (void *)&::send, nullptr},         {"poll", (void *)&::poll, nullptr},
    {"close", (void *)&::close, nullptr},       {"unlink", (void *)&::unlink, nullptr},
    {"eventfd", (void *)&::eventfd, nullptr},   {"getsockopt", (void *)&::getsockopt, nullptr},
    {"ioctl", (void *)&::ioctl, nullptr},       {"open", (void *)&::open, nullptr},
    {"write", (void *)&::write, nullptr},       {"read", (void *)&::read, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osBind ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[1].current)
#define osListen ((int (*)(int, int))g_sys[2].current)
#define osAccept4 ((int (*)(int, struct sockaddr *, socklen_t *, int))g_sys[3].current)
#define osConnect ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[4].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[5].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[6].current)
#define osPoll ((int (*)(struct pollfd *, nfds_t, int))g_sys[7].current)
#define osClose ((int (*)(int))g_sys[8].current)
#define osUnlink ((int (*)(const char *))g_sys[9].current)
#define osEventfd ((int (*)(unsigned int, int))g_sys[10].current)
#define osGetsockopt ((int (*)(int, int, int, void *, socklen_t *))g_sys[11].current)
#define osIoctl ((int (*)(int, unsigned long, ...))g_sys[12].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[13].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[14].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[15].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[16].current)

/* Instance states (aux[1]). */
constexpr uint32_t kFree = 0;
constexpr uint32_t kClaimed = 1;
constexpr uint32_t kTaken = 2;
/* WaitNamedPipe's time-out when the pipe gives none. */
constexpr DWORD kDefaultTimeout = 50;
/* How often a blocked server looks for a client that died while claiming. */
constexpr int kClaimCheckMs = 200;
/* File rights of a pipe's generic mapping. */
constexpr pl::AccessMapping kPipeMap = {0x00120089u, 0x00120116u, 0x001200A0u, 0x001F01FFu};
constexpr DWORD kFileReadData = 0x0001u;
constexpr DWORD kFileWriteData = 0x0002u;

/* The name after "\\.\pipe\", folded; false when there is none. */
bool PipeName(std::u16string_view full, std::u16string *out) {
  constexpr std::u16string_view prefix = u"\\\\.\\pipe\\";
  if (full.size() <= prefix.size()) {
    return false;
  }
  out->clear();
  for (size_t i = 0; i < full.size(); ++i) {
    char16_t c = full[i] == u'/' ? u'\\' : full[i];
    c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (i < prefix.size()) {
      char16_t p = (prefix[i] >= u'A' && prefix[i] <= u'Z') ? static_cast<char16_t>(prefix[i] + 32) : prefix[i];
      if (c != p) {
        return false;
      }
    } else {
      *out += c;
    }
  }
  return out->size() <= pl::kStoreNameMax;
}

std::string SocketName(uint32_t idx, uint32_t gen) { return "p" + std::to_string(idx) + "-" + std::to_string(gen); }

void DestroyInstance(uint32_t idx, pl::StoreObj *o) { osUnlink(pl::RootPath("run/" + SocketName(idx, o->gen)).c_str()); }

/* The destroy hook is needed in every process that may collect a dead
 * server's instances. */
struct RegisterHooks {
  RegisterHooks() { pl::StoreOnDestroy(pl::StoreKind::PipeInstance, DestroyInstance); }
} g_hooks;

/* Lock held: instances of the name record n (and how many are free). */
uint32_t CountInstances(uint32_t n, uint32_t *free) {
  const pl::StoreObj *name = pl::StoreObject(n);
  uint32_t count = 0;
  *free = 0;
  for (uint32_t i = 0; i < pl::kStoreObjects; ++i) {
    const pl::StoreObj *o = pl::StoreObject(i);
    if (o->kind == static_cast<uint32_t>(pl::StoreKind::PipeInstance) && o->aux[0] == n && o->aux[4] == name->gen) {
      ++count;
      *free += o->aux[1] == kFree ? 1 : 0;
    }
  }
  return count;
}

/* Lock held: a free instance of name record n, or kStoreNone. */
uint32_t FreeInstance(uint32_t n) {
  const pl::StoreObj *name = pl::StoreObject(n);
  for (uint32_t i = 0; i < pl::kStoreObjects; ++i) {
    const pl::StoreObj *o = pl::StoreObject(i);
    if (o->kind == static_cast<uint32_t>(pl::StoreKind::PipeInstance) && o->aux[0] == n &&
        o->aux[4] == name->gen && o->aux[1] == kFree) {
      return i;
    }
  }
  return pl::kStoreNone;
}

/* The calling thread marked as blocked in I/O (for CancelSynchronousIo)
 * until the guard ends, with its cancel eventfd made and cleared of any
 * cancel that came while it was not blocked. */
class IoGuard {
 public:
  IoGuard() : t_(pl::CurrentThreadObject()) {
    int fd = t_->cancelFd.load();
    if (fd < 0) {
      fd = osEventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      t_->cancelFd.store(fd);
    }
    if (t_->cancelPending.exchange(false)) {
      uint64_t v;
      (void)!osRead(fd, &v, sizeof v);
    }
    t_->inIo.store(true);
  }
  ~IoGuard() { t_->inIo.store(false); }
  int Fd() const { return t_->cancelFd.load(); }
  void Consumed() { t_->cancelPending.store(false); }

 private:
  std::shared_ptr<pl::ThreadObject> t_;
};

/* Waits until fd is ready for `events` or the wait is cancelled.  0 when
 * ready, else ERROR_OPERATION_ABORTED, or ERROR_TIMEOUT-like -1 after
 * timeoutMs (-1 = none). */
int WaitReady(const IoGuard &io, int fd, short events, int timeoutMs) {
  struct pollfd p[2] = {{fd, events, 0}, {io.Fd(), POLLIN, 0}};
  for (;;) {
    int rc = osPoll(p, 2, timeoutMs);
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc == 0) {
      return -1;
    }
    if (p[1].revents & POLLIN) {
      uint64_t v;
      (void)!osRead(io.Fd(), &v, sizeof v);
      const_cast<IoGuard &>(io).Consumed();
      return ERROR_OPERATION_ABORTED;
    }
    return 0;
  }
}

/* Blocking read and write on a connected socket: the call tries first and
 * polls (cancellably) only when it would block. */
bool ReadSocket(int fd, void *buf, DWORD n, DWORD *got) {
  *got = 0;
  std::optional<IoGuard> io;
  for (;;) {
    ssize_t r = osRecv(fd, buf, n, MSG_DONTWAIT);
    if (r > 0) {
      *got = static_cast<DWORD>(r);
      return true;
    }
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    if (!io) {
      io.emplace();
      continue;  /* look once more as a cancellable call */
    }
    int w = WaitReady(*io, fd, POLLIN, -1);
    if (w > 0) {
      SetLastError(static_cast<DWORD>(w));
      return false;
    }
  }
}

bool WriteSocket(int fd, const void *buf, DWORD n, DWORD *put) {
  *put = 0;
  std::optional<IoGuard> io;
  const auto *p = static_cast<const uint8_t *>(buf);
  while (*put < n) {
    ssize_t r = osSend(fd, p + *put, n - *put, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      *put += static_cast<DWORD>(r);
      continue;
    }
    if (r < 0 && errno == EAGAIN) {
      if (!io) {
        io.emplace();
        continue;
      }
      int w = WaitReady(*io, fd, POLLOUT, -1);
      if (w > 0) {
        SetLastError(static_cast<DWORD>(w));
        return false;
      }
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    SetLastError(ERROR_NO_DATA);  /* the reader has closed */
    return false;
  }
  return true;
}

/* Waits until the peer has read everything sent on fd (or left). */
bool FlushSocket(int fd) {
  for (;;) {
    int queued = 0;
    if (osIoctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) {
      return true;
    }
    struct pollfd p = {fd, POLLRDHUP, 0};
    if (osPoll(&p, 1, 1) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      return true;
    }
  }
}

/* Reads and drops what the peer sent and we did not read, so closing
 * does not reset the connection before the peer read our data. */
void CloseConnection(int fd) {
  char buf[4096];
  while (osRecv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  shutdown(fd, SHUT_RDWR);
  osClose(fd);
}

/* The server end: one instance. */
class PipeServer : public pl::Stream {
 public:
  ~PipeServer() override {
    std::lock_guard<std::mutex> lk(lock_);
    if (conn_ >= 0) CloseConnection(conn_);
    if (listen_ >= 0) osClose(listen_);
    pl::StoreGuard g;
    pl::StoreRelease(inst_);
    pl::StoreRelease(name_);
  }
  pl::ObjKind Kind() const override { return pl::ObjKind::Pipe; }
  bool Read(void *buf, DWORD n, DWORD *got) override {
    *got = 0;
    if (!(dir_ & PIPE_ACCESS_INBOUND)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    int fd = Connection();
    return fd >= 0 && ReadSocket(fd, buf, n, got);
  }
  bool Write(const void *buf, DWORD n, DWORD *put) override {
    *put = 0;
    if (!(dir_ & PIPE_ACCESS_OUTBOUND)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    int fd = Connection();
    return fd >= 0 && WriteSocket(fd, buf, n, put);
  }
  bool Flush() override {
    int fd = Connection();
    return fd >= 0 && FlushSocket(fd);
  }

  /* ConnectNamedPipe: 1 connected now, 0 connected before (ERROR_PIPE_CONNECTED), -1 error. */
  int Connect() {
    if (Current() >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return 0;
    }
    bool before = State() == kClaimed;
    IoGuard io;
    for (;;) {
      int fd = TakeClient();
      if (fd >= 0) {
        if (before) SetLastError(ERROR_PIPE_CONNECTED);
        return before ? 0 : 1;
      }
      int w = WaitReady(io, listen_, POLLIN, kClaimCheckMs);
      if (w > 0) {
        SetLastError(static_cast<DWORD>(w));
        return -1;
      }
      ReleaseDeadClaim();
    }
  }
  bool Disconnect() {
    {
      std::lock_guard<std::mutex> lk(lock_);
      if (conn_ >= 0) {
        CloseConnection(conn_);
        conn_ = -1;
      }
    }
    pl::StoreGuard g;
    pl::StoreObj *o = pl::StoreObject(inst_);
    o->aux[1] = kFree;
    o->aux[3] = 0;
    pl::StoreWakeObject(pl::StoreObject(name_));
    return true;
  }
  int Current() {
    std::lock_guard<std::mutex> lk(lock_);
    return conn_;
  }
  /* The connection, taking a client that has opened (lazily, for servers
   * that read without ConnectNamedPipe); -1 with ERROR_PIPE_LISTENING. */
  int Connection() {
    int fd = Current();
    if (fd < 0 && State() == kClaimed) {
      fd = TakeClient();
    }
    if (fd < 0) {
      SetLastError(ERROR_PIPE_LISTENING);
    }
    return fd;
  }

  uint32_t inst_ = pl::kStoreNone; /* the instance record         */
  uint32_t name_ = pl::kStoreNone; /* the name record             */
  DWORD dir_ = 0;                  /* PIPE_ACCESS_* bits          */
  int listen_ = -1;                /* the instance's socket       */

 private:
  uint32_t State() {
    pl::StoreGuard g;
    return pl::StoreObject(inst_)->aux[1];
  }
  /* Accepts a queued connection without blocking; -1 if none. */
  int TakeClient() {
    std::lock_guard<std::mutex> lk(lock_);
    if (conn_ >= 0) {
      return conn_;
    }
    int fd = osAccept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      return -1;
    }
    conn_ = fd;
    pl::StoreGuard g;
    pl::StoreObject(inst_)->aux[1] = kTaken;
    return fd;
  }
  /* A client that claimed the instance and died before connecting. */
  void ReleaseDeadClaim() {
    pl::StoreGuard g;
    pl::StoreObj *o = pl::StoreObject(inst_);
    if (o->aux[1] == kClaimed && o->aux[3] != 0 && !pl::ThreadAlive(o->aux[3], o->aux[3])) {
      o->aux[1] = kFree;
      o->aux[3] = 0;
    }
  }
  std::mutex lock_;   /* guards conn_                */
  int conn_ = -1;     /* the accepted connection     */
};

/* The client end. */
class PipeClient : public pl::Stream {
 public:
  PipeClient(int fd, DWORD access) : fd_(fd), access_(access) {}
  ~PipeClient() override { CloseConnection(fd_); }
  pl::ObjKind Kind() const override { return pl::ObjKind::Pipe; }
  bool Read(void *buf, DWORD n, DWORD *got) override {
    *got = 0;
    if (!(access_ & kFileReadData)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return ReadSocket(fd_, buf, n, got);
  }
  bool Write(const void *buf, DWORD n, DWORD *put) override {
    *put = 0;
    if (!(access_ & kFileWriteData)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return WriteSocket(fd_, buf, n, put);
  }
  bool Flush() override { return FlushSocket(fd_); }
  int fd_;        /* the connected socket       */
  DWORD access_;  /* granted file rights        */
};

/* Waits for a free instance of a name (WaitNamedPipe). */
class FreeInstanceWait : public pl::Waitable {
 public:
  FreeInstanceWait(uint32_t name, uint32_t gen) : name_(name), gen_(gen) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  bool WaitCheck(const pl::WaitCtx &) override {
    pl::StoreObj *n = pl::StoreObject(name_);
    return n->kind != static_cast<uint32_t>(pl::StoreKind::PipeName) || n->gen != gen_ ||
           FreeInstance(name_) != pl::kStoreNone;
  }
  void WaitAdd(uint32_t w) override { pl::StoreObject(name_)->waiters[w / 32] |= 1u << (w % 32); }
  void WaitRemove(uint32_t w) override { pl::StoreObject(name_)->waiters[w / 32] &= ~(1u << (w % 32)); }

 private:
  uint32_t name_, gen_; /* the name record and its generation */
};

template <class T>
std::shared_ptr<T> PipeOf(HANDLE h) {
  auto o = std::dynamic_pointer_cast<T>(pl::HandleObject(h));
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return o;
}

}  // namespace

namespace pl {

bool SocketPeerCredentials(int fd, uint32_t *pid, uint32_t *uid, uint32_t *gid) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (osGetsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return false;
  }
  if (pid) *pid = static_cast<uint32_t>(cred.pid);
  if (uid) *uid = static_cast<uint32_t>(cred.uid);
  if (gid) *gid = static_cast<uint32_t>(cred.gid);
  return true;
}

bool PipePeerCredentials(HANDLE h, uint32_t *pid, uint32_t *uid, uint32_t *gid) {
  std::shared_ptr<KObject> o = HandleObject(h);
  int fd = -1;
  if (auto *s = dynamic_cast<PipeServer *>(o.get())) {
    fd = s->Connection();
  } else if (auto *c = dynamic_cast<PipeClient *>(o.get())) {
    fd = c->fd_;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (fd < 0 || !SocketPeerCredentials(fd, pid, uid, gid)) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return false;
  }
  return true;
}

HANDLE OpenNamedPipeClient(LPCWSTR lpName, DWORD dwDesiredAccess) {
  std::u16string name;
  if (!PipeName(U16View(lpName), &name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!StoreAttach()) {
    return INVALID_HANDLE_VALUE;
  }
  uint32_t inst, gen;
  DWORD granted = 0;
  {
    StoreGuard g;
    StoreCollectDead();
    uint32_t n = StoreFind(StoreNs::Pipe, 0, name);
    if (n == kStoreNone) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    StoreObj *no = StoreObject(n);
    if (!AccessCheck(no->sdLen ? no->sd : nullptr, no->sdLen, dwDesiredAccess, kPipeMap, &granted)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    inst = FreeInstance(n);
    if (inst == kStoreNone) {
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
    StoreObj *io = StoreObject(inst);
    /* A client may read an outbound pipe and write an inbound one only. */
    if (((granted & kFileReadData) && !(io->aux[2] & PIPE_ACCESS_OUTBOUND)) ||
        ((granted & kFileWriteData) && !(io->aux[2] & PIPE_ACCESS_INBOUND))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    io->aux[1] = kClaimed;
    io->aux[3] = CurrentPid();
    gen = io->gen;
  }
  pl::SocketPath sa("run", SocketName(inst, gen));
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !sa.ok() || osConnect(fd, sa.Address(), sa.Length()) != 0) {
    if (fd >= 0) osClose(fd);
    StoreGuard g;
    StoreObj *io = StoreObject(inst);
    if (io->gen == gen && io->aux[1] == kClaimed) {
      io->aux[1] = kFree;
      io->aux[3] = 0;
    }
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = NewHandle(std::make_shared<PipeClient>(fd, granted));
  return h ? h : INVALID_HANDLE_VALUE;
}

}  // namespace pl

PLAPI HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                     DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                     LPSECURITY_ATTRIBUTES sa) {
  (void)nOutBufferSize;
  (void)nInBufferSize;
  std::u16string name;
  if (!PipeName(pl::U16View(lpName), &name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD dir = dwOpenMode & PIPE_ACCESS_DUPLEX;
  if (!dir || (dwOpenMode & FILE_FLAG_OVERLAPPED) ||
      (dwPipeMode & (PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) || nMaxInstances == 0 ||
      nMaxInstances > PIPE_UNLIMITED_INSTANCES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<BYTE> sd;
  if (sa && sa->lpSecurityDescriptor) {
    if (!pl::SecurityDescriptorBytes(sa->lpSecurityDescriptor, &sd)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    sd = pl::DefaultObjectDescriptor(); /* none given: the creator's default */
  }
  if (!pl::StoreAttach()) {
    return INVALID_HANDLE_VALUE;
  }
  auto server = std::make_shared<PipeServer>();
  server->dir_ = dir;
  uint32_t gen;
  {
    pl::StoreGuard g;
    pl::StoreCollectDead();
    uint32_t n = pl::StoreFind(pl::StoreNs::Pipe, 0, name);
    if (n != pl::kStoreNone) {
      pl::StoreObj *no = pl::StoreObject(n);
      DWORD granted;
      uint32_t freeCount;
      if ((dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) ||
          !pl::AccessCheck(no->sdLen ? no->sd : nullptr, no->sdLen, FILE_CREATE_PIPE_INSTANCE, kPipeMap, &granted)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      if (no->max != static_cast<int32_t>(PIPE_UNLIMITED_INSTANCES) &&
          CountInstances(n, &freeCount) >= static_cast<uint32_t>(no->max)) {
        SetLastError(ERROR_PIPE_BUSY);
        return INVALID_HANDLE_VALUE;
      }
      pl::StoreAddRef(n);
    } else {
      if (sd.size() > pl::kStoreSdMax) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
      }
      n = pl::StoreCreate(pl::StoreKind::PipeName, pl::StoreNs::Pipe, 0, name);
      if (n == pl::kStoreNone) {
        return INVALID_HANDLE_VALUE;
      }
      pl::StoreObj *no = pl::StoreObject(n);
      no->max = static_cast<int32_t>(nMaxInstances);
      no->aux[0] = nDefaultTimeOut ? nDefaultTimeOut : kDefaultTimeout;
      no->sdLen = static_cast<uint32_t>(sd.size());
      if (!sd.empty()) std::memcpy(no->sd, sd.data(), sd.size());
    }
    server->name_ = n;
    uint32_t inst = pl::StoreCreate(pl::StoreKind::PipeInstance, pl::StoreNs::Pipe, 0, u"");
    if (inst == pl::kStoreNone) {
      pl::StoreRelease(n);
      server->name_ = pl::kStoreNone;
      return INVALID_HANDLE_VALUE;
    }
    pl::StoreObj *io = pl::StoreObject(inst);
    io->aux[0] = n;
    io->aux[1] = kTaken;  /* not free until it listens */
    io->aux[2] = dir;
    io->aux[4] = pl::StoreObject(n)->gen;
    server->inst_ = inst;
    gen = io->gen;
  }
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);  /* accepts never block */
  pl::SocketPath addr("run", SocketName(server->inst_, gen));
  if (fd < 0 || !addr.ok() || osBind(fd, addr.Address(), addr.Length()) != 0 ||
      osChmod(addr.Path(), 0666) != 0 /* the DACL decides who connects */ || osListen(fd, 1) != 0) {
    if (fd >= 0) osClose(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;  /* the server object releases the records */
  }
  server->listen_ = fd;
  {
    pl::StoreGuard g;
    pl::StoreObject(server->inst_)->aux[1] = kFree;
    pl::StoreWakeObject(pl::StoreObject(server->name_));
  }
  HANDLE h = pl::NewHandle(server);
  if (h) {
    SetLastError(0);
  }
  return h ? h : INVALID_HANDLE_VALUE;
}

PLAPI HANDLE WINAPI CreateNamedPipeA(LPCSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                     DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                     LPSECURITY_ATTRIBUTES sa) {
  std::u16string w = pl::AnsiToWide(lpName);
  return CreateNamedPipeW(w.c_str(), dwOpenMode, dwPipeMode, nMaxInstances, nOutBufferSize, nInBufferSize,
                          nDefaultTimeOut, sa);
}

PLAPI BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPVOID lpOverlapped) {
  auto s = PipeOf<PipeServer>(hNamedPipe);
  if (!s) {
    return FALSE;
  }
  if (lpOverlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return s->Connect() > 0;
}

PLAPI BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto s = PipeOf<PipeServer>(hNamedPipe);
  return s && s->Disconnect();
}

PLAPI BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
  std::u16string name;
  if (!PipeName(pl::U16View(lpNamedPipeName), &name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!pl::StoreAttach()) {
    return FALSE;
  }
  uint32_t n, gen;
  DWORD timeout;
  {
    pl::StoreGuard g;
    pl::StoreCollectDead();
    n = pl::StoreFind(pl::StoreNs::Pipe, 0, name);
    if (n == pl::kStoreNone) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    gen = pl::StoreObject(n)->gen;
    timeout = nTimeOut == NMPWAIT_USE_DEFAULT_WAIT ? pl::StoreObject(n)->aux[0] : nTimeOut;
  }
  FreeInstanceWait w(n, gen);
  pl::Waitable *objs[1] = {&w};
  if (pl::WaitObjects(1, objs, false, timeout) != WAIT_OBJECT_0) {
    SetLastError(ERROR_SEM_TIMEOUT);
    return FALSE;
  }
  pl::StoreGuard g;
  pl::StoreObj *no = pl::StoreObject(n);
  if (no->kind != static_cast<uint32_t>(pl::StoreKind::PipeName) || no->gen != gen) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

PLAPI BOOL WINAPI WaitNamedPipeA(LPCSTR lpNamedPipeName, DWORD nTimeOut) {
  std::u16string w = pl::AnsiToWide(lpNamedPipeName);
  return WaitNamedPipeW(w.c_str(), nTimeOut);
}

PLAPI BOOL WINAPI GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId) {
  if (!PipeOf<PipeServer>(Pipe)) {
    return FALSE;
  }
  uint32_t pid;
  if (!ClientProcessId || !pl::PipePeerCredentials(Pipe, &pid, nullptr, nullptr)) {
    return FALSE;
  }
  *ClientProcessId = pid;
  return TRUE;
}

PLAPI BOOL WINAPI GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId) {
  if (!PipeOf<PipeClient>(Pipe)) {
    return FALSE;
  }
  uint32_t pid;
  if (!ServerProcessId || !pl::PipePeerCredentials(Pipe, &pid, nullptr, nullptr)) {
    return FALSE;
  }
  *ServerProcessId = pid;
  return TRUE;
}

PLAPI BOOL WINAPI CancelSynchronousIo(HANDLE hThread) {
  auto t = pl::ThreadOfHandle(hThread);
  if (!t) {
    return FALSE;
  }
  int fd = t->cancelFd.load();
  if (!t->inIo.load() || fd < 0) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  uint64_t one = 1;
  t->cancelPending.store(true);
  (void)!osWrite(fd, &one, sizeof one);
  return TRUE;
}
