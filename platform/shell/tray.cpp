/*
 * tray.cpp - the notification area: Shell_NotifyIconA/W and the test
 * calls of pl/tray.h.
 *
 * Each icon is one file of <root>/run/tray/, named by its window and id
 * ("<hwnd>-<id>"), written whole to a temporary name and renamed, so
 * every process of the root reads whole icons.  An icon whose window is
 * gone (its process ended) is dropped by whoever lists it.
 */
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/codepage.h"
#include "pl/root.h"
#include "pl/tray.h"
#include "pl/utf.h"
#include "shell32.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

/* One icon as stored. */
struct Stored {
  unsigned long long added = 0; /* when it was added (orders the list) */
  pl::TrayIcon icon;
};

std::string Dir() { return pl::RootPath("run/tray"); }

std::string FileOf(HWND h, UINT id) {
  return Dir() + "/" + std::to_string(uintptr_t(h)) + "-" + std::to_string(id);
}

/* A text on one line: backslash and line feed escaped. */
std::string Escape(const std::u16string &s) {
  std::string out;
  for (char c : pl::Utf16ToUtf8(s)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::u16string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return pl::Utf8ToUtf16(out);
}

bool Read(const std::string &path, Stored *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned long long hwnd = 0;
  std::string tip, info;
  in >> out->added >> out->icon.pid >> hwnd >> out->icon.id >> out->icon.callback >> out->icon.hasIcon >>
      out->icon.state >> out->icon.version;
  in.ignore(1);
  if (!in || !std::getline(in, tip) || !std::getline(in, info)) return false;
  out->icon.hwnd = reinterpret_cast<HWND>(uintptr_t(hwnd));
  out->icon.tip = Unescape(tip);
  out->icon.info = Unescape(info);
  return true;
}

bool Write(const Stored &s) {
  std::error_code ec;
  fs::create_directories(Dir(), ec);
  const std::string path = FileOf(s.icon.hwnd, s.icon.id), tmp = path + ".new" + std::to_string(GetCurrentProcessId());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << s.added << ' ' << s.icon.pid << ' ' << uintptr_t(s.icon.hwnd) << ' ' << s.icon.id << ' '
        << s.icon.callback << ' ' << s.icon.hasIcon << ' ' << s.icon.state << ' ' << s.icon.version << '\n'
        << Escape(s.icon.tip) << '\n'
        << Escape(s.icon.info) << '\n';
    if (!out) return false;
  }
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

/* What the caller's structure says, whatever its character set. */
struct Request {
  HWND hwnd = nullptr;
  UINT id = 0, flags = 0, callback = 0, version = 0;
  bool icon = false;
  std::u16string tip, info;
  DWORD state = 0, stateMask = 0;
  bool extended = false; /* state, balloon and version are present */
};

template <class N, class C>
bool Parse(const N *d, size_t v1, size_t v2, size_t v3, Request *r) {
  if (!d || (d->cbSize != v1 && d->cbSize != v2 && d->cbSize != v3 && d->cbSize != sizeof(N))) return false;
  r->hwnd = d->hWnd;
  r->id = d->uID;
  r->flags = d->uFlags;
  r->callback = d->uCallbackMessage;
  r->icon = d->hIcon != nullptr;
  r->extended = d->cbSize != v1;
  const size_t tipMax = r->extended ? 128 : 64;
  auto text = [](const C *s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    if constexpr (sizeof(C) == 1) {
      return pl::AnsiToWide(std::string_view(s, n));
    } else {
      return std::u16string(reinterpret_cast<const char16_t *>(s), n);
    }
  };
  r->tip = text(d->szTip, tipMax);
  if (r->extended) {
    r->state = d->dwState;
    r->stateMask = d->dwStateMask;
    r->info = text(d->szInfo, 256);
    r->version = d->uVersion;
  }
  return true;
}

BOOL Apply(DWORD what, const Request &r) {
  if (!IsWindow(r.hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const std::string path = FileOf(r.hwnd, r.id);
  Stored s;
  const bool there = Read(path, &s);
  switch (what) {
    case NIM_ADD:
      if (there) return FALSE;
      s = Stored{};
      s.added = (unsigned long long)std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
      s.icon.hwnd = r.hwnd;
      s.icon.id = r.id;
      GetWindowThreadProcessId(r.hwnd, &s.icon.pid);
      break;
    case NIM_MODIFY:
    case NIM_SETVERSION:
    case NIM_SETFOCUS:
      if (!there) return FALSE;
      if (what == NIM_SETFOCUS) return TRUE;
      if (what == NIM_SETVERSION) {
        if (!r.extended) return FALSE;
        s.icon.version = r.version;
        return Write(s);
      }
      break;
    case NIM_DELETE: {
      if (!there) return FALSE;
      std::error_code ec;
      return fs::remove(path, ec);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (r.flags & NIF_MESSAGE) s.icon.callback = r.callback;
  if (r.flags & NIF_ICON) s.icon.hasIcon = r.icon;
  if (r.flags & NIF_TIP) s.icon.tip = r.tip;
  if ((r.flags & NIF_STATE) && r.extended) s.icon.state = (s.icon.state & ~r.stateMask) | (r.state & r.stateMask);
  if ((r.flags & NIF_INFO) && r.extended) s.icon.info = r.info;
  return Write(s);
}

}  // namespace

PLAPI BOOL WINAPI Shell_NotifyIconW(DWORD what, PNOTIFYICONDATAW d) {
  Request r;
  if (!Parse<NOTIFYICONDATAW, WCHAR>(d, NOTIFYICONDATAW_V1_SIZE, NOTIFYICONDATAW_V2_SIZE, NOTIFYICONDATAW_V3_SIZE,
                                      &r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Apply(what, r);
}

PLAPI BOOL WINAPI Shell_NotifyIconA(DWORD what, PNOTIFYICONDATAA d) {
  Request r;
  if (!Parse<NOTIFYICONDATAA, CHAR>(d, NOTIFYICONDATAA_V1_SIZE, NOTIFYICONDATAA_V2_SIZE, NOTIFYICONDATAA_V3_SIZE,
                                     &r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Apply(what, r);
}

namespace pl {

std::vector<TrayIcon> TrayIcons() {
  std::vector<Stored> all;
  std::error_code ec;
  for (fs::directory_iterator it(Dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.find(".new") != std::string::npos) continue;
    Stored s;
    if (!Read(path, &s)) continue;
    if (!IsWindow(s.icon.hwnd)) {
      fs::remove(path, ec); /* its window, and maybe its process, are gone */
      ec.clear();
      continue;
    }
    all.push_back(s);
  }
  std::sort(all.begin(), all.end(), [](const Stored &a, const Stored &b) { return a.added < b.added; });
  std::vector<TrayIcon> out;
  for (const Stored &s : all) out.push_back(s.icon);
  return out;
}

bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
  Stored s;
  if (!Read(FileOf(hwnd, id), &s) || !s.icon.callback) return false;
  if (s.icon.version >= NOTIFYICON_VERSION_4) {
    return PostMessageW(hwnd, s.icon.callback, 0, MAKELPARAM(mouseMessage, id));
  }
  return PostMessageW(hwnd, s.icon.callback, id, LPARAM(mouseMessage));
}

void RestartTaskbar() {
  std::error_code ec;
  fs::remove_all(Dir(), ec);
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

}  // namespace pl
