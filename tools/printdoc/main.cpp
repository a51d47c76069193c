/*
 * main.cpp - printdoc: prints a document of drawing commands.
 *
 *   printdoc [--printer NAME] [--set field=value ...] [--preview DIR] [--window] FILE|-
 *
 * The grammar of the document and the fields of --set are in README.md
 * ("Printing a document").  Prints "job N", the failed calls with their
 * last error and, with --preview, the PNG of each page; exits 0 only when
 * every call succeeded (1: a call failed, 2: bad arguments or document).
 * --window (with --preview) then shows the first page in a window titled
 * "printdoc preview" (for `machine shot`) until it is closed or 60
 * seconds pass.
 */
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "printdoc.h"
#include "windows.h"

namespace {

HDC gPage = nullptr;      /* a copy of the first page's preview */
HBITMAP gPageBm = nullptr;
int gW = 0, gH = 0;
std::u16string gCaption;  /* what the window's top line says */

constexpr int kCaption = 24; /* the caption strip's height */

LRESULT CALLBACK PreviewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    RECT cap{0, 0, rc.right, kCaption};
    FillRect(dc, &cap, reinterpret_cast<HBRUSH>(COLOR_ACTIVECAPTION + 1));
    DrawIconEx(dc, 4, 4, LoadIconW(nullptr, IDI_INFORMATION), 16, 16, 0, nullptr, DI_NORMAL);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT text{26, 0, rc.right - 4, kCaption};
    DrawTextW(dc, gCaption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 1, kCaption, rc.right - 2, rc.bottom - kCaption - 1, gPage, 0, 0, gW, gH, SRCCOPY);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}

/* Shows the first page until the window is closed or a minute passes. */
void ShowWindowOfPage(const std::string &docName) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PreviewProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = u"PrintdocPreview";
  RegisterClassW(&wc);
  const std::u16string name(docName.begin(), docName.end());
  gCaption = u"\u5370\u5237\u30D7\u30EC\u30D3\u30E5\u30FC / Print preview: " + name; /* 印刷プレビュー */
  const int w = gW / 2 + 2, h = gH / 2 + kCaption + 1;
  HWND win = CreateWindowExW(0, wc.lpszClassName, u"printdoc preview (drawing)", WS_POPUP | WS_BORDER, 100, 100, w, h,
                             nullptr, nullptr, nullptr, nullptr);
  if (!win) return;
  ShowWindow(win, SW_SHOW);
  UpdateWindow(win);
  SetWindowTextW(win, u"printdoc preview"); /* drawn: ready for a shot */
  std::cout << "window 0x" << std::hex << reinterpret_cast<uintptr_t>(win) << std::dec << " \"printdoc preview\"\n"
            << std::flush;
  const ULONGLONG end = GetTickCount64() + 60000;
  MSG msg;
  while (GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageW(&msg);
    }
    if (quit || !IsWindow(win)) break;
  }
  if (IsWindow(win)) DestroyWindow(win);
}

}  // namespace

int main(int argc, char **argv) {
  printdoc::Options opt;
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto window = std::find(args.begin(), args.end(), "--window");
  const bool showWindow = window != args.end();
  if (showWindow) args.erase(window);
  std::string file, error;
  if (!printdoc::ParseArgs(args, &opt, &file, &error) || (showWindow && opt.preview.empty())) {
    std::cerr << "printdoc: " << (error.empty() ? "--window needs --preview" : error) << "\n"
              << "usage: printdoc [--printer NAME] [--set field=value ...] [--preview DIR] [--window] FILE|-\n";
    return 2;
  }
  std::string doc;
  if (file == "-") {
    doc.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "printdoc: cannot read " << file << "\n";
      return 2;
    }
    doc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const size_t slash = file.find_last_of('/');
    opt.docName = slash == std::string::npos ? file : file.substr(slash + 1);
  }
  if (showWindow) {
    opt.pageDone = [](int page, void *dc, int w, int h) {
      if (page != 1) return;
      gPage = CreateCompatibleDC(nullptr);
      gPageBm = CreateBitmap(w, h, 1, 32, nullptr);
      SelectObject(gPage, gPageBm);
      BitBlt(gPage, 0, 0, w, h, static_cast<HDC>(dc), 0, 0, SRCCOPY);
      gW = w;
      gH = h;
    };
  }
  const int rc = printdoc::Print(opt, doc, std::cout);
  if (showWindow && gPage) ShowWindowOfPage(opt.docName);
  return rc;
}
