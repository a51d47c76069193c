/*
 * transport.cpp - window messages between the processes of a machine root.
 *
 * Each process that owns a window listens on a Unix stream socket of the
 * run directory, run/wm/<pid>.sock (a root too long for a socket address
 * reaches it as pl/sockpath.h says).  A sender looks the target window up in the window table,
 * connects once to the owner's socket and writes frames; a reader thread
 * per connection on each side turns frames into queue entries (receiver)
 * or answers (sender).  The receiver learns the sender's process and user
 * from the socket (pl::SocketPeerCredentials), never from the frame.
 *
 * Frame: a fixed header (below) and `payload` bytes: the bytes of a
 * WM_COPYDATA, the UTF-16 text of a WM_SETTEXT / WM_SETTINGCHANGE, or
 * the text a WM_GETTEXT answers.  No pointer crosses: a message that
 * carries one is refused by the sender and again by the receiver.
 */
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "pl/sockpath.h"
#include "pl/stream.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "queue_internal.h"
#include "wmframe.h"
#include "user_internal.h"

namespace {

using namespace pl::user::frame;

pl::SysCall g_sys[] = {
    {"socket", (void *)&::socket, nullptr}, {"bind", (void *)&::bind, nullptr},
    {"listen", (void *)&::listen, nullptr}, {"accept4", (void *)&::accept4, nullptr},
    {"connect", (void *)&::connect, nullptr}, {"send", (void *)&::send, nullptr},
    {"recv", (void *)&::recv, nullptr},     {"close", (void *)&::close, nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"chmod", (void *)&::chmod, nullptr},   {"mkdir", (void *)&::mkdir, nullptr},
    {"shutdown", (void *)&::shutdown, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osBind ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[1].current)
#define osListen ((int (*)(int, int))g_sys[2].current)
#define osAccept4 ((int (*)(int, struct sockaddr *, socklen_t *, int))g_sys[3].current)
#define osConnect ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[4].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[5].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[6].current)
#define osClose ((int (*)(int))g_sys[7].current)
#define osUnlink ((int (*)(const char *))g_sys[8].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[9].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[10].current)
#define osShutdown ((int (*)(int, int))g_sys[11].current)

/* A connection to another process (either direction). */
struct Conn {
  int fd = -1;
  std::mutex wmu;                /* one frame at a time                 */
  pl::MessageOrigin peer{};      /* the process at the other end        */
  std::mutex pmu;                /* guards pending                      */
  struct Pending {
    std::shared_ptr<pl::user::PendingReply> reply;
    std::vector<BYTE> payload;   /* bytes of the answer                 */
  };
  std::map<uint32_t, std::shared_ptr<Pending>> pending;
  std::atomic<bool> closed{false};
  ~Conn() {
    if (fd >= 0) {
      osClose(fd);
    }
  }
};

struct Transport {
  std::mutex mu;                                    /* guards all below */
  bool listening = false;
  std::map<uint32_t, std::shared_ptr<Conn>> out;    /* by peer pid      */
  uint32_t nextId = 1;
};

Transport &T() {
  static auto *t = new Transport;
  return *t;
}

/* The socket of process pid's listener. */
std::string ListenerName(uint32_t pid) { return std::to_string(pid) + ".sock"; }

bool WriteAll(int fd, const void *p, size_t n) {
  const char *c = static_cast<const char *>(p);
  while (n > 0) {
    ssize_t w = osSend(fd, c, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return false;
    }
    c += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, void *p, size_t n) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    ssize_t r = osRecv(fd, c, n, 0);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteFrame(Conn &c, const FrameHdr &h, const void *payload) {
  std::lock_guard<std::mutex> lk(c.wmu);
  return WriteAll(c.fd, &h, sizeof h) && (h.payload == 0 || WriteAll(c.fd, payload, h.payload));
}

/* Reads one frame; false at the end of the connection or on a frame that
 * breaks the format (the connection is then dropped). */
bool ReadFrame(Conn &c, FrameHdr *h, std::vector<BYTE> *payload) {
  if (!ReadAll(c.fd, h, sizeof *h) || h->magic != kFrameMagic || h->payload > kMaxPayload) {
    return false;
  }
  payload->resize(h->payload);
  return h->payload == 0 || ReadAll(c.fd, payload->data(), h->payload);
}

void CloseConn(const std::shared_ptr<Conn> &c) {
  if (c->closed.exchange(true)) {
    return;
  }
  osShutdown(c->fd, SHUT_RDWR);
  std::map<uint32_t, std::shared_ptr<Conn::Pending>> pending;
  {
    std::lock_guard<std::mutex> lk(c->pmu);
    pending.swap(c->pending);
  }
  for (auto &p : pending) {
    pl::user::CompletePendingReply(p.second->reply, 0, ERROR_INVALID_WINDOW_HANDLE);
  }
}

/* Receiving side: one connection from another process. */
void ServeConnection(std::shared_ptr<Conn> c) {
  FrameHdr h;
  std::vector<BYTE> payload;
  while (ReadFrame(*c, &h, &payload)) {
    bool marshalled;
    bool pointer = pl::user::PointerMessage(h.msg, &marshalled);
    HWND target = pl::user::HwndOf(h.hwnd);
    bool ok = false;
    if (h.kind == kPost && !pointer) {
      ok = pl::user::DeliverToThread(h.tid, target, h.msg, static_cast<WPARAM>(h.wp), static_cast<LPARAM>(h.lp),
                                     c->peer, {}, 0, nullptr);
    } else if ((h.kind == kSend || h.kind == kNotify) && h.hwnd != 0 && (!pointer || marshalled) &&
               !(h.msg == WM_GETTEXT && h.wp > kMaxGetText)) {
      uint32_t id = h.id;
      bool notify = h.kind == kNotify;
      std::weak_ptr<Conn> wc = c;
      pl::user::PeerReply reply = [wc, id, notify](LRESULT r, bool done, const std::vector<BYTE> &out) {
        auto conn = wc.lock();
        if (!conn || notify) {
          return;
        }
        FrameHdr rh{kFrameMagic, kReply, id, 0, 0, 0, done ? 0u : static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE),
                    static_cast<uint32_t>(out.size()), 0, static_cast<int64_t>(r), 0};
        WriteFrame(*conn, rh, out.data());
      };
      ok = pl::user::DeliverToThread(h.tid, target, h.msg, static_cast<WPARAM>(h.wp), static_cast<LPARAM>(h.lp),
                                     c->peer, std::move(payload), static_cast<ULONG_PTR>(h.extra), reply);
      payload.clear();
      if (ok) {
        continue;
      }
    } else if (h.kind == kReply) {
      continue; /* answers come only on connections this side opened */
    }
    if (!ok && h.kind == kSend) {
      DWORD err = pointer && !marshalled ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE;
      FrameHdr rh{kFrameMagic, kReply, h.id, 0, 0, 0, static_cast<uint32_t>(err), 0, 0, 0, 0};
      WriteFrame(*c, rh, nullptr);
    }
  }
  CloseConn(c);
}

/* Sending side: answers on a connection this process opened. */
void ReadReplies(std::shared_ptr<Conn> c, uint32_t pid) {
  FrameHdr h;
  std::vector<BYTE> payload;
  while (ReadFrame(*c, &h, &payload)) {
    if (h.kind != kReply) {
      continue;
    }
    std::shared_ptr<Conn::Pending> p;
    {
      std::lock_guard<std::mutex> lk(c->pmu);
      auto it = c->pending.find(h.id);
      if (it == c->pending.end()) {
        continue; /* the sender gave up waiting */
      }
      p = it->second;
      c->pending.erase(it);
    }
    p->payload = std::move(payload);
    payload.clear();
    pl::user::CompletePendingReply(p->reply, static_cast<LRESULT>(h.lp), h.flags);
  }
  {
    std::lock_guard<std::mutex> lk(T().mu);
    auto it = T().out.find(pid);
    if (it != T().out.end() && it->second == c) {
      T().out.erase(it);
    }
  }
  CloseConn(c);
}

/* The connection to process pid, opened on first use; nullptr with
 * ERROR_INVALID_WINDOW_HANDLE when that process no longer listens. */
std::shared_ptr<Conn> Connection(uint32_t pid) {
  std::lock_guard<std::mutex> lk(T().mu);
  auto it = T().out.find(pid);
  if (it != T().out.end() && !it->second->closed) {
    return it->second;
  }
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  pl::SocketPath a("run/wm", ListenerName(pid));
  if (!a.ok() || osConnect(fd, a.Address(), a.Length()) != 0) {
    osClose(fd);
    /* Nobody listens: the owner is gone, and its windows with it. */
    pl::user::TableRemoveProcess(pid);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->peer = pl::MessageOrigin{true, pid, 0};
  T().out[pid] = c;
  std::thread(ReadReplies, c, pid).detach();
  return c;
}

void Listen(int fd) {
  for (;;) {
    int cfd = osAccept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        continue;
      }
      return;
    }
    uint32_t pid, uid, gid;
    if (!pl::SocketPeerCredentials(cfd, &pid, &uid, &gid)) {
      osClose(cfd);
      continue;
    }
    auto c = std::make_shared<Conn>();
    c->fd = cfd;
    c->peer = pl::MessageOrigin{true, pid, uid};
    std::thread(ServeConnection, c).detach();
  }
}

/* Builds the frame of a message; false (with a last error) when it
 * cannot cross. */
bool BuildFrame(const pl::user::SharedWnd &to, UINT msg, WPARAM wp, LPARAM lp, bool unicode, uint32_t kind,
                FrameHdr *h, std::vector<BYTE> *payload) {
  *h = FrameHdr{kFrameMagic, kind, 0, to.hwnd, to.tid, msg, 0, 0, static_cast<uint64_t>(wp),
                static_cast<int64_t>(lp), 0};
  bool marshalled;
  if (!pl::user::PointerMessage(msg, &marshalled)) {
    return true;
  }
  if (!marshalled || kind == kPost) {
    SetLastError(kind == kPost ? ERROR_MESSAGE_SYNC_ONLY : ERROR_INVALID_PARAMETER);
    return false;
  }
  h->lp = 0;
  switch (msg) {
    case WM_COPYDATA: {
      auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lp);
      if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      h->extra = cds->dwData;
      const BYTE *b = static_cast<const BYTE *>(cds->lpData);
      payload->assign(b, b + cds->cbData);
      break;
    }
    case WM_SETTEXT:
    case WM_WININICHANGE: {
      if (lp) {
        std::u16string t = unicode ? std::u16string(pl::U16View(reinterpret_cast<LPCWSTR>(lp)))
                                   : pl::AnsiToWide(reinterpret_cast<const char *>(lp));
        auto *b = reinterpret_cast<const BYTE *>(t.data());
        payload->assign(b, b + t.size() * 2);
        h->extra = 1;
      }
      break;
    }
    default: /* WM_GETTEXT: the answer brings the text */
      break;
  }
  h->payload = static_cast<uint32_t>(payload->size());
  return true;
}

}  // namespace

namespace pl::user {

bool EnsureListener() {
  std::lock_guard<std::mutex> lk(T().mu);
  if (T().listening) {
    return true;
  }
  osMkdir(pl::RootPath("run").c_str(), 0777);
  std::string dir = pl::RootPath("run/wm");
  osMkdir(dir.c_str(), 0777);
  osChmod(dir.c_str(), 01777);
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return false;
  }
  pl::SocketPath a("run/wm", ListenerName(GetCurrentProcessId()));
  if (a.ok()) {
    osUnlink(a.Path()); /* a dead process of the same pid left it */
  }
  if (!a.ok() || osBind(fd, a.Address(), a.Length()) != 0 || osListen(fd, 64) != 0) {
    osClose(fd);
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return false;
  }
  /* Every process of the desktop may send messages, as on Windows; the
   * receiver learns who sent each one. */
  osChmod(a.Path(), 0666);
  std::thread(Listen, fd).detach();
  T().listening = true;
  return true;
}

bool RemotePost(const SharedWnd &to, UINT msg, WPARAM wp, LPARAM lp) {
  FrameHdr h;
  std::vector<BYTE> payload;
  if (!BuildFrame(to, msg, wp, lp, true, kPost, &h, &payload)) {
    return false;
  }
  std::shared_ptr<Conn> c = Connection(to.pid);
  if (!c) {
    return false;
  }
  if (!WriteFrame(*c, h, payload.data())) {
    CloseConn(c);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

bool RemoteSend(const SharedWnd &to, UINT msg, WPARAM wp, LPARAM lp, bool unicode, DWORD timeoutMs, bool notify,
                LRESULT *result) {
  FrameHdr h;
  std::vector<BYTE> payload;
  if (!BuildFrame(to, msg, wp, lp, unicode, notify ? kNotify : kSend, &h, &payload)) {
    return false;
  }
  if (msg == WM_GETTEXT) {
    if (wp > kMaxGetText) {
      h.wp = wp = kMaxGetText;
    }
  }
  std::shared_ptr<Conn> c = Connection(to.pid);
  if (!c) {
    return false;
  }
  auto p = std::make_shared<Conn::Pending>();
  if (!notify) {
    p->reply = NewPendingReply();
    std::lock_guard<std::mutex> lk(T().mu);
    h.id = T().nextId++;
  }
  if (!notify) {
    std::lock_guard<std::mutex> lk(c->pmu);
    c->pending[h.id] = p;
  }
  if (!WriteFrame(*c, h, payload.data())) {
    CloseConn(c);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (notify) {
    return true;
  }
  if (c->closed) {
    CompletePendingReply(p->reply, 0, ERROR_INVALID_WINDOW_HANDLE);
  }
  if (!AwaitPendingReply(p->reply, timeoutMs, result)) {
    std::lock_guard<std::mutex> lk(c->pmu);
    c->pending.erase(h.id);
    return false;
  }
  if (msg == WM_GETTEXT && lp && wp > 0) {
    /* Copy the answer into the caller's buffer, in its character set. */
    std::u16string t(reinterpret_cast<const char16_t *>(p->payload.data()), p->payload.size() / 2);
    if (unicode) {
      size_t n = std::min<size_t>(t.size(), wp - 1);
      memcpy(reinterpret_cast<WCHAR *>(lp), t.data(), n * 2);
      reinterpret_cast<WCHAR *>(lp)[n] = 0;
      *result = static_cast<LRESULT>(n);
    } else {
      std::string a = pl::WideToAnsi(t);
      size_t n = std::min<size_t>(a.size(), wp - 1);
      memcpy(reinterpret_cast<char *>(lp), a.data(), n);
      reinterpret_cast<char *>(lp)[n] = 0;
      *result = static_cast<LRESULT>(n);
    }
  }
  return true;
}

}  // namespace pl::user
