/*
 * statusprog.cpp - the printer's status program and web page
 * (devinfo.h).
 *
 * The status program is registered under the keys the resource strings
 * 9600-9602 name; it is started with the printer's name after "/L:",
 * quoted by the standard rules when the name would otherwise split into
 * several arguments.  The web page is "http://<address>/" of the
 * printer's network address, opened with the shell, and only for an
 * address that names a host and nothing more.
 */
#include <string.h>

#include <string>

#include "advapi32.h"
#include "devinfo.h"
#include "item_access.h"
#include "kernel32.h"
#include "printerdata.h"
#include "resfile.h"
#include "shell32.h"
#include "ui_services.h"
#include "user32.h"

namespace pdrv {
namespace {

constexpr int kResourceUnits = 256;   /* each of strings 9600-9602 */
constexpr size_t kModelKeyMax = 99;   /* K + S + model name        */

std::u16string Res(UINT id) {
  WCHAR buf[kResourceUnits] = {};
  util_LoadResString(id, buf, kResourceUnits);
  return buf;
}

/* The item's text from the dialog's settings ("" when it has none). */
std::u16string ItemText(BYTE *settings, BYTE *printerData, WORD ddmid) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  std::u16string t;
  if (ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(settings), printerData, &type, &size, &value) != 0 ||
      type != 6)
    return t;
  const WCHAR *w = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(value));
  for (INT32 i = 0; w && i * 2 + 1 < size && w[i]; ++i) t += w[i];
  return t;
}

}  // namespace

WCHAR *devq_GetStatusProgramPath(HWND window) {
  const UiSession *session = uik_GetDialogSession(window);
  if (!session || !session->context) return nullptr;
  const std::u16string k = Res(9600), s = Res(9601), v = Res(9602);
  int error = 0;
  WCHAR *model = dctx_GetModelName(session->context, &error);
  if (k.empty() || v.empty() || !model) {
    ddd_MemFree(model);
    return nullptr;
  }
  const std::u16string modelKey = k + s + model;
  ddd_MemFree(model);
  if (modelKey.size() > kModelKeyMax) return nullptr;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modelKey.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return nullptr;
  RegCloseKey(h);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return nullptr;
  WCHAR path[MAX_PATH + 1] = {};
  DWORD type = 0, size = MAX_PATH * sizeof(WCHAR);
  const LONG rc = RegQueryValueExW(h, v.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(path), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !path[0]) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(path);
  WCHAR *out = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (out) memcpy(out, path, n * sizeof(WCHAR));
  return out;
}

std::u16string devq_StatusCommandLine(const WCHAR *path, const WCHAR *printerName) {
  const std::u16string name = printerName ? printerName : u"";
  std::u16string line = u"\"" + std::u16string(path ? path : u"") + u"\" /L:";
  if (name.find_first_of(u" \t\"") == std::u16string::npos) return line + name;
  /* The standard rules: backslashes before a quote doubled, the quote
   * escaped, backslashes before the closing quote doubled. */
  line += u'"';
  size_t slashes = 0;
  for (WCHAR c : name) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') line.append(slashes * 2 + 1, u'\\');
    else line.append(slashes, u'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, u'\\');
  return line + u'"';
}

BOOL devq_StartStatusProgram(HWND window) {
  const HANDLE printer = uik_GetDialogPrinter(window);
  WCHAR *path = devq_GetStatusProgramPath(window);
  if (!printer || !path) {
    if (path) GlobalFree(path);
    return FALSE;
  }
  std::u16string name;
  if (BYTE *info = util_GetPrinterInfo(printer, 5)) {
    const PRINTER_INFO_5W *p5 = reinterpret_cast<const PRINTER_INFO_5W *>(info);
    if (p5->pPrinterName) name = p5->pPrinterName;
    GlobalFree(info);
  } else if (BYTE *info2 = util_GetPrinterInfo(printer, 2)) {
    const PRINTER_INFO_2W *p2 = reinterpret_cast<const PRINTER_INFO_2W *>(info2);
    if (p2->pPrinterName) name = p2->pPrinterName;
    GlobalFree(info2);
  }
  std::u16string line = devq_StatusCommandLine(path, name.c_str());
  GlobalFree(path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return FALSE;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return TRUE;
}

BOOL devq_IsHostAddress(const WCHAR *address) {
  if (!address || !*address) return FALSE;
  const std::u16string a = address;
  if (a.size() > 253) return FALSE;
  size_t from = 0, to = a.size();
  if (a.front() == u'[') {
    if (a.back() != u']' || a.size() < 3) return FALSE;
    from = 1;
    --to;
  }
  for (size_t i = from; i < to; ++i) {
    const WCHAR c = a[i];
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'-' || c == u':';
    if (!ok) return FALSE;
  }
  return TRUE;
}

BOOL devq_OpenDeviceStatus(HWND window) {
  const UiSession *session = uik_GetDialogSession(window);
  if (!session) return FALSE;
  if (devq_IsBidiPort(session->printer, session->context) && devq_StartStatusProgram(window)) return TRUE;
  BYTE *settings = nullptr, *printerData = nullptr;
  if (!uik_GetDialogSettings(window, &settings, &printerData)) return FALSE;
  const std::u16string tried = ItemText(settings, printerData, 8213), i259 = ItemText(settings, printerData, 259),
                       i1 = ItemText(settings, printerData, 1);
  WCHAR *address = nullptr;
  if (!devq_GetNetworkAddress(window, session->context, session->portName, i259.c_str(), i1.c_str(), tried.c_str(),
                              &address))
    return FALSE;
  const bool host = devq_IsHostAddress(address) != FALSE;
  const std::u16string url = u"http://" + std::u16string(address) + u"/";
  GlobalFree(address);
  if (!host) return FALSE;
  const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(window, u"open", url.c_str(), nullptr, nullptr, SW_SHOW));
  return r > 32;
}

}  // namespace pdrv
