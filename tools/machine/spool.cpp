/*
 * spool.cpp - `machine spool`: what the spooler of a machine root holds,
 * read through the spooler client (in this process).
 *
 *   machine spool printers          name, port, driver, status, jobs
 *   machine spool ports             name and monitor of every port
 *   machine spool jobs PRINTER      id, status, pages, owner, document
 *
 * Exit code 0 on success, 1 with the Win32 error on stderr otherwise, 2
 * for bad usage.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"

namespace {

int SpoolUsage() {
  fprintf(stderr, "usage: machine spool printers | ports | jobs PRINTER\n");
  return 2;
}

int Failed(const char *what) {
  fprintf(stderr, "machine spool: %s failed (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  return 1;
}

std::string U8(const WCHAR *s) { return s ? pl::Utf16ToUtf8(s) : std::string(); }

/* Runs an enumeration with the size protocol; false on failure. */
template <class Call>
bool Enumerate(Call call, std::vector<BYTE> *buf, DWORD *count) {
  DWORD need = 0;
  if (!call(nullptr, 0, &need, count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  buf->assign(need + 1, 0);
  return call(buf->data(), need, &need, count) != FALSE;
}

}  // namespace

int SpoolCommand(const std::vector<std::string> &args) {
  if (args.size() < 2) {
    return SpoolUsage();
  }
  std::vector<BYTE> buf;
  DWORD count = 0;
  if (args[1] == "printers") {
    if (!Enumerate([](BYTE *b, DWORD cb, DWORD *n, DWORD *c) {
          return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, n, c);
        }, &buf, &count)) {
      return Failed("EnumPrintersW");
    }
    auto *p = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      printf("%s\tport=%s\tdriver=%s\tstatus=0x%x\tjobs=%u%s\n", U8(p[i].pPrinterName).c_str(),
             U8(p[i].pPortName).c_str(), U8(p[i].pDriverName).c_str(), static_cast<unsigned>(p[i].Status),
             static_cast<unsigned>(p[i].cJobs), (p[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) ? "\tdefault" : "");
    }
    return 0;
  }
  if (args[1] == "ports") {
    if (!Enumerate([](BYTE *b, DWORD cb, DWORD *n, DWORD *c) { return EnumPortsW(nullptr, 2, b, cb, n, c); }, &buf,
                   &count)) {
      return Failed("EnumPortsW");
    }
    auto *p = reinterpret_cast<PORT_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      printf("%s\t%s\t%s\n", U8(p[i].pPortName).c_str(), U8(p[i].pDescription).c_str(),
             U8(p[i].pMonitorName).c_str());
    }
    return 0;
  }
  if (args[1] == "jobs" && args.size() == 3) {
    std::u16string name = pl::Utf8ToUtf16(args[2]);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) {
      return Failed("OpenPrinterW");
    }
    bool ok = Enumerate([&](BYTE *b, DWORD cb, DWORD *n, DWORD *c) { return EnumJobsW(h, 0, 0xFFFF, 1, b, cb, n, c); },
                        &buf, &count);
    ClosePrinter(h);
    if (!ok) {
      return Failed("EnumJobsW");
    }
    auto *j = reinterpret_cast<JOB_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      printf("%u\tstatus=0x%x\tpages=%u\t%s\t%s\n", static_cast<unsigned>(j[i].JobId),
             static_cast<unsigned>(j[i].Status), static_cast<unsigned>(j[i].TotalPages), U8(j[i].pUserName).c_str(),
             U8(j[i].pDocument).c_str());
    }
    return 0;
  }
  return SpoolUsage();
}
