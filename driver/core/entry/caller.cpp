/*
 * caller.cpp - the caller of a document sheet (caller.h), from the
 * title of the window below the top of the opener's window chain.
 */
#include "caller.h"

#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "resfile.h"
#include "user32.h"
#include "util.h"

namespace pdrv {
namespace {

constexpr UINT kIdsPrintingPreferences = 751; /* the resource file's own title    */
constexpr UINT kIdsSystemTitle = 15380;       /* printui.dll's "Printing Preferences" */
constexpr WORD kSheetFromFolder = 0x10;       /* sheet kind bit: opened by the folder */

/* The built-in titles, matched as they stand. */
const char16_t *const kBuiltInTitles[] = {
    u"印刷設定",
    u"Printing Preferences",
    u"打印首选项",
    u"列印喜好設定",
    u"인쇄 기본 설정",
    u"Voorkeursinstellingen",
    u"Options d'impression",
    u"Druckeinstellungen",
    u"Preferenze stampa",
    u"Preferências de impressão",
    u"Preferencias de impresión",
    u"utskriftsinställningar",
    u"Utskriftsinnstillinger",
    u"Udskriftsindstillinger",
    u"Tulostusmääritykset",
    u"Настройка печати",
    u"Preferencje drukowania",
    u"nyomtatási beállításai",
    u"Preferinţe imprimare",
    u"Předvolby tisku",
    u"Προτιμήσεις εκτύπωσης",
    u"Yazdırma Tercihleri",
    u"تفضيلات الطباعة",
    u"העדפות הדפסה",
    u"Nyomtatási beállítások",
    u"\u200F\u200Fمسحوق الحبر منخفض",
    u"Préférences de l'impression",
    u"Utskriftsinställningar för",
    u"utskriftsinnstillinger",
    u"Настройки друку",
};
static_assert(sizeof kBuiltInTitles / sizeof kBuiltInTitles[0] == 30, "thirty built-in titles");

size_t Count(const std::u16string &hay, const std::u16string &needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::u16string::npos; at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

/* The title of the window just below the top of `window`'s chain
 * (empty when `window` is itself at the top, or null). */
std::u16string TitleBelowTop(HWND window, HWND *top) {
  *top = window;
  if (!window)
    return {};
  HWND below = window;
  for (HWND up = GetParent(window); up; up = GetParent(up)) {
    *top = up;
    if (GetParent(up))
      below = up;
  }
  if (*top == window)
    return {};
  WCHAR text[512] = {};
  GetWindowTextW(below, text, 512);
  return text;
}

/* Whether the top window's module is the shell (file name "SHELL32",
 * exactly, without its extension). */
bool FromShell(HWND top) {
  const auto module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
  WCHAR path[MAX_PATH + 1] = {};
  if (!module || GetModuleFileNameW(module, path, MAX_PATH) == 0)
    return false;
  std::u16string name(path);
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos)
    name.erase(0, slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos)
    name.erase(dot);
  return name == u"SHELL32";
}

}  // namespace

bool ddi_TitleContains(const WCHAR *title, const WCHAR *text, const WCHAR *printerName) {
  if (!title || !text || !*text)
    return false;
  const std::u16string t(title), x(text);
  const size_t needed = printerName && std::u16string(printerName).find(x) != std::u16string::npos ? 2 : 1;
  return Count(t, x) >= needed;
}

int ddi_LoadPrintingPreferencesTitle(WCHAR *buffer, int capacity) {
  if (!buffer || capacity <= 0)
    return 0;
  std::u16string path;
  WCHAR dir[MAX_PATH + 1] = {};
  WCHAR id[16] = {};
  DWORD type = 0, bytes = sizeof id - sizeof(WCHAR);
  HKEY key;
  bool mui = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    mui = RegQueryValueExW(key, u"MultiUILanguageID", nullptr, &type, reinterpret_cast<BYTE *>(id), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ && id[0];
    RegCloseKey(key);
  }
  if (mui) {
    unsigned long language = 0;
    for (const WCHAR *p = id; *p; ++p) {
      const WCHAR c = *p;
      const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                 : -1;
      if (digit < 0 || language > 0xFFFF) {
        mui = false;
        break;
      }
      language = language * 16 + unsigned(digit);
    }
    const UINT n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
    if (mui && n > 0 && n <= MAX_PATH) {
      WCHAR folder[40];
      wsprintfW(folder, u"\\MUI\\Fallback\\%04x\\", unsigned(language));
      path = std::u16string(dir, n) + folder + u"printui.dll.mui";
    }
  }
  if (path.empty()) {
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH)
      return 0;
    path = std::u16string(dir, n) + u"\\printui.dll";
  }
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m)
    return 0;
  WCHAR text[261] = {};
  const int units = LoadStringW(m, kIdsSystemTitle, text, 261);
  FreeLibrary(m);
  if (units <= 0)
    return 0;
  lstrcpynW(buffer, text, capacity);
  return 1;
}

int ddi_GetPreferencesCaller(HWND window, const WCHAR *printerName, WORD sheetKind) {
  HWND top = nullptr;
  const std::u16string title = TitleBelowTop(window, &top);
  if (!util_IsWindowsVersionAtLeast(5, 1)) {
    if (!window || !FromShell(top))
      return kCallerApplication;
  } else if (!(sheetKind & kSheetFromFolder)) {
    return kCallerApplication;
  }
  WCHAR own[261] = {};
  if (util_LoadResString(kIdsPrintingPreferences, own, 261) > 0 && ddi_TitleContains(title.c_str(), own, printerName))
    return kCallerOwnTitle;
  for (const char16_t *t : kBuiltInTitles)
    if (ddi_TitleContains(title.c_str(), t, printerName))
      return kCallerBuiltInTitle;
  WCHAR system[261] = {};
  if (ddi_LoadPrintingPreferencesTitle(system, 261) && ddi_TitleContains(title.c_str(), system, printerName))
    return kCallerSystemTitle;
  return kCallerNone;
}

}  // namespace pdrv
