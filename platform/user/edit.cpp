/*
 * edit.cpp - the "Edit" class: single-line and multi-line edits with
 * selection, the text limit, one-step undo, read-only and password modes,
 * margins, word wrap and scrolling, the caret, and its notifications.
 *
 * The text belongs to the control alone: it is not published in the
 * machine's window table (another process's GetWindowText sees the
 * creation title, empty).  Typing and pasting respect EM_LIMITTEXT (a
 * character beyond it gives EN_MAXTEXT and nothing else); WM_SETTEXT and
 * EM_REPLACESEL do not.  A user's change sends EN_UPDATE then EN_CHANGE;
 * WM_SETTEXT sends them from a single-line edit only.  Undo takes back the
 * last change (a run of typed characters counts as one).  With a password
 * character (ES_PASSWORD or EM_SETPASSWORDCHAR) the control shows only
 * that character, refuses WM_COPY and WM_CUT, answers another process's
 * WM_GETTEXT and WM_GETTEXTLENGTH with nothing, and every buffer that
 * held its text (the text, the undo copy) is zeroed before it is freed,
 * reused or shrunk.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/usertest.h"
#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

/* Sees each edit-text buffer just before it is freed (tests). */
std::atomic<void (*)(const void *, size_t)> g_freeWatch{nullptr};

/* An allocator that zeroes what it frees. */
template <class T>
struct Wiping {
  using value_type = T;
  Wiping() = default;
  template <class U>
  Wiping(const Wiping<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
  void deallocate(T *p, size_t n) {
    volatile unsigned char *b = reinterpret_cast<volatile unsigned char *>(p);
    for (size_t i = 0; i < n * sizeof(T); ++i) b[i] = 0;
    if (auto w = g_freeWatch.load()) w(p, n * sizeof(T));
    ::operator delete(p);
  }
  bool operator==(const Wiping &) const { return true; }
  bool operator!=(const Wiping &) const { return false; }
};

/* Text storage whose unused capacity is always zero. */
class Text {
 public:
  ~Text() { Wipe(); }
  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const char16_t *data() const { return v_.data(); }
  char16_t operator[](size_t i) const { return v_[i]; }
  std::u16string_view view() const { return std::u16string_view(v_.data(), v_.size()); }
  void Assign(std::u16string_view s) {
    Wipe();
    v_.assign(s.begin(), s.end());
  }
  void Insert(size_t at, std::u16string_view s) { v_.insert(v_.begin() + long(at), s.begin(), s.end()); }
  void Erase(size_t at, size_t n) {
    const size_t old = v_.size();
    v_.erase(v_.begin() + long(at), v_.begin() + long(at + n));
    std::fill(v_.data() + v_.size(), v_.data() + old, char16_t(0)); /* the vacated tail */
  }
  void Wipe() {
    std::fill(v_.begin(), v_.end(), char16_t(0));
    v_.clear();
  }
  void Swap(Text &o) { v_.swap(o.v_); }

 private:
  std::vector<char16_t, Wiping<char16_t>> v_;
};

/* The text other windows of this process may copy and paste. */
std::mutex g_clipMu;
std::u16string g_clip;

constexpr size_t kDefaultLimit = 30000;   /* the limit an edit starts with  */
constexpr size_t kMaxLimit = 0x7FFFFFFE;  /* EM_LIMITTEXT(0)                */

struct Line {
  size_t start; /* first character                                         */
  size_t len;   /* characters shown (without the line break)               */
};

struct Edit {
  Text text;
  Text undo;               /* the text before the last change              */
  size_t undoSelStart = 0, undoSelEnd = 0;
  bool canUndo = false;
  bool typing = false;     /* the last change was typing (undo merges it)  */
  size_t selStart = 0;     /* anchor                                       */
  size_t selEnd = 0;       /* caret                                        */
  size_t limit = kDefaultLimit;
  bool modified = false;
  WCHAR password = 0;      /* 0: plain                                     */
  HFONT font = nullptr;
  int marginLeft = 1, marginRight = 1;
  int scrollX = 0;         /* single-line: pixels scrolled                 */
  size_t firstLine = 0;    /* multi-line: first line shown                 */
  std::vector<Line> lines; /* multi-line layout                            */
  bool focus = false;
  bool tracking = false;   /* a drag selection                             */
};

Edit *Of(HWND h) { return reinterpret_cast<Edit *>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
bool Multi(HWND h) { return Style(h) & ES_MULTILINE; }

/* What is shown of a range: the text, or its password characters. */
std::u16string Shown(const Edit &e, size_t from, size_t n) {
  if (e.password) return std::u16string(n, char16_t(e.password));
  return std::u16string(e.text.view().substr(from, n));
}

/* A DC for measuring with the control's font. */
struct Measure {
  HDC dc;
  HGDIOBJ old;
  explicit Measure(HFONT f) : dc(CreateCompatibleDC(nullptr)), old(SelectObject(dc, f ? f : GetStockObject(SYSTEM_FONT))) {}
  ~Measure() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  int Width(std::u16string_view s) const {
    if (s.empty()) return 0;
    SIZE z{};
    GetTextExtentPoint32W(dc, s.data(), int(s.size()), &z);
    return z.cx;
  }
  int Height() const {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
  }
};

RECT Format(HWND h, const Edit &e) {
  RECT r;
  GetClientRect(h, &r);
  r.left += e.marginLeft;
  r.right -= e.marginRight;
  return r;
}

/* Multi-line layout: lines end at CR LF (or a lone LF); without
 * ES_AUTOHSCROLL they also wrap at the format rectangle's width. */
void Layout(HWND h, Edit &e) {
  e.lines.clear();
  if (!Multi(h)) {
    e.lines.push_back(Line{0, e.text.size()});
    return;
  }
  const bool wrap = !(Style(h) & ES_AUTOHSCROLL);
  const RECT f = Format(h, e);
  const int width = std::max<int>(1, f.right - f.left);
  Measure m(e.font);
  const std::u16string_view t = e.text.view();
  size_t i = 0;
  for (;;) {
    size_t end = i;
    while (end < t.size() && t[end] != u'\r' && t[end] != u'\n') ++end;
    /* Wrap [i, end) into lines that fit. */
    size_t s = i;
    while (wrap && s < end && m.Width(Shown(e, s, end - s)) > width) {
      size_t fit = s + 1;
      while (fit < end && m.Width(Shown(e, s, fit + 1 - s)) <= width) ++fit;
      size_t brk = fit;
      for (size_t k = fit; k > s; --k) {
        if (t[k - 1] == u' ') {
          brk = k;
          break;
        }
      }
      e.lines.push_back(Line{s, brk - s});
      s = brk;
    }
    e.lines.push_back(Line{s, end - s});
    if (end >= t.size()) break;
    i = end + ((t[end] == u'\r' && end + 1 < t.size() && t[end + 1] == u'\n') ? 2 : 1);
    if (i >= t.size()) {
      e.lines.push_back(Line{i, 0});
      break;
    }
  }
}

size_t LineOf(const Edit &e, size_t pos) {
  for (size_t i = e.lines.size(); i-- > 0;) {
    if (e.lines[i].start <= pos) return i;
  }
  return 0;
}

int VisibleLines(HWND h, const Edit &e) {
  RECT r;
  GetClientRect(h, &r);
  return std::max(1, int(r.bottom / Measure(e.font).Height()));
}

void UpdateScrollBar(HWND h, Edit &e) {
  if (!Multi(h) || !(Style(h) & WS_VSCROLL)) return;
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                int(e.lines.empty() ? 0 : e.lines.size() - 1), UINT(VisibleLines(h, e)), int(e.firstLine), 0};
  /* Keep the bar: the caller decides whether it is to be seen. */
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

/* Keeps the caret in view. */
void ScrollToCaret(HWND h, Edit &e) {
  const RECT f = Format(h, e);
  Measure m(e.font);
  if (!Multi(h)) {
    const int x = m.Width(Shown(e, 0, e.selEnd));
    const int w = f.right - f.left;
    if (x - e.scrollX > w) e.scrollX = x - w;
    if (x < e.scrollX) e.scrollX = x;
    if (e.scrollX < 0) e.scrollX = 0;
    return;
  }
  const size_t line = LineOf(e, e.selEnd);
  const size_t vis = size_t(VisibleLines(h, e));
  if (line < e.firstLine) e.firstLine = line;
  if (line >= e.firstLine + vis) e.firstLine = line + 1 - vis;
  UpdateScrollBar(h, e);
}

void Changed(HWND h, Edit &e, bool notify) {
  Layout(h, e);
  ScrollToCaret(h, e);
  InvalidateRect(h, nullptr, TRUE);
  if (notify) {
    pl::user::NotifyParent(h, EN_UPDATE);
    pl::user::NotifyParent(h, EN_CHANGE);
  }
}

void SaveUndo(Edit &e, bool typing) {
  if (typing && e.typing && e.canUndo) return; /* a run of typing is one step */
  e.undo.Assign(e.text.view());
  e.undoSelStart = e.selStart;
  e.undoSelEnd = e.selEnd;
  e.canUndo = true;
  e.typing = typing;
}

std::pair<size_t, size_t> Sel(const Edit &e) { return {std::min(e.selStart, e.selEnd), std::max(e.selStart, e.selEnd)}; }

/* Replaces the selection by s (limited: as typing and pasting are). */
bool ReplaceSel(HWND h, Edit &e, std::u16string_view s, bool limited, bool typing, bool notify) {
  auto [a, b] = Sel(e);
  if (limited && e.text.size() - (b - a) + s.size() > e.limit) {
    const size_t room = e.limit > e.text.size() - (b - a) ? e.limit - (e.text.size() - (b - a)) : 0;
    if (room == 0 || typing) {
      pl::user::NotifyParent(h, EN_MAXTEXT);
      return false;
    }
    s = s.substr(0, room);
  }
  SaveUndo(e, typing);
  e.text.Erase(a, b - a);
  e.text.Insert(a, s);
  e.selStart = e.selEnd = a + s.size();
  e.modified = true;
  Changed(h, e, notify);
  return true;
}

/* The character position nearest a client point. */
size_t CharAt(HWND h, const Edit &e, POINT p) {
  const RECT f = Format(h, e);
  Measure m(e.font);
  size_t line = 0;
  if (Multi(h)) {
    line = std::min(e.firstLine + size_t(std::max(0, int(p.y / m.Height()))), e.lines.size() - 1);
  }
  const Line &l = e.lines[line];
  const int x = p.x - f.left + (Multi(h) ? 0 : e.scrollX);
  size_t best = l.start;
  for (size_t i = 0; i <= l.len; ++i) {
    const int w = m.Width(Shown(e, l.start, i));
    if (i > 0) {
      const int prev = m.Width(Shown(e, l.start, i - 1));
      if (x < (prev + w) / 2) break;
    }
    best = l.start + i;
  }
  return best;
}

void Paint(HWND h, HDC dc) {
  Edit &e = *Of(h);
  RECT cr;
  GetClientRect(h, &cr);
  const bool enabled = IsWindowEnabled(h), ro = Style(h) & ES_READONLY;
  HBRUSH bg = pl::user::ControlColours(h, dc, (ro || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &cr, bg);
  const COLORREF fg = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  HGDIOBJ oldFont = SelectObject(dc, e.font ? e.font : GetStockObject(SYSTEM_FONT));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  Measure m(e.font);
  const int lh = m.Height();
  const RECT f = Format(h, e);
  const bool showSel = (e.focus || (Style(h) & ES_NOHIDESEL)) && e.selStart != e.selEnd;
  auto [sa, sb] = Sel(e);
  const size_t first = Multi(h) ? e.firstLine : 0;
  const int vis = Multi(h) ? VisibleLines(h, e) + 1 : 1;
  int caretX = -1, caretY = 0;
  for (size_t li = first; li < e.lines.size() && int(li - first) < vis; ++li) {
    const Line &l = e.lines[li];
    int y = Multi(h) ? int(li - first) * lh : std::max(0, int((cr.bottom - lh) / 2));
    int x0 = f.left - (Multi(h) ? 0 : e.scrollX);
    const int full = m.Width(Shown(e, l.start, l.len));
    const DWORD align = Style(h) & (ES_CENTER | ES_RIGHT);
    if (align == ES_RIGHT) x0 = f.right - full;
    if (align == ES_CENTER) x0 = f.left + (f.right - f.left - full) / 2;
    /* Three runs: before the selection, the selection, after it. */
    const size_t a = std::clamp(sa, l.start, l.start + l.len), b = std::clamp(sb, l.start, l.start + l.len);
    const int xa = x0 + m.Width(Shown(e, l.start, a - l.start));
    const int xb = x0 + m.Width(Shown(e, l.start, b - l.start));
    SetTextColor(dc, fg);
    const std::u16string before = Shown(e, l.start, a - l.start), after = Shown(e, b, l.start + l.len - b);
    TextOutW(dc, x0, y, before.c_str(), int(before.size()));
    TextOutW(dc, xb, y, after.c_str(), int(after.size()));
    const std::u16string mid = Shown(e, a, b - a);
    if (showSel && b > a) {
      RECT hr{xa, y, xb, y + lh};
      pl::user::FillSys(dc, hr, COLOR_HIGHLIGHT);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    TextOutW(dc, xa, y, mid.c_str(), int(mid.size()));
    if (e.selEnd >= l.start && e.selEnd <= l.start + l.len &&
        (li + 1 == e.lines.size() || e.selEnd < e.lines[li + 1].start)) {
      caretX = x0 + m.Width(Shown(e, l.start, e.selEnd - l.start));
      caretY = y;
    }
  }
  if (e.focus && caretX >= 0 && !(Style(h) & ES_READONLY)) {
    RECT c{caretX, caretY, caretX + 1, caretY + lh};
    pl::user::FillColour(dc, c, fg);
  }
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

void SetText(HWND h, Edit &e, std::u16string_view s) {
  e.text.Assign(s);
  e.undo.Wipe();
  e.canUndo = false;
  e.typing = false;
  e.selStart = e.selEnd = 0;
  e.scrollX = 0;
  e.firstLine = 0;
  e.modified = false;
  Layout(h, e);
  UpdateScrollBar(h, e);
  InvalidateRect(h, nullptr, TRUE);
}

void Move(HWND h, Edit &e, size_t to, bool extend) {
  e.selEnd = std::min(to, e.text.size());
  if (!extend) e.selStart = e.selEnd;
  e.typing = false;
  ScrollToCaret(h, e);
  InvalidateRect(h, nullptr, TRUE);
}

void Copy(const Edit &e) {
  if (e.password) return;
  auto [a, b] = Sel(e);
  std::lock_guard<std::mutex> lk(g_clipMu);
  g_clip.assign(e.text.view().substr(a, b - a));
}

bool KeyDown(HWND h, Edit &e, WPARAM vk) {
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000;
  const bool ro = Style(h) & ES_READONLY;
  auto [a, b] = Sel(e);
  switch (vk) {
    case VK_LEFT:
      Move(h, e, (!shift && a != b) ? a : (e.selEnd ? e.selEnd - 1 : 0), shift);
      return true;
    case VK_RIGHT:
      Move(h, e, (!shift && a != b) ? b : e.selEnd + 1, shift);
      return true;
    case VK_HOME: {
      const Line &l = e.lines[LineOf(e, e.selEnd)];
      Move(h, e, ctrl ? 0 : l.start, shift);
      return true;
    }
    case VK_END: {
      const Line &l = e.lines[LineOf(e, e.selEnd)];
      Move(h, e, ctrl ? e.text.size() : l.start + l.len, shift);
      return true;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!Multi(h)) return false;
      const size_t line = LineOf(e, e.selEnd);
      const long step = (vk == VK_UP || vk == VK_DOWN) ? 1 : VisibleLines(h, e);
      const long to = std::clamp<long>(long(line) + ((vk == VK_UP || vk == VK_PRIOR) ? -step : step), 0,
                                       long(e.lines.size()) - 1);
      const size_t col = std::min(e.selEnd - e.lines[line].start, e.lines[size_t(to)].len);
      Move(h, e, e.lines[size_t(to)].start + col, shift);
      return true;
    }
    case VK_DELETE:
      if (ro) return true;
      if (shift && a != b) {
        Copy(e);
      }
      if (a == b) {
        if (a >= e.text.size()) return true;
        e.selEnd = a + ((e.text[a] == u'\r' && a + 1 < e.text.size() && e.text[a + 1] == u'\n') ? 2 : 1);
      }
      ReplaceSel(h, e, u"", false, false, true);
      return true;
    case VK_INSERT:
      if (ctrl) Copy(e);
      if (shift && !ro) SendMessageW(h, WM_PASTE, 0, 0);
      return true;
    default:
      return false;
  }
}

void Char(HWND h, Edit &e, WCHAR c) {
  const DWORD style = Style(h);
  const bool ro = style & ES_READONLY;
  switch (c) {
    case 1: /* Ctrl+A */
      e.selStart = 0;
      Move(h, e, e.text.size(), true);
      return;
    case 3: /* Ctrl+C */
      Copy(e);
      return;
    case 22: /* Ctrl+V */
      if (!ro) SendMessageW(h, WM_PASTE, 0, 0);
      return;
    case 24: /* Ctrl+X */
      if (!ro) SendMessageW(h, WM_CUT, 0, 0);
      return;
    case 26: /* Ctrl+Z */
      SendMessageW(h, EM_UNDO, 0, 0);
      return;
    default:
      break;
  }
  if (ro) {
    MessageBeep(0);
    return;
  }
  if (c == 8) {
    auto [a, b] = Sel(e);
    if (a == b) {
      if (a == 0) return;
      e.selStart = a - ((a >= 2 && e.text[a - 1] == u'\n' && e.text[a - 2] == u'\r') ? 2 : 1);
      e.selEnd = a;
    }
    ReplaceSel(h, e, u"", false, false, true);
    return;
  }
  if (c == u'\r') {
    if (Multi(h)) ReplaceSel(h, e, u"\r\n", true, true, true);
    return;
  }
  if (c < 32 && c != u'\t') return;
  if (c == u'\t' && !Multi(h)) return;
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    MessageBeep(0);
    return;
  }
  if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = WCHAR(c - 32);
  if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = WCHAR(c + 32);
  ReplaceSel(h, e, std::u16string_view(&c, 1), true, true, true);
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Edit *ep = Of(h);
  if (!ep && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto *e = new Edit;
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(e));
      const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
      if (DWORD(cs->style) & ES_PASSWORD) e->password = u'*';
      if (cs->lpszName) e->text.Assign(std::u16string_view(cs->lpszName));
      Layout(h, *e);
      return TRUE; /* the text is not the window's published title */
    }
    case WM_NCDESTROY:
      delete ep; /* the text and the undo copy are zeroed as they go */
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SIZE:
      Layout(h, *ep);
      ScrollToCaret(h, *ep);
      return 0;
    case WM_SETFONT:
      ep->font = reinterpret_cast<HFONT>(wp);
      Layout(h, *ep);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(ep->font);
    case WM_SETTEXT:
      SetText(h, *ep, lp ? std::u16string_view(reinterpret_cast<LPCWSTR>(lp)) : std::u16string_view());
      if (!Multi(h)) {
        pl::user::NotifyParent(h, EN_UPDATE);
        pl::user::NotifyParent(h, EN_CHANGE);
      }
      return TRUE;
    case WM_GETTEXT: {
      auto *buf = reinterpret_cast<WCHAR *>(lp);
      if (!buf || wp == 0) return 0;
      if (ep->password && pl::user::ServingFromOtherProcess(h, msg)) {
        buf[0] = 0;
        return 0;
      }
      const size_t n = std::min<size_t>(ep->text.size(), wp - 1);
      if (n) std::memcpy(buf, ep->text.data(), n * 2);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      if (ep->password && pl::user::ServingFromOtherProcess(h, msg)) return 0;
      return LRESULT(ep->text.size());
    case WM_PAINT:
      return pl::user::PaintControl(h, Paint);
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (Multi(h)) {
        const MSG *m = reinterpret_cast<const MSG *>(lp);
        const bool enter = m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN;
        const bool nav = m && m->message == WM_KEYDOWN && (m->wParam == VK_TAB || m->wParam == VK_ESCAPE);
        if ((enter && (Style(h) & ES_WANTRETURN)) || (m && !enter && !nav)) code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_SETFOCUS:
      ep->focus = true;
      InvalidateRect(h, nullptr, TRUE);
      pl::user::NotifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ep->focus = false;
      ep->tracking = false;
      InvalidateRect(h, nullptr, TRUE);
      pl::user::NotifyParent(h, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (KeyDown(h, *ep, wp)) return 0;
      return DefWindowProcW(h, msg, wp, lp);
    case WM_CHAR:
      Char(h, *ep, WCHAR(wp));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      const size_t at = CharAt(h, *ep, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))});
      if (msg == WM_LBUTTONDBLCLK && !ep->password) {
        size_t a = at, b = at;
        while (a > 0 && ep->text[a - 1] != u' ') --a;
        while (b < ep->text.size() && ep->text[b] != u' ') ++b;
        ep->selStart = a;
        Move(h, *ep, b, true);
        return 0;
      }
      Move(h, *ep, at, (wp & MK_SHIFT) != 0);
      SetCapture(h);
      ep->tracking = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (ep->tracking) Move(h, *ep, CharAt(h, *ep, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))}), true);
      return 0;
    case WM_LBUTTONUP:
      if (ep->tracking) {
        ep->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_VSCROLL: {
      if (!Multi(h)) return 0;
      const long vis = VisibleLines(h, *ep), last = std::max<long>(0, long(ep->lines.size()) - vis);
      long first = long(ep->firstLine);
      switch (LOWORD(wp)) {
        case SB_LINEUP: --first; break;
        case SB_LINEDOWN: ++first; break;
        case SB_PAGEUP: first -= vis; break;
        case SB_PAGEDOWN: first += vis; break;
        case SB_TOP: first = 0; break;
        case SB_BOTTOM: first = last; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: first = SHORT(HIWORD(wp)); break;
        default: return 0;
      }
      ep->firstLine = size_t(std::clamp(first, 0L, last));
      UpdateScrollBar(h, *ep);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_COPY:
      Copy(*ep);
      return 0;
    case WM_CUT:
      if (ep->password || (Style(h) & ES_READONLY)) return 0;
      Copy(*ep);
      ReplaceSel(h, *ep, u"", false, false, true);
      return 0;
    case WM_PASTE: {
      if (Style(h) & ES_READONLY) return 0;
      std::u16string c;
      {
        std::lock_guard<std::mutex> lk(g_clipMu);
        c = g_clip;
      }
      if (!c.empty()) ReplaceSel(h, *ep, c, true, false, true);
      return 0;
    }
    case WM_CLEAR:
      if (!(Style(h) & ES_READONLY)) ReplaceSel(h, *ep, u"", false, false, true);
      return 0;
    case EM_GETSEL: {
      auto [a, b] = Sel(*ep);
      if (wp) *reinterpret_cast<DWORD *>(wp) = DWORD(a);
      if (lp) *reinterpret_cast<DWORD *>(lp) = DWORD(b);
      return (a > 0xFFFF || b > 0xFFFF) ? -1 : MAKELONG(a, b);
    }
    case EM_SETSEL: {
      const long s = long(wp), t = long(lp);
      size_t a, b;
      if (s < 0) {
        a = b = ep->selEnd;
      } else {
        a = std::min<size_t>(size_t(s), ep->text.size());
        b = t < 0 ? ep->text.size() : std::min<size_t>(size_t(t), ep->text.size());
      }
      ep->selStart = a;
      ep->selEnd = b;
      ep->typing = false;
      ScrollToCaret(h, *ep);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL: {
      const std::u16string_view s = lp ? std::u16string_view(reinterpret_cast<LPCWSTR>(lp)) : std::u16string_view();
      const bool undoable = wp != 0;
      ReplaceSel(h, *ep, s, false, false, true);
      if (!undoable) {
        ep->canUndo = false;
        ep->undo.Wipe();
      }
      return 0;
    }
    case EM_LIMITTEXT:
      ep->limit = wp ? std::min<size_t>(wp, kMaxLimit) : kMaxLimit;
      return 0;
    case EM_GETLIMITTEXT:
      return LRESULT(ep->limit);
    case EM_GETMODIFY:
      return ep->modified;
    case EM_SETMODIFY:
      ep->modified = wp != 0;
      return 0;
    case EM_CANUNDO:
      return ep->canUndo;
    case EM_UNDO:
    case WM_UNDO: {
      if (!ep->canUndo) return FALSE;
      /* The undo copy and the text trade places: undo again redoes. */
      ep->text.Swap(ep->undo);
      std::swap(ep->selStart, ep->undoSelStart);
      std::swap(ep->selEnd, ep->undoSelEnd);
      ep->typing = false;
      ep->modified = true;
      Changed(h, *ep, true);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      ep->canUndo = false;
      ep->undo.Wipe();
      return 0;
    case EM_SETREADONLY:
      SetWindowLongW(h, GWL_STYLE, LONG(wp ? (Style(h) | ES_READONLY) : (Style(h) & ~ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_SETPASSWORDCHAR:
      if (Multi(h)) return 0;
      ep->password = WCHAR(wp);
      SetWindowLongW(h, GWL_STYLE, LONG(wp ? (Style(h) | ES_PASSWORD) : (Style(h) & ~ES_PASSWORD)));
      Layout(h, *ep);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return ep->password;
    case EM_SETMARGINS:
      if (wp & EC_LEFTMARGIN) ep->marginLeft = LOWORD(lp) == EC_USEFONTINFO ? 1 : LOWORD(lp);
      if (wp & EC_RIGHTMARGIN) ep->marginRight = HIWORD(lp) == EC_USEFONTINFO ? 1 : HIWORD(lp);
      Layout(h, *ep);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETMARGINS:
      return MAKELONG(ep->marginLeft, ep->marginRight);
    case EM_GETLINECOUNT:
      return LRESULT(ep->lines.size());
    case EM_LINEINDEX: {
      const size_t l = LONG(wp) == -1 ? LineOf(*ep, ep->selEnd) : wp;
      return l < ep->lines.size() ? LRESULT(ep->lines[l].start) : -1;
    }
    case EM_LINELENGTH: {
      if (LONG(wp) == -1) return LRESULT(ep->lines[LineOf(*ep, ep->selEnd)].len);
      return LRESULT(ep->lines[LineOf(*ep, wp)].len);
    }
    case EM_LINEFROMCHAR:
      return LRESULT(LineOf(*ep, LONG(wp) == -1 ? ep->selEnd : wp));
    case EM_GETLINE: {
      auto *buf = reinterpret_cast<WCHAR *>(lp);
      if (!buf || wp >= ep->lines.size() || ep->password) return 0;
      const Line &l = ep->lines[wp];
      const size_t n = std::min<size_t>(l.len, *reinterpret_cast<WORD *>(buf));
      if (n) std::memcpy(buf, ep->text.data() + l.start, n * 2);
      return LRESULT(n);
    }
    case EM_GETFIRSTVISIBLELINE:
      return LRESULT(Multi(h) ? ep->firstLine : 0);
    case EM_SCROLLCARET:
      ScrollToCaret(h, *ep);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_LINESCROLL:
      if (Multi(h)) {
        const long to = std::clamp<long>(long(ep->firstLine) + long(lp), 0, std::max<long>(0, long(ep->lines.size()) - 1));
        ep->firstLine = size_t(to);
        UpdateScrollBar(h, *ep);
        InvalidateRect(h, nullptr, TRUE);
      }
      return TRUE;
    case EM_POSFROMCHAR: {
      if (wp > ep->text.size()) return -1;
      Measure m(ep->font);
      const size_t line = LineOf(*ep, wp);
      const RECT f = Format(h, *ep);
      const int x = f.left + m.Width(Shown(*ep, ep->lines[line].start, wp - ep->lines[line].start)) -
                    (Multi(h) ? 0 : ep->scrollX);
      const int y = Multi(h) ? int(line - ep->firstLine) * m.Height() : 0;
      return MAKELONG(x, y);
    }
    case EM_CHARFROMPOS: {
      const size_t c = CharAt(h, *ep, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))});
      return MAKELONG(c, LineOf(*ep, c));
    }
    case EM_GETRECT:
      if (lp) *reinterpret_cast<RECT *>(lp) = Format(h, *ep);
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
    case EM_SETTABSTOPS:
    case EM_FMTLINES:
      return TRUE;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC EditClassProc() { return EditProc; }

}  // namespace pl::user

namespace pl {

void WatchEditFrees(void (*watch)(const void *p, size_t bytes)) { g_freeWatch = watch; }

bool EditBuffer(HWND h, const char16_t **data, size_t *size) {
  Edit *e = Of(h);
  if (!e) return false;
  *data = e->text.data();
  *size = e->text.size();
  return true;
}

}  // namespace pl
