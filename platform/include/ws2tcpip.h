/*
 * ws2tcpip.h - the protocol-independent resolver of the sockets library:
 * getaddrinfo, freeaddrinfo and getnameinfo.
 *
 * They know what gethostbyname knows (winsock2.h): numeric IPv4 and IPv6
 * texts, "localhost" (::1 and 127.0.0.1), the computer name and the hosts
 * file of the machine root; no name server is ever asked.  Services are
 * decimal port numbers.
 */
#ifndef PL_WS2TCPIP_H
#define PL_WS2TCPIP_H

#include "winsock2.h"

/* getaddrinfo hints. */
#define AI_PASSIVE 0x00000001     /* NULL node: the unspecified address */
#define AI_CANONNAME 0x00000002   /* the first result carries the name  */
#define AI_NUMERICHOST 0x00000004 /* the node must be numeric           */
#define AI_NUMERICSERV 0x00000008 /* the service must be numeric        */
#define AI_ALL 0x00000100
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800

/* getnameinfo flags and sizes. */
#define NI_NOFQDN 0x01
#define NI_NUMERICHOST 0x02
#define NI_NAMEREQD 0x04
#define NI_NUMERICSERV 0x08
#define NI_DGRAM 0x10
#define NI_MAXHOST 1025
#define NI_MAXSERV 32

/* getaddrinfo and getnameinfo results (Windows gives WSA codes). */
#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_NODATA EAI_NONAME
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT

/* One result of getaddrinfo. */
typedef struct addrinfo {
  int ai_flags;              /* AI_*                             */
  int ai_family;             /* AF_INET or AF_INET6              */
  int ai_socktype;           /* as hinted                        */
  int ai_protocol;           /* as hinted                        */
  size_t ai_addrlen;         /* bytes at ai_addr                 */
  char *ai_canonname;        /* the name (AI_CANONNAME, first)   */
  struct sockaddr *ai_addr;  /* the socket address               */
  struct addrinfo *ai_next;  /* the next result                  */
} ADDRINFOA, *PADDRINFOA;

#ifdef __cplusplus
extern "C" {
#endif

/* Every address of node (NULL with AI_PASSIVE: the unspecified address,
 * without: loopback) of the hinted family, each with the service's port;
 * free the chain with freeaddrinfo.  Answers 0 or an EAI_* code (also the
 * last error). */
PLAPI int WINAPI getaddrinfo(const char *pNodeName, const char *pServiceName, const ADDRINFOA *pHints,
                             PADDRINFOA *ppResult) PL_WS2(getaddrinfo);
PLAPI void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) PL_WS2(freeaddrinfo);
/* The host text of sa (a hosts-file name unless NI_NUMERICHOST; numeric
 * otherwise, or WSAHOST_NOT_FOUND with NI_NAMEREQD) and its port as
 * decimal text.  WSAEFAULT when a buffer is too small, WSAEAFNOSUPPORT
 * for another family. */
PLAPI int WINAPI getnameinfo(const struct sockaddr *sa, int salen, char *host, DWORD hostlen, char *serv,
                             DWORD servlen, int flags) PL_WS2(getnameinfo);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ADDRINFOA) == (sizeof(void *) == 8 ? 48 : 32), "ADDRINFOA");
#endif

#endif /* PL_WS2TCPIP_H */
