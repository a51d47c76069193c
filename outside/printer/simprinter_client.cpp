/*
 * simprinter_client.cpp - the Unix-socket test client of the simulated
 * printer.
 */
#include "simprinter_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace simp {

namespace {
bool Io(int fd, void *p, size_t n, bool out) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    ssize_t k = out ? ::send(fd, c, n, MSG_NOSIGNAL) : ::recv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}
}  // namespace

UsbClient::~UsbClient() { Close(); }

bool UsbClient::Connect(const std::string &path) {
  Close();
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    Close();
    return false;
  }
  return true;
}

void UsbClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UsbClient::Request(char op, const std::string &payload, uint32_t *head, std::string *body, bool counted) {
  if (fd_ < 0) return false;
  uint32_t len = uint32_t(payload.size());
  if (!Io(fd_, &op, 1, true) || !Io(fd_, &len, 4, true) ||
      (len && !Io(fd_, const_cast<char *>(payload.data()), len, true)) || !Io(fd_, head, 4, false)) {
    Close();
    return false;
  }
  if (counted) {
    body->assign(*head, '\0');
    if (*head && !Io(fd_, body->data(), *head, false)) {
      Close();
      return false;
    }
  }
  return true;
}

long UsbClient::Write(const std::string &data) {
  uint32_t taken = 0;
  return Request('W', data, &taken, nullptr, false) ? long(taken) : -1;
}

bool UsbClient::Read(uint32_t max, std::string *out) {
  uint32_t n = 0;
  return Request('R', std::string(reinterpret_cast<char *>(&max), 4), &n, out, true);
}

bool UsbClient::DeviceId(std::string *out) {
  uint32_t n = 0;
  return Request('I', "", &n, out, true);
}

bool UsbClient::EndJob() {
  uint32_t n = 0;
  return Request('E', "", &n, nullptr, false);
}

}  // namespace simp
