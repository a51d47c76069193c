/*
 * pl/inidoc.h - an ini file held in memory.
 *
 * The profile-string functions and the machine profile read ini files
 * through this.  It keeps every line it read, in order, so a rewrite
 * changes only what was written.  Sections and keys compare without regard
 * to case; names are kept as written.
 */
#ifndef PL_INIDOC_H
#define PL_INIDOC_H

#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace pl {

class PL_INTERNAL IniDoc {
 public:
  /* One line of a section: "key=value", or a line without '=' (hasValue
   * false: a comment or a bare word, kept as it stands in `key`). */
  struct Entry {
    std::u16string key;   /* key as written, blanks trimmed            */
    std::u16string value; /* value as written, blanks trimmed          */
    bool hasValue;        /* the line had an '='                       */
  };
  struct Section {
    std::u16string name;        /* name between the brackets, trimmed  */
    std::vector<Entry> entries; /* lines in file order                 */
  };

  /* Parses text (lines end in CR LF or LF).  Lines before the first
   * section header go into a section with an empty name. */
  void Parse(std::u16string_view text);
  /* The text of the whole file, lines ended with CR LF. */
  std::u16string Serialize() const;

  Section *FindSection(std::u16string_view name);
  const Section *FindSection(std::u16string_view name) const;
  /* The value of key in section, or nullptr. */
  const std::u16string *Find(std::u16string_view section, std::u16string_view key) const;
  /* Sets (adding section and key as needed, at the end). */
  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  /* Removes a key; false if it was not there. */
  bool RemoveKey(std::u16string_view section, std::u16string_view key);
  /* Removes a whole section; false if it was not there. */
  bool RemoveSection(std::u16string_view section);

  std::vector<Section> sections;

  /* Case-insensitive comparison of ini names (ASCII and Latin letters). */
  static bool NameEquals(std::u16string_view a, std::u16string_view b);
  /* The upper-case form NameEquals compares a letter by. */
  static char16_t FoldChar(char16_t c);
};

}  // namespace pl

#endif /* PL_INIDOC_H */
