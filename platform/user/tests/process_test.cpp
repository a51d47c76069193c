/*
 * process_test.cpp - windows and messages between real processes of one
 * machine root: lookups by class, posted and sent messages, WM_COPYDATA
 * with its payload copied, the texts, the sender's identity, refusals of
 * pointer messages, a killed process's windows vanishing, and atoms and
 * registered messages equal in both processes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>

#include "child.h"
#include "pl/msgorigin.h"
#include "pl/clock.h"
#include "pl/root.h"
#include "pl/store.h"
#include "windows.h"

namespace {

constexpr UINT kPing = WM_USER + 1;   /* posted: the child remembers wParam   */
constexpr UINT kDouble = WM_USER + 2; /* sent: answers wParam * 2             */
constexpr UINT kWho = WM_USER + 3;    /* sent: answers the sender's pid       */
constexpr UINT kLast = WM_USER + 4;   /* sent: answers the last kPing wParam  */
constexpr UINT kHang = WM_USER + 5;   /* sent: the child never answers        */
constexpr UINT kDie = WM_USER + 6;    /* sent: the child ends while handling  */
constexpr UINT kStop = WM_USER + 9;   /* posted: the child's loop ends        */

WPARAM g_lastPing = 0;

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case kPing:
      g_lastPing = pl::CurrentMessageOrigin().crossProcess ? w : 0;
      return 0;
    case kDouble:
      return static_cast<LRESULT>(w) * 2;
    case kWho: {
      pl::MessageOrigin o = pl::CurrentMessageOrigin();
      return o.crossProcess ? static_cast<LRESULT>(o.pid) : -1;
    }
    case kLast:
      return static_cast<LRESULT>(g_lastPing);
    case WM_COPYDATA: {
      auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(l);
      if (!cds || cds->dwData != 0x5150 || cds->cbData != 6 || std::memcmp(cds->lpData, "hello", 6) != 0) {
        return 0;
      }
      /* The receiver's copy is its own: writing it harms nobody. */
      static_cast<char *>(cds->lpData)[0] = 'J';
      return 77;
    }
    case kHang:
      Sleep(INFINITE);
      return 0;
    case kDie:
      ExitProcess(5);
      return 0; /* not reached */
    case kStop:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

/* The child: a window of class args[0] and title "Provider", a loop. */
PL_CHILD_MAIN(window_owner) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ChildProc;
  std::u16string cls(args[0].begin(), args[0].end());
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassW(&wc)) {
    return 2;
  }
  if (!CreateWindowExW(0, cls.c_str(), u"Provider", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
    return 3;
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    DispatchMessageW(&m);
  }
  return 0;
}

/* The child: prints a registered message and a global atom. */
PL_CHILD_MAIN(atoms) {
  printf("%u %u\n", RegisterWindowMessageW(u"PrinterSetStatusChanged"), GlobalAddAtomW(u"ActivateMe"));
  return 0;
}

/* The child: a service (session 0) reports its window station and
 * whether it sees the interactive window of class args[0]. */
PL_CHILD_MAIN(service) {
  pl::SetProcessSession(0);
  char name[64] = "";
  DWORD need = 0;
  GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, name, sizeof name, &need);
  std::u16string cls(args[0].begin(), args[0].end());
  printf("%s %d %d\n", name, FindWindowW(cls.c_str(), nullptr) != nullptr, OpenInputDesktop(0, FALSE, 0) != nullptr);
  return 0;
}

/* Waits (bounded) for a window of class cls to appear. */
HWND WaitForWindow(const char16_t *cls) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND h = FindWindowW(cls, nullptr)) {
      return h;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

TEST(UserProcess, MessagesAndCopyDataBetweenTwoProcesses) {
  auto child = pl::test::RunChild("window_owner", {"ProviderWndClass"}, {.wait = false});
  HWND h = WaitForWindow(u"ProviderWndClass");
  ASSERT_NE(h, nullptr);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(h, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(child.pid));
  WCHAR buf[64];
  EXPECT_EQ(GetClassNameW(h, buf, 64), 16);
  EXPECT_EQ(GetWindowTextW(h, buf, 64), 8);
  EXPECT_EQ(std::u16string(buf), u"Provider");

  ASSERT_TRUE(PostMessageW(h, kPing, 5, 0));
  /* Sent messages overtake posted ones: ask until the post was taken. */
  LRESULT last = 0;
  for (int i = 0; i < 1000 && last != 5; ++i) {
    last = SendMessageW(h, kLast, 0, 0);
  }
  EXPECT_EQ(last, 5);
  EXPECT_EQ(SendMessageW(h, kDouble, 21, 0), 42);
  EXPECT_EQ(SendMessageW(h, kWho, 0, 0), static_cast<LRESULT>(GetCurrentProcessId()));

  char bytes[6] = "hello";
  COPYDATASTRUCT cds{0x5150, sizeof bytes, bytes};
  EXPECT_EQ(SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 77);
  EXPECT_STREQ(bytes, "hello"); /* the child wrote its own copy */
  EXPECT_FALSE(PostMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));

  /* Texts cross in both directions; other pointers never. */
  EXPECT_TRUE(SetWindowTextW(h, u"Renamed"));
  EXPECT_EQ(GetWindowTextW(h, buf, 64), 7);
  EXPECT_EQ(std::u16string(buf), u"Renamed");
  char abuf[5];
  EXPECT_EQ(SendMessageA(h, WM_GETTEXT, sizeof abuf, reinterpret_cast<LPARAM>(abuf)), 4);
  EXPECT_STREQ(abuf, "Rena");
  EXPECT_EQ(SendMessageW(h, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(buf)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  /* A thread message reaches the window's thread in the other process. */
  ASSERT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(h, nullptr), WM_QUIT, 0, 0));
  auto r = pl::test::WaitChild(child, 30);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowW(u"ProviderWndClass", nullptr), nullptr);
}

TEST(UserProcess, KilledProcessWindowsVanish) {
  auto child = pl::test::RunChild("window_owner", {"Doomed"}, {.wait = false});
  HWND h = WaitForWindow(u"Doomed");
  ASSERT_NE(h, nullptr);
  auto count = [h] {
    std::pair<HWND, int> st{h, 0};
    EnumWindows([](HWND w, LPARAM p) CALLBACK -> BOOL {
      auto *s = reinterpret_cast<std::pair<HWND, int> *>(p);
      s->second += w == s->first;
      return TRUE;
    }, reinterpret_cast<LPARAM>(&st));
    return st.second;
  };
  EXPECT_EQ(count(), 1);
  pl::test::KillChild(child);
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowW(u"Doomed", nullptr), nullptr);
  EXPECT_FALSE(PostMessageW(h, kPing, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(UserProcess, AtomsAndRegisteredMessagesAreShared) {
  auto r = pl::test::RunChild("atoms");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  unsigned msg = 0, atom = 0;
  ASSERT_EQ(sscanf(r.output.c_str(), "%u %u", &msg, &atom), 2) << r.output;
  EXPECT_GE(msg, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u"printersetstatuschanged"), msg);
  EXPECT_EQ(GlobalFindAtomW(u"ActivateMe"), atom);
  WCHAR name[32];
  EXPECT_EQ(GlobalGetAtomNameW(static_cast<ATOM>(atom), name, 32), 10u);
  EXPECT_EQ(std::u16string(name), u"ActivateMe");
  /* Counted: the child's reference and ours; two deletions free it. */
  EXPECT_EQ(GlobalAddAtomW(u"ACTIVATEME"), atom);
  EXPECT_EQ(GlobalDeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(GlobalDeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(GlobalFindAtomW(u"ActivateMe"), 0);
  /* Integer atoms pass through. */
  EXPECT_EQ(GlobalAddAtomW(u"#1234"), 1234);
  EXPECT_EQ(GlobalAddAtomW(u""), 0);
}

TEST(UserProcess, ServicesHaveTheirOwnStation) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Interactive";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowExW(0, u"Interactive", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  WCHAR name[32];
  DWORD need = 0;
  ASSERT_TRUE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_NAME, name, sizeof name, &need));
  EXPECT_EQ(std::u16string(name), u"WinSta0");
  EXPECT_EQ(need, 16u);
  HDESK d = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(GetUserObjectInformationW(d, UOI_NAME, name, sizeof name, &need));
  EXPECT_EQ(std::u16string(name), u"Default");
  EXPECT_TRUE(CloseDesktop(d));
  auto r = pl::test::RunChild("service", {"Interactive"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "Service-0x0-3e7$ 0 0\n");
  DestroyWindow(h);
}

TEST(UserProcess, HungAndDyingPeersDoNotBlockTheSender) {
  auto child = pl::test::RunChild("window_owner", {"Fragile"}, {.wait = false});
  HWND h = WaitForWindow(u"Fragile");
  ASSERT_NE(h, nullptr);
  /* A peer that never answers: the time-out runs on virtual time. */
  pl::ClockSetVirtual(true, 0);
  std::thread advance([] {
    while (pl::ClockWaiterCount() < 1) {
      std::this_thread::yield();
    }
    pl::ClockAdvance(3000);
  });
  DWORD_PTR res = 1;
  EXPECT_EQ(SendMessageTimeoutW(h, kHang, 0, 0, SMTO_NORMAL, 3000, &res), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  advance.join();
  pl::ClockSetVirtual(false);
  pl::test::KillChild(child);

  /* A peer that ends while handling a sent message: the send fails. */
  child = pl::test::RunChild("window_owner", {"Dying"}, {.wait = false});
  h = WaitForWindow(u"Dying");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SendMessageW(h, kDie, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(pl::test::WaitChild(child, 30).exitCode, 5);
  EXPECT_FALSE(IsWindow(h));
}

TEST(UserProcess, ThirtyTwoBitPeerSharesTheWindowTable) {
  namespace fs = std::filesystem;
  if (sizeof(void *) != 8) GTEST_SKIP() << "run from the 64-bit tree";
  fs::path other = PL_M32_BIN_DIR;
  if (!fs::exists(other / "user_tests")) GTEST_SKIP() << "the 32-bit tree is not built";
  fs::path wow = pl::RootPath("drives/c/Windows/SysWOW64");
  fs::create_directories(wow);
  fs::copy_file(other / "user_tests", wow / "user_tests", fs::copy_options::overwrite_existing);
  for (const auto &e : fs::directory_iterator(other)) {
    if (e.path().extension() == ".so") fs::copy_file(e.path(), wow / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::u16string cmd = u"C:\\Windows\\SysWOW64\\user_tests.exe --pl-child=window_owner Wow32Class";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  HWND h = WaitForWindow(u"Wow32Class");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SendMessageW(h, kDouble, 0x12345678, 0), 0x2468ACF0);
  char bytes[6] = "hello";
  COPYDATASTRUCT cds{0x5150, sizeof bytes, bytes};
  EXPECT_EQ(SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 77);
  WCHAR buf[16];
  EXPECT_EQ(GetWindowTextW(h, buf, 16), 8);
  ASSERT_TRUE(PostMessageW(h, kStop, 0, 0));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

}  // namespace
