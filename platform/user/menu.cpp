/*
 * menu.cpp - menus (user/menu.h): the menus of this process, MENU and
 * MENUEX templates read by a bounded parser, the system menu, the menu bar
 * drawn in the non-client area, and TrackPopupMenu with its "#32768"
 * window and its loop; accelerator tables.
 *
 * A popup menu's loop: the owner gets WM_ENTERMENULOOP and
 * WM_INITMENUPOPUP, the menu window is shown and captures the pointer;
 * under a UI script the script chooses (a menu id; an id that is missing,
 * disabled or a popup dismisses the menu) or leaves the menu to the test,
 * whose keys and clicks the loop then takes (Up, Down, Enter, Esc, a
 * mnemonic, a click on an item; a click outside dismisses); a process
 * under no script dismisses it, as nobody is there to choose.  Then
 * WM_UNINITMENUPOPUP and WM_EXITMENULOOP, and the choice goes out.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pl/le.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

struct MItem {
  UINT type = MFT_STRING;  /* MFT_* (MF_SEPARATOR, MF_POPUP kept here too)   */
  UINT state = 0;          /* MFS_*                                          */
  UINT id = 0;
  HMENU sub = nullptr;     /* the popup of a popup item                      */
  std::u16string text;
  ULONG_PTR data = 0;
};

struct Menu {
  bool popup = false;      /* CreatePopupMenu (or a template's popup)         */
  std::vector<MItem> items;
  int hot = -1;            /* highlighted item while shown                    */
};

std::mutex g_mu;                             /* guards all below */
std::map<uintptr_t, std::shared_ptr<Menu>> g_menus;
uintptr_t g_next = 0x2000;
std::map<HWND, HMENU> g_system;              /* per-window system menus     */
thread_local bool t_endMenu = false;         /* EndMenu of this thread      */

std::shared_ptr<Menu> Get(HMENU m) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_menus.find(reinterpret_cast<uintptr_t>(m));
  return it == g_menus.end() ? nullptr : it->second;
}

std::shared_ptr<Menu> GetOrFail(HMENU m) {
  auto p = Get(m);
  if (!p) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return p;
}

HMENU New(bool popup) {
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  std::lock_guard<std::mutex> lk(g_mu);
  g_next += 4;
  g_menus[g_next] = m;
  return reinterpret_cast<HMENU>(g_next);
}

/* The item at a position or with a command id (searched in the popups
 * too); the menu that holds it. */
MItem *Find(HMENU h, UINT pos, UINT flags, std::shared_ptr<Menu> *holder) {
  auto m = Get(h);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (pos >= m->items.size()) return nullptr;
    *holder = m;
    return &m->items[pos];
  }
  for (auto &it : m->items) {
    if (!(it.type & MF_POPUP) && it.id == pos) {
      *holder = m;
      return &it;
    }
  }
  for (auto &it : m->items) {
    if (it.sub) {
      if (MItem *x = Find(it.sub, pos, flags, holder)) return x;
    }
  }
  return nullptr;
}

/* An item from the old-style flags of AppendMenu, InsertMenu, ModifyMenu. */
MItem FromFlags(UINT flags, UINT_PTR id, LPCWSTR text) {
  MItem it;
  it.type = flags & (MF_SEPARATOR | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MF_OWNERDRAW | MF_BITMAP);
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
  if (flags & MF_POPUP) {
    it.sub = reinterpret_cast<HMENU>(id);
  } else {
    it.id = UINT(id);
  }
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) it.text = text;
  if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(text);
  return it;
}

bool Usable(const MItem &it) { return !(it.type & MF_SEPARATOR) && !(it.state & (MF_GRAYED | MF_DISABLED)); }

/* ---- templates ---- */

struct Cursor {
  const BYTE *p;
  size_t size, at = 0;
  bool ok = true;
  WORD W() {
    if (!ok || at + 2 > size) {
      ok = false;
      return 0;
    }
    const WORD v = pl_get16(p + at);
    at += 2;
    return v;
  }
  DWORD D() {
    const DWORD lo = W();
    return lo | (DWORD(W()) << 16);
  }
  std::u16string Text() {
    std::u16string s;
    for (WORD c; ok && (c = W()) != 0;) s.push_back(char16_t(c));
    return s;
  }
  void Align4() {
    while (ok && at % 4) {
      if (at + 1 > size) ok = false;
      else ++at;
    }
  }
};

/* MENU: a level of items up to the one marked MF_END. */
bool ParseLevel(Cursor &c, HMENU into, int depth) {
  if (depth > 16) return false;
  for (;;) {
    const WORD flags = c.W();
    if (!c.ok) return false;
    MItem it;
    if (flags & MF_POPUP) {
      it.text = c.Text();
      it.type = MF_POPUP;
      it.sub = New(true);
      if (!ParseLevel(c, it.sub, depth + 1)) return false;
    } else {
      it.id = c.W();
      it.text = c.Text();
      if (flags == 0 && it.id == 0 && it.text.empty()) it.type = MF_SEPARATOR;
    }
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (flags & MF_MENUBARBREAK) it.type |= MF_MENUBARBREAK;
    if (flags & MF_MENUBREAK) it.type |= MF_MENUBREAK;
    if (flags & MF_HELP) it.type |= MF_RIGHTJUSTIFY;
    if (!c.ok) return false;
    Get(into)->items.push_back(std::move(it));
    if (flags & MF_END) return true;
  }
}

/* MENUEX: items of type, state, id, resInfo (0x80 last, 0x01 popup). */
bool ParseLevelEx(Cursor &c, HMENU into, int depth) {
  if (depth > 16) return false;
  for (;;) {
    c.Align4();
    MItem it;
    it.type = c.D();
    it.state = c.D();
    it.id = c.D();
    const WORD info = c.W();
    it.text = c.Text();
    if (!c.ok) return false;
    if (info & 0x01) {
      c.Align4();
      c.D(); /* the popup's help id */
      it.type |= MF_POPUP;
      it.sub = New(true);
      if (!ParseLevelEx(c, it.sub, depth + 1)) return false;
    }
    Get(into)->items.push_back(std::move(it));
    if (info & 0x80) return true;
  }
}

HMENU ParseTemplate(const BYTE *p, size_t size) {
  Cursor c{p, size};
  const WORD version = c.W(), offset = c.W();
  HMENU m = New(false);
  bool ok;
  if (version == 1) {
    c.D(); /* help id */
    c.at = 4 + size_t(offset);
    ok = c.at <= size && ParseLevelEx(c, m, 0);
  } else if (version == 0) {
    c.at += offset;
    ok = c.at <= size && ParseLevel(c, m, 0);
  } else {
    ok = false;
  }
  if (!ok) {
    DestroyMenu(m);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return m;
}

/* ---- the menu window ---- */

constexpr int kItemPad = 4;

HFONT MenuFont() {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  return CreateFontIndirectW(&m.lfMenuFont);
}

int ItemHeight(const MItem &it, int lh) { return (it.type & MF_SEPARATOR) ? 9 : std::max(lh + kItemPad, 17); }

std::u16string Label(const std::u16string &t, std::u16string *accel) {
  const size_t tab = t.find(u'\t');
  if (accel) *accel = tab == std::u16string::npos ? u"" : t.substr(tab + 1);
  return tab == std::u16string::npos ? t : t.substr(0, tab);
}

SIZE MenuSize(const Menu &m, HFONT f) {
  const int lh = pl::user::FontLineHeight(f);
  int w = 0, h = 0;
  for (const auto &it : m.items) {
    std::u16string acc;
    const std::u16string l = Label(it.text, &acc);
    w = std::max(w, pl::user::TextWidth(f, l) + (acc.empty() ? 0 : pl::user::TextWidth(f, acc) + 24));
    h += ItemHeight(it, lh);
  }
  return SIZE{w + 2 * 20 + 4, h + 6};
}

int ItemAtY(const Menu &m, int y, HFONT f) {
  const int lh = pl::user::FontLineHeight(f);
  int top = 3;
  for (size_t i = 0; i < m.items.size(); ++i) {
    const int hh = ItemHeight(m.items[i], lh);
    if (y >= top && y < top + hh) return int(i);
    top += hh;
  }
  return -1;
}

void PaintMenu(HWND w, HDC dc, HMENU hm) {
  auto m = Get(hm);
  RECT r;
  GetClientRect(w, &r);
  pl::user::FillSys(dc, r, COLOR_MENU);
  RECT e = r;
  DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
  if (!m) return;
  HFONT f = MenuFont();
  const int lh = pl::user::FontLineHeight(f);
  int top = 3;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MItem &it = m->items[i];
    const int hh = ItemHeight(it, lh);
    RECT ir{3, top, r.right - 3, top + hh};
    top += hh;
    if (it.type & MF_SEPARATOR) {
      RECT s{ir.left + 1, ir.top + 4, ir.right - 1, ir.top + 6};
      DrawEdge(dc, &s, EDGE_ETCHED, BF_TOP);
      continue;
    }
    const bool hot = int(i) == m->hot, off = it.state & (MF_GRAYED | MF_DISABLED);
    if (hot) pl::user::FillSys(dc, ir, COLOR_HIGHLIGHT);
    const COLORREF c = GetSysColor(off ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    if (it.state & MF_CHECKED) {
      RECT cr{ir.left, ir.top, ir.left + 18, ir.bottom};
      DrawFrameControl(dc, &cr, DFC_MENU, DFCS_MENUCHECK | (off ? DFCS_INACTIVE : 0));
    }
    std::u16string acc;
    const std::u16string l = Label(it.text, &acc);
    RECT tr{ir.left + 20, ir.top, ir.right - 20, ir.bottom};
    pl::user::TextIn(dc, f, tr, l, DT_LEFT | DT_VCENTER | DT_SINGLELINE, c);
    if (!acc.empty()) pl::user::TextIn(dc, f, tr, acc, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, c);
    if (it.type & MF_POPUP) {
      RECT ar{ir.right - 16, ir.top, ir.right, ir.bottom};
      DrawFrameControl(dc, &ar, DFC_MENU, DFCS_MENUARROW);
    }
  }
  DeleteObject(f);
}

LRESULT CALLBACK MenuWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (dc) PaintMenu(w, dc, reinterpret_cast<HMENU>(GetWindowLongPtrW(w, 0)));
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return 3; /* MA_NOACTIVATE */
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

void Highlight(HWND w, const std::shared_ptr<Menu> &m, int i) {
  if (m->hot == i) return;
  m->hot = i;
  InvalidateRect(w, nullptr, TRUE);
}

/* The interactive loop: the item chosen, or 0 when dismissed. */
UINT MenuLoop(HWND w, const std::shared_ptr<Menu> &m) {
  HFONT f = MenuFont();
  UINT chosen = 0;
  t_endMenu = false;
  auto step = [&](int dir) {
    const int n = int(m->items.size());
    for (int k = 1; k <= n; ++k) {
      const int i = ((m->hot < 0 ? (dir > 0 ? -1 : n) : m->hot) + dir * k + n * 4) % n;
      if (Usable(m->items[size_t(i)])) {
        Highlight(w, m, i);
        return;
      }
    }
  };
  for (bool done = false; !done && !t_endMenu && IsWindow(w);) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (CallMsgFilterW(&msg, MSGF_MENU)) continue;
    switch (msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        switch (msg.wParam) {
          case VK_UP: step(-1); break;
          case VK_DOWN: step(1); break;
          case VK_ESCAPE:
          case VK_MENU: done = true; break;
          case VK_RETURN:
            if (m->hot >= 0 && Usable(m->items[size_t(m->hot)]) && !(m->items[size_t(m->hot)].type & MF_POPUP)) {
              chosen = m->items[size_t(m->hot)].id;
              done = true;
            }
            break;
          default: TranslateMessage(&msg); break;
        }
        continue;
      case WM_CHAR:
      case WM_SYSCHAR: {
        WCHAR ch = WCHAR(msg.wParam);
        if (ch >= u'a' && ch <= u'z') ch = WCHAR(ch - 32);
        for (size_t i = 0; i < m->items.size(); ++i) {
          const std::u16string &t = m->items[i].text;
          const size_t amp = t.find(u'&');
          if (amp != std::u16string::npos && amp + 1 < t.size()) {
            WCHAR mn = t[amp + 1];
            if (mn >= u'a' && mn <= u'z') mn = WCHAR(mn - 32);
            if (mn == ch && Usable(m->items[i]) && !(m->items[i].type & MF_POPUP)) {
              chosen = m->items[i].id;
              done = true;
              break;
            }
          }
        }
        continue;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MOUSEMOVE:
        if (msg.hwnd == w) {
          RECT r;
          GetClientRect(w, &r);
          const POINT pt{SHORT(LOWORD(msg.lParam)), SHORT(HIWORD(msg.lParam))};
          const int i = PtInRect(&r, pt) ? ItemAtY(*m, pt.y, f) : -1;
          if (msg.message == WM_MOUSEMOVE) {
            Highlight(w, m, i >= 0 && Usable(m->items[size_t(i)]) ? i : -1);
          } else if (!PtInRect(&r, pt) && (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN)) {
            done = true;
          } else if ((msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) && i >= 0 &&
                     Usable(m->items[size_t(i)]) && !(m->items[size_t(i)].type & MF_POPUP)) {
            chosen = m->items[size_t(i)].id;
            done = true;
          }
          continue;
        }
        break;
      default:
        break;
    }
    DispatchMessageW(&msg);
  }
  DeleteObject(f);
  return chosen;
}

std::u16string Plain(const std::u16string &t) {
  std::u16string o;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'&' && i + 1 < t.size() && t[i + 1] != u'&') continue;
    if (t[i] == u'\t') break;
    o.push_back(t[i]);
  }
  return o;
}

BOOL Track(HMENU hm, UINT flags, int x, int y, HWND owner, const RECT *exclude) {
  (void)exclude;
  auto m = GetOrFail(hm);
  if (!m) return FALSE;
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hm), MAKELPARAM(0, FALSE));
  }
  /* The window beside the point, kept on the screen. */
  HFONT f = MenuFont();
  const SIZE s = MenuSize(*m, f);
  DeleteObject(f);
  if (flags & TPM_RIGHTALIGN) x -= s.cx;
  else if (flags & TPM_CENTERALIGN) x -= s.cx / 2;
  if (flags & TPM_BOTTOMALIGN) y -= s.cy;
  else if (flags & TPM_VCENTERALIGN) y -= s.cy / 2;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - s.cx));
  y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - s.cy));
  pl::user::EnsureSystemClasses();
  HWND w = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"#32768", u"", WS_POPUP, x, y, s.cx, s.cy, owner, nullptr,
                           pl::user::UserModule(), nullptr);
  UINT chosen = 0;
  if (w) {
    SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(hm));
    m->hot = -1;
    ShowWindow(w, SW_SHOWNA);
    UpdateWindow(w);
    HWND oldCapture = SetCapture(w);
    WCHAR cap[256] = {};
    GetWindowTextW(owner, cap, 256);
    std::u16string text;
    for (const auto &it : m->items) {
      if (it.type & MF_SEPARATOR) continue;
      if (!text.empty()) text += u"|";
      text += Plain(it.text);
    }
    if (pl::UnderUiScript()) {
      const pl::UiAnswer a = pl::AnswerUi(pl::UiKind::Menu, cap, text);
      if (a.act == pl::UiAnswer::Act::Leave) {
        chosen = MenuLoop(w, m);
      } else if (a.act == pl::UiAnswer::Act::Menu || a.act == pl::UiAnswer::Act::Button) {
        std::shared_ptr<Menu> holder;
        MItem *it = Find(hm, UINT(a.value), MF_BYCOMMAND, &holder);
        if (it && Usable(*it) && !(it->type & MF_POPUP)) chosen = it->id;
      }
    } else {
      pl::RecordUi(pl::UiKind::Menu, cap, text, pl::UiAnswer{}, "nobody");
    }
    if (GetCapture() == w) ReleaseCapture();
    if (oldCapture && IsWindow(oldCapture)) SetCapture(oldCapture);
    DestroyWindow(w);
  }
  if (notify) {
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(hm), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  if (chosen) {
    bool system = false;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      auto it = g_system.find(owner);
      system = it != g_system.end() && it->second == hm;
    }
    PostMessageW(owner, system ? WM_SYSCOMMAND : WM_COMMAND, chosen, 0);
  }
  return TRUE;
}

/* ---- accelerators ---- */

struct Accel {
  std::vector<ACCEL> entries;
};
std::map<uintptr_t, std::shared_ptr<Accel>> g_accels;   /* under g_mu */
std::map<std::pair<HINSTANCE, std::u16string>, HACCEL> g_loadedAccels;

HACCEL NewAccel(std::vector<ACCEL> e) {
  auto a = std::make_shared<Accel>();
  a->entries = std::move(e);
  std::lock_guard<std::mutex> lk(g_mu);
  g_next += 4;
  g_accels[g_next] = a;
  return reinterpret_cast<HACCEL>(g_next);
}

std::shared_ptr<Accel> GetAccel(HACCEL h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_accels.find(reinterpret_cast<uintptr_t>(h));
  return it == g_accels.end() ? nullptr : it->second;
}

std::u16string Key(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + pl::Utf8ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(name)));
  std::u16string s(name);
  for (auto &c : s)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return s;
}

}  // namespace

/* ---- layer-internal ------------------------------------------------------------------ */

namespace pl::user {

WNDPROC MenuWindowClassProc() { return MenuWindowProc; }

void MenuWindowStateGone(HWND h) {
  HMENU sys = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_system.find(h);
    if (it != g_system.end()) {
      sys = it->second;
      g_system.erase(it);
    }
  }
  if (sys) DestroyMenu(sys);
}

void PaintMenuBar(HWND h, HDC dc, const RECT &r) {
  FillSys(dc, r, COLOR_MENU);
  auto m = Get(GetMenu(h));
  if (!m) return;
  HFONT f = MenuFont();
  int x = r.left + 6;
  for (const auto &it : m->items) {
    const std::u16string l = Label(it.text, nullptr);
    const int w = TextWidth(f, l) + 12;
    RECT ir{x, r.top, x + w, r.bottom};
    TextIn(dc, f, ir, l, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
           GetSysColor((it.state & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    x += w;
  }
  DeleteObject(f);
}

bool ParseMenuTemplateForTest(const BYTE *p, size_t size) {
  HMENU m = ParseTemplate(p, size);
  if (m) DestroyMenu(m);
  return m != nullptr;
}

}  // namespace pl::user

/* ---- menus ---------------------------------------------------------------------------- */

PLAPI HMENU WINAPI CreateMenu(void) { return New(false); }
PLAPI HMENU WINAPI CreatePopupMenu(void) { return New(true); }

PLAPI BOOL WINAPI DestroyMenu(HMENU h) {
  std::shared_ptr<Menu> m;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_menus.find(reinterpret_cast<uintptr_t>(h));
    if (it == g_menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    m = it->second;
    g_menus.erase(it);
  }
  for (auto &it : m->items) {
    if (it.sub) DestroyMenu(it.sub);
  }
  return TRUE;
}

PLAPI BOOL WINAPI IsMenu(HMENU h) { return Get(h) != nullptr; }

PLAPI HMENU WINAPI LoadMenuIndirectW(const void *t) {
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ParseTemplate(static_cast<const BYTE *>(t), size_t(1) << 20);
}

PLAPI HMENU WINAPI LoadMenuW(HINSTANCE inst, LPCWSTR name) {
  HRSRC r = FindResourceW(inst, name, RT_MENU);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const auto *p = static_cast<const BYTE *>(LockResource(LoadResource(inst, r)));
  if (!p) return nullptr;
  return ParseTemplate(p, SizeofResource(inst, r));
}

PLAPI HMENU WINAPI LoadMenuA(HINSTANCE inst, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return LoadMenuW(inst, reinterpret_cast<LPCWSTR>(name));
  return LoadMenuW(inst, pl::Utf8ToUtf16(name).c_str());
}

PLAPI BOOL WINAPI InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  auto m = GetOrFail(h);
  if (!m) return FALSE;
  MItem it = FromFlags(flags, id, text);
  size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    if (pos != UINT(-1)) at = std::min<size_t>(pos, m->items.size());
  } else {
    for (size_t i = 0; i < m->items.size(); ++i) {
      if (m->items[i].id == pos && !(m->items[i].type & MF_POPUP)) at = i;
    }
  }
  m->items.insert(m->items.begin() + long(at), std::move(it));
  return TRUE;
}

PLAPI BOOL WINAPI AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(h, UINT(-1), (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, id, text);
}

PLAPI BOOL WINAPI AppendMenuA(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  const bool str = !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
  if (str && text) return AppendMenuW(h, flags, id, pl::Utf8ToUtf16(text).c_str());
  return AppendMenuW(h, flags, id, reinterpret_cast<LPCWSTR>(text));
}

PLAPI BOOL WINAPI ModifyMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, pos, flags, &holder);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  *it = FromFlags(flags, id, text);
  return TRUE;
}

PLAPI BOOL WINAPI ModifyMenuA(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCSTR text) {
  const bool str = !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
  if (str && text) return ModifyMenuW(h, pos, flags, id, pl::Utf8ToUtf16(text).c_str());
  return ModifyMenuW(h, pos, flags, id, reinterpret_cast<LPCWSTR>(text));
}

PLAPI BOOL WINAPI InsertMenuItemW(HMENU h, UINT item, BOOL byPos, LPCMENUITEMINFOW mi) {
  if (!mi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto m = GetOrFail(h);
  if (!m) return FALSE;
  MItem it;
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) it.type = mi->fType;
  if (mi->fMask & MIIM_STATE) it.state = mi->fState;
  if (mi->fMask & MIIM_ID) it.id = mi->wID;
  if (mi->fMask & MIIM_SUBMENU) {
    it.sub = mi->hSubMenu;
    if (it.sub) it.type |= MF_POPUP;
  }
  if (mi->fMask & MIIM_DATA) it.data = mi->dwItemData;
  if (((mi->fMask & MIIM_STRING) || ((mi->fMask & MIIM_TYPE) && !(mi->fType & (MFT_SEPARATOR | MFT_BITMAP)))) &&
      mi->dwTypeData) {
    it.text = mi->dwTypeData;
  }
  size_t at = m->items.size();
  if (byPos) {
    at = std::min<size_t>(item, m->items.size());
  } else {
    for (size_t i = 0; i < m->items.size(); ++i) {
      if (m->items[i].id == item) at = i;
    }
  }
  m->items.insert(m->items.begin() + long(at), std::move(it));
  return TRUE;
}

PLAPI BOOL WINAPI SetMenuItemInfoW(HMENU h, UINT item, BOOL byPos, LPCMENUITEMINFOW mi) {
  std::shared_ptr<Menu> holder;
  MItem *it = mi ? Find(h, item, byPos ? MF_BYPOSITION : MF_BYCOMMAND, &holder) : nullptr;
  if (!it) {
    SetLastError(mi ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) it->type = (it->type & MF_POPUP) | mi->fType;
  if (mi->fMask & MIIM_STATE) it->state = mi->fState;
  if (mi->fMask & MIIM_ID) it->id = mi->wID;
  if (mi->fMask & MIIM_SUBMENU) {
    it->sub = mi->hSubMenu;
    it->type = it->sub ? (it->type | MF_POPUP) : (it->type & ~MF_POPUP);
  }
  if (mi->fMask & MIIM_DATA) it->data = mi->dwItemData;
  if ((mi->fMask & (MIIM_STRING | MIIM_TYPE)) && mi->dwTypeData) it->text = mi->dwTypeData;
  return TRUE;
}

PLAPI BOOL WINAPI GetMenuItemInfoW(HMENU h, UINT item, BOOL byPos, LPMENUITEMINFOW mi) {
  std::shared_ptr<Menu> holder;
  MItem *it = mi ? Find(h, item, byPos ? MF_BYPOSITION : MF_BYCOMMAND, &holder) : nullptr;
  if (!it) {
    SetLastError(mi ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) mi->fType = it->type & ~MF_POPUP;
  if (mi->fMask & MIIM_STATE) mi->fState = it->state;
  if (mi->fMask & MIIM_ID) mi->wID = it->id;
  if (mi->fMask & MIIM_SUBMENU) mi->hSubMenu = it->sub;
  if (mi->fMask & MIIM_DATA) mi->dwItemData = it->data;
  if (mi->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (mi->dwTypeData && mi->cch) {
      const size_t n = std::min<size_t>(it->text.size(), mi->cch - 1);
      std::copy(it->text.begin(), it->text.begin() + long(n), mi->dwTypeData);
      mi->dwTypeData[n] = 0;
    }
    mi->cch = UINT(it->text.size());
  }
  return TRUE;
}

PLAPI BOOL WINAPI RemoveMenu(HMENU h, UINT pos, UINT flags) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, pos, flags, &holder);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  holder->items.erase(holder->items.begin() + (it - holder->items.data()));
  return TRUE;
}

PLAPI BOOL WINAPI DeleteMenu(HMENU h, UINT pos, UINT flags) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, pos, flags, &holder);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  HMENU sub = it->sub;
  holder->items.erase(holder->items.begin() + (it - holder->items.data()));
  if (sub) DestroyMenu(sub);
  return TRUE;
}

PLAPI int WINAPI GetMenuItemCount(HMENU h) {
  auto m = GetOrFail(h);
  return m ? int(m->items.size()) : -1;
}

PLAPI UINT WINAPI GetMenuItemID(HMENU h, int pos) {
  auto m = Get(h);
  if (!m || pos < 0 || size_t(pos) >= m->items.size() || (m->items[size_t(pos)].type & MF_POPUP)) return UINT(-1);
  return m->items[size_t(pos)].id;
}

PLAPI HMENU WINAPI GetSubMenu(HMENU h, int pos) {
  auto m = Get(h);
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return nullptr;
  return m->items[size_t(pos)].sub;
}

PLAPI UINT WINAPI GetMenuState(HMENU h, UINT id, UINT flags) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, id, flags, &holder);
  if (!it) return UINT(-1);
  UINT s = it->state | (it->type & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK));
  if (it->sub) s = (s & 0xFF) | MF_POPUP | (UINT(GetMenuItemCount(it->sub)) << 8);
  return s;
}

PLAPI int WINAPI GetMenuStringW(HMENU h, UINT id, LPWSTR buf, int n, UINT flags) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, id, flags, &holder);
  if (!it) return 0;
  if (!buf || n <= 0) return int(it->text.size());
  const size_t c = std::min<size_t>(it->text.size(), size_t(n - 1));
  std::copy(it->text.begin(), it->text.begin() + long(c), buf);
  buf[c] = 0;
  return int(c);
}

PLAPI BOOL WINAPI EnableMenuItem(HMENU h, UINT id, UINT enable) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, id, enable & MF_BYPOSITION, &holder);
  if (!it) return -1;
  const UINT old = it->state & (MF_GRAYED | MF_DISABLED);
  it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return BOOL(old);
}

PLAPI DWORD WINAPI CheckMenuItem(HMENU h, UINT id, UINT check) {
  std::shared_ptr<Menu> holder;
  MItem *it = Find(h, id, check & MF_BYPOSITION, &holder);
  if (!it) return DWORD(-1);
  const DWORD old = it->state & MF_CHECKED;
  it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

PLAPI BOOL WINAPI CheckMenuRadioItem(HMENU h, UINT first, UINT last, UINT check, UINT flags) {
  auto m = GetOrFail(h);
  if (!m) return FALSE;
  for (size_t i = 0; i < m->items.size(); ++i) {
    MItem &it = m->items[i];
    const UINT key = (flags & MF_BYPOSITION) ? UINT(i) : it.id;
    if (key < first || key > last) continue;
    it.state = key == check ? (it.state | MF_CHECKED) : (it.state & ~MF_CHECKED);
    if (key == check) it.type |= MFT_RADIOCHECK;
  }
  return TRUE;
}

PLAPI BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPos) {
  auto m = GetOrFail(h);
  if (!m) return FALSE;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const bool is = byPos ? i == item : m->items[i].id == item;
    m->items[i].state = is ? (m->items[i].state | MF_DEFAULT) : (m->items[i].state & ~MF_DEFAULT);
  }
  return TRUE;
}

PLAPI HMENU WINAPI GetMenu(HWND h) {
  if (!IsWindow(h) || (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) return nullptr;
  auto m = reinterpret_cast<HMENU>(GetWindowLongPtrW(h, GWLP_ID));
  return Get(m) ? m : nullptr;
}

PLAPI BOOL WINAPI SetMenu(HWND h, HMENU m) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (m && !Get(m)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  SetWindowLongPtrW(h, GWLP_ID, reinterpret_cast<LONG_PTR>(m));
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

PLAPI BOOL WINAPI DrawMenuBar(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SendMessageW(h, WM_NCPAINT, 1, 0);
  return TRUE;
}

PLAPI HMENU WINAPI GetSystemMenu(HWND h, BOOL revert) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (revert) {
    pl::user::MenuWindowStateGone(h);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_system.find(h);
    if (it != g_system.end()) return it->second;
  }
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
  AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
  AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
  AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, 0xF060 /* SC_CLOSE */, u"&Close\tAlt+F4");
  std::lock_guard<std::mutex> lk(g_mu);
  g_system[h] = m;
  return m;
}

PLAPI BOOL WINAPI TrackPopupMenuEx(HMENU m, UINT flags, int x, int y, HWND h, LPTPMPARAMS p) {
  return Track(m, flags, x, y, h, p ? &p->rcExclude : nullptr);
}

PLAPI BOOL WINAPI TrackPopupMenu(HMENU m, UINT flags, int x, int y, int, HWND h, const RECT *r) {
  return Track(m, flags, x, y, h, r);
}

PLAPI BOOL WINAPI EndMenu(void) {
  t_endMenu = true;
  PostMessageW(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

/* ---- accelerators -------------------------------------------------------------------- */

PLAPI HACCEL WINAPI CreateAcceleratorTableW(LPACCEL a, int n) {
  if (!a || n <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewAccel(std::vector<ACCEL>(a, a + n));
}

PLAPI HACCEL WINAPI LoadAcceleratorsW(HINSTANCE inst, LPCWSTR name) {
  const auto key = std::make_pair(inst, Key(name));
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_loadedAccels.find(key);
    if (it != g_loadedAccels.end()) return it->second;
  }
  HRSRC r = FindResourceW(inst, name, RT_ACCELERATOR);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const auto *p = static_cast<const BYTE *>(LockResource(LoadResource(inst, r)));
  const size_t size = SizeofResource(inst, r);
  std::vector<ACCEL> e;
  /* 8-byte entries {WORD flags, WORD key, WORD id, WORD padding}; flag
   * 0x80 marks the last. */
  for (size_t at = 0; p && at + 8 <= size; at += 8) {
    const WORD flags = pl_get16(p + at);
    e.push_back(ACCEL{BYTE(flags & 0x7F), pl_get16(p + at + 2), pl_get16(p + at + 4)});
    if (flags & 0x80) break;
  }
  if (e.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  HACCEL a = NewAccel(std::move(e));
  std::lock_guard<std::mutex> lk(g_mu);
  g_loadedAccels[key] = a;
  return a;
}

PLAPI HACCEL WINAPI LoadAcceleratorsA(HINSTANCE inst, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return LoadAcceleratorsW(inst, reinterpret_cast<LPCWSTR>(name));
  return LoadAcceleratorsW(inst, pl::Utf8ToUtf16(name).c_str());
}

PLAPI BOOL WINAPI DestroyAcceleratorTable(HACCEL h) {
  std::lock_guard<std::mutex> lk(g_mu);
  for (const auto &l : g_loadedAccels) {
    if (l.second == h) return TRUE; /* a loaded table is shared: it stays */
  }
  return g_accels.erase(reinterpret_cast<uintptr_t>(h)) ? TRUE : FALSE;
}

PLAPI int WINAPI CopyAcceleratorTableW(HACCEL h, LPACCEL out, int n) {
  auto a = GetAccel(h);
  if (!a) return 0;
  if (!out) return int(a->entries.size());
  const int c = std::min(n, int(a->entries.size()));
  std::copy(a->entries.begin(), a->entries.begin() + c, out);
  return c;
}

PLAPI int WINAPI TranslateAcceleratorW(HWND h, HACCEL t, LPMSG m) {
  auto a = GetAccel(t);
  if (!a || !m || !IsWindow(h)) {
    SetLastError(!a ? ERROR_INVALID_ACCEL_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool key = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
  const bool chr = m->message == WM_CHAR || m->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  const BYTE held = BYTE(((GetKeyState(VK_SHIFT) & 0x8000) ? FSHIFT : 0) |
                         ((GetKeyState(VK_CONTROL) & 0x8000) ? FCONTROL : 0) |
                         ((GetKeyState(VK_MENU) & 0x8000) ? FALT : 0));
  for (const ACCEL &e : a->entries) {
    const bool virt = e.fVirt & FVIRTKEY;
    if (key && virt && e.key == m->wParam && (e.fVirt & (FSHIFT | FCONTROL | FALT)) == held) {
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
      return 1;
    }
    if (chr && !virt && e.key == m->wParam && ((e.fVirt & FALT) != 0) == (m->message == WM_SYSCHAR)) {
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}

PLAPI int WINAPI TranslateAcceleratorA(HWND h, HACCEL t, LPMSG m) { return TranslateAcceleratorW(h, t, m); }
