/*
 * string.cpp - the framework's CString: its searches, trims and case
 * changes, Format with printf's conversions on WCHAR strings, and string
 * resources.
 */
#include <stdio.h>

#include <algorithm>
#include <string>

#include "afxwin.h"
#include "pl/codepage.h"
#include "pl/utf.h"

// Holds UTF-16 text in s_ and searches, edits and formats it. Null text counts as empty, except
// among Format's arguments, and a failed search answers -1. Case changes and trims know ASCII
// only. Format hands its arguments to FormatV, which builds a new string before replacing the old
// one. GetBuffer and ReleaseBuffer work as a pair: the caller writes through the raw pointer in
// between, then the length is set again.
CString::CString(const char *ansi) : s_(pl::AnsiToWide(ansi ? ansi : "")) {}

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

int CString::CompareNoCase(const WCHAR *o) const {
  // Both sides are copied, so neither operand changes. Only A to Z are folded; other letters
  // compare by code unit.
  std::u16string a = s_, b = o ? o : u"";
  std::transform(a.begin(), a.end(), a.begin(), Lower);
  std::transform(b.begin(), b.end(), b.begin(), Lower);
  return a.compare(b);
}

int CString::Find(WCHAR c, int start) const {
  const size_t p = s_.find(c, size_t(std::max(start, 0)));
  return p == std::u16string::npos ? -1 : int(p);
}

int CString::Find(const WCHAR *sub, int start) const {
  const size_t p = s_.find(sub ? sub : u"", size_t(std::max(start, 0)));
  return p == std::u16string::npos ? -1 : int(p);
}

int CString::ReverseFind(WCHAR c) const {
  const size_t p = s_.rfind(c);
  return p == std::u16string::npos ? -1 : int(p);
}

CString CString::Right(int n) const {
  // Clamping n makes Right(10) of "abc" the whole string and a negative n an empty one; without it
  // the subtraction below could wrap.
  const size_t k = std::min(s_.size(), size_t(std::max(n, 0)));
  return CString(s_.substr(s_.size() - k));
}

CString CString::Mid(int first, int n) const {
  // substr throws for a start past the end, so first is held to the length; a negative n means the
  // rest.
  const size_t f = std::min(s_.size(), size_t(std::max(first, 0)));
  return CString(s_.substr(f, n < 0 ? std::u16string::npos : size_t(n)));
}

CString &CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && Space(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString &CString::TrimRight() {
  while (!s_.empty() && Space(s_.back())) s_.pop_back();
  return *this;
}

int CString::Replace(const WCHAR *from, const WCHAR *to) {
  const std::u16string f = from ? from : u"", t = to ? to : u"";
  if (f.empty()) return 0;
  int n = 0;
  // Stepping over the inserted text keeps it from being searched again: replacing "a" with "aa" in
  // "aba" gives "aabaa" and 2, where a rescan would never end.
  for (size_t p = 0; (p = s_.find(f, p)) != std::u16string::npos; p += t.size(), ++n) s_.replace(p, f.size(), t);
  return n;
}

void CString::MakeUpper() { std::transform(s_.begin(), s_.end(), s_.begin(), Upper); }
void CString::MakeLower() { std::transform(s_.begin(), s_.end(), s_.begin(), Lower); }

void CString::Format(const WCHAR *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FormatV(fmt, ap);
  va_end(ap);
}

void CString::FormatV(const WCHAR *fmt, va_list ap) {
  std::u16string out;
  const std::u16string f = fmt ? fmt : u"";
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') {
      out += f[i];
      continue;
    }
    /* One conversion: flags, width, precision, size, letter. */
    std::string spec = "%";
    size_t j = i + 1;
    while (j < f.size() && std::u16string_view(u"-+ #0").find(f[j]) != std::u16string_view::npos) spec += char(f[j++]);
    /* A number or '*' (then the next argument); into spec as digits. */
    auto number = [&](int *value) {
      *value = 0;
      if (j < f.size() && f[j] == u'*') {
        ++j;
        *value = va_arg(ap, int);
        spec += std::to_string(*value);
        return;
      }
      while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && *value < 100000) {
        *value = *value * 10 + (f[j] - u'0');
        spec += char(f[j++]);
      }
    };
    bool hasPrec = false;
    int width = 0, prec = 0;
    number(&width);
    if (j < f.size() && f[j] == u'.') {
      // A '.' without digits still counts as a precision, of 0, so %.s prints no characters.
      hasPrec = true;
      ++j;
      spec += '.';
      number(&prec);
    }
    std::string size;
    while (j < f.size() && std::u16string_view(u"hlLzjtI").find(f[j]) != std::u16string_view::npos) size += char(f[j++]);
    if (j >= f.size()) break;
    const char16_t c = f[j];
    // Leaves i on the letter, so the loop's ++i goes on behind it.
    i = j;
    if (c == u'%') {
      out += u'%';
      continue;
    }
    const std::string conv = spec;
    char buf[512];
    if (c == u's' || c == u'S') {
      /* %s: a WCHAR string; %hs, %S: a char string. */
      std::u16string text;
      if (size == "h" || c == u'S') {
        const char *a = va_arg(ap, const char *);
        text = pl::AnsiToWide(a ? a : "(null)");
      } else {
        const WCHAR *w = va_arg(ap, const WCHAR *);
        text = w ? w : u"(null)";
      }
      if (hasPrec) text = text.substr(0, size_t(std::max(prec, 0)));
      // snprintf works on char, so wide text is padded here. %-4hs with "ab" gives "ab" and two
      // blanks; a negative width from '*' also aligns left.
      const bool left = spec.find('-') != std::string::npos || width < 0;
      const size_t pad = size_t(std::max(0, std::abs(width) - int(text.size())));
      out += left ? text + std::u16string(pad, u' ') : std::u16string(pad, u' ') + text;
      continue;
    }
    if (c == u'c') {
      out += char16_t(va_arg(ap, int));
      continue;
    }
    if (c == u'd' || c == u'i') {
      // The size decides which type va_arg reads; a mismatch with what the caller passed is
      // undefined behaviour. A short arrives as int, so h needs no branch.
      if (size == "ll" || size == "I64") snprintf(buf, sizeof buf, (conv + "lld").c_str(), va_arg(ap, long long));
      else if (size == "l") snprintf(buf, sizeof buf, (conv + "ld").c_str(), va_arg(ap, long));
      else if (size == "z" || size == "I") snprintf(buf, sizeof buf, (conv + "zd").c_str(), va_arg(ap, ptrdiff_t));
      else snprintf(buf, sizeof buf, (conv + "d").c_str(), va_arg(ap, int));
    } else if (c == u'u' || c == u'x' || c == u'X' || c == u'o') {
      const char l = char(c);
      if (size == "ll" || size == "I64") snprintf(buf, sizeof buf, (conv + "ll" + l).c_str(), va_arg(ap, unsigned long long));
      else if (size == "l") snprintf(buf, sizeof buf, (conv + "l" + l).c_str(), va_arg(ap, unsigned long));
      else if (size == "z" || size == "I") snprintf(buf, sizeof buf, (conv + "z" + l).c_str(), va_arg(ap, size_t));
      else snprintf(buf, sizeof buf, (conv + l).c_str(), va_arg(ap, unsigned));
    } else if (c == u'f' || c == u'g' || c == u'e' || c == u'G' || c == u'E') {
      snprintf(buf, sizeof buf, (conv + char(c)).c_str(), va_arg(ap, double));
    } else if (c == u'p') {
      snprintf(buf, sizeof buf, "%p", va_arg(ap, void *));
    } else {
      buf[0] = 0; /* an unknown conversion prints nothing */
    }
    out += pl::Utf8ToUtf16(buf);
  }
  // Assigned only now, because a %s argument may point into this very string.
  s_ = std::move(out);
}

BOOL CString::LoadString(UINT id) {
  const WCHAR *p = nullptr;
  // A buffer size of 0 makes LoadStringW store a pointer to the resource text in p and return its
  // length. That text need not end in a NUL, so n sets how much is copied.
  const int n = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&p), 0);
  if (n <= 0 || !p) return FALSE;
  s_.assign(p, size_t(n));
  return TRUE;
}

WCHAR *CString::GetBuffer(int n) {
  // Only grows, filling with NULs, so ReleaseBuffer with a negative n can find the end of what was
  // written. The pointer holds until the string is next changed.
  if (int(s_.size()) < n) s_.resize(size_t(n));
  return s_.data();
}

void CString::ReleaseBuffer(int n) {
  if (n < 0) {
    const size_t z = s_.find(u'\0');
    if (z != std::u16string::npos) s_.resize(z);
  } else {
    // An n beyond the length is cut back, so this shortens the string but never lengthens it.
    s_.resize(std::min(s_.size(), size_t(n)));
  }
}
