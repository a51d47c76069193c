/*
 * transport_test.cpp - the receiving end of the message transport facing
 * a peer that breaks the rules: pointer messages, sends without a window,
 * posted WM_COPYDATA and broken frames are refused; the identity of the
 * sender comes from the socket.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pl/msgorigin.h"
#include "pl/root.h"
#include "pl/sockpath.h"
#include "windows.h"
#include "wmframe.h"

namespace {

using namespace pl::user::frame;

int g_calls = 0;                 /* how often RawProc ran          */
pl::MessageOrigin g_origin{};    /* origin of the last message     */

LRESULT CALLBACK RawProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_USER || m == WM_NOTIFY || m == WM_COPYDATA) {
    ++g_calls;
    g_origin = pl::CurrentMessageOrigin();
    return static_cast<LRESULT>(w) + 1;
  }
  return DefWindowProcW(h, m, w, l);
}

/* A raw connection to this process's own listener. */
class RawPeer {
 public:
  RawPeer() {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    pl::SocketPath a("run/wm", std::to_string(GetCurrentProcessId()) + ".sock");
    ok_ = a.ok() && connect(fd_, a.Address(), a.Length()) == 0;
  }
  ~RawPeer() { close(fd_); }
  bool ok() const { return ok_; }
  void Write(const FrameHdr &h) { ASSERT_EQ(write(fd_, &h, sizeof h), static_cast<ssize_t>(sizeof h)); }
  /* Reads a reply (false at the end of the connection). */
  bool Read(FrameHdr *h) {
    size_t got = 0;
    while (got < sizeof *h) {
      ssize_t n = read(fd_, reinterpret_cast<char *>(h) + got, sizeof *h - got);
      if (n <= 0) {
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  bool ok_;
};

FrameHdr Frame(uint32_t kind, uint32_t id, HWND h, UINT msg, uint64_t wp, int64_t lp) {
  return FrameHdr{kFrameMagic, kind, id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)), 0, msg, 0, 0,
                  wp, lp, 0};
}

/* A window of the class whose procedure counts its calls. */
HWND RawTarget() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RawProc;
  wc.lpszClassName = u"RawTarget";
  return RegisterClassW(&wc) ? CreateWindowExW(0, u"RawTarget", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)
                             : nullptr;
}

/* Looks at this thread's queue until the window procedure was called;
 * false if the wait fails. */
bool AwaitTheCall() {
  MSG m;
  while (g_calls == 0) {
    if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      return false;
    }
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  }
  return true;
}

TEST(UserTransport, ReceiverRefusesWhatMayNotCross) {
  HWND h = RawTarget();
  ASSERT_NE(h, nullptr);
  RawPeer peer;
  ASSERT_TRUE(peer.ok());
  FrameHdr r;

  /* A pointer the receiver would have to trust: refused, never handled. */
  peer.Write(Frame(kSend, 1, h, WM_NOTIFY, 0, 0x1234));
  ASSERT_TRUE(peer.Read(&r));
  EXPECT_EQ(r.kind, static_cast<uint32_t>(kReply));
  EXPECT_EQ(r.id, 1u);
  EXPECT_EQ(r.flags, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  /* A send to no window, a posted WM_COPYDATA: refused or dropped. */
  peer.Write(Frame(kSend, 2, nullptr, WM_USER, 0, 0));
  ASSERT_TRUE(peer.Read(&r));
  EXPECT_EQ(r.flags, static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  peer.Write(Frame(kPost, 0, h, WM_COPYDATA, 0, 0x1234));
  /* A good send: handled when this thread looks at its queue, with the
   * sender's identity as the socket reports it. */
  peer.Write(Frame(kSend, 3, h, WM_USER, 41, 0));
  ASSERT_TRUE(AwaitTheCall());
  ASSERT_TRUE(peer.Read(&r));
  EXPECT_EQ(r.id, 3u);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.lp, 42);
  EXPECT_EQ(g_calls, 1);
  EXPECT_TRUE(g_origin.crossProcess);
  EXPECT_EQ(g_origin.pid, GetCurrentProcessId());
  EXPECT_EQ(g_origin.uid, static_cast<DWORD>(getuid()));
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)); /* the WM_COPYDATA was dropped */
  /* A broken frame ends the connection. */
  FrameHdr bad = Frame(kPost, 0, h, WM_USER, 0, 0);
  bad.magic = 0;
  peer.Write(bad);
  EXPECT_FALSE(peer.Read(&r));
  EXPECT_EQ(g_calls, 1);
  DestroyWindow(h);
}

/* A machine root too long for a socket address: the listener is still
 * reached (pl/sockpath.h), and a message sent there is handled. */
TEST(UserTransport, ListenerOfALongRoot) {
  const std::string original = pl::MachineRoot();
  std::string root = original + "/" + std::string(120, 'r');
  std::string err;
  ASSERT_TRUE(pl::InitMachineRoot(root, &err)) << err;
  pl::UseMachineRoot(root);
  HWND h = RawTarget();
  ASSERT_NE(h, nullptr);
  RawPeer peer;
  ASSERT_TRUE(peer.ok());
  peer.Write(Frame(kSend, 1, h, WM_USER, 1, 0));
  ASSERT_TRUE(AwaitTheCall());
  FrameHdr r;
  ASSERT_TRUE(peer.Read(&r));
  EXPECT_EQ(r.lp, 2);
  DestroyWindow(h);
  pl::UseMachineRoot(original);
}

}  // namespace
