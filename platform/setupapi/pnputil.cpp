/*
 * pnputil.cpp - pnputil.exe of the system folder, as far as this system
 * uses it: adding a driver package to the store and deleting one.
 *
 *   pnputil -a PATH.inf
 *   pnputil [-f] -d oemN.inf
 *
 * -a stages the INF and its files through SetupCopyOEMInfW and prints
 * its published name; -d removes the package through
 * SetupUninstallOEMInfW; -f removes it also while a driver uses it.  Exit
 * code 0 when it is done, 1 with the reason on stderr otherwise, 2 for a
 * usage error.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "pl/utf.h"
#include "setupapi.h"
#include "windows.h"

namespace {

/* -a: stages PATH.inf; 0 done, 1 failed. */
int Add(const char *path) {
  const std::u16string wide = pl::Utf8ToUtf16(path);
  WCHAR dest[MAX_PATH] = {};
  PWSTR component = nullptr;
  if (!SetupCopyOEMInfW(wide.c_str(), nullptr, SPOST_PATH, 0, dest, MAX_PATH, nullptr, &component)) {
    const DWORD e = GetLastError();
    std::fprintf(stderr, "pnputil: %s was not added: %s (0x%08lX)\n", path,
                 e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "it or a file it copies is missing"
                                                                         : "the INF is refused",
                 (unsigned long)e);
    return 1;
  }
  std::printf("Published name : %s\n", pl::Utf16ToUtf8(component).c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && (std::strcmp(argv[1], "-a") == 0 || std::strcmp(argv[1], "/a") == 0)) return Add(argv[2]);
  bool force = false;
  const char *name = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0 || std::strcmp(argv[i], "/f") == 0) {
      force = true;
    } else if ((std::strcmp(argv[i], "-d") == 0 || std::strcmp(argv[i], "/d") == 0) && i + 1 < argc) {
      name = argv[++i];
    } else {
      name = nullptr;
      break;
    }
  }
  if (!name) {
    std::fprintf(stderr, "usage: pnputil -a PATH.inf | [-f] -d oemN.inf\nexit code: 0 done, 1 failed, 2 a usage error\n");
    return 2;
  }
  const std::u16string wide = pl::Utf8ToUtf16(name);
  if (!SetupUninstallOEMInfW(wide.c_str(), force ? SUOI_FORCEDELETE : 0, nullptr)) {
    const DWORD e = GetLastError();
    std::fprintf(stderr, "pnputil: %s was not deleted: %s (0x%08lX)\n", name,
                 e == DWORD(ERROR_INF_IN_USE_BY_DEVICES) ? "a driver still uses it (-f deletes it anyway)"
                 : e == DWORD(ERROR_NOT_AN_INSTALLED_OEM_INF) ? "no such package is stored"
                                                              : "it cannot be removed",
                 (unsigned long)e);
    return 1;
  }
  std::printf("Driver package deleted successfully.\n");
  return 0;
}
