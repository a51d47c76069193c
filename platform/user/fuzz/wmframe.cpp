/*
 * wmframe.cpp - fuzz entry of the window-message frames between processes.
 *
 * Set-up: this process owns two windows (so it listens on its own socket,
 * run/wm/<pid>.sock, as every window owner does).  Each input is the byte
 * stream a peer process would write on one connection: the entry connects
 * to its own socket, writes the input, ends its side, and then serves its
 * queue (so sent messages reach the window procedure and are answered)
 * while it reads every answer until the listener closes the connection.
 * The seeds are frames of every kind the transport writes; the windows
 * are the first two of a fresh root (0x10001 and 0x10002), as in the seeds.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "fuzz.h"
#include "pl/root.h"
#include "windows.h"

namespace {
std::string g_socket; /* this process's window-message socket */

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) return TRUE;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}
}  // namespace

extern "C" int PlFuzzSetUp(void) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"FuzzFrames";
  if (!RegisterClassW(&wc)) return 1;
  for (int i = 0; i < 2; i++) {
    if (!CreateWindowExW(0, u"FuzzFrames", u"target", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) return 1;
  }
  g_socket = pl::MachineRoot() + "/run/wm/" + std::to_string(getpid()) + ".sock";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  g_socket.copy(a.sun_path, sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return 0;
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
  shutdown(fd, SHUT_WR);
  /* Serve and read answers until the listener hangs up (bounded: a frame
   * the listener never finishes with is a fault the time-out shows). */
  char buf[4096];
  for (int round = 0; round < 5000; round++) {
    Pump();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
    }
  }
  Pump();
  close(fd);
  return 0;
}
