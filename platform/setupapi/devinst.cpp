/*
 * devinst.cpp - devinst.exe, the device installer's program (a layer
 * program of the profile's native width, run by `machine device plug`):
 * installs the present USB printer nodes that have no driver yet, or the
 * one node named, through PlInstallDeviceW.
 *
 *   devinst [INSTANCEID]
 *
 * Prints one line per node: its driver and printer, or why it got none.
 * Exit code 0 when every node it tried got its driver or has none in the
 * store (nothing is done for it), 1 when an installation failed or the
 * node named is not present, 2 for bad usage.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/utf.h"
#include "setupapi.h"
#include "windows.h"

namespace {

/* The present usbprint nodes: instance id, and whether the row has a driver. */
struct Present {
  std::u16string id; /* instance id              */
  bool hasDriver;    /* its row names a Driver    */
};

std::vector<Present> PresentUsbNodes() {
  std::vector<Present> out;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    WCHAR id[512];
    if (!SetupDiGetDeviceInstanceIdW(set, &d, id, 512, nullptr)) continue;
    std::u16string s(id);
    /* The row's key is USBPrinters\<port>, the instance id's last part. */
    const std::u16string key = u"SOFTWARE\\PlatformLayer\\UsbPrinters\\" + s.substr(s.find_last_of(u'\\') + 1);
    HKEY k = nullptr;
    bool has = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      has = RegQueryValueExW(k, u"Driver", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      RegCloseKey(k);
    }
    out.push_back({s, has});
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 || (argc == 2 && (argv[1][0] == '-' || !argv[1][0]))) {
    fprintf(stderr, "usage: devinst [INSTANCEID]\nexit code: 0 done, 1 an installation failed, 2 a usage error\n");
    return 2;
  }
  std::vector<std::u16string> todo;
  if (argc == 2) {
    todo.push_back(pl::Utf8ToUtf16(argv[1]));
  } else {
    for (const Present &p : PresentUsbNodes())
      if (!p.hasDriver) todo.push_back(p.id);
  }
  int rc = 0;
  for (const std::u16string &id : todo) {
    WCHAR printer[MAX_PATH] = {};
    const DWORD e = PlInstallDeviceW(id.c_str(), printer, MAX_PATH);
    const std::string name = pl::Utf16ToUtf8(id);
    if (e == 0) {
      printf("%s: printer \"%s\"\n", name.c_str(), pl::Utf16ToUtf8(printer).c_str());
    } else if (e == DWORD(ERROR_NO_COMPAT_DRIVERS)) {
      printf("%s: no driver in the store for its hardware id; nothing done\n", name.c_str());
    } else {
      WCHAR text[512] = {};
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, text, 512, nullptr);
      fprintf(stderr, "devinst: %s: installation failed: error %lu (0x%08lX) %s\n", name.c_str(),
              static_cast<unsigned long>(e), static_cast<unsigned long>(e), pl::Utf16ToUtf8(text).c_str());
      rc = 1;
    }
  }
  if (todo.empty()) printf("no present printer without a driver\n");
  return rc;
}
