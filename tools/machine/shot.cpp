/*
 * shot.cpp - `machine shot`: what a window of the machine shows, as a PNG
 * file.
 *
 *   machine shot HWND OUT.png
 *   machine shot [--class NAME] [--title TEXT] OUT.png
 *
 * HWND is the window's handle (0x1234 or decimal); --class and --title
 * find a top-level window as FindWindow does (without case).  A child
 * window's shot is its top-level window's.  The surface is read from the
 * machine's run folder, which only the window's owner's user and
 * administrators may read: another user gets "access denied" and exit
 * code 1.  Prints "OUT.png: window 0x.... of process N".
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pl/gdi.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

int ShotUsage() {
  fprintf(stderr,
          "usage: machine shot HWND OUT.png | machine shot [--class NAME] [--title TEXT] OUT.png\n"
          "exit code: 0 done, 1 no such window or the file cannot be written, 2 a usage error\n");
  return tool::kExitUsage;
}

}  // namespace

int ShotCommand(const std::vector<std::string> &args) {
  std::string cls, title, handle, out;
  bool byName = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--class" || args[i] == "--title") && i + 1 < args.size()) {
      (args[i] == "--class" ? cls : title) = args[i + 1];
      byName = true;
      ++i;
    } else if (handle.empty() && !byName && i + 1 < args.size()) {
      handle = args[i];
    } else if (out.empty() && i + 1 == args.size()) {
      out = args[i];
    } else {
      return ShotUsage();
    }
  }
  if (out.empty() || (handle.empty() && !byName)) return ShotUsage();
  HWND h = nullptr;
  if (byName) {
    const std::u16string c = pl::Utf8ToUtf16(cls), t = pl::Utf8ToUtf16(title);
    h = FindWindowW(cls.empty() ? nullptr : c.c_str(), title.empty() ? nullptr : t.c_str());
  } else {
    long long v = 0;
    if (!tool::ParseInteger(handle, 0, 0xFFFFFFFFLL, &v)) {
      return tool::BadNumber("machine shot", "HWND", handle, 0, 0xFFFFFFFFLL);
    }
    h = reinterpret_cast<HWND>(uintptr_t(v));
  }
  DWORD pid = 0;
  if (!h || !GetWindowThreadProcessId(h, &pid)) {
    fprintf(stderr, "machine: no such window\n");
    return 1;
  }
  /* A child window: its top-level window (the table gives another
   * process's windows their parent, never their owner). */
  for (HWND p = GetParent(h); p; p = GetParent(h)) h = p;
  if (!pl::SaveWindowPng(h, pid, out)) {
    const DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED) {
      fprintf(stderr, "machine: access denied: window 0x%lx belongs to another user\n",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
    } else if (e == ERROR_FILE_NOT_FOUND) {
      fprintf(stderr, "machine: window 0x%lx has drawn nothing yet\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
    } else {
      tool::Fail("machine shot", "cannot write " + out, e);
    }
    return 1;
  }
  printf("%s: window 0x%lx of process %lu\n", out.c_str(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)),
         static_cast<unsigned long>(pid));
  return 0;
}
