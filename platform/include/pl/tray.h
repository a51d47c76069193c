/*
 * pl/tray.h - the notification area as tests see it (shell32): the icons
 * every process of the machine root added with Shell_NotifyIcon, a click
 * on one, and a restart of the taskbar.
 *
 *   auto icons = pl::TrayIcons();
 *   pl::ClickTrayIcon(icons[0].hwnd, icons[0].id, WM_LBUTTONDBLCLK);
 *   pl::RestartTaskbar();   // every icon gone, "TaskbarCreated" posted
 */
#ifndef PL_TRAY_H
#define PL_TRAY_H

#include <string>
#include <vector>

#include "../wintypes.h"

namespace pl {

struct TrayIcon {
  DWORD pid = 0;        /* the process that added it                   */
  HWND hwnd = nullptr;  /* its window                                  */
  UINT id = 0;          /* its id within the window                    */
  UINT callback = 0;    /* the callback message (0: none)              */
  bool hasIcon = false; /* an icon was given                           */
  std::u16string tip;   /* the tip                                     */
  DWORD state = 0;      /* NIS_*                                       */
  UINT version = 0;     /* NIM_SETVERSION's (0: the first)             */
  std::u16string info;  /* the last balloon's text                     */
};

/* The icons of live windows, in the order they were added. */
PL_INTERNAL std::vector<TrayIcon> TrayIcons();
/* Posts the icon's callback message with `mouseMessage` (WM_LBUTTONUP,
 * WM_RBUTTONUP, WM_LBUTTONDBLCLK, ...); false for no such icon or no
 * callback message. */
PL_INTERNAL bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);
/* The taskbar starts again: every icon is gone, and the registered
 * message "TaskbarCreated" goes to every top-level window. */
PL_INTERNAL void RestartTaskbar();

}  // namespace pl

#endif /* PL_TRAY_H */
