/*
 * pl/desktop.h - the display settings of the machine profile as user32
 * answers them, and the test call that changes one with the broadcasts
 * Windows sends.
 *
 * Settings (profile.ini):
 *   [Display] Width, Height, BitsPerPixel, Dpi      the screen (gdi32)
 *   [Display] TaskbarEdge (bottom|top|left|right), TaskbarSize (pixels,
 *             default 0)                             the work area
 *   [Colors]  a system colour by its Windows name ("ButtonFace",
 *             "Window", "Hilight", ...) as "R G B"
 *   [Metrics] a system metric by its SM_ name ("SM_CYCAPTION=22"); the
 *             message font of the non-client metrics: MessageFontFace,
 *             MessageFontPoints
 */
#ifndef PL_DESKTOP_H
#define PL_DESKTOP_H

#include <string_view>

#include "../wintypes.h"

namespace pl {

/* The primary monitor's work area: the screen less the task bar. */
PL_INTERNAL RECT WorkArea();

/* Sets [section] key=value in the profile (this process reads it at
 * once), then tells this process's top-level windows as Windows does:
 * [Colors] -> WM_SYSCOLORCHANGE; [Display] Width, Height, BitsPerPixel or
 * Dpi -> WM_DISPLAYCHANGE; the task bar -> WM_SETTINGCHANGE with
 * SPI_SETWORKAREA; [Metrics] -> WM_SETTINGCHANGE with
 * SPI_SETNONCLIENTMETRICS.
 * The messages are sent (each window has answered when this returns).
 * False when the profile cannot be written. */
PL_INTERNAL bool ChangeDesktopSetting(std::string_view section, std::string_view key, std::string_view value);

}  // namespace pl

#endif /* PL_DESKTOP_H */
