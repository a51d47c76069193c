/*
 * snmp_session.cpp - CSnmpSession (snmp_session.h): the socket's set-up,
 * one request out, the answers in, and their order.
 */
#include "snmp_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ws2tcpip.h"

namespace {

constexpr int kAttempts = 256;      /* receive attempts per exchange      */
constexpr int kMaxAnswers = 64;     /* answers kept per exchange          */
constexpr int kWaitPeriods = 2;     /* select periods before a time-out   */
constexpr LONG kPeriodSeconds = 1;  /* one select period                  */
constexpr size_t kSourceRoom = 128; /* bytes of a source address          */

/* A fresh nonzero request id. */
int32_t FreshRequestId() {
  static std::random_device device;
  int32_t id;
  do {
    id = int32_t(device() & 0x7FFFFFFF);
  } while (id == 0);
  return id;
}

/* Copies at most 255 characters of s into a 256-byte field. */
void Put256(char (&field)[256], const char *s) {
  std::snprintf(field, sizeof field, "%s", s ? s : "");
}

/* Waits for the socket in periods of 1 second, at most 2; 0 when ready,
 * kSnmpErrTimeout, or kSnmpErrSocket when select fails. */
int WaitSocket(SOCKET s, bool forRead) {
  for (int period = 0; period < kWaitPeriods; ++period) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{kPeriodSeconds, 0};
    int rc = forRead ? select(0, &set, nullptr, nullptr, &tv) : select(0, nullptr, &set, nullptr, &tv);
    if (rc == SOCKET_ERROR) return kSnmpErrSocket;
    if (rc > 0) return 0;
  }
  return kSnmpErrTimeout;
}

}  // namespace

CSnmpSession::CSnmpSession() : request_(new SnmpMessage()), answer_(new SnmpMessage()) {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  if (!started_) sock_.error = kSnmpErrSocket;
}

CSnmpSession::~CSnmpSession() {
  CloseSocket();
  if (started_) WSACleanup();
}

int CSnmpSession::SetTarget(const char *destination, const char *oid, uint8_t expectedType) {
  Put256(oid_, oid);
  expectedType_ = expectedType;
  Put256(sock_.destination, destination && *destination ? destination : "255.255.255.255");
  sock_.port = 161;
  char name[257] = {};
  if (gethostname(name, sizeof name) != 0 || !name[0]) {
    sock_.error = kSnmpErrNoHostName;
    return -1;
  }
  std::string shortName(name);
  shortName = shortName.substr(0, shortName.find('.'));
  Put256(hostName_, shortName.c_str());
  hostent *h = gethostbyname(name);
  if (!h || !h->h_addr_list || !h->h_addr_list[0]) {
    sock_.error = kSnmpErrNoHost;
    return -1;
  }
  std::memcpy(ownAddress_, h->h_addr_list[0], 4);
  return 0;
}

bool CSnmpSession::IsGroupDestination() const {
  return std::strcmp(sock_.destination, "255.255.255.255") == 0 || std::strcmp(sock_.destination, "ff02::1") == 0;
}

bool CSnmpSession::OpenSocket() {
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  ADDRINFOA *list = nullptr;
  const std::string port = std::to_string(sock_.port);
  if (getaddrinfo(sock_.destination, port.c_str(), &hints, &list) != 0) {
    sock_.error = kSnmpErrSocket;
    return false;
  }
  const bool allNodes = std::strcmp(sock_.destination, "ff02::1") == 0;
  for (ADDRINFOA *a = list; a; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long on = 1;
    BOOL yes = TRUE;
    bool ok = ioctlsocket(s, FIONBIO, &on) == 0 &&
              setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&yes), sizeof yes) == 0;
    if (ok && allNodes) {
      /* The all-nodes search listens on the IPv6 port 161 of this host. */
      sockaddr_in6 any{};
      any.sin6_family = AF_INET6;
      any.sin6_port = htons(161);
      if (bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        sock_.error = kSnmpErrBind;
        sock_.detail = WSAGetLastError();
        ok = false;
      }
    }
    if (!ok) {
      closesocket(s);
      continue;
    }
    sock_.socket = s;
    std::memset(&sock_.address, 0, sizeof sock_.address);
    std::memcpy(&sock_.address, a->ai_addr, a->ai_addrlen < sizeof sock_.address ? a->ai_addrlen : sizeof sock_.address);
    break;
  }
  freeaddrinfo(list);
  if (sock_.socket == INVALID_SOCKET) {
    if (sock_.error == 0) sock_.error = kSnmpErrSocket;
    return false;
  }
  return true;
}

void CSnmpSession::CloseSocket() {
  if (sock_.socket == INVALID_SOCKET) return;
  u_long off = 0;
  ioctlsocket(sock_.socket, FIONBIO, &off);
  if (sock_.error != 0) {
    LINGER abortive{1, 0};
    setsockopt(sock_.socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
  }
  closesocket(sock_.socket);
  sock_.socket = INVALID_SOCKET;
}

void CSnmpSession::BuildRequest() {
  SnmpMessage &m = *request_;
  std::memset(&m, 0, sizeof m);
  m.version = 0;
  std::strcpy(m.community, "public");
  m.pduType = kPduGetRequest;
  m.pdu.requestId = FreshRequestId();
  m.pdu.count = 1;
  SnmpVarBind &b = m.pdu.bindings[0];
  char text[256];
  std::memcpy(text, oid_, sizeof text);
  size_t firstPart = 0;
  int arcs = 0;
  for (char *part = std::strtok(text, ". ,\t"); part && arcs < kSnmpMaxArcs; part = std::strtok(nullptr, ". ,\t")) {
    if (arcs == 0) firstPart = std::strlen(part);
    b.name.arcs[arcs++] = uint32_t(std::atol(part));
  }
  b.name.length = uint16_t(4 * arcs);
  b.type = expectedType_;
  b.length = uint16_t(firstPart);
  encodedLength_ = 0;
  SnmpBerEncode(m, buffer_, sizeof buffer_, &encodedLength_);
}

bool CSnmpSession::SendRequest() {
  sock_.detail = kSnmpDetailSend;
  int rc = sendto(sock_.socket, reinterpret_cast<const char *>(buffer_), int(encodedLength_), 0,
                  reinterpret_cast<const sockaddr *>(&sock_.address), int(sizeof sock_.address));
  if (rc != SOCKET_ERROR) return true;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    /* The wait runs, but the request counts as not sent either way. */
    sock_.error = WaitSocket(sock_.socket, false) == kSnmpErrTimeout ? kSnmpErrTimeout : 0;
  } else {
    sock_.error = kSnmpErrSocket;
  }
  return false;
}

int CSnmpSession::ReceiveOne(size_t *got, SOCKADDR_STORAGE *from, int *fromLen) {
  *got = 0;
  sock_.detail = kSnmpDetailReceive;
  *fromLen = int(kSourceRoom);
  int rc = recvfrom(sock_.socket, reinterpret_cast<char *>(buffer_), int(sizeof buffer_), 0,
                    reinterpret_cast<sockaddr *>(from), fromLen);
  if (rc > 0) {
    *got = size_t(rc);
    return 0;
  }
  if (rc == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return WaitSocket(sock_.socket, true);
  return kSnmpErrSocket; /* another failure, or an empty datagram */
}

bool CSnmpSession::FromDestination(const SOCKADDR_STORAGE &from) const {
  if (from.ss_family != sock_.address.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto &a = reinterpret_cast<const sockaddr_in &>(from), &b = reinterpret_cast<const sockaddr_in &>(sock_.address);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  const auto &a = reinterpret_cast<const sockaddr_in6 &>(from), &b = reinterpret_cast<const sockaddr_in6 &>(sock_.address);
  return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, 16) == 0;
}

void CSnmpSession::ReceiveAnswers() {
  std::memset(answer_.get(), 0, sizeof *answer_);
  gotValue_ = 0;
  int slot = 0;
  const bool group = IsGroupDestination();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    size_t got = 0;
    SOCKADDR_STORAGE from{};
    int fromLen = 0;
    const int rc = ReceiveOne(&got, &from, &fromLen);
    sock_.error = rc;
    if (rc == kSnmpErrTimeout) break;
    if (rc != 0 || got == 0) continue;
    /* Only this exchange's answer, from the destination of a unicast,
     * with no error and a value of the expected type, is stored. */
    if (SnmpBerDecode(answer_.get(), buffer_, got) != 0) continue;
    const SnmpMessage &m = *answer_;
    if (m.pduType != kPduGetResponse || m.pdu.requestId != request_->pdu.requestId) continue;
    if (!group && !FromDestination(from)) continue;
    if (m.pdu.errorStatus != 0 || m.pdu.count == 0 || m.pdu.bindings[0].type != expectedType_) continue;
    SnmpAnswer &a = answers_[slot];
    std::memset(&a, 0, sizeof a);
    char host[1025] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&from), fromLen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      Put256(a.source, host);
    } else if (from.ss_family == AF_INET) {
      Put256(a.source, inet_ntoa(reinterpret_cast<sockaddr_in &>(from).sin_addr));
    }
    const SnmpVarBind &v = m.pdu.bindings[0];
    if (expectedType_ == kTagOctetString) {
      a.length = v.length < sizeof a.value ? v.length : uint32_t(sizeof a.value);
      std::memcpy(a.value, v.value, a.length);
      gotValue_ = 1;
    } else if (expectedType_ == kTagOid || expectedType_ == kTagInteger) {
      const std::string text = FormatOidValue(v.value, v.length);
      std::snprintf(reinterpret_cast<char *>(a.value), sizeof a.value, "%s", text.c_str());
      a.length = uint32_t(std::strlen(reinterpret_cast<char *>(a.value)));
      if (expectedType_ == kTagInteger) a.integer = int32_t(std::atol(text.c_str()));
      gotValue_ = 1;
    }
    ++slot;
    if (slot == kMaxAnswers || !group) break;
  }
  answerCount_ = slot;
  SortSnmpAnswers(answers_, answerCount_);
}

int CSnmpSession::Exchange() {
  answerCount_ = 0;
  gotValue_ = 0;
  if (!started_) return -1;
  sock_.error = 0;
  sock_.detail = 0;
  if (!OpenSocket()) return -1;
  BuildRequest();
  const bool sent = SendRequest();
  ReceiveAnswers();
  if (!sent) sock_.error = kSnmpErrNotSent; /* the receive step ran all the same */
  CloseSocket();
  return gotValue_ ? 0 : -1;
}

void SortSnmpAnswers(SnmpAnswer *slots, int count) {
  /* a comes after b when the first differing byte before either ends is larger. */
  auto after = [](const char *a, const char *b) {
    for (size_t i = 0; a[i] && b[i]; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]);
    }
    return false;
  };
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (after(slots[i].source, slots[j].source)) {
        SnmpAnswer t = slots[i];
        slots[i] = slots[j];
        slots[j] = t;
      }
    }
  }
}
