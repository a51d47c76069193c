// Dialogs from templates against the same windows made by hand.  Goal: the
// sample dialog (every control kind) from its template at most 1.5 times
// the cost of creating its windows with CreateWindowExW and WM_SETFONT.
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

}  // namespace

BENCHMARK_MAIN();
