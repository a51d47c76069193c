/*
 * showres.cpp - loads a module by name and prints strings of its string
 * table in the languages asked.
 *
 *   showres MODULE ID [LANGID...]
 *
 * MODULE is a module name as LoadLibrary takes it ("DEMORES.DLL"); ID is
 * a string's number (0 to 65535); each LANGID (0 to 65535, default: the
 * thread's UI language) becomes the thread's UI language before the
 * string is loaded.  Numbers are decimal or 0x-hexadecimal.
 *
 * Exit code: 0 every string was found, 1 the module or a string could not
 * be loaded, 2 a usage error.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

/* Largest string id and language id (both 16-bit). */
constexpr long long kMaxId = 0xFFFF;

int Usage() {
  fprintf(stderr,
          "usage: showres MODULE ID [LANGID...]\n"
          "exit code: 0 every string found, 1 a load failed, 2 a usage error\n");
  return tool::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    return Usage();
  }
  long long id = 0;
  if (!tool::ParseInteger(argv[2], 0, kMaxId, &id)) {
    return tool::BadNumber("showres", "ID", argv[2], 0, kMaxId);
  }
  std::vector<LANGID> langs;
  for (int i = 3; i < argc; ++i) {
    long long lang = 0;
    if (!tool::ParseInteger(argv[i], 0, kMaxId, &lang)) {
      return tool::BadNumber("showres", "LANGID", argv[i], 0, kMaxId);
    }
    langs.push_back(static_cast<LANGID>(lang));
  }
  HMODULE h = LoadLibraryA(argv[1]);
  if (!h) {
    static const tool::Hint kHints[] = {
        {ERROR_MOD_NOT_FOUND, "no module named %s in the program's folder, the system folders or PATH"}};
    return tool::Fail("showres", std::string("cannot load ") + argv[1], GetLastError(), kHints, argv[1]);
  }
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(h, path, MAX_PATH)) {
    printf("loaded %s as %s\n", argv[1], pl::Utf16ToUtf8(path).c_str());
  }
  if (langs.empty()) {
    langs.push_back(GetThreadUILanguage());
  }
  int rc = tool::kExitOk;
  for (LANGID lang : langs) {
    SetThreadUILanguage(lang);
    WCHAR text[256];
    if (LoadStringW(h, static_cast<UINT>(id), text, 256) > 0) {
      printf("  string %u, language %u: %s\n", static_cast<unsigned>(id), lang, pl::Utf16ToUtf8(text).c_str());
    } else {
      const DWORD e = GetLastError();
      printf("  string %u, language %u: not found (error %u: %s)\n", static_cast<unsigned>(id), lang,
             static_cast<unsigned>(e), tool::ErrorText(e).c_str());
      rc = tool::kExitFailed;
    }
  }
  FreeLibrary(h);
  return rc;
}
