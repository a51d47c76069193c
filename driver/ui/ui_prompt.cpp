/*
 * ui_prompt.cpp - the first form of the print-time prompt's procedure
 * (ui_forms.h): it ends the dialog with Cancel as soon as it is made, so
 * a job that needs the prompt fails visibly until the settings pages
 * build the prompt.  It joins the stamp drawing's library, which tests
 * replace with recording doubles of both.
 */
#include "ui_forms.h"
#include "kernel32.h"
#include "user32.h"

namespace pdrv {

INT_PTR CALLBACK uiprompt_DlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG)
    return FALSE;
  /* user32's EndDialog, bound by name like the dialog box that runs us */
  using Fn = BOOL(WINAPI *)(HWND, INT_PTR);
  HMODULE user = GetModuleHandleW(u"user32.dll");
  if (auto end = user ? reinterpret_cast<Fn>(GetProcAddress(user, "EndDialog")) : nullptr)
    end(dialog, IDCANCEL);
  return TRUE;
}

}  // namespace pdrv
