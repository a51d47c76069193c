/*
 * lm_fixture.h - what the language monitor's tests share (and the tests
 * of the status decoding and the status threads will reuse): the names of
 * the monitor, driver and model; the road fixture (pdrvlm registered as
 * the monitor, the test driver module installed as the supported driver
 * naming it, a bidi printer on USB001 attached to a simulated printer of
 * the supported model); the job bytes the monitor frames a job with,
 * written out literally; spooler queue helpers; and a driver of the
 * virtual clock for calls that wait.
 *
 * Nothing here links the monitor's code: the road loads pdrvlm by name
 * through the spooler, in this process or in the Spooler service.
 */
#ifndef LM_TESTS_LM_FIXTURE_H
#define LM_TESTS_LM_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pl/clock.h"
#include "simprinter_core.h"
#include "tests/road.h"
#include "windows.h"
#include "winspool.h"

namespace lmtest {

namespace fs = std::filesystem;

/* The monitor's registered name, its driver, and the model it frames. */
inline constexpr const char16_t *kMonitorName = u"Statvane Language Monitor for QV Lumava VL620 k";
inline constexpr const char16_t *kDriverName = u"QV Lumava VL620 k";
inline constexpr const char *kModel = "Lumava VL620 k";
/* The road's printer on USB001. */
inline constexpr const char16_t *kPrinter = u"Lumava";

/* ---- framing bytes, as the printer must receive them ---- */
inline const std::string kUel = "\x1b%-12345X";
/* The monitor's header for job name `name`. */
inline std::string Header(const std::string &name) {
  return kUel + "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n" +
         "@PJL JOB NAME=\"" + name + "\"\r\n";
}
/* Its trailer for `name`. */
inline std::string Trailer(const std::string &name) { return "@PJL EOJ NAME=\"" + name + "\"\r\n" + kUel; }
/* A driver's job: UEL, a JOBATTR line naming "@JCID=" (none when id is
 * NULL), the language line, page data, and the UEL that ends it. */
inline std::string DriverJob(const char *id, const std::string &pages, const char *language = "KRDL") {
  std::string j = kUel + "@PJL JOB MODE=PRINTER\n";
  if (id) {
    j += std::string("@PJL SET JOBATTR=\"@JCID=") + id + "\"\n";
  }
  return j + "@PJL ENTER LANGUAGE=" + language + "\n" + pages + kUel;
}

/* ---- the machine root (the spooler road's helpers, and more) ---- */
using roadtest::AddUsbDevice;
using roadtest::BinDir;
using roadtest::HostPath;
using roadtest::JobCount;
using roadtest::SystemDir;
/* Copies a module of the build's bin folder (or its `sub` folder) into the
 * system folder (once: a module already there is kept). */
void InstallModule(const char *file, const char *sub = "");
/* Driver `name` with the test driver module as its three files (naming
 * `monitor`, or none). */
void InstallDriver(const std::u16string &name, const char16_t *monitor);
/* Printer `name` on `port`; answers its handle (NULL on failure). */
HANDLE AddPrinter(const std::u16string &name, const std::u16string &port, const std::u16string &driver,
                  DWORD attributes);
/* A standard TCP/IP RAW port to 127.0.0.1:number. */
void AddRawPort(const char16_t *port, DWORD number);
/* Makes `driver` one of the status suite's: its key under the suite's
 * Printers key, with a "Status Variables" subkey. */
void MakeSuiteDriver(const std::u16string &driver = kDriverName);

/* A simulated printer on a USB port: its device and its socket
 * (run/<socket>), attached as the port's device row. */
struct UsbPrinter {
  UsbPrinter(const char16_t *port, const char *socket);
  ~UsbPrinter();
  bool Start(); /* listens and attaches; false when the socket cannot be made */
  simp::Printer printer;              /* the device        */
  std::unique_ptr<simp::UsbServer> usb; /* its socket        */
  std::u16string port;                /* "USB001"          */
  std::string socket;                 /* file name in run/ */
};

/* The road: pdrvlm, usbmon and tcpmon in the system folder, a printer of
 * the supported model on USB001; AddMonitorAndPrinter then registers the
 * monitor, the driver naming it and the bidi printer through winspool
 * (the spooler in this process, or the Spooler service once it runs). */
struct Road {
  Road();
  bool Start();
  void AddMonitorAndPrinter();
  UsbPrinter usb001{u"USB001", "usb001.sock"}; /* the printer of the supported model */
};

/* ---- the queue ---- */
/* Writes `data` as one RAW job through printer handle h; its id. */
DWORD WriteJob(HANDLE h, const std::string &data, const char16_t *doc = u"road job");
/* Waits (real time, bounded) until the queue of h holds `want` jobs. */
bool WaitForJobs(HANDLE h, long want, DWORD timeoutMs);
/* Waits (real time, bounded) until `printer` has `n` closed connections. */
bool WaitForConnections(const simp::Printer &printer, size_t n, DWORD timeoutMs);
/* The bytes of the closed connections of `printer`, in order. */
std::string RawCapture(const simp::Printer &printer);

/* ---- the virtual clock ---- */
/* While alive, virtual time moves on to the next deadline whenever every
 * thread that waits on the clock is parked: calls that wait 1000 ms do not
 * take 1000 ms.  Tests that must hold a deadline off drive the clock
 * themselves instead. */
class AutoClock {
 public:
  AutoClock();
  ~AutoClock();

 private:
  std::atomic<bool> stop_{false};
  std::thread th_;
};

}  // namespace lmtest

#endif /* LM_TESTS_LM_FIXTURE_H */
