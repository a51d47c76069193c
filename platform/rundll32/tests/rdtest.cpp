// A module for rundll32's tests: entries that record which one ran and
// the text they were given, one line each in C:\rundll32.log.
#include <cstdio>
#include <string>

#include "pl/utf.h"
#include "windows.h"

namespace {
void Record(const std::string &line) {
  HANDLE f = CreateFileW(u"C:\\rundll32.log", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  const std::string l = line + "\n";
  WriteFile(f, l.data(), DWORD(l.size()), &put, nullptr);
  CloseHandle(f);
}
}  // namespace

PLAPI void CALLBACK BothW(HWND, HINSTANCE, LPWSTR text, int show) {
  Record("BothW [" + pl::Utf16ToUtf8(pl::U16View(text)) + "] " + std::to_string(show));
}
PLAPI void CALLBACK BothA(HWND, HINSTANCE, LPSTR text, int) { Record("BothA [" + std::string(text) + "]"); }
PLAPI void CALLBACK OnlyA(HWND, HINSTANCE, LPSTR text, int) { Record("OnlyA [" + std::string(text) + "]"); }
PLAPI void CALLBACK Plain(HWND, HINSTANCE, LPSTR text, int) { Record("Plain [" + std::string(text) + "]"); }
