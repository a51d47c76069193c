/*
 * lm_bench.h - what the language monitor's benchmarks share: an
 * in-memory port monitor (every write taken whole into a ring, reads
 * handed out from a script, a device ID answered) and the monitor, its
 * code linked in, started in a fresh machine root with ports opened for
 * the queue "Bench" of the supported driver: USB001 over that port
 * monitor, or another port over a real one (usbmon).
 */
#ifndef BENCH_LM_BENCH_H
#define BENCH_LM_BENCH_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>

#include "bench_printer.h"
#include "bench_support.h"
#include "lm.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "simprinter_core.h"

namespace lmbench {

/* The whole device ID of a printer of the supported model, its status
 * block in "STS:" too: one the monitor identifies. */
inline std::string SupportedDeviceId() {
  simp::Printer p;
  p.SetModel("Orvanex", "Lumava VL620 k");
  return p.DeviceId();
}

/* The in-memory port monitor's state. */
struct MemPort {
  std::vector<BYTE> ring = std::vector<BYTE>(8 * 1024 * 1024); /* where writes go           */
  size_t written = 0;                                         /* how far into the ring      */
  std::string deviceId = SupportedDeviceId();                 /* its answer                 */
  std::string replies;                                        /* what reads hand out        */
  size_t read = 0;                                            /* how far they got           */
  int port = 0;                                               /* its port's handle points here */
};
inline MemPort &Mem() {
  static MemPort m;
  return m;
}

inline BOOL WINAPI MemOpenPort(HANDLE, LPWSTR, PHANDLE out) {
  *out = &Mem().port;
  return TRUE;
}
inline BOOL WINAPI MemStartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
inline BOOL WINAPI MemEndDocPort(HANDLE) { return TRUE; }
inline BOOL WINAPI MemClosePort(HANDLE) { return TRUE; }
inline BOOL WINAPI MemWritePort(HANDLE, LPBYTE buf, DWORD cb, LPDWORD written) {
  MemPort &m = Mem();
  if (m.written + cb > m.ring.size()) {
    m.written = 0;
  }
  std::memcpy(m.ring.data() + m.written, buf, cb);
  m.written += cb;
  *written = cb;
  return TRUE;
}
inline BOOL WINAPI MemReadPort(HANDLE, LPBYTE buf, DWORD cb, LPDWORD read) {
  MemPort &m = Mem();
  *read = DWORD(std::min<size_t>(cb, m.replies.size() - m.read));
  std::memcpy(buf, m.replies.data() + m.read, *read);
  m.read += *read;
  return TRUE;
}
inline BOOL WINAPI MemGetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD cb, LPDWORD got) {
  const std::string &id = Mem().deviceId;
  *got = DWORD(std::min<size_t>(cb, id.size()));
  std::memcpy(out, id.data(), *got);
  return TRUE;
}
inline MONITOR2 &MemMonitor() {
  static MONITOR2 m = [] {
    MONITOR2 t{};
    t.cbSize = sizeof t;
    t.pfnOpenPort = MemOpenPort;
    t.pfnStartDocPort = MemStartDocPort;
    t.pfnWritePort = MemWritePort;
    t.pfnReadPort = MemReadPort;
    t.pfnEndDocPort = MemEndDocPort;
    t.pfnClosePort = MemClosePort;
    t.pfnGetPrinterDataFromPort = MemGetPrinterDataFromPort;
    return t;
  }();
  return m;
}

inline LONG WINAPI NoKey(HANDLE, LPCWSTR, REGSAM, PHANDLE, HANDLE) { return ERROR_FILE_NOT_FOUND; }

/* The queue "Bench" of the supported driver on USB001 in the spooler of
 * this process (the monitor keeps a client for each printer the spooler
 * lists on the port); false when the spooler refuses. */
inline bool AddBenchQueue() {
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path sys = pl::RootPath("drives/c/Windows/System32");
  std::error_code ec;
  std::filesystem::create_directories(sys, ec);
  std::filesystem::copy_file(bin / "usbmon.so", sys / "usbmon.so", std::filesystem::copy_options::overwrite_existing,
                             ec);
  AddUsbRow(1);
  if (!AddStubDriver(u"QV Lumava VL620 k", nullptr)) {
    return false;
  }
  PRINTER_INFO_2W p{};
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.pPrinterName = const_cast<LPWSTR>(u"Bench");
  p.pPortName = const_cast<LPWSTR>(u"USB001");
  p.pDriverName = const_cast<LPWSTR>(u"QV Lumava VL620 k");
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (h) {
    ClosePrinter(h);
  }
  return h != nullptr;
}

/* The monitor started (once) in a fresh machine root with the spooler in
 * process and its queue "Bench"; its table, and its handle in *monitor. */
inline LPMONITOR2 Monitor(HANDLE *monitor) {
  static HANDLE handle = nullptr;
  static LPMONITOR2 table = [] {
    pl::bench::UseFreshRoot();
    pl::SpoolerUseInProcess();
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    if (!AddBenchQueue()) {
      std::fprintf(stderr, "bench: the queue Bench could not be added (%u)\n", unsigned(GetLastError()));
    }
    static MONITORREG reg = {sizeof(MONITORREG), nullptr, NoKey,   nullptr, nullptr, nullptr,
                             nullptr,            nullptr, nullptr, nullptr, nullptr};
    static MONITORINIT init{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(1), reinterpret_cast<HANDLE>(1), &reg, TRUE,
                            nullptr};
    return InitializePrintMonitor2(&init, &handle);
  }();
  *monitor = handle;
  return table;
}

/* `port` opened for "Bench" over the port monitor `under` (its monitor
 * handle `underHandle`); the monitor's port handle (NULL on failure). */
inline HANDLE OpenPort(const char16_t *port, LPMONITOR2 under, HANDLE underHandle) {
  HANDLE monitor = nullptr, h = nullptr;
  LPMONITOR2 lm = Monitor(&monitor);
  std::u16string name = port, printer = u"Bench";
  return lm->pfnOpenPortEx(monitor, underHandle, name.data(), printer.data(), &h, under) ? h : nullptr;
}

/* The monitor started and USB001 opened over the in-memory port monitor;
 * its table in *lm. */
inline HANDLE StartMonitor(LPMONITOR2 *lm) {
  HANDLE monitor = nullptr;
  *lm = Monitor(&monitor);
  return OpenPort(u"USB001", &MemMonitor(), nullptr);
}

}  // namespace lmbench

#endif /* BENCH_LM_BENCH_H */
