/*
 * pl/answer.h - handing a text to a caller's buffer by the Windows size
 * protocol most query functions share (GetSystemDirectory, GetTempPath,
 * GetEnvironmentVariable, ...):
 *
 *   fits (size > length): copied with its terminator; answers the length;
 *   else:                 nothing copied; answers length + 1, the size
 *                         the caller must offer.
 */
#ifndef PL_ANSWER_H
#define PL_ANSWER_H

#include <string_view>

#include "wintypes.h"

namespace pl {

template <class C>
DWORD AnswerText(std::basic_string_view<C> text, C *buf, DWORD size) {
  const DWORD len = static_cast<DWORD>(text.size());
  if (!buf || size <= len) {
    return len + 1;
  }
  for (DWORD i = 0; i < len; ++i) {
    buf[i] = text[i];
  }
  buf[len] = 0;
  return len;
}

}  // namespace pl

#endif /* PL_ANSWER_H */
