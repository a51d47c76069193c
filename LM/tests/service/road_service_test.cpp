// The print road against the Spooler service: spoolsv under the machine's
// service control manager, reached over RPC, loads pdrvlm and sends the
// jobs of this process through it.
#include "lm_road.h"
#include "pl/identity.h"
#include "pl/scm.h"
#include "service_wait.h"

using namespace lmtest;

namespace {

/* Runs an installed program; its exit code (-1 when it did not start). */
int RunInstalled(const std::u16string &cmd) {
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

class LmRoadService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "installing the service needs an administrator";
    }
    for (const char *f : {"spoolsv", "kernel32.so", "advapi32.so", "rpcrt4.so", "spoolcore.so", "spoolsrv.so",
                          "winspool.so", "localspl.so"}) {
      fs::copy_file(BinDir() / f, SystemDir() / f, fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(r.AddPorts());
    ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
    ASSERT_EQ(RunInstalled(u"spoolsv -install"), 0);
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = m ? OpenServiceW(m, u"Spooler", SERVICE_ALL_ACCESS) : nullptr;
    ASSERT_TRUE(s && StartServiceW(s, 0, nullptr)) << GetLastError();
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    ASSERT_EQ(pl::test::WaitServiceState("Spooler", SERVICE_RUNNING, 30000).dwCurrentState, DWORD(SERVICE_RUNNING));
    r.AddPrinters();
  }
  void TearDown() override { pl::scm::ShutdownMachine(); }
  RoadPrinters r;
};

TEST_F(LmRoadService, NamedJobIsFramedByteForByte) { RoadNamedJob(r); }
TEST_F(LmRoadService, JobWithoutANameGetsOneGeneratedName) { RoadGeneratedName(r); }
TEST_F(LmRoadService, AnotherModelAndARawPortGetTheJobUnchanged) { RoadUnframed(r); }

}  // namespace
