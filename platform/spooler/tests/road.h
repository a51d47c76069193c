/*
 * road.h - the print road's test, shared by the in-process tests and the
 * tests of the spooler service: a USB port with the simulated printer, the
 * test language monitor, a driver naming it and a printer through it; a
 * RAW job written in pieces of 1,000,000 bytes and a remainder, which must
 * reach the printer byte for byte and leave the queue once the monitor
 * reported the last page ejected.
 */
#ifndef SPOOL_TESTS_ROAD_H
#define SPOOL_TESTS_ROAD_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module_stub.h"
#include "pl/path.h"
#include "pl/root.h"
#include "simprinter_core.h"
#include "windows.h"
#include "winspool.h"

namespace roadtest {

namespace fs = std::filesystem;

/* The printer of the road. */
inline constexpr const char16_t *kPrinter = u"Road";
/* Bytes of the road's job: two full pieces and a remainder. */
inline constexpr size_t kPiece = 1'000'000;
inline constexpr size_t kJobBytes = 2 * kPiece + 123'457;

inline std::string HostPath(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err)) << err;
  return h;
}

inline fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* The host folder of C:\Windows\System32. */
inline fs::path SystemDir() {
  WCHAR sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  fs::path dir = HostPath(std::u16string(sys, n));
  fs::create_directories(dir);
  return dir;
}

/* Copies the port monitors and the test monitors into the system folder. */
inline void InstallMonitors() {
  for (const char *f : {"usbmon.so", "tcpmon.so"}) {
    fs::copy_file(BinDir() / f, SystemDir() / f, fs::copy_options::overwrite_existing);
  }
  for (const char *m : {"tstlm.so", "tstpm.so"}) {
    fs::copy_file(BinDir() / "testmods" / m, SystemDir() / m, fs::copy_options::overwrite_existing);
  }
}

/* One row of the layer's USB device table: port's device is the socket
 * file in the run folder. */
inline void AddUsbDevice(const char16_t *port, const char16_t *socket, DWORD present = 1) {
  HKEY k;
  std::u16string path = std::u16string(u"SOFTWARE\\PlatformLayer\\UsbPrinters\\") + port;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD number = 1;
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
  RegSetValueExW(k, u"DevicePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(socket),
                 DWORD((std::char_traits<char16_t>::length(socket) + 1) * 2));
  RegSetValueExW(k, u"Location", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"Port 1"), 14);
  RegSetValueExW(k, u"Present", 0, REG_DWORD, reinterpret_cast<BYTE *>(&present), 4);
  RegCloseKey(k);
}

/* The simulated printer on USB001 and the monitors in the system folder
 * (before the spooler first starts). */
struct UsbRoad {
  simp::Printer printer;                                        /* the device   */
  simp::UsbServer usb{printer, pl::RootPath("run/usb001.sock")}; /* its socket */
  bool Start() {
    fs::create_directories(pl::RootPath("run"));
    if (!usb.Start()) {
      return false;
    }
    AddUsbDevice(u"USB001", u"usb001.sock");
    InstallMonitors();
    return true;
  }
  ~UsbRoad() { usb.Stop(); }
};

/* The test language monitor, a driver naming it and the printer on
 * USB001 through it (bidi on). */
inline void AddRoadPrinter() {
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test LM"), nullptr, const_cast<LPWSTR>(u"tstlm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
  BYTE dirBuf[1024];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dirBuf, sizeof dirBuf, &need)) << GetLastError();
  const std::u16string dir(reinterpret_cast<const WCHAR *>(dirBuf));
  fs::create_directories(HostPath(dir));
  for (const char16_t *f : {u"TSTDRV.DLL", u"TSTDRV.DAT", u"TSTUI.DLL"}) {
    std::ofstream(HostPath(dir + u"\\" + f), std::ios::binary) << pl::test::ModuleStub();
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"Road Driver");
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  d.pMonitorName = const_cast<LPWSTR>(u"Test LM");
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  PRINTER_INFO_2W p{};
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.pPrinterName = const_cast<LPWSTR>(kPrinter);
  p.pPortName = const_cast<LPWSTR>(u"USB001");
  p.pDriverName = const_cast<LPWSTR>(u"Road Driver");
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
}

/* Job bytes that show a shifted or repeated piece. */
inline std::string JobBytes(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    data[i] = static_cast<char>(i * 7 + (i >> 9));
  }
  return data;
}

/* Jobs on the printer h has open (-1 when the query failed). */
inline long JobCount(HANDLE h) {
  DWORD need = 0, count = 0;
  std::vector<BYTE> buf(64 * 1024);
  if (!EnumJobsW(h, 0, 1000, 1, buf.data(), DWORD(buf.size()), &need, &count)) {
    return -1;
  }
  return static_cast<long>(count);
}

/* Waits, on a job-change notification together with another event, until
 * the printer's queue holds `want` jobs; false after timeoutMs. */
inline bool WaitForJobs(HANDLE h, long want, DWORD timeoutMs) {
  HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_JOB, 0, nullptr);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (change == INVALID_HANDLE_VALUE || !never) {
    return false;
  }
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  bool ok = false;
  while (!(ok = JobCount(h) == want) && GetTickCount64() < end) {
    HANDLE both[2] = {never, change};
    /* Short waits: a change between the count and the wait is not lost,
     * since the event stays set until FindNext. */
    if (WaitForMultipleObjects(2, both, FALSE, 200) == WAIT_OBJECT_0 + 1) {
      DWORD flags = 0;
      FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr);
    }
  }
  FindClosePrinterChangeNotification(change);
  CloseHandle(never);
  return ok;
}

/* Writes data as one RAW job, in pieces of at most kPiece bytes. */
inline DWORD WriteJob(HANDLE h, const std::string &data) {
  DOC_INFO_1W d{const_cast<LPWSTR>(u"road job"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  EXPECT_NE(job, 0u) << GetLastError();
  for (size_t at = 0; at < data.size(); at += kPiece) {
    DWORD n = static_cast<DWORD>(std::min(kPiece, data.size() - at)), done = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char *>(data.data() + at), n, &done)) << GetLastError();
    EXPECT_EQ(done, n);
  }
  EXPECT_TRUE(EndDocPrinter(h)) << GetLastError();
  return job;
}

/* The road: the job reaches the printer byte for byte and leaves the
 * queue after the monitor's LAST_PAGE_EJECTED. */
inline void RunRoad(simp::Printer &printer) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) << GetLastError();
  const std::string data = JobBytes(kJobBytes);
  DWORD job = WriteJob(h, data);
  EXPECT_TRUE(WaitForJobs(h, 0, 30000)) << "the job left the queue";
  /* The monitor saw the job end (where it reports the eject). */
  std::ifstream log(HostPath(u"C:\\tstlm.log"));
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("end " + std::to_string(job)), std::string::npos) << text;
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].data.size(), data.size());
  EXPECT_TRUE(jobs[0].data == data) << "byte for byte";
  ClosePrinter(h);
}

}  // namespace roadtest

#endif /* SPOOL_TESTS_ROAD_H */
