/*
 * comdlg.cpp - the common file dialogs of comdlg32 (commdlg.h): a modal
 * "#32770" window with a file name box, answered by the UI script's path
 * inside its loop; the path checked against the flags and written back
 * as Windows writes it.
 */
#include <string>

#include "commdlg.h"
#include "pl/modal.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

thread_local DWORD t_error; /* CommDlgExtendedError */

constexpr int kMargin = 8, kLabelW = 60, kEditW = 220, kRowH = 22, kButtonW = 75, kButtonH = 23;

bool Exists(const std::u16string &p, bool folder) {
  const DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return folder ? (a & FILE_ATTRIBUTE_DIRECTORY) != 0 : (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

size_t NameStart(const std::u16string &p) {
  const size_t s = p.find_last_of(u"\\/:");
  return s == std::u16string::npos ? 0 : s + 1;
}

/* The path the flags accept (the default extension added), or empty. */
std::u16string Accept(const OPENFILENAMEW &o, std::u16string p, bool save) {
  if (p.empty()) return {};
  const size_t name = NameStart(p);
  if (name >= p.size()) return {};
  if (o.lpstrDefExt && *o.lpstrDefExt && p.find(u'.', name) == std::u16string::npos) {
    p += u".";
    p += o.lpstrDefExt;
  }
  if (o.Flags & OFN_NOVALIDATE) return p;
  if ((o.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && name > 0) {
    std::u16string folder = p.substr(0, name);
    if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/') && folder[folder.size() - 2] != u':') {
      folder.pop_back();
    }
    if (!Exists(folder, true)) return {};
  }
  if ((o.Flags & OFN_FILEMUSTEXIST) && !save && !Exists(p, false)) return {};
  return p;
}

/* Writes the chosen path back; false (FNERR_BUFFERTOOSMALL) when
 * lpstrFile is too short. */
bool WriteBack(OPENFILENAMEW &o, const std::u16string &p) {
  if (p.size() + 1 > o.nMaxFile) {
    if (o.nMaxFile >= 1) o.lpstrFile[0] = WCHAR(std::min<size_t>(p.size() + 1, 0xFFFF));
    t_error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::copy(p.begin(), p.end(), o.lpstrFile);
  o.lpstrFile[p.size()] = 0;
  const size_t name = NameStart(p);
  const size_t dot = p.find_last_of(u'.');
  o.nFileOffset = WORD(name);
  o.nFileExtension = WORD(dot != std::u16string::npos && dot >= name ? dot + 1 : 0);
  if (o.lpstrFileTitle && o.nMaxFileTitle > 0) {
    const std::u16string t = p.substr(name);
    const size_t n = std::min<size_t>(t.size(), o.nMaxFileTitle - 1);
    std::copy_n(t.data(), n, o.lpstrFileTitle);
    o.lpstrFileTitle[n] = 0;
  }
  return true;
}

BOOL FileDialog(LPOPENFILENAMEW o, bool save) {
  t_error = 0;
  if (!o || (o->lStructSize != sizeof(OPENFILENAMEW) && o->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!o->lpstrFile || o->nMaxFile == 0 || (o->hwndOwner && !IsWindow(o->hwndOwner))) {
    t_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  const bool ja = PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE;
  /* Nobody there: cancelled at once. */
  if (!pl::UnderUiScript()) return FALSE;

  HWND owner = o->hwndOwner ? GetAncestor(o->hwndOwner, GA_ROOT) : nullptr;
  pl::PathChoice choice{edt1, 1024, [o, save](std::u16string p) { return Accept(*o, std::move(p), save); }, {}};
  HWND d = pl::CreatePathDialog(owner, &choice);
  if (!d) {
    t_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  const std::u16string title = o->lpstrTitle ? o->lpstrTitle
                               : save         ? (ja ? u"名前を付けて保存" : u"Save As")
                                              : (ja ? u"開く" : u"Open");
  SetWindowTextW(d, title.c_str());
  auto make = [&](const char16_t *cls, const char16_t *text, DWORD style, int id, int x, int y, int w, int h,
                  DWORD ex = 0) { return pl::AddDialogControl(d, cls, text, style, id, x, y, w, h, ex); };
  make(u"Static", ja ? u"ファイル名(&N):" : u"File &name:", SS_LEFT, 0x442, kMargin, kMargin + 3, kLabelW, 16);
  HWND edit = make(u"Edit", o->lpstrFile, ES_AUTOHSCROLL | WS_TABSTOP, edt1, kMargin + kLabelW, kMargin, kEditW,
                   kRowH, WS_EX_CLIENTEDGE);
  const int by = kMargin + kRowH + kMargin, right = kMargin + kLabelW + kEditW;
  make(u"Button", save ? (ja ? u"保存(&S)" : u"&Save") : (ja ? u"開く(&O)" : u"&Open"), BS_DEFPUSHBUTTON | WS_TABSTOP,
       IDOK, right - 2 * kButtonW - kMargin, by, kButtonW, kButtonH);
  make(u"Button", ja ? u"キャンセル" : u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, right - kButtonW, by, kButtonW,
       kButtonH);
  RECT wr{0, 0, right + kMargin, by + kButtonH + kMargin};
  AdjustWindowRectEx(&wr, DWORD(GetWindowLongW(d, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(d, GWL_EXSTYLE)));
  SetWindowPos(d, nullptr, 100, 100, wr.right - wr.left, wr.bottom - wr.top, SWP_NOZORDER | SWP_NOACTIVATE);
  SetFocus(edit);
  /* The script's path goes into the box and presses OK: refused paths
   * leave the dialog open, and the script is asked again. */
  const INT_PTR r = pl::RunPathDialog(d, owner, save ? pl::UiKind::Save : pl::UiKind::Open, o->lpstrFile, edit);
  if (r != IDOK) return FALSE;
  return WriteBack(*o, choice.chosen) ? TRUE : FALSE;
}

}  // namespace

PLAPI BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW o) { return FileDialog(o, false); }
PLAPI BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW o) { return FileDialog(o, true); }
PLAPI DWORD WINAPI CommDlgExtendedError(void) { return t_error; }
