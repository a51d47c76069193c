/*
 * shell.cpp - shell32: ShellExecuteW and OpenAs_RunDLLW as recorders, and
 * the folder browser (shell32.h).
 *
 * Each call becomes one line of <root>/shell.log, appended whole
 * (pl::AppendToRootFile), so lines of several processes never mix.  A
 * UI script entry of kind shell answers ShellExecuteW in tests.  A
 * line that cannot be written is lost; the answer does not depend on it.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "ole/com.h"
#include "pl/modal.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "shell32.h"
#include "windows.h"

namespace {

constexpr INT_PTR kOpened = 42; /* what a started browser answers */

std::string Utf8(const WCHAR *s) { return s ? pl::Utf16ToUtf8(pl::U16View(s)) : std::string(); }

/* True when `s` begins with `prefix` (ASCII, any case). */
bool StartsWithNoCase(const WCHAR *s, const char *prefix) {
  for (; *prefix; ++prefix, ++s) {
    WCHAR c = *s;
    if (c >= u'A' && c <= u'Z') c = WCHAR(c + 32);
    if (c != WCHAR(*prefix)) return false;
  }
  return true;
}

/* True for the verbs that open: the default (none or empty) and "open". */
bool IsOpen(const WCHAR *verb) {
  if (!verb || !*verb) return true;
  return StartsWithNoCase(verb, "open") && verb[4] == 0;
}

void Record(const std::string &line) { pl::AppendToRootFile("shell.log", line); }

}  // namespace

PLAPI HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR,
                                     INT nShowCmd) {
  INT_PTR answer = SE_ERR_FNF;
  if (lpFile && (StartsWithNoCase(lpFile, "http://") || StartsWithNoCase(lpFile, "https://"))) {
    answer = IsOpen(lpOperation) ? kOpened : SE_ERR_NOASSOC;
  } else if (lpFile && *lpFile && GetFileAttributesW(lpFile) != INVALID_FILE_ATTRIBUTES) {
    answer = kOpened; /* recorded as opened; nothing runs */
  }
  /* Tests may answer for the program that would have run. */
  pl::UiAnswer a;
  if (pl::UnderUiScript() &&
      pl::FindUiAnswer(pl::UiKind::Shell, pl::U16View(lpOperation), pl::U16View(lpFile), &a) &&
      a.act == pl::UiAnswer::Act::Button) {
    answer = a.value;
  }
  Record((lpOperation ? Utf8(lpOperation) : std::string("(default)")) + "\t" + Utf8(lpFile) + "\t" +
         Utf8(lpParameters) + "\t" + std::to_string(nShowCmd) + "\t" + std::to_string(answer) + "\n");
  return reinterpret_cast<HINSTANCE>(answer);
}

PLAPI void WINAPI OpenAs_RunDLLW(HWND, HINSTANCE, LPCWSTR lpszCmdLine, int) {
  Record("OpenAs_RunDLL\t" + Utf8(lpszCmdLine) + "\n");
}

/* ---- the folder browser ------------------------------------------------------------ */

namespace {

/* An item list of this shell: one item holding the folder's path (UTF-16,
 * no NUL), then the terminating zero count. */
LPITEMIDLIST MakeList(const std::u16string &path) {
  const size_t bytes = path.size() * 2;
  if (bytes + 2 > 0xFFFF) return nullptr;
  auto *p = static_cast<BYTE *>(CoTaskMemAlloc(2 + bytes + 2));
  if (!p) return nullptr;
  const USHORT cb = USHORT(2 + bytes);
  std::memcpy(p, &cb, 2);
  std::memcpy(p + 2, path.data(), bytes);
  p[2 + bytes] = p[3 + bytes] = 0;
  return reinterpret_cast<LPITEMIDLIST>(p);
}

}  // namespace

PLAPI LPITEMIDLIST WINAPI SHBrowseForFolderW(LPBROWSEINFOW bi) {
  if (!bi) return nullptr;
  if (!pl::UnderUiScript()) return nullptr; /* nobody there: cancelled */
  HWND owner = bi->hwndOwner && IsWindow(bi->hwndOwner) ? GetAncestor(bi->hwndOwner, GA_ROOT) : nullptr;
  const bool ja = PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE;
  pl::PathChoice b{0x3744, MAX_PATH,
                   [](std::u16string p) {
                     const DWORD a = p.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(p.c_str());
                     /* Only an existing folder is a choice; the browser stays open. */
                     if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return std::u16string();
                     return p;
                   },
                   {}};
  HWND d = pl::CreatePathDialog(owner, &b);
  if (!d) return nullptr;
  SetWindowTextW(d, ja ? u"フォルダーの参照" : u"Browse For Folder");
  auto make = [&](const char16_t *cls, const char16_t *text, DWORD style, int id, int x, int y, int w, int hgt,
                  DWORD ex = 0) { return pl::AddDialogControl(d, cls, text, style, id, x, y, w, hgt, ex); };
  make(u"Static", bi->lpszTitle ? bi->lpszTitle : u"", SS_LEFT | SS_NOPREFIX, 0x3742, 8, 8, 280, 32);
  HWND edit = make(u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP, 0x3744, 8, 44, 280, 22, WS_EX_CLIENTEDGE);
  make(u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 132, 74, 75, 23);
  make(u"Button", ja ? u"キャンセル" : u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 213, 74, 75, 23);
  RECT wr{0, 0, 296, 105};
  AdjustWindowRectEx(&wr, DWORD(GetWindowLongW(d, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(d, GWL_EXSTYLE)));
  SetWindowPos(d, nullptr, 120, 120, wr.right - wr.left, wr.bottom - wr.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (bi->lpfn) bi->lpfn(d, BFFM_INITIALIZED, 0, bi->lParam);
  const INT_PTR r = pl::RunPathDialog(d, owner, pl::UiKind::Folder, bi->lpszTitle ? bi->lpszTitle : u"", edit);
  if (r != IDOK) return nullptr;
  if (bi->pszDisplayName) {
    const size_t s = b.chosen.find_last_of(u"\\/");
    std::u16string name = s == std::u16string::npos || s + 1 == b.chosen.size() ? b.chosen : b.chosen.substr(s + 1);
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    std::copy(name.begin(), name.end(), bi->pszDisplayName);
    bi->pszDisplayName[name.size()] = 0;
  }
  return MakeList(b.chosen);
}

PLAPI BOOL WINAPI SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR path) {
  if (!pidl || !path) return FALSE;
  const auto *p = reinterpret_cast<const BYTE *>(pidl);
  USHORT cb;
  std::memcpy(&cb, p, 2);
  if (cb < 2 || (cb - 2) / 2 >= MAX_PATH) {
    path[0] = 0;
    return FALSE;
  }
  const size_t n = (cb - 2) / 2;
  std::memcpy(path, p + 2, n * 2);
  path[n] = 0;
  return TRUE;
}
