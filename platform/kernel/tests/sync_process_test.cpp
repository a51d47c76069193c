// Processes: programs installed in the machine root only, the first token
// of a command line, exit codes, STILL_ACTIVE, waitable handles, sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "kernel32.h"
#include "pl/root.h"
#include "pl/store.h"
#include "pl/utf.h"

namespace fs = std::filesystem;

namespace {

// Installs this test program (and the libraries beside it) as `file` in a
// folder of drive C.
void InstallSelf(const std::string &folder, const std::string &file) {
  // The link resolves to the running binary itself, and its parent folder is then searched for the
  // libraries to copy.
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path dest = fs::path(pl::RootPath("drives/c")) / folder;
  fs::create_directories(dest);
  // Several tests install the same file in one root. Without overwrite_existing, copy_file would
  // throw once the destination exists.
  fs::copy_file(self, dest / file, fs::copy_options::overwrite_existing);
  for (const auto &e : fs::directory_iterator(self.parent_path())) {
    if (e.path().extension() == ".so") {
      fs::copy_file(e.path(), dest / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
}

// args: how to end and the code.
PL_CHILD_MAIN(ends) {
  // The number is parsed before the mode is looked at, so a mode that ignores it, such as session
  // or cmdline, still needs one. Base 0 accepts both 7 and 0x12345678.
  DWORD code = static_cast<DWORD>(std::stoul(args[1], nullptr, 0));
  if (args[0] == "exit") ExitProcess(code);
  if (args[0] == "terminate") TerminateProcess(GetCurrentProcess(), code);
  if (args[0] == "session") return static_cast<int>(pl::ProcessSession());
  // There is no return here: after sleeping, control falls to the last line, so "wait 200" sleeps
  // 200 ms and then ends with code 200.
  if (args[0] == "wait") Sleep(code);
  if (args[0] == "cmdline") {
    // 0 when the command line and the variable QVVAR are what the parent gave.
    std::u16string want = u"qvtool  --pl-child=ends cmdline 0  \"with  blanks\"";
    // Zeroed, so a variable that is absent compares as an empty string and not as stray memory.
    WCHAR var[64] = {};
    GetEnvironmentVariableW(u"QVVAR", var, 64);
    // The two checks use separate bits: 1 means the command line differs, 2 the variable, 3 both.
    return (pl::U16View(GetCommandLineW()) == want ? 0 : 1) | (std::u16string(var) == u"from parent" ? 0 : 2);
  }
  return static_cast<int>(code);
}

// The system folder of this width, where bare program names are found.
const char *kSystem = sizeof(void *) == 4 ? "Windows/SysWOW64" : "Windows/System32";

// Holds open handles when ok is true. Finish closes them, so pass each successful start to it
// exactly once.
struct Started {
  BOOL ok;
  DWORD error;
  PROCESS_INFORMATION pi;
};

Started Start(const std::u16string &cmd, const WCHAR *app = nullptr, void *env = nullptr) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  Started s = {};
  // CreateProcessW takes a writable command line, so it gets a private copy and not the caller's
  // constant text.
  std::u16string buf = cmd;
  SetLastError(0);
  s.ok = CreateProcessW(app, buf.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env,
                        nullptr, &si, &s.pi);
  // Read right after the call, before another call can change the thread's last error.
  s.error = GetLastError();
  return s;
}

// Waits up to 30 s, reads the exit code and closes both handles. The thread handle is polled with
// a zero timeout, so it must already be signalled once the process handle is.
DWORD Finish(const Started &s) {
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  EXPECT_EQ(WaitForSingleObject(s.pi.hThread, 0), WAIT_OBJECT_0);
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  return code;
}

TEST(Processes, ExitCodesOfInstalledPrograms) {
  // Installed without an extension, yet the commands below must find it as qvtool, qvtool.exe and
  // QVTOOL.EXE.
  InstallSelf(kSystem, "qvtool");
  struct {
    const char16_t *cmd;
    DWORD code;
  } cases[] = {
      {u"qvtool.exe --pl-child=ends return 7", 7},
      {u"qvtool --pl-child=ends exit 0x12345678", 0x12345678},
      {sizeof(void *) == 4 ? u"C:\\Windows\\SysWOW64\\QVTOOL.EXE --pl-child=ends terminate 3"
                           : u"C:\\Windows\\System32\\QVTOOL.EXE --pl-child=ends terminate 3", 3},
      {u"\"qvtool.exe\" --pl-child=ends return 0", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.cmd));
    Started s = Start(c.cmd);
    ASSERT_TRUE(s.ok) << s.error;
    // The code 0x12345678 checks that all 32 bits come back. An ordinary POSIX exit status would
    // keep only the low 8, 0x78.
    EXPECT_EQ(Finish(s), c.code);
  }
}

TEST(Processes, ChildSeesItsCommandLineAndEnvironmentBlock) {
  InstallSelf(kSystem, "qvtool");
  // Each NAME=value string ends with a NUL and one more ends the block. The NULs are appended one
  // by one because a literal converted from a pointer would stop at the first.
  std::u16string block = std::u16string(u"QVVAR=from parent") + u'\0' + u"SystemRoot=C:\\Windows" + u'\0' + u'\0';
  // The doubled blanks must arrive untouched. This text has to stay identical to the child's own
  // copy, which it compares character by character.
  Started s = Start(u"qvtool  --pl-child=ends cmdline 0  \"with  blanks\"", nullptr, block.data());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(Finish(s), 0u);
}

TEST(Processes, StillActiveWhileRunningAndWaitable) {
  InstallSelf(kSystem, "qvtool");
  // The 200 is both the sleep in milliseconds and the later exit code, so the STILL_ACTIVE check
  // must run within that time.
  Started s = Start(u"qvtool --pl-child=ends wait 200");
  ASSERT_TRUE(s.ok);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The event is never set, so only the process at index 1 can end the wait.
  HANDLE set[2] = {ev, s.pi.hProcess};  // a process among other objects
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 30000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(Finish(s), 200u);
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(ev, 1));
  CloseHandle(ev);
}

TEST(Processes, OnlyProgramsOfTheMachineRootRun) {
  InstallSelf("Program Files/QV Tools", "qvtool.exe");
  const std::string sys = pl::RootPath(std::string("drives/c/") + kSystem);
  fs::create_directories(sys);
  // A link inside the system folder that leads out of the machine root. The name is found, but
  // starting it must give ERROR_ACCESS_DENIED.
  fs::create_symlink("/bin/true", sys + "/hostlink");
  {
    std::FILE *f = std::fopen((sys + "/script").c_str(), "w");
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    // With the owner's execute right set, the refusal must come from the content, hence
    // ERROR_BAD_EXE_FORMAT.
    fs::permissions(sys + "/script", fs::perms::owner_all);
  }
  // An unquoted path ends at its first blank, and surplus ".." steps must not climb out of drive C
  // to the host's /bin/true.
  struct {
    const char16_t *cmd;
    DWORD error;  // 0: starts
  } cases[] = {
      {u"\"C:\\Program Files\\QV Tools\\qvtool.exe\" --pl-child=ends return 0", 0},
      {u"C:\\Program Files\\QV Tools\\qvtool.exe --pl-child=ends return 0", ERROR_FILE_NOT_FOUND},  // "C:\Program"
      {u"/bin/true", ERROR_FILE_NOT_FOUND},
      {u"true", ERROR_FILE_NOT_FOUND},
      {u"C:\\..\\..\\..\\..\\bin\\true", ERROR_FILE_NOT_FOUND},
      {u"hostlink", ERROR_ACCESS_DENIED},
      {u"script", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.cmd));
    Started s = Start(c.cmd);
    EXPECT_EQ(s.ok != FALSE, c.error == 0);
    if (s.ok) {
      EXPECT_EQ(Finish(s), 0u);
    } else {
      EXPECT_EQ(s.error, c.error);
    }
  }
  SetLastError(0);
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, u"QVInstallJob"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Processes, ChildrenInheritTheSessionUnlessTheParentChooses) {
  InstallSelf(kSystem, "qvtool");
  pl::SetProcessSession(4);
  // The child returns its session number as its exit code; the trailing 0 only satisfies the
  // argument parsing.
  EXPECT_EQ(Finish(Start(u"qvtool --pl-child=ends session 0")), 4u);
  std::u16string env = u"PL_SESSION=0";
  env += u'\0';
  // A block passed explicitly replaces the inherited environment, so the machine root has to be
  // handed on beside the chosen session.
  env += pl::Utf8ToUtf16(std::string(pl::kRootEnv) + "=" + pl::MachineRoot());
  env += u'\0';
  env += u'\0';
  EXPECT_EQ(Finish(Start(u"qvtool --pl-child=ends session 0", nullptr, env.data())), 0u);
  // Starts at 9, a session used nowhere here, so an answer that was not written would show.
  DWORD s = 9;
  EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &s));
  EXPECT_EQ(s, 4u);
}

}  // namespace
