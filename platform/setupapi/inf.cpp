/*
 * inf.cpp - the INF reader (inf.h): bytes to sections, lines and fields.
 *
 * Two passes: the first joins continuations, drops comments and splits
 * the file into section headers and raw lines; the second splits every
 * raw line into its key and fields, with [Strings] (read first, without
 * substitution) giving the %name% values.
 */
#include "inf.h"

#include <map>

#include "pl/codepage.h"
#include "setupapi.h"

namespace inf {

namespace {

char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

std::u16string Upper(std::u16string_view s) {
  std::u16string u(s);
  for (char16_t &c : u) c = Fold(c);
  return u;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == 0x1A; }

/* The file's text by its byte-order mark, else the ANSI code page. */
std::u16string Decode(std::string_view b) {
  if (b.size() >= 2 && BYTE(b[0]) == 0xFF && BYTE(b[1]) == 0xFE) {
    std::u16string t;
    t.reserve(b.size() / 2);
    for (size_t i = 2; i + 1 < b.size(); i += 2) t += char16_t(BYTE(b[i]) | BYTE(b[i + 1]) << 8);
    return t;
  }
  if (b.size() >= 3 && BYTE(b[0]) == 0xEF && BYTE(b[1]) == 0xBB && BYTE(b[2]) == 0xBF) {
    std::u16string t;
    pl::DecodeText(65001, b.substr(3), false, &t);
    return t;
  }
  return pl::AnsiToWide(b);
}

/* A raw line: its text without comment, and where it began. */
struct Raw {
  std::u16string text;
  unsigned lineNo;
  bool header; /* text is a section name */
};

/* Pass 1.  Contract: fills `raws` with headers and non-empty lines. */
bool SplitLines(std::u16string_view t, std::vector<Raw> *raws, DWORD *err, UINT *errLine) {
  unsigned lineNo = 0;
  size_t i = 0;
  bool inSection = false;
  while (i < t.size()) {
    std::u16string line;
    const unsigned first = lineNo + 1;
    bool quoted = false;
    /* One logical line: physical lines joined by a trailing '\'. */
    for (;;) {
      ++lineNo;
      size_t end = t.find(u'\n', i);
      if (end == std::u16string_view::npos) end = t.size();
      std::u16string_view phys = t.substr(i, end - i);
      i = end < t.size() ? end + 1 : end;
      /* Cut the comment, tracking quotes across the line. */
      size_t cut = phys.size();
      for (size_t k = 0; k < phys.size(); ++k) {
        if (phys[k] == u'"') quoted = !quoted;
        if (phys[k] == u';' && !quoted) {
          cut = k;
          break;
        }
      }
      std::u16string_view body = phys.substr(0, cut);
      while (!body.empty() && Blank(body.back())) body.remove_suffix(1);
      const bool joins = !quoted && !body.empty() && body.back() == u'\\' && i < t.size();
      if (joins) body.remove_suffix(1);
      if (line.size() + body.size() > kMaxLineChars) {
        *err = ERROR_GENERAL_SYNTAX;
        *errLine = lineNo;
        return false;
      }
      line.append(body);
      if (!joins) break;
    }
    if (quoted) {
      *err = ERROR_GENERAL_SYNTAX; /* a quote left open at the line's end */
      *errLine = lineNo;
      return false;
    }
    size_t a = 0;
    while (a < line.size() && Blank(line[a])) ++a;
    if (a == line.size()) continue;
    std::u16string_view s = std::u16string_view(line).substr(a);
    if (s[0] == u'[') {
      const size_t close = s.find(u']');
      if (close == std::u16string_view::npos || close + 1 != s.size()) {
        *err = ERROR_BAD_SECTION_NAME_LINE;
        *errLine = first;
        return false;
      }
      std::u16string_view name = s.substr(1, close - 1);
      while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
      while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
      if (name.size() > kMaxSectionChars) {
        *err = ERROR_SECTION_NAME_TOO_LONG;
        *errLine = first;
        return false;
      }
      raws->push_back({std::u16string(name), first, true});
      inSection = true;
      continue;
    }
    if (!inSection) {
      *err = ERROR_EXPECTED_SECTION_NAME;
      *errLine = first;
      return false;
    }
    raws->push_back({std::u16string(s), first, false});
  }
  return true;
}

using Strings = std::map<std::u16string, std::u16string>; /* upper-case name -> value */

/* One piece of a line between separators, substituted and unquoted. */
class Piece {
 public:
  void Add(char16_t c, bool quoted) {
    if (!quoted && Blank(c) && text_.empty() && !sawQuote_) return; /* leading blanks */
    text_ += c;
    if (quoted || !Blank(c)) kept_ = text_.size();
  }
  void AddText(std::u16string_view s) {
    for (char16_t c : s) Add(c, true);
  }
  void Quote() {
    sawQuote_ = true;
    kept_ = text_.size();
  }
  /* The piece without trailing unquoted blanks. */
  std::u16string Take() {
    std::u16string t = text_.substr(0, kept_);
    text_.clear();
    kept_ = 0;
    sawQuote_ = false;
    return t;
  }

 private:
  std::u16string text_;
  size_t kept_ = 0;      /* length up to the last kept character */
  bool sawQuote_ = false;
};

/* Pass 2 for one line.  Contract: key and fields of `s`. */
bool SplitFields(std::u16string_view s, const Strings *strings, Line *out, DWORD *err) {
  Piece piece;
  bool quoted = false;
  for (size_t k = 0; k < s.size(); ++k) {
    const char16_t c = s[k];
    if (c == u'"') {
      if (quoted && k + 1 < s.size() && s[k + 1] == u'"') {
        piece.Add(u'"', true);
        ++k;
      } else {
        quoted = !quoted;
        piece.Quote();
      }
      continue;
    }
    if (!quoted && c == u'%' && strings) {
      const size_t close = s.find(u'%', k + 1);
      if (close != std::u16string_view::npos) {
        std::u16string_view name = s.substr(k + 1, close - k - 1);
        if (name.empty()) {
          piece.Add(u'%', true);
        } else {
          auto it = strings->find(Upper(name));
          piece.AddText(it != strings->end() ? std::u16string_view(it->second) : s.substr(k, close - k + 1));
        }
        k = close;
        continue;
      }
    }
    if (!quoted && c == u'=' && !out->hasKey && out->fields.empty()) {
      out->hasKey = true;
      out->key = piece.Take();
      continue;
    }
    if (!quoted && c == u',') {
      if (out->fields.size() + 1 >= kMaxFields) {
        *err = ERROR_GENERAL_SYNTAX;
        return false;
      }
      out->fields.push_back(piece.Take());
      continue;
    }
    piece.Add(c, quoted);
  }
  out->fields.push_back(piece.Take());
  if (out->hasKey && out->fields.size() == 1 && out->fields[0].empty() && s.back() == u'=') {
    out->fields.clear(); /* "key =": no field */
  }
  return true;
}

}  // namespace

bool NameEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

const Section *Doc::Find(std::u16string_view name) const {
  for (const Section &s : sections)
    if (NameEquals(s.name, name)) return &s;
  return nullptr;
}

const std::u16string *Doc::Value(std::u16string_view section, std::u16string_view key, size_t index) const {
  const Section *s = Find(section);
  if (!s) return nullptr;
  for (const Line &l : s->lines) {
    if (l.hasKey && NameEquals(l.key, key)) {
      if (index == 0) return &l.key;
      return index <= l.fields.size() ? &l.fields[index - 1] : nullptr;
    }
  }
  return nullptr;
}

/* Contract: a Doc of `bytes`, or false with Windows' error and line. */
bool Parse(std::string_view bytes, Doc *out, DWORD *err, UINT *errLine) {
  *errLine = 0;
  if (bytes.size() > kMaxFileBytes) {
    *err = ERROR_GENERAL_SYNTAX;
    return false;
  }
  std::vector<Raw> raws;
  if (!SplitLines(Decode(bytes), &raws, err, errLine)) return false;
  /* [Strings] first: its values are read as written. */
  Strings strings;
  bool inStrings = false;
  for (const Raw &r : raws) {
    if (r.header) {
      inStrings = NameEquals(r.text, u"Strings");
      continue;
    }
    if (!inStrings) continue;
    Line l;
    if (!SplitFields(r.text, nullptr, &l, err)) {
      *errLine = r.lineNo;
      return false;
    }
    if (l.hasKey && !l.fields.empty()) strings.emplace(Upper(l.key), l.fields[0]);
  }
  Doc doc;
  std::map<std::u16string, size_t> index; /* upper-case name -> section */
  size_t cur = 0; /* the section lines go to (pass 1 saw a header first) */
  for (const Raw &r : raws) {
    if (r.header) {
      auto [it, added] = index.emplace(Upper(r.text), doc.sections.size());
      if (added) doc.sections.push_back({r.text, {}});
      cur = it->second;
      continue;
    }
    Line l;
    l.lineNo = r.lineNo;
    if (!SplitFields(r.text, &strings, &l, err)) {
      *errLine = r.lineNo;
      return false;
    }
    doc.sections[cur].lines.push_back(std::move(l));
  }
  *out = std::move(doc);
  return true;
}

}  // namespace inf
