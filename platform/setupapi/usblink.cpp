/*
 * usblink.cpp - the link to a simulated USB printer (usblink.h).
 */
#include "usblink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kernel32.h"
#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"socket", reinterpret_cast<void *>(&::socket), nullptr},
    {"connect", reinterpret_cast<void *>(&::connect), nullptr},
    {"send", reinterpret_cast<void *>(&::send), nullptr},
    {"recv", reinterpret_cast<void *>(&::recv), nullptr},
    {"close", reinterpret_cast<void *>(&::close), nullptr},
    {"poll", reinterpret_cast<void *>(&::poll), nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osConnect ((int (*)(int, const sockaddr *, socklen_t))g_sys[1].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[2].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[3].current)
#define osClose ((int (*)(int))g_sys[4].current)
#define osPoll ((int (*)(pollfd *, nfds_t, int))g_sys[5].current)

/* Largest piece asked or offered in one request. */
constexpr uint32_t kMaxPiece = 1u << 20;

/* Moves all n bytes; reads wait at most kAnswerTimeoutMs for each piece. */
bool Io(int fd, void *p, size_t n, bool out) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    if (!out) {
      pollfd pf{fd, POLLIN, 0};
      if (osPoll(&pf, 1, usblink::kAnswerTimeoutMs) <= 0) return false;
    }
    ssize_t k = out ? osSend(fd, c, n, MSG_NOSIGNAL) : osRecv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}

/* One request; *head gets the answer's word, body (when given) its bytes,
 * at most `max`. */
bool Request(int fd, char op, const void *payload, uint32_t len, uint32_t *head, std::string *body, uint32_t max) {
  if (!Io(fd, &op, 1, true) || !Io(fd, &len, 4, true) || (len && !Io(fd, const_cast<void *>(payload), len, true)) ||
      !Io(fd, head, 4, false)) {
    return false;
  }
  if (!body) return true;
  if (*head > max) return false; /* more than was asked: a broken peer */
  body->assign(*head, '\0');
  return *head == 0 || Io(fd, body->data(), *head, false);
}

}  // namespace

namespace usblink {

int Connect(const std::string &socket) {
  sockaddr_un a{};
  if (socket.empty() || socket.size() >= sizeof a.sun_path) return -1;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, socket.c_str(), socket.size() + 1);
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (osConnect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    osClose(fd);
    return -1;
  }
  return fd;
}

bool DeviceId(int fd, std::string *out, uint32_t max) {
  uint32_t head = 0;
  return Request(fd, 'I', nullptr, 0, &head, out, max);
}

Link::~Link() {
  if (fd_ >= 0) osClose(fd_);
}

bool Link::Read(void *buf, DWORD n, DWORD *got) {
  *got = 0;
  for (int round = 0; round < 2; ++round) {
    uint32_t max = std::min<uint32_t>(n, kMaxPiece), head = 0;
    std::string data;
    if (!Request(fd_, 'R', &max, 4, &head, &data, max)) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    if (!data.empty()) {
      std::memcpy(buf, data.data(), data.size());
      *got = DWORD(data.size());
      return true;
    }
    if (round == 0) Sleep(kLinkTimeoutMs);
  }
  return true;
}

bool Link::Write(const void *buf, DWORD n, DWORD *put) {
  *put = 0;
  const BYTE *p = static_cast<const BYTE *>(buf);
  ULONGLONG idleSince = GetTickCount64();
  while (*put < n) {
    uint32_t piece = std::min<uint32_t>(n - *put, kMaxPiece), taken = 0;
    if (!Request(fd_, 'W', p + *put, piece, &taken, nullptr, 0) || taken > piece) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    *put += taken;
    if (taken) {
      idleSince = GetTickCount64();
      continue;
    }
    if (GetTickCount64() - idleSince >= kWriteTimeoutMs) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    Sleep(10);
  }
  return true;
}

}  // namespace usblink
