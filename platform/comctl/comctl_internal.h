/*
 * comctl_internal.h - what the files of comctl32 share: the per-window
 * state of a control (a heap object behind window extra bytes 0), the
 * parent's notifications, and the class procedures.
 */
#ifndef PL_COMCTL_INTERNAL_H
#define PL_COMCTL_INTERNAL_H

#include <string>

#include "commctrl.h"
#include "windows.h"

namespace pl::comctl {

/* The control's state object (T), made on WM_NCCREATE and deleted on
 * WM_NCDESTROY by StateProc; null before and after. */
template <class T>
T *StateOf(HWND h) {
  return reinterpret_cast<T *>(GetWindowLongPtrW(h, 0));
}

/* Runs a control's procedure `fn(h, state, msg, wp, lp)` with its state
 * made at WM_NCCREATE and freed after WM_NCDESTROY. */
template <class T, LRESULT (*Fn)(HWND, T &, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK StateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new T));
  T *s = StateOf<T>(h);
  if (!s) return DefWindowProcW(h, m, w, l);
  const LRESULT r = Fn(h, *s, m, w, l);
  if (m == WM_NCDESTROY) {
    SetWindowLongPtrW(h, 0, 0);
    delete s;
  }
  return r;
}

/* Sends WM_NOTIFY `code` from control h to its parent with the header
 * filled in; answers the parent's answer. */
LRESULT Notify(HWND h, UINT code, NMHDR *hdr);
/* The parent's (or h's own, when no parent) font. */
HFONT FontOf(HFONT set);
/* The window's text as a string. */
std::u16string TextOf(HWND h);

WNDPROC UpDownProc();
WNDPROC TrackbarProc();
WNDPROC ProgressProc();
WNDPROC TabProc();
WNDPROC TooltipProc();
WNDPROC ListViewProc();
WNDPROC TreeViewProc();

/* comctl32's module handle. */
HINSTANCE Module();

}  // namespace pl::comctl

#endif /* PL_COMCTL_INTERNAL_H */
