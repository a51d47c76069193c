/*
 * printui.cpp - printui.dll: its texts (string 15380, the preferences
 * sheet's title; a Japanese copy in MUI\Fallback\0411\printui.dll.mui)
 * and PrintUIEntry, as rundll32 runs it ("printui.dll,PrintUIEntry ...").
 *
 * The commands carried out:
 *   /ia /f INF /h ENV /v VER /m MODEL [/K]   install the driver MODEL
 *       from INF through the spooler's package install (the INF is
 *       checked there: names and destinations it may use);
 *   /k /n PRINTER   print a one-page test page on PRINTER through a
 *       printer DC: a frame holding the printer's, driver's and port's
 *       names.  A 32-bit printui on a 64-bit profile hands /k to the
 *       native rundll32 (a 64-bit driver cannot load in this process).
 * Every other command answers ERROR_INVALID_PARAMETER.  PrintUIEntryW
 * answers 0 or a Win32 error (also left as last error).
 */
#include <string>

#include "gdi32.h"
#include "kernel/module.h"
#include "pl/utf.h"
#include "printui.h"
#include "windows.h"
#include "winspool.h"

namespace {

using InstallFromPackageFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD);

DWORD Fail(DWORD e) {
  SetLastError(e);
  return e;
}

/* /ia: the spooler installs MODEL from the INF's package. */
DWORD InstallDriver(const printui::CommandLine &cmd) {
  std::u16string env;
  unsigned version = 0;
  const std::u16string inf = cmd.Get(u'f'), model = cmd.Get(u'm');
  if (inf.empty() || model.empty() || !printui::ReadPlatform(cmd, &env, &version)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  (void)version; /* the INF's decoration of the environment decides the files */
  HMODULE spool = LoadLibraryW(u"winspool.drv");
  auto install =
      spool ? reinterpret_cast<InstallFromPackageFn>(GetProcAddress(spool, "InstallPrinterDriverFromPackageW")) : nullptr;
  if (!install) {
    if (spool) FreeLibrary(spool);
    return Fail(ERROR_PROC_NOT_FOUND);
  }
  const HRESULT hr = install(nullptr, inf.c_str(), model.c_str(), env.c_str(), 0);
  FreeLibrary(spool);
  if (hr == S_OK) return 0;
  return Fail((hr & 0xFFFF0000u) == 0x80070000u ? DWORD(hr & 0xFFFF) : DWORD(hr));
}

/* The native rundll32 runs "/k /n PRINTER" for a 32-bit caller on a 64-bit
 * profile; its exit code is the answer. */
DWORD TestPageThroughNative(const std::u16string &printer) {
  WCHAR windir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
  if (!n || n >= MAX_PATH) return Fail(ERROR_PATH_NOT_FOUND);
  /* Sysnative is the native system folder as a 32-bit process names it. */
  const std::u16string exe = std::u16string(windir, n) + u"\\Sysnative\\rundll32.exe";
  std::u16string line = u"\"" + exe + u"\" printui.dll,PrintUIEntry /k /n \"" + printer + u"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    return Fail(GetLastError());
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code ? Fail(code) : 0;
}

/* /k /n PRINTER: one page, a frame and three lines of names. */
DWORD PrintTestPage(const printui::CommandLine &cmd) {
  const std::u16string printer = cmd.Get(u'n');
  if (printer.empty()) return Fail(ERROR_INVALID_PARAMETER);
  BOOL wow64 = FALSE;
  if (sizeof(void *) == 4 && IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    return TestPageThroughNative(printer);
  }
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &h, nullptr)) return Fail(GetLastError());
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::string info(need ? need : 1, '\0');
  const bool got = need && GetPrinterW(h, 2, reinterpret_cast<LPBYTE>(info.data()), need, &need);
  ClosePrinter(h);
  if (!got) return Fail(ERROR_INVALID_PRINTER_NAME);
  const auto *pi2 = reinterpret_cast<const PRINTER_INFO_2W *>(info.data());
  const std::u16string lines[] = {u"Printer: " + std::u16string(pl::U16View(pi2->pPrinterName)),
                                  u"Driver: " + std::u16string(pl::U16View(pi2->pDriverName)),
                                  u"Port: " + std::u16string(pl::U16View(pi2->pPortName))};
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, nullptr);
  if (!dc) return Fail(GetLastError() ? GetLastError() : ERROR_INVALID_PRINTER_NAME);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Test Page";
  DWORD rc = 0;
  if (StartDocW(dc, &doc) <= 0 || StartPage(dc) <= 0) {
    rc = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  } else {
    const int w = GetDeviceCaps(dc, HORZRES), hgt = GetDeviceCaps(dc, VERTRES);
    const int margin = w / 10, step = hgt / 20;
    Rectangle(dc, margin, margin, w - margin, margin + step * 5);
    for (int i = 0; i < 3; ++i) {
      const std::u16string &t = lines[i];
      TextOutW(dc, margin + step / 2, margin + step * (i + 1), t.c_str(), int(t.size()));
    }
    if (EndPage(dc) <= 0 || EndDoc(dc) <= 0) rc = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  }
  if (rc) AbortDoc(dc);
  DeleteDC(dc);
  return rc ? Fail(rc) : 0;
}

}  // namespace

/* Contract: runs the command of `line` (rundll32's rest of the command
 * line); 0 done, else the Win32 error. */
PLAPI DWORD WINAPI PrintUIEntryW(HWND, HINSTANCE, LPCWSTR line, int) {
  const printui::CommandLine cmd = printui::ParseCommandLine(pl::U16View(line));
  if (!cmd.ok) return Fail(ERROR_INVALID_PARAMETER);
  /* "/ia" is /i with the attached value "a". */
  if (cmd.Has(u'i') && cmd.Get(u'i') == u"a") return InstallDriver(cmd);
  if (cmd.Has(u'k')) return PrintTestPage(cmd);
  return Fail(ERROR_INVALID_PARAMETER);
}
