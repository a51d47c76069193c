/*
 * kstatdb.cpp - main of the status database service program.
 *
 * Without arguments it is the service: it connects to the service
 * control manager and returns when the service has stopped, with the
 * service's Win32 exit code; started from a console instead (no manager
 * started it), it says so in one line on stderr and exits with 1.  With
 * an argument it never serves: after its version line it reports ("-v"),
 * installs ("-i") or removes ("-u") the service; any other argument
 * prints only the version line.  Every failure prints its line with the
 * Win32 error and exits with 1 (an exit code holds 8 bits, too few for
 * the error itself); success and "already" exit with 0.
 */
#include <cstdio>
#include <string>

#include "advapi/eventlog.h"
#include "advapi/registry.h"
#include "advapi/service.h"
#include "kernel/base.h"
#include "kernel/module.h"
#include "kernel/text.h"
#include "sdb_build.h"
#include "service_frame.h"
#include "tool_error.h"
#include "winerror.h"

namespace {

/* Where the event-log sources of applications are registered. */
constexpr const char *kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
/* Event types the source reports (error, warning, information). */
constexpr DWORD kTypesSupported = 7;

/* The program's own full path (empty on failure, error in *err). */
std::string OwnPath(DWORD *err) {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    *err = n ? ERROR_INSUFFICIENT_BUFFER : GetLastError();
    return {};
  }
  return std::string(path, n);
}

/* Registers the service and its event-log source; reports event 1.
 * Answers 0, or the Win32 error (the service may stay registered when
 * only the event-log key failed). */
DWORD Install(SC_HANDLE scm, sdb::ServiceFrame &frame, const sdb::SdbNames &names) {
  DWORD err = ERROR_SUCCESS;
  const std::string path = OwnPath(&err);
  if (path.empty()) {
    return err;
  }
  SC_HANDLE svc = CreateServiceA(scm, names.serviceName.c_str(), names.displayName.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(),
                                 names.loadOrderGroup.c_str(), nullptr, "\0", nullptr, nullptr);
  if (!svc) {
    return GetLastError();
  }
  CloseServiceHandle(svc);
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kEventLogKey) + names.serviceName).c_str(), 0,
                               nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    return static_cast<DWORD>(rc);
  }
  RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&kTypesSupported),
                 sizeof kTypesSupported);
  RegCloseKey(key);
  frame.Report(EVENTLOG_INFORMATION_TYPE, sdb::kMsgInstalled);
  return ERROR_SUCCESS;
}

/* Deletes the service (not stopped first; the event-log key stays).
 * Answers 0 (event 3 reported) or the Win32 error (event 0xC0000004 when
 * the deletion itself failed). */
DWORD Remove(SC_HANDLE scm, sdb::ServiceFrame &frame, const sdb::SdbNames &names) {
  SC_HANDLE svc = OpenServiceA(scm, names.serviceName.c_str(), DELETE);
  if (!svc) {
    return GetLastError();
  }
  DWORD err = ERROR_SUCCESS;
  if (!DeleteService(svc)) {
    err = GetLastError();
  }
  CloseServiceHandle(svc);
  frame.Report(err ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, err ? sdb::kMsgNotRemoved : sdb::kMsgRemoved);
  return err;
}

/* The console part: see the file comment. */
int Console(const char *arg, sdb::ServiceFrame &frame, const sdb::SdbNames &names) {
  WORD v[4];
  if (sdb::ServiceFrame::ReadVersion(v)) {
    std::printf("%s Version %d, %d, %d, %d\n", names.displayName.c_str(), v[0], v[1], v[2], v[3]);
  }
  DWORD err = ERROR_SUCCESS;
  bool registered = false;
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) {
    err = GetLastError();
  } else if (SC_HANDLE svc = OpenServiceA(scm, names.serviceName.c_str(), SERVICE_QUERY_CONFIG)) {
    registered = true;
    CloseServiceHandle(svc);
  } else {
    err = GetLastError();
  }
  if (err != ERROR_SUCCESS && err != ERROR_SERVICE_DOES_NOT_EXIST) {
    std::printf("要求は失敗しました（エラーコード = %d）。\n", static_cast<int>(err));
    if (scm) {
      CloseServiceHandle(scm);
    }
    return tool::kExitFailed;
  }
  int rc = 0;
  if (lstrcmpiA(arg, "-v") == 0) {
    std::printf("サービスは登録されて%s。\n", registered ? "います" : "いません");
  } else if (lstrcmpiA(arg, "-i") == 0) {
    if (registered) {
      std::printf("サービスはすでに登録されています。\n");
    } else if (DWORD e = Install(scm, frame, names)) {
      std::printf("サービスの登録に失敗しました（エラーコード = %ld）。\n", static_cast<long>(e));
      rc = tool::kExitFailed;
    } else {
      std::printf("サービスを登録しました。\n");
    }
  } else if (lstrcmpiA(arg, "-u") == 0) {
    if (!registered) {
      std::printf("サービスはすでに削除されています。\n");
    } else if (DWORD e = Remove(scm, frame, names)) {
      std::printf("サービスの削除に失敗しました（エラーコード = %ld）。\n", static_cast<long>(e));
      rc = tool::kExitFailed;
    } else {
      std::printf("サービスを削除しました。\n");
    }
  }
  CloseServiceHandle(scm);
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  sdb::SdbService service(SDB_BUILD_PREFIX, SDB_BUILD_SUITE_KEY);
  sdb::ServiceFrame frame(service);
  if (argc < 2) {
    const DWORD rc = frame.Dispatch();
    if (rc == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      const std::string name = service.Names().serviceName;
      const std::string step = std::string("it runs as the service %s: install it with ") + SDB_BUILD_FILE_NAME +
                               " -i and start it with machine svc start %s";
      const tool::Hint hints[] = {{ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, step.c_str()}};
      return tool::Fail(SDB_BUILD_FILE_NAME, "not started by the service manager", rc, hints, name);
    }
    return static_cast<int>(rc);
  }
  return Console(argv[1], frame, service.Names());
}
