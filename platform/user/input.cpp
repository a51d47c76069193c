/*
 * input.cpp - simulated keys and pointer (SendInput, keybd_event,
 * mouse_event and the test calls of pl/input.h), the key state, the
 * pointer position, the capture, TrackMouseEvent, TranslateMessage and
 * the test pump.
 *
 * A key event becomes WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP
 * while Alt is held, and for F10) posted to the focus of the foreground
 * window's thread, else to the active window, else to the caller's focus.
 * A character (KEYEVENTF_UNICODE) is a VK_PACKET key whose character
 * TranslateMessage hands on.  A pointer event goes to the capture window
 * or the window under the point: WM_NCHITTEST is asked, WM_SETCURSOR sent,
 * and the client or non-client mouse message posted (a second press
 * within the double-click time at the same place of a CS_DBLCLKS window
 * is a double click).  Moving the pointer off a window that asked for
 * TME_LEAVE posts it WM_MOUSELEAVE.  The state is the process's: there
 * is one keyboard and one pointer.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "pl/clock.h"
#include "pl/input.h"
#include "user32.h"
#include "user_internal.h"

namespace {

constexpr WORD kPacket = 0xE7; /* VK_PACKET: a character typed as such */

struct State {
  std::mutex mu;               /* guards all below                       */
  BYTE keys[256] = {};         /* 0x80 down, 0x01 toggled                */
  POINT cursor{};              /* screen coordinates                     */
  HWND capture = nullptr;      /* SetCapture                             */
  HWND tracked = nullptr;      /* TME_LEAVE asked by this window         */
  DWORD trackFlags = 0;        /* its TME_* flags                        */
  HWND lastClick = nullptr;    /* double-click detection: window,        */
  UINT lastButton = 0;         /*   button message,                      */
  uint64_t lastClickMs = 0;    /*   time (layer clock)                   */
  POINT lastClickPt{};         /*   and place of the last press          */
};

State &St() {
  static auto *s = new State;
  return *s;
}

/* The calling thread's key state: what its retrieved key messages said
 * (GetKeyState); the State's keys are the hands' (GetAsyncKeyState). */
thread_local BYTE t_keys[256];

bool Down(int vk) { return (St().keys[vk & 0xFF] & 0x80) != 0; }

/* Where keys go now. */
HWND KeyTarget() {
  HWND fg = GetForegroundWindow();
  if (fg && IsWindow(fg)) {
    const DWORD tid = GetWindowThreadProcessId(fg, nullptr);
    if (HWND f = pl::user::FocusOfThread(tid)) return f;
    if (HWND a = pl::user::ActiveOfThread(tid)) return a;
    return fg;
  }
  if (HWND f = GetFocus()) return f;
  return GetActiveWindow();
}

UINT ScanOf(WORD vk) { return MapVirtualKeyW(vk, 0 /* MAPVK_VK_TO_VSC */); }

void Key(WORD vk, WORD scan, bool up, bool unicode) {
  bool wasDown, alt;
  {
    std::lock_guard<std::mutex> lk(St().mu);
    BYTE &k = St().keys[unicode ? 0 : vk & 0xFF];
    wasDown = !unicode && (k & 0x80);
    if (!unicode) {
      if (!up && !wasDown) k ^= 0x01; /* toggles on each press */
      k = BYTE(up ? (k & ~0x80) : (k | 0x80));
      /* The generic modifiers follow their left/right keys. */
      if (vk == VK_LSHIFT || vk == VK_RSHIFT) St().keys[VK_SHIFT] = k;
      if (vk == VK_LCONTROL || vk == VK_RCONTROL) St().keys[VK_CONTROL] = k;
      if (vk == VK_LMENU || vk == VK_RMENU) St().keys[VK_MENU] = k;
    }
    alt = (St().keys[VK_MENU] & 0x80) != 0;
  }
  HWND to = KeyTarget();
  if (!to) return;
  const WORD v = unicode ? kPacket : vk;
  const bool sys = (alt && v != VK_MENU) || v == VK_F10 || (v == VK_MENU && !Down(VK_CONTROL));
  UINT msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  LPARAM lp = 1 | (LPARAM(unicode ? scan : ScanOf(vk) & 0xFF) << 16);
  if (unicode) lp = 1 | (LPARAM(scan) << 16);
  if (alt) lp |= LPARAM(1) << 29;
  if (wasDown || up) lp |= LPARAM(1) << 30;
  if (up) lp |= LPARAM(1) << 31;
  PostMessageW(to, msg, v, lp);
  /* The help key: an F1 press without Ctrl or Alt is followed by
   * WM_KEYF1, which DefWindowProc of the focus turns into WM_HELP. */
  if (!up && !unicode && vk == VK_F1 && !alt && !Down(VK_CONTROL)) PostMessageW(to, WM_KEYF1, 0, 0);
}

WPARAM MouseKeys() {
  std::lock_guard<std::mutex> lk(St().mu);
  WPARAM k = 0;
  if (St().keys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (St().keys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (St().keys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (St().keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (St().keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

/* One pointer event at the current position: msg is a client message
 * (WM_MOUSEMOVE, WM_xBUTTONDOWN/UP, WM_MOUSEWHEEL). */
void Pointer(UINT msg, DWORD data) {
  POINT pt;
  HWND capture;
  {
    std::lock_guard<std::mutex> lk(St().mu);
    pt = St().cursor;
    capture = St().capture;
  }
  if (msg == WM_MOUSEWHEEL) {
    HWND to = KeyTarget();
    if (to) PostMessageW(to, msg, MAKEWPARAM(MouseKeys(), WORD(SHORT(data))), MAKELONG(pt.x, pt.y));
    return;
  }
  HWND to = capture && IsWindow(capture) ? capture : WindowFromPoint(pt);
  /* Leaving a window that asked for TME_LEAVE. */
  HWND leave = nullptr;
  {
    std::lock_guard<std::mutex> lk(St().mu);
    if (St().tracked && St().tracked != to) {
      leave = St().tracked;
      St().tracked = nullptr;
      St().trackFlags = 0;
    }
  }
  if (leave && IsWindow(leave)) PostMessageW(leave, WM_MOUSELEAVE, 0, 0);
  if (!to) return;
  const LRESULT hit = capture ? HTCLIENT : SendMessageW(to, WM_NCHITTEST, 0, MAKELONG(pt.x, pt.y));
  SendMessageW(to, WM_SETCURSOR, reinterpret_cast<WPARAM>(to), MAKELONG(WORD(SHORT(hit)), WORD(msg)));
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
    /* A press on a window of an inactive top-level window asks it. */
    HWND top = GetAncestor(to, GA_ROOT);
    if (top && top != GetActiveWindow()) {
      SendMessageW(to, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELONG(WORD(SHORT(hit)), WORD(msg)));
    }
    /* A second press soon enough at the same place is a double click. */
    const uint64_t now = pl::ClockNowMs();
    std::lock_guard<std::mutex> lk(St().mu);
    const bool dbl = St().lastClick == to && St().lastButton == msg && now - St().lastClickMs <= GetDoubleClickTime() &&
                     std::abs(St().lastClickPt.x - pt.x) <= 2 && std::abs(St().lastClickPt.y - pt.y) <= 2 &&
                     (GetClassLongPtrW(to, GCL_STYLE) & CS_DBLCLKS);
    if (dbl) {
      msg += 2; /* WM_xBUTTONDBLCLK */
      St().lastClick = nullptr;
    } else {
      St().lastClick = to;
      St().lastButton = msg;
      St().lastClickMs = now;
      St().lastClickPt = pt;
    }
  }
  if (hit == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(to, &c);
    PostMessageW(to, msg, MouseKeys(), MAKELONG(c.x, c.y));
  } else if (hit != HTNOWHERE && hit != HTERROR && hit != HTTRANSPARENT) {
    /* WM_NCMOUSEMOVE .. WM_NCMBUTTONDBLCLK lie 0x160 below their client twins. */
    PostMessageW(to, msg - 0x160, WPARAM(hit), MAKELONG(pt.x, pt.y));
  }
}

void Button(int button, bool up) {
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const int vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  {
    std::lock_guard<std::mutex> lk(St().mu);
    BYTE &k = St().keys[vks[button]];
    k = BYTE(up ? (k & ~0x80) : (k | 0x80));
  }
  Pointer(downs[button] + (up ? 1 : 0), 0);
}

void MoveTo(POINT pt) {
  {
    std::lock_guard<std::mutex> lk(St().mu);
    St().cursor = pt;
  }
  Pointer(WM_MOUSEMOVE, 0);
}

/* The character of a key press on the US layout (0 for none). */
WCHAR CharOf(WORD vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return WCHAR(vk - 'A' + 1);
    return WCHAR((shift != caps) ? vk : vk + 32);
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? WCHAR(u")!@#$%^&*("[vk - '0']) : WCHAR(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return WCHAR('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case 0xBA: return shift ? u':' : u';';
    case 0xBB: return shift ? u'+' : u'=';
    case 0xBC: return shift ? u'<' : u',';
    case 0xBD: return shift ? u'_' : u'-';
    case 0xBE: return shift ? u'>' : u'.';
    case 0xBF: return shift ? u'?' : u'/';
    case 0xC0: return shift ? u'~' : u'`';
    case 0xDB: return shift ? u'{' : u'[';
    case 0xDC: return shift ? u'|' : u'\\';
    case 0xDD: return shift ? u'}' : u']';
    case 0xDE: return shift ? u'"' : u'\'';
    default: return 0;
  }
}

}  // namespace

namespace pl::user {

void KeyMessageRetrieved(const MSG *m) {
  if (m->message != WM_KEYDOWN && m->message != WM_KEYUP && m->message != WM_SYSKEYDOWN && m->message != WM_SYSKEYUP) {
    return;
  }
  const WORD vk = WORD(m->wParam & 0xFF);
  if (vk == kPacket) return;
  const bool up = (m->lParam >> 31) & 1, repeat = (m->lParam >> 30) & 1;
  auto set = [&](WORD v) {
    BYTE &k = t_keys[v];
    if (!up && !repeat) k ^= 0x01;
    k = BYTE(up ? (k & ~0x80) : (k | 0x80));
  };
  set(vk);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
}

void InputStateGone(HWND h) {
  std::lock_guard<std::mutex> lk(St().mu);
  if (St().capture == h) St().capture = nullptr;
  if (St().tracked == h) St().tracked = nullptr;
  if (St().lastClick == h) St().lastClick = nullptr;
}

}  // namespace pl::user

/* ---- the test calls ---------------------------------------------------------------- */

namespace pl {

void SimKey(WORD vk, bool down) { Key(vk, 0, !down, false); }

void SimKeyPress(WORD vk, std::initializer_list<WORD> modifiers) {
  for (WORD m : modifiers) Key(m, 0, false, false);
  Key(vk, 0, false, false);
  Key(vk, 0, true, false);
  for (auto it = modifiers.end(); it != modifiers.begin();) Key(*--it, 0, true, false);
}

void SimType(std::u16string_view text) {
  for (char16_t c : text) {
    Key(0, c, false, true);
    Key(0, c, true, true);
  }
}

bool SimMouseMove(HWND h, int x, int y) {
  POINT p{x, y};
  if (!ClientToScreen(h, &p)) return false;
  MoveTo(p);
  return true;
}

bool SimClick(HWND h, int x, int y, int button, bool dbl) {
  if (button < 0 || button > 2 || !SimMouseMove(h, x, y)) return false;
  for (int i = 0; i < (dbl ? 2 : 1); ++i) {
    Button(button, false);
    Button(button, true);
  }
  return true;
}

bool SimButton(HWND h, int x, int y, bool down) {
  if (!SimMouseMove(h, x, y)) return false;
  Button(0, !down);
  return true;
}

bool SimWheel(HWND h, int delta) {
  RECT r;
  if (!GetClientRect(h, &r) || !SimMouseMove(h, r.right / 2, r.bottom / 2)) return false;
  Pointer(WM_MOUSEWHEEL, DWORD(delta));
  return true;
}

int PumpMessages() {
  int n = 0;
  MSG m;
  while (n < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      break;
    }
    ++n;
    HWND top = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
    if (top && pl::user::IsDialogWindow(top) && IsDialogMessageW(top, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return n;
}

}  // namespace pl

/* ---- the Win32 calls ---------------------------------------------------------------- */

PLAPI UINT WINAPI SendInput(UINT n, LPINPUT in, int cb) {
  if (!in || cb != int(sizeof(INPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (UINT i = 0; i < n; ++i) {
    const INPUT &e = in[i];
    if (e.type == INPUT_KEYBOARD) {
      Key(e.ki.wVk, e.ki.wScan, (e.ki.dwFlags & KEYEVENTF_KEYUP) != 0, (e.ki.dwFlags & KEYEVENTF_UNICODE) != 0);
    } else if (e.type == INPUT_MOUSE) {
      const DWORD f = e.mi.dwFlags;
      if (f & MOUSEEVENTF_MOVE) {
        POINT p;
        GetCursorPos(&p);
        if (f & MOUSEEVENTF_ABSOLUTE) {
          p = POINT{LONG(int64_t(e.mi.dx) * GetSystemMetrics(SM_CXSCREEN) / 65536),
                    LONG(int64_t(e.mi.dy) * GetSystemMetrics(SM_CYSCREEN) / 65536)};
        } else {
          p.x += e.mi.dx;
          p.y += e.mi.dy;
        }
        MoveTo(p);
      }
      if (f & MOUSEEVENTF_LEFTDOWN) Button(0, false);
      if (f & MOUSEEVENTF_LEFTUP) Button(0, true);
      if (f & MOUSEEVENTF_RIGHTDOWN) Button(1, false);
      if (f & MOUSEEVENTF_RIGHTUP) Button(1, true);
      if (f & MOUSEEVENTF_MIDDLEDOWN) Button(2, false);
      if (f & MOUSEEVENTF_MIDDLEUP) Button(2, true);
      if (f & MOUSEEVENTF_WHEEL) Pointer(WM_MOUSEWHEEL, e.mi.mouseData);
    }
  }
  return n;
}

PLAPI void WINAPI keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki = KEYBDINPUT{vk, scan, flags, 0, extra};
  SendInput(1, &i, sizeof i);
}

PLAPI void WINAPI mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra) {
  INPUT i{};
  i.type = INPUT_MOUSE;
  i.mi = MOUSEINPUT{LONG(dx), LONG(dy), data, flags, 0, extra};
  SendInput(1, &i, sizeof i);
}

PLAPI SHORT WINAPI GetKeyState(int vk) {
  vk &= 0xFF;
  /* The mouse buttons as the pointer left them; keys as this thread's
   * messages said. */
  const bool button = vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON;
  std::lock_guard<std::mutex> lk(St().mu);
  const BYTE k = button ? St().keys[vk] : t_keys[vk];
  return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

PLAPI SHORT WINAPI GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> lk(St().mu);
  return SHORT((St().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

PLAPI BOOL WINAPI GetKeyboardState(PBYTE out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(St().mu);
  std::memcpy(out, t_keys, 256);
  for (int b : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) out[b] = St().keys[b];
  return TRUE;
}

PLAPI UINT WINAPI MapVirtualKeyW(UINT code, UINT type) {
  /* Scan codes of the US keyboard for the keys tests use. */
  static const struct {
    BYTE vk, scan;
  } kScan[] = {{VK_ESCAPE, 0x01}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {VK_RETURN, 0x1C}, {VK_CONTROL, 0x1D},
               {VK_SHIFT, 0x2A}, {VK_MENU, 0x38}, {VK_SPACE, 0x39}, {VK_F1, 0x3B}, {VK_F2, 0x3C},
               {VK_F3, 0x3D}, {VK_F4, 0x3E}, {VK_F5, 0x3F}, {VK_F10, 0x44}, {VK_HOME, 0x47},
               {VK_UP, 0x48}, {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B}, {VK_RIGHT, 0x4D}, {VK_END, 0x4F},
               {VK_DOWN, 0x50}, {VK_NEXT, 0x51}, {VK_INSERT, 0x52}, {VK_DELETE, 0x53}};
  for (const auto &e : kScan) {
    if (type == 0 && e.vk == code) return e.scan;
    if (type == 1 && e.scan == code) return e.vk;
  }
  if (type == 2) { /* MAPVK_VK_TO_CHAR */
    return CharOf(WORD(code), false, false, false);
  }
  return 0;
}

PLAPI BOOL WINAPI TranslateMessage(const MSG *m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  WCHAR c;
  if (m->wParam == kPacket) {
    c = WCHAR(HIWORD(m->lParam));
  } else {
    bool shift, caps, ctrl;
    {
      std::lock_guard<std::mutex> lk(St().mu);
      shift = t_keys[VK_SHIFT] & 0x80;
      caps = t_keys[VK_CAPITAL] & 0x01;
      ctrl = (t_keys[VK_CONTROL] & 0x80) && !(t_keys[VK_MENU] & 0x80);
    }
    c = CharOf(WORD(m->wParam), shift, caps, ctrl);
  }
  if (!c) return FALSE;
  PostMessageW(m->hwnd, m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, m->lParam);
  return TRUE;
}

PLAPI BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(St().mu);
  *p = St().cursor;
  return TRUE;
}

PLAPI BOOL WINAPI SetCursorPos(int x, int y) {
  MoveTo(POINT{std::clamp(x, 0, GetSystemMetrics(SM_CXSCREEN) - 1), std::clamp(y, 0, GetSystemMetrics(SM_CYSCREEN) - 1)});
  return TRUE;
}

PLAPI DWORD WINAPI GetMessagePos(void) {
  POINT p;
  GetCursorPos(&p);
  return DWORD(MAKELONG(p.x, p.y));
}

PLAPI HWND WINAPI SetCapture(HWND h) {
  HWND old;
  {
    std::lock_guard<std::mutex> lk(St().mu);
    old = St().capture;
    St().capture = h;
  }
  if (old && old != h && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

PLAPI BOOL WINAPI ReleaseCapture(void) {
  HWND old;
  {
    std::lock_guard<std::mutex> lk(St().mu);
    old = St().capture;
    St().capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

PLAPI HWND WINAPI GetCapture(void) {
  std::lock_guard<std::mutex> lk(St().mu);
  return St().capture;
}

PLAPI UINT WINAPI GetDoubleClickTime(void) { return 500; }

PLAPI BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT t) {
  if (!t || t->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(St().mu);
  if (t->dwFlags & TME_QUERY) {
    t->dwFlags = St().trackFlags;
    t->hwndTrack = St().tracked;
    return TRUE;
  }
  if (t->dwFlags & TME_CANCEL) {
    if (St().tracked == t->hwndTrack) {
      St().tracked = nullptr;
      St().trackFlags = 0;
    }
    return TRUE;
  }
  if (!IsWindow(t->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  St().tracked = t->hwndTrack;
  St().trackFlags = t->dwFlags & (TME_LEAVE | TME_HOVER | TME_NONCLIENT);
  return TRUE;
}

PLAPI BOOL WINAPI MessageBeep(UINT) { return TRUE; /* there is no speaker */ }
