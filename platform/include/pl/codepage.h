/*
 * pl/codepage.h - code-page conversion inside the layer.
 *
 * A functions convert their texts with these; MultiByteToWideChar and
 * WideCharToMultiByte are the public form of the same engine.  Code pages:
 * CP_ACP (0), CP_OEMCP (1) and CP_THREAD_ACP (3) resolve through the machine
 * profile; 1252, 932, 437, 850, 1250, 1251, 20127, 28591 and CP_UTF8 (65001)
 * are known.  Characters that do not map become '?' when encoding (after
 * the best-fit mapping Windows applies); bytes that do not decode become the
 * code page's Unicode default (U+30FB for 932, U+FFFD for UTF-8).
 */
#ifndef PL_CODEPAGE_H
#define PL_CODEPAGE_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace pl {

/* CP_ACP, CP_OEMCP and CP_THREAD_ACP resolved to the profile's code pages;
 * any other value unchanged. */
PL_INTERNAL UINT ResolveCodePage(UINT cp);
/* True when the engine converts this (resolved) code page. */
PL_INTERNAL bool CodePageKnown(UINT cp);
/* True when b is a double-byte lead byte in code page cp (resolved first;
 * false for single-byte pages, UTF-8 and unknown pages). */
PL_INTERNAL bool IsLeadByte(UINT cp, BYTE b);

/* The base letter of an accented Latin letter (U+00C0..U+017F), 0 for
 * any other character. */
PL_INTERNAL char16_t LatinBaseLetter(char16_t c);

/* Decodes bytes of code page cp.  strict: an undecodable sequence fails
 * (answers false, *out unspecified) instead of becoming the default
 * character.  False also for an unknown code page. */
PL_INTERNAL bool DecodeText(UINT cp, std::string_view in, bool strict, std::u16string *out);

/* How EncodeText treats a character without an exact mapping. */
struct EncodeOptions {
  bool bestFit = true;             /* try Windows-style best fit first   */
  bool strict = false;             /* UTF-8: a lone surrogate fails       */
  std::string_view defaultChar;    /* replacement bytes; empty = the code
                                      page's own ('?')                   */
};
/* Encodes UTF-16 text into code page cp; *usedDefault (may be NULL) tells
 * whether a replacement was needed.  False for an unknown code page or a
 * strict failure. */
PL_INTERNAL bool EncodeText(UINT cp, std::u16string_view in, const EncodeOptions &opt, std::string *out,
                            bool *usedDefault);

/* Never-failing forms for the layer's A entry points. */
PL_INTERNAL std::u16string AnsiToWide(std::string_view s, UINT cp = 0);
PL_INTERNAL std::string WideToAnsi(std::u16string_view s, UINT cp = 0);
/* NUL-terminated helpers for A entry points; NULL stays empty. */
inline std::u16string AnsiToWide(const char *s, UINT cp = 0) {
  return AnsiToWide(std::string_view(s ? s : ""), cp);
}

}  // namespace pl

#endif /* PL_CODEPAGE_H */
