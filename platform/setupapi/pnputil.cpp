/*
 * pnputil.cpp - pnputil.exe of the system folder, as far as this system
 * uses it: deleting a stored driver package.
 *
 *   pnputil [-f] -d oemN.inf
 *
 * -d removes the package through SetupUninstallOEMInfW; -f removes it
 * also while a driver uses it.  Exit code 0 when it is removed, 1 with
 * the reason on stderr otherwise, 2 for a usage error.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "pl/utf.h"
#include "setupapi.h"
#include "windows.h"

int main(int argc, char **argv) {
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
    std::fprintf(stderr, "usage: pnputil [-f] -d oemN.inf\n");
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
