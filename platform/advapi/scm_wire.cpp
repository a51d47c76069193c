/*
 * scm_wire.cpp - frames and fields of the service control manager's
 * socket (scm_wire.h).
 */
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "pl/le.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "scm_wire.h"

namespace {

// Carries the manager's messages over a byte stream. Writer and Reader turn values into a body and
// back, SendFrame and ReceiveFrame add and check the length in front, and SendAll and RecvAll make
// up for short transfers. Call joins these into one request and reply for a client, while the
// server uses the frame functions itself. Reader keeps a failure once it has one, so callers can
// read several fields and test the result a single time at the end.
pl::SysCall g_sys[] = {
    {"socket", (void *)&::socket, nullptr},
    {"connect", (void *)&::connect, nullptr},
    {"send", (void *)&::send, nullptr},
    {"recv", (void *)&::recv, nullptr},
    {"poll", (void *)&::poll, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osConnect ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[1].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[2].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[3].current)
#define osPoll ((int (*)(struct pollfd *, nfds_t, int))g_sys[4].current)
#define osClose ((int (*)(int))g_sys[5].current)

// MSG_NOSIGNAL turns a write to a closed peer into a failed call rather than a SIGPIPE, which by
// default ends the process.
bool SendAll(int fd, const char *p, size_t n) {
  while (n) {
    ssize_t k = osSend(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The timeout bounds each wait, not the whole read: with 5000 ms, a peer that sends a byte every 4
// seconds does not run into it. A close by the peer arrives as 0 bytes and is a failure too.
bool RecvAll(int fd, char *p, size_t n, int timeoutMs) {
  while (n) {
    if (timeoutMs >= 0) {
      struct pollfd pf = {fd, POLLIN, 0};
      int r = osPoll(&pf, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    ssize_t k = osRecv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

namespace pl::scm {

Writer &Writer::U32(uint32_t v) {
  unsigned char x[4];
  pl_put32(x, v);
  b.append(reinterpret_cast<char *>(x), 4);
  return *this;
}

// Counts units, not characters, so a surrogate pair is 2. "ab" becomes 02 00 00 00 61 00 62 00.
Writer &Writer::Text(std::u16string_view s) {
  U32(static_cast<uint32_t>(s.size()));
  for (char16_t c : s) {
    unsigned char x[2];
    pl_put16(x, c);
    b.append(reinterpret_cast<char *>(x), 2);
  }
  return *this;
}

Writer &Writer::List(const std::vector<std::u16string> &l) {
  U32(static_cast<uint32_t>(l.size()));
  for (const auto &s : l) Text(s);
  return *this;
}

// Reader::Status reads the seven values in this same order; change both together.
Writer &Writer::Status(const SERVICE_STATUS &s) {
  return U32(s.dwServiceType).U32(s.dwCurrentState).U32(s.dwControlsAccepted).U32(s.dwWin32ExitCode)
      .U32(s.dwServiceSpecificExitCode).U32(s.dwCheckPoint).U32(s.dwWaitHint);
}

// at never passes b.size(), so the subtraction cannot wrap. After a failure each further read
// gives 0 and moves nothing.
uint32_t Reader::U32() {
  if (!ok || b.size() - at < 4) {
    ok = false;
    return 0;
  }
  uint32_t v = pl_get32(reinterpret_cast<const unsigned char *>(b.data() + at));
  at += 4;
  return v;
}

std::u16string Reader::Text() {
  uint32_t n = U32();
  // Checked before reserve, so a false count costs no memory: with 16 bytes left, a count of 8
  // passes and 9 fails.
  if (!ok || n > (b.size() - at) / 2) {
    ok = false;
    return u"";
  }
  std::u16string s;
  s.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    s += static_cast<char16_t>(pl_get16(reinterpret_cast<const unsigned char *>(b.data() + at)));
    at += 2;
  }
  return s;
}

std::vector<std::u16string> Reader::List() {
  uint32_t n = U32();
  std::vector<std::u16string> l;
  /* Each text takes at least its 4-byte count. */
  if (!ok || n > (b.size() - at) / 4) {
    ok = false;
    return l;
  }
  for (uint32_t i = 0; i < n && ok; ++i) l.push_back(Text());
  return l;
}

SERVICE_STATUS Reader::Status() {
  SERVICE_STATUS s;
  s.dwServiceType = U32();
  s.dwCurrentState = U32();
  s.dwControlsAccepted = U32();
  s.dwWin32ExitCode = U32();
  s.dwServiceSpecificExitCode = U32();
  s.dwCheckPoint = U32();
  s.dwWaitHint = U32();
  return s;
}

std::string SocketPath() { return RootPath("run/scm.sock"); }

int ConnectManager(DWORD *err) {
  std::string path = SocketPath();
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) {
    *err = ERROR_FILENAME_EXCED_RANGE;
    return -1;
  }
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = ErrnoToError(errno);
    return -1;
  }
  if (osConnect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0) {
    osClose(fd);
    *err = RPC_S_SERVER_UNAVAILABLE;
    return -1;
  }
  return fd;
}

bool SendFrame(int fd, const std::string &body) {
  // Refused before a byte is written, so the connection stays in step for the next frame.
  if (body.size() > kMaxFrame) {
    return false;
  }
  unsigned char len[4];
  pl_put32(len, static_cast<uint32_t>(body.size()));
  std::string f(reinterpret_cast<char *>(len), 4);
  f += body;
  return SendAll(fd, f.data(), f.size());
}

bool ReceiveFrame(int fd, std::string *body, int timeoutMs) {
  unsigned char len[4];
  if (!RecvAll(fd, reinterpret_cast<char *>(len), 4, timeoutMs)) {
    return false;
  }
  uint32_t n = pl_get32(len);
  // Tested before the buffer is made, so a length field cannot claim more than 1 MiB.
  if (n > kMaxFrame) {
    return false;
  }
  body->assign(n, '\0');
  return RecvAll(fd, body->data(), n, timeoutMs);
}

void CloseSocket(int fd) {
  if (fd >= 0) {
    osClose(fd);
  }
}

DWORD Call(int fd, const Writer &request, Reader *reply) {
  std::string body;
  // On failure here *reply is left as it was. A body shorter than the 4-byte error gives the same
  // code through reply->ok.
  if (!SendFrame(fd, request.b) || !ReceiveFrame(fd, &body)) {
    return RPC_S_CALL_FAILED;
  }
  *reply = Reader(std::move(body));
  DWORD err = reply->U32();
  return reply->ok ? err : RPC_S_CALL_FAILED;
}

}  // namespace pl::scm
