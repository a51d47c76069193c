// ShellExecuteW: an "open" of a web address answers 42 and is recorded;
// other verbs on an address are refused, a file of the root is recorded as
// opened, a missing one answers SE_ERR_FNF; every call is one line of the
// machine root's shell.log and nothing runs; the UI script may answer
// instead.  The notification area: icons by their structure's size, and
// an icon of another process listed, clicked and brought back after the
// taskbar restarts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "kernel32.h"
#include "pl/root.h"
#include "pl/tray.h"
#include "pl/uiscript.h"
#include "shell32.h"
#include "windows.h"

namespace {

std::string Log() {
  std::ifstream in(pl::RootPath("shell.log"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* The sockets this process holds open now (its descriptors that name a
 * socket); the test's own look at the host, below the layer. */
int OpenSockets() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  for (struct dirent *e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0) ++n;
  }
  if (d) closedir(d);
  return n;
}

/* True when this process has no child process at all (none running, none
 * ended and not yet waited for). */
bool NoChildProcess() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST(ShellExecute, RecordsAndStartsNothing) {
  HANDLE f = CreateFileW(u"C:\\report.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  struct Row {
    const WCHAR *verb, *file;
    INT_PTR answer;
    const char *line;
  } rows[] = {
      {u"open", u"http://192.0.2.7/", 42, "open\thttp://192.0.2.7/\t\t5\t42\n"},
      {nullptr, u"HTTPS://printer.example/status", 42, "(default)\tHTTPS://printer.example/status\t\t5\t42\n"},
      {u"OPEN", u"http://h/", 42, "OPEN\thttp://h/\t\t5\t42\n"},
      {u"print", u"http://h/", SE_ERR_NOASSOC, "print\thttp://h/\t\t5\t31\n"},
      {u"open", u"C:\\Windows\\notepad.exe", SE_ERR_FNF, "open\tC:\\Windows\\notepad.exe\t\t5\t2\n"},
      {u"print", u"C:\\report.txt", 42, "print\tC:\\report.txt\t\t5\t42\n"},
      {u"open", u"ftp://h/", SE_ERR_FNF, "open\tftp://h/\t\t5\t2\n"},
      {u"open", u"", SE_ERR_FNF, "open\t\t\t5\t2\n"},
  };
  ASSERT_TRUE(NoChildProcess());
  const int sockets = OpenSockets();
  std::string want;
  for (const Row &r : rows) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, r.verb, r.file, nullptr, nullptr, 5)), r.answer)
        << r.line;
    want += r.line;
  }
  EXPECT_EQ(Log(), want);
  /* Nothing was started and nothing reached the network. */
  EXPECT_TRUE(NoChildProcess());
  EXPECT_EQ(OpenSockets(), sockets);
}

TEST(ShellExecute, TheScriptAnswersForTheProgram) {
  pl::SetUiScript({pl::UiEntry{pl::UiKind::Shell, u"open", u"http://*", pl::UiAnswer{pl::UiAnswer::Act::Button, 5, {}},
                               1}});
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"http://h/", nullptr, nullptr, 1)), 5);
  /* Used up: the shell's own answer again, and no unmatched window. */
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"http://h/", nullptr, nullptr, 1)), 42);
  EXPECT_EQ(Log(), "open\thttp://h/\t\t1\t5\nopen\thttp://h/\t\t1\t42\n");
  pl::ClearUiScript();
}

/* ---- the notification area ------------------------------------------------------ */

HWND Window(const char16_t *title) {
  return CreateWindowExW(0, u"Static", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(NotifyIcon, SizesMessagesAndTips) {
  HWND w = Window(u"tray");
  NOTIFYICONDATAW d{};
  d.hWnd = w;
  d.uID = 7;
  d.uFlags = NIF_MESSAGE | NIF_TIP;
  d.uCallbackMessage = WM_APP + 1;
  std::u16string tip(100, u'x');
  std::copy(tip.begin(), tip.end(), d.szTip);
  struct Case {
    const char *what;
    DWORD cb;
    size_t tipLength; /* the tip kept: 63 characters in the first version */
    BOOL ok;
  } cases[] = {
      {"first version", NOTIFYICONDATAW_V1_SIZE, 63, TRUE},
      {"second", NOTIFYICONDATAW_V2_SIZE, 100, TRUE},
      {"whole", sizeof(NOTIFYICONDATAW), 100, TRUE},
      {"no version's size", 100, 0, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    d.cbSize = c.cb;
    d.szTip[63] = c.cb == NOTIFYICONDATAW_V1_SIZE ? 0 : u'x';
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &d), c.ok);
    if (!c.ok) continue;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d)); /* already there */
    auto icons = pl::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip.size(), c.tipLength);
    EXPECT_EQ(icons[0].pid, GetCurrentProcessId());
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
  }
  /* The ANSI call, first version; a modified tip; a window that is gone. */
  NOTIFYICONDATAA a{};
  a.cbSize = NOTIFYICONDATAA_V1_SIZE;
  a.hWnd = w;
  a.uID = 1;
  a.uFlags = NIF_TIP;
  strcpy(a.szTip, "Status");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &a));
  strcpy(a.szTip, "Printing");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &a));
  EXPECT_EQ(pl::TrayIcons().at(0).tip, u"Printing");
  EXPECT_FALSE(pl::ClickTrayIcon(w, 1, WM_LBUTTONUP)); /* no callback message */
  DestroyWindow(w);
  EXPECT_TRUE(pl::TrayIcons().empty());
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &a));
}

/* A program with an icon: adds it (and again after "TaskbarCreated"),
 * signals TrayReady each time, and exits with 0 when the icon is
 * double-clicked. */
PL_CHILD_MAIN(tray_owner) {
  const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"TrayReady");
  HWND w = Window(u"Tray owner");
  NOTIFYICONDATAA d{};
  d.cbSize = NOTIFYICONDATAA_V1_SIZE;
  d.hWnd = w;
  d.uID = 2000;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = 1025;
  d.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  strcpy(d.szTip, "Status watcher");
  if (!ready || !Shell_NotifyIconA(NIM_ADD, &d)) return 2;
  SetEvent(ready);
  MSG m;
  int code = 4;
  while (code == 4 && GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.message == created) {
      if (!Shell_NotifyIconA(NIM_ADD, &d)) code = 3;
      SetEvent(ready);
    } else if (m.message == 1025 && m.wParam == 2000 && m.lParam == WM_LBUTTONDBLCLK) {
      Shell_NotifyIconA(NIM_DELETE, &d);
      code = 0;
    }
  }
  DestroyWindow(w);
  return code;
}

TEST(NotifyIcon, AnotherProcessesIconListedClickedAndBack) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"TrayReady");
  ASSERT_NE(ready, nullptr);
  auto child = pl::test::RunChild("tray_owner", {}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  auto icons = pl::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].pid, DWORD(child.pid));
  EXPECT_EQ(icons[0].tip, u"Status watcher");
  EXPECT_TRUE(icons[0].hasIcon);
  /* The taskbar restarts: the icon is gone until its program adds it again. */
  pl::RestartTaskbar();
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  icons = pl::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_TRUE(pl::ClickTrayIcon(icons[0].hwnd, 2000, WM_LBUTTONDBLCLK));
  const auto r = pl::test::WaitChild(child);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(pl::TrayIcons().empty());
  CloseHandle(ready);
}

/* A window made with the shell's instance reports the shell as its
 * module: "SHELL32" by file name, without its extension, as callers
 * that tell the printers folder's windows apart compare it. */
TEST(ShellModule, WindowsOfItsInstanceNameIt) {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_TRUE(shell);
  HWND h = CreateWindowExW(0, u"STATIC", u"Printers", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, shell, nullptr);
  ASSERT_TRUE(h);
  const auto module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(h, GWLP_HINSTANCE));
  EXPECT_EQ(module, shell);
  WCHAR path[MAX_PATH + 1] = {};
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  std::u16string name(path);
  name.erase(0, name.find_last_of(u"\\/") + 1);
  EXPECT_EQ(name.substr(0, name.rfind(u'.')), u"SHELL32") << std::string(name.begin(), name.end());
  DestroyWindow(h);
  FreeLibrary(shell);
}

}  // namespace
