/*
 * shell.cpp - shell32: ShellExecuteW as a recorder (shell32.h).
 *
 * Each call becomes one line of <root>/shell.log, appended whole
 * (pl::AppendToRootFile), so lines of several processes never mix.  A
 * line that cannot be written is lost; the answer does not depend on it.
 */
#include <string>

#include "kernel32.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "shell32.h"

namespace {

constexpr INT_PTR kOpened = 42; /* what a started browser answers */

std::string Utf8(const WCHAR *s) { return s ? pl::Utf16ToUtf8(pl::U16View(s)) : std::string(); }

/* True when `s` begins with `prefix` (ASCII, any case). */
bool StartsWithNoCase(const WCHAR *s, const char *prefix) {
  for (; *prefix; ++prefix, ++s) {
    WCHAR c = *s;
    if (c >= u'A' && c <= u'Z') c = WCHAR(c + 32);
    if (c != WCHAR(*prefix)) return false;
  }
  return true;
}

/* True for the verbs that open: the default (none or empty) and "open". */
bool IsOpen(const WCHAR *verb) {
  if (!verb || !*verb) return true;
  return StartsWithNoCase(verb, "open") && verb[4] == 0;
}

void Record(const std::string &line) { pl::AppendToRootFile("shell.log", line); }

}  // namespace

PLAPI HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR,
                                     INT nShowCmd) {
  INT_PTR answer = SE_ERR_NOASSOC;
  if (!lpFile || !*lpFile) {
    answer = SE_ERR_FNF;
  } else if (IsOpen(lpOperation) && (StartsWithNoCase(lpFile, "http://") || StartsWithNoCase(lpFile, "https://"))) {
    answer = kOpened;
  }
  Record((lpOperation ? Utf8(lpOperation) : std::string("(default)")) + "\t" + Utf8(lpFile) + "\t" +
         Utf8(lpParameters) + "\t" + std::to_string(nShowCmd) + "\t" + std::to_string(answer) + "\n");
  return reinterpret_cast<HINSTANCE>(answer);
}
