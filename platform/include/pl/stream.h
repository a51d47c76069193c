/*
 * pl/stream.h - objects that ReadFile, WriteFile and FlushFileBuffers work
 * on through virtual methods (named pipes today), and the peer identity of
 * a local socket.
 *
 * The file library's ReadFile/WriteFile/FlushFileBuffers forward a handle
 * whose object is a Stream to these methods; CloseHandle needs nothing
 * special (the object's destructor ends the stream).
 */
#ifndef PL_STREAM_H
#define PL_STREAM_H

#include "pl/handles.h"
#include "wintypes.h"

namespace pl {

class PL_INTERNAL Stream : public KObject {
 public:
  /* Reads up to n bytes (at least 1 unless the stream ended); blocks until
   * data is there.  *got = bytes read.  False with a last error
   * (ERROR_BROKEN_PIPE at the end, ERROR_OPERATION_ABORTED when cancelled,
   * ERROR_ACCESS_DENIED for a write-only end). */
  virtual bool Read(void *buf, DWORD n, DWORD *got) = 0;
  /* Writes all n bytes; *put = bytes written.  False with a last error. */
  virtual bool Write(const void *buf, DWORD n, DWORD *put) = 0;
  /* Waits until the peer has read what was written. */
  virtual bool Flush() = 0;
};

/* The process, user and group at the other end of a connected local
 * socket, from the operating system (never from what the peer sends). */
PL_INTERNAL bool SocketPeerCredentials(int fd, uint32_t *pid, uint32_t *uid, uint32_t *gid);

}  // namespace pl

#endif /* PL_STREAM_H */
