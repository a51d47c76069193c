/*
 * combobox.cpp - the "ComboBox" class: CBS_SIMPLE (an edit over a list),
 * CBS_DROPDOWN (an edit with a drop-down list) and CBS_DROPDOWNLIST (a
 * selection field with a drop-down list), with owner-drawn lines, in the
 * classic look.
 *
 * The list is a "ComboLBox" (listbox.cpp) that reports to the combo box;
 * the edit is an "Edit" child with id 1001; the list has id 1000.  A
 * combo box created dropped-height tall keeps that height for its list and
 * shrinks to its selection field.  CB_SETCURSEL and the other programmatic
 * changes notify nothing.  A user's pick: CBN_DROPDOWN when the list
 * opens, then for a line chosen CBN_SELENDOK, CBN_CLOSEUP and, when the
 * selection changed, CBN_SELCHANGE; for the list closed without a choice
 * (Esc, a click elsewhere) CBN_SELENDCANCEL and CBN_CLOSEUP.  An arrow key
 * or a typed letter on the closed list picks at once (CBN_SELENDOK,
 * CBN_SELCHANGE).  The edit's EN_UPDATE and EN_CHANGE become
 * CBN_EDITUPDATE and CBN_EDITCHANGE.  Owner-drawn lines are measured and
 * drawn by the combo box's parent (ODT_COMBOBOX).
 */
#include <algorithm>
#include <string>

#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

constexpr int kListId = 1000;
constexpr int kEditId = 1001;
constexpr WORD kListCancel = 0x7FF1; /* the open list was clicked outside */

struct Combo {
  HWND list = nullptr;
  HWND edit = nullptr;
  bool dropped = false;
  int droppedHeight = 100; /* height of the whole box with its list open   */
  int selAtDrop = -1;      /* the selection when the list opened          */
  HFONT font = nullptr;
  bool focus = false;      /* the box or its edit has the focus           */
  int minVisible = 30;     /* CB_SETMINVISIBLE                            */
  bool extendedUi = false; /* CB_SETEXTENDEDUI                            */
  int fieldHeight = 0;     /* CB_SETITEMHEIGHT(-1)                        */
};

Combo *Of(HWND h) { return reinterpret_cast<Combo *>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
DWORD Type(HWND h) { return Style(h) & 3; }

int FieldHeight(HWND h, const Combo &c) {
  if (c.fieldHeight > 0) return c.fieldHeight;
  (void)h;
  return pl::user::FontLineHeight(c.font) + 6;
}

int ButtonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

LRESULT L(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(Of(h)->list, msg, wp, lp); }

std::u16string ItemText(HWND h, int i) {
  const LRESULT n = L(h, LB_GETTEXTLEN, WPARAM(i));
  if (n < 0) return u"";
  std::u16string t(size_t(n) + 1, u'\0');
  L(h, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(size_t(n));
  return t;
}

/* The selection field shows the selected line. */
void SyncText(HWND h) {
  Combo &c = *Of(h);
  const int i = int(L(h, LB_GETCURSEL));
  if (c.edit) {
    SetWindowTextW(c.edit, i >= 0 ? ItemText(h, i).c_str() : u"");
    SendMessageW(c.edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(h, nullptr, FALSE);
}

void Layout(HWND h) {
  Combo &c = *Of(h);
  RECT r;
  GetClientRect(h, &r);
  const int fh = FieldHeight(h, c);
  if (c.edit) {
    const int right = Type(h) == CBS_SIMPLE ? r.right - 2 : r.right - 2 - ButtonWidth();
    MoveWindow(c.edit, 3, 3, std::max(0, right - 4), std::max(0, fh - 6), FALSE);
  }
  if (Type(h) == CBS_SIMPLE && c.list) MoveWindow(c.list, 0, fh, r.right, std::max(0, int(r.bottom) - fh), FALSE);
}

void Notify(HWND h, WORD code) { pl::user::NotifyParent(h, code); }

void Drop(HWND h) {
  Combo &c = *Of(h);
  if (c.dropped || Type(h) == CBS_SIMPLE || !c.list) return;
  Notify(h, CBN_DROPDOWN);
  c.selAtDrop = int(L(h, LB_GETCURSEL));
  RECT wr;
  GetWindowRect(h, &wr);
  const int lh = int(L(h, LB_GETITEMHEIGHT));
  const int n = std::max(1, std::min(int(L(h, LB_GETCOUNT)), c.minVisible));
  const int height = std::min(n * lh + 2, std::max(lh + 2, c.droppedHeight - (wr.bottom - wr.top)));
  SetWindowPos(c.list, HWND_TOP, wr.left, wr.bottom, wr.right - wr.left, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (c.selAtDrop >= 0) L(h, LB_SETTOPINDEX, WPARAM(c.selAtDrop));
  c.dropped = true;
  SetCapture(c.list);
  InvalidateRect(h, nullptr, FALSE);
}

/* Closes the open list: a pick (ok) or a cancel. */
void Close(HWND h, bool ok) {
  Combo &c = *Of(h);
  if (!c.dropped) return;
  c.dropped = false;
  ShowWindow(c.list, SW_HIDE);
  if (GetCapture() == c.list) ReleaseCapture();
  if (!ok) L(h, LB_SETCURSEL, WPARAM(c.selAtDrop));
  const bool changed = int(L(h, LB_GETCURSEL)) != c.selAtDrop;
  if (ok) SyncText(h);
  Notify(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  Notify(h, CBN_CLOSEUP);
  if (ok && changed) Notify(h, CBN_SELCHANGE);
  InvalidateRect(h, nullptr, FALSE);
}

/* A pick on the closed list (arrow keys, a typed letter, the wheel). */
void StepSelection(HWND h, int to) {
  const int n = int(L(h, LB_GETCOUNT));
  if (n == 0) return;
  to = std::clamp(to, 0, n - 1);
  if (to == int(L(h, LB_GETCURSEL))) return;
  L(h, LB_SETCURSEL, WPARAM(to));
  SyncText(h);
  Notify(h, CBN_SELENDOK);
  Notify(h, CBN_SELCHANGE);
}

void Paint(HWND h, HDC dc) {
  Combo &c = *Of(h);
  RECT r;
  GetClientRect(h, &r);
  const int fh = FieldHeight(h, c);
  RECT field{0, 0, r.right, Type(h) == CBS_SIMPLE ? fh : r.bottom};
  const bool enabled = IsWindowEnabled(h);
  HBRUSH bg = pl::user::ControlColours(h, dc, Type(h) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
  const COLORREF fg = GetTextColor(dc);
  RECT in = field;
  DrawEdge(dc, &in, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &in, enabled ? bg : GetSysColorBrush(COLOR_3DFACE));
  if (Type(h) != CBS_SIMPLE) {
    RECT b{in.right - ButtonWidth(), in.top, in.right, in.bottom};
    DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (c.dropped ? DFCS_PUSHED | DFCS_FLAT : 0) |
                                             (enabled ? 0 : DFCS_INACTIVE));
    in.right = b.left;
  }
  if (Type(h) != CBS_DROPDOWNLIST) return;
  RECT sel{in.left + 1, in.top + 1, in.right - 1, in.bottom - 1};
  const int cur = int(L(h, LB_GETCURSEL));
  if (Style(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_COMBOBOX;
    d.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
    d.itemID = UINT(cur);
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = ODS_COMBOBOXEDIT | (c.focus && !c.dropped ? ODS_SELECTED | ODS_FOCUS : 0) |
                  (enabled ? 0 : ODS_DISABLED);
    d.hwndItem = h;
    d.hDC = dc;
    d.rcItem = sel;
    d.itemData = cur >= 0 ? ULONG_PTR(L(h, LB_GETITEMDATA, WPARAM(cur))) : 0;
    SendMessageW(pl::user::Owner(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    return;
  }
  const bool hot = c.focus && !c.dropped;
  if (hot) pl::user::FillSys(dc, sel, COLOR_HIGHLIGHT);
  if (cur >= 0) {
    RECT t = sel;
    t.left += 1;
    pl::user::TextIn(dc, c.font, t, ItemText(h, cur), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                     !enabled ? GetSysColor(COLOR_GRAYTEXT) : hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
  }
  if (hot) DrawFocusRect(dc, &sel);
}

/* Whether the focus is the box or a window of it. */
bool OwnsFocus(HWND h, HWND f) { return f && (f == h || IsChild(h, f) || f == Of(h)->list); }

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new Combo));
    /* WS_VSCROLL and WS_HSCROLL are the list's: the box has no bars. */
    const DWORD st = DWORD(GetWindowLongW(h, GWL_STYLE));
    if (st & (WS_VSCROLL | WS_HSCROLL)) SetWindowLongW(h, GWL_STYLE, LONG(st & ~(WS_VSCROLL | WS_HSCROLL)));
    return DefWindowProcW(h, msg, wp, lp);
  }
  Combo *cp = Of(h);
  if (!cp) return DefWindowProcW(h, msg, wp, lp);
  Combo &c = *cp;
  switch (msg) {
    case WM_CREATE: {
      const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
      const DWORD style = DWORD(cs->style);
      c.droppedHeight = cs->cy;
      DWORD ls = WS_VSCROLL | LBS_COMBOBOX | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
      if (style & CBS_SORT) ls |= LBS_SORT;
      if (style & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
      if (style & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
      if (style & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
      if (style & CBS_DISABLENOSCROLL) ls |= LBS_DISABLENOSCROLL;
      HINSTANCE inst = cs->hInstance;
      if (Type(h) == CBS_SIMPLE) {
        c.list = CreateWindowExW(WS_EX_CLIENTEDGE, u"ComboLBox", u"", ls | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, h,
                                 reinterpret_cast<HMENU>(uintptr_t(kListId)), inst, h);
      } else {
        c.list = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", ls | WS_POPUP | WS_BORDER, 0, 0, 0, 0, h, nullptr,
                                 inst, h);
        SetWindowLongPtrW(c.list, GWLP_ID, kListId);
      }
      if (!c.list) return -1;
      if (Type(h) != CBS_DROPDOWNLIST) {
        DWORD es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        if (style & CBS_UPPERCASE) es |= ES_UPPERCASE;
        if (style & CBS_LOWERCASE) es |= ES_LOWERCASE;
        c.edit = CreateWindowExW(0, u"Edit", cs->lpszName ? cs->lpszName : u"", es, 0, 0, 0, 0, h,
                                 reinterpret_cast<HMENU>(uintptr_t(kEditId)), inst, nullptr);
      }
      if (Type(h) != CBS_SIMPLE) {
        SetWindowPos(h, nullptr, 0, 0, cs->cx, FieldHeight(h, c), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      Layout(h);
      return 0;
    }
    case WM_NCDESTROY:
      if (c.list && IsWindow(c.list)) DestroyWindow(c.list);
      delete cp;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(wp);
      if (c.edit) SendMessageW(c.edit, WM_SETFONT, wp, lp);
      if (c.list) SendMessageW(c.list, WM_SETFONT, wp, lp);
      if (Type(h) != CBS_SIMPLE) {
        RECT wr;
        GetWindowRect(h, &wr);
        SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, FieldHeight(h, c), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      Layout(h);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c.font);
    case WM_SIZE:
      Layout(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return pl::user::PaintControl(h, Paint);
    case WM_ENABLE:
      if (c.edit) EnableWindow(c.edit, BOOL(wp));
      if (c.list && Type(h) == CBS_SIMPLE) EnableWindow(c.list, BOOL(wp));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
      if (c.edit) return SendMessageW(c.edit, WM_SETTEXT, wp, lp);
      {
        const LRESULT i = L(h, LB_FINDSTRINGEXACT, WPARAM(-1), lp);
        if (i < 0) return CB_ERR;
        L(h, LB_SETCURSEL, WPARAM(i));
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
      }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (c.edit) return SendMessageW(c.edit, msg, wp, lp);
      const int i = int(L(h, LB_GETCURSEL));
      const std::u16string t = i >= 0 ? ItemText(h, i) : u"";
      if (msg == WM_GETTEXTLENGTH) return LRESULT(t.size());
      auto *buf = reinterpret_cast<WCHAR *>(lp);
      if (!buf || !wp) return 0;
      const size_t n = std::min<size_t>(t.size(), wp - 1);
      std::copy(t.begin(), t.begin() + long(n), buf);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (c.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
      if (c.edit) {
        SetFocus(c.edit);
        return 0;
      }
      if (!c.focus) {
        c.focus = true;
        Notify(h, CBN_SETFOCUS);
      }
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      if (!OwnsFocus(h, reinterpret_cast<HWND>(wp))) {
        if (c.dropped) Close(h, false);
        if (c.focus) {
          c.focus = false;
          Notify(h, CBN_KILLFOCUS);
        }
      }
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h && !OwnsFocus(h, GetFocus())) SetFocus(h);
      RECT r;
      GetClientRect(h, &r);
      const int x = SHORT(LOWORD(lp));
      if (Type(h) == CBS_DROPDOWNLIST || x >= r.right - 2 - ButtonWidth()) {
        if (c.dropped) {
          Close(h, true);
        } else {
          Drop(h);
        }
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const bool alt = GetKeyState(VK_MENU) & 0x8000;
      if (wp == VK_F4 || ((wp == VK_DOWN || wp == VK_UP) && alt)) {
        if (c.dropped) Close(h, true);
        else Drop(h);
        return 0;
      }
      if (c.dropped) {
        if (wp == VK_RETURN) Close(h, true);
        else if (wp == VK_ESCAPE) Close(h, false);
        else SendMessageW(c.list, WM_KEYDOWN, wp, lp);
        return 0;
      }
      const int cur = int(L(h, LB_GETCURSEL)), n = int(L(h, LB_GETCOUNT));
      switch (wp) {
        case VK_UP: StepSelection(h, cur - 1); return 0;
        case VK_DOWN: StepSelection(h, cur + 1); return 0;
        case VK_HOME: StepSelection(h, 0); return 0;
        case VK_END: StepSelection(h, n - 1); return 0;
        case VK_PRIOR: StepSelection(h, cur - c.minVisible); return 0;
        case VK_NEXT: StepSelection(h, cur + c.minVisible); return 0;
        default: return DefWindowProcW(h, msg, wp, lp);
      }
    }
    case WM_SYSKEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) return ComboProc(h, WM_KEYDOWN, wp, lp);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_CHAR:
      if (Type(h) == CBS_DROPDOWNLIST) {
        std::u16string p(1, char16_t(wp));
        const LRESULT i = L(h, LB_FINDSTRING, WPARAM(L(h, LB_GETCURSEL)), reinterpret_cast<LPARAM>(p.c_str()));
        if (i >= 0) StepSelection(h, int(i));
      }
      return 0;
    case WM_MOUSEWHEEL:
      if (!c.dropped) StepSelection(h, int(L(h, LB_GETCURSEL)) + (GET_WHEEL_DELTA_WPARAM(wp) > 0 ? -1 : 1));
      return 0;
    case WM_COMMAND: {
      const HWND from = reinterpret_cast<HWND>(lp);
      const WORD code = HIWORD(wp);
      if (from == c.edit) {
        if (code == EN_CHANGE) Notify(h, CBN_EDITCHANGE);
        if (code == EN_UPDATE) Notify(h, CBN_EDITUPDATE);
        if (code == EN_SETFOCUS && !c.focus) {
          c.focus = true;
          Notify(h, CBN_SETFOCUS);
        }
        if (code == EN_KILLFOCUS && !OwnsFocus(h, GetFocus())) {
          if (c.dropped) Close(h, false);
          if (c.focus) {
            c.focus = false;
            Notify(h, CBN_KILLFOCUS);
          }
        }
        return 0;
      }
      if (from == c.list) {
        if (code == pl::user::kListPicked) Close(h, true);
        if (code == kListCancel) Close(h, false);
        if (Type(h) == CBS_SIMPLE && code == LBN_SELCHANGE) {
          SyncText(h);
          Notify(h, CBN_SELCHANGE);
        }
        if (code == LBN_DBLCLK) Notify(h, CBN_DBLCLK);
        return 0;
      }
      return 0;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM: {
      /* Owner-drawn lines are the parent's, as lines of this combo box. */
      const UINT id = UINT(GetWindowLongPtrW(h, GWLP_ID));
      if (msg == WM_DRAWITEM) {
        auto *d = reinterpret_cast<DRAWITEMSTRUCT *>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
        d->hwndItem = h;
      } else if (msg == WM_MEASUREITEM) {
        auto *m = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
        m->CtlType = ODT_COMBOBOX;
        m->CtlID = id;
      } else if (msg == WM_DELETEITEM) {
        auto *d = reinterpret_cast<DELETEITEMSTRUCT *>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
        d->hwndItem = h;
      } else {
        auto *ci = reinterpret_cast<COMPAREITEMSTRUCT *>(lp);
        ci->CtlType = ODT_COMBOBOX;
        ci->CtlID = id;
        ci->hwndItem = h;
      }
      return SendMessageW(pl::user::Owner(h), msg, id, lp);
    }
    case CB_ADDSTRING: return L(h, LB_ADDSTRING, 0, lp);
    case CB_INSERTSTRING: return L(h, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: return L(h, LB_DELETESTRING, wp);
    case CB_GETCOUNT: return L(h, LB_GETCOUNT);
    case CB_GETCURSEL: return L(h, LB_GETCURSEL);
    case CB_GETLBTEXT: return L(h, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return L(h, LB_GETTEXTLEN, wp);
    case CB_FINDSTRING: return L(h, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return L(h, LB_FINDSTRINGEXACT, wp, lp);
    case CB_GETITEMDATA: return L(h, LB_GETITEMDATA, wp);
    case CB_SETITEMDATA: return L(h, LB_SETITEMDATA, wp, lp);
    case CB_GETTOPINDEX: return L(h, LB_GETTOPINDEX);
    case CB_SETTOPINDEX: return L(h, LB_SETTOPINDEX, wp);
    case CB_INITSTORAGE: return L(h, LB_INITSTORAGE, wp, lp);
    case CB_RESETCONTENT:
      L(h, LB_RESETCONTENT);
      if (c.edit) SetWindowTextW(c.edit, u"");
      InvalidateRect(h, nullptr, FALSE);
      return CB_OKAY;
    case CB_SETCURSEL: {
      const LRESULT r = L(h, LB_SETCURSEL, wp);
      SyncText(h);
      return r;
    }
    case CB_SELECTSTRING: {
      const LRESULT r = L(h, LB_SELECTSTRING, wp, lp);
      if (r >= 0) SyncText(h);
      return r;
    }
    case CB_SETITEMHEIGHT:
      if (int(wp) == -1) {
        c.fieldHeight = int(LOWORD(lp)) + 6;
        if (Type(h) != CBS_SIMPLE) {
          RECT wr;
          GetWindowRect(h, &wr);
          SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, c.fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        Layout(h);
        return 0;
      }
      return L(h, LB_SETITEMHEIGHT, wp, lp);
    case CB_GETITEMHEIGHT:
      return int(wp) == -1 ? FieldHeight(h, c) - 6 : L(h, LB_GETITEMHEIGHT, wp);
    case CB_SHOWDROPDOWN:
      if (wp) Drop(h);
      else Close(h, false);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c.dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lp) return CB_ERR;
      RECT wr;
      GetWindowRect(h, &wr);
      wr.bottom = wr.top + c.droppedHeight;
      *reinterpret_cast<RECT *>(lp) = wr;
      return TRUE;
    }
    case CB_LIMITTEXT:
      if (c.edit) SendMessageW(c.edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL:
      return c.edit ? SendMessageW(c.edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      SendMessageW(c.edit, EM_SETSEL, WPARAM(SHORT(LOWORD(lp))), LPARAM(SHORT(HIWORD(lp))));
      return TRUE;
    case CB_SETEXTENDEDUI:
      c.extendedUi = wp != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return c.extendedUi;
    case CB_SETMINVISIBLE:
      if (int(wp) <= 0) return FALSE;
      c.minVisible = int(wp);
      return TRUE;
    case CB_GETMINVISIBLE:
      return c.minVisible;
    case CB_SETDROPPEDWIDTH:
    case CB_GETDROPPEDWIDTH:
    case CB_SETHORIZONTALEXTENT:
    case CB_GETHORIZONTALEXTENT:
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC ComboBoxClassProc() { return ComboProc; }

/* The combo box an open list belongs to (the list's owner to report to). */
HWND ComboOfList(HWND list) { return static_cast<HWND>(GetPropW(list, u"PL.ComboOf")); }

/* The open list of a combo box was clicked outside itself. */
void ComboListCancelled(HWND list) {
  if (HWND combo = ComboOfList(list)) {
    SendMessageW(combo, WM_COMMAND, MAKEWPARAM(kListId, kListCancel), reinterpret_cast<LPARAM>(list));
  }
}

}  // namespace pl::user
