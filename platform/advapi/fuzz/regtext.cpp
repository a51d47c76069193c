/*
 * regtext.cpp - fuzz entry of the .reg text reader (`machine reg import`).
 *
 * The input is a .reg file's bytes, decoded as the tool decodes them and
 * imported into the machine root's hives.  Whatever the current user's
 * hive then holds is exported and imported again: the writer's text must
 * be one the reader takes (a refused round trip aborts).  The user's keys
 * are then removed, so inputs do not pile up there.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz.h"
#include "pl/registry.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string err;
  pl::RegImportText(pl::RegDecodeFile(std::string_view(reinterpret_cast<const char *>(data), size)), &err);
  std::u16string text;
  if (pl::RegExportText(u"HKEY_CURRENT_USER", &text) == ERROR_SUCCESS) {
    if (pl::RegImportText(text, &err) != ERROR_SUCCESS) {
      fprintf(stderr, "the exported text was refused: %s\n", err.c_str());
      abort();
    }
  }
  /* Each key of the user's hive once (the hive makes its standard keys
   * again as it opens). */
  std::vector<std::u16string> names;
  WCHAR name[300];
  for (DWORD i = 0;; i++) {
    DWORD n = 300;
    if (RegEnumKeyExW(HKEY_CURRENT_USER, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, n);
  }
  for (const auto &k : names) RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str());
  return 0;
}
