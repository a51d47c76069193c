/*
 * netos.h - what the sockets library asks of the host: UDP sockets on
 * loopback, readiness, and the text forms of addresses, in types of its
 * own so that the Windows side (winsock2.h) and the host side (the
 * host's socket headers) never meet in one source file.
 *
 * Every host call goes through the library's system-call table
 * (pl/syscalls.h: socket, bind, sendto, recvfrom, close, poll, ioctl,
 * setsockopt, getsockname), so tests can fail them.
 */
#ifndef PL_NET_NETOS_H
#define PL_NET_NETOS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace netos {

/* A socket address. */
struct Address {
  bool v6 = false;        /* IPv6 (16 bytes) rather than IPv4 (4)   */
  uint8_t bytes[16] = {}; /* the address, network order             */
  uint16_t port = 0;      /* the port, host order                   */
  uint32_t scope = 0;     /* IPv6 scope id                          */
};

/* A socket to wait on. */
struct PollItem {
  int fd;                 /* the socket                              */
  bool wantRead;          /* wait for a datagram                     */
  bool wantWrite;         /* wait for room to send                   */
  bool readable = false;  /* answer: a datagram (or an error) waits  */
  bool writable = false;  /* answer: a send would not block          */
};

/* A non-blocking UDP socket (IPv6 only for v6); the descriptor or -errno. */
int Open(bool v6);
int Close(int fd);
/* 0 or -errno. */
int Bind(int fd, const Address &a);
int LocalAddress(int fd, Address *a);
/* Bytes sent or -errno. */
long SendTo(int fd, const void *buf, size_t n, const Address &to);
/* Bytes copied or -errno; *whole gets the datagram's full length. */
long RecvFrom(int fd, void *buf, size_t n, bool peek, Address *from, size_t *whole);
/* Bytes of the next datagram (0 when none), or -errno. */
long NextDatagramSize(int fd);
int SetLinger(int fd, bool on, int seconds);
int SetReuseAddress(int fd, bool on);
/* SO_RCVBUF (receive) or SO_SNDBUF; 0 or -errno. */
int SetBufferSize(int fd, bool receive, int bytes);
int GetBufferSize(int fd, bool receive, int *bytes);
/* Waits up to timeoutMs of real time (-1: none); answers the number of
 * ready items or -errno. */
int Poll(PollItem *items, size_t n, int timeoutMs);
/* The Windows sockets error for -errno. */
int WsaError(int negErrno);
/* Is -errno "would block"? */
bool WouldBlock(int negErrno);

/* Strict text forms: dotted IPv4 ("1.2.3.4") and IPv6 (RFC 4291). */
bool ParseV4(const char *text, uint8_t out[4]);
bool ParseV6(const char *text, uint8_t out[16]);
std::string FormatV4(const uint8_t a[4]);
std::string FormatV6(const uint8_t a[16]);

}  // namespace netos

#endif /* PL_NET_NETOS_H */
