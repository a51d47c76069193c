/*
 * dialog.cpp - the dialog manager (user/dialog.h): dialogs made from
 * templates, DefDlgProc with its result rule and default handling, the
 * modal loop with the UI script's answers, EndDialog, and the small
 * dialog helpers.
 *
 * Each dialog of the process has a record here (its font, base units,
 * default button, saved focus and, while modal, its end state), dropped
 * when the window is destroyed.  A dialog created with the A functions
 * gets DefDlgProcA as its procedure, so that text messages reach the
 * dialog procedure in ANSI.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dlgtemplate.h"
#include "pl/codepage.h"
#include "pl/inidoc.h"
#include "pl/modal.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "user32.h"
#include "user_internal.h"

namespace {

using pl::user::DlgItem;
using pl::user::DlgTemplate;

struct Dialog {
  HFONT font = nullptr;     /* the dialog's font (WM_SETFONT)                 */
  bool ownFont = false;     /* made from the template: deleted with the dialog */
  SIZE units{8, 16};        /* dialog base units of the font                  */
  WORD defId = 0;           /* DM_SETDEFID; 0: the template's default button  */
  HWND focus = nullptr;     /* the control that had the focus when deactivated */
  bool modal = false;       /* run by DialogBox*                              */
  bool ended = false;       /* EndDialog was called                           */
  INT_PTR result = 0;       /* its result                                     */
};

std::mutex g_mu; /* guards g_dialogs */
std::map<HWND, std::shared_ptr<Dialog>> g_dialogs;

std::shared_ptr<Dialog> Find(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_dialogs.find(h);
  return it == g_dialogs.end() ? nullptr : it->second;
}

/* The record of a window DefDlgProc runs for (made on first use for a
 * dialog-class window that no template made). */
std::shared_ptr<Dialog> Record(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto &d = g_dialogs[h];
  if (!d) d = std::make_shared<Dialog>();
  return d;
}

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

bool IsClass(HWND h, std::u16string_view name) {
  WCHAR cls[32] = {};
  GetClassNameW(h, cls, 32);
  return pl::IniDoc::NameEquals(std::u16string_view(cls), name);
}

/* The messages whose answer is the dialog procedure's own value. */
bool OwnValue(UINT m) {
  return (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) || m == WM_COMPAREITEM || m == WM_VKEYTOITEM ||
         m == WM_CHARTOITEM || m == WM_QUERYDRAGICON || m == WM_INITDIALOG;
}

/* A push button of the dialog (BS_PUSHBUTTON or BS_DEFPUSHBUTTON). */
bool IsPushButton(HWND h) {
  if (!h || !IsClass(h, u"Button")) return false;
  const DWORD t = Style(h) & BS_TYPEMASK;
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

/* The default button's id: DM_SETDEFID's, else the first BS_DEFPUSHBUTTON. */
WORD DefaultId(HWND dlg, const Dialog &d) {
  if (d.defId) return d.defId;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsClass(c, u"Button") && (Style(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return WORD(GetDlgCtrlID(c));
  }
  return 0;
}

LRESULT Default(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode);

}  // namespace

namespace pl::user {

/* Gives a control the focus as the dialog manager does: an edit's text is
 * selected whole; a push button becomes the default-looking button. */
void DialogFocus(HWND dlg, HWND to) {
  if (!to) return;
  SetFocus(to);
  if (SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(to, EM_SETSEL, 0, -1);
  auto d = ::Find(dlg);
  if (!d) return;
  const WORD def = DefaultId(dlg, *d);
  const bool push = IsPushButton(to) && GetParent(to) == dlg;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsPushButton(c)) continue;
    const bool def2 = push ? c == to : GetDlgCtrlID(c) == def;
    const bool now = (Style(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (def2 != now) SendMessageW(c, BM_SETSTYLE, def2 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

}  // namespace pl::user

using pl::user::DialogFocus;

/* ---- the dialog procedure's frame -------------------------------------------------- */

namespace {

LRESULT DefDlgCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(h, DWLP_DLGPROC));
  SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
  const INT_PTR r = proc ? proc(h, msg, wp, lp) : 0;
  if (!IsWindow(h)) return OwnValue(msg) ? r : 0;
  if (r) return OwnValue(msg) ? r : GetWindowLongPtrW(h, DWLP_MSGRESULT);
  return Default(h, msg, wp, lp, unicode);
}

LRESULT Default(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode) {
  auto def = [&] { return unicode ? DefWindowProcW(h, msg, wp, lp) : DefWindowProcA(h, msg, wp, lp); };
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(h)));
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
      return 1;
    }
    case WM_ACTIVATE: {
      auto d = Record(h);
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(h, f)) d->focus = f;
      } else {
        HWND to = d->focus && IsWindow(d->focus) && IsChild(h, d->focus) ? d->focus : GetNextDlgTabItem(h, nullptr, FALSE);
        if (to) DialogFocus(h, to);
        else SetFocus(h);
      }
      return 0;
    }
    case WM_SETFOCUS: {
      auto d = Record(h);
      HWND to = d->focus && IsWindow(d->focus) && IsChild(h, d->focus) ? d->focus : GetNextDlgTabItem(h, nullptr, FALSE);
      if (to) DialogFocus(h, to);
      return 0;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND to;
      if (LOWORD(lp)) {
        to = reinterpret_cast<HWND>(wp);
      } else {
        to = GetNextDlgTabItem(h, GetFocus(), wp ? TRUE : FALSE);
      }
      if (to && IsWindow(to)) DialogFocus(h, to);
      return 0;
    }
    case DM_GETDEFID: {
      auto d = Record(h);
      const WORD id = DefaultId(h, *d);
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      auto d = Record(h);
      const WORD old = DefaultId(h, *d);
      d->defId = WORD(wp);
      if (HWND o = old ? GetDlgItem(h, old) : nullptr; o && IsPushButton(o)) SendMessageW(o, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND n = GetDlgItem(h, int(wp)); n && IsPushButton(n)) SendMessageW(n, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case DM_REPOSITION: {
      if (Style(h) & WS_CHILD) return 0;
      RECT r, work;
      GetWindowRect(h, &r);
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      int x = std::min(r.left, work.right - (r.right - r.left)), y = std::min(r.top, work.bottom - (r.bottom - r.top));
      x = std::max<int>(x, work.left);
      y = std::max<int>(y, work.top);
      SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFONT:
      Record(h)->font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(Record(h)->font);
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
      return 0;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return -1;
    default:
      return def();
  }
}

}  // namespace

PLAPI LRESULT WINAPI DefDlgProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgCore(h, msg, wp, lp, true); }
PLAPI LRESULT WINAPI DefDlgProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgCore(h, msg, wp, lp, false); }

/* ---- creation ---------------------------------------------------------------------- */

namespace {

/* A template of a module's resources: its bytes and size. */
bool TemplateOf(HINSTANCE inst, LPCWSTR name, const BYTE **p, size_t *size) {
  HRSRC r = FindResourceW(inst, name, RT_DIALOG);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  *p = static_cast<const BYTE *>(LockResource(LoadResource(inst, r)));
  *size = SizeofResource(inst, r);
  if (!*p) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

/* A template's font and its dialog base units, made once per distinct
 * font of the process and shared by every dialog that names it (making
 * and measuring a font is most of a dialog's cost); never deleted. */
struct SharedFont {
  HFONT font = nullptr;
  SIZE units{};
};

SharedFont TemplateFont(const DlgTemplate &t) {
  if (!t.hasFont) return SharedFont{nullptr, pl::user::DialogBaseUnits(nullptr)};
  LOGFONTW lf{};
  HDC screen = GetDC(nullptr);
  lf.lfHeight = -MulDiv(t.points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
  lf.lfItalic = t.italic;
  lf.lfCharSet = t.charset;
  for (size_t i = 0; i < t.face.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = t.face[i];
  const std::u16string key = std::u16string(lf.lfFaceName) + u"|" +
                             pl::Utf8ToUtf16(std::to_string(lf.lfHeight) + "|" + std::to_string(lf.lfWeight) + "|" +
                                             std::to_string(lf.lfItalic) + "|" + std::to_string(lf.lfCharSet));
  static std::mutex mu;
  static std::map<std::u16string, SharedFont> *cache = new std::map<std::u16string, SharedFont>;
  {
    std::lock_guard<std::mutex> lk(mu);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
  }
  SharedFont f;
  f.font = CreateFontIndirectW(&lf);
  f.units = pl::user::DialogBaseUnits(f.font);
  std::lock_guard<std::mutex> lk(mu);
  return cache->emplace(key, f).first->second;
}

RECT DialogUnits(SIZE u, int x, int y, int cx, int cy) {
  return RECT{MulDiv(x, u.cx, 4), MulDiv(y, u.cy, 8), MulDiv(x + cx, u.cx, 4), MulDiv(y + cy, u.cy, 8)};
}

/* The text a control's creation gets: a text, or the ordinal as
 * {0xFFFF, ordinal, 0} (an SS_ICON or SS_BITMAP static's resource). */
std::u16string ControlTitle(const pl::user::SzOrd &t) {
  if (t.isOrd) return std::u16string{char16_t(0xFFFF), char16_t(t.ord)};
  return t.text;
}

HWND CreateFromTemplate(HINSTANCE inst, const BYTE *p, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                        bool unicode, bool modal) {
  DlgTemplate t;
  if (!pl::user::ParseDialogTemplate(p, size, &t)) return nullptr;
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  pl::user::EnsureSystemClasses();
  auto d = std::make_shared<Dialog>();
  d->modal = modal;
  const SharedFont shared = TemplateFont(t);
  HFONT font = shared.font;
  d->font = font;
  d->ownFont = false;
  d->units = shared.units;

  DWORD style = t.style & ~WS_VISIBLE, ex = t.exStyle;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    ex |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_CONTEXTHELP) ex |= WS_EX_CONTEXTHELP;
  if (!(style & WS_CHILD)) style |= WS_CLIPSIBLINGS;
  HMENU menu = nullptr;
  if (!t.menu.Empty() && !(style & WS_CHILD)) {
    menu = LoadMenuW(inst, t.menu.isOrd ? MAKEINTRESOURCEW(t.menu.ord) : t.menu.text.c_str());
  }
  const RECT client = DialogUnits(d->units, t.x, t.y, t.cx, t.cy);
  RECT wr{0, 0, client.right - client.left, client.bottom - client.top};
  AdjustWindowRectEx(&wr, style, menu != nullptr, ex);
  int x = client.left, y = client.top;
  const int w = wr.right - wr.left, ht = wr.bottom - wr.top;
  HWND owner = parent;
  if (!(style & WS_CHILD)) {
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (style & DS_CENTER) {
      x = work.left + (work.right - work.left - w) / 2;
      y = work.top + (work.bottom - work.top - ht) / 2;
    } else if (!(style & DS_ABSALIGN) && parent) {
      POINT o{0, 0};
      ClientToScreen(parent, &o);
      x += o.x;
      y += o.y;
    }
    /* Keep the dialog on the screen. */
    x = std::max<int>(work.left, std::min<int>(x, work.right - w));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - ht));
  }
  const std::u16string cls = t.cls.Empty() ? u"#32770" : t.cls.isOrd ? u"#" + pl::Utf8ToUtf16(std::to_string(t.cls.ord)) : t.cls.text;
  HWND h = CreateWindowExW(ex, cls.c_str(), t.title.c_str(), style, x, y, w, ht, owner, menu, inst, nullptr);
  if (!h) return nullptr;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_dialogs[h] = d;
  }
  if (!unicode) SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefDlgProcA));
  SetWindowLongPtrW(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (t.helpId) SetWindowContextHelpId(h, t.helpId);
  if (font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DlgItem &it : t.items) {
    std::u16string ccls;
    if (it.cls.isOrd) {
      const char16_t *n = pl::user::ControlClassOfOrdinal(it.cls.ord);
      ccls = n ? n : u"#" + pl::Utf8ToUtf16(std::to_string(it.cls.ord));
    } else {
      ccls = it.cls.text;
    }
    DWORD cs = it.style | WS_CHILD, cex = it.exStyle;
    /* Dialogs draw their edits and lists with a sunken edge. */
    if ((cs & WS_BORDER) && (pl::IniDoc::NameEquals(ccls, u"Edit") || pl::IniDoc::NameEquals(ccls, u"ListBox") ||
                             pl::IniDoc::NameEquals(ccls, u"ComboBox"))) {
      cs &= ~WS_BORDER;
      cex |= WS_EX_CLIENTEDGE;
    }
    const RECT r = DialogUnits(d->units, it.x, it.y, it.cx, it.cy);
    const std::u16string title = ControlTitle(it.title);
    HWND c = CreateWindowExW(cex, ccls.c_str(), it.title.Empty() ? u"" : title.c_str(), cs, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, h,
                             reinterpret_cast<HMENU>(uintptr_t(it.id & 0xFFFF)), inst,
                             it.data.empty() ? nullptr : const_cast<BYTE *>(it.data.data()));
    if (!c) {
      if (!(t.style & DS_NOFAILCREATE)) {
        const DWORD e = GetLastError();
        DestroyWindow(h);
        SetLastError(e ? e : ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      continue;
    }
    if (it.helpId) SetWindowContextHelpId(c, it.helpId);
    if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  const LRESULT init = SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(h)) return nullptr;
  if (init && first && IsWindow(first) && !(style & WS_CHILD)) {
    DialogFocus(h, first);
  }
  if ((t.style & WS_VISIBLE) && !d->ended) {
    ShowWindow(h, SW_SHOWNORMAL);
    if (!(style & WS_CHILD) && !modal) SetActiveWindow(h);
    UpdateWindow(h);
  }
  return h;
}

std::u16string Caption(HWND h) {
  WCHAR buf[512];
  const int n = GetWindowTextW(h, buf, 512);
  return std::u16string(buf, size_t(std::max(n, 0)));
}

/* Presses a dialog's button as a click would (a disabled or missing
 * button other than IDCANCEL does nothing). */
void Press(HWND dlg, int id) {
  HWND b = GetDlgItem(dlg, id);
  if (b && !IsWindowEnabled(b)) return;
  if (!b && id != IDCANCEL && id != IDOK) return;
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

}  // namespace

/* ---- the modal loop ---------------------------------------------------------------- */

namespace pl::user {

bool IsDialogWindow(HWND h) { return Find(h) != nullptr; }

void DialogStateGone(HWND h) {
  std::shared_ptr<Dialog> d;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_dialogs.find(h);
    if (it == g_dialogs.end()) return;
    d = it->second;
    g_dialogs.erase(it);
  }
  if (d->ownFont && d->font) DeleteObject(d->font);
}

}  // namespace pl::user

namespace pl {

std::vector<BYTE> EmptyDialogTemplate(DWORD style, DWORD exStyle) {
  const bool ja = PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE;
  std::vector<BYTE> t;
  auto u16 = [&](WORD v) {
    t.push_back(BYTE(v));
    t.push_back(BYTE(v >> 8));
  };
  auto u32 = [&](DWORD v) {
    u16(WORD(v));
    u16(WORD(v >> 16));
  };
  u32(style | DS_SETFONT);
  u32(exStyle);
  u16(0);                              /* no controls            */
  for (int i = 0; i < 4; ++i) u16(0);  /* x, y, cx, cy           */
  u16(0);                              /* no menu                */
  u16(0);                              /* the dialog class       */
  u16(0);                              /* no title               */
  u16(ja ? 9 : 8);
  for (char16_t c : std::u16string_view(ja ? u"MS UI Gothic" : u"MS Shell Dlg")) u16(c);
  u16(0);
  return t;
}

INT_PTR RunModalDialog(HWND dlg, HWND owner, UiKind kind, std::u16string_view text,
                       const std::function<bool(const UiAnswer &)> &answer) {
  auto d = Find(dlg);
  if (!d) return -1;
  d->modal = true;
  bool shown = false, idleSent = false, leave = false;
  int asks = 0;
  const bool scripted = UnderUiScript();
  while (!d->ended && IsWindow(dlg)) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(int(m.wParam));
        break;
      }
      idleSent = false;
      if (!IsDialogMessageW(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      continue;
    }
    /* Idle: show the dialog the first time, then let the script answer. */
    if (!shown) {
      shown = true;
      ShowWindow(dlg, SW_SHOWNORMAL);
      SetForegroundWindow(dlg);
      SetActiveWindow(dlg);
      UpdateWindow(dlg);
      continue;
    }
    if (scripted && !leave && asks < 16) {
      ++asks;
      const UiAnswer a = AnswerUi(kind, Caption(dlg), text);
      if (a.act == UiAnswer::Act::Leave) {
        leave = true;
      } else if (!answer || !answer(a)) {
        Press(dlg, a.act == UiAnswer::Act::Button ? a.value : IDCANCEL);
      }
      continue;
    }
    if (!idleSent && owner && !(Style(dlg) & DS_NOIDLEMSG)) {
      idleSent = true;
      SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
      continue;
    }
    WaitMessage();
  }
  return d->result;
}

namespace {

INT_PTR CALLBACK PathDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    SetWindowLongPtrW(h, DWLP_USER, l);
    return TRUE;
  }
  auto *c = reinterpret_cast<PathChoice *>(GetWindowLongPtrW(h, DWLP_USER));
  if (!c || m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return FALSE;
  if (LOWORD(w) == IDCANCEL) {
    EndDialog(h, IDCANCEL);
    return TRUE;
  }
  if (LOWORD(w) == IDOK) {
    std::vector<WCHAR> buf(size_t(c->cap > 0 ? c->cap : 1));
    const int n = GetDlgItemTextW(h, c->editId, buf.data(), int(buf.size()));
    const std::u16string p = c->accept(std::u16string(buf.data(), size_t(n > 0 ? n : 0)));
    if (p.empty()) return TRUE; /* refused: the dialog stays */
    c->chosen = p;
    EndDialog(h, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

HWND CreatePathDialog(HWND owner, PathChoice *c) {
  std::vector<BYTE> t = EmptyDialogTemplate(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0);
  return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, PathDialogProc,
                                    reinterpret_cast<LPARAM>(c));
}

HWND AddDialogControl(HWND dlg, const char16_t *cls, const char16_t *text, DWORD style, int id, int x, int y, int w,
                      int h, DWORD exStyle) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
  HWND c = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dlg,
                           reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

INT_PTR RunPathDialog(HWND dlg, HWND owner, UiKind kind, std::u16string_view text, HWND edit) {
  auto answer = [&](const UiAnswer &a) {
    if (a.act != UiAnswer::Act::Path) return false;
    SetWindowTextW(edit, a.path.c_str());
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  };
  const bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  const INT_PTR r = RunModalDialog(dlg, owner, kind, text, answer);
  if (disable) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return r;
}

}  // namespace pl

namespace {

INT_PTR DialogBoxCore(HINSTANCE inst, const BYTE *p, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                      bool unicode) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  const bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  HWND dlg = CreateFromTemplate(inst, p, size, parent, proc, param, unicode, true);
  if (!dlg) {
    const DWORD e = GetLastError();
    if (disable) EnableWindow(owner, TRUE);
    SetLastError(e);
    return -1;
  }
  const INT_PTR r = pl::RunModalDialog(dlg, owner, pl::UiKind::Dialog, u"");
  if (disable) EnableWindow(owner, TRUE);
  if (owner && pl::user::IsLocalWindowOfThread(owner)) SetActiveWindow(owner);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return r;
}

std::u16string NameW(LPCSTR n) {
  return IS_INTRESOURCE(n) ? std::u16string() : pl::AnsiToWide(n);
}

}  // namespace

PLAPI HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW t, HWND parent, DLGPROC proc, LPARAM lp) {
  return CreateFromTemplate(inst, reinterpret_cast<const BYTE *>(t), SIZE_MAX, parent, proc, lp, true, false);
}

PLAPI HWND WINAPI CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA t, HWND parent, DLGPROC proc, LPARAM lp) {
  return CreateFromTemplate(inst, reinterpret_cast<const BYTE *>(t), SIZE_MAX, parent, proc, lp, false, false);
}

PLAPI HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  const BYTE *p;
  size_t size;
  if (!TemplateOf(inst, name, &p, &size)) return nullptr;
  return CreateFromTemplate(inst, p, size, parent, proc, lp, true, false);
}

PLAPI HWND WINAPI CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  const std::u16string w = NameW(name);
  const BYTE *p;
  size_t size;
  if (!TemplateOf(inst, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : w.c_str(), &p, &size)) return nullptr;
  return CreateFromTemplate(inst, p, size, parent, proc, lp, false, false);
}

PLAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW t, HWND parent, DLGPROC proc, LPARAM lp) {
  return DialogBoxCore(inst, reinterpret_cast<const BYTE *>(t), SIZE_MAX, parent, proc, lp, true);
}

PLAPI INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA t, HWND parent, DLGPROC proc, LPARAM lp) {
  return DialogBoxCore(inst, reinterpret_cast<const BYTE *>(t), SIZE_MAX, parent, proc, lp, false);
}

PLAPI INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  const BYTE *p;
  size_t size;
  if (!TemplateOf(inst, name, &p, &size)) return -1;
  return DialogBoxCore(inst, p, size, parent, proc, lp, true);
}

PLAPI INT_PTR WINAPI DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  const std::u16string w = NameW(name);
  const BYTE *p;
  size_t size;
  if (!TemplateOf(inst, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : w.c_str(), &p, &size)) return -1;
  return DialogBoxCore(inst, p, size, parent, proc, lp, false);
}

PLAPI BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
  auto d = Find(h);
  if (!d) {
    SetLastError(IsWindow(h) ? ERROR_WINDOW_NOT_DIALOG : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  d->ended = true;
  d->result = result;
  if (d->modal) {
    ShowWindow(h, SW_HIDE);
    PostMessageW(h, WM_NULL, 0, 0); /* wakes the loop */
  }
  return TRUE;
}

/* ---- helpers ------------------------------------------------------------------------ */

PLAPI HWND WINAPI GetDlgItem(HWND dlg, int id) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (LOWORD(GetWindowLongPtrW(c, GWLP_ID)) == WORD(id)) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

PLAPI int WINAPI GetDlgCtrlID(HWND h) { return int(GetWindowLongPtrW(h, GWLP_ID)); }

PLAPI LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wp, lp) : 0;
}

PLAPI LRESULT WINAPI SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}

PLAPI BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR s) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextW(c, s) : FALSE;
}

PLAPI BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR s) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, s) : FALSE;
}

PLAPI UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR buf, int n) {
  if (buf && n > 0) buf[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(GetWindowTextW(c, buf, n)) : 0;
}

PLAPI UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int n) {
  if (buf && n > 0) buf[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(GetWindowTextA(c, buf, n)) : 0;
}

PLAPI BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT v, BOOL isSigned) {
  const std::string s = isSigned ? std::to_string(int(v)) : std::to_string(v);
  return SetDlgItemTextW(dlg, id, pl::Utf8ToUtf16(s).c_str());
}

PLAPI UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL *ok, BOOL isSigned) {
  if (ok) *ok = FALSE;
  WCHAR buf[64];
  const UINT n = GetDlgItemTextW(dlg, id, buf, 64);
  size_t i = 0;
  while (i < n && buf[i] == u' ') ++i;
  bool neg = false;
  if (isSigned && i < n && (buf[i] == u'-' || buf[i] == u'+')) neg = buf[i++] == u'-';
  uint64_t v = 0;
  size_t digits = 0;
  while (i < n && buf[i] >= u'0' && buf[i] <= u'9') {
    v = v * 10 + (buf[i++] - u'0');
    if (++digits > 10) return 0;
  }
  while (i < n && buf[i] == u' ') ++i;
  if (!digits || i != n) return 0;
  if (isSigned ? v > (neg ? 2147483648ull : 2147483647ull) : v > 0xFFFFFFFFull) return 0;
  if (ok) *ok = TRUE;
  return neg ? UINT(-int64_t(v)) : UINT(v);
}

PLAPI BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

PLAPI UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

PLAPI BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (int id = first; id <= last; ++id) {
    if (HWND c = GetDlgItem(dlg, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

PLAPI BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  auto d = Find(dlg);
  if (!d || !r) {
    SetLastError(d ? ERROR_INVALID_PARAMETER : ERROR_WINDOW_NOT_DIALOG);
    return FALSE;
  }
  *r = RECT{MulDiv(r->left, d->units.cx, 4), MulDiv(r->top, d->units.cy, 8), MulDiv(r->right, d->units.cx, 4),
            MulDiv(r->bottom, d->units.cy, 8)};
  return TRUE;
}

PLAPI LONG WINAPI GetDialogBaseUnits(void) {
  const SIZE u = pl::user::DialogBaseUnits(nullptr);
  return MAKELONG(u.cx, u.cy);
}

PLAPI HANDLE WINAPI CreateActCtxW(const void *) { return reinterpret_cast<HANDLE>(uintptr_t(4)); }
PLAPI BOOL WINAPI ActivateActCtx(HANDLE, ULONG_PTR *cookie) {
  if (cookie) *cookie = 1;
  return TRUE;
}
PLAPI BOOL WINAPI DeactivateActCtx(DWORD, ULONG_PTR) { return TRUE; }
PLAPI void WINAPI ReleaseActCtx(HANDLE) {}
