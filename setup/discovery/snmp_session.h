/*
 * snmp_session.h - one SNMPv1 GetRequest over UDP and the answers it gets
 * within the time-out: the discovery wizard's SNMP session.
 *
 * A session is made for one request: SetTarget names the destination (a
 * unicast address, "255.255.255.255" or "ff02::1"), the object and the
 * expected value type; Exchange sends the request to port 161 and
 * collects answers until 2 seconds of silence (at most 64, sorted by
 * their source address text; a unicast ends at the first).
 *
 * An answer is stored only when it is a GetResponse carrying this
 * exchange's request id (a fresh nonzero number per exchange), an error
 * status of 0 and a first value of the expected type; to a unicast, only
 * when it comes from the destination's address and port.
 */
#ifndef SETUP_DISCOVERY_SNMP_SESSION_H
#define SETUP_DISCOVERY_SNMP_SESSION_H

#include <stdint.h>

#include <memory>

#include "snmp_codec.h"
#include "winsock2.h"

/* One answer slot (520 bytes). */
struct SnmpAnswer {
  char source[256];   /* the sender's address, numeric text            */
  uint8_t value[256]; /* the value text, or a string value's raw bytes */
  int32_t integer;    /* an INTEGER value                              */
  uint32_t length;    /* the value's length in bytes                   */
};
static_assert(sizeof(SnmpAnswer) == 520, "SnmpAnswer");

/* Error codes a session leaves (ErrorCode). */
constexpr int kSnmpErrSocket = 1;      /* socket error, or the library did not start */
constexpr int kSnmpErrBind = 4;        /* bind failed                                */
constexpr int kSnmpErrTimeout = 5;     /* timed out                                  */
constexpr int kSnmpErrNotSent = 10;    /* the request was not sent                   */
constexpr int kSnmpErrNoHostName = 40; /* the own host name cannot be read           */
constexpr int kSnmpErrNoHost = 41;     /* the own host name does not resolve         */
/* Error details (ErrorDetail): after a send, after a receive. */
constexpr int kSnmpDetailSend = 10, kSnmpDetailReceive = 11;

class CSnmpSession {
 public:
  /* Starts the sockets library (version 1.1). */
  CSnmpSession();
  ~CSnmpSession();
  CSnmpSession(const CSnmpSession &) = delete;
  CSnmpSession &operator=(const CSnmpSession &) = delete;

  /* Destination (empty: the IPv4 broadcast), object identifier text and
   * expected value tag; learns the own host name and IPv4 address.  0, or
   * -1 with error code 40 or 41. */
  int SetTarget(const char *destination, const char *oid, uint8_t expectedType);
  /* Sends the request and collects the answers.  0 when at least one
   * answer with a value was stored, else -1 (the error code says why). */
  int Exchange();

  int AnswerCount() const { return answerCount_; }
  const SnmpAnswer &Answer(int i) const { return answers_[i]; }
  /* The own IPv4 address (network order) and host name up to its first ".". */
  const uint8_t *OwnAddress() const { return ownAddress_; }
  const char *OwnHostName() const { return hostName_; }
  int ErrorCode() const { return sock_.error; }
  int ErrorDetail() const { return sock_.detail; }
  /* The request id of the last exchange. */
  int32_t RequestId() const { return request_->pdu.requestId; }

 private:
  /* The socket record. */
  struct Socket {
    SOCKET socket = INVALID_SOCKET; /* the open socket                      */
    int32_t error = 0;              /* error code (kSnmpErr*)                */
    int32_t detail = 0;             /* error detail                          */
    uint16_t port = 161;            /* destination port                      */
    char destination[256] = {};     /* destination text                      */
    SOCKADDR_STORAGE address = {};  /* the destination as resolved (128 bytes) */
  };

  bool OpenSocket();
  void CloseSocket();
  void BuildRequest();
  bool SendRequest();
  /* One datagram into the buffer: 0 with *got set (0: none yet), or an
   * error code (5 on the time-out). */
  int ReceiveOne(size_t *got, SOCKADDR_STORAGE *from, int *fromLen);
  void ReceiveAnswers();
  bool IsGroupDestination() const;
  bool FromDestination(const SOCKADDR_STORAGE &from) const;
  void SortAnswers();

  bool started_ = false;                  /* WSAStartup succeeded             */
  Socket sock_;                           /* the socket record                */
  char hostName_[256] = {};               /* own host name up to its first "." */
  uint8_t ownAddress_[4] = {};            /* own IPv4 address, network order  */
  char oid_[256] = {};                    /* the object identifier text       */
  uint8_t expectedType_ = 0;              /* the expected value tag           */
  std::unique_ptr<SnmpMessage> request_;  /* the request                      */
  std::unique_ptr<SnmpMessage> answer_;   /* the last answer                  */
  uint8_t buffer_[2048] = {};             /* send and receive buffer          */
  size_t encodedLength_ = 0;              /* bytes of the encoded request     */
  SnmpAnswer answers_[65] = {};           /* the answers                      */
  int answerCount_ = 0;                   /* answers stored                   */
  int gotValue_ = 0;                      /* an answer with a value was stored */
};

/* The plain exchange sort of whole slots by source text (byte order; a
 * text that is a prefix of the other keeps its place). */
void SortSnmpAnswers(SnmpAnswer *slots, int count);

#endif /* SETUP_DISCOVERY_SNMP_SESSION_H */
