/*
 * helpers.cpp - small shared services (helpers.h).
 */
#include "helpers.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "advapi32.h"
#include "companion_ids.h"
#include "ole/com.h"
#include "kernel32.h"
#include "settings_items.h"
#include "util.h"

namespace pdrv {
namespace {

struct TrayRow {
  WORD bin;      /* dmDefaultSource value        */
  WORD items[5]; /* size, direction, media, w, l */
};
constexpr WORD kTrayBins[15] = {1, 3, 2, 257, 261, 262, 11, 265, 266, 267, 268, 269, 270, 272, 271};
constexpr TrayRow Row(int k) {
  return TrayRow{kTrayBins[k], {WORD(6145 + k), WORD(6160 + k), WORD(6175 + k), WORD(6190 + k), WORD(6205 + k)}};
}
constexpr TrayRow kTrays[16] = {Row(0), Row(1), Row(2),  Row(3),  Row(4),  Row(5),  Row(6), Row(7),
                                Row(8), Row(9), Row(10), Row(11), Row(12), Row(13), Row(14),
                                {273, {6220, 6235, 6250, 6265, 6280}}};

/* HTML Help: looked up once. */
typedef HWND(WINAPI *HtmlHelpFn)(HWND, const WCHAR *, UINT, DWORD_PTR);
std::once_flag g_helpOnce;
HtmlHelpFn g_htmlHelp = nullptr; /* the function, null when missing */
std::atomic<bool> g_helpFailed{false}; /* no viewer: calls do nothing */

constexpr WCHAR kHtmlHelpClsid[] = u"CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

void LoadHtmlHelp() {
  HMODULE m = nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kHtmlHelpClsid, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char path[261] = {};
    DWORD type = 0, bytes = 260;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(path), &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      m = LoadLibraryA(path);
    RegCloseKey(key);
  }
  if (!m) m = LoadLibraryA("hhctrl.ocx");
  if (m) g_htmlHelp = reinterpret_cast<HtmlHelpFn>(GetProcAddress(m, MAKEINTRESOURCEA(15)));
  if (!g_htmlHelp) g_helpFailed = true;
}

}  // namespace

BOOL util_IsUserAdministrator() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  std::vector<BYTE> buf(1024);
  DWORD needed = 0;
  BOOL ok = GetTokenInformation(token, TokenGroups, buf.data(), DWORD(buf.size()), &needed);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buf.resize(needed);
    ok = GetTokenInformation(token, TokenGroups, buf.data(), DWORD(buf.size()), &needed);
  }
  CloseHandle(token);
  if (!ok) return FALSE;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return FALSE;
  const TOKEN_GROUPS *groups = reinterpret_cast<const TOKEN_GROUPS *>(buf.data());
  BOOL found = FALSE;
  // Only a group that grants counts: a lowered token keeps the group for
  // deny checks alone, and such a user is no administrator.
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i) {
    const DWORD a = groups->Groups[i].Attributes;
    found = EqualSid(groups->Groups[i].Sid, admins) && (a & SE_GROUP_ENABLED) && !(a & SE_GROUP_USE_FOR_DENY_ONLY);
  }
  FreeSid(admins);
  return found;
}

BOOL util_GetTrayItemIds(WORD binId, WORD items[5]) {
  for (const TrayRow &r : kTrays)
    if (r.bin == binId) {
      if (items) memcpy(items, r.items, sizeof r.items);
      return TRUE;
    }
  return FALSE;
}

BOOL util_FindTrayByItem(WORD paperSizeItem, WORD *widthItem, WORD *lengthItem) {
  for (const TrayRow &r : kTrays)
    if (r.items[0] == paperSizeItem) {
      if (widthItem) *widthItem = r.items[3];
      if (lengthItem) *lengthItem = r.items[4];
      return TRUE;
    }
  return FALSE;
}

DWORD util_GetSettingsBlockSize(int kind) { return kind == 1 ? kPrivateDevmodeSize : kSettingsBlockSize; }

BYTE *util_AllocSettingsBlock(int kind) {
  return static_cast<BYTE *>(GlobalAlloc(GPTR, util_GetSettingsBlockSize(kind)));
}

void util_CopySettingsBlock(BYTE *target, const BYTE *source, int kind) {
  if (target && source) memcpy(target, source, util_GetSettingsBlockSize(kind));
}

void util_ClearSettingsBlock(BYTE *block, int kind) {
  if (block) memset(block, 0, util_GetSettingsBlockSize(kind));
}

void util_ConvertBgrRowsToGray(const BYTE *pixels, BYTE *gray, DWORD width, DWORD rows) {
  if (!pixels || !gray) return;
  // For B = G = R = x the weights give (170x + 86x) >> 8 = x, so one
  // branch-free formula covers both cases bit for bit.
  const BYTE *__restrict p = pixels;
  BYTE *__restrict g = gray;
  const size_t n = size_t(width) * rows;
  for (size_t i = 0; i < n; ++i, p += 3) g[i] = BYTE(((unsigned(p[0]) + p[2]) * 85 + unsigned(p[1]) * 86) >> 8);
}

void util_CallHtmlHelp(HWND window, const WCHAR *file, UINT command, DWORD_PTR data) {
  if (g_helpFailed) return;
  std::call_once(g_helpOnce, LoadHtmlHelp);
  if (g_htmlHelp) g_htmlHelp(window, file, command, data);
}

BOOL util_IsProtectedModeProcess() {
  if (!util_IsVistaOrLater()) return FALSE;
  WCHAR path[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH || !util_WcsNCat(path, MAX_PATH + 1, u"\\ieframe.dll")) return FALSE;
  HMODULE m = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m) return FALSE;
  typedef HRESULT(WINAPI * Fn)(BOOL *);
  Fn fn = reinterpret_cast<Fn>(GetProcAddress(m, "IEIsProtectedModeProcess"));
  BOOL flag = FALSE;
  if (!fn || fn(&flag) < 0) flag = FALSE;
  FreeLibrary(m);
  return flag;
}

BOOL util_IsComServerAvailable(const DWORD features[3], BOOL *available) {
  if (!features || !available) return FALSE;
  *available = FALSE;
  if (!util_TestFeatureBit(features, 0xFFFF002B)) return TRUE;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IUnknown *object = nullptr;
  if (SUCCEEDED(CoCreateInstance(CompanionClassId, nullptr, CLSCTX_INPROC_SERVER, CompanionInterfaceId,
                                 reinterpret_cast<void **>(&object))) &&
      object) {
    object->Release();
    *available = TRUE;
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return TRUE;
}

}  // namespace pdrv
