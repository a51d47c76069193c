/*
 * dlgnav.cpp - keyboard navigation of dialogs: IsDialogMessage,
 * GetNextDlgTabItem and GetNextDlgGroupItem.
 *
 * The controls of a dialog are its children in z-order, with the
 * controls of a child that is itself a control parent (WS_EX_CONTROLPARENT,
 * such as a property page) taken in its place.  Tab and Shift+Tab move
 * through the visible, enabled WS_TABSTOP controls, wrapping; the arrows
 * move within the group (from a WS_GROUP control up to the next one), and
 * an automatic radio button reached by an arrow is clicked.  Enter presses
 * the focused push button, else the default button (DM_GETDEFID, IDOK
 * without one); Esc presses IDCANCEL; Alt with a letter (or the letter
 * alone, when the focus takes no characters) moves to the control whose
 * text has that mnemonic: a button is clicked, a label gives the focus to
 * the next control.  A control keeps the keys its WM_GETDLGCODE asks for.
 */
#include <algorithm>
#include <vector>

#include "pl/inidoc.h"
#include "user32.h"
#include "user_internal.h"

namespace {

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
DWORD ExStyle(HWND h) { return DWORD(GetWindowLongW(h, GWL_EXSTYLE)); }

bool Usable(HWND h) { return (Style(h) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

/* The dialog's controls in navigation order. */
void Controls(HWND parent, std::vector<HWND> *out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((ExStyle(c) & WS_EX_CONTROLPARENT) && Usable(c)) {
      Controls(c, out);
    } else {
      out->push_back(c);
    }
  }
}

bool IsClass(HWND h, std::u16string_view name) {
  WCHAR cls[32] = {};
  GetClassNameW(h, cls, 32);
  return pl::IniDoc::NameEquals(std::u16string_view(cls), name);
}

void Click(HWND dlg, HWND c) {
  if (IsClass(c, u"Button")) {
    SendMessageW(c, BM_CLICK, 0, 0);
  } else {
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), reinterpret_cast<LPARAM>(c));
  }
}

/* The mnemonic of a control's text (the character after a single '&'),
 * upper-cased, or 0. */
WCHAR Mnemonic(HWND c) {
  WCHAR buf[256];
  const int n = GetWindowTextW(c, buf, 256);
  for (int i = 0; i + 1 < n; ++i) {
    if (buf[i] != u'&') continue;
    if (buf[i + 1] == u'&') {
      ++i;
      continue;
    }
    WCHAR m = buf[i + 1];
    if (m >= u'a' && m <= u'z') m = WCHAR(m - 32);
    return m;
  }
  return 0;
}

bool Mnemonics(HWND dlg, WCHAR ch) {
  if (ch >= u'a' && ch <= u'z') ch = WCHAR(ch - 32);
  std::vector<HWND> all;
  Controls(dlg, &all);
  HWND focus = GetFocus();
  auto start = std::find(all.begin(), all.end(), focus);
  const size_t n = all.size();
  const size_t from = start == all.end() ? 0 : size_t(start - all.begin()) + 1;
  for (size_t k = 0; k < n; ++k) {
    HWND c = all[(from + k) % n];
    if (!Usable(c) || Mnemonic(c) != ch) continue;
    if (IsClass(c, u"Static") || (IsClass(c, u"Button") && (Style(c) & BS_TYPEMASK) == BS_GROUPBOX)) {
      /* A label: the next control that can take the focus. */
      for (size_t j = 1; j < n; ++j) {
        HWND t = all[((from + k) % n + j) % n];
        if (Usable(t) && !IsClass(t, u"Static") && (Style(t) & WS_TABSTOP)) {
          pl::user::DialogFocus(dlg, t);
          return true;
        }
      }
      return true;
    }
    const LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_BUTTON) {
      const DWORD type = Style(c) & BS_TYPEMASK;
      pl::user::DialogFocus(dlg, c);
      if (type != BS_GROUPBOX) Click(dlg, c);
    } else {
      pl::user::DialogFocus(dlg, c);
    }
    return true;
  }
  return false;
}

void PressDefault(HWND dlg, HWND focus) {
  int id = IDOK;
  HWND b = nullptr;
  if (focus && IsClass(focus, u"Button") && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    b = focus;
    id = GetDlgCtrlID(focus);
  } else {
    const LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
    b = GetDlgItem(dlg, id);
  }
  if (b && !IsWindowEnabled(b)) {
    MessageBeep(0);
    return;
  }
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

}  // namespace

PLAPI HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL prev) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> all;
  Controls(dlg, &all);
  std::vector<HWND> stops;
  for (HWND c : all) {
    if (Usable(c) && (Style(c) & WS_TABSTOP)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  if (!ctl) return prev ? stops.back() : stops.front();
  auto at = std::find(all.begin(), all.end(), ctl);
  if (at == all.end()) return prev ? stops.back() : stops.front();
  /* The next tab stop after ctl in the whole order, wrapping. */
  const size_t n = all.size(), i = size_t(at - all.begin());
  for (size_t k = 1; k <= n; ++k) {
    HWND c = all[prev ? (i + n - k) % n : (i + k) % n];
    if (Usable(c) && (Style(c) & WS_TABSTOP)) return c;
  }
  return ctl;
}

PLAPI HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL prev) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> all;
  Controls(dlg, &all);
  auto at = std::find(all.begin(), all.end(), ctl);
  if (at == all.end()) return GetNextDlgTabItem(dlg, nullptr, prev);
  /* The group: back to its WS_GROUP control, forward to the next one. */
  size_t first = size_t(at - all.begin());
  while (first > 0 && !(Style(all[first]) & WS_GROUP)) --first;
  size_t last = first + 1;
  while (last < all.size() && !(Style(all[last]) & WS_GROUP)) ++last;
  const size_t n = last - first, i = size_t(at - all.begin()) - first;
  for (size_t k = 1; k <= n; ++k) {
    HWND c = all[first + (prev ? (i + n - k) % n : (i + k) % n)];
    if (Usable(c)) return c;
  }
  return ctl;
}

PLAPI BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG m) {
  if (!m) return FALSE;
  if (CallMsgFilterW(m, MSGF_DIALOGBOX)) return TRUE;
  if (!dlg || !m->hwnd || (m->hwnd != dlg && !IsChild(dlg, m->hwnd))) return FALSE;
  const bool key = m->message == WM_KEYDOWN || m->message == WM_CHAR || m->message == WM_SYSCHAR;
  const LRESULT code = key ? SendMessageW(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m)) : 0;
  switch (m->message) {
    case WM_KEYDOWN:
      if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
      switch (m->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND to = GetNextDlgTabItem(dlg, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE)) {
            pl::user::DialogFocus(dlg, to);
          }
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          const bool prev = m->wParam == VK_LEFT || m->wParam == VK_UP;
          HWND to = GetNextDlgGroupItem(dlg, GetFocus(), prev ? TRUE : FALSE);
          if (to) {
            pl::user::DialogFocus(dlg, to);
            const DWORD type = Style(to) & BS_TYPEMASK;
            if ((SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) && type == BS_AUTORADIOBUTTON) {
              SendMessageW(to, BM_CLICK, 0, 0);
            }
          }
          return TRUE;
        }
        case VK_RETURN:
          PressDefault(dlg, GetFocus());
          return TRUE;
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dlg, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        default:
          break;
      }
      break;
    case WM_CHAR:
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
      if (m->wParam == u'\t' || m->wParam == u'\r' || m->wParam == 27) return TRUE; /* navigation keys' characters */
      if (Mnemonics(dlg, WCHAR(m->wParam))) return TRUE;
      break;
    case WM_SYSCHAR:
      if (Mnemonics(dlg, WCHAR(m->wParam))) return TRUE;
      break;
    default:
      break;
  }
  TranslateMessage(m);
  DispatchMessageW(m);
  return TRUE;
}

PLAPI BOOL WINAPI IsDialogMessageA(HWND dlg, LPMSG m) { return IsDialogMessageW(dlg, m); }
