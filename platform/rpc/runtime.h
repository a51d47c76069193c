/*
 * runtime.h - what the parts of rpcrt4 share: the machine profile's RPC
 * settings and the transport (Unix stream sockets in the run folder).
 * Private to the library.
 */
#ifndef PL_RPC_RUNTIME_H
#define PL_RPC_RUNTIME_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpc.h"

namespace pl::rpc {

/* The [Rpc] section of the machine profile, read when a binding or an
 * endpoint is made. */
struct Settings {
  size_t frameLimit;  /* FrameLimit: largest frame body (bytes)        */
  bool tcpAvailable;  /* TcpAvailable: "ncacn_ip_tcp" answers RPC_S_OK */
  bool netbiosAvailable; /* NetBiosAvailable: "ncacn_nb_nb" likewise  */
};
Settings ReadSettings();

/* What the server writes right after accepting a connection: RPC_S_OK,
 * RPC_S_ACCESS_DENIED (the endpoint's descriptor refuses the caller) or
 * RPC_S_SERVER_TOO_BUSY (too many connections), as 4 bytes. */
using ConnectAnswer = DWORD;

/* Longest wait for the rest of a frame once its first byte arrived (a peer
 * that stalls mid-frame loses its connection). */
inline constexpr int kFrameStallMs = 30000;

/* The transport calls marked PL_INTERNAL are also what the benchmarks'
 * raw-socket baseline and the raw-frame tests use. */

/* Connects to endpoint name; the fd, or -1 when nobody listens there. */
PL_INTERNAL int ConnectEndpoint(std::string_view name);
/* Takes the machine-wide lock of endpoint name for the life of the
 * process; the lock's fd, or -1 when another holder has it. */
PL_INTERNAL int LockEndpoint(std::string_view name);
/* Binds and listens on endpoint name (a stale socket file is replaced:
 * the caller holds the endpoint's lock); the fd or -1. */
PL_INTERNAL int ListenEndpoint(std::string_view name, int backlog);
/* Removes the endpoint's socket file. */
void UnlinkEndpoint(std::string_view name);
/* Accepts one connection (fd or -1). */
PL_INTERNAL int AcceptConnection(int listenFd);
/* The peer's process id, uid and gid, as the kernel recorded them. */
bool PeerCredentials(int fd, DWORD *pid, DWORD *uid, DWORD *gid);
/* True when peer process pid, of real user uid, was started lowered: the
 * environment it was started with (the kernel's copy, which nothing it
 * sends can change) sets PL_LIMITED_TOKEN.  False when that cannot be read
 * or the process there now is another user's.  A lowering only ever takes
 * rights away, so a process that chose its own start environment gains
 * nothing by it. */
bool PeerStartedLowered(DWORD pid, DWORD uid);

/* Writes all n bytes; false on any failure (the peer gone). */
PL_INTERNAL bool SendAll(int fd, const void *p, size_t n);
/* Reads n bytes, waiting at most timeoutMs (-1: no limit) for each piece;
 * answers how many arrived before the end of stream, a failure or the
 * time-out (n on success). */
PL_INTERNAL size_t RecvAll(int fd, void *p, size_t n, int timeoutMs);
/* Waits until one of fds is readable (or hung up); its index, or -1.
 * The fds from index hangupFrom on are watched only for their peer's
 * hang-up (a stream socket whose other end closed), not for data. */
int WaitReadable(const std::vector<int> &fds, size_t hangupFrom = SIZE_MAX);
/* True when an idle connection is still open and has nothing unread (the
 * server has not closed it). */
bool IdleConnectionUsable(int fd);
PL_INTERNAL void CloseFd(int fd);

/* An event fd: Signal makes it readable for good, Drain empties it. */
int MakeSignalFd();
void Signal(int fd);
void Drain(int fd);

}  // namespace pl::rpc

#endif /* PL_RPC_RUNTIME_H */
