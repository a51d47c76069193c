/*
 * cmdline.cpp - printui.dll's command line (printui.h).
 */
#include "printui.h"

namespace printui {

namespace {

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

/* Reads one word at text[*at] (quoted or not) and moves past it. */
std::u16string Word(std::u16string_view text, size_t *at) {
  std::u16string w;
  size_t i = *at;
  bool quoted = false;
  while (i < text.size() && (quoted || !Blank(text[i]))) {
    if (text[i] == u'"') {
      quoted = !quoted;
    } else {
      w += text[i];
    }
    ++i;
  }
  *at = i;
  return w;
}

std::u16string Lower(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

}  // namespace

/* Contract: every "/x" becomes an option; its value is the rest of its
 * word, else the next word when that is no option.  A word that is no
 * option and follows no option marks the line as bad. */
CommandLine ParseCommandLine(std::u16string_view text) {
  CommandLine cmd;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && Blank(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] != u'/' || i + 1 >= text.size() || Blank(text[i + 1])) {
      cmd.ok = false;
      Word(text, &i);
      continue;
    }
    const char16_t letter = text[i + 1];
    i += 2;
    std::u16string value;
    if (i < text.size() && !Blank(text[i])) {
      value = Word(text, &i); /* "/n\"P\"": the value is attached */
    } else {
      size_t j = i;
      while (j < text.size() && Blank(text[j])) ++j;
      if (j < text.size() && text[j] != u'/') {
        i = j;
        value = Word(text, &i);
      }
    }
    cmd.options[letter] = value;
  }
  return cmd;
}

bool ReadPlatform(const CommandLine &cmd, std::u16string *environment, unsigned *version) {
  const std::u16string h = cmd.Get(u'h'), v = cmd.Get(u'v');
  if (cmd.Has(u'K')) {
    /* The K form: an environment's own name and a version number. */
    const std::u16string env = Lower(h);
    if (env == u"windows nt x86") {
      *environment = u"Windows NT x86";
    } else if (env == u"windows x64") {
      *environment = u"Windows x64";
    } else {
      return false;
    }
    if (v == u"2" || v == u"3") {
      *version = unsigned(v[0] - u'0');
      return true;
    }
    return false;
  }
  /* The 2000 form: a processor and a Windows release. */
  const std::u16string cpu = Lower(h), os = Lower(v);
  if (cpu == u"intel") {
    *environment = u"Windows NT x86";
  } else if (cpu == u"x64") {
    *environment = u"Windows x64";
  } else {
    return false;
  }
  if (os == u"windows 2000" || os == u"windows xp") {
    *version = 3;
  } else if (os == u"windows nt 4.0") {
    *version = 2;
  } else {
    return false;
  }
  return true;
}

}  // namespace printui
