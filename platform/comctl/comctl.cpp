/*
 * comctl.cpp - comctl32's library calls: its version (the profile's
 * [Comctl] Version, "6.0" by default), InitCommonControls(Ex), the
 * registration of its classes (handed to user32 when the library loads),
 * and the helpers
 * its controls share.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "comctl_internal.h"
#include "pl/root.h"
#include "pl/sysclass.h"

namespace pl::comctl {

HINSTANCE Module() {
  // dladdr looks up the image that contains this function's own address, and its load base serves
  // as the module handle. The static makes the lookup run once, also with several threads calling.
  static HINSTANCE self = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&Module), &info);
    return static_cast<HINSTANCE>(info.dli_fbase);
  }();
  return self;
}

// The header is normally the first member of a larger notification structure. SendMessageW returns
// only after the parent has handled it, so that structure may live on the caller's stack and carry
// answers back.
LRESULT Notify(HWND h, UINT code, NMHDR *hdr) {
  hdr->hwndFrom = h;
  hdr->idFrom = UINT_PTR(GetDlgCtrlID(h));
  hdr->code = code;
  HWND parent = GetParent(h);
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, WPARAM(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

HFONT FontOf(HFONT set) { return set ? set : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

std::u16string TextOf(HWND h) {
  const int n = GetWindowTextLengthW(h);
  // The extra element is room for the terminator: "abc" gives a length of 3, a buffer of 4 and a
  // final resize to 3. The count really copied decides the result, and zero or less gives an empty
  // string.
  std::u16string s(size_t(n > 0 ? n : 0) + 1, u'\0');
  const int got = GetWindowTextW(h, s.data(), int(s.size()));
  s.resize(size_t(got > 0 ? got : 0));
  return s;
}

namespace {

void RegisterClasses() {
  static std::once_flag once;
  // Registration can be reached from user32's hook and from both InitCommonControls calls;
  // whichever comes first does the work.
  std::call_once(once, [] {
    const struct {
      const char16_t *name;
      WNDPROC proc;
    } defs[] = {
        {UPDOWN_CLASSW, UpDownProc()},
        {TRACKBAR_CLASSW, TrackbarProc()},
        {PROGRESS_CLASSW, ProgressProc()},
        {WC_TABCONTROLW, TabProc()},
        {TOOLTIPS_CLASSW, TooltipProc()},
        {WC_LISTVIEWW, ListViewProc()},
        {WC_TREEVIEWW, TreeViewProc()},
    };
    for (const auto &d : defs) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = d.proc;
      // StateOf and StateProc keep the control's state pointer at offset 0 of these bytes; without
      // them there is nowhere to store it.
      wc.cbWndExtra = int(sizeof(void *));
      wc.hInstance = Module();
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = d.name;
      RegisterClassExW(&wc);
    }
  });
}

/* The classes exist in every process that loaded the library, as
 * Windows' do: user32 registers them before its next window. */
const bool g_registered = (pl::AddSystemClasses(RegisterClasses), true);

}  // namespace

}  // namespace pl::comctl

PLAPI HRESULT WINAPI DllGetVersion(DLLVERSIONINFO *v) {
  if (!v || v->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  const std::string text = pl::ProfileText("Comctl", "Version", "6.0");
  char *end = nullptr;
  const unsigned long major = strtoul(text.c_str(), &end, 10);
  // The minor part is a whole number and not a decimal fraction: "5.82" gives 5 and 82, "6.10"
  // gives 6 and 10, and "6" gives 6 and 0.
  const unsigned long minor = (end && *end == '.') ? strtoul(end + 1, nullptr, 10) : 0;
  v->dwMajorVersion = DWORD(major);
  v->dwMinorVersion = DWORD(minor);
  v->dwBuildNumber = 0;
  v->dwPlatformID = DLLVER_PLATFORM_NT;
  return S_OK;
}

PLAPI void WINAPI InitCommonControls(void) { pl::comctl::RegisterClasses(); }

PLAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The class flags in `icc` are not consulted; every class is registered whichever were asked
  // for.
  pl::comctl::RegisterClasses();
  return TRUE;
}
