/*
 * hhctrl.cpp - the HTML Help control as a recorder (htmlhelp.h): each call
 * one line of <root>/help.log, a hidden viewer window for a topic of an
 * existing help file.
 */
#include <mutex>
#include <string>
#include <vector>

#include "htmlhelp.h"
#include "kernel/module.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

std::mutex g_mu;              /* guards g_viewers                 */
std::vector<HWND> g_viewers;  /* the viewers this process made    */

std::string Utf8(LPCWSTR s) { return s ? pl::Utf16ToUtf8(pl::U16View(s)) : std::string(); }

/* The help file of "file.chm::/topic.htm" or "file.chm>window". */
std::u16string FileOf(LPCWSTR s) {
  std::u16string f = s ? s : u"";
  const size_t cut = std::min(f.find(u"::"), f.find(u'>'));
  if (cut != std::u16string::npos) f.resize(cut);
  return f;
}

HWND Viewer(HWND caller) {
  static const ATOM cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HH Parent";
    return RegisterClassW(&wc);
  }();
  if (!cls) return nullptr;
  HWND h = CreateWindowExW(0, u"HH Parent", u"HTML Help", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300,
                           caller && IsWindow(caller) ? caller : nullptr, nullptr, nullptr, nullptr);
  if (h) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_viewers.push_back(h);
  }
  return h;
}

}  // namespace

PLAPI HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  HWND answer = nullptr;
  switch (command) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
    case HH_HELP_CONTEXT: {
      const std::u16string f = FileOf(file);
      if (!f.empty() && GetFileAttributesW(f.c_str()) != INVALID_FILE_ATTRIBUTES) answer = Viewer(caller);
      break;
    }
    case HH_CLOSE_ALL: {
      std::vector<HWND> all;
      {
        std::lock_guard<std::mutex> lk(g_mu);
        all.swap(g_viewers);
      }
      for (HWND h : all) {
        if (IsWindow(h)) DestroyWindow(h);
      }
      break;
    }
    case HH_INITIALIZE:
      if (data) *reinterpret_cast<DWORD *>(data) = 1;
      break;
  }
  pl::AppendToRootFile("help.log", "HtmlHelp\t" + Utf8(file) + "\t" + std::to_string(command) + "\t" +
                                       std::to_string(uint64_t(data)) + "\t" + (answer ? "viewer" : "none") + "\n");
  return answer;
}

PLAPI HWND WINAPI HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  const std::u16string w = file ? pl::Utf8ToUtf16(file) : std::u16string();
  return HtmlHelpW(caller, file ? w.c_str() : nullptr, command, data);
}

PL_ORDINALS_BEGIN
PL_ORDINAL(14, HtmlHelpA)
PL_ORDINAL(15, HtmlHelpW)
PL_ORDINALS_END
