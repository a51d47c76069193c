/*
 * desktop.cpp - the one monitor of the machine profile's display, its
 * work area, and the test call that changes a display setting with the
 * broadcasts Windows sends (pl/desktop.h).
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pl/desktop.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "user32.h"
#include "user_internal.h"

namespace {

/* The handle of the primary (only) monitor. */
const HMONITOR kPrimary = reinterpret_cast<HMONITOR>(uintptr_t(0x10001));

RECT Screen() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

bool Meets(const RECT &a, const RECT &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

BOOL CALLBACK CollectOwnTop(HWND h, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND> *>(lp)->push_back(h);
  return TRUE;
}

}  // namespace

namespace pl {

RECT WorkArea() {
  RECT r = Screen();
  const int size = std::atoi(ProfileText("Display", "TaskbarSize", "0").c_str());
  if (size <= 0) return r;
  const std::string edge = ProfileText("Display", "TaskbarEdge", "bottom");
  if (edge == "top") {
    r.top += size;
  } else if (edge == "left") {
    r.left += size;
  } else if (edge == "right") {
    r.right -= size;
  } else {
    r.bottom -= size;
  }
  return r;
}

bool ChangeDesktopSetting(std::string_view section, std::string_view key, std::string_view value) {
  if (!SetProfileValue(section, key, value)) return false;
  user::ReloadDesktopSettings();
  UINT msg = WM_SETTINGCHANGE;
  WPARAM wp = 0;
  LPARAM lp = 0;
  if (section == "Colors") {
    msg = WM_SYSCOLORCHANGE;
  } else if (section == "Display" && (key == "Width" || key == "Height" || key == "BitsPerPixel" || key == "Dpi")) {
    msg = WM_DISPLAYCHANGE;
    wp = WPARAM(GetSystemMetrics(SM_CXSCREEN) > 0 ? pl::Profile().displayBits : 32);
    lp = MAKELONG(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  } else if (section == "Display") {
    wp = SPI_SETWORKAREA;
  } else {
    wp = SPI_SETNONCLIENTMETRICS;
  }
  std::vector<HWND> tops;
  EnumWindows(CollectOwnTop, reinterpret_cast<LPARAM>(&tops));
  static const char16_t kMetrics[] = u"WindowMetrics";
  for (HWND h : tops) {
    SendMessageW(h, msg, wp, msg == WM_SETTINGCHANGE ? reinterpret_cast<LPARAM>(kMetrics) : lp);
  }
  return true;
}

}  // namespace pl

PLAPI HMONITOR WINAPI MonitorFromRect(LPCRECT r, DWORD flags) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Meets(*r, Screen()) || flags != MONITOR_DEFAULTTONULL) return kPrimary;
  return nullptr;
}

PLAPI HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags) {
  const RECT s = Screen();
  if (PtInRect(&s, pt) || flags != MONITOR_DEFAULTTONULL) return kPrimary;
  return nullptr;
}

PLAPI HMONITOR WINAPI MonitorFromWindow(HWND h, DWORD flags) {
  RECT r;
  if (!GetWindowRect(h, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : kPrimary;
  return MonitorFromRect(&r, flags);
}

PLAPI BOOL WINAPI GetMonitorInfoW(HMONITOR m, LPMONITORINFO mi) {
  if (m != kPrimary || !mi || (mi->cbSize != sizeof(MONITORINFO) && mi->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  mi->rcMonitor = Screen();
  mi->rcWork = pl::WorkArea();
  mi->dwFlags = MONITORINFOF_PRIMARY;
  if (mi->cbSize == sizeof(MONITORINFOEXW)) {
    auto *ex = reinterpret_cast<MONITORINFOEXW *>(mi);
    const char16_t name[] = u"\\\\.\\DISPLAY1";
    for (size_t i = 0; i < sizeof name / 2; ++i) ex->szDevice[i] = name[i];
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetMonitorInfoA(HMONITOR m, LPMONITORINFO mi) {
  if (mi && mi->cbSize == 72 /* MONITORINFOEXA */) {
    MONITORINFO plain{};
    plain.cbSize = sizeof plain;
    if (!GetMonitorInfoW(m, &plain)) return FALSE;
    std::memcpy(reinterpret_cast<BYTE *>(mi) + 4, reinterpret_cast<BYTE *>(&plain) + 4, sizeof plain - 4);
    std::memcpy(reinterpret_cast<char *>(mi) + sizeof plain, "\\\\.\\DISPLAY1", 13);
    return TRUE;
  }
  return GetMonitorInfoW(m, mi);
}

PLAPI BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC fn, LPARAM data) {
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT r = Screen();
  if (clip && !IntersectRect(&r, &r, clip)) return TRUE;
  return fn(kPrimary, nullptr, &r, data) ? TRUE : TRUE;
}
