/*
 * spool.cpp - `machine spool`: the spooler of a machine root, through the
 * spooler client (so through the Spooler service, which must be running;
 * only `attach` works without it).
 *
 *   machine spool printers          name, port, driver, status, jobs
 *   machine spool ports             name and monitor of every port
 *   machine spool jobs PRINTER      id, status, pages, owner, document
 *   machine spool attach PORT SOCKET
 *                                   a simulated USB printer: the layer's
 *                                   device row of PORT (USBnnn) names
 *                                   SOCKET, a file name in the run folder
 *   machine spool add-monitor NAME DLL
 *   machine spool add-driver NAME CONFIGFILE [MONITOR] [--render FILE]
 *                                   CONFIGFILE (a host file) copied into the
 *                                   driver folder as the driver's files
 *                                   (the rendering module FILE when given)
 *   machine spool add-printer NAME PORT DRIVER [bidi]
 *   machine spool pause|resume PRINTER
 *   machine spool delete-printer PRINTER
 *   machine spool print PRINTER FILE
 *                                   FILE (a host file) as one RAW job, in
 *                                   pieces of 1,000,000 bytes
 *
 * A host file named (CONFIGFILE, FILE) must be a readable regular file;
 * it is checked before the spooler is called.
 *
 * Exit code 0 on success, 1 with the Win32 error, its text and the next
 * step on stderr otherwise, 2 for bad usage.
 */
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pl/path.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"
#include "winspool.h"

namespace {

constexpr const char *kTool = "machine spool";

int SpoolUsage() {
  fprintf(stderr,
          "usage: machine spool printers | ports | jobs PRINTER\n"
          "       machine spool attach PORT SOCKET | add-monitor NAME DLL\n"
          "       machine spool add-driver NAME CONFIGFILE [MONITOR] [--render FILE] | add-printer NAME PORT DRIVER [bidi]\n"
          "       machine spool pause PRINTER | resume PRINTER | delete-printer PRINTER | print PRINTER FILE\n"
          "exit code: 0 done, 1 a call failed, 2 a usage error\n");
  return tool::kExitUsage;
}

/* Next steps of the spooler's errors (%s: what the call named). */
const tool::Hint kHints[] = {
    {RPC_S_SERVER_UNAVAILABLE,
     "the Spooler service is not running in this root; run machine svc boot, machine run spoolsv -install and "
     "machine svc start Spooler"},
    {ERROR_INVALID_PRINTER_NAME, "no printer named %s"},
    {ERROR_PRINTER_ALREADY_EXISTS, "a printer named %s exists already"},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "no driver named %s; add it with machine spool add-driver"},
    {ERROR_UNKNOWN_PORT, "no port named %s; machine spool ports lists them"},
    {ERROR_UNKNOWN_PRINT_MONITOR, "no monitor named %s"},
    {ERROR_PRINT_MONITOR_ALREADY_INSTALLED, "a monitor named %s is installed already"},
    {ERROR_MOD_NOT_FOUND, "%s is no module of this root's system folder"},
    {ERROR_BAD_EXE_FORMAT, "%s is not a module: give the driver a module of the build (a .so of bin/)"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "%s is a module of the other width: give the driver a 64-bit module"},
};

/* Prints the failure of call (the last error) about subject; answers 1. */
int Failed(const char *what, const std::string &subject = "") {
  return tool::Fail(kTool, what, GetLastError(), kHints, subject);
}

/* Largest host file the tool reads: a job or a driver file (bytes). */
constexpr size_t kMaxHostFile = size_t(1) << 30;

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

/* A string the calls take as LPWSTR. */
struct W {
  explicit W(const std::string &s) : text(pl::Utf8ToUtf16(s)) {}
  LPWSTR p() { return text.data(); }
  std::u16string text; /* the UTF-16 form */
};

/* A host file's bytes; false after printing why it cannot be read. */
bool ReadHostFile(const std::string &path, std::string *out) {
  std::string why;
  if (!tool::ReadHostFile(path, kMaxHostFile, out, &why)) {
    tool::Say(kTool, path + " " + why);
    return false;
  }
  return true;
}

/* The layer's USB device row of port (USBnnn): socket in the run folder. */
int Attach(const std::string &port, const std::string &socket) {
  if (port.size() != 6 || port.compare(0, 3, "USB") != 0 ||
      port.find_first_not_of("0123456789", 3) != std::string::npos || socket.empty() ||
      socket.find_first_of("/\\") != std::string::npos) {
    return SpoolUsage();
  }
  HKEY k = nullptr;
  std::u16string key = u"SOFTWARE\\PlatformLayer\\UsbPrinters\\" + pl::Utf8ToUtf16(port);
  LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (e != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(e));
    return Failed("cannot write the device row of the port", port);
  }
  DWORD number = static_cast<DWORD>(std::stoul(port.substr(3))), present = 1;
  std::u16string path = pl::Utf8ToUtf16(socket), where = u"Port " + pl::Utf8ToUtf16(std::to_string(number));
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
  RegSetValueExW(k, u"DevicePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * 2));
  RegSetValueExW(k, u"Location", 0, REG_SZ, reinterpret_cast<const BYTE *>(where.c_str()),
                 static_cast<DWORD>((where.size() + 1) * 2));
  e = RegSetValueExW(k, u"Present", 0, REG_DWORD, reinterpret_cast<BYTE *>(&present), 4);
  /* The usbprint interface's key of the device tree (setupapi.h). */
  HKEY params = nullptr;
  if (e == ERROR_SUCCESS &&
      RegCreateKeyExW(k, u"Device Parameters", 0, nullptr, 0, KEY_WRITE, nullptr, &params, nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(params, u"Port Number", 0, REG_DWORD, reinterpret_cast<BYTE *>(&number), 4);
    RegSetValueExW(params, u"Base Name", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"USB"), 8);
    RegCloseKey(params);
  }
  RegCloseKey(k);
  if (e != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(e));
    return Failed("cannot write the device row of the port", port);
  }
  return 0;
}

/* The driver NAME whose three files are a copy of configFile. */
int AddDriver(const std::string &name, const std::string &configFile, const std::string *monitor,
              const std::string *renderFile) {
  std::string bytes, render;
  if (!ReadHostFile(configFile, &bytes) || (renderFile && !ReadHostFile(*renderFile, &render))) {
    return tool::kExitFailed;
  }
  BYTE dirBuf[2048];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dirBuf, sizeof dirBuf, &need)) {
    return Failed("cannot find the driver folder");
  }
  const std::u16string dir(reinterpret_cast<const WCHAR *>(dirBuf));
  for (const char16_t *f : {u"DRIVER.DLL", u"DRIVER.DAT", u"CONFIG.DLL"}) {
    std::string host;
    DWORD err = 0;
    const std::string &content = renderFile && std::u16string(f) == u"DRIVER.DLL" ? render : bytes;
    if (!pl::WindowsToHost(dir + u"\\" + f, &host, &err)) {
      SetLastError(err);
      return Failed("cannot place the driver's files");
    }
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    if (!(out << content) || !out.flush()) {
      return tool::Say(kTool, "cannot write " + host + ": " + std::strerror(errno));
    }
  }
  W n(name), m(monitor ? *monitor : std::string());
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = n.p();
  d.pDriverPath = const_cast<LPWSTR>(u"DRIVER.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"DRIVER.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"CONFIG.DLL");
  d.pMonitorName = monitor ? m.p() : nullptr;
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))
             ? 0
             : Failed("cannot add the driver", GetLastError() == ERROR_UNKNOWN_PRINT_MONITOR && monitor ? *monitor : configFile);
}

int AddPrinter(const std::vector<std::string> &args) {
  W name(args[2]), port(args[3]), driver(args[4]);
  PRINTER_INFO_2W p{};
  p.pPrinterName = name.p();
  p.pPortName = port.p();
  p.pDriverName = driver.p();
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  p.Attributes = args.size() > 5 && args[5] == "bidi" ? PRINTER_ATTRIBUTE_ENABLE_BIDI : 0;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) {
    const DWORD e = GetLastError();
    return Failed("cannot add the printer",
                  e == ERROR_UNKNOWN_PRINTER_DRIVER ? args[4] : e == ERROR_UNKNOWN_PORT ? args[3] : args[2]);
  }
  ClosePrinter(h);
  return 0;
}

/* Opens the printer with full access and runs act on it; a failed open
 * or act is reported as "cannot open the printer" or failed. */
template <class Act>
int OnPrinter(const std::string &printer, const char *failed, Act act) {
  W name(printer);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.p(), &h, &all)) {
    return Failed("cannot open the printer", printer);
  }
  BOOL ok = act(h);
  DWORD e = GetLastError();
  ClosePrinter(h);
  SetLastError(e);
  return ok ? 0 : Failed(failed, printer);
}

/* Pauses or resumes a printer. */
int Control(const std::string &printer, DWORD command) {
  return OnPrinter(printer, command == PRINTER_CONTROL_PAUSE ? "cannot pause the printer" : "cannot resume the printer",
                   [command](HANDLE h) { return SetPrinterW(h, 0, nullptr, command); });
}

/* Deletes a printer (the spooler removes it once its last handle and job
 * are gone). */
int Delete(const std::string &printer) {
  return OnPrinter(printer, "cannot delete the printer", [](HANDLE h) { return DeletePrinter(h); });
}

/* The file as one RAW job; prints its id. */
int Print(const std::string &printer, const std::string &file) {
  constexpr size_t kPiece = 1'000'000;
  std::string bytes;
  if (!ReadHostFile(file, &bytes)) {
    return tool::kExitFailed;
  }
  W name(printer), doc(file.substr(file.find_last_of('/') + 1));
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.p(), &h, nullptr)) {
    return Failed("cannot open the printer", printer);
  }
  DOC_INFO_1W d{doc.p(), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  bool ok = job != 0;
  for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    DWORD n = static_cast<DWORD>(std::min(kPiece, bytes.size() - at)), done = 0;
    ok = WritePrinter(h, bytes.data() + at, n, &done) && done == n;
  }
  ok = ok && EndDocPrinter(h);
  int rc = ok ? 0 : Failed("printing failed", printer);
  ClosePrinter(h);
  if (ok) {
    printf("job %u: %zu bytes\n", static_cast<unsigned>(job), bytes.size());
  }
  return rc;
}

}  // namespace

/* `machine device plug` writes the same row. */
int AttachUsbDevice(const std::string &port, const std::string &socket) { return Attach(port, socket); }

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
      return Failed("cannot list the printers");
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
      return Failed("cannot list the ports");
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
      return Failed("cannot open the printer", args[2]);
    }
    bool ok = Enumerate([&](BYTE *b, DWORD cb, DWORD *n, DWORD *c) { return EnumJobsW(h, 0, 0xFFFF, 1, b, cb, n, c); },
                        &buf, &count);
    ClosePrinter(h);
    if (!ok) {
      return Failed("cannot list the jobs", args[2]);
    }
    auto *j = reinterpret_cast<JOB_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      printf("%u\tstatus=0x%x\tpages=%u\t%s\t%s\n", static_cast<unsigned>(j[i].JobId),
             static_cast<unsigned>(j[i].Status), static_cast<unsigned>(j[i].TotalPages), U8(j[i].pUserName).c_str(),
             U8(j[i].pDocument).c_str());
    }
    return 0;
  }
  if (args[1] == "attach" && args.size() == 4) {
    return Attach(args[2], args[3]);
  }
  if (args[1] == "add-monitor" && args.size() == 4) {
    W name(args[2]), dll(args[3]);
    MONITOR_INFO_2W m{name.p(), nullptr, dll.p()};
    if (AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) {
      return 0;
    }
    return Failed("cannot add the monitor", GetLastError() == ERROR_PRINT_MONITOR_ALREADY_INSTALLED ? args[2] : args[3]);
  }
  if (args[1] == "add-driver" && args.size() >= 6 && args[args.size() - 2] == "--render" &&
      (args.size() == 6 || args.size() == 7)) {
    return AddDriver(args[2], args[3], args.size() == 7 ? &args[4] : nullptr, &args.back());
  }
  if (args[1] == "add-driver" && (args.size() == 4 || args.size() == 5)) {
    return AddDriver(args[2], args[3], args.size() == 5 ? &args[4] : nullptr, nullptr);
  }
  if (args[1] == "add-printer" && (args.size() == 5 || args.size() == 6)) {
    return AddPrinter(args);
  }
  if ((args[1] == "pause" || args[1] == "resume") && args.size() == 3) {
    return Control(args[2], args[1] == "pause" ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME);
  }
  if (args[1] == "delete-printer" && args.size() == 3) {
    return Delete(args[2]);
  }
  if (args[1] == "print" && args.size() == 4) {
    return Print(args[2], args[3]);
  }
  return SpoolUsage();
}
