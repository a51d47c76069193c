/*
 * service_fixture.h - the spooler service as a real process under the
 * service control manager of the test's machine root: the program and
 * the modules it loads installed into the system folder, the manager
 * booted, "Spooler" registered and started; the road's printer
 * (road.h) added through it.
 *
 * The test process itself is a plain client: its winspool reaches the
 * service over RPC (the default binding).
 */
#ifndef SPOOL_SERVICE_FIXTURE_H
#define SPOOL_SERVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "pl/identity.h"
#include "../road.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/scm.h"
#include "service_wait.h"
#include "simprinter_core.h"
#include "windows.h"
#include "winspool.h"

namespace svctest {

namespace fs = std::filesystem;

/* The service's status once it is `want`, or after a bounded wait. */
inline SERVICE_STATUS Settled(DWORD want) { return pl::test::WaitServiceState("Spooler", want, 30000); }

/* Starts the service (control 0) or sends it a control; the status the
 * manager answered in *st. */
inline bool Control(DWORD control, SERVICE_STATUS *st = nullptr) {
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = m ? OpenServiceW(m, u"Spooler", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS local{};
  bool ok = s && (control ? ControlService(s, control, st ? st : &local) : StartServiceW(s, 0, nullptr));
  if (s) {
    CloseServiceHandle(s);
  }
  if (m) {
    CloseServiceHandle(m);
  }
  return ok;
}

/* Runs an installed program's command line; its exit code (-1 when it
 * could not start). */
inline int RunInstalled(const std::u16string &cmd) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::u16string line = cmd;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

/* The road's printer, opened by this administrator with every right. */
inline HANDLE OpenRoad() {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, &all)) << GetLastError();
  return h;
}

class SpoolerService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "installing the service needs an administrator";
    }
    for (const char *f : {"spoolsv", "kernel32.so", "advapi32.so", "rpcrt4.so", "spoolcore.so", "spoolsrv.so",
                          "winspool.so"}) {
      fs::copy_file(roadtest::BinDir() / f, roadtest::SystemDir() / f, fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(road.Start());
    ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
    ASSERT_EQ(RunInstalled(u"spoolsv -install"), 0);
    ASSERT_TRUE(Start());
    roadtest::AddRoadPrinter();
  }
  void TearDown() override { pl::scm::ShutdownMachine(); }

  /* Queues a job of 3,000,000 bytes that the printer takes slowly (64 KB
   * of room) and waits until its first bytes arrived; answers its bytes. */
  std::string StartSlowJob(HANDLE h) {
    const std::string data = roadtest::JobBytes(3'000'000);
    printer.SetRoom(64 * 1024);
    roadtest::WriteJob(h, data);
    for (int i = 0; i < 3000 && (printer.Jobs().empty() || printer.Jobs()[0].data.empty()); ++i) {
      Sleep(10); /* another process sends */
    }
    return data;
  }

  /* Starts the service and waits until it runs. */
  static bool Start() { return Control(0) && Settled(SERVICE_RUNNING).dwCurrentState == SERVICE_RUNNING; }

  roadtest::UsbRoad road;                /* the printer on USB001   */
  simp::Printer &printer = road.printer; /* its device              */
};

}  // namespace svctest

#endif /* SPOOL_SERVICE_FIXTURE_H */
