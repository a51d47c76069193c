// The device tree: usbprint interfaces of the USB device table with their
// paths, properties and registry keys; printer-class nodes; the size
// protocols and bad arguments; CreateFile on an interface path reaching
// the simulated printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device_tree.h"
#include "pl/root.h"
#include "setupapi.h"
#include "simprinter_core.h"
#include "windows.h"

using pl::test::AddPrinterNode;
using pl::test::AddUsbRow;

namespace {

std::string Prop(HDEVINFO set, SP_DEVINFO_DATA *d, DWORD prop, DWORD *err = nullptr) {
  DWORD need = 0, type = 0;
  if (SetupDiGetDeviceRegistryPropertyA(set, d, prop, &type, nullptr, 0, &need) || need == 0) {
    if (err) *err = GetLastError();
    return "<none>";
  }
  std::vector<BYTE> buf(need);
  EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, d, prop, &type, buf.data(), need, &need));
  EXPECT_EQ(type, DWORD(REG_SZ));
  return reinterpret_cast<const char *>(buf.data());
}

/* The device paths of the usbprint interfaces present now. */
std::vector<std::string> InterfacePaths() {
  std::vector<std::string> out;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA ifd{};
  ifd.cbSize = sizeof ifd;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &ifd); ++i) {
    DWORD need = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &need, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(need);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buf.data());
    detail->cbSize = sizeof *detail;
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, &need, nullptr));
    out.push_back(detail->DevicePath);
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

}  // namespace

TEST(DeviceTree, UsbPrintInterfacesOfTheUsbTable) {
  ASSERT_TRUE(AddUsbRow(u"USB001", u"usb001.sock", u"Port 1", true, 0x1E5A, 0x4200));
  ASSERT_TRUE(AddUsbRow(u"USB002", u"usb002.sock", u"Port 2", false));
  ASSERT_TRUE(AddPrinterNode(u"USBPRINT\\QV-4200\\1", u"QV-4200 Office/Duo"));
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA ifd{};
  ifd.cbSize = sizeof ifd;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &ifd));
  EXPECT_EQ(ifd.Flags, DWORD(SPINT_ACTIVE));
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 1, &ifd))
      << "the absent device was listed";
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &ifd));
  /* The detail's size protocol, the fixed part's size as Windows packs it. */
  DWORD need = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &need, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  const std::string path = "\\\\?\\usb#vid_1e5a&pid_4200#usb001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  EXPECT_EQ(need, 4 + path.size() + 1);
  std::vector<BYTE> buf(need);
  auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buf.data());
  detail->cbSize = sizeof(DWORD); /* wrong: the packed size is asked */
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, &need, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof *detail;
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof dev;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, &need, &dev));
  EXPECT_EQ(detail->DevicePath, path);
  /* The node's properties and instance id. */
  EXPECT_EQ(Prop(set, &dev, SPDRP_SERVICE), "usbprint");
  EXPECT_EQ(Prop(set, &dev, SPDRP_LOCATION_INFORMATION), "Port 1");
  EXPECT_EQ(Prop(set, &dev, SPDRP_CLASS), "USB");
  char id[64];
  DWORD idNeed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &dev, id, 4, &idNeed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &dev, id, sizeof id, &idNeed));
  EXPECT_STREQ(id, "USB\\VID_1E5A&PID_4200\\USB001");
  /* The interface's key holds its port number. */
  HKEY k = SetupDiOpenDeviceInterfaceRegKey(set, &ifd, 0, KEY_READ);
  ASSERT_NE(k, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  DWORD port = 0, cb = 4, type = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"Port Number", nullptr, &type, reinterpret_cast<BYTE *>(&port), &cb), ERROR_SUCCESS);
  EXPECT_EQ(port, 1u);
  RegCloseKey(k);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(DeviceTree, PrinterClassNodesAndFilters) {
  ASSERT_TRUE(AddUsbRow(u"USB001", u"usb001.sock", u"Port 1"));
  ASSERT_TRUE(AddPrinterNode(u"USBPRINT\\QV-4200\\1", u"QV-4200 Office/Duo"));
  ASSERT_TRUE(AddPrinterNode(u"SWD\\PRINTENUM\\2", u"Other Printer"));
  ASSERT_TRUE(pl::test::AddDeviceNode(u"USBPRINT\\QV-4200\\9", u"Printer",
                                      u"{4D36E979-E325-11CE-BFC1-08002BE10318}", u"QV-4200 Office/Duo", false));
  ASSERT_TRUE(pl::test::AddDeviceNode(u"ROOT\\STALE\\0000", u"", u"", nullptr));
  struct Case {
    const GUID *cls;
    const char *enumerator;
    DWORD flags;
    std::vector<std::string> descs;
  } cases[] = {
      {&GUID_DEVCLASS_PRINTER, nullptr, DIGCF_PRESENT, {"QV-4200 Office/Duo", "Other Printer"}},
      {&GUID_DEVCLASS_PRINTER, nullptr, 0, {"QV-4200 Office/Duo", "QV-4200 Office/Duo", "Other Printer"}},
      {&GUID_DEVCLASS_PRINTER, "USBPRINT", DIGCF_PRESENT, {"QV-4200 Office/Duo"}},
      {&GUID_DEVCLASS_PRINTER, "USBPRIN", DIGCF_PRESENT, {}},
      {nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, {"USB Printing Support", "<none>", "QV-4200 Office/Duo", "Other Printer"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.enumerator ? c.enumerator : ""));
    HDEVINFO set = SetupDiGetClassDevsA(c.cls, c.enumerator, nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    std::vector<std::string> got;
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) got.push_back(Prop(set, &d, SPDRP_DEVICEDESC));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.descs;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    SetupDiDestroyDeviceInfoList(set);
  }
  /* A node without a class has no SPDRP_CLASS: the property fails with
   * no size needed. */
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "ROOT", nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  DWORD need = 99, err = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_CLASS, nullptr, nullptr, 0, &need));
  err = GetLastError();
  EXPECT_EQ(err, DWORD(ERROR_INVALID_DATA));
  EXPECT_EQ(need, 0u);
  d.cbSize = 12;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(DeviceTree, CreateFileOnAnInterfacePathReachesThePrinter) {
  std::filesystem::create_directories(pl::RootPath("run"));
  simp::Printer printer;
  simp::UsbServer server(printer, pl::RootPath("run/usb001.sock"));
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(AddUsbRow(u"USB001", u"usb001.sock", u"Port 1"));
  ASSERT_TRUE(AddUsbRow(u"USB003", u"../outside.sock", u"Port 3"));
  std::vector<std::string> paths = InterfacePaths();
  ASSERT_EQ(paths.size(), 2u);
  HANDLE h = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string ask = "\x1b%-12345X@PJL INFO STATUS\r\n\x1b%-12345X";
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, ask.data(), DWORD(ask.size()), &done, nullptr));
  EXPECT_EQ(done, ask.size());
  char buf[1024];
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(std::string(buf, done).rfind("@PJL INFO STATUS\r\n", 0), 0u);
  /* Nothing more waits: the read answers 0 bytes within the link time-out. */
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(CloseHandle(h));
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {paths[1], ERROR_GEN_FAILURE}, /* a row naming a file outside the run folder */
      {"\\\\?\\usb#vid_0000&pid_0000#usb009#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  server.Stop();
  EXPECT_EQ(CreateFileA(paths[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
}
