// Dialogs from templates against the same windows made by hand.  Goal: the
// sample dialog (every control kind) from its template at most 1.5 times
// the cost of creating its windows with CreateWindowExW and WM_SETFONT.
// And a 500-row report list view painted with custom draw (per row and
// per cell) at most 2 times DrawTextW of the same cells.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "commctrl.h"
#include "windows.h"

namespace {

HMODULE Sample() {
  static HMODULE m = [] {
    pl::bench::UseFreshRoot();
    LoadLibraryW(u"comctl32.dll");
    return LoadLibraryW(u"uisample.dll");
  }();
  return m;
}

INT_PTR CALLBACK Proc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

/* One window of the dialog as the template made it. */
struct Child {
  std::u16string cls, text;
  DWORD style, ex;
  RECT r;
  int id;
};

/* Each dialog must live until it is destroyed: one that did not would be
 * a failed creation timed as a made one.  (The handle is not passed to
 * DoNotOptimize: GCC's "+m,r" form of it can leave the variable's stack
 * copy stale under AddressSanitizer, so the destroy then missed the
 * dialog; the calls cannot be optimised away in any case.) */
void BM_DialogFromTemplate(benchmark::State &state) {
  HMODULE m = Sample();
  for (auto _ : state) {
    HWND d = CreateDialogParamW(m, MAKEINTRESOURCEW(100), nullptr, Proc, 0);
    if (!d || !DestroyWindow(d)) {
      state.SkipWithError("the sample dialog did not survive its creation");
      break;
    }
  }
}
BENCHMARK(BM_DialogFromTemplate);

void BM_SameWindowsByHand(benchmark::State &state) {
  HMODULE m = Sample();
  /* The windows the template makes: read once from a made dialog. */
  HWND model = CreateDialogParamW(m, MAKEINTRESOURCEW(100), nullptr, Proc, 0);
  RECT frame;
  GetWindowRect(model, &frame);
  WCHAR caption[128];
  GetWindowTextW(model, caption, 128);
  const DWORD style = DWORD(GetWindowLongW(model, GWL_STYLE)), ex = DWORD(GetWindowLongW(model, GWL_EXSTYLE));
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(model, WM_GETFONT, 0, 0));
  std::vector<Child> kids;
  for (HWND c = GetWindow(model, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    Child k;
    WCHAR buf[128];
    GetClassNameW(c, buf, 128);
    k.cls = buf;
    GetWindowTextW(c, buf, 128);
    k.text = buf;
    k.style = DWORD(GetWindowLongW(c, GWL_STYLE));
    k.ex = DWORD(GetWindowLongW(c, GWL_EXSTYLE));
    GetWindowRect(c, &k.r);
    MapWindowPoints(nullptr, model, reinterpret_cast<POINT *>(&k.r), 2);
    k.id = GetDlgCtrlID(c);
    kids.push_back(k);
  }
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  for (auto _ : state) {
    HFONT f = CreateFontIndirectW(&lf);
    HWND d = CreateWindowExW(ex, u"#32770", caption, style & ~WS_VISIBLE, frame.left, frame.top,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, m, nullptr);
    SendMessageW(d, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    for (const Child &k : kids) {
      HWND c = CreateWindowExW(k.ex, k.cls.c_str(), k.text.c_str(), k.style, k.r.left, k.r.top, k.r.right - k.r.left,
                               k.r.bottom - k.r.top, d, reinterpret_cast<HMENU>(uintptr_t(k.id)), m, nullptr);
      SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    }
    if (!d || !DestroyWindow(d)) {
      state.SkipWithError("the dialog's window did not survive its creation");
      break;
    }
    DeleteObject(f);
  }
  DestroyWindow(model);
}
BENCHMARK(BM_SameWindowsByHand);

/* ---- a custom-drawn report list ------------------------------------------------ */

constexpr int kRows = 500, kCols = 3;

/* Custom draw as the programs' lists do it: every row and cell asked
 * for, odd rows' text in another colour. */
LRESULT CALLBACK ListParent(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR *>(l)->code == NM_CUSTOMDRAW) {
    auto *cd = reinterpret_cast<NMLVCUSTOMDRAW *>(l);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
    if (cd->nmcd.dwItemSpec & 1) cd->clrText = RGB(0, 0, 160);
    return CDRF_DODEFAULT;
  }
  return DefWindowProcW(h, m, w, l);
}

struct List {
  HWND parent = nullptr, list = nullptr;
  std::vector<std::u16string> cells; /* row-major */
  std::vector<RECT> rects;
  List() {
    Sample();
    WNDCLASSW wc{};
    wc.lpfnWndProc = ListParent;
    wc.lpszClassName = u"BenchListParent";
    RegisterClassW(&wc);
    /* Tall enough that every row is painted. */
    const int height = 20 + kRows * 20;
    parent = CreateWindowExW(0, u"BenchListParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, height, nullptr, nullptr,
                             nullptr, nullptr);
    list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOSCROLL, 0, 0, 400, height,
                           parent, nullptr, nullptr, nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    for (int c = 0; c < kCols; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_WIDTH | LVCF_TEXT;
      col.cx = 120;
      col.pszText = const_cast<LPWSTR>(u"Column");
      SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        std::u16string t = c == 0 ? u"Printer " : c == 1 ? u"Ready, " : u"Port ";
        for (char ch : std::to_string(r * 7 + c)) t += char16_t(ch);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = r;
        it.iSubItem = c;
        it.pszText = t.data();
        SendMessageW(list, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        RECT rc{};
        rc.top = c;
        rc.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETSUBITEMRECT, WPARAM(r), reinterpret_cast<LPARAM>(&rc));
        if (c == 0) rc.right = rc.left + 120;
        cells.push_back(t);
        rects.push_back(rc);
      }
    }
    UpdateWindow(parent);
  }
  ~List() { DestroyWindow(parent); }
};

void BM_ListView500CustomDrawn(benchmark::State &state) {
  List l;
  if (SendMessageW(l.list, LVM_GETITEMCOUNT, 0, 0) != kRows) state.SkipWithError("the list was not filled");
  for (auto _ : state) {
    InvalidateRect(l.list, nullptr, TRUE);
    UpdateWindow(l.list);
  }
}
BENCHMARK(BM_ListView500CustomDrawn);

void BM_DrawText500Rows(benchmark::State &state) {
  List l;
  for (auto _ : state) {
    HDC dc = GetDC(l.list);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < l.cells.size(); ++i) {
      RECT r = l.rects[i];
      DrawTextW(dc, l.cells[i].c_str(), int(l.cells[i].size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, old);
    ReleaseDC(l.list, dc);
  }
}
BENCHMARK(BM_DrawText500Rows);

}  // namespace

BENCHMARK_MAIN();
