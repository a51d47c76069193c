/*
 * pl/sockpath.h - the address of a Unix socket in a folder of the machine
 * root (named pipes, local RPC endpoints, the window manager's per-process
 * listeners all live in the run folder).
 *
 * A socket address holds at most 107 bytes of path.  A machine root deep
 * enough to push the path past that is reached through the folder's own
 * descriptor: /proc/self/fd/<fd of the folder>/<name>, which binds,
 * connects, changes mode and unlinks like the long path while the
 * descriptor is open.  SocketPath keeps the descriptor for its own life:
 *
 *   pl::SocketPath sp("run/wm", "1234.sock");
 *   if (!sp.ok()) ...;                        // even the short form is too long
 *   bind(fd, sp.Address(), sp.Length());
 *   chmod(sp.Path(), 0666);
 */
#ifndef PL_SOCKPATH_H
#define PL_SOCKPATH_H

#include <string_view>

#include "wintypes.h"

struct sockaddr;

namespace pl {

class PL_INTERNAL SocketPath {
 public:
  /* The socket `name` in `folder`, a path relative to the machine root
   * (e.g. "run"). */
  SocketPath(std::string_view folder, std::string_view name);
  ~SocketPath();
  SocketPath(const SocketPath &) = delete;
  SocketPath &operator=(const SocketPath &) = delete;

  /* False when the address cannot be formed: even the short form is too
   * long, or the folder cannot be opened. */
  bool ok() const { return ok_; }
  /* The address for bind and connect, and its length. */
  const struct sockaddr *Address() const;
  unsigned Length() const;
  /* The path within the address (for chmod and unlink). */
  const char *Path() const;

 private:
  alignas(8) unsigned char addr_[112]; /* a struct sockaddr_un         */
  int folderFd_ = -1;                  /* the folder, for a long root  */
  bool ok_ = false;                    /* the address was formed       */
};

}  // namespace pl

#endif /* PL_SOCKPATH_H */
