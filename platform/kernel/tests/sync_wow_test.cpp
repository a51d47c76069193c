// A 32-bit process and a 64-bit one share an event, a mutex, a section and
// a pipe (run from the 64-bit tree when the 32-bit tree is built).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "kernel32.h"
#include "pl/pipe.h"
#include "pl/root.h"
#include "pl/stream.h"

namespace fs = std::filesystem;

namespace {

// The peer: checks the parent's objects from its own width and answers.
PL_CHILD_MAIN(wow_peer) {
  // Each object is opened with just the right its use needs: changing state for SetEvent,
  // SYNCHRONIZE for the wait, write for the view.
  HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\wow.ev");
  HANDLE mx = OpenMutexW(SYNCHRONIZE, FALSE, u"wow.mx");
  HANDLE sec = OpenFileMappingW(FILE_MAP_WRITE, FALSE, u"wow.sec");
  // Each failing step has its own exit code, 10 to 13, which the parent reports when it compares
  // the code with 0.
  if (!ev || !mx || !sec) return 10;
  auto *p = static_cast<LONG *>(MapViewOfFile(sec, FILE_MAP_WRITE, 0, 0, 0));
  if (!p || p[0] != 0x11223344) return 11;
  // Leaves the pointer size for the parent, which expects 4 and so knows that a 32-bit program
  // really ran.
  InterlockedExchange(&p[1], static_cast<LONG>(sizeof(void *)));
  // A zero timeout only polls. If the name led to a separate mutex, the wait would succeed and the
  // child would end with 12.
  if (WaitForSingleObject(mx, 0) != WAIT_TIMEOUT) return 12;  // the parent holds it
  HANDLE pipe = pl::OpenNamedPipeClient(u"\\\\.\\pipe\\wow", GENERIC_WRITE);
  if (pipe == INVALID_HANDLE_VALUE) return 13;
  std::string text = "hello from " + std::to_string(8 * sizeof(void *)) + " bits";
  DWORD put = 0;
  pl::HandleObjectAs<pl::Stream>(pipe, pl::ObjKind::Pipe)->Write(text.data(), static_cast<DWORD>(text.size()), &put);
  CloseHandle(pipe);
  // Set last, so when the parent wakes the section is filled in and the pipe text is written.
  SetEvent(ev);
  return 0;
}

TEST(Widths, ThirtyTwoAndSixtyFourBitProcessesShareObjects) {
  if (sizeof(void *) != 8) GTEST_SKIP() << "run from the 64-bit tree";
  fs::path other = PL_M32_BIN_DIR;
  if (!fs::exists(other / "kernel_tests")) GTEST_SKIP() << "the 32-bit tree is not built";
  fs::path wow = pl::RootPath("drives/c/Windows/SysWOW64");
  fs::create_directories(wow);
  // Copied without an extension although the command line below names kernel_tests.exe.
  fs::copy_file(other / "kernel_tests", wow / "kernel_tests", fs::copy_options::overwrite_existing);
  for (const auto &e : fs::directory_iterator(other)) {
    if (e.path().extension() == ".so") fs::copy_file(e.path(), wow / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, u"Global\\wow.ev");
  // TRUE makes this thread the owner from the start, which the child's poll relies on. The same
  // thread must release it.
  HANDLE mx = CreateMutexW(nullptr, TRUE, u"wow.mx");
  HANDLE sec = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"wow.sec");
  HANDLE srv = CreateNamedPipeW(u"\\\\.\\pipe\\wow", PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr);
  auto *p = static_cast<LONG *>(MapViewOfFile(sec, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(ev && mx && p && srv != INVALID_HANDLE_VALUE);
  // Must be stored before the child starts, since the child checks it at once and ends with 11 if
  // it differs.
  p[0] = 0x11223344;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::u16string cmd = u"C:\\Windows\\SysWOW64\\kernel_tests.exe --pl-child=wow_peer";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // Waiting on the process too ends the wait early if the child dies. When both are signalled the
  // lower index is reported, so the event comes first.
  HANDLE both[2] = {ev, pi.hProcess};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(p[1], 4);
  char buf[64] = {};
  DWORD got = 0;
  EXPECT_TRUE(pl::HandleObjectAs<pl::Stream>(srv, pl::ObjKind::Pipe)->Read(buf, sizeof buf, &got));
  // The text is sent without a terminator, so its length comes from the byte count.
  EXPECT_EQ(std::string(buf, got), "hello from 32 bits");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query cannot pass for the expected 0.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  ReleaseMutex(mx);
  UnmapViewOfFile(p);
  for (HANDLE h : {ev, mx, sec, srv, pi.hProcess, pi.hThread}) CloseHandle(h);
}

}  // namespace
