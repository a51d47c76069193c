// Device information on printers of the sample model in the test's own
// spooler: one on USB001 (the simulated printer) through the test
// language monitor, whose "LM_" answers come from its answer table, and
// one on a Standard TCP/IP port (the device library's stand-in): exact
// sizes, a tray table without data or with a count above its rows, the
// EMU_ keys, the bidirectional test, the installed options through the
// monitor, the status program started with a quoted printer name and the
// web page of the network printer.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "advapi32.h"
#include "ddd_query.h"
#include "devinfo.h"
#include "dialog_window.h"
#include "options.h"
#include "pl/le.h"
#include "pl/spoolhook.h"
#include "pl/root.h"
#include "road.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "ui_services.h"
#include "user32.h"
#include "util.h"

using namespace pdrv;

namespace {

namespace fs = std::filesystem;

constexpr const char16_t *kLmKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM\\Answers";
constexpr const char16_t *kBidiName = u"QV \"Office\" 2";

class SampleDevice : public ::testing::Test {
 public:
  void SetUp() override {
    util_InitAllLocks();
    devq_ResetBinderForTest();
    ASSERT_TRUE(road_.Start());
    AddTcpPort();
    std::string error;
    ASSERT_TRUE(qvtest::InstallSampleDriver(&error)) << error;
    MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test LM"), nullptr, const_cast<LPWSTR>(u"tstlm.dll")};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    ASSERT_TRUE(qvtest::AddDriver(u"QV-4200 LM", u"QV4200.DDD", qvtest::SampleDependents().c_str(), u"Test LM"));
    bidi_ = Add(kBidiName, u"QV-4200 LM", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI);
    net_ = Add(u"QV Net", qvsample::kDriverName, u"IP_127.0.0.1", PRINTER_ATTRIBUTE_ENABLE_BIDI);
    ASSERT_NE(bidi_, nullptr);
    ASSERT_NE(net_, nullptr);
    ASSERT_TRUE(qvtest::UseDriverModule());
    settings_.assign(kSettingsBlockSize, 0);
    printerData_.assign(kPrinterDataBlockSize, 0);
    document_.session = &session_;
    document_.working.settings = settings_.data();
    document_.working.printerData = printerData_.data();
    window_ = devtest::MakeDialogWindow(&document_);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    if (session_.context) dctx_Close(session_.context);
    for (HANDLE h : {bidi_, net_})
      if (h) ClosePrinter(h);
    devq_ResetBinderForTest();
    util_DeleteAllLocks();
  }
  static void AddTcpPort() {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                              u"IP_127.0.0.1",
                              0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1, port = 9;
    RegSetValueExW(k, u"Protocol", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
    RegSetValueExW(k, u"Version", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
    RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&port), 4);
    for (const char16_t *n : {u"HostName", u"IPAddress"})
      RegSetValueExW(k, n, 0, REG_SZ, reinterpret_cast<const BYTE *>(u"127.0.0.1"), 20);
    RegCloseKey(k);
  }
  static HANDLE Add(const char16_t *name, const char16_t *driver, const char16_t *port, DWORD attributes) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(name);
    p.pPortName = const_cast<LPWSTR>(port);
    p.pDriverName = const_cast<LPWSTR>(driver);
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    p.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (!h) return nullptr;
    ClosePrinter(h);
    PRINTER_DEFAULTSW d{};
    d.DesiredAccess = PRINTER_ALL_ACCESS;
    h = nullptr;
    return OpenPrinterW(const_cast<LPWSTR>(name), &h, &d) ? h : nullptr;
  }
  /* The window's sheet is for `printer`. */
  void Sheet(HANDLE printer, const char16_t *port) {
    if (session_.context) dctx_Close(session_.context);
    session_.printer = printer;
    session_.portName = const_cast<WCHAR *>(port);
    session_.context = dctx_Open(printer);
    ASSERT_NE(session_.context, nullptr);
    ddd_GetFeatureWords(&session_.context->primary, session_.features);
  }
  /* One answer of the monitor's table, failing with 87 as the monitor does. */
  static void Answer(const char16_t *name, const std::string &bytes, DWORD error = ERROR_INVALID_PARAMETER) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLmKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()));
    const std::u16string e = std::u16string(name) + u".Error";
    if (error) RegSetValueExW(k, e.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&error), 4);
    else RegDeleteValueW(k, e.c_str());
    RegCloseKey(k);
  }
  static std::string Dwords(std::initializer_list<uint32_t> v) {
    std::string s;
    for (uint32_t d : v)
      for (int k = 0; k < 4; ++k) s += char(d >> (8 * k));
    return s;
  }
  static std::string Utf16(const std::u16string &t, size_t bytes) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < t.size(); ++i) pl_put16(&s[2 * i], t[i]);
    return s;
  }
  static std::string Root(const std::string &rel) {
    std::ifstream in(pl::RootPath(rel), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  roadtest::UsbRoad road_;
  HANDLE bidi_ = nullptr, net_ = nullptr;
  HWND window_ = nullptr;
  UiSession session_{};
  UiDocument document_{};
  std::vector<BYTE> settings_, printerData_;
};

TEST_F(SampleDevice, MonitorValuesThroughTheSpooler) {
  Answer(u"LM_HardDisk", std::string("\x01\x00", 2));
  Answer(u"LM_MemorySizeInMByte", Dwords({512}));
  Answer(u"LM_Plain", Dwords({7}), 0); /* no last error: the monitor's TRUE */
  Answer(u"LM_SysName", Utf16(u"QV Office", 512));
  Answer(u"LM_Short", "\x01");
  Answer(u"LM_ShortText", Utf16(u"QV", 510));
  Answer(u"LM_Unterminated", std::string(512, 'x'));
  DWORD v = 0;
  WCHAR text[256];
  EXPECT_TRUE(devq_GetMonitorValue(kDevqBoolean, bidi_, u"HardDisk", 0, &v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(devq_GetMonitorValue(kDevqInteger, bidi_, u"MemorySizeInMByte", 0, &v));
  EXPECT_EQ(v, 512u);
  EXPECT_TRUE(devq_GetMonitorValue(kDevqUInteger, bidi_, u"Plain", 0, &v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(devq_GetMonitorValue(kDevqText, bidi_, u"SysName", 0, text));
  EXPECT_EQ(std::u16string(text), u"QV Office");
  EXPECT_FALSE(devq_GetMonitorValue(kDevqBoolean, bidi_, u"Short", 0, &v)) << "1 byte for a boolean";
  EXPECT_FALSE(devq_GetMonitorValue(kDevqText, bidi_, u"ShortText", 0, text)) << "510 bytes for a text";
  EXPECT_FALSE(devq_GetMonitorValue(kDevqText, bidi_, u"Unterminated", 0, text));
  EXPECT_FALSE(devq_GetMonitorValue(kDevqInteger, bidi_, u"Fail", 0, &v)) << "the monitor's failure";
  EXPECT_FALSE(devq_GetMonitorValue(kDevqInteger, bidi_, u"Nobody", 0, &v));
  EXPECT_FALSE(devq_GetMonitorValue(kDevqText, bidi_, u"MemorySizeInMByte", 0, text)) << "4 bytes for a text";
  const std::string log = Root("drives/c/tstlm.log");
  EXPECT_NE(log.find("data 0 LM_HardDisk"), std::string::npos) << log;
}

TEST_F(SampleDevice, TrayTable) {
  const std::string rows = Dwords({1, 3, 1, 1, 0, 2970, 2100, 1}) + Dwords({2, 4, 0, 13, 0, 1480, 1000, 2});
  struct Row {
    const char *what;
    std::string table;
    DWORD count; /* 0xFFFF: no table */
  } cases[] = {
      {"two rows", Dwords({2}) + rows, 2},
      {"no valid data", Dwords({0xFFFFFFFF}) + rows, 0xFFFF},
      {"a count above its rows", Dwords({5}) + rows, 2},
      {"shorter than a count", "\x02\x00", 0xFFFF},
  };
  for (const Row &r : cases) {
    SCOPED_TRACE(r.what);
    Answer(u"LM_InputTray", r.table);
    DWORD v = 0;
    WCHAR text[256];
    const bool have = r.count != 0xFFFF;
    EXPECT_EQ(devq_GetMonitorValue(kDevqInteger, bidi_, u"NumberOfInputTray", 0, &v), have);
    if (!have) continue;
    EXPECT_EQ(v, r.count);
    ASSERT_TRUE(devq_GetMonitorValue(kDevqInteger, bidi_, u"InputTrayMediaDimFeedDirChosen", 1, &v));
    EXPECT_EQ(v, 1480u);
    ASSERT_TRUE(devq_GetMonitorValue(kDevqText, bidi_, u"InputTrayMediaType", 1, text));
    EXPECT_EQ(std::u16string(text), u"customPaper1");
    EXPECT_FALSE(devq_GetMonitorValue(kDevqInteger, bidi_, u"InputTrayIndex", 2, &v)) << "a row beyond them";
    EXPECT_FALSE(devq_GetMonitorValue(kDevqText, bidi_, u"InputTrayIndex", 0, text)) << "the key's kind";
    ASSERT_TRUE(devq_QueryValue(kDevqInteger, bidi_, nullptr, u"EMU_InputTrayMaxCapacityLevel", 0, &v));
    EXPECT_EQ(v, 4u);
    ASSERT_TRUE(devq_QueryValue(kDevqInteger, bidi_, nullptr, u"EMU_InputTrayMaxCapacityLevel", 1, &v));
    EXPECT_EQ(v, 1u) << "tray index 1 at level 5";
    ASSERT_TRUE(devq_QueryValue(kDevqInteger, bidi_, nullptr, u"EMU_InTrayEx1", 0, &v));
    EXPECT_EQ(v, 0u);
  }
}

TEST_F(SampleDevice, SpoolerFailures) {
  Answer(u"LM_InputTray", Dwords({1}) + Dwords({1, 3, 0, 1, 0, 2970, 2100, 1}));
  DWORD v = 0;
  /* A busy spooler fails the size query, then the read; the next asks succeed. */
  pl::SpoolerFailNext("GetPrinterDataW", 1, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(devq_GetMonitorValue(kDevqInteger, bidi_, u"NumberOfInputTray", 0, &v));
  EXPECT_TRUE(devq_GetMonitorValue(kDevqInteger, bidi_, u"NumberOfInputTray", 0, &v));
  EXPECT_EQ(v, 1u);
  BYTE *table = devq_ReadInputTrayTable(bidi_, nullptr);
  EXPECT_NE(table, nullptr);
  GlobalFree(table);
  pl::SpoolerFailNext("GetPrinterW", 1, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(devq_IsBidiPort(bidi_, nullptr)) << "the printer's information cannot be had";
  pl::SpoolerFailNext("GetPrinterDataW", 0, 0);
}

TEST_F(SampleDevice, BidiPortsOfTheSample) {
  Sheet(bidi_, u"USB001");
  EXPECT_TRUE(devq_IsBidiPort(bidi_, session_.context));
  EXPECT_FALSE(devq_IsBidiPort(net_, session_.context));
}

TEST_F(SampleDevice, InstalledOptionsThroughTheMonitor) {
  Sheet(bidi_, u"USB001");
  Answer(u"LM_DuplexUnit", std::string("\x01\x00", 2));
  Answer(u"LM_MemorySize", Dwords({600}));
  for (const auto &[key, v] : {std::pair<const char16_t *, uint32_t>{u"LM_FirmwareMajor", 2}, {u"LM_FirmwareMinor", 1},
                               {u"LM_FirmwareBuild", 5}, {u"LM_FinisherType", 2}, {u"LM_HardDisk", 1},
                               {u"LM_StapleUnit", 6}, {u"LM_FirmwareVersion", 17}, {u"LM_TonerLevel", 3}})
    Answer(key, Dwords({v}));
  for (const char16_t *key : {u"LM_Tray2", u"LM_Tray3", u"LM_Tray4"}) Answer(key, std::string("\x01\x00", 2));
  Answer(u"LM_SysName", Utf16(u"QV Office", 512));
  Answer(u"LM_InputTray", Dwords({2}) + Dwords({1, 3, 0, 1, 0, 2970, 2100, 1}) + Dwords({2, 3, 0, 1, 0, 1, 1, 1}));
  OptionQueryResult *r = nullptr;
  ASSERT_TRUE(devq_QueryInstalledOptions(window_, session_.context, u"USB001", u"", u"", 0, nullptr, &r));
  EXPECT_EQ(r->address, nullptr) << "no address through the monitor";
  ASSERT_EQ(r->optionCount, 7u);
  EXPECT_EQ(r->options[0].item, 4097);
  EXPECT_EQ(r->options[0].value.number, 1u);
  EXPECT_EQ(r->options[1].value.number, 3u) << "threshold 600";
  EXPECT_EQ(r->options[2].value.number, 2u) << "version 2.1.5";
  EXPECT_EQ(r->options[4].value.number, 4u) << "trays 2, 3, 4: bits 7";
  ASSERT_EQ(r->otherCount, 3u);
  EXPECT_EQ(std::u16string(r->others[0].value.text), u"QV Office");
  ASSERT_EQ(r->trayCount, 12u);
  /* Reported tray 1 is the description of bin 265 (the sample's tray
   * rule); its 2970 x 2100 in 0.1 mm times 100 is A4 exactly. */
  EXPECT_EQ(r->trays[0].item, 6152);
  EXPECT_EQ(r->trays[0].value.number, 9u);
  EXPECT_EQ(r->trays[1].value.number, 2100u);
  EXPECT_EQ(r->trays[2].value.number, 2970u);
  EXPECT_EQ(r->trays[4].value.number, 28u) << "no media type of that name";
  EXPECT_EQ(r->trays[6].item, 0) << "reported tray 2: bin 389 is not a tray of the table";
  devq_FreeOptionResult(r);
}

TEST_F(SampleDevice, StatusProgramWithAQuotedName) {
  Sheet(bidi_, u"USB001");
  const fs::path dir = pl::RootPath("drives/c/Program Files/QV");
  fs::create_directories(dir);
  fs::copy_file(DRVCORE_QVSTATUS_BUILT, dir / "qvstatus.exe", fs::copy_options::overwrite_existing);
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvanex\\Status Program\\Models\\QV-4200 Office/Duo", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvanex\\Status Program", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  const std::u16string path = u"C:\\Program Files\\QV\\qvstatus.exe";
  RegSetValueExW(k, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), DWORD((path.size() + 1) * 2));
  RegCloseKey(k);
  WCHAR *got = devq_GetStatusProgramPath(window_);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::u16string(got), path);
  GlobalFree(got);
  ASSERT_TRUE(devq_OpenDeviceStatus(window_));
  /* The program records its arguments and ends; wait for its record. */
  std::string rec;
  for (int k2 = 0; k2 < 1000 && (rec = Root("qvstatus.log")).find('\n', rec.find('/')) == std::string::npos; ++k2)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rec, "argc 2\n/L:QV \"Office\" 2\n");
  EXPECT_EQ(Root("shell.log"), "") << "no web page";
}

TEST_F(SampleDevice, WebPageOfTheNetworkPrinter) {
  Sheet(net_, u"IP_127.0.0.1");
  const fs::path dir = pl::RootPath("drives/c/qvdevcom");
  fs::create_directories(dir);
  std::ofstream(dir / "answers.ini") << "[answers]\n_QVWOLB_NetworkAddress=127.0.0.1\n";
  ASSERT_TRUE(devq_OpenDeviceStatus(window_));
  EXPECT_EQ(Root("shell.log"), "open\thttp://127.0.0.1/\t\t5\t42\n");
  EXPECT_NE(Root("drives/c/qvdevcom/calls.log").find("qvdevcom QVWOLB_SelectDevice 1 IP_127.0.0.1"), std::string::npos)
      << "the sample names qvdevcom.dll without capability 0xFFFF003C";
}

}  // namespace
