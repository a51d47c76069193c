/*
 * sockpath_test.cpp - socket addresses in the machine root's folders: the
 * path itself while it fits, the folder's descriptor for a long root, and
 * a socket bound through either form reachable through the other's
 * address.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pl/root.h"
#include "pl/sockpath.h"

namespace {

TEST(SocketPath, ShortAndLongRootsBindAndConnect) {
  const std::string original = pl::MachineRoot();
  struct Case {
    const char *what;  /* the case                          */
    size_t extra;      /* characters added to the root       */
    size_t nameLength; /* length of the socket's name        */
    bool ok;           /* an address can be formed           */
    bool viaFolderFd;  /* it goes through /proc/self/fd      */
  } cases[] = {
      {"short root", 0, 8, true, false},
      {"long root", 120, 8, true, true},
      {"name too long even for the short form", 120, 100, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = c.extra ? original + "/" + std::string(c.extra, 'r') : original;
    std::string err;
    ASSERT_TRUE(pl::InitMachineRoot(root, &err)) << err;
    pl::UseMachineRoot(root);
    mkdir(pl::RootPath("run").c_str(), 0777);
    const std::string name(c.nameLength, 's');
    pl::SocketPath sp("run", name);
    ASSERT_EQ(sp.ok(), c.ok);
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(std::string(sp.Path()).rfind("/proc/self/fd/", 0) == 0, c.viaFolderFd) << sp.Path();
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(server, sp.Address(), sp.Length()), 0) << errno;
    ASSERT_EQ(listen(server, 1), 0);
    /* The socket is the file of the machine root, whichever form bound it. */
    struct stat st;
    EXPECT_EQ(stat(pl::RootPath("run/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    pl::SocketPath again("run", name);
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(client, again.Address(), again.Length()), 0) << errno;
    close(client);
    close(server);
    unlink(sp.Path());
  }
  pl::UseMachineRoot(original);
}

}  // namespace
