/*
 * pl/codepage.h - code-page conversion inside the layer.
 *
 * A functions convert their texts with these; MultiByteToWideChar and
 * WideCharToMultiByte are the public form.  Code pages: CP_ACP (0) and
 * CP_OEMCP (1) resolve through the machine profile; 1252, 932, 437 and
 * CP_UTF8 (65001) are known.  Unmappable characters become '?' (or U+FFFD
 * when decoding UTF-8).
 */
#ifndef PL_CODEPAGE_H
#define PL_CODEPAGE_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace pl {

/* CP_ACP and CP_OEMCP resolved to the profile's code pages. */
PL_INTERNAL UINT ResolveCodePage(UINT cp);
PL_INTERNAL std::u16string AnsiToWide(std::string_view s, UINT cp = 0);
PL_INTERNAL std::string WideToAnsi(std::u16string_view s, UINT cp = 0);
/* NUL-terminated helpers for A entry points; NULL stays empty. */
inline std::u16string AnsiToWide(const char *s, UINT cp = 0) {
  return AnsiToWide(std::string_view(s ? s : ""), cp);
}

}  // namespace pl

#endif /* PL_CODEPAGE_H */
