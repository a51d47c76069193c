/*
 * device.cpp - `machine device`: the machine's device tree and the
 * device installer.
 *
 *   machine device plug PORT SOCKET  a simulated USB printer plugged on
 *                                    PORT (USBnnn): its device row names
 *                                    SOCKET (as `spool attach` writes it),
 *                                    then devinst.exe of the system folder
 *                                    gives that node its driver and printer
 *   machine device unplug PORT       the row marked absent (its driver and
 *                                    printer stay, as on Windows)
 *   machine device tree              every node: instance id, description,
 *                                    present or absent; for a USB printer
 *                                    its hardware id, driver and printer
 *
 * Exit code 0 done, 1 a call or the installer failed (devinst's own
 * code), 2 for bad usage.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/utf.h"
#include "setupapi.h"
#include "tool_error.h"
#include "windows.h"

int AttachUsbDevice(const std::string &port, const std::string &socket);
int RunProgram(const std::vector<std::string> &args);

namespace {

constexpr const char *kTool = "machine device";
const char16_t kUsbTable[] = u"SOFTWARE\\PlatformLayer\\UsbPrinters\\";

int DeviceUsage() {
  fprintf(stderr,
          "usage: machine device plug PORT SOCKET | unplug PORT | tree\n"
          "exit code: 0 done, 1 a call or the installer failed, 2 a usage error\n");
  return tool::kExitUsage;
}

bool GoodPort(const std::string &port) {
  return port.size() == 6 && port.compare(0, 3, "USB") == 0 &&
         port.find_first_not_of("0123456789", 3) == std::string::npos;
}

/* Value `name` of the row of `port` as text ("" when missing). */
std::string RowText(const std::u16string &port, const char16_t *name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUsbTable + port).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  WCHAR buf[1024] = {};
  DWORD cb = sizeof buf - sizeof(WCHAR), type = 0;
  const LONG e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &cb);
  RegCloseKey(k);
  return e == ERROR_SUCCESS && type == REG_SZ ? pl::Utf16ToUtf8(buf) : "";
}

int Unplug(const std::string &port) {
  HKEY k = nullptr;
  LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUsbTable + pl::Utf8ToUtf16(port)).c_str(), 0, KEY_SET_VALUE, &k);
  if (e == ERROR_SUCCESS) {
    DWORD absent = 0;
    e = RegSetValueExW(k, u"Present", 0, REG_DWORD, reinterpret_cast<BYTE *>(&absent), 4);
    RegCloseKey(k);
  }
  if (e != ERROR_SUCCESS) {
    const tool::Hint hints[] = {{ERROR_FILE_NOT_FOUND, "no device is plugged on %s"}};
    return tool::Fail(kTool, "cannot unplug the device", DWORD(e), hints, port);
  }
  return tool::kExitOk;
}

/* The instance id of the USB node of `port` ("" when there is none). */
std::string InstanceOfPort(const std::string &port) {
  std::string out;
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
  for (DWORD i = 0; out.empty() && SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    WCHAR id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &d, id, 512, nullptr)) continue;
    const std::string s = pl::Utf16ToUtf8(id);
    if (s.size() > port.size() && s.compare(s.size() - port.size() - 1, std::string::npos, "\\" + port) == 0) out = s;
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

int Tree() {
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return tool::Fail(kTool, "cannot read the device tree", GetLastError(), {}, "");
  SP_DEVINFO_DATA d{sizeof d, {}, 0, 0};
  DWORD i = 0;
  for (; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    WCHAR id[512] = {}, desc[512] = {};
    SetupDiGetDeviceInstanceIdW(set, &d, id, 512, nullptr);
    SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE *>(desc),
                                      sizeof desc - 2, nullptr);
    /* Present nodes answer their interfaces as active. */
    HDEVINFO present = SetupDiGetClassDevsW(nullptr, id, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA p{sizeof p, {}, 0, 0};
    const bool here = present != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInfo(present, 0, &p);
    if (present != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(present);
    const std::u16string s(id);
    printf("%s  %s  (%s)\n", pl::Utf16ToUtf8(s).c_str(), pl::Utf16ToUtf8(desc).c_str(), here ? "present" : "absent");
    if (s.compare(0, 4, u"USB\\") == 0) {
      const std::u16string port = s.substr(s.find_last_of(u'\\') + 1);
      const std::string hw = RowText(port, u"HardwareID"), drv = RowText(port, u"Driver"),
                        prn = RowText(port, u"Printer");
      if (!hw.empty()) printf("    hardware id: %s\n", hw.c_str());
      printf("    driver: %s\n", drv.empty() ? "(none)" : drv.c_str());
      if (!prn.empty()) printf("    printer: %s\n", prn.c_str());
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  if (i == 0) printf("(no devices)\n");
  return tool::kExitOk;
}

}  // namespace

int DeviceCommand(const std::vector<std::string> &args) {
  if (args.size() == 4 && args[1] == "plug" && GoodPort(args[2])) {
    if (int rc = AttachUsbDevice(args[2], args[3])) return rc;
    const std::string id = InstanceOfPort(args[2]);
    if (id.empty()) return tool::Say(kTool, "the device tree has no node of " + args[2]);
    return RunProgram({"run", "devinst", id});
  }
  if (args.size() == 3 && args[1] == "unplug" && GoodPort(args[2])) return Unplug(args[2]);
  if (args.size() == 2 && args[1] == "tree") return Tree();
  return DeviceUsage();
}
