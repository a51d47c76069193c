/*
 * msgbox.cpp - message boxes of the driver, laid out for the user's
 * interface language.
 */
#include "msgbox.h"

#include "kernel32.h"
#include "user32.h"

namespace pdrv {

namespace {
/* Primary language ids read right to left. */
constexpr WORD kRtlLanguages[] = {0x01 /* Arabic */, 0x0D /* Hebrew */, 0x29 /* Farsi */, 0x20 /* Urdu */};
}  // namespace

bool util_IsRightToLeftLanguage(LANGID language) {
  for (WORD p : kRtlLanguages)
    if ((language & 0x3FF) == p) return true;
  return false;
}

int util_MessageBox(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style) {
  if (util_IsRightToLeftLanguage(GetUserDefaultUILanguage())) style |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, text, caption, style);
}

}  // namespace pdrv
