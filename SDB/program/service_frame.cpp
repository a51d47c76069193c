/*
 * service_frame.cpp - service main, control handler, status reports and
 * event-log reports of the status database service.
 */
#include "service_frame.h"

#include <vector>

#include "advapi/eventlog.h"
#include "kernel/base.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/winver.h"
#include "winerror.h"

namespace sdb {

ServiceFrame *ServiceFrame::current_ = nullptr;

ServiceFrame::ServiceFrame(SdbService &service) : service_(service), name_(service.Names().serviceName) {
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status_.dwCurrentState = SERVICE_STOPPED;
  status_.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  current_ = this;
}

ServiceFrame::~ServiceFrame() {
  if (eventSource_) {
    DeregisterEventSource(eventSource_);
  }
  current_ = nullptr;
}

DWORD ServiceFrame::Dispatch() {
  SERVICE_TABLE_ENTRYA table[2] = {{const_cast<char *>(name_.c_str()), &ServiceFrame::ServiceMain},
                                   {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    return GetLastError();
  }
  return status_.dwWin32ExitCode;
}

bool ServiceFrame::Report(WORD type, DWORD id) {
  if (!eventSource_) {
    eventSource_ = RegisterEventSourceA(nullptr, name_.c_str());
    if (!eventSource_) {
      return false;
    }
  }
  LPCSTR strings[1] = {name_.c_str()};
  return ReportEventA(eventSource_, type, 0, id, nullptr, 1, 0, strings, nullptr) != FALSE;
}

bool ServiceFrame::ReadVersion(WORD out[4]) {
  /* The program's own version resource (the module of the process), read
   * in place of its file: the block is copied, as VerQueryValue expects. */
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
  const BYTE *p = r ? static_cast<const BYTE *>(LockResource(LoadResource(nullptr, r))) : nullptr;
  const DWORD size = r ? SizeofResource(nullptr, r) : 0;
  if (!p || size == 0) {
    return false;
  }
  std::vector<BYTE> block(p, p + size);
  block.resize(size * 2 + 8); /* room the A query may use, as GetFileVersionInfo gives */
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID *>(&fixed), &len) || len < sizeof *fixed) {
    return false;
  }
  out[0] = HIWORD(fixed->dwFileVersionMS);
  out[1] = LOWORD(fixed->dwFileVersionMS);
  out[2] = HIWORD(fixed->dwFileVersionLS);
  out[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

void ServiceFrame::SetState(DWORD state) {
  status_.dwCurrentState = state;
  status_.dwCheckPoint = 0;
  status_.dwWaitHint = 0;
  status_.dwServiceSpecificExitCode = 0;
  if (statusHandle_) {
    SetServiceStatus(statusHandle_, &status_);
  }
}

void WINAPI ServiceFrame::ServiceMain(DWORD, LPSTR *) {
  ServiceFrame *f = current_;
  if (!f) {
    return;
  }
  f->status_.dwCurrentState = SERVICE_START_PENDING;
  f->statusHandle_ = RegisterServiceCtrlHandlerA(f->name_.c_str(), &ServiceFrame::Handler);
  if (!f->statusHandle_) {
    return;
  }
  f->SetState(SERVICE_START_PENDING);
  SetLastError(ERROR_SUCCESS);
  const bool ok = f->service_.OnInit();
  f->status_.dwWin32ExitCode = GetLastError();
  if (!ok) {
    f->SetState(SERVICE_STOPPED);
    return;
  }
  f->status_.dwWin32ExitCode = ERROR_SUCCESS;
  f->SetState(SERVICE_RUNNING);
  /* A refused endpoint ends the service with its error, not with 0. */
  f->status_.dwWin32ExitCode = f->service_.Run();
  f->SetState(SERVICE_STOPPED);
}

void WINAPI ServiceFrame::Handler(DWORD control) {
  ServiceFrame *f = current_;
  if (!f) {
    return;
  }
  switch (control) {
    case SERVICE_CONTROL_STOP:
      f->SetState(SERVICE_STOP_PENDING);
      f->service_.OnStop();
      break;
    case SERVICE_CONTROL_PAUSE:
      f->service_.OnPause();
      break;
    case SERVICE_CONTROL_CONTINUE:
      f->service_.OnContinue();
      break;
    case SERVICE_CONTROL_INTERROGATE:
      f->service_.OnInterrogate();
      f->SetState(f->status_.dwCurrentState);
      break;
    case SERVICE_CONTROL_SHUTDOWN:
      f->service_.OnShutdown();
      break;
    default:
      if (control >= 128) {
        f->service_.OnUserControl(control);
      }
      break;
  }
}

}  // namespace sdb
