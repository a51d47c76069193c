/*
 * snap.cpp - `machine snap`: a dialog template of an installed module as a
 * person would see it, saved as a PNG file.
 *
 *   machine snap MODULE DIALOG-ID [LANGUAGE] OUT.png
 *   machine snap box CAPTION TEXT OUT.png
 *
 * MODULE is loaded by name as programs load it (comctl32 is loaded first,
 * so templates may hold common controls); DIALOG-ID is the template's
 * number; LANGUAGE (1033, 1041, ...) picks the template's and the texts'
 * language (the profile's UI language otherwise).  The dialog is made
 * hidden with no dialog procedure of its own, shown, painted and saved;
 * a child template (a property sheet's page) is drawn inside a plain
 * framed window of its size.
 * `snap box` shows a Retry/Cancel message box with nobody to answer it:
 * user32 saves it in the root as it was shown, and that image is copied.
 * Prints "OUT.png: dialog ID of MODULE" (or "OUT.png: message box").
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <filesystem>

#include "pl/gdi.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

int SnapUsage() {
  fprintf(stderr, "usage: machine snap MODULE DIALOG-ID [LANGUAGE] OUT.png\n");
  return 2;
}

INT_PTR CALLBACK NoProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

void PaintAll(HWND h) {
  UpdateWindow(h);
  HWND c = GetWindow(h, GW_CHILD);
  if (c) c = GetWindow(c, GW_HWNDLAST);
  for (; c; c = GetWindow(c, GW_HWNDPREV)) PaintAll(c);
}

bool Number(const std::string &s, unsigned long *v) {
  char *end = nullptr;
  *v = strtoul(s.c_str(), &end, 0);
  return !s.empty() && end && !*end;
}

}  // namespace

int SnapCommand(const std::vector<std::string> &args) {
  if (args.size() == 5 && args[1] == "box") {
    /* Nobody answers a box of this tool, even when a test runs it: it
     * is saved and cancelled. */
    unsetenv("PL_UNDER_TEST");
    pl::ClearUiScript();
    const std::u16string caption = pl::Utf8ToUtf16(args[2]), text = pl::Utf8ToUtf16(args[3]);
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    std::error_code ec;
    std::string newest;
    std::filesystem::file_time_type when{};
    for (const auto &e : std::filesystem::directory_iterator(pl::MachineRoot(), ec)) {
      const std::string f = e.path().filename().string();
      if (f.rfind("box-" + std::to_string(GetCurrentProcessId()) + "-", 0) == 0 &&
          (newest.empty() || e.last_write_time() >= when)) {
        newest = e.path().string();
        when = e.last_write_time();
      }
    }
    if (newest.empty() || !std::filesystem::copy_file(newest, args[4], std::filesystem::copy_options::overwrite_existing, ec)) {
      fprintf(stderr, "machine: the box was not saved\n");
      return 1;
    }
    printf("%s: message box\n", args[4].c_str());
    return 0;
  }
  if (args.size() != 4 && args.size() != 5) return SnapUsage();
  unsigned long id = 0, lang = 0;
  if (!Number(args[2], &id) || id == 0 || id > 0xFFFF) return SnapUsage();
  if (args.size() == 5 && !Number(args[3], &lang)) return SnapUsage();
  const std::string &out = args.back();
  LoadLibraryW(u"comctl32.dll");
  const std::u16string name = pl::Utf8ToUtf16(args[1]);
  HMODULE m = LoadLibraryW(name.c_str());
  if (!m) {
    fprintf(stderr, "machine: cannot load %s (error %lu)\n", args[1].c_str(), static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  if (lang) SetThreadUILanguage(LANGID(lang));
  HWND host = nullptr;
  HWND d = CreateDialogParamW(m, MAKEINTRESOURCEW(id), nullptr, NoProc, 0);
  if (!d && GetLastError() == ERROR_TLW_WITH_WSCHILD) {
    host = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_DLGFRAME, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    d = host ? CreateDialogParamW(m, MAKEINTRESOURCEW(id), host, NoProc, 0) : nullptr;
    if (d) {
      RECT r;
      GetWindowRect(d, &r);
      RECT w{0, 0, r.right - r.left, r.bottom - r.top};
      AdjustWindowRectEx(&w, WS_POPUP | WS_DLGFRAME, FALSE, 0);
      SetWindowPos(host, nullptr, 0, 0, w.right - w.left, w.bottom - w.top, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(d, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ShowWindow(d, SW_SHOWNA);
    }
  }
  if (!d) {
    fprintf(stderr, "machine: no dialog %lu in %s (error %lu)\n", id, args[1].c_str(),
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  HWND top = host ? host : d;
  ShowWindow(top, SW_SHOWNOACTIVATE);
  PaintAll(top);
  const bool ok = pl::SaveWindowPng(top, GetCurrentProcessId(), out);
  const DWORD e = GetLastError();
  DestroyWindow(top);
  if (!ok) {
    fprintf(stderr, "machine: cannot write %s (error %lu)\n", out.c_str(), static_cast<unsigned long>(e));
    return 1;
  }
  printf("%s: dialog %lu of %s\n", out.c_str(), id, args[1].c_str());
  return 0;
}
