/*
 * kernel/pipe.h - named pipes: "\\.\pipe\NAME", machine-wide, names
 * without regard to case, blocking byte mode only.
 *
 * A server creates instances with CreateNamedPipe; a client opens a free
 * one with CreateFile (ERROR_PIPE_BUSY when none is free, ERROR_FILE_NOT_
 * FOUND when the name has no instance, ERROR_ACCESS_DENIED when the pipe's
 * DACL refuses the access asked).  The open succeeds even while no server
 * thread is in ConnectNamedPipe; the server's first ReadFile or WriteFile
 * then takes the connection.  ReadFile returns what is there (partial
 * reads); ERROR_BROKEN_PIPE once the peer has closed.  Data written before
 * DisconnectNamedPipe or CloseHandle still reaches the reader.  The peer's
 * process id (and, for the layer, its uid) come from the transport.
 */
#ifndef PL_KERNEL_PIPE_H
#define PL_KERNEL_PIPE_H

#include "../wintypes.h"

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u
#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif
#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u
#define PIPE_UNLIMITED_INSTANCES 255u
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu
#define FILE_CREATE_PIPE_INSTANCE 0x0004u
/* A client's CreateFile flags of the quality of service it grants the
 * server: accepted and kept; no server impersonates a client here beyond
 * identification. */
#define SECURITY_SQOS_PRESENT 0x00100000u
#define SECURITY_ANONYMOUS 0x00000000u
#define SECURITY_IDENTIFICATION 0x00010000u
#define SECURITY_IMPERSONATION 0x00020000u

/* A new instance.  dwOpenMode: the PIPE_ACCESS_* direction, optionally
 * FILE_FLAG_FIRST_PIPE_INSTANCE (ERROR_ACCESS_DENIED when the name exists)
 * and FILE_FLAG_WRITE_THROUGH; overlapped, message or non-blocking modes:
 * ERROR_INVALID_PARAMETER.  nMaxInstances 1..254 or PIPE_UNLIMITED_INSTANCES
 * (255); the first instance fixes it and one past it fails with
 * ERROR_PIPE_BUSY.  nDefaultTimeOut (0: 50 ms) serves WaitNamedPipe.  The
 * descriptor of the first instance guards the name.  INVALID_HANDLE_VALUE
 * on failure. */
PLAPI HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                     DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes);
PLAPI HANDLE WINAPI CreateNamedPipeA(LPCSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                     DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes);
/* Waits for a client.  TRUE when one connected; FALSE with
 * ERROR_PIPE_CONNECTED when it had connected before the call (a success). */
PLAPI BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPVOID lpOverlapped);
/* Ends the connection (the client reads what was written, then
 * ERROR_BROKEN_PIPE); the instance is free for the next client. */
PLAPI BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe);
/* Waits until an instance of the pipe is free: TRUE, or FALSE with
 * ERROR_SEM_TIMEOUT after nTimeOut ms (0: the pipe's default time-out,
 * NMPWAIT_WAIT_FOREVER: no limit), or ERROR_FILE_NOT_FOUND when the name
 * has no instance. */
PLAPI BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
PLAPI BOOL WINAPI WaitNamedPipeA(LPCSTR lpNamedPipeName, DWORD nTimeOut);
/* The process at the other end (from the transport). */
PLAPI BOOL WINAPI GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId);
PLAPI BOOL WINAPI GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId);
/* Ends the blocking pipe call of another thread with ERROR_OPERATION_ABORTED;
 * FALSE with ERROR_NOT_FOUND when that thread is in no such call. */
PLAPI BOOL WINAPI CancelSynchronousIo(HANDLE hThread);

#endif /* PL_KERNEL_PIPE_H */
