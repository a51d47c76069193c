/*
 * pl/pipe.h - the named pipes' entry points for the file library and for
 * the identity of a pipe's peer.
 */
#ifndef PL_PIPE_H
#define PL_PIPE_H

#include "wintypes.h"

namespace pl {

/* The client side of CreateFile("\\.\pipe\NAME", access, ...): a handle to
 * a pl::Stream (pl/stream.h), or INVALID_HANDLE_VALUE with
 * ERROR_FILE_NOT_FOUND (no such pipe), ERROR_PIPE_BUSY (no free
 * instance), ERROR_ACCESS_DENIED (the pipe's DACL or direction refuses
 * the access asked). */
PL_INTERNAL HANDLE OpenNamedPipeClient(LPCWSTR name, DWORD desiredAccess);
/* The process id, uid and gid of the other end of a pipe handle (either
 * end), from the socket's peer credentials; the identity library makes
 * the peer's token from the uid.  False with ERROR_PIPE_NOT_CONNECTED or
 * ERROR_INVALID_HANDLE. */
PL_INTERNAL bool PipePeerCredentials(HANDLE h, uint32_t *pid, uint32_t *uid, uint32_t *gid);

}  // namespace pl

#endif /* PL_PIPE_H */
