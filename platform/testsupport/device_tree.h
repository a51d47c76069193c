/*
 * device_tree.h - test helpers that put devices into the machine's device
 * tree (setupapi.h): a row of the USB device table with its interface key,
 * and a node of HKLM\SOFTWARE\PlatformLayer\Devices.
 */
#ifndef PL_TESTSUPPORT_DEVICE_TREE_H
#define PL_TESTSUPPORT_DEVICE_TREE_H

#include <string>

#include "windows.h"

namespace pl::test {

inline void PutText(HKEY k, const char16_t *name, const std::u16string &v) {
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()), DWORD((v.size() + 1) * 2));
}

inline void PutNumber(HKEY k, const char16_t *name, DWORD v) {
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4);
}

/* A USB printer row: port "USBnnn", its socket (a file name of the run
 * folder), location text, presence; the interface key with "Port Number". */
inline bool AddUsbRow(const std::u16string &port, const std::u16string &socket, const std::u16string &location,
                      bool present = true, DWORD vendor = 0, DWORD product = 0) {
  HKEY k = nullptr, p = nullptr;
  const std::u16string key = u"SOFTWARE\\PlatformLayer\\UsbPrinters\\" + port;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != 0) {
    return false;
  }
  const DWORD number = DWORD(std::stoul(std::string(port.begin() + 3, port.end())));
  PutNumber(k, u"PortNumber", number);
  PutText(k, u"DevicePath", socket);
  PutText(k, u"Location", location);
  PutNumber(k, u"Present", present ? 1 : 0);
  if (vendor || product) {
    PutNumber(k, u"VendorId", vendor);
    PutNumber(k, u"ProductId", product);
  }
  bool ok = RegCreateKeyExW(k, u"Device Parameters", 0, nullptr, 0, KEY_WRITE, nullptr, &p, nullptr) == 0;
  if (ok) {
    PutNumber(p, u"Port Number", number);
    PutText(p, u"Base Name", u"USB");
    RegCloseKey(p);
  }
  RegCloseKey(k);
  return ok;
}

/* A node "ENUM\DEVICE\INSTANCE" of setup class `className` / `classGuid`
 * with a description (none when `desc` is null). */
inline bool AddDeviceNode(const std::u16string &instanceId, const std::u16string &className,
                          const std::u16string &classGuid, const char16_t *desc, bool present = true) {
  HKEY k = nullptr;
  const std::u16string key = u"SOFTWARE\\PlatformLayer\\Devices\\" + instanceId;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != 0) {
    return false;
  }
  if (!className.empty()) PutText(k, u"Class", className);
  if (!classGuid.empty()) PutText(k, u"ClassGUID", classGuid);
  if (desc) PutText(k, u"DeviceDesc", desc);
  PutNumber(k, u"Present", present ? 1 : 0);
  RegCloseKey(k);
  return true;
}

/* A present printer-class node whose description is `desc`. */
inline bool AddPrinterNode(const std::u16string &instanceId, const std::u16string &desc) {
  return AddDeviceNode(instanceId, u"Printer", u"{4D36E979-E325-11CE-BFC1-08002BE10318}", desc.c_str());
}

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_DEVICE_TREE_H */
