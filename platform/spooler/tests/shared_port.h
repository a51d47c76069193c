/*
 * shared_port.h - one USB port shared by three printers, for the
 * in-process tests and the tests of the spooler service: the road's
 * printer (road.h) and "Partner" (the same driver, bidi on: both go
 * through one path, the test language monitor over the USB port
 * monitor), and "Plain" (bidi off: the port monitor's path alone).
 *
 * Each scenario takes a Pace: how the test waits until the sender is held
 * where the scenario wants it, lets time pass for a call that waits, and
 * lets the queue drain (the virtual clock in process, real time against
 * the service).
 */
#ifndef SPOOL_TESTS_SHARED_PORT_H
#define SPOOL_TESTS_SHARED_PORT_H

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "road.h"
#include "simprinter_core.h"
#include "windows.h"
#include "winspool.h"

namespace sharedport {

/* The road printer's partners on USB001. */
inline constexpr const char16_t *kPartner = u"Partner"; /* same path as the road's */
inline constexpr const char16_t *kPlain = u"Plain";     /* the port monitor alone  */
/* Bytes of the job that the stalled printer holds up: several of the
 * sender's pieces. */
inline constexpr size_t kLongJob = 4'000'000;
/* How long the test language monitor holds EndDocPort (ms), long enough
 * for a few calls against the real service. */
inline constexpr DWORD kEndWaitMs = 1000;

/* How a test drives the scenario's time. */
struct Pace {
  /* Returns once the sender is held at the test monitor's log line `mark`
   * (in the stalled write after "start <job>", or in EndDocPort's wait
   * after "endwait <job>"); false when it did not get there. */
  std::function<bool(const std::string &mark)> reach;
  /* Lets `ms` pass once `waiters` threads wait on the clock (the held
   * sender and a call that waits); real time passes by itself. */
  std::function<void(DWORD ms, size_t waiters)> pass;
  /* Lets the sender go on until the queue of h is empty; false if not. */
  std::function<bool(HANDLE h)> drain;
};

/* The test language monitor's log. */
inline std::string MonitorLog() {
  std::ifstream in(roadtest::HostPath(u"C:\\tstlm.log"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* Occurrences of `what` in the monitor's log. */
inline size_t LogCount(const std::string &what) {
  const std::string log = MonitorLog();
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
    ++n;
  }
  return n;
}

/* A value of the test language monitor's key. */
inline void SetMonitorValue(const char16_t *name, DWORD v) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4);
  RegCloseKey(k);
}

/* Adds Partner and Plain beside the road's printer (which must exist). */
inline void AddPartners() {
  using Row = std::pair<const char16_t *, DWORD>;
  for (const auto &[name, attributes] : {Row{kPartner, PRINTER_ATTRIBUTE_ENABLE_BIDI}, Row{kPlain, 0}}) {
    PRINTER_INFO_2W p{};
    p.Attributes = attributes;
    p.pPrinterName = const_cast<LPWSTR>(name);
    p.pPortName = const_cast<LPWSTR>(u"USB001");
    p.pDriverName = const_cast<LPWSTR>(u"Road Driver");
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
}

/* The printers, opened with every right. */
struct Printers {
  Printers() {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    using Open = std::pair<HANDLE *, const char16_t *>;
    for (const Open &o : {Open{&road, roadtest::kPrinter}, Open{&partner, kPartner}, Open{&plain, kPlain}}) {
      EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(o.second), o.first, &all)) << GetLastError();
    }
  }
  ~Printers() {
    for (HANDLE h : {road, partner, plain}) {
      ClosePrinter(h);
    }
  }
  HANDLE road = nullptr, partner = nullptr, plain = nullptr; /* the three printers */
};

/* GetPrinterDataW(h, "LM_Answer"): its result; an answer must be u"42". */
inline DWORD Ask(HANDLE h) {
  BYTE buf[16] = {};
  DWORD type = 0, need = 0;
  DWORD e = GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_Answer"), &type, buf, sizeof buf, &need);
  if (e == ERROR_SUCCESS) {
    EXPECT_EQ(need, 6u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf)), u"42");
  }
  return e;
}

/* The job's status (0xFFFFFFFF when it is not in the queue). */
inline DWORD JobStatus(HANDLE h, DWORD id) {
  std::vector<BYTE> b(4096);
  DWORD need = 0;
  return GetJobW(h, id, 1, b.data(), DWORD(b.size()), &need) ? reinterpret_cast<JOB_INFO_1W *>(b.data())->Status
                                                             : 0xFFFFFFFF;
}

/* The road's long job, spooled while the printer is stalled; answers its
 * id once the sender is held in the stalled write. */
inline DWORD StartStalledJob(simp::Printer &printer, const Printers &p, const Pace &pace, const std::string &data) {
  printer.SetStalled(true);
  const DWORD job = roadtest::WriteJob(p.road, data);
  EXPECT_TRUE(pace.reach("start " + std::to_string(job))) << MonitorLog();
  return job;
}

/* The stalled job goes on once the printer reads again and arrives byte
 * for byte, through the one path the sender opened. */
inline void EndStalledJob(simp::Printer &printer, const Printers &p, const Pace &pace, DWORD job,
                          const std::string &data) {
  EXPECT_EQ(roadtest::JobCount(p.road), 1) << "nothing left the queue";
  EXPECT_EQ(JobStatus(p.road, job) & (JOB_STATUS_PRINTING | JOB_STATUS_ERROR), DWORD(JOB_STATUS_PRINTING));
  printer.SetStalled(false);
  EXPECT_TRUE(pace.drain(p.road));
  const auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].data.size(), data.size());
  EXPECT_TRUE(jobs[0].data == data) << "byte for byte";
  EXPECT_EQ(LogCount("openex USB001"), 1u) << MonitorLog();
  EXPECT_EQ(LogCount("close"), 0u) << "the sender's path stayed open";
}

/* Routed calls for the partner, and for the printing printer itself, are
 * answered through the open path while the job's write is stalled. */
inline void RoutedCallsDuringAStalledSend(simp::Printer &printer, const Pace &pace) {
  Printers p;
  const std::string data = roadtest::JobBytes(kLongJob);
  const DWORD job = StartStalledJob(printer, p, pace, data);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Ask(p.partner), DWORD(ERROR_SUCCESS)) << "partner, call " << i;
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Ask(p.road), DWORD(ERROR_SUCCESS)) << "road, call " << i;
  }
  EXPECT_EQ(LogCount("data 0 LM_Answer"), 25u);
  EndStalledJob(printer, p, pace, job, data);
}

/* A routed call for a printer that needs another path waits for the send,
 * at most the spooler's bound, and fails with ERROR_BUSY; the job is
 * unharmed. */
inline void OtherPathIsBusyDuringASend(simp::Printer &printer, const Pace &pace, DWORD boundMs) {
  Printers p;
  const std::string data = roadtest::JobBytes(kLongJob);
  const DWORD job = StartStalledJob(printer, p, pace, data);
  auto busy = std::async(std::launch::async, [&] { return Ask(p.plain); });
  pace.pass(boundMs, 2);
  EXPECT_EQ(busy.get(), DWORD(ERROR_BUSY));
  EndStalledJob(printer, p, pace, job, data);
}

/* Jobs of the three printers in turn: the road's and the partner's
 * through one path (the monitor told each job's printer), then the plain
 * one's after the path changed; each arrives whole. */
inline void PathChangesBetweenJobs(simp::Printer &printer, const Pace &pace) {
  Printers p;
  const HANDLE order[] = {p.road, p.partner, p.plain};
  std::vector<std::string> sent;
  std::vector<DWORD> ids;
  for (size_t i = 0; i < 3; ++i) {
    sent.push_back(roadtest::JobBytes(100'000 + i));
    ids.push_back(roadtest::WriteJob(order[i], sent.back()));
  }
  for (HANDLE h : order) {
    EXPECT_TRUE(pace.drain(h));
  }
  const auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(jobs[i].data == sent[i]) << "job " << i;
  }
  const std::string log = MonitorLog();
  EXPECT_EQ(LogCount("openex USB001"), 1u) << log;
  EXPECT_NE(log.find("end " + std::to_string(ids[1])), std::string::npos) << log;
  EXPECT_EQ(log.find("start " + std::to_string(ids[2])), std::string::npos) << "the plain job passed no monitor";
  EXPECT_LT(log.find("end " + std::to_string(ids[1])), log.find("close")) << log;
}

/* While the sender is in EndDocPort: a routed call on its path is
 * answered at once, before and after a printer's edit asked to close the
 * path (which waits for the end); a routed call that needs the other path
 * waits for the end too and then gets the port monitor's own answer; the
 * job ends whole. */
inline void PathChangesWaitForEndDocPort(simp::Printer &printer, const Pace &pace) {
  SetMonitorValue(u"EndWait", kEndWaitMs);
  Printers p;
  const std::string data = roadtest::JobBytes(200'000);
  const DWORD job = roadtest::WriteJob(p.road, data);
  ASSERT_TRUE(pace.reach("endwait " + std::to_string(job))) << MonitorLog();
  EXPECT_EQ(Ask(p.road), DWORD(ERROR_SUCCESS));
  PRINTER_INFO_5W five{nullptr, const_cast<LPWSTR>(u"USB001"), 0, 0, 0};
  EXPECT_TRUE(SetPrinterW(p.partner, 5, reinterpret_cast<LPBYTE>(&five), 0)) << GetLastError();
  EXPECT_EQ(Ask(p.road), DWORD(ERROR_SUCCESS)) << "the path marked to close still serves";
  auto other = std::async(std::launch::async, [&] { return Ask(p.plain); });
  pace.pass(kEndWaitMs, 2);
  EXPECT_EQ(other.get(), DWORD(ERROR_INVALID_PARAMETER)) << "the USB monitor's answer";
  EXPECT_TRUE(pace.drain(p.road));
  const auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].data == data);
  const std::string log = MonitorLog();
  const size_t end = log.find("end " + std::to_string(job));
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(end, log.find("close")) << log;
}

}  // namespace sharedport

#endif /* SPOOL_TESTS_SHARED_PORT_H */
