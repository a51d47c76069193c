/*
 * papername.cpp - the shown name of a user-defined paper (papername.h).
 */
#include "papername.h"

namespace pdrv {

namespace {
/* The base text when the resource file has none. */
constexpr WCHAR kBuiltinBase[] = u"ユーザー定義";
}  // namespace

int util_FormatCustomPaperName(const WCHAR *base, int number, WCHAR *out, size_t cchOut) {
  if (!out) return 0;
  if (!base || !base[0]) base = kBuiltinBase;
  size_t baseLen = 0;
  while (baseLen < size_t(kPaperNameBaseMax) && base[baseLen]) ++baseLen;
  while (baseLen > 0 && base[baseLen - 1] >= u'0' && base[baseLen - 1] <= u'9') --baseLen;

  // The number's digits, least significant first; widened so INT_MIN
  // keeps its digits.
  WCHAR digits[12];
  size_t nd = 0;
  long long v = number;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[nd++] = WCHAR(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) digits[nd++] = u'-';

  if (cchOut < nd + 1) {
    if (cchOut) out[0] = 0;
    return 0;
  }
  if (baseLen > cchOut - nd - 1) baseLen = cchOut - nd - 1;
  size_t n = 0;
  for (; n < baseLen; ++n) out[n] = base[n];
  while (nd) out[n++] = digits[--nd];
  out[n] = 0;
  return int(n);
}

}  // namespace pdrv
