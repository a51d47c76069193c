/*
 * printui.h - printui.dll's command line (PrintUIEntry), split into its
 * options for the commands the module carries out.
 *
 * A command line is a list of options, each "/x" with at most one value:
 * the next word, or a word written right after the option ("/n\"P\"").
 * A word in double quotes keeps its blanks; the quotes are dropped.
 * Option letters are case-sensitive, as printui's are (/k prints a test
 * page, /K changes how /h and /v are read).
 */
#ifndef PL_PRINTUI_H
#define PL_PRINTUI_H

#include <map>
#include <string>

namespace printui {

/* One parsed command line: option letter -> value ("" for a flag). */
struct CommandLine {
  std::map<char16_t, std::u16string> options; /* the options given            */
  bool ok = true;                             /* false: a word that is no option */
  bool Has(char16_t c) const { return options.count(c) != 0; }
  std::u16string Get(char16_t c) const {
    auto it = options.find(c);
    return it == options.end() ? std::u16string() : it->second;
  }
};

/* Splits `text` into its options. */
CommandLine ParseCommandLine(std::u16string_view text);

/* The driver install (/ia): the environment and version the spooler
 * takes from /h and /v, read as the K form (with /K: an environment name
 * and a version number) or the 2000 form (without: "intel", "x64",
 * "windows 2000", "windows xp", "windows nt 4.0").  False for values
 * neither form knows. */
bool ReadPlatform(const CommandLine &cmd, std::u16string *environment, unsigned *version);

}  // namespace printui

#endif /* PL_PRINTUI_H */
