/*
 * resfile.cpp - the driver's resource file (resfile.h).
 */
#include "resfile.h"

#include "kernel32.h"
#include "user32.h"
#include "util.h"

namespace pdrv {
namespace {

HMODULE g_res = nullptr; /* the loaded resource file (module slot)  */
int g_refs = 0;          /* references held (module slot)           */

inline constexpr UINT kResFileNameId = 32767; /* the library's string naming the file */

}  // namespace

void util_AcquireResourceModule() {
  SlotGuard g(kSlotModule);
  if (g_refs == 0 && !g_res) {
    WCHAR name[MAX_PATH + 1] = {};
    WCHAR path[MAX_PATH + 1] = {};
    if (LoadStringW(util_GetModuleHandle(), kResFileNameId, name, MAX_PATH + 1) > 0 &&
        util_GetDriverDirectory(path, sizeof path) && util_WcsNCat(path, MAX_PATH + 1, name) &&
        util_WcsNLen(path, MAX_PATH + 1) <= MAX_PATH)
      g_res = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
  }
  if (g_res) ++g_refs;
}

void util_ReleaseResourceModule() {
  SlotGuard g(kSlotModule);
  if (g_refs == 1 && g_res) {
    FreeLibrary(g_res);
    g_res = nullptr;
  }
  if (g_refs > 0) --g_refs;
}

HMODULE util_GetResourceModule() {
  SlotGuard g(kSlotModule);
  if (!g_res) util_AcquireResourceModule();
  return g_res;
}

int util_ResourceModuleRefs() {
  SlotGuard g(kSlotModule);
  return g_refs;
}

int util_LoadResString(UINT id, WCHAR *buffer, int units) {
  if (!buffer || units <= 0) return 0;
  buffer[0] = 0;
  HMODULE res = util_GetResourceModule();
  if (!res) return 0;
  const int n = LoadStringW(res, id, buffer, units);
  return n > 0 ? n : 0;
}

LANGID util_GetUiLanguageId() {
  WCHAR text[16];
  DWORD v = 0;
  if (util_LoadResString(kHostProfile.languageStringId, text, 16) <= 0) return 0;
  bool digits = true;
  for (const WCHAR *p = text; *p; ++p) digits = digits && *p >= u'0' && *p <= u'9';
  if (!digits || !util_ParseNumber(text, &v)) return 0;
  return LANGID(v);
}

BOOL util_IsRightToLeftUi() {
  const LANGID id = util_GetUiLanguageId();
  return id == 1037 || id == 1025;
}

int util_MessageBox(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style) {
  if (util_IsRightToLeftUi()) style |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, text, caption, style);
}

}  // namespace pdrv
