// Named pipes: the exchanges the programs rely on, instance limits and the
// first-instance flag, WaitNamedPipe, broken pipes, the peer's identity,
// access checks, cancellation and long machine roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "child.h"
#include "kernel32.h"
#include "pl/clock.h"
#include "pl/pipe.h"
#include "pl/root.h"
#include "pl/stream.h"
#include "pl/utf.h"

namespace {

// What ReadFile and WriteFile do for a pipe handle.
std::string Read(HANDLE h, DWORD n, DWORD *err = nullptr) {
  std::string buf(n, '\0');
  DWORD got = 0;
  SetLastError(0);
  // A handle that yields no pipe stream counts as a failure, just like a read that fails.
  auto s = pl::HandleObjectAs<pl::Stream>(h, pl::ObjKind::Pipe);
  bool ok = s && s->Read(buf.data(), n, &got);
  if (err) *err = ok ? 0 : GetLastError();
  // Cuts the buffer to what arrived: a short read returns just its bytes, and a failure that
  // delivered nothing returns an empty string.
  buf.resize(got);
  return buf;
}
bool Write(HANDLE h, const std::string &data, DWORD *err = nullptr) {
  DWORD put = 0;
  SetLastError(0);
  auto s = pl::HandleObjectAs<pl::Stream>(h, pl::ObjKind::Pipe);
  // A write that takes fewer bytes than asked counts as a failure, so callers need no loop.
  bool ok = s && s->Write(data.data(), static_cast<DWORD>(data.size()), &put) && put == data.size();
  if (err) *err = ok ? 0 : GetLastError();
  return ok;
}
// The handle must be a live pipe, as the stream is used without a null check.
bool Flush(HANDLE h) { return pl::HandleObjectAs<pl::Stream>(h, pl::ObjKind::Pipe)->Flush(); }
HANDLE Open(const char16_t *name, DWORD access) { return pl::OpenNamedPipeClient(name, access); }
// The defaults allow one instance and give no timeout of its own. Data is a plain byte stream and
// calls block, so message boundaries are not kept.
HANDLE Serve(const char16_t *name, DWORD mode, DWORD max = 1, DWORD timeout = 0, LPSECURITY_ATTRIBUTES sa = nullptr) {
  return CreateNamedPipeW(name, mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, max, 0, 0, timeout, sa);
}

TEST(Pipes, RequestAndAnswerLikeTheDiscoveryPipe) {
  HANDLE srv = Serve(u"\\\\.\\pipe\\DNET", PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 1);
  ASSERT_NE(srv, INVALID_HANDLE_VALUE);
  std::thread server([&] {
    // The client may connect before this call or after it. If it came first, the call returns
    // FALSE with ERROR_PIPE_CONNECTED, which is just as good.
    EXPECT_TRUE(ConnectNamedPipe(srv, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    ULONG pid = 0;
    EXPECT_TRUE(GetNamedPipeClientProcessId(srv, &pid));
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(Read(srv, 100), "list printers");
    EXPECT_TRUE(Write(srv, "P1;P2"));
    // On Windows a disconnect discards bytes the client has not read, so the flush has to come
    // first.
    EXPECT_TRUE(Flush(srv));
    EXPECT_TRUE(DisconnectNamedPipe(srv));
  });
  // The wait fails at once for a name that does not exist, so the pipe is created before the
  // server thread starts and not inside it.
  EXPECT_TRUE(WaitNamedPipeW(u"\\\\.\\pipe\\dnet", NMPWAIT_WAIT_FOREVER));
  HANDLE c = Open(u"\\\\.\\PIPE\\dnet", GENERIC_READ | GENERIC_WRITE);  // names ignore case
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  ULONG spid = 0;
  EXPECT_TRUE(GetNamedPipeServerProcessId(c, &spid));
  EXPECT_EQ(spid, GetCurrentProcessId());
  EXPECT_TRUE(Write(c, "list printers"));
  // Takes 2 of the 5 bytes of the answer; the other 3 stay in the pipe for the next read.
  EXPECT_EQ(Read(c, 2), "P1");  // partial reads
  EXPECT_EQ(Read(c, 100), ";P2");
  DWORD err = 0;
  // Blocks until the server disconnects if it has not done so yet, then reports the broken pipe.
  EXPECT_EQ(Read(c, 100, &err), "");
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  server.join();
  CloseHandle(c);
  // The instance is free again after the disconnect.
  HANDLE c2 = Open(u"\\\\.\\pipe\\DNET", GENERIC_READ | GENERIC_WRITE);
  EXPECT_NE(c2, INVALID_HANDLE_VALUE);
  CloseHandle(c2);
  CloseHandle(srv);
  // With the last instance closed the name itself is gone, so the error is not found and not busy.
  EXPECT_EQ(Open(u"\\\\.\\pipe\\DNET", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Pipes, CommandPipeServerWritesFlushesAndDisconnects) {
  // Reversed roles: the server only writes, the client only reads, and
  // what was written before the disconnect still arrives.
  HANDLE srv = Serve(u"\\\\.\\pipe\\QVSPCmd", PIPE_ACCESS_OUTBOUND);
  HANDLE c = Open(u"\\\\.\\pipe\\QVSPCmd", GENERIC_READ);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_FALSE(ConnectNamedPipe(srv, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));  // the client came first
  // Larger than one read of 65536 bytes: with the 4 bytes of STOP the reader needs at least four
  // reads.
  std::string big(200000, 'x');
  // The reader starts before the writes, so a write or flush that has to wait for the data to be
  // drained cannot hang the test.
  std::thread reader([&] {
    std::string all;
    DWORD err = 0;
    // An empty part ends the loop on any error, so err is checked afterwards to prove that the end
    // was the disconnect.
    for (std::string part; !(part = Read(c, 65536, &err)).empty();) all += part;
    EXPECT_EQ(all, "STOP" + big);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  });
  EXPECT_TRUE(Write(srv, "STOP"));
  EXPECT_TRUE(Write(srv, big));
  EXPECT_TRUE(Flush(srv));
  EXPECT_TRUE(DisconnectNamedPipe(srv));
  reader.join();
  DWORD err = 0;
  // The pipe is already disconnected here, yet the missing write access is what gets reported.
  EXPECT_FALSE(Write(c, "x", &err));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));  // a read-only end
  CloseHandle(c);
  CloseHandle(srv);
}

TEST(Pipes, InboundPipeReadWithoutConnect) {
  HANDLE srv = Serve(u"\\\\.\\pipe\\ZOQ_PIPENAME_QVSVJPLauncher", PIPE_ACCESS_INBOUND, 1);
  DWORD err = 0;
  // With no client the read fails at once and does not block.
  EXPECT_EQ(Read(srv, 520, &err), "");
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_PIPE_LISTENING));  // nobody there yet
  EXPECT_EQ(Open(u"\\\\.\\pipe\\ZOQ_PIPENAME_QVSVJPLauncher", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // an inbound pipe is not read by clients
  // The refused open above did not use up the single instance, or this one would find the pipe
  // busy.
  HANDLE c = Open(u"\\\\.\\pipe\\ZOQ_PIPENAME_QVSVJPLauncher", GENERIC_WRITE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  std::string text = pl::Utf16ToUtf8(u"ForegroundWindow");
  EXPECT_TRUE(Write(c, text));
  CloseHandle(c);
  // The client has already closed its end. Bytes written before the close can still be read, and
  // the server never had to call ConnectNamedPipe.
  EXPECT_EQ(Read(srv, 520), text);
  CloseHandle(srv);
}

TEST(Pipes, InstanceLimitFirstInstanceAndBusy) {
  const char16_t *name = u"\\\\.\\pipe\\Limited";
  HANDLE a = Serve(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 2);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  SetLastError(0);
  // The flag demands that no instance of the name exists yet. One does, so the create is refused
  // even though the limit of 2 leaves room.
  EXPECT_EQ(Serve(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE b = Serve(name, PIPE_ACCESS_DUPLEX, 5);  // the first instance's limit holds
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Serve(name, PIPE_ACCESS_DUPLEX, 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // Both instances take a client although no server thread has called ConnectNamedPipe. The third
  // open finds none free.
  HANDLE c1 = Open(name, GENERIC_READ | GENERIC_WRITE), c2 = Open(name, GENERIC_READ | GENERIC_WRITE);
  EXPECT_NE(c1, INVALID_HANDLE_VALUE);
  EXPECT_NE(c2, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(name, GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  struct {
    // Each row has one unsupported setting. The instance counts 0 and 256 lie just outside the
    // valid range of 1 to 255.
    DWORD open, pipe, max;
  } bad[] = {{PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1}, {PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1},
             {PIPE_ACCESS_DUPLEX, PIPE_NOWAIT, 1}, {PIPE_ACCESS_DUPLEX, 0, 0}, {PIPE_ACCESS_DUPLEX, 0, 256}};
  for (const auto &x : bad) {
    SetLastError(0);
    EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\pipe\\Bad", x.open, x.pipe, x.max, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  for (HANDLE h : {a, b, c1, c2}) CloseHandle(h);
}

TEST(Pipes, WaitNamedPipeTimesOutOnTheProcessClock) {
  // Time now stands at 5000 ms and moves when the test advances it, so the timeout can be checked
  // exactly.
  pl::ClockSetVirtual(true, 5000);
  HANDLE srv = Serve(u"\\\\.\\pipe\\Slow", PIPE_ACCESS_DUPLEX, 1, 3000);
  // This client occupies the only instance, which forces the waits below to block.
  HANDLE c = Open(u"\\\\.\\pipe\\Slow", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  std::thread t([] {
    SetLastError(0);
    EXPECT_FALSE(WaitNamedPipeW(u"\\\\.\\pipe\\Slow", NMPWAIT_USE_DEFAULT_WAIT));  // the pipe's 3 s
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(pl::ClockNowMs(), 8000u);
  });
  // The thread must be parked on the clock before time moves, or there would be no deadline to
  // advance to. The jump then goes to 5000 + 3000 = 8000.
  ASSERT_TRUE(pl::ClockWaitParked(1));
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  t.join();
  // A disconnect frees the instance and ends a wait at once.
  std::thread u([] { EXPECT_TRUE(WaitNamedPipeW(u"\\\\.\\pipe\\Slow", 60000)); });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  DisconnectNamedPipe(srv);
  u.join();
  SetLastError(0);
  // A name without a pipe fails at once; the 10 ms would never pass on the halted clock.
  EXPECT_FALSE(WaitNamedPipeW(u"\\\\.\\pipe\\Nobody", 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(c);
  CloseHandle(srv);
  // Back to real time, so that later tests in the same process do not wait on a clock that stands
  // still.
  pl::ClockSetVirtual(false);
}

TEST(Pipes, BrokenPipesBothWays) {
  HANDLE srv = Serve(u"\\\\.\\pipe\\Brk", PIPE_ACCESS_DUPLEX);
  HANDLE c = Open(u"\\\\.\\pipe\\Brk", GENERIC_READ | GENERIC_WRITE);
  EXPECT_TRUE(Write(c, "last words"));
  CloseHandle(c);
  DWORD err = 0;
  EXPECT_EQ(Read(srv, 100), "last words");
  EXPECT_EQ(Read(srv, 100, &err), "");
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // The instance stays tied to the client that left until it is disconnected; then the next open
  // can have it.
  DisconnectNamedPipe(srv);
  c = Open(u"\\\\.\\pipe\\Brk", GENERIC_READ | GENERIC_WRITE);
  ASSERT_TRUE(ConnectNamedPipe(srv, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
  CloseHandle(srv);
  EXPECT_EQ(Read(c, 100, &err), "");
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // After the server is gone the two directions report different errors: a read gives
  // ERROR_BROKEN_PIPE, a write ERROR_NO_DATA.
  EXPECT_FALSE(Write(c, "anyone?", &err));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(c);
}

// The exit code is the error of the call that ended the thread, either the connect or the read,
// and 0 if the read succeeded.
DWORD WINAPI ConnectAndRead(LPVOID p) {
  HANDLE s = static_cast<HANDLE>(p);
  if (!ConnectNamedPipe(s, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return GetLastError();
  DWORD err = 0;
  Read(s, 520, &err);
  return err;
}

TEST(Pipes, CancelSynchronousIoEndsABlockedCall) {
  // The launcher's pipe thread: blocked reading a pipe nobody writes, and
  // before that in ConnectNamedPipe with no client.
  HANDLE srv = Serve(u"\\\\.\\pipe\\Cancel", PIPE_ACCESS_INBOUND);
  for (int step = 0; step < 2; ++step) {
    HANDLE c = INVALID_HANDLE_VALUE;
    if (step == 1) {
      c = Open(u"\\\\.\\pipe\\Cancel", GENERIC_WRITE);  // connected, silent
      ASSERT_NE(c, INVALID_HANDLE_VALUE);
      ConnectNamedPipe(srv, nullptr);
    }
    HANDLE t = CreateThread(nullptr, 0, ConnectAndRead, srv, 0, nullptr);
    SetLastError(0);
    // The cancel finds nothing until the thread is inside a blocking call, so it is repeated. The
    // check that the thread still runs keeps the loop from spinning forever on one that has ended.
    while (!CancelSynchronousIo(t)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));  // not blocked yet
      ASSERT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
      Sleep(1);
    }
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(t);
    // Closed after the thread has ended, because an earlier close would end the read with a broken
    // pipe and hide the cancellation.
    if (c != INVALID_HANDLE_VALUE) CloseHandle(c);
  }
  CloseHandle(srv);
}

TEST(Pipes, TheDaclGuardsOpensAndNewInstances) {
  // Everyone may read; nobody but the creator's handle may add instances.
  std::vector<BYTE> sd(20 + 8 + 20, 0);
  const BYTE head[] = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
  const BYTE acl[] = {2, 0, 28, 0, 1, 0, 0, 0, 0, 0, 20, 0, 0x89, 0, 0x12, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), sd.begin());
  // The list goes right behind the 20-byte head; its 28 bytes fill the 48-byte buffer exactly.
  std::copy(std::begin(acl), std::end(acl), sd.begin() + 20);
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd.data(), FALSE};
  HANDLE srv = Serve(u"\\\\.\\pipe\\Guarded", PIPE_ACCESS_OUTBOUND, 4, 0, &sa);
  ASSERT_NE(srv, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"\\\\.\\pipe\\Guarded", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // One of four allowed instances exists, so this refusal comes from the descriptor and not from
  // the limit.
  EXPECT_EQ(Serve(u"\\\\.\\pipe\\Guarded", PIPE_ACCESS_OUTBOUND, 4), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE c = Open(u"\\\\.\\pipe\\Guarded", GENERIC_READ);
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(c);
  CloseHandle(srv);
}

// args: pipe name.  Connects and writes its pid.
PL_CHILD_MAIN(pipe_client) {
  HANDLE c = pl::OpenNamedPipeClient(pl::Utf8ToUtf16(args[0]).c_str(), GENERIC_WRITE);
  // The exit code carries the open error to the parent; 99 marks a failed write.
  if (c == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  return Write(c, std::to_string(GetCurrentProcessId())) ? 0 : 99;
}

TEST(Pipes, ThePeersIdentityComesFromTheTransport) {
  // A NULL DACL lets the unprivileged child in: without a descriptor the
  // pipe gets its creator's default one, which admits only the creator.
  const BYTE nullDacl[20] = {1, 0, 0x04, 0x80};  // self-relative, DACL present, none
  SECURITY_ATTRIBUTES sa = {sizeof sa, const_cast<BYTE *>(nullDacl), FALSE};
  HANDLE srv = Serve(u"\\\\.\\pipe\\Who", PIPE_ACCESS_INBOUND, 1, 0, &sa);
  pl::test::ChildOptions opt;
  opt.unprivileged = pl::test::CanRunUnprivileged();
  // The child has finished when this returns, so its process id and its bytes are looked up after
  // it has gone.
  auto r = pl::test::RunChild("pipe_client", {"\\\\.\\pipe\\Who"}, opt);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ULONG pid = 0;
  EXPECT_TRUE(GetNamedPipeClientProcessId(srv, &pid));
  EXPECT_EQ(pid, static_cast<ULONG>(r.pid));
  EXPECT_EQ(Read(srv, 100), std::to_string(r.pid));
  // The ids start at 1, so a value the call failed to fill in would not pass for root's 0.
  uint32_t ppid = 0, uid = 1, gid = 1;
  EXPECT_TRUE(pl::PipePeerCredentials(srv, &ppid, &uid, &gid));
  EXPECT_EQ(uid, opt.unprivileged ? 65534u : static_cast<uint32_t>(getuid()));
  CloseHandle(srv);
}

TEST(Pipes, LongRootAndLongNames) {
  // (CTest runs each test in its own process, so the store, too, lives in
  // the long root here.)
  const std::string original = pl::MachineRoot();
  // The extra directory adds 121 characters to the root, which the pipe must cope with together
  // with a name of full length.
  std::string root = original + "/" + std::string(120, 'r');
  std::string err;
  // The new root has to be set up before the process switches to it.
  ASSERT_TRUE(pl::InitMachineRoot(root, &err)) << err;
  pl::UseMachineRoot(root);
  // The prefix is 9 characters long, so the whole name comes to exactly MAX_PATH.
  std::u16string name = u"\\\\.\\pipe\\" + std::u16string(MAX_PATH - 9, u'n');
  HANDLE srv = Serve(name.c_str(), PIPE_ACCESS_DUPLEX);
  ASSERT_NE(srv, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE c = Open(name.c_str(), GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(Write(c, "ping"));
  EXPECT_EQ(Read(srv, 4), "ping");
  CloseHandle(c);
  CloseHandle(srv);
  // The handles made under the long root are closed before the original one is restored.
  pl::UseMachineRoot(original);
}

}  // namespace
