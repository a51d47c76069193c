/*
 * inf.h - the INF reader of setupapi.dll, the one parser of INF files in
 * the layer (SetupOpenInfFile and the store, the package install of the
 * spooler, the device installer and printui read INFs through it).
 *
 * An INF is read whole and checked strictly:
 *  - text: UTF-16LE or UTF-8 with a byte-order mark, else the profile's
 *    ANSI code page; at most kMaxFileBytes bytes;
 *  - lines end in LF or CR LF; ';' outside quotes starts a comment; a '\'
 *    as a line's last character outside quotes joins the next line to it;
 *    a joined line has at most kMaxLineChars characters;
 *  - "[name]" opens a section (at most kMaxSectionChars characters; one
 *    name met twice is one section); any other text before the first
 *    section is an error;
 *  - a line is "key = field, field, ..." or, without an '=' outside
 *    quotes, only fields; at most kMaxFields fields; blanks around a key
 *    and a field are dropped; "..." keeps its blanks, commas, ';' and '='
 *    and "" inside it is one quote;
 *  - %name% outside quotes is the value of name in [Strings] (as that
 *    line's first field reads); a name [Strings] lacks stays as written,
 *    %% is one '%'.
 * Errors (Windows' codes, with the 1-based line): text before a section
 * ERROR_EXPECTED_SECTION_NAME, a header without ']' or with text after it
 * ERROR_BAD_SECTION_NAME_LINE, a long section name
 * ERROR_SECTION_NAME_TOO_LONG, a long line, too many fields, an
 * unterminated quote or a too large file ERROR_GENERAL_SYNTAX.
 */
#ifndef PL_SETUPAPI_INF_H
#define PL_SETUPAPI_INF_H

#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace inf {

constexpr size_t kMaxFileBytes = 8u << 20;  /* the largest INF read             */
constexpr size_t kMaxLineChars = 4096;      /* a joined line's characters       */
constexpr size_t kMaxSectionChars = 255;    /* a section name's characters      */
constexpr size_t kMaxFields = 1024;         /* fields of one line               */

/* One line of a section. */
struct Line {
  bool hasKey = false;              /* it had an '=' outside quotes       */
  std::u16string key;               /* the key, substituted ("" without)  */
  std::vector<std::u16string> fields; /* fields 1..n, substituted         */
  unsigned lineNo = 0;              /* its first line in the file         */
};

/* One section (all its parts, in file order). */
struct Section {
  std::u16string name;     /* as first written      */
  std::vector<Line> lines; /* the lines, in order   */
};

/* A parsed INF. */
struct PL_INTERNAL Doc {
  std::vector<Section> sections;
  /* The section called `name` (any case), or nullptr. */
  const Section *Find(std::u16string_view name) const;
  /* Field `index` (0 the key) of the first line of `section` with `key`
   * (any case); nullptr when there is none. */
  const std::u16string *Value(std::u16string_view section, std::u16string_view key, size_t index = 1) const;
};

/* Parses the bytes of an INF file.  False with *err and *errLine (the
 * 1-based line of the fault, 0 for the file) on a malformed one. */
PL_INTERNAL bool Parse(std::string_view bytes, Doc *out, DWORD *err, UINT *errLine);

/* Reads and parses the INF file at the Windows path `path`; false with
 * the file's error (ERROR_FILE_NOT_FOUND, ...) or the parser's. */
PL_INTERNAL bool Load(std::u16string_view path, Doc *out, DWORD *err, UINT *errLine);

/* True when [Version] Signature is one of the Win4 styles. */
PL_INTERNAL bool Win4(const Doc &d);

/* Case-insensitive comparison of INF names (ASCII letters). */
PL_INTERNAL bool NameEquals(std::u16string_view a, std::u16string_view b);

}  // namespace inf

#endif /* PL_SETUPAPI_INF_H */
