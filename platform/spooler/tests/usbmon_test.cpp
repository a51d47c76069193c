// The USB port: a job from WritePrinter reaching the simulated printer on
// its socket, the device ID read through the port monitor, and the
// monitor's answers for an absent device, a stalled printer and a bad
// control code, and a device ID read while a job's write waits for a
// stalled printer.
#include <filesystem>
#include <future>

#include "core.h"
#include "fixture.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "road.h"
#include "simprinter_core.h"
#include "winsplp.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

/* One row of the layer's device table. */
void AddDevice(const char16_t *port, const char16_t *socket, DWORD present) {
  roadtest::AddUsbDevice(port, socket, present);
}

/* The system folder with usbmon in it, before the spooler first starts. */
void InstallUsbmon() {
  WCHAR sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  fs::path dir = HostOf(std::u16string(sys, n));
  fs::create_directories(dir);
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::copy_file(bin / "usbmon.so", dir / "usbmon.so", fs::copy_options::overwrite_existing);
}

class UsbPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    fs::create_directories(pl::RootPath("run"));
    server = std::make_unique<simp::UsbServer>(printer, pl::RootPath("run/usb001.sock"));
    ASSERT_TRUE(server->Start());
    AddDevice(u"USB001", u"usb001.sock", 1);
    AddDevice(u"USB002", u"gone.sock", 0);
    InstallUsbmon();
  }
  simp::Printer printer;
  std::unique_ptr<simp::UsbServer> server;
};

TEST_F(UsbPort, JobFromWritePrinterArrivesAtThePrinter) {
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Usb", u"Test Driver", u"USB001");
  ASSERT_NE(h, nullptr) << GetLastError();
  std::string data(300'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 8));
  DOC_INFO_1W d{const_cast<LPWSTR>(u"usb job"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d)), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &done));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].complete);
  EXPECT_EQ(jobs[0].data, data);
  ClosePrinter(h);
}

/* The monitor's own calls, through its table. */
TEST_F(UsbPort, MonitorCallsDeviceIdTimeoutsAndAbsentDevice) {
  HMODULE mod = LoadLibraryW(u"usbmon.dll");
  ASSERT_NE(mod, nullptr) << GetLastError();
  auto init = reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(mod, "InitializePrintMonitor2"));
  ASSERT_NE(init, nullptr);
  MONITORINIT mi{sizeof mi, nullptr, nullptr, nullptr, TRUE, nullptr};
  HANDLE inst = nullptr;
  MONITOR2 *m = init(&mi, &inst);
  ASSERT_NE(m, nullptr);

  DWORD need = 0, count = 0;
  EXPECT_FALSE(m->pfnEnumPorts(inst, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> b(need);
  ASSERT_TRUE(m->pfnEnumPorts(inst, nullptr, 2, b.data(), need, &need, &count));
  ASSERT_EQ(count, 2u);

  HANDLE port = nullptr;
  ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"USB001"), &port));
  // The device ID, text from the first byte.
  char id[2048] = {};
  DWORD got = 0;
  ASSERT_TRUE(m->pfnGetPrinterDataFromPort(port, 0x16000C, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(id),
                                           sizeof id - 1, &got));
  EXPECT_EQ(std::string(id, got), printer.DeviceId());
  EXPECT_FALSE(m->pfnGetPrinterDataFromPort(port, 0x220000, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(id),
                                            sizeof id, &got));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // Status open, a stalled printer: the write times out with what it took.
  // (level 3 document info: name, output file, datatype, flags)
  struct { LPWSTR doc, out, type; DWORD flags; } di{const_cast<LPWSTR>(u"status"), nullptr, nullptr, 0};
  ASSERT_TRUE(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 0xFFFFFFFF, 3, reinterpret_cast<LPBYTE>(&di)));
  COMMTIMEOUTS cto{0xFFFFFFFF, 0xFFFFFFFF, 10, 0, 50};
  ASSERT_TRUE(m->pfnSetPortTimeOuts(port, &cto, 0));
  printer.SetRoom(4);
  printer.SetStalled(false);
  std::string job = "\x1b%-12345X@PJL INFO STATUS\r\n";
  DWORD wrote = 0;
  ASSERT_TRUE(m->pfnWritePort(port, reinterpret_cast<LPBYTE>(job.data()), DWORD(job.size()), &wrote));
  EXPECT_EQ(wrote, job.size());
  printer.SetStalled(true);
  EXPECT_FALSE(m->pfnWritePort(port, reinterpret_cast<LPBYTE>(job.data()), 8, &wrote));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  EXPECT_EQ(wrote, 0u);
  // The reply to INFO STATUS comes back on ReadPort; then nothing.
  char r[4096];
  DWORD n = 0;
  ASSERT_TRUE(m->pfnReadPort(port, reinterpret_cast<LPBYTE>(r), sizeof r, &n));
  EXPECT_EQ(std::string(r, n).rfind("@PJL INFO STATUS", 0), 0u);
  ASSERT_TRUE(m->pfnReadPort(port, reinterpret_cast<LPBYTE>(r), sizeof r, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(m->pfnEndDocPort(port));
  EXPECT_TRUE(m->pfnClosePort(port));

  // A device that is not there.
  ASSERT_TRUE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"USB002"), &port));
  EXPECT_FALSE(m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_FALSE(m->pfnGetPrinterDataFromPort(port, 0x16000C, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(id),
                                            sizeof id, &got));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  m->pfnClosePort(port);
  HANDLE none = nullptr;
  EXPECT_FALSE(m->pfnOpenPort(inst, const_cast<LPWSTR>(u"USB009"), &none));
  FreeLibrary(mod);
}

/* A language monitor reads the device ID on the port that a job is being
 * written to: the read comes between two writes, not after the stall. */
TEST_F(UsbPort, DeviceIdIsReadWhileAWriteWaitsForAStalledPrinter) {
  pl::ClockSetVirtual(true);
  DirectMonitor usb(u"usbmon.dll");
  ASSERT_NE(usb.m, nullptr);
  HANDLE port = nullptr;
  ASSERT_TRUE(usb.m->pfnOpenPort(usb.inst, const_cast<LPWSTR>(u"USB001"), &port));
  DOC_INFO_1W di{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_TRUE(usb.m->pfnStartDocPort(port, const_cast<LPWSTR>(u"P"), 1, 1, reinterpret_cast<LPBYTE>(&di)));
  printer.SetStalled(true);
  std::string data(100'000, 'j');
  auto writer = std::async(std::launch::async, [&] {
    DWORD wrote = 0;
    return usb.m->pfnWritePort(port, reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size()), &wrote) ? wrote : 0;
  });
  ASSERT_TRUE(pl::ClockWaitParked(1)) << "the write waits for the printer";
  auto read = std::async(std::launch::async, [&] {
    char id[2048] = {};
    DWORD got = 0;
    return usb.m->pfnGetPrinterDataFromPort(port, 0x16000C, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(id),
                                            sizeof id - 1, &got)
               ? std::string(id, got)
               : std::string("failed");
  });
  /* The guard is real time: the read must not need the stall to end. */
  EXPECT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "answered during the stall";
  printer.SetStalled(false);
  while (writer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    pl::ClockAdvanceToNextDeadline();
  }
  EXPECT_EQ(writer.get(), data.size());
  EXPECT_EQ(read.get(), printer.DeviceId());
  EXPECT_TRUE(usb.m->pfnEndDocPort(port));
  EXPECT_TRUE(usb.m->pfnClosePort(port));
  EXPECT_EQ(printer.Jobs().at(0).data, data);
}

}  // namespace
