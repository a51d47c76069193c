/*
 * tstcoin.cpp - the test co-installer (not a deliverable): records every
 * call the device installer makes in C:\coin.log, one line each:
 *
 *   DIF pre|post result=R private=yes|no
 *
 * (DIF and R in hexadecimal; result only in post-processing; private
 * whether PrivateData came back as the co-installer left it), and in
 * DIF_INSTALLDEVICE pre-processing a line "driver DESC v1=OK detail=E
 * inf=PATH" from the selected driver (asked with the first form's size)
 * and its detail (asked with the fixed record's size, E its last error).
 * C:\coin.cfg holds words that change what it does:
 *   fail   - DIF_INSTALLDEVICE pre-processing answers ERROR_ACCESS_DENIED
 *   nopost - it does not ask for post-processing
 *   noact  - DIF_NEWDEVICEWIZARD_FINISHINSTALL asks for no finish action
 *   gate   - DIF_INSTALLDEVICE pre-processing sets event tstcoin.entered
 *            and waits for event tstcoin.gate
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pl/utf.h"
#include "setupapi.h"
#include "windows.h"

namespace {

int g_private; /* the PrivateData the co-installer hands itself */

bool Has(const char *word) {
  char path[MAX_PATH];
  HANDLE f = CreateFileW(u"C:\\coin.cfg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  ReadFile(f, path, sizeof path - 1, &got, nullptr);
  CloseHandle(f);
  path[got] = 0;
  return std::string(path).find(word) != std::string::npos;
}

void Log(const std::string &line) {
  HANDLE f = CreateFileW(u"C:\\coin.log", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD put = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &put, nullptr);
  CloseHandle(f);
}

std::string Hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(v));
  return b;
}

void LogDriver(HDEVINFO set, PSP_DEVINFO_DATA data) {
  SP_DRVINFO_DATA_W d{};
  d.cbSize = sizeof(SP_DRVINFO_DATA_V1_W);
  const BOOL v1 = SetupDiGetSelectedDriverW(set, data, &d);
  SP_DRVINFO_DETAIL_DATA_W detail{};
  detail.cbSize = sizeof detail;
  DWORD need = 0;
  SetLastError(0);
  const BOOL ok = SetupDiGetDriverInfoDetailW(set, data, &d, &detail, sizeof detail, &need);
  Log("driver " + pl::Utf16ToUtf8(v1 ? d.Description : u"") + " v1=" + (v1 ? "OK" : Hex(GetLastError())) +
      " detail=" + (ok ? "OK" : Hex(GetLastError())) + " inf=" + pl::Utf16ToUtf8(detail.InfFileName));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DWORD CALLBACK CoInstallerMain(DI_FUNCTION dif, HDEVINFO set,
                                                                                PSP_DEVINFO_DATA data,
                                                                                PCOINSTALLER_CONTEXT_DATA ctx) {
  std::string line = Hex(dif) + (ctx->PostProcessing ? " post result=" + Hex(ctx->InstallResult) : " pre");
  line += std::string(" private=") + (ctx->PrivateData == &g_private ? "yes" : "no");
  Log(line);
  if (dif == DIF_INSTALLDEVICE && !ctx->PostProcessing) {
    LogDriver(set, data);
    if (Has("gate")) {
      HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, u"tstcoin.entered");
      HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, u"tstcoin.gate");
      SetEvent(entered);
      WaitForSingleObject(gate, INFINITE);
      CloseHandle(gate);
      CloseHandle(entered);
    }
    if (Has("fail")) return ERROR_ACCESS_DENIED;
    if (Has("nopost")) return NO_ERROR;
    ctx->PrivateData = &g_private;
    return DWORD(ERROR_DI_POSTPROCESSING_REQUIRED);
  }
  if (dif == DIF_INSTALLDEVICE) return ctx->InstallResult;
  if (dif == DIF_NEWDEVICEWIZARD_FINISHINSTALL && !Has("noact")) {
    SP_DEVINSTALL_PARAMS_W p{};
    p.cbSize = sizeof p;
    if (SetupDiGetDeviceInstallParamsW(set, data, &p)) {
      p.FlagsEx |= DI_FLAGSEX_FINISHINSTALL_ACTION;
      SetupDiSetDeviceInstallParamsW(set, data, &p);
    }
  }
  return NO_ERROR;
}
