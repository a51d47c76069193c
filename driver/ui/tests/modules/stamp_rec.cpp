/*
 * stamp_rec.cpp - a recording double of the stamp drawing for the
 * document events' tests (linked into pdrvui_rec in place of the pages'
 * own): each call appends one line to C:\uistamp.log of the machine root
 * ("stamp res=... pos=... face=... text=... colour=... fill=... frame=...
 * area=..."), tells the rendering library the copy's place with
 * DRVESC_UI_DRAW_POSITION and draws the text with TextOutW, so the
 * rendering side records the drawing.  The test driver's script value
 * "StampFails" (HKLM\SOFTWARE\PlatformLayer\TestDriver) makes it fail.
 *
 * The print-time prompt's double lets the dialog run until the UI script
 * answers it: OK writes "Scripted user" into item 5174 of the record's
 * settings copy and ends with 1, Cancel ends with 0; each answer appends
 * "prompt ok|cancel fixed=... set=... busy=..." to C:\uiprompt.log.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "defaults.h"
#include "records.h"
#include "ui_forms.h"
#include "user32.h"

namespace pdrv {

namespace {

void Append(const WCHAR *file, const char *line) {
  HANDLE f = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    WriteFile(f, line, DWORD(strlen(line)), &done, nullptr);
    CloseHandle(f);
  }
}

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
  Append(u"C:\\uistamp.log", line);
  if (!dc || Script(u"StampFails")) return -1;
  const DrawOffset at{0, 0};
  if (ExtEscape(dc, DRVESC_UI_DRAW_POSITION, sizeof at, reinterpret_cast<LPCSTR>(&at), 0, nullptr) <= 0) return -1;
  return TextOutW(dc, 100, 100, text ? text : u"", text ? lstrlenW(text) : 0) ? 1 : -1;
}

INT_PTR CALLBACK uiprompt_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (message != WM_COMMAND || (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL))
    return FALSE;
  auto *r = reinterpret_cast<PromptRecord *>(GetWindowLongPtrW(dialog, DWLP_USER));
  const bool ok = LOWORD(wParam) == IDOK && r &&
                  ddm_SetItemValue(5174, reinterpret_cast<DEVMODEW *>(r->settings), r->printerData, -1, 6,
                                   u"Scripted user");
  char line[128];
  snprintf(line, sizeof line, "prompt %s fixed=%lu set=%lu busy=%lu\n", ok ? "ok" : "cancel",
           r ? static_cast<unsigned long>(r->modeFixed) : 0ul, r ? static_cast<unsigned long>(r->itemSet) : 0ul,
           r ? static_cast<unsigned long>(r->busy) : 0ul);
  Append(u"C:\\uiprompt.log", line);
  EndDialog(dialog, ok ? 1 : 0);
  return TRUE;
}

}  // namespace pdrv
