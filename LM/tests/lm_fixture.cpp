/*
 * lm_fixture.cpp - the language monitor tests' shared fixture.
 */
#include "lm_fixture.h"

#include <chrono>
#include <fstream>

#include "pl/path.h"
#include "pl/root.h"

namespace lmtest {

void InstallModule(const char *file, const char *sub) {
  /* Once per root: copying over a module that is loaded would change its
   * mapped pages under the process. */
  fs::copy_file(BinDir() / sub / file, SystemDir() / file, fs::copy_options::skip_existing);
}

void InstallDriver(const std::u16string &name, const char16_t *monitor) {
  BYTE dirBuf[1024];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dirBuf, sizeof dirBuf, &need)) << GetLastError();
  const std::u16string dir(reinterpret_cast<const WCHAR *>(dirBuf));
  fs::create_directories(HostPath(dir));
  for (const char16_t *f : {u"LMDRV.DLL", u"LMDRV.DAT", u"LMUI.DLL"}) {
    fs::copy_file(BinDir() / "testmods" / "tstui.so", HostPath(dir + u"\\" + f), fs::copy_options::overwrite_existing);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(name.c_str());
  d.pDriverPath = const_cast<LPWSTR>(u"LMDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"LMDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"LMUI.DLL");
  d.pMonitorName = const_cast<LPWSTR>(monitor);
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

HANDLE AddPrinter(const std::u16string &name, const std::u16string &port, const std::u16string &driver,
                  DWORD attributes) {
  PRINTER_INFO_2W p{};
  p.Attributes = attributes;
  p.pPrinterName = const_cast<LPWSTR>(name.c_str());
  p.pPortName = const_cast<LPWSTR>(port.c_str());
  p.pDriverName = const_cast<LPWSTR>(driver.c_str());
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
}

void AddRawPort(const char16_t *port, DWORD number) {
  HKEY k;
  std::u16string path =
      std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\") + port;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD protocol = 1, version = 1;
  RegSetValueExW(k, u"Protocol", 0, REG_DWORD, reinterpret_cast<BYTE *>(&protocol), 4);
  RegSetValueExW(k, u"Version", 0, REG_DWORD, reinterpret_cast<BYTE *>(&version), 4);
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
  for (auto [n, v] : {std::pair{u"HostName", u"localhost"}, std::pair{u"IPAddress", u"127.0.0.1"}}) {
    RegSetValueExW(k, n, 0, REG_SZ, reinterpret_cast<const BYTE *>(v),
                   DWORD((std::char_traits<char16_t>::length(v) + 1) * 2));
  }
  RegCloseKey(k);
}

void MakeSuiteDriver(const std::u16string &driver) {
  HKEY k = nullptr;
  const std::u16string key = u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\" + driver + u"\\Status Variables";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

UsbPrinter::UsbPrinter(const char16_t *p, const char *s) : port(p), socket(s) {
  printer.SetModel("Orvanex", kModel);
}

UsbPrinter::~UsbPrinter() {
  if (usb) {
    usb->Stop();
  }
}

bool UsbPrinter::Start() {
  fs::create_directories(pl::RootPath("run"));
  usb = std::make_unique<simp::UsbServer>(printer, pl::RootPath("run/" + socket));
  if (!usb->Start()) {
    return false;
  }
  std::u16string wide(socket.begin(), socket.end());
  AddUsbDevice(port.c_str(), wide.c_str());
  return true;
}

Road::Road() = default;

bool Road::Start() {
  if (!usb001.Start()) {
    return false;
  }
  for (const char *m : {"pdrvlm.so", "usbmon.so", "tcpmon.so"}) {
    InstallModule(m);
  }
  return true;
}

void Road::AddMonitorAndPrinter() {
  MONITOR_INFO_2W m{const_cast<LPWSTR>(kMonitorName), nullptr, const_cast<LPWSTR>(u"pdrvlm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
  InstallDriver(kDriverName, kMonitorName);
  HANDLE h = AddPrinter(kPrinter, u"USB001", kDriverName, PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
}

DWORD WriteJob(HANDLE h, const std::string &data, const char16_t *doc) {
  DOC_INFO_1W d{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  EXPECT_NE(job, 0u) << GetLastError();
  DWORD done = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char *>(data.data()), DWORD(data.size()), &done)) << GetLastError();
  EXPECT_EQ(done, data.size());
  EXPECT_TRUE(EndDocPrinter(h)) << GetLastError();
  return job;
}

bool WaitForJobs(HANDLE h, long want, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 10) {
    if (JobCount(h) == want) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the spooler's sender works */
  }
  return false;
}

bool WaitForConnections(const simp::Printer &printer, size_t n, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 10) {
    size_t closed = 0;
    for (const simp::Connection &c : printer.Connections()) {
      closed += !c.open && !c.bytes.empty();
    }
    if (closed >= n) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the printer's own thread */
  }
  return false;
}

std::string RawCapture(const simp::Printer &printer) {
  std::string all;
  for (const simp::Connection &c : printer.Connections()) {
    if (!c.open) {
      all += c.bytes;
    }
  }
  return all;
}

AutoClock::AutoClock() {
  pl::ClockSetVirtual(true, 1000000);
  th_ = std::thread([this] {
    while (!stop_) {
      if (!pl::ClockAdvanceToNextDeadline(UINT64_MAX, 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); /* nothing parked yet */
      }
    }
  });
}

AutoClock::~AutoClock() {
  stop_ = true;
  th_.join();
  pl::ClockSetVirtual(false);
}

}  // namespace lmtest
