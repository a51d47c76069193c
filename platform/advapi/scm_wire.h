/*
 * scm_wire.h - the service control manager's socket and its messages.
 *
 * The manager listens on the Unix socket run/scm.sock of the machine root.
 * Every message is a frame: u32 length of the body, then the body, all
 * little-endian.  A request body is u32 operation then its fields; a reply
 * body is u32 Win32 error then the fields of a success.  Fields: u32;
 * texts as u32 count of UTF-16 units, then the units; lists as u32 count,
 * then the texts; a SERVICE_STATUS as its seven u32.
 *
 * A service's dispatcher sends kConnect and from then on the connection
 * carries controls the other way: the manager sends {u32 control, u32
 * event type, text service name} and the dispatcher answers {u32 handler
 * result}.  The caller of every request is known from the socket's peer
 * credentials, never from a field.
 */
#ifndef PL_ADVAPI_SCM_WIRE_H
#define PL_ADVAPI_SCM_WIRE_H

#include <cstdint>
#include <string>
#include <vector>

#include "advapi32.h"

namespace pl::scm {

/* Operations. */
enum Op : uint32_t {
  kOpenManager = 1,   /* access -> handle                                   */
  kOpenService = 2,   /* manager, name, access -> handle                    */
  kCreateService = 3, /* manager, name, display, access, type, start, error
                         control, image, group, services, groups, account
                         -> handle                                          */
  kClose = 4,         /* handle                                             */
  kDelete = 5,        /* handle                                             */
  kStart = 6,         /* handle, arguments                                  */
  kControl = 7,       /* handle, control -> status                          */
  kQuery = 8,         /* handle -> status                                   */
  kEnumDependents = 9, /* handle, state -> n x (name, display, status)      */
  kConnect = 10,      /* (dispatcher) -> service name, arguments            */
  kSetStatus = 11,    /* name, status                                       */
  kPower = 12,        /* event (administrators) -> n x (name, result)       */
  kShutdown = 13,     /* (administrators) stops services and the manager    */
  kList = 14,         /* -> n x (name, display, status)                     */
  kWaitBoot = 15,     /* answers once the automatic services were started   */
};

/* Largest frame either side accepts. */
inline constexpr uint32_t kMaxFrame = 1u << 20;
/* Environment variable naming the service a started process runs. */
inline constexpr const char16_t *kServiceVariable = u"PL_SCM_SERVICE";

/* A body being written. */
struct Writer {
  std::string b;
  Writer &U32(uint32_t v);
  Writer &Text(std::u16string_view s);
  Writer &List(const std::vector<std::u16string> &l);
  Writer &Status(const SERVICE_STATUS &s);
};

/* A body being read; every read fails (ok false) past the end. */
struct Reader {
  explicit Reader(std::string body) : b(std::move(body)) {}
  std::string b;
  size_t at = 0;
  bool ok = true;
  uint32_t U32();
  std::u16string Text();
  std::vector<std::u16string> List();
  SERVICE_STATUS Status();
  /* True when everything was read and nothing is left. */
  bool Done() const { return ok && at == b.size(); }
};

/* Host path of the manager's socket. */
PL_INTERNAL std::string SocketPath();
/* A connected socket to the manager, or -1 with the Win32 error in *err
 * (RPC_S_SERVER_UNAVAILABLE when nobody listens). */
PL_INTERNAL int ConnectManager(DWORD *err);
/* Writes one frame / reads one frame (timeoutMs: -1 waits without
 * limit).  False when the peer went away, the frame is too large or the
 * time ran out. */
PL_INTERNAL bool SendFrame(int fd, const std::string &body);
PL_INTERNAL bool ReceiveFrame(int fd, std::string *body, int timeoutMs = -1);
PL_INTERNAL void CloseSocket(int fd);
/* One request and its reply on fd: the reply's error (the reader then
 * holds the fields), or RPC_S_CALL_FAILED when the manager went away. */
PL_INTERNAL DWORD Call(int fd, const Writer &request, Reader *reply);

}  // namespace pl::scm

#endif /* PL_ADVAPI_SCM_WIRE_H */
