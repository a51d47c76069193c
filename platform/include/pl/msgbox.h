/*
 * pl/msgbox.h - the hook behind MessageBoxW.
 *
 * The hook receives owner, text, caption and style of every box and
 * answers the button pressed.  Tests install one to script the answer;
 * the window layer's drawing installs its own.
 */
#ifndef PL_MSGBOX_H
#define PL_MSGBOX_H

#include <functional>

#include "wintypes.h"

namespace pl {

using MessageBoxHook = std::function<int(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style)>;

/* Installs `hook` (empty: none) and answers the one it replaces. */
PL_INTERNAL MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
/* Tests: the descriptors a process under no UI script asks its boxes on
 * in place of /dev/tty; -1, -1: the terminal again (when standard input
 * is one); -2, -2: no terminal. */
PL_INTERNAL void SetBoxTerminal(int in, int out);

}  // namespace pl

#endif /* PL_MSGBOX_H */
