/*
 * pl/modal.h - user32's modal loop for the layer's other libraries (the
 * property sheet, the common dialogs, the shell's browser): the one loop
 * that DialogBox runs, with the UI script's answer.
 */
#ifndef PL_MODAL_H
#define PL_MODAL_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../wintypes.h"
#include "uiscript.h"

namespace pl {

/* Runs the modal loop of a dialog of this thread made by CreateDialog*
 * (hidden): it is shown at its first idle moment; under a UI script the
 * script is then asked (kind, the dialog's caption, `text`) and its answer
 * handed to `answer`, which answers true when it acted on it (false, or
 * no function: the loop presses the answer's button, IDCANCEL for cancel);
 * a window still open after an answer is asked again, at most 16 times,
 * until the script leaves it to the test.  Every message passes
 * IsDialogMessage first.  The loop ends when EndDialog was called or the
 * window is gone; a WM_QUIT ends it and is posted again.  Answers
 * EndDialog's result (-1 for a window that is not a dialog).  The caller
 * disables the owner before and enables it after. */
PL_INTERNAL INT_PTR RunModalDialog(HWND dlg, HWND owner, UiKind kind, std::u16string_view text,
                                   const std::function<bool(const UiAnswer &)> &answer = {});

/* A DLGTEMPLATE of no controls at 0, 0 and no size (the caller places
 * its window and makes its controls), in the UI font of the thread's UI
 * language (MS UI Gothic 9 for Japanese, else MS Shell Dlg 8). */
PL_INTERNAL std::vector<BYTE> EmptyDialogTemplate(DWORD style, DWORD exStyle);

/* What a one-box path dialog (the file dialogs, the folder browser) asks:
 * its OK reads box `editId` (at most `cap` - 1 characters) and hands the
 * text to `accept`, which answers the path chosen, or empty to refuse it
 * (the dialog stays open); the path accepted is left in `chosen`.  Cancel
 * ends the dialog. */
struct PathChoice {
  int editId;                                             /* the path box            */
  int cap;                                                /* its read buffer, chars  */
  std::function<std::u16string(std::u16string)> accept;   /* the check of a path     */
  std::u16string chosen;                                  /* the path accepted       */
};

/* Makes the hidden modal dialog (no controls, no size) of `c` owned by
 * `owner`; `c` outlives the window.  Answers nullptr when it cannot. */
PL_INTERNAL HWND CreatePathDialog(HWND owner, PathChoice *c);

/* Makes a visible child control of dialog `dlg` in the dialog's font. */
PL_INTERNAL HWND AddDialogControl(HWND dlg, const char16_t *cls, const char16_t *text, DWORD style, int id, int x,
                                  int y, int w, int h, DWORD exStyle = 0);

/* Runs path dialog `dlg` (from CreatePathDialog) modally with the owner
 * disabled: the UI script's path is typed into `edit` and OK pressed (a
 * refused path leaves the dialog open and the script is asked again).
 * The window is destroyed after.  Answers RunModalDialog's result. */
PL_INTERNAL INT_PTR RunPathDialog(HWND dlg, HWND owner, UiKind kind, std::u16string_view text, HWND edit);

}  // namespace pl

#endif /* PL_MODAL_H */
