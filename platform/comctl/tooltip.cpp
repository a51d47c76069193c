/*
 * tooltip.cpp - the tooltip control ("tooltips_class32"): tools (a window,
 * or a rectangle of one), the pointer's rest over a tool on the layer
 * clock, the tip shown and hidden with its notifications (commctrl.h).
 * Tools with TTF_SUBCLASS are watched through their window procedure;
 * others through TTM_RELAYEVENT.
 */
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  std::u16string text;
  bool callback = false; /* LPSTR_TEXTCALLBACKW                        */
  LPARAM lParam = 0;
};

struct Tip {
  std::vector<Tool> tools;
  bool active = true;
  int initial = 500, autopop = 5000, reshow = 100; /* ms                */
  int over = -1;        /* the tool the pointer rests on, -1 none         */
  bool shown = false;
  std::u16string showing;
  HFONT font = nullptr;
};

constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

/* The watched tool windows: their procedure before, and their tooltip. */
std::mutex g_mu;
std::map<HWND, std::pair<WNDPROC, HWND>> g_watched;

HWND ToolWindow(const Tool &t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

bool Same(const Tool &t, const TOOLINFOW &in) { return t.hwnd == in.hwnd && t.id == in.uId; }

int Find(const Tip &s, const TOOLINFOW &in) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    if (Same(s.tools[i], in)) return int(i);
  }
  return -1;
}

/* The tool under a point of window w's client area, or -1. */
int HitTool(const Tip &s, HWND w, POINT p) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    const Tool &t = s.tools[i];
    if (ToolWindow(t) != w) continue;
    if (t.flags & TTF_IDISHWND) {
      RECT r;
      GetClientRect(w, &r);
      if (PtInRect(&r, p)) return int(i);
    } else if (PtInRect(&t.rect, p)) {
      return int(i);
    }
  }
  return -1;
}

std::u16string TextOf(HWND tip, const Tool &t) {
  if (!t.callback) return t.text;
  NMTTDISPINFOW d{};
  d.hdr.hwndFrom = tip;
  d.hdr.idFrom = t.id;
  d.hdr.code = TTN_GETDISPINFOW;
  d.lParam = t.lParam;
  SendMessageW(t.hwnd, WM_NOTIFY, WPARAM(t.id), reinterpret_cast<LPARAM>(&d));
  if (d.lpszText && d.lpszText != LPSTR_TEXTCALLBACKW) {
    if (IS_INTRESOURCE(d.lpszText)) {
      WCHAR buf[256];
      const int n = LoadStringW(d.hinst, UINT(reinterpret_cast<uintptr_t>(d.lpszText)), buf, 256);
      return std::u16string(buf, size_t(n > 0 ? n : 0));
    }
    return d.lpszText;
  }
  d.szText[79] = 0;
  return d.szText;
}

void Notify(HWND tip, const Tool &t, UINT code) {
  NMHDR n{tip, t.id, code};
  SendMessageW(t.hwnd, WM_NOTIFY, WPARAM(t.id), reinterpret_cast<LPARAM>(&n));
}

void Hide(HWND h, Tip &s) {
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  if (!s.shown) return;
  s.shown = false;
  ShowWindow(h, SW_HIDE);
  if (s.over >= 0 && s.over < int(s.tools.size())) Notify(h, s.tools[size_t(s.over)], TTN_POP);
}

void Show(HWND h, Tip &s) {
  if (s.over < 0 || s.over >= int(s.tools.size())) return;
  const Tool &t = s.tools[size_t(s.over)];
  s.showing = TextOf(h, t);
  if (s.showing.empty()) return;
  SetWindowTextW(h, s.showing.c_str());
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  RECT r{0, 0, 300, 0};
  DrawTextW(dc, s.showing.c_str(), int(s.showing.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  POINT at;
  GetCursorPos(&at);
  SetWindowPos(h, HWND_TOPMOST, at.x, at.y + 20, r.right + 8, r.bottom + 4, SWP_NOACTIVATE);
  Notify(h, t, TTN_SHOW);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  s.shown = true;
  SetTimer(h, kPopTimer, UINT(s.autopop), nullptr);
}

/* A mouse message of a tool window (relayed or watched). */
void Mouse(HWND h, Tip &s, const MSG &m) {
  if (!s.active || m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) return;
  const int hit = HitTool(s, m.hwnd, POINT{short(LOWORD(m.lParam)), short(HIWORD(m.lParam))});
  if (m.message != WM_MOUSEMOVE) {
    Hide(h, s); /* a click ends the tip */
    return;
  }
  if (hit == s.over) return;
  const bool wasShown = s.shown;
  Hide(h, s);
  s.over = hit;
  if (hit >= 0) SetTimer(h, kShowTimer, UINT(wasShown ? s.reshow : s.initial), nullptr);
}

LRESULT CALLBACK Watched(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC old = nullptr;
  HWND tip = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_watched.find(w);
    if (it != g_watched.end()) {
      old = it->second.first;
      tip = it->second.second;
    }
  }
  if (tip && m == WM_MOUSEMOVE) {
    /* Told when the pointer leaves the tool's window. */
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, w, 0};
    TrackMouseEvent(&t);
  }
  if (tip && ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_MOUSELEAVE)) {
    MSG msg{};
    msg.hwnd = w;
    msg.message = m == WM_MOUSELEAVE ? UINT(WM_MOUSEMOVE) : m;
    msg.wParam = wp;
    msg.lParam = m == WM_MOUSELEAVE ? MAKELPARAM(0xFFFF, 0xFFFF) : lp;
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  if (m == WM_NCDESTROY) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_watched.erase(w);
    if (old) SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  }
  return old ? CallWindowProcW(old, w, m, wp, lp) : DefWindowProcW(w, m, wp, lp);
}

void Watch(HWND tip, HWND w) {
  if (!w || !IsWindow(w)) return;
  std::lock_guard<std::mutex> lk(g_mu);
  if (g_watched.count(w)) return;
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
  g_watched[w] = {old, tip};
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watched));
}

void Unwatch(HWND tip) {
  std::lock_guard<std::mutex> lk(g_mu);
  for (auto it = g_watched.begin(); it != g_watched.end();) {
    if (it->second.second == tip) {
      if (IsWindow(it->first)) SetWindowLongPtrW(it->first, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.first));
      it = g_watched.erase(it);
    } else {
      ++it;
    }
  }
}

bool SizeOk(const TOOLINFOW *in) { return in && in->cbSize >= TTTOOLINFOW_V1_SIZE; }

void Paint(HWND h, const Tip &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  InflateRect(&r, -4, -2);
  DrawTextW(dc, s.showing.c_str(), int(s.showing.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT Proc(HWND h, Tip &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case WM_TIMER:
      if (w == kShowTimer) {
        KillTimer(h, kShowTimer);
        Show(h, s);
      } else if (w == kPopTimer) {
        Hide(h, s);
      }
      return 0;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(w);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s.font);
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_DESTROY:
      Unwatch(h);
      return 0;
    case TTM_ACTIVATE:
      s.active = w != 0;
      if (!s.active) Hide(h, s);
      return 0;
    case TTM_SETDELAYTIME: {
      const int v = int(short(LOWORD(l)));
      if (w == TTDT_INITIAL) s.initial = v < 0 ? 500 : v;
      if (w == TTDT_AUTOPOP) s.autopop = v < 0 ? 5000 : v;
      if (w == TTDT_RESHOW) s.reshow = v < 0 ? 100 : v;
      if (w == TTDT_AUTOMATIC) {
        s.initial = v < 0 ? 500 : v;
        s.autopop = s.initial * 10;
        s.reshow = s.initial / 5;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      return w == TTDT_INITIAL ? s.initial : w == TTDT_AUTOPOP ? s.autopop : s.reshow;
    case TTM_ADDTOOLW: {
      const auto *in = reinterpret_cast<const TOOLINFOW *>(l);
      if (!SizeOk(in)) return FALSE;
      Tool t;
      t.flags = in->uFlags;
      t.hwnd = in->hwnd;
      t.id = in->uId;
      t.rect = in->rect;
      t.hinst = in->hinst;
      t.callback = in->lpszText == LPSTR_TEXTCALLBACKW;
      if (!t.callback && in->lpszText) {
        t.text = IS_INTRESOURCE(in->lpszText) ? std::u16string() : std::u16string(in->lpszText);
        if (IS_INTRESOURCE(in->lpszText)) {
          WCHAR buf[256];
          const int n = LoadStringW(in->hinst, UINT(reinterpret_cast<uintptr_t>(in->lpszText)), buf, 256);
          t.text.assign(buf, size_t(n > 0 ? n : 0));
        }
      }
      if (in->cbSize >= sizeof(TOOLINFOW)) t.lParam = in->lParam;
      s.tools.push_back(t);
      if (t.flags & TTF_SUBCLASS) Watch(h, ToolWindow(t));
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const auto *in = reinterpret_cast<const TOOLINFOW *>(l);
      if (!SizeOk(in)) return 0;
      const int i = Find(s, *in);
      if (i < 0) return 0;
      if (i == s.over) {
        Hide(h, s);
        s.over = -1;
      } else if (i < s.over) {
        --s.over;
      }
      s.tools.erase(s.tools.begin() + i);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      const auto *in = reinterpret_cast<const TOOLINFOW *>(l);
      if (!SizeOk(in)) return 0;
      const int i = Find(s, *in);
      if (i >= 0) s.tools[size_t(i)].rect = in->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      const auto *in = reinterpret_cast<const TOOLINFOW *>(l);
      if (!SizeOk(in)) return 0;
      const int i = Find(s, *in);
      if (i < 0) return 0;
      Tool &t = s.tools[size_t(i)];
      t.callback = in->lpszText == LPSTR_TEXTCALLBACKW;
      t.text = !t.callback && in->lpszText && !IS_INTRESOURCE(in->lpszText) ? in->lpszText : u"";
      if (i == s.over && s.shown) {
        s.showing = TextOf(h, t);
        SetWindowTextW(h, s.showing.c_str());
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case TTM_GETTEXTW: {
      auto *in = reinterpret_cast<TOOLINFOW *>(l);
      if (!SizeOk(in) || !in->lpszText) return 0;
      const int i = Find(s, *in);
      const std::u16string t = i >= 0 ? TextOf(h, s.tools[size_t(i)]) : u"";
      const size_t cap = w ? size_t(w) : 80;
      const size_t n = std::min(t.size(), cap - 1);
      std::copy_n(t.data(), n, in->lpszText);
      in->lpszText[n] = 0;
      return LRESULT(n);
    }
    case TTM_GETTOOLCOUNT:
      return LRESULT(s.tools.size());
    case TTM_RELAYEVENT:
      if (l) Mouse(h, s, *reinterpret_cast<const MSG *>(l));
      return 0;
    case TTM_POP:
      Hide(h, s);
      return 0;
    case TTM_SETMAXTIPWIDTH:
      return -1;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC TooltipProc() { return StateProc<Tip, Proc>; }

}  // namespace pl::comctl
