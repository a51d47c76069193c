/*
 * classes.cpp - the system classes every process of Windows has: the
 * standard controls, the dialog class "#32770", the menu window "#32768"
 * and the combo box's list "ComboLBox", registered once per process
 * (CS_GLOBALCLASS, with user32 as their instance) before the first window
 * is made or a class is looked up; and the clean-up of what the files of
 * user32 keep per window.
 */
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "pl/sysclass.h"

#include "user32.h"
#include "user_internal.h"

namespace pl::user {

/* The procedures of the system classes (in their files). */
WNDPROC ButtonClassProc();
WNDPROC StaticClassProc();
WNDPROC EditClassProc();
WNDPROC ListBoxClassProc();
WNDPROC ComboBoxClassProc();
WNDPROC ComboListClassProc();
WNDPROC ScrollBarClassProc();
WNDPROC MenuWindowClassProc();
void ScrollStateGone(HWND h);
void MenuWindowStateGone(HWND h);

HINSTANCE UserModule() {
  static HINSTANCE self = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&UserModule), &info);
    return static_cast<HINSTANCE>(info.dli_fbase);
  }();
  return self;
}

namespace {
std::mutex g_extraMu;                    /* guards the two below            */
std::vector<void (*)()> g_extraPending;  /* other libraries' registrations  */
}  // namespace

void EnsureSystemClasses() {
  std::vector<void (*)()> pending;
  {
    std::lock_guard<std::mutex> lk(g_extraMu);
    pending.swap(g_extraPending);
  }
  for (auto reg : pending) reg();
  static std::once_flag once;
  std::call_once(once, [] {
    struct Def {
      const char16_t *name; /* class name                          */
      WNDPROC proc;         /* its procedure                       */
      UINT style;           /* CS_* besides CS_GLOBALCLASS         */
      int extra;            /* window extra bytes                  */
      LPCWSTR cursor;       /* IDC_*                               */
      int brush;            /* COLOR_x + 1, or 0                   */
    };
    const Def defs[] = {
        {u"#32770", DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW, 0},
        {u"Button", ButtonClassProc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, int(sizeof(void *)), IDC_ARROW, 0},
        {u"Static", StaticClassProc(), CS_DBLCLKS | CS_PARENTDC, int(sizeof(void *)), IDC_ARROW, 0},
        {u"Edit", EditClassProc(), CS_DBLCLKS | CS_PARENTDC, int(sizeof(void *)), IDC_IBEAM, 0},
        {u"ListBox", ListBoxClassProc(), CS_DBLCLKS | CS_PARENTDC, int(sizeof(void *)), IDC_ARROW, 0},
        {u"ComboBox", ComboBoxClassProc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, int(sizeof(void *)), IDC_ARROW, 0},
        {u"ComboLBox", ComboListClassProc(), CS_DBLCLKS | CS_SAVEBITS, int(sizeof(void *)), IDC_ARROW, 0},
        {u"ScrollBar", ScrollBarClassProc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, IDC_ARROW, 0},
        {u"#32768", MenuWindowClassProc(), CS_DBLCLKS | CS_SAVEBITS, int(sizeof(void *)), IDC_ARROW, COLOR_MENU + 1},
    };
    for (const Def &d : defs) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = d.style | CS_GLOBALCLASS;
      wc.lpfnWndProc = d.proc;
      wc.cbWndExtra = d.extra;
      wc.hInstance = UserModule();
      wc.hCursor = LoadCursorW(nullptr, d.cursor);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(d.brush));
      wc.lpszClassName = d.name;
      RegisterClassExW(&wc);
    }
  });
}

void WindowStateGone(HWND h) {
  DefWindowStateGone(h);
  ScrollStateGone(h);
  DialogStateGone(h);
  InputStateGone(h);
  MenuWindowStateGone(h);
}

}  // namespace pl::user

namespace pl {

void AddSystemClasses(void (*reg)()) {
  std::lock_guard<std::mutex> lk(pl::user::g_extraMu);
  pl::user::g_extraPending.push_back(reg);
}

}  // namespace pl
