// The spooler service as a real process under the service control
// manager, reached over RPC: the road, the routed printer data, a stop and
// a start with everything a client holds across them, and a user whose
// rights come from the connection, not from what it sends, and a client
// killed while it holds a handle, a job and a pending notification.
#include <cstring>
#include <fstream>

#include "child.h"
#include "service_fixture.h"

using namespace svctest;

namespace {

/* Stops the service through the manager: the stop is pending with the
 * service's wait hint, then it is stopped with exit code 0. */
void StopService() {
  SERVICE_STATUS st{};
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP, &st)) << GetLastError();
  EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_GT(st.dwWaitHint, 0u);
  st = Settled(SERVICE_STOPPED);
  ASSERT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(st.dwWin32ExitCode, 0u);
}

}  // namespace

/* The printer's change identifier ("ChangeID"), 0 when it cannot be read. */
static DWORD ChangeId(HANDLE printer) {
  DWORD type = 0, need = 0, id = 0;
  return GetPrinterDataW(printer, const_cast<LPWSTR>(u"ChangeID"), &type, reinterpret_cast<BYTE *>(&id), 4, &need) ==
                 ERROR_SUCCESS
             ? id
             : 0;
}

TEST_F(SpoolerService, RoadJobReachesThePrinterOverRpc) { roadtest::RunRoad(printer); }

TEST_F(SpoolerService, OneWriteLargerThanAFrameArrivesWhole) {
  HANDLE h = OpenRoad();
  const std::string data = roadtest::JobBytes(17u << 20); /* above the 16 MiB frame limit */
  DOC_INFO_1W d{const_cast<LPWSTR>(u"big"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d)), 0u);
  DWORD done = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char *>(data.data()), DWORD(data.size()), &done)) << GetLastError();
  EXPECT_EQ(done, data.size());
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 60000));
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].data == data);
  ClosePrinter(h);
}

TEST_F(SpoolerService, RoutedPrinterDataTravelsInAndOut) {
  HANDLE h = OpenRoad();
  struct Case {
    const char16_t *name; /* value name routed to the monitor      */
    DWORD result;         /* what GetPrinterData answers           */
    DWORD needed;         /* the size passed through               */
    const char *bytes;    /* the buffer's first bytes afterwards   */
    size_t n;             /* how many of them                      */
  };
  const Case cases[] = {
      {u"LM_Answer", ERROR_SUCCESS, 6, "4\0" "2\0\0\0", 6},
      {u"LM_Fail", ERROR_INVALID_DATA, 4, "-38", 4},          /* left by the monitor, also on failure */
      {u"NoSuchValue", ERROR_NOT_SUPPORTED, 0, "\xAB\xAB\xAB\xAB", 4}, /* untouched */
  };
  for (const Case &c : cases) {
    BYTE buf[16];
    std::memset(buf, 0xAB, sizeof buf);
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(c.name), &type, buf, sizeof buf, &needed), c.result);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(std::memcmp(buf, c.bytes, c.n), 0);
  }
  /* The change identifier is the service's own: a change made over RPC
   * gives the printer a new one. */
  const DWORD before = ChangeId(h);
  DWORD one = 1;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"V"), REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), 0u);
  EXPECT_NE(ChangeId(h), before);
  ClosePrinter(h);
}

TEST_F(SpoolerService, StopAndStartKeepJobsAndEndWhatClientsHeld) {
  HANDLE h = OpenRoad();
  const DWORD numbered = ChangeId(h);
  HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
  // A job queued on a paused printer, and one that is interrupted while it
  // goes out (the printer takes a little, then stops reading).
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
  const std::string queued = roadtest::JobBytes(300'000);
  roadtest::WriteJob(h, queued);
  DWORD flags = 0;
  ASSERT_EQ(WaitForSingleObject(change, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_NE(flags & PRINTER_CHANGE_ADD_JOB, 0u);

  StopService();
  // While stopped: every call fails with 1722; the notification is
  // signalled once and its FindNext fails.
  HANDLE other = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &other, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  DWORD need = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {never, change};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  CloseHandle(never);

  ASSERT_TRUE(Start());
  // Old handles name nothing; the queued job is still there and, once
  // the printer resumes, goes out whole.
  BYTE buf[4096];
  EXPECT_FALSE(GetPrinterW(h, 2, buf, sizeof buf, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ClosePrinter(h);
  h = OpenRoad();
  EXPECT_NE(ChangeId(h), numbered); /* a new start numbers afresh */
  EXPECT_EQ(roadtest::JobCount(h), 1);
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME)) << GetLastError();
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000));
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].data == queued);
  ClosePrinter(h);
}

TEST_F(SpoolerService, InterruptedJobStartsAgainFromByteZero) {
  HANDLE h = OpenRoad();
  // Some bytes arrive, then the printer stops reading and the service is
  // told to stop under the sender; the printer reads again so that the
  // port call under way can end within the stop's wait hint.
  const std::string data = StartSlowJob(h);
  printer.SetStalled(true);
  ClosePrinter(h);
  SERVICE_STATUS st{};
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(Settled(SERVICE_STOP_PENDING).dwCurrentState == SERVICE_STOP_PENDING ||
                Settled(SERVICE_STOPPED).dwCurrentState == SERVICE_STOPPED,
            true);
  printer.SetStalled(false);
  ASSERT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_FALSE(printer.Jobs().empty());
  EXPECT_LT(printer.Jobs()[0].data.size(), data.size());
  printer.SetStalled(false);
  printer.SetRoom(1 << 20);
  ASSERT_TRUE(Start());
  h = OpenRoad();
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000));
  auto jobs = printer.Jobs();
  ASSERT_GE(jobs.size(), 2u);
  EXPECT_TRUE(jobs.back().data == data) << "sent again whole, from byte 0";
  ClosePrinter(h);
}

namespace {

int Check(bool ok, const char *what) {
  if (!ok) {
    std::printf("refused check: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  }
  return ok ? 0 : 1;
}

}  // namespace

/* A plain user over RPC: refused what needs an administrator or another
 * user's job (args: its id, 0 for none), whatever it asks for. */
PL_CHILD_MAIN(rpc_user) {
  DWORD job = static_cast<DWORD>(std::strtoul(args.at(0).c_str(), nullptr, 10));
  int failures = 0;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  failures += Check(!OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, &all) &&
                        GetLastError() == ERROR_ACCESS_DENIED,
                    "all access refused");
  failures += Check(OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, nullptr) != FALSE, "use granted");
  failures += job == 0 ? 0
                       : Check(!SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE) &&
                                   GetLastError() == ERROR_ACCESS_DENIED,
                               "other user's job kept");
  ClosePrinter(h);
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Mine"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
  failures += Check(!AddMonitorW(nullptr, 2, (LPBYTE)&m) && GetLastError() == ERROR_ACCESS_DENIED, "monitor refused");
  failures += Check(!AddPortW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Port")) &&
                        GetLastError() == ERROR_ACCESS_DENIED,
                    "port refused");
  return failures;
}

/* The port monitor's AddPort runs in the service (without the caller's
 * window), and its port is listed. */
TEST_F(SpoolerService, AddPortRunsInTheService) {
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test Port"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
  ASSERT_TRUE(AddPortW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Port"))) << GetLastError();
  DWORD need = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumPortsW(nullptr, 1, buf.data(), need, &need, &count)) << GetLastError();
  bool listed = false;
  for (DWORD i = 0; i < count; ++i) {
    listed = listed || std::u16string(reinterpret_cast<PORT_INFO_1W *>(buf.data())[i].pName) == u"TEST3:";
  }
  EXPECT_TRUE(listed);
}

TEST_F(SpoolerService, UserRightsComeFromTheConnection) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test Port"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
  HANDLE h = OpenRoad();
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD job = roadtest::WriteJob(h, "admin's");
  pl::test::ChildResult r = pl::test::RunChild("rpc_user", {std::to_string(job)}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(roadtest::JobCount(h), 1);
  ClosePrinter(h);
}

/* Prints whether this process may administer the road's printer. */
PL_CHILD_MAIN(rpc_rights) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  BOOL ok = OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, &all);
  std::printf("administer=%d\n", ok ? 1 : 0);
  if (ok) {
    ClosePrinter(h);
  }
  return 0;
}

/* An administrator's process started lowered is a plain user to the
 * service: the lowering is seen from the process, not from its calls. */
TEST_F(SpoolerService, LoweredAdministratorIsAUser) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  /* The unprivileged child's group administers this machine. */
  ASSERT_TRUE(pl::SetProfileValue("Machine", "AdminGroup", "nogroup"));
  StopService();
  ASSERT_TRUE(Start());
  const struct {
    const char *lowered; /* PL_LIMITED_TOKEN of the child, or NULL */
    const char *expect;  /* what it prints                        */
  } cases[] = {{nullptr, "administer=1"}, {"1", "administer=0"}, {"0", "administer=1"}};
  for (const auto &c : cases) {
    if (c.lowered) {
      setenv(pl::kLimitedTokenEnv, c.lowered, 1);
    }
    pl::test::ChildResult r = pl::test::RunChild("rpc_rights", {}, {.unprivileged = true});
    unsetenv(pl::kLimitedTokenEnv);
    EXPECT_NE(r.output.find(c.expect), std::string::npos) << (c.lowered ? c.lowered : "-") << ": " << r.output;
  }
}

/* Holds a handle with a job half spooled and a notification pending at
 * the service, says so in the run folder, and waits to be killed. */
PL_CHILD_MAIN(dying_client) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, nullptr)) {
    return 1;
  }
  HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_JOB, 0, nullptr);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"half"), nullptr, nullptr};
  DWORD wrote = 0;
  if (change == INVALID_HANDLE_VALUE || !StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) ||
      !WritePrinter(h, const_cast<char *>("half a job"), 10, &wrote)) {
    return 2;
  }
  std::ofstream(pl::RootPath("run/dying.ready"));
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, INFINITE);
  return 3;
}

/* The service frees what a killed client held: its job is aborted (the
 * printer gets nothing), its handle and its pending notification closed. */
TEST_F(SpoolerService, KilledClientIsRunDown) {
  auto child = pl::test::RunChild("dying_client", {}, {.wait = false});
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/dying.ready")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* another process works */
  }
  ASSERT_TRUE(fs::exists(pl::RootPath("run/dying.ready"))) << pl::test::WaitChild(child, 1).output;
  HANDLE h = OpenRoad();
  EXPECT_EQ(roadtest::JobCount(h), 1);
  pl::test::KillChild(child);
  EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000)) << "the dead client's job stayed";
  EXPECT_TRUE(printer.Jobs().empty()) << "a job its client never ended was printed";
  /* The service still serves, and stops within its hint. */
  EXPECT_EQ(roadtest::JobCount(h), 0);
  ClosePrinter(h);
  StopService();
}

/* The road's job from this binary's build, as a client of whatever
 * service runs (the 32-bit tree's copy runs it against the 64-bit one). */
PL_CHILD_MAIN(road_client) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, nullptr)) {
    std::printf("open failed (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  /* The 32-bit structure comes back packed for this width. */
  DWORD need = 0;
  std::vector<BYTE> buf(8192);
  bool sized = !GetPrinterW(h, 2, nullptr, 0, &need) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
               GetPrinterW(h, 2, buf.data(), need, &need) &&
               std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pPortName) == u"USB001";
  DWORD job = roadtest::WriteJob(h, roadtest::JobBytes(roadtest::kJobBytes));
  bool gone = roadtest::WaitForJobs(h, 0, 30000);
  ClosePrinter(h);
  std::printf("sized=%d job=%u gone=%d\n", sized, static_cast<unsigned>(job), gone);
  return sized && job && gone ? 0 : 1;
}

TEST_F(SpoolerService, ThirtyTwoBitClientPrintsThroughTheSixtyFourBitService) {
  if (sizeof(void *) != 8) {
    GTEST_SKIP() << "run from the 64-bit tree";
  }
  /* This binary is build/native/bin/spoolsv_tests; the other tree's beside it. */
  fs::path other = roadtest::BinDir() / "../../m32/bin/spoolsv_tests";
  if (!fs::exists(other)) {
    GTEST_SKIP() << "the 32-bit tree is not built";
  }
  std::string cmd = "'" + fs::canonical(other).string() + "' --pl-child=road_client 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    out += line;
  }
  EXPECT_EQ(pclose(f), 0) << out;
  auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u) << out;
  EXPECT_TRUE(jobs[0].data == roadtest::JobBytes(roadtest::kJobBytes));
}
