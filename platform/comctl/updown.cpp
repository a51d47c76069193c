/*
 * updown.cpp - the up-down control ("msctls_updown32"): a position in a
 * range moved by its two arrows (or the arrow keys), shown in a buddy
 * window with UDS_SETBUDDYINT.  A click: UDN_DELTAPOS to the parent
 * (nonzero refuses the step), the new position (clamped, or wrapped with
 * UDS_WRAP), WM_VSCROLL / WM_HSCROLL SB_THUMBPOSITION with it (also when
 * the range end kept it where it was), and SB_ENDSCROLL when the button
 * is released.  UDM_SETPOS and its kin notify nothing.
 */
#include <algorithm>
#include <string>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

struct UpDown {
  int lower = 100, upper = 0; /* Windows' default range (upper below lower) */
  int pos = 0;                /* the position                               */
  HWND buddy = nullptr;       /* UDM_SETBUDDY / UDS_AUTOBUDDY               */
  int base = 10;              /* UDM_SETBASE: 10 or 16                      */
  int pressed = 0;            /* +1 up arrow held, -1 down arrow, 0 none    */
};

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

/* The buddy shows the position (UDS_SETBUDDYINT). */
void ShowInBuddy(HWND h, const UpDown &s) {
  if (!s.buddy || !(Style(h) & UDS_SETBUDDYINT)) return;
  std::string t;
  if (s.base == 16) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04X", unsigned(s.pos));
    t = buf;
  } else {
    t = std::to_string(s.pos < 0 ? -int64_t(s.pos) : int64_t(s.pos));
    if (!(Style(h) & UDS_NOTHOUSANDS)) {
      for (int i = int(t.size()) - 3; i > 0; i -= 3) t.insert(size_t(i), ",");
    }
    if (s.pos < 0) t.insert(t.begin(), '-');
  }
  std::u16string w(t.begin(), t.end());
  SetWindowTextW(s.buddy, w.c_str());
}

/* The buddy's number, when it shows one (UDS_SETBUDDYINT). */
bool ReadBuddy(HWND h, UpDown &s) {
  if (!s.buddy || !(Style(h) & UDS_SETBUDDYINT)) return true;
  std::u16string t = TextOf(s.buddy);
  std::string a;
  for (char16_t c : t) {
    if (c != u',' && c != u' ') a += char(c);
  }
  if (a.empty()) return false;
  char *end = nullptr;
  const long v = strtol(a.c_str(), &end, s.base == 16 ? 16 : 10);
  if (!end || *end) return false;
  s.pos = int(std::clamp<long>(v, std::min(s.lower, s.upper), std::max(s.lower, s.upper)));
  return true;
}

int Clamp(const UpDown &s, int v) { return std::clamp(v, std::min(s.lower, s.upper), std::max(s.lower, s.upper)); }

/* One step toward the upper end (dir +1) or the lower (-1), as a user's
 * arrow gives it. */
void Step(HWND h, UpDown &s, int dir) {
  ReadBuddy(h, s);
  NMUPDOWN nm{};
  nm.iPos = s.pos;
  nm.iDelta = s.upper >= s.lower ? dir : -dir;
  if (Notify(h, UDN_DELTAPOS, &nm.hdr)) return;
  int next = s.pos + nm.iDelta;
  const int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
  if (next < lo || next > hi) next = (Style(h) & UDS_WRAP) ? (next < lo ? hi : lo) : Clamp(s, next);
  s.pos = next;
  ShowInBuddy(h, s);
  InvalidateRect(h, nullptr, FALSE);
  const UINT scroll = (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  if (HWND p = GetParent(h)) SendMessageW(p, scroll, MAKEWPARAM(SB_THUMBPOSITION, WORD(s.pos)), reinterpret_cast<LPARAM>(h));
}

void EndScroll(HWND h) {
  const UINT scroll = (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  if (HWND p = GetParent(h)) SendMessageW(p, scroll, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(h));
}

/* Places the control against its buddy (UDS_ALIGNRIGHT / UDS_ALIGNLEFT). */
void Align(HWND h, const UpDown &s) {
  const DWORD st = Style(h);
  if (!s.buddy || !(st & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) || GetParent(s.buddy) != GetParent(h)) return;
  RECT b, me;
  GetWindowRect(s.buddy, &b);
  GetWindowRect(h, &me);
  POINT tl{b.left, b.top};
  ScreenToClient(GetParent(h), &tl);
  const int w = me.right - me.left, bw = b.right - b.left, bh = b.bottom - b.top;
  if (bw <= w) return;
  if (st & UDS_ALIGNRIGHT) {
    SetWindowPos(s.buddy, nullptr, 0, 0, bw - w, bh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, tl.x + bw - w, tl.y, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(s.buddy, nullptr, tl.x + w, tl.y, bw - w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, tl.x, tl.y, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Paint(HWND h, const UpDown &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  const bool horz = Style(h) & UDS_HORZ;
  RECT a = r, b = r;
  if (horz) {
    a.right = b.left = (r.left + r.right) / 2;
  } else {
    a.bottom = b.top = (r.top + r.bottom) / 2;
  }
  /* a: up (right when horizontal), b: down (left). */
  const UINT up = horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP, down = horz ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN;
  const UINT disabled = IsWindowEnabled(h) ? 0 : DFCS_INACTIVE;
  DrawFrameControl(dc, horz ? &b : &a, DFC_SCROLL, up | disabled | (s.pressed > 0 ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, horz ? &a : &b, DFC_SCROLL, down | disabled | (s.pressed < 0 ? DFCS_PUSHED : 0));
  EndPaint(h, &ps);
}

LRESULT Proc(HWND h, UpDown &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE:
      if (Style(h) & UDS_AUTOBUDDY) {
        s.buddy = GetWindow(h, GW_HWNDPREV);
        Align(h, s);
      }
      return 0;
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!IsWindowEnabled(h)) return 0;
      RECT r;
      GetClientRect(h, &r);
      const int x = short(LOWORD(l)), y = short(HIWORD(l));
      const int dir = (Style(h) & UDS_HORZ) ? (x >= (r.right / 2) ? 1 : -1) : (y < (r.bottom / 2) ? 1 : -1);
      s.pressed = dir;
      SetCapture(h);
      Step(h, s, dir);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s.pressed) {
        s.pressed = 0;
        if (GetCapture() == h) ReleaseCapture();
        InvalidateRect(h, nullptr, FALSE);
        EndScroll(h);
      }
      return 0;
    case WM_KEYDOWN:
      if (w == VK_UP || w == VK_RIGHT || w == VK_DOWN || w == VK_LEFT) {
        Step(h, s, (w == VK_UP || w == VK_RIGHT) ? 1 : -1);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (w == VK_UP || w == VK_RIGHT || w == VK_DOWN || w == VK_LEFT) {
        EndScroll(h);
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case UDM_SETRANGE:
      s.upper = short(LOWORD(l));
      s.lower = short(HIWORD(l));
      s.pos = Clamp(s, s.pos);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(WORD(s.upper), WORD(s.lower));
    case UDM_SETRANGE32:
      s.lower = int(w);
      s.upper = int(l);
      s.pos = Clamp(s, s.pos);
      return 0;
    case UDM_GETRANGE32:
      if (w) *reinterpret_cast<int *>(w) = s.lower;
      if (l) *reinterpret_cast<int *>(l) = s.upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      ReadBuddy(h, s);
      const int old = s.pos;
      s.pos = Clamp(s, m == UDM_SETPOS ? int(short(LOWORD(l))) : int(l));
      ShowInBuddy(h, s);
      InvalidateRect(h, nullptr, FALSE);
      return m == UDM_SETPOS ? LRESULT(WORD(old)) : LRESULT(old);
    }
    case UDM_GETPOS: {
      const bool ok = ReadBuddy(h, s);
      return MAKELONG(WORD(s.pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
      const bool ok = ReadBuddy(h, s);
      if (l) *reinterpret_cast<BOOL *>(l) = ok ? FALSE : TRUE;
      return s.pos;
    }
    case UDM_SETBUDDY: {
      HWND old = s.buddy;
      s.buddy = reinterpret_cast<HWND>(w);
      Align(h, s);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s.buddy);
    case UDM_SETBASE: {
      const int old = s.base;
      if (w != 10 && w != 16) return 0;
      s.base = int(w);
      ShowInBuddy(h, s);
      return old;
    }
    case UDM_GETBASE:
      return s.base;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC UpDownProc() { return StateProc<UpDown, Proc>; }

}  // namespace pl::comctl
