/*
 * exports.cpp - the Windows names of ws2_32's exports that the host's C
 * library also has (winsock2.h binds them to pl_ws2_NAME symbols), so
 * that GetProcAddress(ws2_32, "socket") answers the library's own.
 */
#include "kernel32.h"

PL_EXPORT_NAMES_BEGIN
  PL_EXPORT_AS(socket, pl_ws2_socket)
  PL_EXPORT_AS(bind, pl_ws2_bind)
  PL_EXPORT_AS(getsockname, pl_ws2_getsockname)
  PL_EXPORT_AS(setsockopt, pl_ws2_setsockopt)
  PL_EXPORT_AS(getsockopt, pl_ws2_getsockopt)
  PL_EXPORT_AS(sendto, pl_ws2_sendto)
  PL_EXPORT_AS(recvfrom, pl_ws2_recvfrom)
  PL_EXPORT_AS(select, pl_ws2_select)
  PL_EXPORT_AS(htons, pl_ws2_htons)
  PL_EXPORT_AS(ntohs, pl_ws2_ntohs)
  PL_EXPORT_AS(htonl, pl_ws2_htonl)
  PL_EXPORT_AS(ntohl, pl_ws2_ntohl)
  PL_EXPORT_AS(gethostname, pl_ws2_gethostname)
  PL_EXPORT_AS(gethostbyname, pl_ws2_gethostbyname)
  PL_EXPORT_AS(inet_addr, pl_ws2_inet_addr)
  PL_EXPORT_AS(inet_ntoa, pl_ws2_inet_ntoa)
  PL_EXPORT_AS(getaddrinfo, pl_ws2_getaddrinfo)
  PL_EXPORT_AS(freeaddrinfo, pl_ws2_freeaddrinfo)
  PL_EXPORT_AS(getnameinfo, pl_ws2_getnameinfo)
PL_EXPORT_NAMES_END
