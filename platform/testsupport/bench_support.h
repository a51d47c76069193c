/*
 * bench_support.h - what benchmarks need from the operating system and may
 * not include themselves: a fresh machine root, a peer process (the
 * benchmark program started again) and a raw socket pair to compare the
 * layer's pipes against.
 */
#ifndef PL_TESTSUPPORT_BENCH_SUPPORT_H
#define PL_TESTSUPPORT_BENCH_SUPPORT_H

#include <stddef.h>

#include <string>
#include <vector>

namespace pl::bench {

/* Points this process and its children at a new machine root, removed at
 * exit; a root that cannot be made ends the program (exit status 2) with
 * the reason on stderr. */
void UseFreshRoot();
/* The descriptor of a peer's end of the socket pair StartPeer made. */
constexpr int kPeerSocket = 3;
/* Starts this program again with args; answers its process id (-1 on
 * failure).  With fd, the peer also gets one end of a new socket pair as
 * its descriptor kPeerSocket, and *fd is ours. */
int StartPeer(const std::vector<std::string> &args, int *fd = nullptr);
/* Waits for a peer's end (bounded: killed after 30 s). */
void WaitPeer(int pid);
/* A child process (forked, not started again) that echoes what it reads
 * on the other end of a new socket pair: answers its process id (-1 on
 * failure) and our end in *fd; closing *fd ends it (then WaitPeer). */
int StartEchoProcess(int *fd);
/* A connected pair of Unix stream sockets. */
bool SocketPair(int fds[2]);
/* Blocking read and write of one buffer (bytes moved, <= 0 at the end). */
long RawRead(int fd, void *buf, size_t n);
long RawWrite(int fd, const void *buf, size_t n);
void RawClose(int fd);
/* Ends both directions of a socket: readers at both ends see its end. */
void RawShutdown(int fd);

}  // namespace pl::bench

#endif /* PL_TESTSUPPORT_BENCH_SUPPORT_H */
