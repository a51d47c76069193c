/*
 * window_test.cpp - classes, windows, the destroy order, subclassing,
 * values, properties, texts and lookups within one process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

namespace {

/* Messages a test procedure saw, as "hwnd-tag:message". */
std::vector<std::string> g_log;
std::map<HWND, std::string> g_tags;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY) {
    const char *name = m == WM_CREATE ? "create" : m == WM_DESTROY ? "destroy" : "ncdestroy";
    g_log.push_back(g_tags[h] + ":" + name);
  }
  return DefWindowProcW(h, m, w, l);
}

ATOM Register(const char16_t *name, WNDPROC proc = LogProc, int clsExtra = 0, int wndExtra = 0) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.cbClsExtra = clsExtra;
  wc.cbWndExtra = wndExtra;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc);
}

TEST(UserClass, RegistrationAndExtraBytes) {
  ATOM a = Register(u"TestClass", LogProc, 8, 16);
  ASSERT_NE(a, 0);
  EXPECT_GE(a, 0xC000);
  /* Same name again, in any case: refused. */
  EXPECT_EQ(Register(u"TESTCLASS"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  /* Bad extra-byte counts. */
  EXPECT_EQ(Register(u"Bad", LogProc, -1, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"testclass", &info));
  EXPECT_EQ(info.cbClsExtra, 8);
  EXPECT_EQ(info.cbWndExtra, 16);
  EXPECT_EQ(info.lpfnWndProc, LogProc);
  ASSERT_TRUE(GetClassInfoExW(nullptr, MAKEINTATOM(a), &info));

  HWND h = CreateWindowExW(0, MAKEINTATOM(a), u"title", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  /* Window extra bytes: 16 hold two pointers on 64-bit, four longs on 32. */
  EXPECT_EQ(SetWindowLongPtrW(h, 0, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, 0), 0x1234);
  EXPECT_EQ(SetWindowLongW(h, 12, 77), 0);
  EXPECT_EQ(GetWindowLongW(h, 12), 77);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongW(h, 13), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  /* Class extra bytes and values. */
  EXPECT_EQ(SetClassLongPtrW(h, 0, 99), 0u);
  EXPECT_EQ(GetClassLongPtrW(h, 0), 99u);
  EXPECT_EQ(GetClassLongPtrW(h, GCW_ATOM), a);
  EXPECT_EQ(GetClassLongPtrW(h, GCL_CBWNDEXTRA), 16u);
  WCHAR cls[64];
  EXPECT_EQ(GetClassNameW(h, cls, 64), 9);
  EXPECT_EQ(std::u16string(cls), u"TestClass");
  /* A class with windows stays. */
  EXPECT_FALSE(UnregisterClassW(u"TestClass", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(UnregisterClassW(u"TestClass", nullptr));
  EXPECT_FALSE(GetClassInfoExW(nullptr, u"TestClass", &info));
}

TEST(UserWindow, DestroyOrderChildrenAndOwned) {
  ASSERT_NE(Register(u"Order"), 0);
  g_log.clear();
  auto make = [](const char *tag, HWND parent, DWORD style) {
    HWND h = CreateWindowExW(0, u"Order", u"", style, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
    g_tags[h] = tag;
    return h;
  };
  HWND top = make("top", nullptr, WS_OVERLAPPED);
  HWND a = make("a", top, WS_CHILD);
  make("a1", a, WS_CHILD);
  make("b", top, WS_CHILD);
  make("owned", top, WS_POPUP);
  ASSERT_NE(top, nullptr);
  /* Tags were set after WM_CREATE: drop those entries. */
  g_log.clear();
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetAncestor(FindWindowExW(a, nullptr, nullptr, nullptr), GA_ROOT), top);
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::string> want = {"owned:destroy", "owned:ncdestroy", "top:destroy",  "a:destroy",
                                   "a1:destroy",    "b:destroy",       "a1:ncdestroy", "a:ncdestroy",
                                   "b:ncdestroy",   "top:ncdestroy"};
  EXPECT_EQ(g_log, want);
  EXPECT_FALSE(IsWindow(a));
}

TEST(UserWindow, CreationRefusals) {
  ASSERT_NE(Register(u"Refuse"), 0);
  EXPECT_EQ(CreateWindowExW(0, u"Missing", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowExW(0, u"Refuse", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  /* A procedure refusing WM_CREATE: no window. */
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) CALLBACK -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"NoCreate";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(CreateWindowExW(0, u"NoCreate", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowW(u"NoCreate", nullptr), nullptr);
}

LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    return 1000 + CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(h, u"old")), h, m, w, l);
  }
  return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(h, u"old")), h, m, w, l);
}

TEST(UserWindow, SubclassingPropsAndText) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) CALLBACK -> LRESULT {
    return m == WM_USER + 1 ? 7 : DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"Sub";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowExW(0, u"Sub", u"first", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 7);
  WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  EXPECT_EQ(old, wc.lpfnWndProc);
  ASSERT_TRUE(SetPropW(h, u"old", reinterpret_cast<HANDLE>(old)));
  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 1007);
  /* Properties: names without case; removal answers the value. */
  EXPECT_EQ(GetPropW(h, u"OLD"), reinterpret_cast<HANDLE>(old));
  EXPECT_EQ(GetPropW(h, u"none"), nullptr);
  /* Texts in both character sets, through the subclass. */
  WCHAR buf[32];
  EXPECT_EQ(GetWindowTextW(h, buf, 32), 5);
  EXPECT_EQ(std::u16string(buf), u"first");
  EXPECT_TRUE(SetWindowTextA(h, "caf\xe9"));
  EXPECT_EQ(GetWindowTextLengthW(h), 4);
  GetWindowTextW(h, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"caf\u00e9");
  char abuf[3];
  EXPECT_EQ(GetWindowTextA(h, abuf, 3), 2);
  EXPECT_STREQ(abuf, "ca");
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 5), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 5);
  EXPECT_EQ(RemovePropW(h, u"old"), reinterpret_cast<HANDLE>(old));
  EXPECT_EQ(GetPropW(h, u"old"), nullptr);
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  DestroyWindow(h);
}

TEST(UserWindow, FindAndEnumerate) {
  ASSERT_NE(Register(u"FindMe"), 0);
  HWND a = CreateWindowExW(0, u"FindMe", u"Alpha", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"FindMe", u"Beta", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND m = CreateWindowExW(0, u"FindMe", u"Hidden", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND c = CreateWindowExW(0, u"FindMe", u"Kid", WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a && b && m && c);
  EXPECT_EQ(FindWindowW(u"findme", u"ALPHA"), a);
  EXPECT_EQ(FindWindowW(nullptr, u"Beta"), b);
  EXPECT_EQ(FindWindowW(u"FindMe", u"Hidden"), nullptr);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"FindMe", nullptr), m);
  EXPECT_EQ(FindWindowExW(a, nullptr, nullptr, u"Kid"), c);
  /* Newest first; neither child nor message-only windows. */
  std::vector<HWND> seen;
  EnumWindows([](HWND h, LPARAM p) CALLBACK -> BOOL { reinterpret_cast<std::vector<HWND> *>(p)->push_back(h); return TRUE; },
              reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{b, a}));
  EXPECT_EQ(FindWindowExW(nullptr, b, u"FindMe", nullptr), a);
  std::vector<HWND> kids;
  EnumChildWindows(a, [](HWND h, LPARAM p) CALLBACK -> BOOL { reinterpret_cast<std::vector<HWND> *>(p)->push_back(h); return TRUE; },
                   reinterpret_cast<LPARAM>(&kids));
  EXPECT_EQ(kids, std::vector<HWND>{c});
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(a, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  DestroyWindow(a);
  EXPECT_EQ(FindWindowW(nullptr, u"Kid"), nullptr);
  EXPECT_FALSE(IsWindow(c));
}

TEST(UserWindow, HandlesAreNotReused) {
  ASSERT_NE(Register(u"Reuse"), 0);
  HWND first = CreateWindowExW(0, u"Reuse", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(first);
  for (int i = 0; i < 50; ++i) {
    HWND h = CreateWindowExW(0, u"Reuse", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(h, first);
    DestroyWindow(h);
  }
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(SendMessageW(first, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(UserWindow, StateOnly) {
  ASSERT_NE(Register(u"State"), 0);
  HWND h = CreateWindowExW(0, u"State", u"", WS_OVERLAPPED, 5, 6, 100, 50, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  RECT r;
  ASSERT_TRUE(GetWindowRect(h, &r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 105);
  ASSERT_TRUE(MoveWindow(h, 0, 0, 30, 40, FALSE));
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_FALSE(EnableWindow(h, FALSE));
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, TRUE));
  EXPECT_EQ(SetFocus(h), nullptr);
  EXPECT_EQ(GetFocus(), h);
  DestroyWindow(h);
  EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace
