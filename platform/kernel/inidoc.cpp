/*
 * inidoc.cpp - an ini file held in memory (see pl/inidoc.h).
 */
#include "pl/inidoc.h"

namespace {

// Keeps ini text as an ordered list of sections with ordered entries. Parse replaces the whole
// list, Serialize writes it back in the same order, and the find, set and remove calls work on it
// in between. Names are compared through NameEquals, so case is ignored and the first match wins
// when a name is repeated. Lines without an equals sign stay as entries with hasValue false, which
// key lookups pass over.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

/* Folds the letters the ini functions compare without case: ASCII and the
 * Latin-1 letters (as the system's word-sort comparison does). */
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') {
    return static_cast<char16_t>(c - 0x20);
  }
  // 0xF7 is the division sign and would land on the multiplication sign 0xD7; 0xFF has its capital
  // outside Latin-1. As an example, 0xE9 becomes 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    return static_cast<char16_t>(c - 0x20);
  }
  return c;
}

}  // namespace

namespace pl {

char16_t IniDoc::FoldChar(char16_t c) { return Fold(c); }

bool IniDoc::NameEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) {
      return false;
    }
  }
  return true;
}

void IniDoc::Parse(std::u16string_view text) {
  sections.clear();
  Section *cur = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    std::u16string_view line = text.substr(pos, end == std::u16string_view::npos ? text.size() - pos : end - pos);
    pos = end == std::u16string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == u'\r') {
      line.remove_suffix(1);
    }
    std::u16string_view t = Trim(line);
    if (t.empty()) {
      continue;
    }
    if (t.front() == u'[') {
      size_t close = t.find(u']');
      // Without a closing bracket the rest of the line is the name; with one, text after it is
      // dropped, so "[ a ] x" names section "a".
      std::u16string_view name = close == std::u16string_view::npos ? t.substr(1) : t.substr(1, close - 1);
      sections.push_back({std::u16string(Trim(name)), {}});
      cur = &sections.back();
      continue;
    }
    // Entries ahead of the first header go into an unnamed section.
    if (!cur) {
      sections.push_back({u"", {}});
      cur = &sections.back();
    }
    size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) {
      cur->entries.push_back({std::u16string(t), u"", false});
    } else {
      // Only the first equals sign splits, so "a = b=c" gives key "a" and value "b=c".
      cur->entries.push_back({std::u16string(Trim(t.substr(0, eq))), std::u16string(Trim(t.substr(eq + 1))), true});
    }
  }
}

std::u16string IniDoc::Serialize() const {
  std::u16string out;
  for (const Section &s : sections) {
    // An unnamed section further down still needs its "[]" line, or its entries would be read back
    // as part of the section before it.
    if (!(s.name.empty() && &s == &sections.front())) {
      out += u"[" + s.name + u"]\r\n";
    }
    for (const Entry &e : s.entries) {
      out += e.key;
      if (e.hasValue) {
        out += u"=" + e.value;
      }
      out += u"\r\n";
    }
  }
  return out;
}

IniDoc::Section *IniDoc::FindSection(std::u16string_view name) {
  for (Section &s : sections) {
    if (NameEquals(s.name, name)) {
      return &s;
    }
  }
  return nullptr;
}

const IniDoc::Section *IniDoc::FindSection(std::u16string_view name) const {
  return const_cast<IniDoc *>(this)->FindSection(name);
}

const std::u16string *IniDoc::Find(std::u16string_view section, std::u16string_view key) const {
  const Section *s = FindSection(section);
  if (!s) {
    return nullptr;
  }
  for (const Entry &e : s->entries) {
    if (e.hasValue && NameEquals(e.key, key)) {
      // Points into the document, so a later Set, removal or Parse can change the string or leave
      // the pointer dangling.
      return &e.value;
    }
  }
  return nullptr;
}

void IniDoc::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  Section *s = FindSection(section);
  if (!s) {
    sections.push_back({std::u16string(section), {}});
    s = &sections.back();
  }
  for (Entry &e : s->entries) {
    if (e.hasValue && NameEquals(e.key, key)) {
      e.value = std::u16string(value);
      return;
    }
  }
  s->entries.push_back({std::u16string(key), std::u16string(value), true});
}

bool IniDoc::RemoveKey(std::u16string_view section, std::u16string_view key) {
  Section *s = FindSection(section);
  if (!s) {
    return false;
  }
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->hasValue && NameEquals(it->key, key)) {
      // Erasing invalidates the iterator, hence the immediate return. A later duplicate of the key
      // stays and is what Find then returns.
      s->entries.erase(it);
      return true;
    }
  }
  return false;
}

bool IniDoc::RemoveSection(std::u16string_view section) {
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    if (NameEquals(it->name, section)) {
      sections.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace pl
