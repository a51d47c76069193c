// Tests of the service control manager's state machine with a host whose
// "processes" are threads: the create, open and delete rules, starts with
// dependencies and groups, the stop rules, dependents and their order,
// status reports, a crash, the start time-out on the virtual clock, power
// queries, RPCSS, a non-administrator, and the spooler restart cycle the
// installers run.  Also the reading of ImagePath against real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "pl/clock.h"
#include "pl/path.h"
#include "pl/utf.h"
#include "scm_internal.h"

namespace fs = std::filesystem;
using pl::scm::Caller;
using pl::scm::Config;
using pl::scm::Manager;

namespace {

/* How a fake service process behaves. */
struct Behaviour {
  bool connect = true;                 /* reaches its dispatcher         */
  bool run = true;                     /* then reports SERVICE_RUNNING   */
  DWORD accepts = SERVICE_ACCEPT_STOP; /* controls it accepts            */
  DWORD suspendAnswer = 0;             /* answer to PBT_APMQUERYSUSPEND  */
  bool lingers = false;                /* its process outlives the stop  */
};

/* A host whose processes are threads of this test. */
class ThreadHost : public pl::scm::Host {
 public:
  Manager *m = nullptr;
  std::map<std::u16string, Behaviour> how; /* by service name             */
  std::vector<std::u16string> launched;    /* services, in launch order   */
  std::vector<std::pair<std::u16string, DWORD>> controls; /* received     */
  std::vector<std::u16string> args;        /* arguments of the last start */
  int kills = 0;

  DWORD Launch(const Config &cfg, uint32_t *pid) override {
    std::lock_guard<std::mutex> g(mu_);
    *pid = ++nextPid_;
    launched.push_back(cfg.name);
    Behaviour b = how[cfg.name];
    threads_.emplace_back([this, p = *pid, b] {
      if (!b.connect) {
        return;
      }
      std::u16string name;
      std::vector<std::u16string> a;
      if (m->DispatcherConnected(p, &name, &a) != ERROR_SUCCESS) {
        return;
      }
      {
        std::lock_guard<std::mutex> g2(mu_);
        args = a;
      }
      if (b.run) {
        m->SetStatus(p, name, {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, b.accepts, 0, 0, 0, 0});
      }
    });
    return ERROR_SUCCESS;
  }
  void Kill(uint32_t pid) override {
    std::lock_guard<std::mutex> g(mu_);
    ++kills;
    threads_.emplace_back([this, pid] { m->ProcessExited(pid); });
  }
  bool Control(uint32_t pid, const std::u16string &name, DWORD control, DWORD eventType, DWORD *result) override {
    Behaviour b;
    {
      std::lock_guard<std::mutex> g(mu_);
      controls.push_back({name, control});
      b = how[name];
    }
    *result = 0;
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
      m->SetStatus(pid, name, {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 1, 1000});
      m->SetStatus(pid, name, {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0});
      if (!b.lingers) m->ProcessExited(pid); /* else the test ends it */
    } else if (control == SERVICE_CONTROL_POWEREVENT && eventType == PBT_APMQUERYSUSPEND) {
      *result = b.suspendAnswer;
    }
    return true;
  }
  /* Pid of the last launch. */
  uint32_t LastPid() {
    std::lock_guard<std::mutex> g(mu_);
    return nextPid_;
  }
  void Join() {
    for (;;) {
      std::vector<std::thread> t;
      {
        std::lock_guard<std::mutex> g(mu_);
        t.swap(threads_);
      }
      if (t.empty()) {
        return;
      }
      for (auto &x : t) x.join();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
  uint32_t nextPid_ = 1000;
};

const Caller kAdmin{1, true};
const Caller kUser{2, false};

/* A StartService of its own thread, made once the call waits on the
 * virtual clock (or has already answered). */
class BackgroundStart {
 public:
  BackgroundStart(Manager *m, Manager::Handle h) : t_([this, m, h] {
    err_ = m->StartService(h, {});
    done_ = true;
  }) {
    while (pl::ClockWaiterCount() == 0 && !done_) {
      std::this_thread::yield();
    }
  }
  ~BackgroundStart() {
    if (t_.joinable()) t_.join();
  }
  bool Done() const { return done_; }
  /* Waits for the call; its answer. */
  DWORD Join() {
    t_.join();
    return err_;
  }

 private:
  std::atomic<bool> done_{false};
  DWORD err_ = 1;
  std::thread t_; /* last: it runs once the fields above exist */
};

class Scm : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = std::make_unique<Manager>(&host_);
    host_.m = m_.get();
    m_->Boot();
    ASSERT_EQ(m_->OpenManager(kAdmin, SC_MANAGER_ALL_ACCESS, &mgr_), ERROR_SUCCESS);
  }
  void TearDown() override {
    m_->Shutdown();
    host_.Join();
    m_.reset();
  }
  /* Creates a demand-start service; answers its handle (all access). */
  Manager::Handle Create(const std::u16string &name, std::vector<std::u16string> deps = {},
                         std::vector<std::u16string> groups = {}, const std::u16string &group = u"",
                         DWORD start = SERVICE_DEMAND_START) {
    Config c;
    c.name = name;
    c.imagePath = u"\"C:\\Services\\" + name + u".exe\"";
    c.group = group;
    c.start = start;
    c.dependOnService = deps;
    c.dependOnGroup = groups;
    Manager::Handle h = 0;
    EXPECT_EQ(m_->CreateService(kAdmin, mgr_, c, SERVICE_ALL_ACCESS, &h), ERROR_SUCCESS) << pl::Utf16ToUtf8(name);
    return h;
  }
  DWORD State(Manager::Handle h) {
    SERVICE_STATUS st{};
    EXPECT_EQ(m_->QueryStatus(h, &st), ERROR_SUCCESS);
    return st.dwCurrentState;
  }
  DWORD Stop(Manager::Handle h) {
    SERVICE_STATUS st{};
    return m_->ControlService(h, SERVICE_CONTROL_STOP, 0, &st, nullptr);
  }
  ThreadHost host_;
  std::unique_ptr<Manager> m_;
  Manager::Handle mgr_ = 0;
};

TEST_F(Scm, CreateOpenAndDeleteRules) {
  Manager::Handle h = Create(u"Alpha");
  Config c;
  c.name = u"Beta";
  c.imagePath = u"C:\\b.exe";
  Manager::Handle x = 0;
  struct {
    const char *what;
    Config cfg;
    DWORD want;
  } bad[] = {
      {"shared process", [&] { Config k = c; k.type = SERVICE_WIN32_SHARE_PROCESS; return k; }(), ERROR_INVALID_PARAMETER},
      {"driver", [&] { Config k = c; k.type = SERVICE_KERNEL_DRIVER; return k; }(), ERROR_INVALID_PARAMETER},
      {"boot start", [&] { Config k = c; k.start = SERVICE_BOOT_START; return k; }(), ERROR_INVALID_PARAMETER},
      {"no path", [&] { Config k = c; k.imagePath.clear(); return k; }(), ERROR_INVALID_PARAMETER},
      {"other account", [&] { Config k = c; k.objectName = u"NT AUTHORITY\\NetworkService"; return k; }(),
       ERROR_INVALID_SERVICE_ACCOUNT},
      {"bad name", [&] { Config k = c; k.name = u"a\\b"; return k; }(), ERROR_INVALID_NAME},
      {"existing", [&] { Config k = c; k.name = u"ALPHA"; return k; }(), ERROR_SERVICE_EXISTS},
  };
  for (auto &b : bad) {
    EXPECT_EQ(m_->CreateService(kAdmin, mgr_, b.cfg, SERVICE_ALL_ACCESS, &x), b.want) << b.what;
  }
  // Interactive own-process is stored as given; ".\LocalSystem" is LocalSystem.
  Config inter = c;
  inter.type = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  inter.objectName = u".\\LocalSystem";
  ASSERT_EQ(m_->CreateService(kAdmin, mgr_, inter, SERVICE_ALL_ACCESS, &x), ERROR_SUCCESS);
  Config back;
  ASSERT_EQ(pl::scm::ReadConfig(u"Beta", &back), ERROR_SUCCESS);
  EXPECT_EQ(back.type, 0x110u);
  EXPECT_EQ(back.objectName, u"LocalSystem");
  EXPECT_EQ(m_->CloseHandle(x), ERROR_SUCCESS);

  // A key with neither Type nor ImagePath (an event-log key) is no service.
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(m_->OpenService(kAdmin, mgr_, u"EventLog", SERVICE_QUERY_STATUS, &x), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(m_->OpenService(kAdmin, mgr_, u"Nobody", SERVICE_QUERY_STATUS, &x), ERROR_SERVICE_DOES_NOT_EXIST);

  // Delete while open: marked; a start, a second delete and a new
  // service of that name refused; it can still be opened; gone at the
  // last close.
  EXPECT_EQ(m_->DeleteService(h), ERROR_SUCCESS);
  EXPECT_EQ(m_->DeleteService(h), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(m_->StartService(h, {}), ERROR_SERVICE_MARKED_FOR_DELETE);
  Config again;
  again.name = u"Alpha";
  again.imagePath = u"C:\\a.exe";
  EXPECT_EQ(m_->CreateService(kAdmin, mgr_, again, SERVICE_ALL_ACCESS, &x), ERROR_SERVICE_MARKED_FOR_DELETE);
  ASSERT_EQ(m_->OpenService(kAdmin, mgr_, u"alpha", SERVICE_QUERY_STATUS, &x), ERROR_SUCCESS);
  EXPECT_EQ(pl::scm::ReadConfig(u"Alpha", &back), ERROR_SUCCESS);
  EXPECT_EQ(m_->CloseHandle(h), ERROR_SUCCESS);
  EXPECT_EQ(pl::scm::ReadConfig(u"Alpha", &back), ERROR_SUCCESS); /* x is open */
  EXPECT_EQ(m_->CloseHandle(x), ERROR_SUCCESS);
  EXPECT_EQ(pl::scm::ReadConfig(u"Alpha", &back), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(m_->OpenService(kAdmin, mgr_, u"Alpha", SERVICE_QUERY_STATUS, &x), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(m_->CloseHandle(h), ERROR_INVALID_HANDLE);
}

TEST_F(Scm, DeleteOfARunningServiceWaitsForItsStop) {
  Manager::Handle h = Create(u"Busy");
  ASSERT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  host_.Join();
  ASSERT_EQ(State(h), SERVICE_RUNNING);
  EXPECT_EQ(m_->DeleteService(h), ERROR_SUCCESS);
  EXPECT_EQ(m_->CloseHandle(h), ERROR_SUCCESS);
  Config c;
  EXPECT_EQ(pl::scm::ReadConfig(u"Busy", &c), ERROR_SUCCESS); /* still running */
  // Still there to be queried and stopped; it goes when its process ends.
  Manager::Handle x = 0;
  ASSERT_EQ(m_->OpenService(kAdmin, mgr_, u"Busy", SERVICE_STOP | SERVICE_QUERY_STATUS, &x), ERROR_SUCCESS);
  EXPECT_EQ(State(x), SERVICE_RUNNING);
  SERVICE_STATUS st;
  EXPECT_EQ(m_->ControlService(x, SERVICE_CONTROL_STOP, 0, &st, nullptr), ERROR_SUCCESS);
  host_.Join();
  EXPECT_EQ(State(x), SERVICE_STOPPED);
  EXPECT_EQ(m_->CloseHandle(x), ERROR_SUCCESS);
  EXPECT_EQ(pl::scm::ReadConfig(u"Busy", &c), ERROR_SERVICE_DOES_NOT_EXIST);

  // Deleted while running and never stopped: the shutdown stops it, and
  // it goes.
  h = Create(u"Lasting");
  ASSERT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  host_.Join();
  EXPECT_EQ(m_->DeleteService(h), ERROR_SUCCESS);
  EXPECT_EQ(m_->CloseHandle(h), ERROR_SUCCESS);
  m_->Shutdown();
  host_.Join();
  EXPECT_EQ(pl::scm::ReadConfig(u"Lasting", &c), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Scm, NonAdministratorsMayLookButNotAct) {
  Manager::Handle h = Create(u"Svc");
  Manager::Handle um = 0, x = 0;
  EXPECT_EQ(m_->OpenManager(kUser, SC_MANAGER_ALL_ACCESS, &x), ERROR_ACCESS_DENIED);
  EXPECT_EQ(m_->OpenManager(kUser, SC_MANAGER_CREATE_SERVICE, &x), ERROR_ACCESS_DENIED);
  ASSERT_EQ(m_->OpenManager(kUser, GENERIC_READ, &um), ERROR_SUCCESS);
  for (DWORD access : {DWORD(SERVICE_ALL_ACCESS), DWORD(SERVICE_START), DWORD(SERVICE_STOP), DWORD(DELETE),
                       DWORD(GENERIC_EXECUTE)}) {
    EXPECT_EQ(m_->OpenService(kUser, um, u"Svc", access, &x), ERROR_ACCESS_DENIED) << access;
  }
  ASSERT_EQ(m_->OpenService(kUser, um, u"Svc", GENERIC_READ, &x), ERROR_SUCCESS);
  SERVICE_STATUS st;
  EXPECT_EQ(m_->QueryStatus(x, &st), ERROR_SUCCESS);
  EXPECT_EQ(m_->StartService(x, {}), ERROR_ACCESS_DENIED); /* the handle lacks the right */
  EXPECT_EQ(m_->DeleteService(x), ERROR_ACCESS_DENIED);
  Config c;
  c.name = u"Other";
  c.imagePath = u"C:\\o.exe";
  EXPECT_EQ(m_->CreateService(kUser, um, c, SERVICE_ALL_ACCESS, &x), ERROR_ACCESS_DENIED);
  m_->CloseHandle(x);
  m_->CloseHandle(um);
  m_->CloseHandle(h);
}

TEST_F(Scm, StartBringsUpDependenciesAndGroupsFirst) {
  Manager::Handle spooler = Create(u"Spooler", {}, {}, u"SpoolerGroup");
  Manager::Handle sdb = Create(u"QVSVJPSDB");
  Manager::Handle watch = Create(u"Watch", {u"QVSVJPSDB"}, {u"SpoolerGroup"});
  ASSERT_EQ(m_->StartService(watch, {u"-x", u"y"}), ERROR_SUCCESS);
  host_.Join();
  EXPECT_EQ(host_.launched, (std::vector<std::u16string>{u"QVSVJPSDB", u"Spooler", u"Watch"}));
  EXPECT_EQ(host_.args, (std::vector<std::u16string>{u"-x", u"y"}));
  for (auto h : {spooler, sdb, watch}) {
    EXPECT_EQ(State(h), SERVICE_RUNNING);
  }
  EXPECT_EQ(m_->StartService(watch, {}), ERROR_SERVICE_ALREADY_RUNNING);
  // Stops: the dependency first is refused, stopped services refuse.
  EXPECT_EQ(Stop(spooler), ERROR_DEPENDENT_SERVICES_RUNNING);
  EXPECT_EQ(Stop(sdb), ERROR_DEPENDENT_SERVICES_RUNNING);
  EXPECT_EQ(Stop(watch), ERROR_SUCCESS);
  EXPECT_EQ(State(watch), SERVICE_STOPPED);
  EXPECT_EQ(Stop(watch), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(Stop(spooler), ERROR_SUCCESS);

  // Failing dependencies.
  Manager::Handle off = Create(u"Off", {}, {}, u"", SERVICE_DISABLED);
  Manager::Handle needsOff = Create(u"NeedsOff", {u"Off"});
  Manager::Handle needsNobody = Create(u"NeedsNobody", {u"Nobody"});
  Manager::Handle needsEmptyGroup = Create(u"NeedsGroup", {}, {u"NoSuchGroup"});
  EXPECT_EQ(m_->StartService(off, {}), ERROR_SERVICE_DISABLED);
  EXPECT_EQ(m_->StartService(needsOff, {}), ERROR_SERVICE_DEPENDENCY_FAIL);
  EXPECT_EQ(m_->StartService(needsNobody, {}), ERROR_SERVICE_DEPENDENCY_FAIL);
  EXPECT_EQ(m_->StartService(needsEmptyGroup, {}), ERROR_SERVICE_DEPENDENCY_FAIL);
  Manager::Handle loopA = Create(u"LoopA", {u"LoopB"});
  Manager::Handle loopB = Create(u"LoopB", {u"LoopA"});
  EXPECT_EQ(m_->StartService(loopA, {}), ERROR_CIRCULAR_DEPENDENCY);
  EXPECT_EQ(State(loopB), SERVICE_STOPPED);
}

TEST_F(Scm, DependentsComeInStopOrderAndAnswerTheirSize) {
  Manager::Handle a = Create(u"A", {}, {}, u"GroupA");
  Create(u"B", {u"A"});
  Create(u"C", {u"B"});
  Manager::Handle d = Create(u"D", {}, {u"GroupA"});
  std::vector<pl::scm::Dependent> deps;
  ASSERT_EQ(m_->EnumDependents(a, SERVICE_STATE_ALL, &deps), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (auto &x : deps) names.push_back(x.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"C", u"B", u"D"}));
  ASSERT_EQ(m_->StartService(d, {}), ERROR_SUCCESS);
  host_.Join();
  ASSERT_EQ(m_->EnumDependents(a, SERVICE_ACTIVE, &deps), ERROR_SUCCESS);
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].name, u"D");
  EXPECT_EQ(deps[0].status.dwCurrentState, SERVICE_RUNNING);
  ASSERT_EQ(m_->EnumDependents(a, SERVICE_INACTIVE, &deps), ERROR_SUCCESS);
  EXPECT_EQ(deps.size(), 2u);
  EXPECT_EQ(m_->EnumDependents(a, 0, &deps), ERROR_INVALID_PARAMETER);
}

TEST_F(Scm, ControlRulesAndHandlerAnswers) {
  host_.how[u"NoStop"].accepts = 0;
  host_.how[u"Pending"].run = false;
  host_.how[u"Power"].accepts = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_POWEREVENT;
  host_.how[u"Power"].suspendAnswer = BROADCAST_QUERY_DENY;
  Manager::Handle noStop = Create(u"NoStop"), pending = Create(u"Pending"), power = Create(u"Power");
  for (auto h : {noStop, pending, power}) {
    ASSERT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  }
  host_.Join();
  EXPECT_EQ(State(pending), SERVICE_START_PENDING);
  EXPECT_EQ(Stop(noStop), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(Stop(pending), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  SERVICE_STATUS st;
  EXPECT_EQ(m_->ControlService(pending, 200, 0, &st, nullptr), ERROR_SUCCESS); /* user controls pass */
  EXPECT_EQ(m_->ControlService(noStop, SERVICE_CONTROL_INTERROGATE, 0, &st, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_->ControlService(noStop, SERVICE_CONTROL_POWEREVENT, 0, &st, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(m_->ControlService(noStop, SERVICE_CONTROL_SHUTDOWN, 0, &st, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(m_->ControlService(noStop, 256, 0, &st, nullptr), ERROR_INVALID_PARAMETER);
  // The power query reaches only the service that accepts it; its answer comes back.
  auto answers = m_->PowerEvent(PBT_APMQUERYSUSPEND);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, u"Power");
  EXPECT_EQ(answers[0].second, static_cast<DWORD>(BROADCAST_QUERY_DENY));
  std::vector<std::pair<std::u16string, DWORD>> want = {
      {u"Pending", 200}, {u"NoStop", SERVICE_CONTROL_INTERROGATE}, {u"Power", SERVICE_CONTROL_POWEREVENT}};
  EXPECT_EQ(host_.controls, want);
}

TEST_F(Scm, StatusReportsCrashesAndTheDispatcherCheck) {
  Manager::Handle h = Create(u"Crashy");
  ASSERT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  host_.Join();
  uint32_t pid = host_.LastPid();
  // Reports only from the service's own process, with a valid state.
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  EXPECT_EQ(m_->SetStatus(pid + 1, u"Crashy", st), ERROR_INVALID_HANDLE);
  st.dwCurrentState = 9;
  EXPECT_EQ(m_->SetStatus(pid, u"Crashy", st), ERROR_INVALID_DATA);
  st = {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 7, 1500};
  EXPECT_EQ(m_->SetStatus(pid, u"Crashy", st), ERROR_SUCCESS);
  SERVICE_STATUS back{};
  ASSERT_EQ(m_->QueryStatus(h, &back), ERROR_SUCCESS);
  EXPECT_EQ(back.dwCheckPoint, 7u);
  EXPECT_EQ(back.dwWaitHint, 1500u);
  // The process ends without reporting SERVICE_STOPPED.
  m_->ProcessExited(pid);
  ASSERT_EQ(m_->QueryStatus(h, &back), ERROR_SUCCESS);
  EXPECT_EQ(back.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(back.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  // A process the manager did not start cannot connect.
  std::u16string name;
  std::vector<std::u16string> args;
  EXPECT_EQ(m_->DispatcherConnected(4242, &name, &args), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

TEST_F(Scm, StartTimeOutEndsAProcessThatNeverConnects) {
  pl::ClockSetVirtual(true);
  host_.how[u"Hang"].connect = false;
  Manager::Handle h = Create(u"Hang");
  ASSERT_NE(h, 0u);
  BackgroundStart start(m_.get(), h);
  pl::ClockAdvance(pl::scm::kDefaultStartTimeoutMs + 1);
  EXPECT_EQ(start.Join(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  EXPECT_EQ(host_.kills, 1);
  SERVICE_STATUS st{};
  ASSERT_EQ(m_->QueryStatus(h, &st), ERROR_SUCCESS);
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  pl::ClockSetVirtual(false);
}

TEST_F(Scm, AStartWaitsForTheStoppedProcessToEnd) {
  // A process that still ends after reporting SERVICE_STOPPED holds what
  // the next one needs: the start launches only once it has gone.
  pl::ClockSetVirtual(true);
  host_.how[u"Lingers"].lingers = true;
  Manager::Handle h = Create(u"Lingers");
  ASSERT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  host_.Join();
  ASSERT_EQ(Stop(h), ERROR_SUCCESS);
  const uint32_t old = host_.LastPid();
  BackgroundStart start(m_.get(), h);
  EXPECT_FALSE(start.Done());
  EXPECT_EQ(host_.LastPid(), old) << "launched while the old process ran";
  m_->ProcessExited(old);
  EXPECT_EQ(start.Join(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(host_.LastPid(), old + 1);
  // One that never ends is waited for as long as a shutdown waits.
  host_.Join();
  ASSERT_EQ(Stop(h), ERROR_SUCCESS);
  BackgroundStart again(m_.get(), h);
  pl::ClockAdvance(5001);
  EXPECT_EQ(again.Join(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(host_.LastPid(), old + 2);
  host_.how[u"Lingers"].lingers = false;
  pl::ClockSetVirtual(false);
}

TEST_F(Scm, RpcssRunsFromBootAndMayBeStoppedAndStarted) {
  Manager::Handle h = 0;
  ASSERT_EQ(m_->OpenService(kAdmin, mgr_, u"RPCSS", SERVICE_ALL_ACCESS, &h), ERROR_SUCCESS);
  EXPECT_EQ(State(h), SERVICE_RUNNING);
  EXPECT_EQ(Stop(h), ERROR_SUCCESS);
  EXPECT_EQ(State(h), SERVICE_STOPPED);
  EXPECT_EQ(m_->StartService(h, {}), ERROR_SUCCESS);
  EXPECT_EQ(State(h), SERVICE_RUNNING);
  EXPECT_EQ(m_->DeleteService(h), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(host_.launched.empty());
}

TEST_F(Scm, SpoolerRestartCycleOfTheInstallers) {
  // Stop the spooler's active dependents in the order given, the spooler,
  // then start the spooler and the dependents again, last stopped first.
  Manager::Handle spooler = Create(u"Spooler", {}, {}, u"SpoolerGroup");
  Manager::Handle watch = Create(u"Watch", {}, {u"SpoolerGroup"});
  Manager::Handle fax = Create(u"Fax", {u"Spooler"});
  ASSERT_EQ(m_->StartService(watch, {}), ERROR_SUCCESS);
  ASSERT_EQ(m_->StartService(fax, {}), ERROR_SUCCESS);
  host_.Join();
  std::vector<pl::scm::Dependent> deps;
  ASSERT_EQ(m_->EnumDependents(spooler, SERVICE_ACTIVE, &deps), ERROR_SUCCESS);
  ASSERT_EQ(deps.size(), 2u);
  std::vector<Manager::Handle> stopped;
  for (auto &d : deps) {
    Manager::Handle h = 0;
    ASSERT_EQ(m_->OpenService(kAdmin, mgr_, d.name, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS, &h),
              ERROR_SUCCESS);
    EXPECT_EQ(Stop(h), ERROR_SUCCESS);
    stopped.push_back(h);
  }
  EXPECT_EQ(Stop(spooler), ERROR_SUCCESS);
  EXPECT_EQ(m_->StartService(spooler, {}), ERROR_SUCCESS);
  for (auto it = stopped.rbegin(); it != stopped.rend(); ++it) {
    EXPECT_EQ(m_->StartService(*it, {}), ERROR_SUCCESS);
  }
  host_.Join();
  for (auto h : {spooler, watch, fax}) {
    EXPECT_EQ(State(h), SERVICE_RUNNING);
  }
  EXPECT_EQ(host_.launched.size(), 6u);
}

TEST(ImagePath, TakesTheQuotedOrWholePathAndNeverAPrefix) {
  auto host = [](const std::u16string &win) {
    std::string h;
    DWORD err = 0;
    EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
    return h;
  };
  fs::create_directories(fs::path(host(u"C:\\Program Files\\My Svc")));
  std::ofstream(host(u"C:\\Program Files\\My Svc\\svc.exe")) << "x";
  std::ofstream(host(u"C:\\Program.exe")) << "planted";
  const struct {
    std::u16string image;
    std::u16string program;
    std::u16string args;
  } cases[] = {
      {u"\"C:\\Program Files\\My Svc\\svc.exe\" -service \"a b\"", u"C:\\Program Files\\My Svc\\svc.exe",
       u"-service \"a b\""},
      {u"C:\\Program Files\\My Svc\\svc.exe", u"C:\\Program Files\\My Svc\\svc.exe", u""},
      {u"  C:\\Program Files\\My Svc\\svc.exe  ", u"C:\\Program Files\\My Svc\\svc.exe", u""},
      // Not a file whole: the first token, never "C:\Program.exe".
      {u"C:\\Program Files\\My Svc\\svc.exe -x", u"C:\\Program", u"Files\\My Svc\\svc.exe -x"},
      {u"%SystemRoot%\\System32\\x.exe /y", u"C:\\Windows\\System32\\x.exe", u"/y"},
  };
  for (const auto &c : cases) {
    std::u16string program, args;
    DWORD err = 0;
    ASSERT_TRUE(pl::scm::ParseImagePath(c.image, &program, &args, &err)) << pl::Utf16ToUtf8(c.image);
    EXPECT_EQ(program, c.program) << pl::Utf16ToUtf8(c.image);
    EXPECT_EQ(args, c.args) << pl::Utf16ToUtf8(c.image);
  }
  std::u16string program, args;
  DWORD err = 0;
  EXPECT_FALSE(pl::scm::ParseImagePath(u"\"C:\\open", &program, &args, &err));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(pl::scm::ParseImagePath(u"   ", &program, &args, &err));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
