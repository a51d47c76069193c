/*
 * wsock32.cpp - wsock32.dll, the Windows Sockets 1.1 library: every
 * export forwards to ws2_32 (kernel/module.h), so both names reach one
 * library with one table of sockets.  WsControl is not offered: callers
 * that look it up take their "function missing" branch.
 */
#include "kernel32.h"

PL_EXPORT_NAMES_BEGIN
  PL_EXPORT_FORWARD(WSAStartup, ws2_32.WSAStartup)
  PL_EXPORT_FORWARD(WSACleanup, ws2_32.WSACleanup)
  PL_EXPORT_FORWARD(WSAGetLastError, ws2_32.WSAGetLastError)
  PL_EXPORT_FORWARD(WSASetLastError, ws2_32.WSASetLastError)
  PL_EXPORT_FORWARD(socket, ws2_32.socket)
  PL_EXPORT_FORWARD(closesocket, ws2_32.closesocket)
  PL_EXPORT_FORWARD(bind, ws2_32.bind)
  PL_EXPORT_FORWARD(getsockname, ws2_32.getsockname)
  PL_EXPORT_FORWARD(ioctlsocket, ws2_32.ioctlsocket)
  PL_EXPORT_FORWARD(setsockopt, ws2_32.setsockopt)
  PL_EXPORT_FORWARD(getsockopt, ws2_32.getsockopt)
  PL_EXPORT_FORWARD(sendto, ws2_32.sendto)
  PL_EXPORT_FORWARD(recvfrom, ws2_32.recvfrom)
  PL_EXPORT_FORWARD(select, ws2_32.select)
  PL_EXPORT_FORWARD(__WSAFDIsSet, ws2_32.__WSAFDIsSet)
  PL_EXPORT_FORWARD(htons, ws2_32.htons)
  PL_EXPORT_FORWARD(ntohs, ws2_32.ntohs)
  PL_EXPORT_FORWARD(htonl, ws2_32.htonl)
  PL_EXPORT_FORWARD(ntohl, ws2_32.ntohl)
  PL_EXPORT_FORWARD(gethostname, ws2_32.gethostname)
  PL_EXPORT_FORWARD(gethostbyname, ws2_32.gethostbyname)
  PL_EXPORT_FORWARD(inet_addr, ws2_32.inet_addr)
  PL_EXPORT_FORWARD(inet_ntoa, ws2_32.inet_ntoa)
PL_EXPORT_NAMES_END
