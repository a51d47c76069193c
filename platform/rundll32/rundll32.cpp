/*
 * rundll32.cpp - rundll32.exe of each system folder: runs one entry of a
 * module with the rest of the command line.
 *
 *   rundll32 MODULE,ENTRY [REST]
 *
 * MODULE is a full path ("C:\...", taken as given) or a bare file name,
 * which is loaded from the system folder only (never from the current
 * folder or the path: a module found by search could be anyone's); a
 * relative path, or a name with '/' or "..", is refused.  ENTRY is called
 * in its W form ENTRYW when the module exports it, else ENTRYA, else
 * ENTRY, as (HWND, HINSTANCE, text, SW_SHOWDEFAULT) with REST (the command
 * line after the first blanks that follow ENTRY) in that form's width.
 * Exit code 0 once the entry returned; 1 with the reason on stderr when
 * the line, the module or the entry is wrong.
 */
#include <cstdio>
#include <string>

#include "pl/ansi.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

using EntryW = void(CALLBACK *)(HWND, HINSTANCE, LPWSTR, int);
using EntryA = void(CALLBACK *)(HWND, HINSTANCE, LPSTR, int);

int Fail(const std::string &why) {
  std::fprintf(stderr, "rundll32: %s\n", why.c_str());
  return 1;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

/* The command line after the program's own name. */
std::u16string_view AfterProgram(std::u16string_view line) {
  size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    const size_t close = line.find(u'"', 1);
    i = close == std::u16string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !Blank(line[i])) ++i;
  }
  while (i < line.size() && Blank(line[i])) ++i;
  return line.substr(i);
}

/* The module's path: a full path as given, a bare name in the system
 * folder; "" when refused. */
std::u16string ModulePath(const std::u16string &name) {
  const bool full = (name.size() > 2 && name[1] == u':' && name[2] == u'\\') ||
                    (name.size() > 1 && name[0] == u'\\' && name[1] == u'\\');
  if (full) return name;
  if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos || name.find(u"..") != std::u16string::npos) {
    return u"";
  }
  WCHAR dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (!n || n >= MAX_PATH) return u"";
  return std::u16string(dir, n) + u"\\" + name;
}

}  // namespace

int main() {
  const std::u16string_view args = AfterProgram(pl::U16View(GetCommandLineW()));
  /* MODULE,ENTRY: the module may be quoted. */
  std::u16string module;
  size_t i = 0;
  if (!args.empty() && args[0] == u'"') {
    const size_t close = args.find(u'"', 1);
    if (close == std::u16string_view::npos) return Fail("the module's quote is not closed");
    module = std::u16string(args.substr(1, close - 1));
    i = close + 1;
  } else {
    while (i < args.size() && args[i] != u',' && !Blank(args[i])) ++i;
    module = std::u16string(args.substr(0, i));
  }
  if (i >= args.size() || args[i] != u',') return Fail("usage: rundll32 MODULE,ENTRY [ARGUMENTS]");
  ++i;
  const size_t entryStart = i;
  while (i < args.size() && !Blank(args[i])) ++i;
  const std::string entry = pl::Utf16ToUtf8(args.substr(entryStart, i - entryStart));
  while (i < args.size() && Blank(args[i])) ++i;
  std::u16string rest(args.substr(i));
  if (entry.empty()) return Fail("no entry named");
  const std::u16string path = ModulePath(module);
  if (path.empty()) {
    return Fail("the module " + pl::Utf16ToUtf8(module) + " is neither a full path nor a name in the system folder");
  }
  HMODULE m = LoadLibraryW(path.c_str());
  if (!m) return Fail("cannot load " + pl::Utf16ToUtf8(path));
  if (auto w = reinterpret_cast<EntryW>(GetProcAddress(m, (entry + "W").c_str()))) {
    w(nullptr, m, rest.data(), SW_SHOWDEFAULT);
  } else {
    auto a = reinterpret_cast<EntryA>(GetProcAddress(m, (entry + "A").c_str()));
    if (!a) a = reinterpret_cast<EntryA>(GetProcAddress(m, entry.c_str()));
    if (!a) {
      FreeLibrary(m);
      return Fail(pl::Utf16ToUtf8(path) + " has no entry " + entry);
    }
    std::string narrow = pl::WideToAnsi(rest);
    a(nullptr, m, narrow.data(), SW_SHOWDEFAULT);
  }
  FreeLibrary(m);
  return 0;
}
