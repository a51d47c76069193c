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
 *
 * Answers by name: a value of the key's subkey "Answers" named like the
 * asked name gives the answer bytes as stored; a DWORD "<name>.Error"
 * beside it, when present and non-zero, makes the call fail with that
 * last error, the answer bytes still copied as far as they fit and the
 * bytes copied reported as the needed size.  A call without a buffer (or
 * of size 0) is a size query: the stored size and ERROR_INSUFFICIENT_BUFFER.
 * Without ".Error" a buffer that holds the answer gets it (TRUE), a
 * smaller one the needed size and ERROR_INSUFFICIENT_BUFFER.  Names not
 * in the table keep the answers below.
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

/* The table answer of `name` (the key's subkey "Answers"); false when
 * the table holds neither the name nor its ".Error". */
bool TableAnswer(const std::u16string &name, BYTE *out, DWORD cbOut, LPDWORD returned) {
  const MONITORREG *r = g_reg.init.pMonitorReg;
  HANDLE k = nullptr;
  if (!r || r->fpOpenKey(g_reg.init.hckRegistryRoot, u"Answers", KEY_READ, &k, g_reg.init.hSpooler) != ERROR_SUCCESS) {
    return false;
  }
  BYTE data[4096];
  DWORD type = 0, size = sizeof data, error = 0, esize = 4;
  const bool have = r->fpQueryValue(k, name.c_str(), &type, data, &size, g_reg.init.hSpooler) == ERROR_SUCCESS;
  const std::u16string errorName = name + u".Error";
  const bool haveError = r->fpQueryValue(k, errorName.c_str(), &type, reinterpret_cast<BYTE *>(&error), &esize,
                                         g_reg.init.hSpooler) == ERROR_SUCCESS && error != 0;
  r->fpCloseKey(k, g_reg.init.hSpooler);
  if (!have && !haveError) {
    return false;
  }
  if (!have) {
    size = 0;
  }
  if (!out || cbOut == 0) {
    *returned = size;
    SetLastError(haveError && !have ? error : ERROR_INSUFFICIENT_BUFFER);
    return true;
  }
  const DWORD copied = cbOut < size ? cbOut : size;
  if (haveError) {
    std::memcpy(out, data, copied);
    *returned = copied;
    SetLastError(error);
    return true;
  }
  *returned = size;
  if (cbOut < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return true;
  }
  std::memcpy(out, data, size);
  SetLastError(ERROR_SUCCESS);
  return true;
}

BOOL WINAPI LmGetPrinterDataFromPort(HANDLE, DWORD control, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD cbOut,
                                     LPDWORD returned) {
  std::u16string n = name ? name : u"";
  Note("data " + std::to_string(control) + " " + Narrow(name));
  if (control == 0 && TableAnswer(n, reinterpret_cast<BYTE *>(out), cbOut, returned)) {
    return GetLastError() == ERROR_SUCCESS;
  }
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
