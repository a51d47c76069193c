/*
 * defwnd.cpp - what DefWindowProc does beyond window.cpp's own cases:
 * the non-client messages, activation, the cursor, the default control
 * colours, help and context-menu requests passed up to the parents,
 * small and large icons, and the keys and clicks DefWindowProc acts on
 * (Alt+F4, F1, the caption's buttons, the window's scroll bars).
 */
#include <map>
#include <mutex>

#include "user32.h"
#include "user_internal.h"

namespace {

/* Icons given with WM_SETICON, per window. */
struct Icons {
  HICON small = nullptr; /* ICON_SMALL (0) */
  HICON big = nullptr;   /* ICON_BIG (1)   */
};
std::mutex g_mu;                 /* guards g_icons, g_help */
std::map<HWND, Icons> g_icons;
std::map<HWND, DWORD> g_help;    /* SetWindowContextHelpId */

HWND ParentOf(HWND h) {
  return (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetAncestor(h, GA_PARENT) : nullptr;
}

LRESULT CtlColour(HDC dc, UINT msg) {
  const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE));
}

/* WM_HELP of a window: its control id, handle and help id, the pointer. */
void SendHelp(HWND h) {
  HELPINFO hi{};
  hi.cbSize = sizeof hi;
  hi.iContextType = HELPINFO_WINDOW;
  hi.iCtrlId = GetDlgCtrlID(h);
  hi.hItemHandle = h;
  hi.dwContextId = GetWindowContextHelpId(h);
  GetCursorPos(&hi.MousePos);
  SendMessageW(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
}

}  // namespace

namespace pl::user {

void DefWindowStateGone(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_icons.erase(h);
  g_help.erase(h);
}

LRESULT DefWindowExtra(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode) {
  (void)unicode;
  switch (msg) {
    case WM_NCCALCSIZE:
      if (lp) NcCalcSize(h, reinterpret_cast<RECT *>(lp));
      return 0;
    case WM_NCHITTEST:
      return NcHitTest(h, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))});
    case WM_NCACTIVATE:
      if (WindowInsets(h).caption) PaintFrame(h);
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && !IsIconic(h)) SetFocus(h);
      return 0;
    case WM_SETCURSOR: {
      if (HWND p = ParentOf(h)) {
        if (SendMessageW(p, WM_SETCURSOR, wp, lp)) return TRUE;
      }
      const int hit = SHORT(LOWORD(lp));
      if (hit == HTCLIENT) {
        if (auto c = reinterpret_cast<HCURSOR>(GetClassLongPtrW(h, GCLP_HCURSOR))) {
          SetCursor(c);
          return TRUE;
        }
        return FALSE;
      }
      if (hit != HTERROR && hit != HTTRANSPARENT && hit != HTNOWHERE) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
      }
      return FALSE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return CtlColour(reinterpret_cast<HDC>(wp), msg);
    case WM_KEYF1:
      SendHelp(h);
      return 0;
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      if (HWND p = ParentOf(h)) return SendMessageW(p, msg, wp, lp);
      return msg == WM_HELP ? TRUE : 0;
    case WM_RBUTTONUP: {
      POINT pt{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))};
      ClientToScreen(h, &pt);
      SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELONG(pt.x, pt.y));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wp == VK_F4 && (GetKeyState(VK_MENU) & 0x8000)) {
        SendMessageW(GetAncestor(h, GA_ROOT), WM_SYSCOMMAND, 0xF060 /* SC_CLOSE */, 0);
      } else if ((wp == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000)) || wp == VK_APPS) {
        SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELONG(-1, -1));
      }
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wp == HTVSCROLL || wp == HTHSCROLL) {
        WindowScrollBarClick(h, int(wp), POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))});
      }
      return 0;
    case WM_NCLBUTTONUP:
      if (wp == HTCLOSE) SendMessageW(h, WM_SYSCOMMAND, 0xF060 /* SC_CLOSE */, lp);
      if (wp == HTHELP) SendMessageW(h, WM_SYSCOMMAND, 0xF180 /* SC_CONTEXTHELP */, lp);
      return 0;
    case WM_SETICON: {
      std::lock_guard<std::mutex> lk(g_mu);
      Icons &i = g_icons[h];
      HICON &slot = wp ? i.big : i.small;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard<std::mutex> lk(g_mu);
      auto it = g_icons.find(h);
      if (it == g_icons.end()) return 0;
      return reinterpret_cast<LRESULT>(wp == 1 ? it->second.big : it->second.small);
    }
    case WM_QUERYDRAGICON:
      return LRESULT(GetClassLongPtrW(h, GCLP_HICON));
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return -1;
    case WM_CANCELMODE:
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case 0xF020: /* SC_MINIMIZE */
          ShowWindow(h, SW_MINIMIZE);
          return 0;
        case 0xF120: /* SC_RESTORE */
          ShowWindow(h, SW_RESTORE);
          return 0;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace pl::user

PLAPI BOOL WINAPI SetWindowContextHelpId(HWND h, DWORD id) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(g_mu);
  g_help[h] = id;
  return TRUE;
}

PLAPI DWORD WINAPI GetWindowContextHelpId(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_help.find(h);
  return it == g_help.end() ? 0 : it->second;
}
