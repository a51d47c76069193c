// A window standing in for a settings page's dialog: its class reserves
// the dialog's extra bytes and its DWLP_USER holds the page record.
#ifndef DRVCORE_DIALOG_WINDOW_H
#define DRVCORE_DIALOG_WINDOW_H

#include "ui_services.h"
#include "user32.h"

namespace devtest {

inline HWND MakeDialogWindow(pdrv::UiDocument *document) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = u"TestDialog";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"TestDialog", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (w) SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(document));
  return w;
}

}  // namespace devtest

#endif /* DRVCORE_DIALOG_WINDOW_H */
