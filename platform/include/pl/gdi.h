/*
 * pl/gdi.h - what the layer tells of its GDI (gdi32.h) to the layer's
 * other libraries and tools: object counts, the checked reading of packed
 * DIBs, window surfaces and window DCs for user32, PNG snapshots.
 */
#ifndef PL_GDI_H
#define PL_GDI_H

#include <stddef.h>

#include <string>
#include <vector>

#include "../gdi32.h"
#include "../wintypes.h"

namespace pl {

/* The number of live GDI objects of this process (DCs, palettes,
 * bitmaps, icons, pens, brushes, fonts, regions; stock objects not
 * counted): tests check that nothing is left behind. */
PL_INTERNAL DWORD GdiObjectCount();
/* Marks an object of this process as a stock object: never deleted,
 * not counted (user32's system-colour brushes and shared icons). */
PL_INTERNAL void MakeStockObject(HGDIOBJ h);
/* The user-interface font of the profile (DEFAULT_GUI_FONT's LOGFONTW):
 * the Japanese face 9 pt for UI language 1041, else the Latin face 8 pt,
 * at the display's resolution. */
PL_INTERNAL LOGFONTW UiLogFont();

/* ---- packed DIBs ----------------------------------------------------------- */

/* Most bytes of pixels a DIB may describe. */
inline constexpr size_t kMaxDibBytes = size_t(256) << 20;

/* What a checked DIB header says. */
struct DibInfo {
  int headerSize = 0;      /* 12, 40, 108 or 124                           */
  int width = 0;           /* pixels                                       */
  int height = 0;          /* rows (positive)                              */
  bool topDown = false;    /* negative height: the first row is the top    */
  int bits = 0;            /* 1, 4, 8, 16, 24 or 32                        */
  DWORD compression = 0;   /* BI_RGB or BI_BITFIELDS                       */
  DWORD masks[3] = {};     /* red, green, blue masks at 16 and 32 bits     */
  DWORD colours = 0;       /* colour-table entries                         */
  int entryBytes = 4;      /* 3 (core header), 4 (RGBQUAD) or 2 (indexes)  */
  size_t tableOffset = 0;  /* bytes from the header to the colour table    */
  size_t bitsOffset = 0;   /* bytes from the header to the pixels (packed) */
  size_t rowBytes = 0;     /* bytes of one row (DWORD-aligned)             */
  size_t imageBytes = 0;   /* rowBytes x height                            */
};
/* Checks a DIB header before anything else of it is read: size 12, 40,
 * 108 or 124; planes 1; 1, 4, 8, 16, 24 or 32 bits; BI_RGB, or
 * BI_BITFIELDS at 16 and 32 bits; at most 2^bits colours; non-zero sides;
 * pixels (64-bit arithmetic) at most kMaxDibBytes.  `available` bounds
 * the header, masks and colour table (and, when `packed`, the pixels
 * after them); SIZE_MAX when the caller cannot tell.  usage is
 * DIB_RGB_COLORS or DIB_PAL_COLORS.  False with ERROR_INVALID_PARAMETER
 * when any check fails. */
PL_INTERNAL bool CheckDib(const void *header, size_t available, bool packed, UINT usage, DibInfo *out);

/* ---- window surfaces (user32) -------------------------------------------------- */

/* Makes (or resizes) the surface of a top-level window of this process:
 * a file of the run folder that the owner's user and administrators may
 * read (`machine shot`), filled with white.  False on a host failure. */
PL_INTERNAL bool SurfaceForWindow(HWND top, int width, int height);
/* Drops a top-level window's surface. */
PL_INTERNAL void DropWindowSurface(HWND top);
/* A DC drawing on a top-level window's surface: device (0, 0) at `origin`
 * of the surface, drawing limited to `visible` (surface coordinates)
 * without the `exclude` rectangles and, when `paint` is given, to it too.
 * The DC is a window DC of hwnd; null when the top-level window has no
 * surface. */
PL_INTERNAL HDC WindowDc(HWND hwnd, HWND top, POINT origin, SIZE size, const RECT &visible, const RECT *paint,
                         const std::vector<RECT> &exclude = {});
/* Frees a DC made by WindowDc (ReleaseDC, EndPaint) or a screen DC
 * (GetDC(NULL)); false for any other DC. */
PL_INTERNAL bool ReleaseWindowDc(HDC hdc);
/* The window of a window DC (WindowFromDC), or null. */
PL_INTERNAL HWND WindowOfDc(HDC hdc);

/* ---- PNG snapshots ---------------------------------------------------------------- */

/* Writes what a DC shows (its whole device area) as a PNG file (a host
 * path).  False with a last error when the DC has no pixels or the file
 * cannot be written. */
PL_INTERNAL bool SaveDcPng(HDC hdc, const std::string &hostPath);
/* Writes a top-level window's surface as a PNG file: the surface of this
 * process's window, or of process ownerPid's (read from the run folder:
 * only its owner's user and administrators may, ERROR_ACCESS_DENIED
 * otherwise; a file not of that process's user, ERROR_INVALID_DATA). */
PL_INTERNAL bool SaveWindowPng(HWND top, DWORD ownerPid, const std::string &hostPath);

}  // namespace pl

/* Writes every window surface of this process as PNG files named
 * <dir>/<prefix>-<hwnd>.png (the test fixture calls it when a test
 * fails); answers how many were written. */
extern "C" PL_INTERNAL int pl_SaveWindowShots(const char *dir, const char *prefix);

#endif /* PL_GDI_H */
