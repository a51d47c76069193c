/*
 * drawtext.cpp - DrawTextW: lines, word breaks (Latin and Japanese),
 * prefixes, tabs, ellipses, alignment and DT_CALCRECT over the DC's
 * font (gdi32 measures and draws).
 *
 * Each line is measured once into prefix widths (the width of its first
 * k characters, tabs advanced to their stops), which serve the breaking,
 * the ellipsis and the drawing (ExtTextOutW with those advances), so
 * what is measured is what is drawn.
 */
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "kernel32.h"
#include "user32.h"

namespace {

bool IsCjk(char16_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

/* Closing punctuation and small kana: no line starts with them. */
bool NoBreakBefore(char16_t c) {
  static const std::u16string kSet =
      u"\u3001\u3002\uFF0C\uFF0E\u30FB\uFF1A\uFF1B\uFF1F\uFF01\u309B\u309C\u30FD\u30FE\u309D\u309E\u3005\u30FC"
      u"\u2019\u201D\uFF09\u3015\uFF3D\uFF5D\u3009\u300B\u300D\u300F\u3011\u3019\u3017\u301F"
      u"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3"
      u"\u30E5\u30E7\u30EE\u30F5\u30F6\u301C)]},.:;!?";
  return kSet.find(c) != std::u16string::npos;
}

/* Opening brackets: no line ends with them. */
bool NoBreakAfter(char16_t c) {
  static const std::u16string kSet = u"\u2018\u201C\uFF08\u3014\uFF3B\uFF5B\u3008\u300A\u300C\u300E\u3010\u3018\u3016\u301D([{";
  return kSet.find(c) != std::u16string::npos;
}

struct Line {
  std::u16string text;      /* as drawn (tabs as spaces)              */
  std::vector<int> widths;  /* widths[k]: the first k characters      */
  int underline = -1;       /* the character the prefix marks, or -1  */
  int Width() const { return widths.back(); }
};

struct Ctx {
  HDC dc;
  UINT fmt;
  int tabWidth;  /* pixels between tab stops (0: tabs not expanded) */
};

/* Prefix widths of a text (tabs to the next stop). */
std::vector<int> Measure(const Ctx &c, const std::u16string &s) {
  std::vector<int> w(s.size() + 1, 0);
  size_t at = 0;
  int x = 0;
  while (at < s.size()) {
    if (s[at] == u'\t' && c.tabWidth > 0) {
      x = (x / c.tabWidth + 1) * c.tabWidth;
      w[++at] = x;
      continue;
    }
    size_t end = at;
    while (end < s.size() && !(s[end] == u'\t' && c.tabWidth > 0)) ++end;
    std::vector<INT> dx(end - at, 0);
    SIZE sz{};
    INT fit = 0;
    GetTextExtentExPointW(c.dc, reinterpret_cast<LPCWSTR>(s.data() + at), int(end - at), INT_MAX, &fit, dx.data(),
                          &sz);
    for (size_t i = at; i < end; ++i) w[i + 1] = x + dx[i - at];
    x = w[end];
    at = end;
  }
  return w;
}

Line MakeLine(const Ctx &c, std::u16string s, int underline) {
  Line l;
  l.widths = Measure(c, s);
  for (char16_t &ch : s)
    if (ch == u'\t') ch = u' ';
  l.text = std::move(s);
  l.underline = underline;
  return l;
}

/* Removes the prefix marks of a paragraph: "&x" marks x, "&&" is '&'. */
std::u16string StripPrefix(const std::u16string &s, int *marked) {
  std::u16string out;
  *marked = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != u'&') *marked = int(out.size());
    } else if (s[i] == u'&') {
      continue; /* a last lone '&' shows nothing */
    }
    out += s[i];
  }
  return out;
}

bool CanBreakBefore(const std::u16string &s, size_t i, bool cjk) {
  if (i == 0 || i >= s.size()) return false;
  const char16_t a = s[i - 1], b = s[i];
  if (a == u' ' && b != u' ') return true;
  if (!cjk || (!IsCjk(a) && !IsCjk(b))) return false;
  if (b == u' ') return false;
  return !NoBreakBefore(b) && !NoBreakAfter(a);
}

/* Breaks a paragraph into lines of at most `width` pixels. */
void Wrap(const Ctx &c, const std::u16string &para, int marked, int width, std::vector<Line> *out) {
  const bool cjk = !(c.fmt & DT_NOFULLWIDTHCHARBREAK);
  const std::vector<int> w = Measure(c, para);
  size_t start = 0;
  while (true) {
    /* The longest run from start that fits. */
    size_t fit = start;
    while (fit < para.size() && w[fit + 1] - w[start] <= width) ++fit;
    size_t end;
    if (fit >= para.size()) {
      end = para.size();
    } else {
      end = 0;
      for (size_t b = fit; b > start; --b) {
        if (para[b] == u' ' || CanBreakBefore(para, b, cjk)) {
          end = b;
          break;
        }
      }
      if (end == 0) { /* a word longer than the line stays whole */
        end = fit + 1;
        while (end < para.size() && !(para[end] == u' ' || CanBreakBefore(para, end, cjk))) ++end;
      }
    }
    size_t trimmed = end;
    while (trimmed > start && para[trimmed - 1] == u' ') --trimmed;
    const int u = marked >= int(start) && marked < int(trimmed) ? marked - int(start) : -1;
    out->push_back(MakeLine(c, para.substr(start, trimmed - start), u));
    start = end;
    while (start < para.size() && para[start] == u' ') ++start;
    if (start >= para.size()) break;
  }
}

/* Ends a line that is wider than `width` with "...". */
void Ellipsis(const Ctx &c, Line *l, int width) {
  if (l->Width() <= width) return;
  static const std::u16string kDots = u"...";
  const int dots = Measure(c, kDots).back();
  size_t k = l->text.size();
  while (k > 0 && l->widths[k] + dots > width) --k;
  std::u16string s = l->text.substr(0, k) + kDots;
  const int u = l->underline < int(k) ? l->underline : -1;
  *l = MakeLine(c, s, u);
}

void Underline(HDC dc, const RECT *clip, int x0, int x1, int y) {
  RECT r{x0, y, x1, y + 1};
  if (clip) {
    r.left = std::max(r.left, clip->left);
    r.right = std::min(r.right, clip->right);
    if (y < clip->top || y >= clip->bottom) return;
  }
  if (r.right <= r.left) return;
  HBRUSH b = CreateSolidBrush(GetTextColor(dc));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

PLAPI int WINAPI DrawTextW(HDC dc, LPCWSTR text, int n, LPRECT rc, UINT fmt) {
  if (!dc || !rc || (!text && n != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto *t = reinterpret_cast<const char16_t *>(text);
  if (n < 0) n = t ? int(std::char_traits<char16_t>::length(t)) : 0;
  const std::u16string all(t ? t : u"", size_t(n));
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(dc, &tm)) return 0;
  const int lh = tm.tmHeight + ((fmt & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  Ctx c{dc, fmt, 0};
  if (fmt & DT_EXPANDTABS) {
    const int chars = (fmt & DT_TABSTOP) ? int((fmt >> 8) & 0xFF) : 8;
    c.tabWidth = std::max(1, chars) * std::max<LONG>(1, tm.tmAveCharWidth);
  }
  const int width = rc->right - rc->left;

  /* Paragraphs, then lines. */
  std::vector<Line> lines;
  std::vector<std::u16string> paras;
  if (fmt & DT_SINGLELINE) {
    paras.push_back(all);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == u'\r' || all[i] == u'\n') {
        paras.push_back(cur);
        cur.clear();
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
      } else {
        cur += all[i];
      }
    }
    paras.push_back(cur);
  }
  if (all.empty()) paras.clear();
  for (const std::u16string &raw : paras) {
    int marked = -1;
    const std::u16string p = (fmt & DT_NOPREFIX) ? raw : StripPrefix(raw, &marked);
    if ((fmt & DT_WORDBREAK) && !(fmt & DT_SINGLELINE)) {
      Wrap(c, p, marked, width, &lines);
    } else {
      lines.push_back(MakeLine(c, p, marked));
    }
  }
  if (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (Line &l : lines) Ellipsis(c, &l, width);
  }
  if (fmt & (DT_HIDEPREFIX | DT_NOPREFIX)) {
    for (Line &l : lines) l.underline = -1;
  }

  const int height = int(lines.size()) * lh;
  if (fmt & DT_CALCRECT) {
    int widest = 0;
    for (const Line &l : lines) widest = std::max(widest, l.Width());
    rc->right = rc->left + widest;
    rc->bottom = rc->top + height;
    return height;
  }
  int y = rc->top;
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - lh) / 2;
    else if (fmt & DT_BOTTOM) y = rc->bottom - lh;
  }
  const int top = y;
  const UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  const RECT *clip = (fmt & DT_NOCLIP) ? nullptr : rc;
  UINT options = clip ? ETO_CLIPPED : 0;
  if (fmt & DT_RTLREADING) options |= ETO_RTLREADING;
  for (const Line &l : lines) {
    int x = rc->left;
    if (fmt & DT_CENTER) x = rc->left + (width - l.Width()) / 2;
    else if (fmt & DT_RIGHT) x = rc->right - l.Width();
    std::vector<INT> dx(l.text.size());
    for (size_t i = 0; i < dx.size(); ++i) dx[i] = l.widths[i + 1] - l.widths[i];
    if (!l.text.empty()) {
      ExtTextOutW(dc, x, y, options, clip, reinterpret_cast<LPCWSTR>(l.text.data()), UINT(l.text.size()), dx.data());
    }
    if (l.underline >= 0) {
      Underline(dc, clip, x + l.widths[size_t(l.underline)], x + l.widths[size_t(l.underline) + 1], y + tm.tmAscent + 1);
    }
    y += lh;
  }
  SetTextAlign(dc, align);
  return (fmt & DT_SINGLELINE) && (fmt & (DT_VCENTER | DT_BOTTOM)) ? top + lh - rc->top : height;
}

PLAPI int WINAPI DrawTextA(HDC dc, LPCSTR text, int n, LPRECT rc, UINT fmt) {
  if (!text && n != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string w;
  if (text && n != 0) {
    const int len = MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
    w.assign(size_t(std::max(0, len)), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, n, reinterpret_cast<LPWSTR>(w.data()), len);
    if (n < 0 && !w.empty()) w.pop_back(); /* the terminating NUL */
  }
  return DrawTextW(dc, reinterpret_cast<LPCWSTR>(w.c_str()), int(w.size()), rc, fmt);
}
