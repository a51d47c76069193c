/*
 * showres.cpp - loads a module by name and prints strings of its string
 * table in the languages asked.
 *
 *   showres MODULE ID [LANGID...]
 *
 * MODULE is a module name as LoadLibrary takes it ("DEMORES.DLL"); each
 * LANGID (decimal, default: the thread's UI language) becomes the thread's
 * UI language before the string is loaded.  Exit status 1 when the module
 * or a string cannot be loaded.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "windows.h"
#include "pl/utf.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: showres MODULE ID [LANGID...]\n");
    return 2;
  }
  HMODULE h = LoadLibraryA(argv[1]);
  if (!h) {
    fprintf(stderr, "showres: cannot load %s (error %u)\n", argv[1], GetLastError());
    return 1;
  }
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(h, path, MAX_PATH)) {
    printf("loaded %s as %s\n", argv[1], pl::Utf16ToUtf8(path).c_str());
  }
  UINT id = static_cast<UINT>(strtoul(argv[2], nullptr, 0));
  std::vector<LANGID> langs;
  for (int i = 3; i < argc; ++i) {
    langs.push_back(static_cast<LANGID>(strtoul(argv[i], nullptr, 0)));
  }
  if (langs.empty()) {
    langs.push_back(GetThreadUILanguage());
  }
  int rc = 0;
  for (LANGID lang : langs) {
    SetThreadUILanguage(lang);
    WCHAR text[256];
    if (LoadStringW(h, id, text, 256) > 0) {
      printf("  string %u, language %u: %s\n", id, lang, pl::Utf16ToUtf8(text).c_str());
    } else {
      printf("  string %u, language %u: not found (error %u)\n", id, lang, GetLastError());
      rc = 1;
    }
  }
  FreeLibrary(h);
  return rc;
}
