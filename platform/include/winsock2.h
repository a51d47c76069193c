/*
 * winsock2.h - the sockets library of the platform layer (ws2_32.dll, also
 * loadable as wsock32.dll, whose exports forward here).
 *
 * What exists: WSAStartup and WSACleanup, UDP sockets of both families
 * (socket, closesocket, bind, sendto, recvfrom, select, ioctlsocket
 * FIONBIO, setsockopt/getsockopt, getsockname), the last error, the byte
 * order helpers, gethostname, gethostbyname, inet_addr and inet_ntoa.
 * getaddrinfo, freeaddrinfo and getnameinfo are in ws2tcpip.h.
 *
 * Nothing reaches beyond loopback (the machine profile's [Network]
 * section, documented in docs/ARCHITECTURE.md):
 *  - every destination passes the allowed-destination check
 *    (pl/destination.h, AllowedDestinations);
 *  - the IPv4 broadcast 255.255.255.255 is never sent: one copy goes to
 *    each of BroadcastPeers instead; the IPv6 all-nodes group ff02::1 the
 *    same way to each of MulticastPeers;
 *  - PortMap ("161=16161 ...") sends a well-known destination port to the
 *    port a loopback peer listens on, and a datagram from such a port is
 *    reported as coming from the well-known one;
 *  - a socket is only ever bound to loopback: the unspecified address
 *    binds 127.0.0.1 or ::1, a port below 1024 binds a free port, and an
 *    unbound socket that sends is bound to loopback first.
 * The resolver asks no name server: numeric texts, "localhost", the
 * computer name (the profile's own address, [Adapter] IPAddress, or
 * 127.0.0.1) and the hosts file C:\Windows\System32\drivers\etc\hosts of
 * the machine root; every other name fails at once with WSAHOST_NOT_FOUND.
 *
 * Names that the host's C library also has (socket, bind, select, ...)
 * are bound to symbols of the library's own (pl_ws2_NAME); GetProcAddress
 * still finds them by their Windows names.  A source file includes either
 * this header or the host's socket headers, never both.
 *
 * The C++ library brings in the host's declarations of select, fd_set,
 * timeval, u_long and gethostname in any source file.  This header takes
 * those two host headers in first and then gives the Windows names spellings
 * of their own (macros), so that either order of inclusion works and a
 * call of select or gethostname always reaches this library.
 */
#ifndef PL_WINSOCK2_H
#define PL_WINSOCK2_H

#include <sys/select.h>
#include <unistd.h>

#include "wintypes.h"
#include "winerror.h"

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET
#define u_long pl_u_long
#define fd_set pl_fd_set
#define timeval pl_timeval
#define select pl_ws2_select
#define gethostname pl_ws2_gethostname

/* The symbol a Windows sockets name is bound to in this library. */
#define PL_WS2(name) __asm__("pl_ws2_" #name)

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef ULONG u_long; /* 32-bit, as on Windows */

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

/* Address families and socket types (Windows values: AF_INET6 is 23). */
#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_INET6 AF_INET6
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41

/* Socket options. */
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define IPV6_V6ONLY 27

/* ioctlsocket commands. */
#define FIONBIO 0x8004667EL  /* u_long: nonzero = non-blocking */
#define FIONREAD 0x4004667FL /* u_long out: bytes of the next datagram */

/* Flags of sendto and recvfrom. */
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4

/* Special IPv4 addresses (host order). */
#define INADDR_ANY ((u_long)0x00000000)
#define INADDR_LOOPBACK ((u_long)0x7f000001)
#define INADDR_BROADCAST ((u_long)0xffffffff)
#define INADDR_NONE 0xffffffff

/* Errors (the WSA codes of winerror.h). */
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#ifndef WSAEACCES
#define WSAEACCES 10013L
#endif
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#ifndef WSAECONNRESET
#define WSAECONNRESET 10054L
#endif
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#ifndef WSAECONNREFUSED
#define WSAECONNREFUSED 10061L
#endif
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSATYPE_NOT_FOUND 10109L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L
#define WSA_NOT_ENOUGH_MEMORY 8L

/* An IPv4 address in network order. */
typedef struct in_addr {
  union {
    struct { u_char s_b1, s_b2, s_b3, s_b4; } S_un_b; /* its four bytes  */
    struct { u_short s_w1, s_w2; } S_un_w;             /* its two words   */
    u_long S_addr;                                     /* the whole value */
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr

/* The generic socket address. */
typedef struct sockaddr {
  u_short sa_family; /* AF_* */
  char sa_data[14];  /* the family's address */
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

/* An IPv4 socket address. */
typedef struct sockaddr_in {
  short sin_family;     /* AF_INET                     */
  u_short sin_port;     /* port, network order         */
  struct in_addr sin_addr; /* address, network order   */
  char sin_zero[8];     /* zero                        */
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

/* An IPv6 address. */
typedef struct in6_addr {
  union {
    u_char Byte[16];  /* its bytes */
    u_short Word[8];  /* its words */
  } u;
} IN6_ADDR, *PIN6_ADDR, *LPIN6_ADDR;
#define s6_addr u.Byte

/* An IPv6 socket address. */
typedef struct sockaddr_in6 {
  short sin6_family;        /* AF_INET6                    */
  u_short sin6_port;        /* port, network order         */
  u_long sin6_flowinfo;     /* flow information            */
  struct in6_addr sin6_addr; /* address                    */
  u_long sin6_scope_id;     /* scope (interface) id        */
} SOCKADDR_IN6, *PSOCKADDR_IN6, *LPSOCKADDR_IN6;

/* Room for any socket address. */
typedef struct sockaddr_storage {
  short ss_family;      /* AF_*            */
  char __ss_pad1[6];    /* to the 8-byte field */
  int64_t __ss_align;   /* alignment       */
  char __ss_pad2[112];  /* the rest        */
} SOCKADDR_STORAGE, *PSOCKADDR_STORAGE, *LPSOCKADDR_STORAGE;

/* SO_LINGER's value. */
typedef struct linger {
  u_short l_onoff;  /* nonzero: linger on close       */
  u_short l_linger; /* seconds (0: an abortive close) */
} LINGER, *PLINGER, *LPLINGER;

/* select's time-out. */
typedef struct timeval {
  LONG tv_sec;  /* seconds      */
  LONG tv_usec; /* microseconds */
} TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

/* A set of sockets for select. */
#define FD_SETSIZE 64
typedef struct fd_set {
  u_int fd_count;                 /* sockets in the set   */
  SOCKET fd_array[FD_SETSIZE];    /* the sockets          */
} fd_set, FD_SET, *PFD_SET, *LPFD_SET;

/* A host's names and addresses (gethostbyname; the thread's own copy). */
typedef struct hostent {
  char *h_name;         /* official name          */
  char **h_aliases;     /* other names, NULL-ended */
  short h_addrtype;     /* AF_INET                */
  short h_length;       /* 4                      */
  char **h_addr_list;   /* addresses, NULL-ended  */
} HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]

/* WSAStartup's answer. */
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;       /* version the caller is to use           */
  WORD wHighVersion;   /* highest version the library offers     */
#if defined(__LP64__)
  unsigned short iMaxSockets;   /* 0 for 2.x                     */
  unsigned short iMaxUdpDg;     /* 0 for 2.x                     */
  char *lpVendorInfo;           /* NULL                          */
  char szDescription[WSADESCRIPTION_LEN + 1];  /* "WinSock 2.0"  */
  char szSystemStatus[WSASYS_STATUS_LEN + 1];  /* "Running"      */
#else
  char szDescription[WSADESCRIPTION_LEN + 1];  /* "WinSock 2.0"  */
  char szSystemStatus[WSASYS_STATUS_LEN + 1];  /* "Running"      */
  unsigned short iMaxSockets;   /* 0 for 2.x                     */
  unsigned short iMaxUdpDg;     /* 0 for 2.x                     */
  char *lpVendorInfo;           /* NULL                          */
#endif
} WSADATA, *LPWSADATA;

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library for the caller: versions 1.1 to 2.2 (a higher one is
 * answered as 2.2, a lower one fails with WSAVERNOTSUPPORTED); each
 * successful call needs a WSACleanup.  Answers 0 or the error. */
PLAPI int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
/* Undoes one WSAStartup; SOCKET_ERROR (WSANOTINITIALISED) without one. */
PLAPI int WINAPI WSACleanup(void);
/* The calling thread's last error (the same value as GetLastError). */
PLAPI int WINAPI WSAGetLastError(void);
PLAPI void WINAPI WSASetLastError(int iError);

/* A UDP socket of AF_INET or AF_INET6 (type SOCK_DGRAM, protocol 0 or
 * IPPROTO_UDP); other kinds fail with WSAESOCKTNOSUPPORT or
 * WSAEAFNOSUPPORT. */
PLAPI SOCKET WINAPI socket(int af, int type, int protocol) PL_WS2(socket);
PLAPI int WINAPI closesocket(SOCKET s);
/* Binds to loopback only (see the file comment); another address gives
 * WSAEADDRNOTAVAIL, a second bind WSAEINVAL. */
PLAPI int WINAPI bind(SOCKET s, const struct sockaddr *name, int namelen) PL_WS2(bind);
PLAPI int WINAPI getsockname(SOCKET s, struct sockaddr *name, int *namelen) PL_WS2(getsockname);
/* FIONBIO and FIONREAD; other commands fail with WSAEINVAL. */
PLAPI int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long *argp);
/* SOL_SOCKET: SO_BROADCAST, SO_LINGER, SO_REUSEADDR, SO_RCVBUF,
 * SO_SNDBUF; IPPROTO_IPV6: IPV6_V6ONLY (always on).  Others fail with
 * WSAENOPROTOOPT. */
PLAPI int WINAPI setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen) PL_WS2(setsockopt);
PLAPI int WINAPI getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen) PL_WS2(getsockopt);
/* One datagram to `to` (see the file comment for broadcasts, peers and
 * the port map).  A destination the profile does not allow gives
 * WSAECONNREFUSED and nothing is sent; a broadcast without SO_BROADCAST
 * WSAEACCES. */
PLAPI int WINAPI sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
    PL_WS2(sendto);
/* One datagram and its sender; a datagram longer than len is cut and
 * answered with WSAEMSGSIZE.  A non-blocking socket with nothing waiting
 * gives WSAEWOULDBLOCK. */
PLAPI int WINAPI recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
    PL_WS2(recvfrom);
/* Waits on the layer's clock (pl/clock.h) until a socket of a set is
 * ready or the time-out passes (NULL: no limit); the sets keep only the
 * ready sockets.  Answers their number, 0 on the time-out. */
PLAPI int WINAPI select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, const struct timeval *timeout);
PLAPI int WINAPI __WSAFDIsSet(SOCKET fd, fd_set *set);

PLAPI u_short WINAPI htons(u_short hostshort) PL_WS2(htons);
PLAPI u_short WINAPI ntohs(u_short netshort) PL_WS2(ntohs);
PLAPI u_long WINAPI htonl(u_long hostlong) PL_WS2(htonl);
PLAPI u_long WINAPI ntohl(u_long netlong) PL_WS2(ntohl);

/* The profile's computer name; WSAEFAULT when namelen is too small. */
PLAPI int WINAPI gethostname(char *name, int namelen);
/* IPv4 addresses of a name (see the file comment), in a hostent of the
 * calling thread that the next call replaces; NULL with WSAHOST_NOT_FOUND. */
PLAPI struct hostent *WINAPI gethostbyname(const char *name) PL_WS2(gethostbyname);
/* Windows' rules: "a.b.c.d", "a.b.c" (c 16 bits), "a.b" (b 24 bits) and
 * "a" (32 bits), each part decimal, octal (0...) or hex (0x...); trailing
 * blanks end the text.  INADDR_NONE for anything else. */
PLAPI u_long WINAPI inet_addr(const char *cp) PL_WS2(inet_addr);
/* Dotted text in a buffer of the calling thread. */
PLAPI char *WINAPI inet_ntoa(struct in_addr in) PL_WS2(inet_ntoa);

#ifdef __cplusplus
}
#endif

#define FD_CLR(fd, set)                                              \
  do {                                                               \
    u_int pl_i_;                                                     \
    for (pl_i_ = 0; pl_i_ < ((fd_set *)(set))->fd_count; ++pl_i_) {  \
      if (((fd_set *)(set))->fd_array[pl_i_] == (fd)) {              \
        while (pl_i_ + 1 < ((fd_set *)(set))->fd_count) {            \
          ((fd_set *)(set))->fd_array[pl_i_] = ((fd_set *)(set))->fd_array[pl_i_ + 1]; \
          ++pl_i_;                                                   \
        }                                                            \
        ((fd_set *)(set))->fd_count--;                               \
        break;                                                       \
      }                                                              \
    }                                                                \
  } while (0)
#define FD_SET(fd, set)                                                            \
  do {                                                                             \
    u_int pl_i_;                                                                   \
    for (pl_i_ = 0; pl_i_ < ((fd_set *)(set))->fd_count; ++pl_i_) {                \
      if (((fd_set *)(set))->fd_array[pl_i_] == (fd)) break;                       \
    }                                                                              \
    if (pl_i_ == ((fd_set *)(set))->fd_count && ((fd_set *)(set))->fd_count < FD_SETSIZE) { \
      ((fd_set *)(set))->fd_array[pl_i_] = (fd);                                   \
      ((fd_set *)(set))->fd_count++;                                               \
    }                                                                              \
  } while (0)
#define FD_ZERO(set) (((fd_set *)(set))->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet((SOCKET)(fd), (fd_set *)(set))

#ifdef __cplusplus
static_assert(sizeof(struct in_addr) == 4, "in_addr");
static_assert(sizeof(struct sockaddr) == 16, "sockaddr");
static_assert(sizeof(struct sockaddr_in) == 16, "sockaddr_in");
static_assert(sizeof(struct in6_addr) == 16, "in6_addr");
static_assert(sizeof(struct sockaddr_in6) == 28, "sockaddr_in6");
static_assert(sizeof(SOCKADDR_STORAGE) == 128, "SOCKADDR_STORAGE");
static_assert(sizeof(struct linger) == 4, "linger");
static_assert(sizeof(struct timeval) == 8, "timeval");
static_assert(sizeof(fd_set) == (sizeof(void *) == 8 ? 520 : 260), "fd_set");
static_assert(sizeof(WSADATA) == (sizeof(void *) == 8 ? 408 : 400), "WSADATA");
static_assert(sizeof(struct hostent) == (sizeof(void *) == 8 ? 32 : 16), "hostent");
static_assert(offsetof(struct sockaddr_in6, sin6_addr) == 8 && offsetof(struct sockaddr_in6, sin6_scope_id) == 24,
              "sockaddr_in6 fields");
#endif

#endif /* PL_WINSOCK2_H */
