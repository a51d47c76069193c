/*
 * propsheet.cpp - property sheets and wizards (prsht.h): the pages'
 * handles, the sheet's "#32770" window with its tab control and buttons,
 * the PSN_ notifications in the order prsht.h gives, the PSM_ messages
 * and the modal loop (answered by the UI script in tests).
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "pl/modal.h"

/* A page handle: the sheet's own copy of the page's description (all of
 * dwSize, at least the full structure, the fields beyond an older size
 * zeroed). */
struct _PSP {
  std::vector<BYTE> bytes;
  PROPSHEETPAGEW *Page() { return reinterpret_cast<PROPSHEETPAGEW *>(bytes.data()); }
};

namespace pl::comctl {
namespace {

/* ---- the template of a page ------------------------------------------------------ */

/* A page's template: its bytes (size 0 when only the pointer is known). */
struct PageTemplate {
  const BYTE *p = nullptr;
  size_t size = 0;
};

PageTemplate TemplateOf(const PROPSHEETPAGEW &psp) {
  PageTemplate t;
  if (psp.dwFlags & PSP_DLGINDIRECT) {
    t.p = reinterpret_cast<const BYTE *>(psp.pResource);
    return t;
  }
  HRSRC r = FindResourceW(psp.hInstance, psp.pszTemplate, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  if (!r) return t;
  HGLOBAL g = LoadResource(psp.hInstance, r);
  t.p = static_cast<const BYTE *>(LockResource(g));
  t.size = t.p ? SizeofResource(psp.hInstance, r) : 0;
  return t;
}

bool IsEx(const BYTE *p) { return p[0] == 1 && p[1] == 0 && p[2] == 0xFF && p[3] == 0xFF; }

/* The template's size in dialog units and its caption. */
void TemplateFacts(const PageTemplate &t, int *cx, int *cy, std::u16string *title) {
  *cx = *cy = 0;
  title->clear();
  if (!t.p) return;
  const bool ex = IsEx(t.p);
  const size_t head = ex ? 26 : 18;
  if (t.size && t.size < head) return;
  auto word = [&](size_t off) { return WORD(t.p[off] | (t.p[off + 1] << 8)); };
  *cx = short(word(ex ? 22 : 14));
  *cy = short(word(ex ? 24 : 16));
  size_t off = head;
  auto inside = [&](size_t o) { return !t.size || o + 2 <= t.size; };
  /* menu, class: 0, 0xFFFF + ordinal, or a string */
  for (int k = 0; k < 2; ++k) {
    if (!inside(off)) return;
    const WORD w = word(off);
    if (w == 0xFFFF) {
      off += 4;
    } else {
      while (inside(off) && word(off)) off += 2;
      off += 2;
    }
  }
  while (inside(off) && word(off)) {
    title->push_back(char16_t(word(off)));
    off += 2;
  }
}

/* A text that may be a string resource (an ordinal). */
std::u16string TextOrResource(HINSTANCE inst, LPCWSTR s) {
  if (!s) return u"";
  if (IS_INTRESOURCE(s)) {
    WCHAR buf[256];
    const int n = LoadStringW(inst, UINT(reinterpret_cast<uintptr_t>(s)), buf, 256);
    return std::u16string(buf, size_t(n > 0 ? n : 0));
  }
  return s;
}

/* ---- the sheet ---------------------------------------------------------------------- */

struct Page {
  HPROPSHEETPAGE psp = nullptr;
  HWND wnd = nullptr; /* made on first display                          */
};

struct Sheet {
  PROPSHEETHEADERW header{};
  bool wizard = false;
  std::vector<Page> pages;
  int cur = -1;
  HWND wnd = nullptr, tab = nullptr;
  RECT pageRect{};          /* where pages sit, in the sheet's client area   */
  bool applied = false;     /* an Apply or Finish went through              */
  int restart = 0;          /* ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM      */
  std::vector<HWND> changed; /* pages that told PSM_CHANGED                  */
  bool done = false;        /* the sheet ended (modeless sheets stay)        */
  bool modal = true;
  bool ja = false;          /* texts in Japanese                             */
};

Sheet *SheetOf(HWND h) { return reinterpret_cast<Sheet *>(GetWindowLongPtrW(h, DWLP_USER)); }

LRESULT Tell(Sheet &s, int i, UINT code, LPARAM lp = 0) {
  if (i < 0 || i >= int(s.pages.size()) || !s.pages[size_t(i)].wnd) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.wnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  return SendMessageW(s.pages[size_t(i)].wnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

const char16_t *Label(const Sheet &s, int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return s.ja ? u"キャンセル" : u"Cancel";
    case IDC_PS_APPLYNOW: return s.ja ? u"適用(&A)" : u"&Apply";
    case IDHELP: return s.ja ? u"ヘルプ" : u"Help";
    case IDC_PS_BACK: return s.ja ? u"< 戻る(&B)" : u"< &Back";
    case IDC_PS_NEXT: return s.ja ? u"次へ(&N) >" : u"&Next >";
    case IDC_PS_FINISH: return s.ja ? u"完了" : u"Finish";
  }
  return u"";
}

/* Makes page i's window (its WM_INITDIALOG gets the sheet's copy of its
 * description); false when it cannot be made. */
bool MakePage(Sheet &s, int i) {
  Page &pg = s.pages[size_t(i)];
  if (pg.wnd) return true;
  PROPSHEETPAGEW *psp = pg.psp->Page();
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp)) {
    return false;
  }
  const PageTemplate t = TemplateOf(*psp);
  if (!t.p) return false;
  /* A page is a child control of the sheet: a template of a popup is
   * made a child (a copy, when its size is known). */
  std::vector<BYTE> copy;
  const BYTE *use = t.p;
  const size_t styleAt = IsEx(t.p) ? 12 : 0;
  DWORD style;
  std::memcpy(&style, t.p + styleAt, 4);
  constexpr DWORD kTopLevel = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | WS_THICKFRAME;
  if (((style & kTopLevel) || !(style & WS_CHILD)) && t.size) {
    copy.assign(t.p, t.p + t.size);
    style = (style & ~kTopLevel) | WS_CHILD | DS_CONTROL;
    std::memcpy(copy.data() + styleAt, &style, 4);
    use = copy.data();
  }
  HWND w = CreateDialogIndirectParamW(psp->hInstance, reinterpret_cast<LPCDLGTEMPLATE>(use), s.wnd, psp->pfnDlgProc,
                                      reinterpret_cast<LPARAM>(psp));
  if (!w) return false;
  /* A template of unknown size keeps its style: mend it on the window. */
  const DWORD made = DWORD(GetWindowLongW(w, GWL_STYLE));
  if ((made & kTopLevel) || !(made & WS_CHILD)) {
    SetWindowLongW(w, GWL_STYLE, LONG((made & ~kTopLevel) | WS_CHILD));
    if (GetParent(w) != s.wnd) SetParent(w, s.wnd);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  SetWindowLongW(w, GWL_EXSTYLE, GetWindowLongW(w, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  SetWindowPos(w, HWND_TOP, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
               s.pageRect.bottom - s.pageRect.top, SWP_NOACTIVATE);
  pg.wnd = w;
  return true;
}

/* Shows page i: made on first display, PSN_SETACTIVE, the old page
 * hidden.  False when the page cannot be made. */
bool Activate(Sheet &s, int i) {
  if (i < 0 || i >= int(s.pages.size())) return false;
  if (!MakePage(s, i)) return false;
  const int old = s.cur;
  s.cur = i;
  SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(i), 0);
  Tell(s, i, PSN_SETACTIVE);
  if (old >= 0 && old != i && s.pages[size_t(old)].wnd) ShowWindow(s.pages[size_t(old)].wnd, SW_HIDE);
  ShowWindow(s.pages[size_t(i)].wnd, SW_SHOW);
  /* The focus into the page, unless it is already there. */
  HWND f = GetFocus();
  if (!f || !IsChild(s.pages[size_t(i)].wnd, f)) {
    if (HWND first = GetNextDlgTabItem(s.pages[size_t(i)].wnd, nullptr, FALSE)) SetFocus(first);
  }
  return true;
}

/* A change of page the user (or PSM_SETCURSEL) asked for: the old page
 * may keep the sheet on itself. */
bool ChangeTo(Sheet &s, int i) {
  if (i == s.cur) return true;
  if (s.cur >= 0 && Tell(s, s.cur, PSN_KILLACTIVE)) return false;
  return Activate(s, i);
}

void End(Sheet &s) {
  s.done = true;
  const INT_PTR r = s.restart ? s.restart : (s.applied ? 1 : 0);
  if (s.modal) {
    EndDialog(s.wnd, r);
  } else {
    ShowWindow(s.wnd, SW_HIDE);
  }
}

void SetApply(Sheet &s, bool on) {
  if (HWND a = GetDlgItem(s.wnd, IDC_PS_APPLYNOW)) EnableWindow(a, on ? TRUE : FALSE);
}

/* OK (ok true) or Apply: PSN_KILLACTIVE to the current page, PSN_APPLY to
 * every page made so far.  True when every page took it. */
bool ApplyAll(Sheet &s, bool ok) {
  if (s.cur >= 0 && Tell(s, s.cur, PSN_KILLACTIVE)) return false;
  for (int i = 0; i < int(s.pages.size()); ++i) {
    if (!s.pages[size_t(i)].wnd) continue;
    const LRESULT r = Tell(s, i, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      Activate(s, i);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  s.applied = true;
  s.changed.clear();
  SetApply(s, false);
  return true;
}

void CancelAll(Sheet &s) {
  if (s.cur >= 0 && Tell(s, s.cur, PSN_QUERYCANCEL)) return;
  for (int i = 0; i < int(s.pages.size()); ++i) Tell(s, i, PSN_RESET, FALSE);
  End(s);
}

/* The page whose template is resource id `id` (a wizard's jump). */
int PageOfTemplate(const Sheet &s, LRESULT id) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    const PROPSHEETPAGEW *p = s.pages[i].psp->Page();
    if (!(p->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(p->pszTemplate) &&
        LRESULT(reinterpret_cast<uintptr_t>(p->pszTemplate)) == id) {
      return int(i);
    }
  }
  return -1;
}

void WizardStep(Sheet &s, int dir) {
  const LRESULT r = Tell(s, s.cur, dir < 0 ? PSN_WIZBACK : PSN_WIZNEXT);
  if (r == -1) return;
  const int to = r ? PageOfTemplate(s, r) : s.cur + dir;
  if (to >= 0 && to < int(s.pages.size())) Activate(s, to);
}

void SetWizButtons(Sheet &s, DWORD f) {
  auto enable = [&](int id, bool on) {
    if (HWND b = GetDlgItem(s.wnd, id)) EnableWindow(b, on ? TRUE : FALSE);
  };
  enable(IDC_PS_BACK, f & PSWIZB_BACK);
  const bool hasFinish = s.header.dwFlags & PSH_WIZARDHASFINISH;
  const bool finish = (f & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  HWND next = GetDlgItem(s.wnd, IDC_PS_NEXT), fin = GetDlgItem(s.wnd, IDC_PS_FINISH);
  if (hasFinish) {
    enable(IDC_PS_NEXT, f & PSWIZB_NEXT);
    enable(IDC_PS_FINISH, (f & PSWIZB_FINISH) != 0);
  } else {
    ShowWindow(next, finish ? SW_HIDE : SW_SHOW);
    ShowWindow(fin, finish ? SW_SHOW : SW_HIDE);
    enable(IDC_PS_NEXT, f & PSWIZB_NEXT);
    enable(IDC_PS_FINISH, (f & PSWIZB_FINISH) != 0);
  }
  SendMessageW(s.wnd, DM_SETDEFID, finish ? IDC_PS_FINISH : IDC_PS_NEXT, 0);
}

void Press(Sheet &s, int id) {
  HWND b = GetDlgItem(s.wnd, id);
  if (b && !IsWindowEnabled(b)) return;
  switch (id) {
    case IDOK:
      if (!s.wizard && ApplyAll(s, true)) End(s);
      break;
    case IDCANCEL:
      CancelAll(s);
      break;
    case IDC_PS_APPLYNOW:
      if (!s.wizard && b && IsWindowVisible(b)) ApplyAll(s, false);
      break;
    case IDHELP:
      Tell(s, s.cur, PSN_HELP);
      break;
    case IDC_PS_BACK:
    case IDC_PS_NEXT:
      if (s.wizard) WizardStep(s, id == IDC_PS_BACK ? -1 : 1);
      break;
    case IDC_PS_FINISH:
      if (s.wizard && !Tell(s, s.cur, PSN_WIZFINISH)) {
        s.applied = true;
        End(s);
      }
      break;
  }
}

int IndexOfWindow(const Sheet &s, HWND w) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    if (s.pages[i].wnd == w) return int(i);
  }
  return -1;
}

int IndexOfPage(const Sheet &s, HPROPSHEETPAGE p) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    if (s.pages[i].psp == p) return int(i);
  }
  return -1;
}

std::u16string TabText(HPROPSHEETPAGE p) {
  const PROPSHEETPAGEW *psp = p->Page();
  if (psp->dwFlags & PSP_USETITLE) return TextOrResource(psp->hInstance, psp->pszTitle);
  int cx, cy;
  std::u16string title;
  TemplateFacts(TemplateOf(*psp), &cx, &cy, &title);
  return title;
}

void InsertTab(Sheet &s, int at, HPROPSHEETPAGE p) {
  std::u16string text = TabText(p);
  TCITEMW it{};
  it.mask = TCIF_TEXT;
  it.pszText = text.data();
  SendMessageW(s.tab, TCM_INSERTITEMW, WPARAM(at), reinterpret_cast<LPARAM>(&it));
}

void RemovePage(Sheet &s, int i) {
  if (i < 0 || i >= int(s.pages.size())) return;
  const bool wasCur = i == s.cur;
  if (s.pages[size_t(i)].wnd) DestroyWindow(s.pages[size_t(i)].wnd);
  DestroyPropertySheetPage(s.pages[size_t(i)].psp);
  s.pages.erase(s.pages.begin() + i);
  SendMessageW(s.tab, TCM_DELETEITEM, WPARAM(i), 0);
  if (s.cur > i) --s.cur;
  if (wasCur) {
    s.cur = -1;
    if (!s.pages.empty()) Activate(s, std::min<int>(i, int(s.pages.size()) - 1));
  }
}

INT_PTR CALLBACK SheetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Sheet *sp = SheetOf(h);
  if (m == WM_INITDIALOG) return FALSE;
  if (!sp) return FALSE;
  Sheet &s = *sp;
  auto answer = [&](LRESULT v) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, v);
    return TRUE;
  };
  switch (m) {
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED) Press(s, LOWORD(w));
      return TRUE;
    case WM_NOTIFY: {
      const auto *n = reinterpret_cast<const NMHDR *>(l);
      if (n->hwndFrom != s.tab) return FALSE;
      if (n->code == TCN_SELCHANGING) return answer(s.cur >= 0 && Tell(s, s.cur, PSN_KILLACTIVE) ? TRUE : FALSE);
      if (n->code == TCN_SELCHANGE) {
        const int to = int(SendMessageW(s.tab, TCM_GETCURSEL, 0, 0));
        if (!Activate(s, to)) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(s.cur), 0);
      }
      return TRUE;
    }
    case PSM_SETCURSEL: {
      int to = l ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(l)) : int(w);
      return answer(ChangeTo(s, to));
    }
    case PSM_SETCURSELID:
      return answer(ChangeTo(s, PageOfTemplate(s, l)));
    case PSM_ADDPAGE:
    case PSM_INSERTPAGE: {
      auto p = reinterpret_cast<HPROPSHEETPAGE>(l);
      if (!p) return answer(FALSE);
      int at = int(s.pages.size());
      if (m == PSM_INSERTPAGE) {
        at = w < 0x10000 ? std::min<int>(int(w), at) : IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(w)) + 1;
        if (at < 0) return answer(FALSE);
      }
      s.pages.insert(s.pages.begin() + at, Page{p, nullptr});
      InsertTab(s, at, p);
      if (s.cur >= at) ++s.cur;
      return answer(TRUE);
    }
    case PSM_REMOVEPAGE:
      RemovePage(s, l ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(l)) : int(w));
      return answer(0);
    case PSM_CHANGED: {
      HWND pg = reinterpret_cast<HWND>(w);
      if (std::find(s.changed.begin(), s.changed.end(), pg) == s.changed.end()) s.changed.push_back(pg);
      SetApply(s, true);
      return answer(0);
    }
    case PSM_UNCHANGED:
      s.changed.erase(std::remove(s.changed.begin(), s.changed.end(), reinterpret_cast<HWND>(w)), s.changed.end());
      if (s.changed.empty()) SetApply(s, false);
      return answer(0);
    case PSM_APPLY:
      return answer(ApplyAll(s, false));
    case PSM_SETWIZBUTTONS:
      SetWizButtons(s, DWORD(l));
      return answer(0);
    case PSM_PRESSBUTTON: {
      static const int ids[] = {IDC_PS_BACK, IDC_PS_NEXT, IDC_PS_FINISH, IDOK, IDC_PS_APPLYNOW, IDCANCEL, IDHELP};
      if (w < std::size(ids)) Press(s, ids[w]);
      return answer(0);
    }
    case PSM_GETTABCONTROL:
      return answer(reinterpret_cast<LRESULT>(s.tab));
    case PSM_GETCURRENTPAGEHWND:
      return answer(s.done || s.cur < 0 ? 0 : reinterpret_cast<LRESULT>(s.pages[size_t(s.cur)].wnd));
    case PSM_ISDIALOGMESSAGE:
      return answer(IsDialogMessageW(h, reinterpret_cast<LPMSG>(l)));
    case PSM_SETTITLEW: {
      std::u16string t = TextOrResource(s.header.hInstance, reinterpret_cast<LPCWSTR>(l));
      if (w & PSH_PROPTITLE) t = s.ja ? t + u"のプロパティ" : t + u" Properties";
      SetWindowTextW(h, t.c_str());
      return answer(0);
    }
    case PSM_SETFINISHTEXTW: {
      HWND fin = GetDlgItem(h, IDC_PS_FINISH);
      SetWindowTextW(fin, TextOrResource(s.header.hInstance, reinterpret_cast<LPCWSTR>(l)).c_str());
      ShowWindow(GetDlgItem(h, IDC_PS_BACK), SW_HIDE);
      ShowWindow(GetDlgItem(h, IDC_PS_NEXT), SW_HIDE);
      ShowWindow(fin, SW_SHOW);
      EnableWindow(fin, TRUE);
      return answer(0);
    }
    case PSM_CANCELTOCLOSE:
      EnableWindow(GetDlgItem(h, IDCANCEL), FALSE);
      SetWindowTextW(GetDlgItem(h, IDOK), s.ja ? u"閉じる" : u"Close");
      return answer(0);
    case PSM_QUERYSIBLINGS:
      for (const Page &p : s.pages) {
        if (!p.wnd) continue;
        if (LRESULT r = SendMessageW(p.wnd, PSM_QUERYSIBLINGS, w, l)) return answer(r);
      }
      return answer(0);
    case PSM_RESTARTWINDOWS:
      s.restart |= ID_PSRESTARTWINDOWS;
      return answer(0);
    case PSM_REBOOTSYSTEM:
      s.restart |= ID_PSREBOOTSYSTEM;
      return answer(0);
    case PSM_HWNDTOINDEX:
      return answer(IndexOfWindow(s, reinterpret_cast<HWND>(w)));
    case PSM_INDEXTOHWND:
      return answer(w < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[w].wnd) : 0);
    case PSM_PAGETOINDEX:
      return answer(IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(l)));
    case PSM_INDEXTOPAGE:
      return answer(w < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[w].psp) : 0);
    case PSM_GETRESULT:
      return answer(s.done ? (s.restart ? s.restart : (s.applied ? 1 : 0)) : -1);
    case WM_CLOSE:
      Press(s, IDCANCEL);
      return TRUE;
    case WM_NCDESTROY:
      /* A modeless sheet's state goes with its window. */
      if (!s.modal) {
        SetWindowLongPtrW(h, DWLP_USER, 0);
        for (Page &p : s.pages) DestroyPropertySheetPage(p.psp);
        delete sp;
      }
      return FALSE;
  }
  return FALSE;
}

HWND MakeButton(Sheet &s, int id, const RECT &r, bool visible, bool def) {
  HWND b = CreateWindowExW(0, u"Button", Label(s, id),
                           WS_CHILD | WS_TABSTOP | (visible ? WS_VISIBLE : 0) | (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                           r.left, r.top, r.right - r.left, r.bottom - r.top, s.wnd,
                           reinterpret_cast<HMENU>(uintptr_t(id)), Module(), nullptr);
  SendMessageW(b, WM_SETFONT, SendMessageW(s.wnd, WM_GETFONT, 0, 0), FALSE);
  return b;
}

/* Lays the sheet out around its largest page: tab (hidden in a wizard),
 * pages, buttons. */
void Layout(Sheet &s) {
  int cx = 0, cy = 0;
  for (const Page &p : s.pages) {
    int w, h;
    std::u16string title;
    TemplateFacts(TemplateOf(*p.psp->Page()), &w, &h, &title);
    cx = std::max(cx, w);
    cy = std::max(cy, h);
  }
  RECT page{0, 0, std::max(cx, 100), std::max(cy, 40)};
  MapDialogRect(s.wnd, &page);
  RECT unit{0, 0, 4, 8};
  MapDialogRect(s.wnd, &unit);
  RECT btn{0, 0, 50, 14};
  MapDialogRect(s.wnd, &btn);
  const int margin = unit.right * 7 / 4, gap = unit.right;
  const int bw = btn.right, bh = btn.bottom;
  const int pw = page.right, ph = page.bottom;

  s.tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | (s.wizard ? 0 : WS_VISIBLE),
                          0, 0, 10, 10, s.wnd, reinterpret_cast<HMENU>(uintptr_t(IDC_PS_TAB)), Module(), nullptr);
  SendMessageW(s.tab, WM_SETFONT, SendMessageW(s.wnd, WM_GETFONT, 0, 0), FALSE);
  for (size_t i = 0; i < s.pages.size(); ++i) InsertTab(s, int(i), s.pages[i].psp);

  int clientW, buttonsY;
  if (s.wizard) {
    s.pageRect = RECT{0, 0, pw, ph};
    clientW = pw;
    buttonsY = ph + margin;
  } else {
    RECT body{0, 0, pw, ph};
    SendMessageW(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&body));
    const int tw = body.right - body.left, th = body.bottom - body.top;
    SetWindowPos(s.tab, HWND_BOTTOM, margin, margin, tw, th, SWP_NOACTIVATE);
    RECT in{0, 0, tw, th};
    SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&in));
    s.pageRect = RECT{margin + in.left, margin + in.top, margin + in.left + pw, margin + in.top + ph};
    clientW = tw + 2 * margin;
    buttonsY = margin + th + margin;
  }
  const bool help = s.header.dwFlags & PSH_HASHELP;
  std::vector<std::pair<int, bool>> row; /* id, visible */
  if (s.wizard) {
    row = {{IDC_PS_BACK, true}, {IDC_PS_NEXT, true}, {IDC_PS_FINISH, (s.header.dwFlags & PSH_WIZARDHASFINISH) != 0},
           {IDCANCEL, true}};
  } else {
    /* Apply stays under PSH_NOAPPLYNOW, hidden: pages look for it. */
    row = {{IDOK, true}, {IDCANCEL, true}, {IDC_PS_APPLYNOW, !(s.header.dwFlags & PSH_NOAPPLYNOW)}};
  }
  if (help) row.push_back({IDHELP, true});
  /* Right-aligned; a hidden Apply or Finish keeps no place. */
  int visible = 0;
  for (const auto &b : row) visible += b.second ? 1 : 0;
  if (s.wizard && !(s.header.dwFlags & PSH_WIZARDHASFINISH)) visible += 0;
  int x = clientW - margin - visible * bw - (visible - 1) * gap;
  x = std::max(x, margin);
  const int needW = margin + visible * bw + (visible - 1) * gap + margin;
  clientW = std::max(clientW, needW);
  x = clientW - margin - visible * bw - (visible - 1) * gap;
  for (const auto &b : row) {
    RECT r{x, buttonsY, x + bw, buttonsY + bh};
    if (s.wizard && b.first == IDC_PS_FINISH && !b.second) {
      /* Finish takes Next's place when it shows. */
      RECT n{x - bw - gap, buttonsY, x - gap, buttonsY + bh};
      MakeButton(s, b.first, n, false, false);
      continue;
    }
    HWND w = MakeButton(s, b.first, r, b.second, b.first == (s.wizard ? IDC_PS_NEXT : IDOK));
    if (b.first == IDC_PS_APPLYNOW) EnableWindow(w, FALSE);
    if (b.second) x += bw + gap;
  }
  RECT client{0, 0, clientW, buttonsY + bh + margin};
  const DWORD style = DWORD(GetWindowLongW(s.wnd, GWL_STYLE)), ex = DWORD(GetWindowLongW(s.wnd, GWL_EXSTYLE));
  AdjustWindowRectEx(&client, style, FALSE, ex);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = client.right - client.left, h = client.bottom - client.top;
  SetWindowPos(s.wnd, nullptr, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

/* The pages of a header as handles (made from PROPSHEETPAGEs when
 * PSH_PROPSHEETPAGE, each entry dwSize bytes after the one before). */
bool PagesOf(const PROPSHEETHEADERW &h, std::vector<HPROPSHEETPAGE> *out) {
  if (h.dwFlags & PSH_PROPSHEETPAGE) {
    const BYTE *p = reinterpret_cast<const BYTE *>(h.ppsp);
    for (UINT i = 0; i < h.nPages; ++i) {
      const auto *psp = reinterpret_cast<const PROPSHEETPAGEW *>(p);
      HPROPSHEETPAGE hp = CreatePropertySheetPageW(psp);
      if (!hp) return false;
      out->push_back(hp);
      p += psp->dwSize;
    }
    return true;
  }
  for (UINT i = 0; i < h.nPages; ++i) {
    if (!h.phpage[i]) return false;
    out->push_back(h.phpage[i]);
  }
  return true;
}

}  // namespace
}  // namespace pl::comctl

using namespace pl::comctl;

PLAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW in) {
  if (!in || in->dwSize < PROPSHEETPAGEW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *p = new _PSP;
  p->bytes.assign(std::max<size_t>(in->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(p->bytes.data(), in, in->dwSize);
  PROPSHEETPAGEW *c = p->Page();
  if (c->dwSize < sizeof(PROPSHEETPAGEW)) {
    /* An older page: the later fields do not exist. */
    if (c->dwSize < PROPSHEETPAGEW_V2_SIZE) c->pszHeaderTitle = c->pszHeaderSubTitle = nullptr;
    c->hActCtx = nullptr;
  }
  if ((c->dwFlags & PSP_USEREFPARENT) && c->pcRefParent) ++*c->pcRefParent;
  if ((c->dwFlags & PSP_USECALLBACK) && c->pfnCallback) c->pfnCallback(nullptr, PSPCB_ADDREF, c);
  return p;
}

PLAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PROPSHEETPAGEW *c = p->Page();
  if ((c->dwFlags & PSP_USECALLBACK) && c->pfnCallback) c->pfnCallback(nullptr, PSPCB_RELEASE, c);
  if ((c->dwFlags & PSP_USEREFPARENT) && c->pcRefParent) --*c->pcRefParent;
  delete p;
  return TRUE;
}

PLAPI INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW in) {
  if (!in || in->dwSize < PROPSHEETHEADERW_V1_SIZE || (in->hwndParent && !IsWindow(in->hwndParent))) {
    SetLastError(in && in->hwndParent && !IsWindow(in->hwndParent) ? ERROR_INVALID_WINDOW_HANDLE
                                                                     : ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto s = std::make_unique<Sheet>();
  std::memcpy(&s->header, in, std::min<size_t>(in->dwSize, sizeof(PROPSHEETHEADERW)));
  s->wizard = (in->dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0;
  s->modal = !(in->dwFlags & PSH_MODELESS);
  s->ja = PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE;
  std::vector<HPROPSHEETPAGE> pages;
  if (!PagesOf(*in, &pages) || pages.empty()) {
    if (in->dwFlags & PSH_PROPSHEETPAGE) {
      for (HPROPSHEETPAGE p : pages) DestroyPropertySheetPage(p);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (HPROPSHEETPAGE p : pages) s->pages.push_back(Page{p, nullptr});

  std::vector<BYTE> tmpl = pl::EmptyDialogTemplate(
      DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | (s->wizard ? 0 : DS_CONTEXTHELP),
      WS_EX_CONTROLPARENT);
  if ((in->dwFlags & PSH_USECALLBACK) && in->pfnCallback) {
    in->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
  }
  HWND owner = in->hwndParent ? GetAncestor(in->hwndParent, GA_ROOT) : nullptr;
  HWND w = CreateDialogIndirectParamW(Module(), reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()), owner, SheetProc, 0);
  auto fail = [&] {
    for (Page &p : s->pages) DestroyPropertySheetPage(p.psp);
    if (w) DestroyWindow(w);
    return INT_PTR(-1);
  };
  if (!w) return fail();
  s->wnd = w;
  SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(s.get()));
  std::u16string caption = TextOrResource(in->hInstance, in->pszCaption);
  if ((in->dwFlags & PSH_PROPTITLE) && !s->wizard) caption = s->ja ? caption + u"のプロパティ" : caption + u" Properties";
  SetWindowTextW(w, caption.c_str());
  Layout(*s);
  UINT start = 0;
  if (in->dwFlags & PSH_USEPSTARTPAGE) {
    const std::u16string want = TextOrResource(in->hInstance, in->pStartPage);
    for (size_t i = 0; i < s->pages.size(); ++i) {
      if (TabText(s->pages[i].psp) == want) start = UINT(i);
    }
  } else if (in->nStartPage < s->pages.size()) {
    start = in->nStartPage;
  }
  if (!Activate(*s, int(start))) {
    SetWindowLongPtrW(w, DWLP_USER, 0);
    return fail();
  }
  if (s->wizard) SetWizButtons(*s, PSWIZB_BACK | PSWIZB_NEXT);
  if ((in->dwFlags & PSH_USECALLBACK) && in->pfnCallback) in->pfnCallback(w, PSCB_INITIALIZED, 0);

  if (!s->modal) {
    /* A modeless sheet lives until its owner destroys it. */
    ShowWindow(w, SW_SHOW);
    s.release(); /* the window's WM_NCDESTROY frees it */
    return reinterpret_cast<INT_PTR>(w);
  }
  const bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  INT_PTR r = pl::RunModalDialog(w, owner, pl::UiKind::Sheet, u"");
  if (disable) EnableWindow(owner, TRUE);
  if (r < 0) r = s->restart ? s->restart : (s->applied ? 1 : 0);
  SetWindowLongPtrW(w, DWLP_USER, 0);
  if (IsWindow(w)) DestroyWindow(w);
  for (Page &p : s->pages) DestroyPropertySheetPage(p.psp);
  return r;
}
