/*
 * pl/input.h - simulated input for tests: keys, text and the pointer, as a
 * user's hands would give them (each call is what SendInput does with
 * the same events), and a pump for the calling thread's messages.
 *
 * Keys reach the focus of the foreground window's thread; the pointer's
 * clicks reach the window under the point (or the capture).  The
 * messages are posted: the thread that owns the target must run its
 * message loop (a modal loop does; a test's own windows need
 * PumpMessages) before the effects show.
 *
 *   pl::SimKeyPress(VK_TAB);
 *   pl::SimType(u"12.5");
 *   pl::SimClick(GetDlgItem(dlg, IDOK), 5, 5);
 *   pl::PumpMessages();
 */
#ifndef PL_INPUT_H
#define PL_INPUT_H

#include <initializer_list>
#include <string_view>

#include "../wintypes.h"

namespace pl {

/* One key goes down or up. */
PL_INTERNAL void SimKey(WORD vk, bool down);
/* A key pressed and released while the modifiers (VK_CONTROL, VK_SHIFT,
 * VK_MENU) are held. */
PL_INTERNAL void SimKeyPress(WORD vk, std::initializer_list<WORD> modifiers = {});
/* Each character typed (KEYEVENTF_UNICODE: any character, Japanese too). */
PL_INTERNAL void SimType(std::u16string_view text);
/* The pointer moves to (x, y) of h's client area. */
PL_INTERNAL bool SimMouseMove(HWND h, int x, int y);
/* A click (button 0 left, 1 right, 2 middle; twice for a double click)
 * at (x, y) of h's client area: the pointer moves there, the button goes
 * down and up.  False when h is not a window of this process. */
PL_INTERNAL bool SimClick(HWND h, int x, int y, int button = 0, bool doubleClick = false);
/* Only the press (down) or only the release (up) of the left button at
 * (x, y) of h's client area. */
PL_INTERNAL bool SimButton(HWND h, int x, int y, bool down);
/* The wheel turns by `delta` (WHEEL_DELTA a notch) over h. */
PL_INTERNAL bool SimWheel(HWND h, int delta);
/* Serves the calling thread's sent and posted messages (and due paints)
 * until none is left, passing each through IsDialogMessage of its
 * top-level window when that is a dialog, as a modeless dialog's loop
 * does; answers how many were dispatched. */
PL_INTERNAL int PumpMessages();

}  // namespace pl

#endif /* PL_INPUT_H */
