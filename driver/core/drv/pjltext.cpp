/*
 * pjltext.cpp - the check of outside texts bound for PJL lines (pjltext.h).
 */
#include "pjltext.h"

namespace pdrv {
namespace {
inline bool Refused(unsigned c) { return c < 0x20 || c == 0x7F || c == '"'; }
}  // namespace

BOOL util_IsPjlSafeBytes(const char *bytes, size_t n) {
  if (!bytes) return n == 0;
  for (size_t i = 0; i < n; ++i)
    if (Refused((unsigned char)bytes[i])) return FALSE;
  return TRUE;
}

BOOL util_IsPjlSafeWide(const WCHAR *text) {
  for (; text && *text; ++text)
    if (Refused(*text)) return FALSE;
  return TRUE;
}

}  // namespace pdrv
