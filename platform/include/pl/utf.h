/*
 * pl/utf.h - UTF-8 <-> UTF-16 conversion inside the layer.
 *
 * The layer talks to Linux in UTF-8 (file names, environment) and to the
 * system in UTF-16 (WCHAR).  Ill-formed input is replaced with U+FFFD; the
 * conversions never fail.  Code-page conversion for A functions lives in
 * pl/codepage.h.
 */
#ifndef PL_UTF_H
#define PL_UTF_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace pl {

PL_INTERNAL std::u16string Utf8ToUtf16(std::string_view s);
PL_INTERNAL std::string Utf16ToUtf8(std::u16string_view s);
/* Length of a NUL-terminated UTF-16 text (0 for NULL). */
PL_INTERNAL size_t U16Len(const WCHAR *s);
/* View of a NUL-terminated UTF-16 text (empty for NULL). */
inline std::u16string_view U16View(const WCHAR *s) { return s ? std::u16string_view(s, U16Len(s)) : std::u16string_view(); }

}  // namespace pl

#endif /* PL_UTF_H */
