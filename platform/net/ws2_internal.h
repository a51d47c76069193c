/*
 * ws2_internal.h - what the parts of ws2_32 share: the conversion between
 * Windows socket addresses and the host side's (netos.h), and whether the
 * library has been started.
 */
#ifndef PL_NET_WS2_INTERNAL_H
#define PL_NET_WS2_INTERNAL_H

#include "netos.h"
#include "winsock2.h"

namespace ws2 {

/* A Windows socket address of AF_INET or AF_INET6; false with WSAEFAULT
 * (short or NULL) or WSAEAFNOSUPPORT in *err. */
bool ToAddress(const sockaddr *sa, int len, netos::Address *out, int *err);
/* Writes a into sa (room *len, set to the size written); WSAEFAULT when
 * the room is short, else 0. */
int FromAddress(const netos::Address &a, sockaddr *sa, int *len);
/* WSAStartup has been called more often than WSACleanup. */
bool Started();

}  // namespace ws2

#endif /* PL_NET_WS2_INTERNAL_H */
