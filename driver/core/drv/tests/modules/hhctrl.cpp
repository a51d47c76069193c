// Stand-in for the HTML Help control: HtmlHelpW as ordinal 15, counting
// its calls.
#include "kernel/module.h"
#include "wintypes.h"

static int g_calls = 0;

PLAPI HWND WINAPI HtmlHelpW(HWND, const WCHAR *, UINT, DWORD_PTR) {
  ++g_calls;
  return nullptr;
}
PLAPI int WINAPI HtmlHelpCallCount(void) { return g_calls; }

PL_ORDINALS_BEGIN
PL_ORDINAL(15, HtmlHelpW)
PL_ORDINALS_END
