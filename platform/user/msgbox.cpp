/*
 * msgbox.cpp - message boxes: MessageBoxW and MessageBoxExW as real
 * "#32770" windows with their own modal loop, answered in this order:
 *   1. the installed hook (pl/msgbox.h), before any window is made;
 *   2. outside tests (no UI script) with a terminal on standard input:
 *      the box is asked on the terminal (/dev/tty) and answered by its
 *      button's number or first letter, Enter for the default button;
 *   3. nobody there (a service's desktop, or a process under no UI
 *      script and without a terminal): the box is drawn, saved as a PNG in the machine root
 *      (box-<pid>-<n>.png), its caption and text logged, and its
 *      cancel answer returned at once (IDCANCEL when it has Cancel, IDNO
 *      for Yes/No, IDOK for OK only), so no job waits for a user;
 *   4. the UI script (pl/uiscript.h) from inside the box's loop, while
 *      other threads and processes may find it by class and caption and
 *      close it with a posted WM_COMMAND IDCANCEL.
 * Every box is recorded with its answer (ui.log).
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "pl/gdi.h"
#include "pl/modal.h"
#include "pl/msgbox.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "pl/utf.h"
#include "user32.h"
#include "user_internal.h"
#include "windows.h"

namespace {

std::mutex g_lock;         /* guards g_hook                  */
pl::MessageBoxHook g_hook; /* the installed hook, or empty   */
std::atomic<int> g_saved;  /* boxes saved by this process    */
int g_termIn = -1, g_termOut = -1; /* pl::SetBoxTerminal's descriptors; -1: /dev/tty, -2: none */

/* A button's text in the box's language. */
struct ButtonText {
  int id;                 /* ID*                            */
  const char16_t *en, *ja; /* English and Japanese texts     */
};
constexpr ButtonText kButtons[] = {
    {IDOK, u"OK", u"OK"},
    {IDCANCEL, u"Cancel", u"キャンセル"},
    {IDABORT, u"&Abort", u"中止(&A)"},
    {IDRETRY, u"&Retry", u"再試行(&R)"},
    {IDIGNORE, u"&Ignore", u"無視(&I)"},
    {IDYES, u"&Yes", u"はい(&Y)"},
    {IDNO, u"&No", u"いいえ(&N)"},
    {IDHELP, u"Help", u"ヘルプ"},
};

/* The buttons of a style's button group, left to right. */
std::vector<int> ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

/* What Esc, a close or nobody answers: Cancel when there is one, IDOK
 * for OK alone, the last button (IDNO, IDIGNORE) otherwise. */
int CancelAnswer(UINT type) {
  const std::vector<int> b = ButtonsOf(type);
  if (std::find(b.begin(), b.end(), IDCANCEL) != b.end()) return IDCANCEL;
  return b.back();
}

/* The one box of a loop: its style, for the procedure. */
struct Box {
  UINT type;
  std::vector<int> buttons;
};

bool HasButton(const Box &b, int id) { return std::find(b.buttons.begin(), b.buttons.end(), id) != b.buttons.end(); }

INT_PTR CALLBACK BoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(h, DWLP_USER, l);
      return TRUE;
    case WM_COMMAND: {
      const Box *b = reinterpret_cast<const Box *>(GetWindowLongPtrW(h, DWLP_USER));
      if (!b || HIWORD(w) != BN_CLICKED) return FALSE;
      int id = LOWORD(w);
      /* Esc or a posted IDCANCEL: the cancel answer, when the box has one. */
      if (id == IDCANCEL && !HasButton(*b, IDCANCEL)) {
        if (b->buttons.size() != 1) return TRUE;
        id = IDOK;
      }
      if (HasButton(*b, id)) EndDialog(h, id);
      return TRUE;
    }
    case WM_CLOSE:
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
  }
  return FALSE;
}

HICON IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return LoadIconW(nullptr, IDI_HAND);
    case MB_ICONQUESTION: return LoadIconW(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIconW(nullptr, IDI_EXCLAMATION);
    case MB_ICONASTERISK: return LoadIconW(nullptr, IDI_ASTERISK);
    default: return nullptr;
  }
}

/* Makes the box (hidden): the icon, the text in the message font, the
 * buttons in the box's language, the default button by MB_DEFBUTTONn. */
HWND MakeBox(HWND owner, const std::u16string &text, const std::u16string &caption, UINT type, LANGID lang, Box *box,
             HFONT *font) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  *font = CreateFontIndirectW(&ncm.lfMessageFont);
  const bool ja = PRIMARYLANGID(lang) == LANG_JAPANESE;
  HICON icon = IconOf(type);

  /* Measure the text within a width bound. */
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, *font);
  RECT tr{0, 0, 360, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);

  constexpr int kMargin = 12, kGap = 6, kButtonW = 75, kButtonH = 23, kIcon = 32;
  const int n = int(box->buttons.size());
  const int textX = kMargin + (icon ? kIcon + kMargin : 0);
  const int textH = std::max<int>(tr.bottom, icon ? kIcon : 0);
  const int buttonsW = n * kButtonW + (n - 1) * kGap;
  const int clientW = std::max<int>(textX + tr.right + kMargin, buttonsW + 2 * kMargin);
  const int clientH = kMargin + textH + kMargin + kButtonH + kMargin;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | ((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
  RECT wr{0, 0, clientW, clientH};
  AdjustWindowRectEx(&wr, style, FALSE, ex);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = wr.right - wr.left, ht = wr.bottom - wr.top;
  HWND h = CreateWindowExW(ex, u"#32770", caption.c_str(), style, work.left + (work.right - work.left - w) / 2,
                           work.top + (work.bottom - work.top - ht) / 2, w, ht, owner, nullptr, nullptr, nullptr);
  if (!h) return nullptr;
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(*font), FALSE);
  SetWindowLongPtrW(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(BoxProc));
  if (icon) {
    HWND i = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin, kIcon, kIcon, h,
                             reinterpret_cast<HMENU>(20), nullptr, nullptr);
    SendMessageW(i, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  const DWORD align = (type & MB_RIGHT) ? SS_RIGHT : SS_LEFT;
  HWND t = CreateWindowExW(0, u"Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align, textX,
                           kMargin + (textH - tr.bottom) / 2, tr.right, tr.bottom, h,
                           reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
  SendMessageW(t, WM_SETFONT, reinterpret_cast<WPARAM>(*font), FALSE);
  const int def = std::min<int>(int((type >> 8) & 0xF), n - 1); /* MB_DEFBUTTON1..4 */
  int x = (clientW - buttonsW) / 2;
  for (int k = 0; k < n; ++k) {
    const int id = box->buttons[size_t(k)];
    const char16_t *label = u"";
    for (const ButtonText &bt : kButtons) {
      if (bt.id == id) label = ja ? bt.ja : bt.en;
    }
    HWND b = CreateWindowExW(0, u"Button", label,
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | (k == 0 ? WS_GROUP : 0) |
                                 (k == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                             x, clientH - kMargin - kButtonH, kButtonW, kButtonH, h,
                             reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(*font), FALSE);
    x += kButtonW + kGap;
  }
  SendMessageW(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(box));
  SendMessageW(h, DM_SETDEFID, WPARAM(box->buttons[size_t(def)]), 0);
  HWND first = GetDlgItem(h, box->buttons[size_t(def)]);
  pl::user::DialogFocus(h, first);
  return h;
}

/* Nobody can answer: the box is drawn and saved, its texts logged, and
 * its cancel answer given at once. */
int NobodyThere(HWND owner, const std::u16string &text, const std::u16string &caption, UINT type, LANGID lang) {
  Box box{type, ButtonsOf(type)};
  HFONT font = nullptr;
  HWND h = MakeBox(owner && IsWindow(owner) ? owner : nullptr, text, caption, type, lang, &box, &font);
  std::string saved;
  if (h) {
    ShowWindow(h, SW_SHOWNOACTIVATE);
    UpdateWindow(h);
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) UpdateWindow(c);
    const std::string rel = "box-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++g_saved) + ".png";
    if (pl::SaveWindowPng(h, GetCurrentProcessId(), pl::RootPath(rel))) saved = rel;
    DestroyWindow(h);
  }
  if (font) DeleteObject(font);
  const int answer = CancelAnswer(type);
  pl::UiAnswer a{pl::UiAnswer::Act::Button, answer, {}};
  pl::RecordUi(pl::UiKind::Box, caption, text, a, saved.empty() ? "nobody" : ("nobody " + saved).c_str());
  return answer;
}

/* The terminal a user answers boxes on: the test's descriptors, else
 * /dev/tty when standard input is a terminal; false for none. */
bool OpenTerminal(int *in, int *out, bool *own) {
  {
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_termIn == -2) return false; /* none (tests) */
    if (g_termIn >= 0 && g_termOut >= 0) {
      *in = g_termIn;
      *out = g_termOut;
      *own = false;
      return true;
    }
  }
  if (!isatty(STDIN_FILENO)) return false;
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  *in = *out = fd;
  *own = true;
  return true;
}

/* Asks the box on the terminal: its caption, text and buttons; the
 * answer is a button's number or first letter, Enter the default button.
 * End of input, an error or five answers that name no button: the
 * cancel answer. */
int AskTerminal(int in, int out, const std::u16string &text, const std::u16string &caption, UINT type, LANGID lang) {
  const std::vector<int> buttons = ButtonsOf(type);
  const size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  const bool ja = PRIMARYLANGID(lang) == LANG_JAPANESE;
  std::string prompt = "\n[" + pl::Utf16ToUtf8(caption) + "]\n" + pl::Utf16ToUtf8(text) + "\n";
  std::vector<char> letters;
  for (size_t i = 0; i < buttons.size(); ++i) {
    std::u16string name;
    for (const ButtonText &b : kButtons) {
      if (b.id == buttons[i]) name = ja ? b.ja : b.en;
    }
    name.erase(std::remove(name.begin(), name.end(), u'&'), name.end());
    char letter = 0;
    for (const ButtonText &b : kButtons) {
      if (b.id == buttons[i]) letter = char(b.en[0] == u'&' ? b.en[1] : b.en[0]);
    }
    letters.push_back(char(letter | 0x20));
    prompt += "  " + std::to_string(i + 1) + ") " + pl::Utf16ToUtf8(name) + (i == def ? " *" : "");
  }
  prompt += "\n> ";
  for (int tries = 0; tries < 5; ++tries) {
    if (write(out, prompt.data(), prompt.size()) < 0) break;
    std::string line;
    char c;
    ssize_t n;
    while ((n = read(in, &c, 1)) == 1 && c != '\n') line += c;
    if (n <= 0 && line.empty()) break; /* end of input */
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return buttons[def];
    if (line.size() == 1 && line[0] >= '1' && size_t(line[0] - '0') <= buttons.size()) return buttons[size_t(line[0] - '1')];
    for (size_t i = 0; i < letters.size(); ++i) {
      if (line.size() == 1 && char(line[0] | 0x20) == letters[i]) return buttons[i];
    }
  }
  return CancelAnswer(type);
}

int Show(HWND owner, LPCWSTR lpText, LPCWSTR lpCaption, UINT type, LANGID lang) {
  const std::u16string text = lpText ? lpText : u"";
  const std::u16string caption = lpCaption ? lpCaption : (PRIMARYLANGID(lang) == LANG_JAPANESE ? u"エラー" : u"Error");
  if ((type & 0xF) > MB_RETRYCANCEL) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  pl::MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    hook = g_hook;
  }
  if (hook) {
    const int r = hook(owner, text.c_str(), caption.c_str(), type);
    pl::RecordUi(pl::UiKind::Box, caption, text, pl::UiAnswer{pl::UiAnswer::Act::Button, r, {}}, "hook");
    return r;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pl::user::OwnDesktop() != 0 && !pl::UnderUiScript()) {
    int in, out;
    bool own;
    if (OpenTerminal(&in, &out, &own)) {
      const int r = AskTerminal(in, out, text, caption, type, lang);
      if (own) close(in);
      pl::RecordUi(pl::UiKind::Box, caption, text, pl::UiAnswer{pl::UiAnswer::Act::Button, r, {}}, "terminal");
      return r;
    }
  }
  if (pl::user::OwnDesktop() == 0 || !pl::UnderUiScript()) return NobodyThere(owner, text, caption, type, lang);

  /* A real box with its loop; the owner is disabled meanwhile and the
   * focus comes back to where it was. */
  HWND prevFocus = GetFocus();
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  const bool disable = top && IsWindowEnabled(top);
  Box box{type, ButtonsOf(type)};
  HFONT font = nullptr;
  HWND h = MakeBox(top, text, caption, type, lang, &box, &font);
  if (!h) {
    if (font) DeleteObject(font);
    return 0;
  }
  if (disable) EnableWindow(top, FALSE);
  /* A scripted button the box does not have gets the cancel answer. */
  auto answer = [&](const pl::UiAnswer &a) {
    const int id = a.act == pl::UiAnswer::Act::Button && HasButton(box, a.value) ? a.value : CancelAnswer(type);
    EndDialog(h, id);
    return true;
  };
  INT_PTR r = pl::RunModalDialog(h, top, pl::UiKind::Box, text, answer);
  if (r <= 0) r = CancelAnswer(type);
  if (disable) EnableWindow(top, TRUE);
  if (IsWindow(h)) DestroyWindow(h);
  if (font) DeleteObject(font);
  if (top && pl::user::IsLocalWindowOfThread(top)) SetActiveWindow(top);
  if (prevFocus && IsWindow(prevFocus) && pl::user::IsLocalWindowOfThread(prevFocus)) SetFocus(prevFocus);
  return int(r);
}

}  // namespace

namespace pl {

void SetBoxTerminal(int in, int out) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_termIn = in;
  g_termOut = out;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lk(g_lock);
  MessageBoxHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

}  // namespace pl

PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return Show(hWnd, lpText, lpCaption, uType, GetThreadUILanguage());
}

PLAPI int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId) {
  return Show(hWnd, lpText, lpCaption, uType, wLanguageId ? wLanguageId : GetThreadUILanguage());
}
