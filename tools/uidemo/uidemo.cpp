// uidemo - the driver's user-interface library on printers of the sample
// model, for the demo: what its printer event wrote when the printer was
// added (the printer's values, the model's papers as forms), the DEVMODE
// DocumentProperties gives, DevQueryPrintEx's verdicts on a good and a
// bad DEVMODE, and one page through a printer DC whose rendering side is
// the recording test module RENDERER (a file of the driver folder): the
// settings it was handed and every private escape it received, with its
// size and the texts it carries.  With --sheet, the document settings
// sheet of "QV Sample" as DrvDocumentProperties shows it through the
// system's sheet host, in interface language LANG, saved as
// <root>/ui-sheet-LANG.png once it is up and then cancelled.
//
//   uidemo RENDERER      the demo step (RENDERER: e.g. tstgr.dll)
//   uidemo --sheet LANG  the sheet's picture (LANG: 1033, 1041, ...)
//   uidemo --help        this text
//
// Exit code: 0 every step succeeded, 1 a step failed, 2 a usage error.
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "pl/gdi.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "tool_sample.h"
#include "windows.h"
#include "winddiui.h"
#include "winspool.h"

namespace {

constexpr char kTool[] = "uidemo";
constexpr DWORD kSetSettings = 20485; /* the job's settings, a SettingsBlock */

std::string Narrow(const WCHAR *s) { return s ? pl::Utf16ToUtf8(s) : std::string(); }

/* The printer's values as the printer event left them (the spooler's
 * PrinterDriverData key of the printer): name, type, size. */
void ShowPrinterValues(const std::u16string &printerName) {
  printf("-- the printer's values after its printer event (name, type, bytes):\n");
  const std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printerName +
                              u"\\PrinterDriverData";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    printf("   (none)\n");
    return;
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD nameUnits = 256, type = 0, bytes = 64 * 1024;
    std::vector<BYTE> data(bytes);
    if (RegEnumValueW(key, i, name, &nameUnits, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS)
      break;
    std::string shown;
    if (type == REG_BINARY && bytes <= 16) {
      for (DWORD b = 0; b < bytes; ++b) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", data[b]);
        shown += hex;
      }
    } else if (type == REG_DWORD && bytes == 4) {
      DWORD v = 0;
      memcpy(&v, data.data(), 4);
      shown = std::to_string(v);
    }
    printf("   %-24s type %lu, %5lu bytes  %s\n", Narrow(name).c_str(), static_cast<unsigned long>(type),
           static_cast<unsigned long>(bytes), shown.c_str());
  }
  RegCloseKey(key);
}

/* The forms the driver added for the model's papers (FORM_PRINTER). */
void ShowForms(HANDLE printer) {
  DWORD need = 0, count = 0;
  EnumFormsW(printer, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need + 1);
  if (!EnumFormsW(printer, 1, buf.data(), need, &need, &count)) {
    printf("-- the forms cannot be read (%lu)\n", static_cast<unsigned long>(GetLastError()));
    return;
  }
  const auto *f = reinterpret_cast<const FORM_INFO_1W *>(buf.data());
  std::string names;
  int added = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (f[i].Flags != FORM_PRINTER) continue;
    ++added;
    if (added <= 8) names += (names.empty() ? "" : ", ") + Narrow(f[i].pName);
  }
  printf("-- forms: %lu in all, %d added by the driver for the model's papers (%s%s)\n",
         static_cast<unsigned long>(count), added, names.c_str(), added > 8 ? ", ..." : "");
}

void ShowDevmode(const char *what, const DEVMODEW *dm) {
  printf("-- %s: %u + %u bytes, paper %d, orientation %d, copies %d, quality %d, colour %d, duplex %d\n", what,
         unsigned(dm->dmSize), unsigned(dm->dmDriverExtra), int(dm->dmPaperSize), int(dm->dmOrientation),
         int(dm->dmCopies), int(dm->dmPrintQuality), int(dm->dmColor), int(dm->dmDuplex));
}

using DevQueryFn = BOOL(WINAPI *)(PDEVQUERYPRINT_INFO);
FARPROC ConfigExport(HANDLE printer, const char *name, HMODULE *module);

void ShowVerdict(DevQueryFn query, HANDLE printer, DEVMODEW *dm, const char *what) {
  WCHAR text[256] = {};
  DEVQUERYPRINT_INFO info{sizeof info, 1, printer, dm, text, 256, 0};
  const BOOL ok = query(&info);
  printf("-- DevQueryPrintEx, %s: %s%s%s\n", what, ok ? "printable" : "refused", ok ? "" : ": ",
         ok ? "" : Narrow(text).c_str());
}

/* A second driver of the sample model's files with `renderer` as its
 * driver file, and a printer of it. */
HANDLE RecorderPrinter(const std::u16string &renderer) {
  const char16_t *driver = u"QV Sample (recording renderer)";
  if (!tool::AddSampleDriver(kTool, driver, renderer.c_str())) return nullptr;
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(u"QV Recorded");
  p.pPortName = const_cast<LPWSTR>(u"LPT1:");
  p.pDriverName = const_cast<LPWSTR>(driver);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h && GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(p.pPrinterName, &h, &all)) h = nullptr;
  }
  if (!h) tool::Fail(kTool, "cannot add the printer QV Recorded", GetLastError());
  return h;
}

/* The UTF-16 texts of three or more characters in a payload, joined. */
std::string Texts(const std::string &b) {
  std::string out, run;
  auto flush = [&] {
    if (run.size() >= 3) out += (out.empty() ? "\"" : " \"") + run + "\"";
    run.clear();
  };
  for (size_t at = 0; at + 1 < b.size() && out.size() < 90; at += 2) {
    const unsigned c = unsigned(BYTE(b[at])) | unsigned(BYTE(b[at + 1])) << 8;
    if (c >= 0x20 && c < 0x7F) run += char(c);
    else flush();
  }
  flush();
  return out;
}

/* The file `path` of the machine whole, or "" when it cannot be read. */
std::string ReadAll(const WCHAR *path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string b(1 << 20, '\0');
  DWORD n = 0;
  ReadFile(h, b.data(), DWORD(b.size()), &n, nullptr);
  CloseHandle(h);
  b.resize(n);
  return b;
}

constexpr WCHAR kTestDriverKey[] = u"SOFTWARE\\PlatformLayer\\TestDriver";

/* One page on the recording printer `name`, the module taking only the
 * driver's completed DEVMODE for it; *esc the escapes it recorded.  The
 * module's script value and records are removed again, so later users of
 * the module start as they would without this step. */
bool PrintOnePage(const WCHAR *name);
bool RecordedPage(const WCHAR *name, std::string *esc) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestDriverKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return tool::Fail(kTool, "cannot set the recording module's script", GetLastError()), false;
  const DWORD one = 1;
  RegSetValueExW(k, u"RequireTrailer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4);
  DeleteFileW(u"C:\\tstdrv.esc");
  DeleteFileW(u"C:\\tstdrv.log");
  const bool ok = PrintOnePage(name);
  *esc = ReadAll(u"C:\\tstdrv.esc");
  RegDeleteValueW(k, u"RequireTrailer");
  RegCloseKey(k);
  DeleteFileW(u"C:\\tstdrv.esc");
  DeleteFileW(u"C:\\tstdrv.log");
  return ok;
}

/* One page through a printer DC of `name`; true when every call succeeded. */
bool PrintOnePage(const WCHAR *name) {
  HDC dc = CreateDCW(u"WINSPOOL", name, nullptr, nullptr);
  if (!dc) return tool::Fail(kTool, "no printer DC", GetLastError()), false;
  DOCINFOW di{sizeof di, u"UI library demo", nullptr, nullptr, 0};
  bool ok = StartDocW(dc, &di) > 0 && StartPage(dc) > 0;
  ok = ok && Rectangle(dc, 100, 100, 1200, 600) && TextOutW(dc, 150, 150, u"One page", 8);
  ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
  if (!ok) tool::Fail(kTool, "the page was not printed", GetLastError());
  DeleteDC(dc);
  return ok;
}

/* The export `name` of the printer's configuration file (loaded into
 * *module). */
FARPROC ConfigExport(HANDLE printer, const char *name, HMODULE *module) {
  DWORD need = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need + 1);
  *module = nullptr;
  if (!GetPrinterDriverW(printer, nullptr, 2, buf.data(), need, &need)) return nullptr;
  const auto *d = reinterpret_cast<const DRIVER_INFO_2W *>(buf.data());
  *module = d->pConfigFile ? LoadLibraryW(d->pConfigFile) : nullptr;
  return *module ? GetProcAddress(*module, name) : nullptr;
}

/* The sheet of "QV Sample" in language `lang`: shown, saved once it is up
 * (waiting at most 30 s for it), then cancelled. */
int Sheet(LANGID lang) {
  SetThreadUILanguage(lang);
  HANDLE printer = tool::SamplePrinter(kTool, u"QV Sample");
  if (!printer) return tool::kExitFailed;
  HMODULE config = nullptr;
  using DocFn = LONG(WINAPI *)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
  auto doc = reinterpret_cast<DocFn>(ConfigExport(printer, "DrvDocumentProperties", &config));
  if (!doc) return tool::Fail(kTool, "no DrvDocumentProperties in the configuration file", GetLastError());
  const std::u16string caption = PRIMARYLANGID(lang) == LANG_JAPANESE ? u"QV Sampleのプロパティ" : u"QV Sample Properties";
  const std::string png = pl::RootPath("ui-sheet-" + std::to_string(lang) + ".png");
  bool saved = false;
  std::thread watcher([&] {
    for (int i = 0; i < 3000; ++i) {
      if (HWND sheet = FindWindowW(nullptr, caption.c_str()); sheet && IsWindowVisible(sheet)) {
        Sleep(200); /* its pages painted */
        saved = pl::SaveWindowPng(sheet, GetCurrentProcessId(), png);
        PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      Sleep(10);
    }
  });
  WCHAR name[] = u"QV Sample";
  std::vector<BYTE> out(1576);
  const LONG r = doc(nullptr, printer, name, reinterpret_cast<DEVMODEW *>(out.data()), nullptr, DM_PROMPT | DM_COPY);
  watcher.join();
  FreeLibrary(config);
  ClosePrinter(printer);
  printf("the document settings sheet \"%s\" (language %u): DrvDocumentProperties answered %ld, %s\n",
         pl::Utf16ToUtf8(caption).c_str(), unsigned(lang), static_cast<long>(r),
         saved ? ("saved as " + png).c_str() : "not saved");
  return saved && r == IDCANCEL ? tool::kExitOk : tool::Say(kTool, "the sheet was not shown and saved");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("usage: uidemo RENDERER | uidemo --sheet LANG | uidemo --help\n"
           "  RENDERER  the recording rendering module's file in the driver folder\n"
           "  LANG      the interface language of the sheet's picture (1033, 1041, ...)\n"
           "exit code: 0 every step succeeded, 1 a step failed, 2 a usage error\n");
    return tool::kExitOk;
  }
  if (argc == 3 && strcmp(argv[1], "--sheet") == 0) {
    char *end = nullptr;
    const unsigned long lang = strtoul(argv[2], &end, 10);
    if (!*argv[2] || *end || lang == 0 || lang > 0xFFFF) {
      fprintf(stderr, "usage: uidemo --sheet LANG (a language id such as 1033)\n");
      return tool::kExitUsage;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    pl::SpoolerUseInProcess();
    return Sheet(LANGID(lang));
  }
  if (argc != 2 || !argv[1][0]) {
    fprintf(stderr, "usage: uidemo RENDERER | uidemo --sheet LANG | uidemo --help\n");
    return tool::kExitUsage;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::u16string renderer = pl::Utf8ToUtf16(argv[1]);
  pl::SpoolerUseInProcess();
  HANDLE printer = tool::SamplePrinter(kTool, u"QV Sample");
  if (!printer) return tool::kExitFailed;
  printf("printer \"QV Sample\" of the sample driver (pdrvui its configuration file, pdrvgr its driver file)\n");
  ShowPrinterValues(u"QV Sample");
  ShowForms(printer);

  WCHAR name[] = u"QV Sample";
  std::vector<BYTE> own(1576);
  auto *dm = reinterpret_cast<DEVMODEW *>(own.data());
  if (DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0) != 1576 ||
      DocumentPropertiesW(nullptr, printer, name, dm, nullptr, DM_OUT_BUFFER) != IDOK) {
    ClosePrinter(printer);
    return tool::Fail(kTool, "DocumentProperties gave no DEVMODE", GetLastError());
  }
  ShowDevmode("DocumentProperties' DEVMODE", dm);

  HMODULE config = nullptr;
  auto query = reinterpret_cast<DevQueryFn>(ConfigExport(printer, "DevQueryPrintEx", &config));
  if (!query) {
    ClosePrinter(printer);
    return tool::Fail(kTool, "no DevQueryPrintEx in the configuration file", GetLastError());
  }
  ShowVerdict(query, printer, dm, "the printer's DEVMODE");
  std::vector<BYTE> bad(own);
  reinterpret_cast<DEVMODEW *>(bad.data())->dmSpecVersion = 0x0400;
  ShowVerdict(query, printer, reinterpret_cast<DEVMODEW *>(bad.data()), "a DEVMODE of another version");
  FreeLibrary(config);
  ClosePrinter(printer);

  /* The receiving side: the recording test module, which takes only the
   * driver's completed 5576-byte DEVMODE and records every escape. */
  HANDLE recorded = RecorderPrinter(renderer);
  if (!recorded) return tool::kExitFailed;
  ClosePrinter(recorded);
  printf("\none page on \"QV Recorded\": the sample driver with the recording test module as its rendering side\n"
         "(the module records what pdrvui hands the rendering library; pdrvgr's own answers are its tests')\n");
  std::string esc;
  if (!RecordedPage(u"QV Recorded", &esc)) return tool::kExitFailed;
  printf("-- the private escapes as received, in order (code, bytes, texts):\n");
  int count = 0;
  for (size_t at = 0; at + 8 <= esc.size();) {
    DWORD head[2];
    memcpy(head, esc.data() + at, 8);
    at += 8;
    if (at + head[1] > esc.size()) break;
    const std::string payload = esc.substr(at, head[1]);
    at += head[1];
    ++count;
    printf("   %5lu %5lu  %s\n", static_cast<unsigned long>(head[0]), static_cast<unsigned long>(head[1]),
           Texts(payload).c_str());
    if (head[0] == kSetSettings && payload.size() >= sizeof(DEVMODEW))
      ShowDevmode("         the completed settings", reinterpret_cast<const DEVMODEW *>(payload.data()));
  }
  if (count == 0) return tool::Say(kTool, "the rendering side recorded no escape");
  printf("-- %d escapes\n", count);
  return tool::kExitOk;
}
