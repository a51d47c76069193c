/*
 * stamp_rec.cpp - a recording double of the stamp drawing for the
 * document events' tests (linked into pdrvui_rec in place of the pages'
 * own): each call appends one line to C:\uistamp.log of the machine root
 * ("stamp res=... pos=... face=... text=... colour=... fill=... frame=...
 * area=..."), tells the rendering library the copy's place with
 * DRVESC_UI_DRAW_POSITION and draws the text with TextOutW, so the
 * rendering side records the drawing.  The test driver's script value
 * "StampFails" (HKLM\SOFTWARE\PlatformLayer\TestDriver) makes it fail.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "records.h"
#include "ui_forms.h"

namespace pdrv {

namespace {

std::string Ascii(const WCHAR *s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 128 ? char(*s) : '?';
  return out;
}

DWORD Script(const WCHAR *name) {
  HKEY k;
  DWORD v = 0, type = 0, cb = sizeof v;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, KEY_READ, &k) != ERROR_SUCCESS)
    return 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb) != ERROR_SUCCESS) v = 0;
  RegCloseKey(k);
  return v;
}

}  // namespace

int uik_DrawStampText(HDC dc, const BYTE *marks, WORD resolution, SHORT position, const LOGFONTW *font,
                      const WCHAR *text, COLORREF colour, WORD fill, void *, WORD frameKind, SHORT area) {
  char line[512];
  snprintf(line, sizeof line, "stamp res=%u pos=%d face=%s text=%s colour=%06lx fill=%u frame=%u area=%d marks=%s\n",
           unsigned(resolution), int(position), font ? Ascii(font->lfFaceName).c_str() : "-", Ascii(text).c_str(),
           static_cast<unsigned long>(colour), unsigned(fill), unsigned(frameKind), int(area), marks ? "yes" : "no");
  HANDLE f = CreateFileW(u"C:\\uistamp.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    WriteFile(f, line, DWORD(strlen(line)), &done, nullptr);
    CloseHandle(f);
  }
  if (!dc || Script(u"StampFails")) return -1;
  const DrawOffset at{0, 0};
  if (ExtEscape(dc, DRVESC_UI_DRAW_POSITION, sizeof at, reinterpret_cast<LPCSTR>(&at), 0, nullptr) <= 0) return -1;
  return TextOutW(dc, 100, 100, text ? text : u"", text ? lstrlenW(text) : 0) ? 1 : -1;
}

}  // namespace pdrv
