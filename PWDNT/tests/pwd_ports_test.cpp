/*
 * pwd_ports_test.cpp - shared ports and monitor duty as scenario tables
 * over the spooler in this process: queues of two suite drivers (two
 * models) on the test port monitor's ports, the test language monitor in
 * front of them (its call log shows the verbs it was sent, its answer
 * table answers "Suspend"), the real server.  Each row names its queues,
 * an event (what the device or another client wrote, then the handler
 * the watch thread runs for it), and the roles, port-access bits,
 * statuses and verbs that follow.  The power queries follow.
 */
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "pl/path.h"
#include "pl/identity.h"
#include "pl/utf.h"
#include "support.h"

namespace pwdtest {
namespace {

using pwd::G;

constexpr const char *kOtherDriver = "QV Other Driver";
constexpr const char *kModel1 = "QV M1"; /* the suite driver's model */
constexpr const char *kModel2 = "QV M2"; /* the other driver's       */
constexpr const char16_t *kMonitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM";
constexpr DWORD kBidi = PRINTER_ATTRIBUTE_ENABLE_BIDI;
constexpr DWORD kAny = ~0u; /* not checked */

void SetKey(const std::string &key, const char *name, DWORD type, const void *data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS)
      << key;
  if (name) {
    RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size);
  }
  RegCloseKey(k);
}

/* The verbs the monitor was sent, in order. */
std::vector<std::string> Verbs() {
  std::string host;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(u"C:\\tstlm.log", &host, &err));
  std::ifstream in(host);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    for (const char *v : {pwd::kVerbWakeUp, pwd::kVerbStopPolling, pwd::kVerbSuspend}) {
      if (line == std::string("data 0 ") + v) {
        out.push_back(v);
      }
    }
  }
  return out;
}

void ClearVerbs() {
  std::string host;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(u"C:\\tstlm.log", &host, &err));
  std::ofstream(host, std::ios::trunc);
}

/* The monitor's answer to a verb (its answer table). */
void Answer(const char *verb, LONG v) {
  const std::string key = pl::Utf16ToUtf8(kMonitorKey) + "\\Answers";
  SetKey(key, verb, REG_BINARY, &v, 4);
}

/* One queue of a scenario. */
struct Queue {
  const char *name;
  const char *driver;
  const char *port;
  DWORD attributes;
  DWORD lmFunction; /* the LMFunction item before the watch starts   */
  DWORD cp;         /* CompulsivePolling before the watch starts      */
};

/* What a queue shows after the event. */
struct Expect {
  const char *name;
  int32_t role;
  int access;        /* SpoolerStatus bit 4: 1, 0, or -1 not checked */
  DWORD word1;       /* PrinterStatus word 1, or kAny                 */
  DWORD ext;         /* PrinterExtStatus, or kAny                     */
  const char *model; /* PrinterModel, or nullptr                      */
  int statusReg;     /* holds the status registration: 1, 0, -1 any   */
};

class PwdPorts : public WatcherTest {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding monitors needs an administrator";
    }
    WatcherTest::SetUp();
    srmtest::InstallSystemFiles({"testmods/tstlm.so", "testmods/tstpm.so"});
    for (const auto &[name, dll] : {std::pair{u"Test Port", u"tstpm.dll"}, std::pair{u"Test LM", u"tstlm.dll"}}) {
      MONITOR_INFO_2W m{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(dll)};
      ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    }
    srmtest::InstallDriver(srmtest::kSuiteDriver, u"Test LM");
    srmtest::InstallDriver(kOtherDriver, u"Test LM");
    srmtest::MakeSuiteDriver(kOtherDriver);
    const std::string drivers = std::string(srmtest::kSuiteKey) + "\\Printers\\";
    SetKey(drivers + srmtest::kSuiteDriver, "PrinterModel", REG_SZ, kModel1, 6);
    SetKey(drivers + kOtherDriver, "PrinterModel", REG_SZ, kModel2, 6);
    for (const char *d : {srmtest::kSuiteDriver, kOtherDriver}) {
      srmtest::SetStatusVariable(d, "LMFunction", srmtest::StatusVariable(4, 0x00010004, {1, 0, 0, 0}));
    }
    /* TEST1: is a port of the model's own monitor (status path); TEST2:
     * a TCP/IP port. */
    SetKey(std::string(pwd::kModelMonitorPorts) + "\\TEST1:", nullptr, 0, nullptr, 0);
    G().tcpPorts = {"TEST2:"};
  }

 public:
  /* Adds the queues, sets their items, starts the watches. */
  void Start(const std::vector<Queue> &queues) {
    for (const Queue &q : queues) {
      ClosePrinter(srmtest::AddPrinter(q.name, q.driver, q.port, q.attributes));
      ManagerHandle h = Reader(q.name);
      ASSERT_EQ(srm.WriteDword(h, "LMFunction", q.lmFunction), 0) << q.name;
      ASSERT_EQ(srm.WriteDword(h, "CompulsivePolling", q.cp), 0) << q.name;
    }
    StartWatches();
    ClearVerbs();
  }
  /* The watch of printer (under the caller's care: the lock or a quiet
   * table). */
  static pwd::PrinterWatch *W(const char *printer) {
    pwd::PrinterWatch *found = nullptr;
    pwd::ForEachWatch([&](size_t, pwd::PrinterWatch *w) {
      if (std::strcmp(w->record.printerName, printer) == 0) {
        found = w;
      }
    });
    EXPECT_NE(found, nullptr) << printer;
    return found;
  }
  /* What another client (or the device through the monitor) writes. */
  void Write(const char *printer, const char *item, const std::vector<BYTE> &v) {
    ASSERT_EQ(srm.UpdatePrinterStatusA(Reader(printer), item, v.data(), static_cast<DWORD>(v.size())), 0) << item;
  }
  static std::vector<BYTE> Status(DWORD word1) {
    std::vector<BYTE> v(12, 0);
    std::memcpy(v.data() + 4, &word1, 4);
    return v;
  }
  static std::vector<BYTE> Model(const char *m) {
    std::vector<BYTE> v(64, 0);
    std::memcpy(v.data(), m, std::strlen(m));
    return v;
  }
  /* Runs f under the service lock, as a watch thread does. */
  static void Locked(const std::function<void()> &f) {
    EnterCriticalSection(&G().lock);
    f();
    LeaveCriticalSection(&G().lock);
  }
  /* The device reports model on the carrier printer: the model event's
   * handling, then each partner's status reported. */
  void DeviceModel(const char *printer, const char *model) {
    Write(printer, "PrinterModel", Model(model));
    Locked([&] {
      pwd::pwd_UpdatePortEntry(W(printer));
      pwd::pwd_AssignPortRoles();
      pwd::ForEachWatch([](size_t, pwd::PrinterWatch *w) {
        if (w->portRole <= 0) {
          pwd::pwd_ReportPartnerStatus(w);
        }
      });
    });
  }
  /* The carrier's PrinterStatus changes: its status event's handling. */
  void CarrierStatus(const char *printer, DWORD word1) {
    Write(printer, "PrinterStatus", Status(word1));
    Locked([&] { pwd::pwd_CarrierStatusChanged(W(printer)); });
  }
  /* Another client sets an LM flag item: the LM event's handling. */
  void LmFlag(const char *printer, int which, DWORD v) {
    Write(printer, which ? "CompulsivePolling" : "LMStatus", {static_cast<BYTE>(v), 0, 0, 0});
    Locked([&] { pwd::pwd_ApplyLmFlag(W(printer), which, false); });
  }
  void Check(const Expect &e) {
    SCOPED_TRACE(e.name);
    pwd::PrinterWatch *w = nullptr;
    Locked([&] { w = W(e.name); });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->portRole, e.role);
    if (e.access >= 0) {
      EXPECT_EQ((ReadDword(e.name, "SpoolerStatus") >> 4) & 1, static_cast<DWORD>(e.access));
    }
    if (e.word1 != kAny) {
      const std::vector<BYTE> s = Read(e.name, "PrinterStatus");
      ASSERT_EQ(s.size(), 12u);
      EXPECT_EQ(s, Status(e.word1));
    }
    if (e.ext != kAny) {
      EXPECT_EQ(ReadDword(e.name, "PrinterExtStatus"), e.ext);
    }
    if (e.model) {
      const std::vector<BYTE> m = Read(e.name, "PrinterModel");
      EXPECT_STREQ(reinterpret_cast<const char *>(m.data()), e.model);
    }
    if (e.statusReg >= 0) {
      EXPECT_EQ(w->statusReg != 0, e.statusReg == 1);
    }
  }
};

/* One scenario: queues, events, then what each queue shows. */
struct Scenario {
  const char *what;
  std::vector<Queue> queues;
  std::function<void(PwdPorts *)> event;
  std::vector<Expect> expect;
  std::vector<std::string> verbs;
};

std::vector<Scenario> Table() {
  const char *d1 = srmtest::kSuiteDriver;
  return {
      {"two drivers on one port: the device's model picks the carrier",
       {{"A", d1, "TEST1:", kBidi, 1, 1}, {"B", kOtherDriver, "TEST1:", kBidi, 0, 0}},
       [](PwdPorts *t) { t->DeviceModel("A", kModel1); },
       {{"A", 1, 1, kAny, kAny, kModel1, 1}, {"B", 0, 0, 0x200, 7, kModel1, 0}},
       {}},
      {"the carrier reports the device off, then neither off nor ready",
       {{"A", d1, "TEST1:", kBidi, 1, 1}, {"B", kOtherDriver, "TEST1:", kBidi, 0, 0}},
       [](PwdPorts *t) {
         t->DeviceModel("A", kModel1);
         t->CarrierStatus("A", 0x100);
         EXPECT_EQ(t->Read("B", "PrinterStatus"), PwdPorts::Status(0x100));
         EXPECT_EQ(pwd::pwd_FindPortRow("TEST1:")->offFlag, 1u);
         t->CarrierStatus("A", 0x1);
         EXPECT_EQ(pwd::pwd_FindPortRow("TEST1:")->offFlag, 0u);
       },
       {{"B", 0, 0, 0x200, 7, nullptr, 0}},
       {}},
      {"CompulsivePolling shared by one port and model: one Wake Up, then Stop Polling",
       {{"A1", d1, "TEST1:", kBidi, 1, 0}, {"A2", d1, "TEST1:", kBidi, 1, 0}, {"B", kOtherDriver, "TEST1:", kBidi, 1, 0}},
       [](PwdPorts *t) {
         t->LmFlag("A1", 1, 1);
         EXPECT_EQ(t->ReadDword("A2", "CompulsivePolling"), 1u) << "shared with the same model";
         EXPECT_EQ(t->ReadDword("B", "CompulsivePolling"), 0u) << "not with another model";
         EXPECT_EQ(Verbs(), std::vector<std::string>{pwd::kVerbWakeUp});
         t->Write("A1", "PrinterExtStatus", {0x10, 0, 0, 0}); /* the monitor polls */
         t->LmFlag("A1", 1, 0);
         EXPECT_EQ(t->ReadDword("A2", "CompulsivePolling"), 0u);
       },
       {{"A1", 1, 1, kAny, kAny, nullptr, 1}, {"A2", -1, 1, kAny, kAny, nullptr, 0},
        {"B", -1, 1, kAny, kAny, nullptr, 0}},
       {pwd::kVerbWakeUp, pwd::kVerbStopPolling}},
      {"COM1: has no status path and keeps no model",
       {{"C", d1, "COM1:", kBidi, 0, 0}},
       [](PwdPorts *t) {
         t->DeviceModel("C", kModel2);
         const pwd::PortEntry *r = pwd::pwd_FindPortRow("COM1:");
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->portBits, static_cast<uint32_t>(pwd::kPortNoStatus));
         EXPECT_STREQ(r->model, "");
       },
       {{"C", 1, 1, kAny, kAny, nullptr, 1}},
       {}},
      {"TCP/IP substitutes: no information, no status path, device off",
       {{"T1", d1, "TEST2:", kBidi, 0, 0}, {"T2", kOtherDriver, "TEST2:", kBidi, 0, 0}, {"T3", d1, "TEST2:", 0, 0, 0}},
       [](PwdPorts *t) {
         PwdPorts::Locked([] { pwd::pwd_ReportPartnerStatus(PwdPorts::W("T3")); });
         EXPECT_EQ(t->ReadDword("T3", "PrinterExtStatus"), 0x10000u) << "not bidirectional: no information";
         EXPECT_EQ(pwd::pwd_FindPortRow("TEST2:")->portBits, static_cast<uint32_t>(pwd::kPortTcpIp));
         t->CarrierStatus("T1", 0x400); /* no printer information: no status path */
         PwdPorts::Locked([] { pwd::pwd_ReportPartnerStatus(PwdPorts::W("T2")); });
         EXPECT_EQ(t->ReadDword("T2", "PrinterExtStatus"), 0x10001u);
         EXPECT_EQ(t->Read("T2", "PrinterStatus"), PwdPorts::Status(0x400));
         t->CarrierStatus("T1", 0x100);
       },
       {{"T1", 1, 1, kAny, kAny, nullptr, 1}, {"T2", 0, 0, 0x100, 0x10007, nullptr, 0}},
       {}},
      {"LM flags copied from a partner at watch start",
       {{"P1", d1, "TEST1:", kBidi, 1, 1}, {"P2", d1, "TEST1:", kBidi, 1, 0}},
       [](PwdPorts *t) {
         PwdPorts::Locked([] { EXPECT_EQ(PwdPorts::W("P2")->lmFlags, 2u); });
         EXPECT_EQ(t->ReadDword("P2", "CompulsivePolling"), 1u);
         EXPECT_EQ(t->ReadDword("P2", "LMStatus"), 0u);
       },
       {{"P1", 1, 1, kAny, kAny, nullptr, 1}, {"P2", 0, 0, kAny, kAny, nullptr, 0}},
       {}},
  };
}

/* Each row in a fresh root of its own. */
class PwdPortScenario : public PwdPorts, public ::testing::WithParamInterface<size_t> {};

TEST_P(PwdPortScenario, Row) {
  const Scenario s = Table()[GetParam()];
  SCOPED_TRACE(s.what);
  Start(s.queues);
  s.event(this);
  for (const Expect &e : s.expect) {
    Check(e);
  }
  EXPECT_EQ(Verbs(), s.verbs);
}
INSTANTIATE_TEST_SUITE_P(Table, PwdPortScenario, ::testing::Range<size_t>(0, 6));

/* A suspend query during a job on a carrier is denied (the monitor's
 * answer) and the resume wakes nothing; an allowed one followed by the
 * resume wakes every carrier once. */
TEST_F(PwdPorts, SuspendAndResume) {
  Start({{"J", srmtest::kSuiteDriver, "TEST1:", kBidi, 1, 1}, {"K", kOtherDriver, "TEST2:", kBidi, 1, 1}});
  Answer(pwd::kVerbSuspend, -19); /* a job runs */
  EXPECT_EQ(pwd::pwd_QuerySuspend(), pwd::kBroadcastQueryDeny);
  EXPECT_FALSE(G().suspended);
  if (G().suspended.exchange(false)) { /* the handler's resume */
    pwd::pwd_ResumePorts();
  }
  EXPECT_EQ(Verbs(), std::vector<std::string>{pwd::kVerbSuspend}) << "no Wake Up after a denied query";
  ClearVerbs();
  Answer(pwd::kVerbSuspend, 0);
  EXPECT_EQ(pwd::pwd_QuerySuspend(), 0u);
  EXPECT_TRUE(G().suspended);
  Locked([] { pwd::pwd_WakePort(W("J"), kBidi, false, true); }); /* suspended: nothing */
  ASSERT_TRUE(G().suspended.exchange(false));
  pwd::pwd_ResumePorts();
  EXPECT_EQ(Verbs(), (std::vector<std::string>{pwd::kVerbSuspend, pwd::kVerbSuspend, pwd::kVerbWakeUp,
                                               pwd::kVerbWakeUp}));
}

/* A suspend query while a change handling holds the lock: denied once
 * the bound passes, the flag cleared.  The lock is held throughout, so
 * the outcome does not depend on the bound's length (shortened here). */
TEST_F(PwdPorts, SuspendQueryWaitsForTheLockBounded) {
  EXPECT_EQ(pwd::gPowerLockMs, 5000u);
  Start({{"J", srmtest::kSuiteDriver, "TEST1:", kBidi, 1, 1}});
  pwd::gPowerLockMs = 200;
  EnterCriticalSection(&G().lock);
  DWORD answer = 0;
  std::thread q([&] { answer = pwd::pwd_QuerySuspend(); });
  q.join();
  LeaveCriticalSection(&G().lock);
  pwd::gPowerLockMs = 5000;
  EXPECT_EQ(answer, pwd::kBroadcastQueryDeny);
  EXPECT_FALSE(G().suspended);
  EXPECT_TRUE(Verbs().empty());
}

/* The port table: six rows fit a 2048-byte block with its end mark
 * behind them only after a growth; a row stays when its printer goes. */
TEST_F(PwdPorts, PortTableGrowsAndKeepsItsRows) {
  const char *ports[] = {"LPT1:", "LPT2:", "LPT3:", "COM1:", "TEST1:", "TEST2:"};
  std::vector<Queue> queues;
  std::vector<std::string> names;
  for (const char *p : ports) {
    names.push_back(std::string("Q") + p);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    queues.push_back({names[i].c_str(), srmtest::kSuiteDriver, ports[i], 0, 0, 0});
  }
  Start(queues);
  EXPECT_EQ(G().portTableBytes, 2 * pwd::kPortBlock) << "the sixth row was the block's last";
  for (const char *p : ports) {
    EXPECT_NE(pwd::pwd_FindPortRow(p), nullptr) << p;
  }
  EXPECT_EQ(static_cast<unsigned char>(pwd::pwd_PortRow(6)->portName[0]), 0xFFu) << "the end mark";
  EXPECT_EQ(pwd::pwd_FindPortRow("COM1:")->portBits, static_cast<uint32_t>(pwd::kPortNoStatus));
  StopWatches();
  EXPECT_NE(pwd::pwd_FindPortRow("LPT2:"), nullptr) << "rows are never removed";
}

}  // namespace
}  // namespace pwdtest
