/*
 * tstlm.cpp - a test language monitor ("Test LM").  It passes job data
 * through to the port monitor, answers the value name "LM_Answer" (u"42")
 * and "LM_Fail" (writes "-38" into the buffer and fails with
 * ERROR_INVALID_DATA), answers commands "Verb:printer" the way a status
 * monitor does (the DWORD of its key's Answer in a 4-byte buffer), sends LAST_PAGE_EJECTED in EndDocPort unless its
 * key's EjectLater is set, and logs its calls to C:\tstlm.log unless its
 * key's Quiet is set (read at start and when a path opens; benchmarks
 * measure the spooler, not a file append per call).  Its key's EndWait
 * (ms) holds EndDocPort that long, after the log line "endwait <job>".
 *
 * One path serves every printer of its port: each job's printer is the
 * one StartDocPort names.  Calls on a path may come from several threads
 * at once (a routed GetPrinterData during a send); a path's fields are
 * the sender's own, and the answers use no state of the path.
 */
#include <atomic>
#include <cstring>

#include "common.h"

namespace {

using namespace tstmon;

const std::u16string kLog = u"C:\\tstlm.log";
Reg g_reg;
std::atomic<bool> g_quiet{false}; /* the key's Quiet, read at start and at each path open */

/* One line of the call log. */
void Note(const std::string &line) {
  if (!g_quiet) {
    Log(kLog, line);
  }
}

/* A path through the monitor. */
struct Path {
  HANDLE inner = nullptr;       /* the port monitor's port         */
  LPMONITOR2 pm = nullptr;      /* the port monitor's entry points */
  std::u16string printer;       /* printer of the job being sent (the sender's) */
  DWORD job = 0;                /* the job being sent (the sender's) */
};

BOOL WINAPI LmOpenPortEx(HANDLE, HANDLE pmHandle, LPWSTR port, LPWSTR printer, PHANDLE out, LPMONITOR2 pm) {
  g_quiet = g_reg.Number(u"Quiet") != 0;
  auto *p = new Path;
  p->pm = pm;
  p->printer = printer;
  if (!pm->pfnOpenPort(pmHandle, port, &p->inner)) {
    delete p;
    return FALSE;
  }
  Note("openex " + Narrow(port) + " " + Narrow(printer));
  *out = p;
  return TRUE;
}

BOOL WINAPI LmStartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  Path *p = static_cast<Path *>(h);
  p->job = job;
  p->printer = printer ? printer : u"";
  Note("start " + std::to_string(job));
  return p->pm->pfnStartDocPort(p->inner, printer, job, level, info);
}

BOOL WINAPI LmWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Path *p = static_cast<Path *>(h);
  return p->pm->pfnWritePort(p->inner, buf, cb, written);
}

BOOL WINAPI LmReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  Path *p = static_cast<Path *>(h);
  return p->pm->pfnReadPort(p->inner, buf, cb, read);
}

BOOL WINAPI LmEndDocPort(HANDLE h) {
  Path *p = static_cast<Path *>(h);
  if (const DWORD wait = g_reg.Number(u"EndWait")) {
    Note("endwait " + std::to_string(p->job));
    Sleep(wait);
  }
  BOOL ok = p->pm->pfnEndDocPort(p->inner);
  Note("end " + std::to_string(p->job));
  if (!g_reg.Number(u"EjectLater")) {
    HANDLE printer = nullptr;
    if (OpenPrinterW(p->printer.data(), &printer, nullptr)) {
      SetJobW(printer, p->job, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      ClosePrinter(printer);
    }
  }
  return ok;
}

BOOL WINAPI LmClosePort(HANDLE h) {
  Path *p = static_cast<Path *>(h);
  Note("close");
  BOOL ok = p->pm->pfnClosePort(p->inner);
  delete p;
  return ok;
}

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE, DWORD control, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD cbOut,
                                     LPDWORD returned) {
  std::u16string n = name ? name : u"";
  Note("data " + std::to_string(control) + " " + Narrow(name));
  if (n == u"LM_Answer") {
    *returned = 6;
    if (cbOut < 6 || !out) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(out, u"42", 6);
    return TRUE;
  }
  if (n == u"LM_Fail") {
    if (out && cbOut >= 4) {
      std::memcpy(out, "-38", 4);
    }
    *returned = 4;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  /* A command "Verb:printer": the needed size is 4; without a buffer of
   * 4 bytes nothing is written and the call fails with
   * ERROR_INSUFFICIENT_BUFFER, else the answer is written and the call
   * fails with ERROR_INVALID_PARAMETER (callers read the buffer), except
   * that "TunebayUstatusEnd:" returns TRUE. */
  if (n.find(u':') != std::u16string::npos) {
    *returned = 4;
    if (!out || cbOut < 4) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    const DWORD answer = g_reg.Number(u"Answer");
    std::memcpy(out, &answer, 4);
    if (n.rfind(u"TunebayUstatusEnd:", 0) == 0) {
      return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

VOID WINAPI LmShutdown(HANDLE) { Note("shutdown"); }

MONITOR2 g_table = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPortEx = LmOpenPortEx;
  m.pfnStartDocPort = LmStartDocPort;
  m.pfnWritePort = LmWritePort;
  m.pfnReadPort = LmReadPort;
  m.pfnEndDocPort = LmEndDocPort;
  m.pfnClosePort = LmClosePort;
  m.pfnGetPrinterDataFromPort = LmGetPrinterDataFromPort;
  m.pfnShutdown = LmShutdown;
  return m;
}();

}  // namespace

PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  g_reg.init = *init;
  *monitor = reinterpret_cast<HANDLE>(&g_reg);
  g_quiet = g_reg.Number(u"Quiet") != 0;
  Note("init");
  return &g_table;
}
