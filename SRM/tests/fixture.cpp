/*
 * fixture.cpp - the suite's installation in a test's machine root, the
 * server's service, printers and jobs, and the library bound by name.
 */
#include "fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "module_stub.h"
#include "pl/le.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/scm.h"
#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "service_wait.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_names.h"

namespace fs = std::filesystem;

namespace srmtest {

namespace {

/* The host path of a Windows path of the machine root. */
std::string Host(const std::string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(pl::Utf8ToUtf16(win), &h, &err)) << win << " " << err;
  return h;
}

/* The build's bin folder (the test program's own). */
fs::path Bin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* The libraries a program of the suite's folder needs beside it, so that
 * $ORIGIN finds them: hard links to the build's modules (copies where the
 * root is on another file system).  Not symbolic links: an unprivileged
 * child may not be able to enter the build's folder. */
void LinkModules(const fs::path &dir) {
  for (const auto &e : fs::directory_iterator(Bin())) {
    if (e.path().extension() == ".so") {
      fs::path to = dir / e.path().filename();
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(to, ec))) {
        fs::create_hard_link(e.path(), to, ec);
        if (ec) {
          fs::copy_file(e.path(), to, ec);
        }
      }
    }
  }
}

/* Copies build output `from` into the suite's folder as `name`. */
void Put(const fs::path &from, const std::string &name) {
  fs::path dir = Host(kSuiteDir);
  fs::create_directories(dir);
  fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
  LinkModules(dir);
}

/* Runs a program of the machine root (app, or the command line's first
 * word when app is empty) and waits (bounded); answers its exit code, -1
 * when it did not start. */
int Run(const std::string &app, const std::string &cmdline, DWORD timeoutMs) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = cmdline;
  if (!CreateProcessA(app.empty() ? nullptr : app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-2);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

const sdb::SdbNames &Names() {
  static const sdb::SdbNames n = sdb::DeriveNames(SDB_BUILD_PREFIX);
  return n;
}

/* Sends control to the server's service (start when control is 0). */
bool Control(DWORD control) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = m ? OpenServiceA(m, Names().serviceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS st{};
  bool ok = s && (control ? ControlService(s, control, &st) : StartServiceA(s, 0, nullptr));
  pl::test::WaitServiceState(s, control ? DWORD(SERVICE_STOPPED) : DWORD(SERVICE_RUNNING), 30000);
  if (s) {
    CloseServiceHandle(s);
  }
  if (m) {
    CloseServiceHandle(m);
  }
  return ok;
}

bool gBooted = false;              /* this process booted the machine's manager */
std::vector<std::string> gDrivers; /* the drivers installed in this root        */

LONG SetKeyValue(HKEY root, const std::string &key, const std::string &name, DWORD type, const void *data,
                 DWORD len) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  rc = RegSetValueExA(k, name.c_str(), 0, type, static_cast<const BYTE *>(data), len);
  RegCloseKey(k);
  return rc;
}

std::string PrinterKey(const std::string &printer) {
  std::string p = printer;
  for (char &c : p) {
    if (c == '\\') {
      c = ',';
    }
  }
  return "System\\CurrentControlSet\\Control\\Print\\Printers\\" + p;
}

}  // namespace

/* ---- the library ---- */

bool Srm::Load() {
  module = LoadLibraryW(u"PSTATREQ.DLL");
  bound = 0;
  if (!module) {
    return false;
  }
  auto bind = [&](auto &fn, const char *name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(module, name));
    bound += fn != nullptr;
  };
  bind(OpenManagerExA, "OpenManagerExA");
  bind(OpenManagerExW, "OpenManagerExW");
  bind(OpenManagerA, "OpenManagerA");
  bind(OpenManagerW, "OpenManagerW");
  bind(CloseManager, "CloseManager");
  bind(GetPrinterStatusA, "GetPrinterStatusA");
  bind(GetPrinterStatusW, "GetPrinterStatusW");
  bind(UpdatePrinterStatusA, "UpdatePrinterStatusA");
  bind(UpdatePrinterStatusW, "UpdatePrinterStatusW");
  bind(GetPrinterStatusInfoA, "GetPrinterStatusInfoA");
  bind(GetPrinterStatusInfoW, "GetPrinterStatusInfoW");
  bind(RegSetValueHKLM, "RegSetValueHKLM");
  bind(GetPrinterStatusDirectA, "GetPrinterStatusDirectA");
  bind(GetPrinterStatusDirectW, "GetPrinterStatusDirectW");
  bind(SetPrinterStatusDirectA, "SetPrinterStatusDirectA");
  bind(SetPrinterStatusDirectW, "SetPrinterStatusDirectW");
  bind(GetReqPrinterStatusEventA, "GetReqPrinterStatusEventA");
  bind(GetReqPrinterStatusEventW, "GetReqPrinterStatusEventW");
  bind(GetReqPrinterStatusMsgA, "GetReqPrinterStatusMsgA");
  bind(GetReqPrinterStatusMsgW, "GetReqPrinterStatusMsgW");
  bind(SetReqPrinterStatusEventA, "SetReqPrinterStatusEventA");
  bind(SetReqPrinterStatusEventW, "SetReqPrinterStatusEventW");
  bind(SetReqPrinterStatusMsgA, "SetReqPrinterStatusMsgA");
  bind(SetReqPrinterStatusMsgW, "SetReqPrinterStatusMsgW");
  bind(ResSetPrinterStatus, "ResSetPrinterStatus");
  bind(SetNotificationEventA, "SetNotificationEventA");
  bind(SetNotificationEventW, "SetNotificationEventW");
  bind(SetNotificationEventExA, "SetNotificationEventExA");
  bind(SetNotificationEventExW, "SetNotificationEventExW");
  bind(KillNotificationEvent, "KillNotificationEvent");
  bind(SetNotificationMsgA, "SetNotificationMsgA");
  bind(SetNotificationMsgW, "SetNotificationMsgW");
  bind(SetNotificationMsgExA, "SetNotificationMsgExA");
  bind(SetNotificationMsgExW, "SetNotificationMsgExW");
  bind(KillNotificationMsg, "KillNotificationMsg");
  bind(SetNotificationCallbackA, "SetNotificationCallbackA");
  bind(SetNotificationCallbackExA, "SetNotificationCallbackExA");
  bind(KillNotificationCallback, "KillNotificationCallback");
  return bound == kExports;
}

void Srm::Unload() {
  if (module) {
    FreeLibrary(module);
    module = nullptr;
  }
}

LONG Srm::ReadDword(ManagerHandle h, const char *item, DWORD *v) const {
  DWORD got = 0;
  *v = 0;
  return GetPrinterStatusA(h, item, v, sizeof *v, &got);
}

LONG Srm::ReadBytes(ManagerHandle h, const char *item, std::vector<BYTE> *out) const {
  DWORD need = 0;
  LONG rc = GetPrinterStatusA(h, item, nullptr, 0, &need);
  if (rc != -36) {
    out->clear();
    return rc;
  }
  out->assign(need, 0);
  DWORD got = 0;
  rc = GetPrinterStatusA(h, item, out->data(), need, &got);
  out->resize(got);
  return rc;
}

LONG Srm::WriteDword(ManagerHandle h, const char *item, DWORD v) const {
  return UpdatePrinterStatusA(h, item, &v, sizeof v);
}

/* ---- the installation ---- */

void InstallSuite(const SuiteOptions &opt) {
  if (opt.suiteKey) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (opt.dirPath) {
      ASSERT_EQ(RegSetValueExA(k, "DIRPATH", 0, REG_SZ, reinterpret_cast<const BYTE *>(opt.dirPathValue.c_str()),
                               static_cast<DWORD>(opt.dirPathValue.size() + 1)),
                ERROR_SUCCESS);
    }
    RegCloseKey(k);
  }
  fs::create_directories(Host(kSuiteDir));
  if (opt.server) {
    Put(Bin() / SDB_BUILD_FILE_NAME, "PSTATDB.EXE");
    if (!gBooted) {
      ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
      gBooted = true;
    }
    const std::string exe = std::string(kSuiteDir) + "PSTATDB.EXE";
    ASSERT_EQ(Run(exe, "\"" + exe + "\" -i", 60000), 0) << "registering the service";
  }
  if (opt.provider) {
    Put(Bin() / "srm_test_provider", "PSTATPRV.EXE");
  }
}

void StartServer() {
  ASSERT_TRUE(Control(0));
  SdbBind(nullptr);
  for (int i = 0; i < 3000; ++i) { /* running is reported just before it listens */
    if (SdbGuarded([] { return SdbCloseDatabase(0); }) == -1) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the server does not answer";
}

void StopServer() { ASSERT_TRUE(Control(SERVICE_CONTROL_STOP)); }

void RestartServer() {
  StopServer();
  StartServer();
}

void ShutdownMachine() {
  SdbUnbind();
  if (gBooted) {
    pl::scm::ShutdownMachine();
    gBooted = false;
  }
}

void SetWatcherReady(bool ready) {
  static HANDLE e = nullptr; /* kept open: the event lives while a handle does */
  if (!e) {
    /* As the watcher makes it: every user's processes may open it. */
    SECURITY_DESCRIPTOR sd{};
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    e = CreateEventA(&sa, TRUE, FALSE, kWatcherReady);
  }
  ASSERT_NE(e, nullptr);
  if (ready) {
    SetEvent(e);
  } else {
    ResetEvent(e);
  }
}

/* ---- printers ---- */

void InstallDriver(const std::string &driver, const char16_t *monitor) {
  if (std::find(gDrivers.begin(), gDrivers.end(), driver) != gDrivers.end()) {
    return;
  }
  gDrivers.push_back(driver);
  BYTE buf[1024];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need));
  std::u16string dir(reinterpret_cast<const WCHAR *>(buf));
  for (const char16_t *f : {u"TSTDRV.DLL", u"TSTDRV.DAT", u"TSTUI.DLL"}) {
    std::u16string path = dir + u"\\" + f;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    const std::string stub = pl::test::ModuleStub(); /* taken as a module */
    WriteFile(h, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
    CloseHandle(h);
  }
  std::u16string name = pl::Utf8ToUtf16(driver);
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = name.data();
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  d.pMonitorName = const_cast<LPWSTR>(monitor);
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

void MakeSuiteDriver(const std::string &driver) {
  HKEY k = nullptr;
  const std::string key = std::string(kSuiteKey) + "\\Printers\\" + driver + "\\Status Variables";
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

void SetStatusVariable(const std::string &driver, const std::string &item, const std::vector<BYTE> &data) {
  const std::string key = std::string(kSuiteKey) + "\\Printers\\" + driver + "\\Status Variables";
  ASSERT_EQ(SetKeyValue(HKEY_LOCAL_MACHINE, key, item, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

std::vector<BYTE> StatusVariable(DWORD size, DWORD flags, const std::vector<BYTE> &initial) {
  std::vector<BYTE> v(8 + initial.size());
  pl_put32(v.data(), size);
  pl_put32(v.data() + 4, flags);
  for (size_t i = 0; i < initial.size(); ++i) {
    v[8 + i] = initial[i];
  }
  return v;
}

HANDLE AddPrinter(const std::string &name, const std::string &driver, const std::string &port, DWORD attributes) {
  InstallDriver(driver);
  std::u16string n = pl::Utf8ToUtf16(name), d = pl::Utf8ToUtf16(driver), p = pl::Utf8ToUtf16(port);
  PRINTER_INFO_2W info{};
  info.Attributes = attributes;
  info.pPrinterName = n.data();
  info.pPortName = p.data();
  info.pDriverName = d.data();
  info.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(h, nullptr) << name << " " << GetLastError();
  return h;
}

void PutSuiteProgram(const std::string &buildName, const std::string &name) { Put(Bin() / buildName, name); }

void InstallSystemFiles(std::initializer_list<const char *> files) {
  WCHAR sys[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  const fs::path dir = Host(pl::Utf16ToUtf8(std::u16string(sys, n)));
  fs::create_directories(dir);
  for (const char *f : files) {
    fs::copy_file(Bin() / f, dir / fs::path(f).filename(), fs::copy_options::overwrite_existing);
  }
}

void StartSpoolerService() {
  InstallSystemFiles({"spoolsv", "kernel32.so", "advapi32.so", "rpcrt4.so", "spoolcore.so", "spoolsrv.so",
                      "winspool.so"});
  ASSERT_EQ(Run("", "spoolsv -install", 60000), 0);
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE spooler = scm ? OpenServiceW(scm, u"Spooler", SERVICE_ALL_ACCESS) : nullptr;
  const bool started = spooler && StartServiceW(spooler, 0, nullptr);
  const DWORD error = GetLastError();
  const DWORD state = started ? pl::test::WaitServiceState(spooler, SERVICE_RUNNING, 30000).dwCurrentState : 0;
  if (spooler) {
    CloseServiceHandle(spooler);
  }
  if (scm) {
    CloseServiceHandle(scm);
  }
  ASSERT_TRUE(started) << error;
  ASSERT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING));
}

DWORD StartJob(HANDLE h, const std::string &doc) {
  std::u16string d = pl::Utf8ToUtf16(doc);
  DOC_INFO_1W info{d.data(), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(id, 0u) << GetLastError();
  return id;
}

DWORD JobStatus(HANDLE h, DWORD id) {
  BYTE buf[4096];
  DWORD need = 0;
  if (!GetJobW(h, id, 1, buf, sizeof buf, &need)) {
    return ~0u;
  }
  return reinterpret_cast<JOB_INFO_1W *>(buf)->Status;
}

bool DriverData(const std::string &printer, const std::string &item, std::vector<BYTE> *out, DWORD *type) {
  HKEY k = nullptr;
  out->clear();
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (PrinterKey(printer) + "\\PrinterDriverData").c_str(), 0, KEY_READ, &k) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD t = 0, n = 0;
  const std::string name = "SRM_" + item;
  bool ok = RegQueryValueExA(k, name.c_str(), nullptr, &t, nullptr, &n) == ERROR_SUCCESS;
  if (ok) {
    out->assign(n, 0);
    ok = RegQueryValueExA(k, name.c_str(), nullptr, &t, out->data(), &n) == ERROR_SUCCESS;
  }
  if (type) {
    *type = t;
  }
  RegCloseKey(k);
  return ok;
}

void SetDriverData(const std::string &printer, const std::string &item, DWORD type, const std::vector<BYTE> &data) {
  ASSERT_EQ(SetKeyValue(HKEY_LOCAL_MACHINE, PrinterKey(printer) + "\\PrinterDriverData", "SRM_" + item, type,
                        data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

/* ---- the stand-in provider ---- */

std::vector<std::string> ProviderStarts() {
  std::ifstream in(fs::path(Host(kSuiteDir)) / "PSTATPRV.LOG");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  return lines;
}

void SetProviderSilent(bool silent) {
  fs::path f = fs::path(Host(kSuiteDir)) / "PSTATPRV.SILENT";
  if (silent) {
    std::ofstream(f).put('1');
  } else {
    fs::remove(f);
  }
}

int RunChildAs(const std::string &exeName, const std::string &child, const std::vector<std::string> &args,
               DWORD timeoutMs) {
  Put(fs::read_symlink("/proc/self/exe"), exeName);
  const std::string exe = std::string(kSuiteDir) + exeName;
  std::string line = "\"" + exe + "\" --pl-child=" + child;
  for (const std::string &a : args) {
    line += " \"" + a + "\"";
  }
  return Run(exe, line, timeoutMs);
}

/* ---- the master list ---- */

std::vector<MasterRecord> MasterList() {
  std::vector<MasterRecord> out;
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB", &s); }) != 0) {
    return out;
  }
  LONG need = 0;
  SdbGuarded([&] { return SdbReadItem(s, "PrinterDatabase", nullptr, 0, &need); });
  std::vector<BYTE> v(need > 0 ? need : 0);
  LONG got = 0;
  if (!v.empty() && SdbGuarded([&] { return SdbReadItem(s, "PrinterDatabase", v.data(), need, &got); }) == 0 &&
      v.size() >= 8) {
    const DWORD count = pl_get32(v.data() + 4);
    for (DWORD i = 0; i < count && 8 + (i + 1) * 1340ull <= v.size(); ++i) {
      const BYTE *r = v.data() + 8 + i * 1340;
      auto text = [](const BYTE *p, size_t n) {
        return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), n));
      };
      out.push_back({pl_get32(r), pl_get32(r + 4), text(r + 8, 1040), text(r + 1048, 32), text(r + 1080, 260)});
    }
  }
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  return out;
}

/* ---- the fixture ---- */

void SuiteTest::SetUp() {
  InstallSuite();
  StartServer();
  ASSERT_TRUE(srm.Load()) << GetLastError();
}

void SuiteTest::AddSuitePrinters(std::initializer_list<const char *> names) {
  MakeSuiteDriver();
  for (const char *p : names) {
    ClosePrinter(AddPrinter(p));
  }
}

ManagerHandle SuiteTest::Open(const char *printer, DWORD kind) {
  ManagerHandle h = nullptr;
  EXPECT_EQ(srm.OpenManagerExA(printer, nullptr, kind, &h), 0) << printer << " kind " << kind;
  return h;
}

void SuiteTest::TearDown() {
  srm.Unload();
  ShutdownMachine();
}

}  // namespace srmtest
