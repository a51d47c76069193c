// Device information over the device-communication library's stand-in:
// the bidirectional-port rules, the session's attributes in modes 1 and 2
// and the arguments of the device selection, a second library path
// refused, value kinds and the EMU_ keys, the network address and the web
// page (only for an address that names a host), the status program's
// command line for names with blanks and quotes.
#include "devinfo_fixture.h"
#include "pl/root.h"

#include <atomic>
#include <thread>

using namespace pdrv;
using namespace devtest;

namespace {

class DeviceInfo : public DeviceTest {};

TEST_F(DeviceInfo, BidiPortRules) {
  struct Row {
    const char16_t *port;
    DWORD attributes;
    std::initializer_list<uint32_t> features;
    BOOL bidi;
  } rows[] = {
      {u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI, {}, TRUE},
      {u"usb002", PRINTER_ATTRIBUTE_ENABLE_BIDI, {}, TRUE},
      {u"USB001", 0, {}, FALSE},
      {u"LPT1:", PRINTER_ATTRIBUTE_ENABLE_BIDI, {}, FALSE},
      {u"LPT1:", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF0041}, TRUE},
      {u"LPT3:", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF0041}, TRUE},
      {u"LPT4:", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF0041}, FALSE},
      {u"LPT1", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF0041}, FALSE},
      {u"QVUSB1", PRINTER_ATTRIBUTE_ENABLE_BIDI, {}, FALSE},
      {u"QVUSB1", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF003B}, TRUE},
      {u"IP_192.0.2.7", PRINTER_ATTRIBUTE_ENABLE_BIDI, {0xFFFF0041, 0xFFFF003B}, FALSE},
  };
  for (const Row &r : rows) {
    const std::u16string port = r.port;
    SCOPED_TRACE(std::string(port.begin(), port.end()));
    Open(DeviceModel(r.features));
    PRINTER_INFO_2W info{};
    info.pPortName = const_cast<LPWSTR>(r.port);
    info.Attributes = r.attributes;
    EXPECT_EQ(devq_IsBidiPortInfo(context_, &info), r.bidi);
  }
}

TEST_F(DeviceInfo, SessionAttributesAndSelection) {
  Open(DeviceModel({0xFFFF003C, 0xFFFF0031}));
  Set(8214, 2);
  SetText(8212, u"public");
  Answers("_QVWOLB_NetworkAddress=192.0.2.7\n");
  HANDLE s = Session(kDevqModeOptions);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(devq_CloseDevice(s), 0u);
  s = Session(kDevqModeAddress, "192.0.2.99");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(devq_CloseDevice(s), 0u);
  EXPECT_EQ(Calls(),
            "qvdevcom2 QVWOLB_OpenDevice QVMODEL NET 0\n"
            "qvdevcom2 QVWOLB_SetAttribute 1 _QVWOLB_LangId=1033\n"
            "qvdevcom2 QVWOLB_SetAttribute 1 _QVWOLB_Mode=1\n"
            "qvdevcom2 QVWOLB_SetAttribute 1 _QVWOLB_CommunityName=public\n"
            "qvdevcom2 QVWOLB_SelectDevice 1 IP_192.0.2.7 QV Office QV-NET-2\n"
            "qvdevcom2 QVWOLB_CloseDevice 1\n"
            "qvdevcom2 QVWOLB_OpenDevice QVMODEL NET 0\n"
            "qvdevcom2 QVWOLB_SetAttribute 2 _QVWOLB_LangId=1033\n"
            "qvdevcom2 QVWOLB_SetAttribute 2 _QVWOLB_Mode=2\n"
            "qvdevcom2 QVWOLB_SetAttribute 2 _QVWOLB_EWSTryAddress=192.0.2.99\n"
            "qvdevcom2 QVWOLB_SetAttribute 2 _QVWOLB_SNMPVersion=2\n"
            "qvdevcom2 QVWOLB_SetAttribute 2 _QVWOLB_CommunityName=public\n"
            "qvdevcom2 QVWOLB_SelectDevice 2 IP_192.0.2.7 QV Office QV-NET-2\n"
            "qvdevcom2 QVWOLB_CloseDevice 2\n");
  /* The library is freed after every call. */
  EXPECT_EQ(GetModuleHandleW(u"C:\\Drivers\\qvdevcom2.dll"), nullptr);
}

TEST_F(DeviceInfo, SessionFailures) {
  struct Row {
    const char *what;
    std::initializer_list<uint32_t> features;
    const char *fail;
    bool community;
    bool window;
  } rows[] = {
      {"the open fails", {}, "QVWOLB_OpenDevice", false, true},
      {"an attribute fails", {}, "QVWOLB_SetAttribute", false, true},
      {"the selection fails", {}, "QVWOLB_SelectDevice", false, true},
      {"community item unreadable", {0xFFFF0031}, "", false, true},
      {"a window without a session", {}, "", false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    devq_ResetBinderForTest();
    Open(DeviceModel(r.features));
    WriteRootFile("drives/c/qvdevcom/fail", r.fail);
    document_.working.printerData = r.community ? printerData_.data() : nullptr;
    document_.session = r.window ? &session_ : nullptr;
    EXPECT_EQ(Session(kDevqModeOptions), nullptr);
    document_.working.printerData = printerData_.data();
    document_.session = &session_;
  }
  /* A library name that is not a plain file name opens nothing. */
  devq_ResetBinderForTest();
  WriteRootFile("drives/c/qvdevcom/fail", "");
  dddb::Model named = DeviceModel({});
  named.Texts(36, {"..\\qvdevcom.dll", "QVMODEL", "NET"});
  Open(named);
  EXPECT_EQ(Session(kDevqModeOptions), nullptr);
  /* A session once opened fixes the library: another model's path fails. */
  devq_ResetBinderForTest();
  WriteRootFile("drives/c/qvdevcom/fail", "");
  Open(DeviceModel({0xFFFF003C}));
  HANDLE s = Session(kDevqModeOptions);
  ASSERT_NE(s, nullptr);
  devq_CloseDevice(s);
  Open(DeviceModel({}));
  EXPECT_EQ(Session(kDevqModeOptions), nullptr) << "qvdevcom.dll after qvdevcom2.dll";
}

TEST_F(DeviceInfo, ValueKindsAndEmuKeys) {
  Open(DeviceModel({0xFFFF003C}));
  Answers("Ready=1\nTemperature=-5\nPages=4000000000\nSysName=QV Office\nLong=" + std::string(300, 'x') +
          "\nNumberOfInputTray=5\nInputTrayMaxCapacityInSheets.0=250\nInputTrayModelName.0=Tray (L)\n"
          "InputTrayMaxCapacityInSheets.1=500\nInputTrayMaxCapacityInSheets.2=250\nInputTrayModelName.2=Tray\n"
          "InputTrayMaxCapacityInSheets.3=100\n");
  HANDLE s = Session(kDevqModeOptions);
  ASSERT_NE(s, nullptr);
  DWORD v = 0;
  EXPECT_TRUE(devq_QueryValue(kDevqBoolean, nullptr, s, u"Ready", 0, &v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(devq_QueryValue(kDevqInteger, nullptr, s, u"Temperature", 0, &v));
  EXPECT_EQ(INT32(v), -5);
  EXPECT_TRUE(devq_QueryValue(kDevqUInteger, nullptr, s, u"Pages", 0, &v));
  EXPECT_EQ(v, 4000000000u);
  WCHAR text[256];
  EXPECT_TRUE(devq_QueryValue(kDevqText, nullptr, s, u"SysName", 0, text));
  EXPECT_EQ(std::u16string(text), u"QV Office");
  EXPECT_FALSE(devq_QueryValue(kDevqText, nullptr, s, u"Long", 0, text)) << "256 characters or more";
  EXPECT_FALSE(devq_QueryValue(kDevqInteger, nullptr, s, u"Missing", 0, &v));
  struct Row {
    WORD index;
    DWORD level;
  } rows[] = {{0, 4}, {1, 1} /* level 5: 1 */, {2, 3}, {3, 0}};
  for (const Row &r : rows) {
    EXPECT_TRUE(devq_QueryValue(kDevqInteger, nullptr, s, u"EMU_InputTrayMaxCapacityLevel", r.index, &v));
    EXPECT_EQ(v, r.level) << r.index;
  }
  EXPECT_TRUE(devq_QueryValue(kDevqInteger, nullptr, s, u"EMU_InTrayEx1", 0, &v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(devq_QueryValue(kDevqInteger, nullptr, s, u"EMU_InTrayEx2", 0, &v));
  EXPECT_EQ(v, 1u);
  devq_CloseDevice(s);
  EXPECT_FALSE(devq_QueryValue(kDevqInteger, nullptr, s, u"Ready", 0, &v)) << "closed";
}

TEST_F(DeviceInfo, TwoThreadsQueryAtOnce) {
  Open(DeviceModel({}));
  Answers("Ready=1\n");
  /* The driver context's reader keeps a file position, so the parameters
   * are read on this thread; the two threads share only the binder and
   * the library. */
  DeviceQueryParams *p = devq_BuildDeviceParams(window_, context_, u"IP_192.0.2.7", u"QV Office", u"QV Office");
  ASSERT_NE(p, nullptr);
  std::atomic<int> ok{0};
  auto run = [&] {
    for (int i = 0; i < 20; ++i) {
      HANDLE s = devq_OpenDeviceSession(window_, p, kDevqModeOptions, nullptr);
      DWORD v = 0;
      if (s && devq_QueryValue(kDevqBoolean, nullptr, s, u"Ready", 0, &v) && v == 1 && devq_CloseDevice(s) == 0) ++ok;
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  devq_FreeDeviceParams(p);
  EXPECT_EQ(ok.load(), 40);
}

TEST_F(DeviceInfo, StatusCommandLines) {
  struct Row {
    const char16_t *name, *line;
  } rows[] = {
      {u"QV-Office", u"\"C:\\QV\\status.exe\" /L:QV-Office"},
      {u"QV Office", u"\"C:\\QV\\status.exe\" /L:\"QV Office\""},
      {u"QV\tOffice", u"\"C:\\QV\\status.exe\" /L:\"QV\tOffice\""},
      {u"QV \"Office\"", u"\"C:\\QV\\status.exe\" /L:\"QV \\\"Office\\\"\""},
      {u"\\\\host\\QV \\\"x", u"\"C:\\QV\\status.exe\" /L:\"\\\\host\\QV \\\\\\\"x\""},
      {u"end\\ ", u"\"C:\\QV\\status.exe\" /L:\"end\\ \""},
      {u"trail\\ x\\", u"\"C:\\QV\\status.exe\" /L:\"trail\\ x\\\\\""},
  };
  for (const Row &r : rows) EXPECT_EQ(devq_StatusCommandLine(u"C:\\QV\\status.exe", r.name), r.line);
}

TEST_F(DeviceInfo, HostAddresses) {
  struct Row {
    const char16_t *address;
    BOOL host;
  } rows[] = {
      {u"192.0.2.7", TRUE},          {u"printer.example", TRUE},    {u"[2001:db8::7]", TRUE},
      {u"fe80::1", TRUE},            {u"", FALSE},                  {u"evil.example/x", FALSE},
      {u"user@evil.example", FALSE}, {u"a b", FALSE},               {u"host?q=1", FALSE},
      {u"[::1", FALSE},              {u"host#frag", FALSE},         {u"printer\\share", FALSE},
  };
  for (const Row &r : rows) EXPECT_EQ(devq_IsHostAddress(r.address), r.host);
}

TEST_F(DeviceInfo, NetworkAddressAndWebPage) {
  Open(DeviceModel({}));
  session_.portName = const_cast<WCHAR *>(u"IP_192.0.2.7");
  SetText(8213, u"192.0.2.99");
  Answers("_QVWOLB_NetworkAddress=192.0.2.7\n");
  WCHAR *address = nullptr;
  ASSERT_TRUE(devq_GetNetworkAddress(window_, context_, u"IP_192.0.2.7", u"", u"", u"192.0.2.99", &address));
  EXPECT_EQ(std::u16string(address), u"192.0.2.7");
  GlobalFree(address);
  EXPECT_TRUE(devq_OpenDeviceStatus(window_));
  EXPECT_EQ(ReadRootFile("shell.log"), "open\thttp://192.0.2.7/\t\t5\t42\n");
  /* An answer that would change the address around it opens nothing. */
  Answers("_QVWOLB_NetworkAddress=evil.example/?x=\n");
  EXPECT_FALSE(devq_OpenDeviceStatus(window_));
  EXPECT_EQ(ReadRootFile("shell.log"), "open\thttp://192.0.2.7/\t\t5\t42\n");
}

}  // namespace
