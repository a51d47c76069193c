// The Spooler service killed (SIGKILL) under the service control manager,
// at a random point of a seeded schedule (kill.h): once while a job is
// being spooled beside a queued one, once while a job is being sent.
// After the restart the queued job is there and goes out whole, the
// half-spooled one is gone (its writer's connection died with the
// service), the interrupted one is sent again from byte 0, and the spool
// folder holds nothing that no job owns.
#include <filesystem>
#include <set>

#include "kill.h"
#include "service_fixture.h"

using namespace svctest;

namespace {

/* Kills the service and starts it again. */
void KillAndRestart() {
  int pid = pl::test::ProcessOfProgram(roadtest::SystemDir() / "spoolsv");
  ASSERT_NE(pid, 0);
  pl::test::KillProcess(pid);
  ASSERT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(Control(0));
  ASSERT_EQ(Settled(SERVICE_RUNNING).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

/* The ids of the jobs on h's printer. */
std::set<DWORD> JobIds(HANDLE h) {
  std::set<DWORD> ids;
  std::vector<BYTE> buf(64 * 1024);
  DWORD need = 0, count = 0;
  if (EnumJobsW(h, 0, 1000, 1, buf.data(), DWORD(buf.size()), &need, &count)) {
    const JOB_INFO_1W *j = reinterpret_cast<const JOB_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) ids.insert(j[i].JobId);
  }
  return ids;
}

/* Files of the spool folder that no job of `ids` owns (a job owns its
 * NNN.SPL and NNN.SHD). */
std::vector<std::string> Strays(const std::set<DWORD> &ids) {
  std::vector<std::string> out;
  WCHAR sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(roadtest::HostPath(std::u16string(sys) + u"\\spool\\PRINTERS"), ec)) {
    const std::string name = e.path().filename().string();
    const std::string stem = e.path().stem().string(), ext = e.path().extension().string();
    bool owned = (ext == ".SPL" || ext == ".SHD") && !stem.empty() &&
                 stem.find_first_not_of("0123456789") == std::string::npos && ids.count(DWORD(std::stoul(stem)));
    if (!owned) out.push_back(name);
  }
  return out;
}

}  // namespace

TEST_F(SpoolerService, KilledWhileSpoolingKeepsTheQueuedJobAndLeavesNothingBehind) {
  pl::test::KillSchedule schedule(1);
  HANDLE h = OpenRoad();
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
  const std::string queued = roadtest::JobBytes(300'000);
  roadtest::WriteJob(h, queued);
  ASSERT_TRUE(roadtest::WaitForJobs(h, 1, 10000));
  // A second job being spooled, in pieces, when the service dies.
  HANDLE w = OpenRoad();
  DOC_INFO_1W d{const_cast<LPWSTR>(u"half"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(w, 1, reinterpret_cast<LPBYTE>(&d)), 0u) << GetLastError();
  const std::string piece = roadtest::JobBytes(64 * 1024);
  const int pieces = schedule.Pick(1, 40);
  for (int i = 0; i < pieces; ++i) {
    DWORD done = 0;
    ASSERT_TRUE(WritePrinter(w, const_cast<char *>(piece.data()), DWORD(piece.size()), &done));
  }
  KillAndRestart();
  ClosePrinter(w);
  ClosePrinter(h);
  h = OpenRoad();
  std::set<DWORD> ids = JobIds(h);
  EXPECT_EQ(ids.size(), 1u) << "the queued job stays, the half-spooled one is gone";
  EXPECT_EQ(Strays(ids), std::vector<std::string>{});
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME)) << GetLastError();
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000));
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].data == queued) << "whole";
  EXPECT_EQ(Strays({}), std::vector<std::string>{});
  ClosePrinter(h);
}

TEST_F(SpoolerService, KilledWhileSendingSendsTheJobAgainWhole) {
  pl::test::KillSchedule schedule(1);
  HANDLE h = OpenRoad();
  const std::string data = StartSlowJob(h);
  schedule.Sleep(0, 200);
  KillAndRestart();
  printer.SetRoom(1 << 20);
  ClosePrinter(h);
  h = OpenRoad();
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000));
  auto jobs = printer.Jobs();
  ASSERT_GE(jobs.size(), 1u);
  EXPECT_TRUE(jobs.back().data == data) << "sent again whole, from byte 0";
  EXPECT_EQ(Strays({}), std::vector<std::string>{});
  ClosePrinter(h);
}
