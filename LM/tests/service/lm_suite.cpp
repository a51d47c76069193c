/*
 * lm_suite.cpp - the status suite of the road tests.
 */
#include "lm_suite.h"

#include <chrono>
#include <cstring>

#include "pl/le.h"
#include "pl/utf.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_names.h"
#include "service_wait.h"

namespace lmtest {

namespace {

const sdb::SdbNames &Names() {
  static const sdb::SdbNames n = sdb::DeriveNames(SDB_BUILD_PREFIX);
  return n;
}

/* Runs a program of the machine root; its exit code (-1: not started). */
int Run(const std::string &exe, const std::string &args) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + exe + "\" " + args;
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  DWORD code = DWORD(-2);
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

}  // namespace

void InstallStatusSuite() {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvanex\\Statvane-JP", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "DIRPATH", 0, REG_SZ, reinterpret_cast<const BYTE *>(kSuiteDir),
                           DWORD(std::strlen(kSuiteDir) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
  const fs::path dir = HostPath(pl::Utf8ToUtf16(kSuiteDir));
  fs::create_directories(dir);
  fs::copy_file(BinDir() / SDB_BUILD_FILE_NAME, dir / "PSTATDB.EXE", fs::copy_options::overwrite_existing);
  /* The modules the server needs beside it ($ORIGIN): links, not copies,
   * where the root's file system allows. */
  for (const auto &e : fs::directory_iterator(BinDir())) {
    if (e.path().extension() == ".so" && !fs::exists(dir / e.path().filename())) {
      std::error_code ec;
      fs::create_hard_link(e.path(), dir / e.path().filename(), ec);
      if (ec) {
        fs::copy_file(e.path(), dir / e.path().filename(), ec);
      }
    }
  }
  for (const char *m : {"PSTATREQ.so", "user32.so", "gdi32.so"}) { /* the request manager and what it needs beyond the spooler's */
    InstallModule(m);
  }
}

/* The server's service, opened with every right (NULL: not registered). */
struct ServerService {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenServiceA(manager, Names().serviceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
  ~ServerService() {
    if (service) {
      CloseServiceHandle(service);
    }
    if (manager) {
      CloseServiceHandle(manager);
    }
  }
};

void StartStatusServer() {
  const std::string exe = std::string(kSuiteDir) + "PSTATDB.EXE";
  ASSERT_EQ(Run(exe, "-i"), 0) << "registering the service";
  ResumeStatusServer();
}

void ResumeStatusServer() {
  {
    ServerService s;
    ASSERT_NE(s.service, nullptr);
    ASSERT_TRUE(StartServiceA(s.service, 0, nullptr)) << GetLastError();
    pl::test::WaitServiceState(s.service, SERVICE_RUNNING, 30000);
  }
  SdbBind(nullptr);
  for (int i = 0; i < 3000; ++i) { /* running is reported just before it listens */
    if (SdbGuarded([] { return SdbCloseDatabase(0); }) == -1) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the service's own start */
  }
  FAIL() << "the server does not answer";
}

void StopStatusServer() {
  ServerService s;
  ASSERT_NE(s.service, nullptr);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s.service, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  ASSERT_EQ(pl::test::WaitServiceState(s.service, SERVICE_STOPPED, 30000).dwCurrentState, DWORD(SERVICE_STOPPED));
}

std::string DatabaseOf(const std::string &printer) {
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB", &s); }) != 0) {
    return "";
  }
  LONG need = 0;
  SdbGuarded([&] { return SdbReadItem(s, "PrinterDatabase", nullptr, 0, &need); });
  std::vector<BYTE> v(need > 0 ? size_t(need) : 0);
  LONG got = 0;
  std::string db;
  if (!v.empty() && SdbGuarded([&] { return SdbReadItem(s, "PrinterDatabase", v.data(), need, &got); }) == 0 &&
      v.size() >= 8) {
    const DWORD count = pl_get32(v.data() + 4);
    for (DWORD i = 0; i < count && 8 + (i + 1) * 1340ull <= v.size(); ++i) {
      const char *r = reinterpret_cast<const char *>(v.data() + 8 + i * 1340);
      if (printer == std::string(r + 8, strnlen(r + 8, 1040))) {
        db.assign(r + 1048, strnlen(r + 1048, 32));
      }
    }
  }
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  return db;
}

std::string ReadItem(const std::string &database, const char *item, LONG size) {
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase(database.c_str(), &s); }) != 0) {
    return "";
  }
  std::string v(size_t(size), '\0');
  LONG got = 0;
  const long rc = SdbGuarded([&] { return SdbReadItem(s, item, reinterpret_cast<BYTE *>(v.data()), size, &got); });
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  return rc == 0 ? v : "";
}

std::string ItemEvent(const std::string &database, const char *item, const char *suffix) {
  return "Global\\" + sdb::ItemEventName(SDB_BUILD_PREFIX, database, item, suffix);
}

}  // namespace lmtest
