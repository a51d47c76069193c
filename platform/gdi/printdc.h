/*
 * printdc.h - printer DCs (printdc.cpp, printdraw.cpp): what the rest of
 * gdi32 asks of a DC whose drawing goes to a printer driver, and the
 * state of such a DC.
 */
#ifndef PL_GDI_PRINTDC_H
#define PL_GDI_PRINTDC_H

#include <map>
#include <set>
#include <tuple>

#include "../ddi/engine.h"
#include "gdi_internal.h"
#include "winddiui.h"

namespace pl::gdi {

struct TextRun; /* text_internal.h */

/* A printer driver loaded by its two modules, shared by its DCs. */
struct Driver {
  std::u16string config, graphics;        /* full paths of the two modules        */
  HMODULE ui = nullptr, gfx = nullptr;    /* the modules                          */
  PFN_DrvDocumentEvent docEvent = nullptr; /* the configuration module's events   */
  PFN_DrvEnableDriver enable = nullptr;
  PFN_DrvQueryDriverInfo query = nullptr;
  PFN_DrvDisableDriver disable = nullptr;
  std::mutex mu;                          /* enabling (per driver)                */
  bool enabled = false;                   /* DrvEnableDriver ran                  */
  std::vector<DRVFN> fns;                 /* its table (a copy)                   */
  int dcs = 0;                            /* DCs enabled on it (under mu)         */
  int refs = 0;                           /* DCs holding it (under the table lock) */
};

/* One PDEV of a printer DC. */
struct Pdev {
  HDEV hdev = nullptr;                    /* the engine's device                  */
  DHPDEV dhpdev = nullptr;                /* the driver's PDEV                    */
  HSURF surface = nullptr;                /* its surface                          */
  GDIINFO gdi{};                          /* what DrvEnablePDEV answered          */
  DEVINFO dev{};
  ddi::EngDevice *eng = nullptr;
  SURFOBJ *so() const;
};

/* The state of a printer DC. */
struct PrinterDc {
  HANDLE printer = nullptr;               /* the DC's own OpenPrinter handle      */
  std::u16string name;                    /* the printer's name                   */
  std::shared_ptr<Driver> drv;
  std::vector<BYTE> devmode;              /* the DC's DEVMODE, whole              */
  Pdev pdev;
  bool allEvents = true;                  /* QUERYFILTER failed or was not asked  */
  std::set<int> events;                   /* the events of the filter             */
  int eventDepth = 0;                     /* inside the DC's own events           */
  bool inDoc = false;                     /* StartDoc succeeded                   */
  bool inPage = false;                    /* StartPage succeeded                  */
  bool pageEnding = false;                /* inside the open page's ENDPAGE       */
  bool pageSentEarly = false;             /* a nested StartPage ended it first    */
  DWORD jobId = 0;
  /* Brushes realised for this PDEV, by brush and colours. */
  std::map<std::tuple<uint64_t, COLORREF, COLORREF, COLORREF, int>, std::unique_ptr<ddi::BrushState>> brushes;
  /* The clip of the DC as the driver sees it. */
  uint64_t clipVersion = 0;
  ddi::ClipState clip;
  /* Fonts realised for this PDEV, by font. */
  std::map<uint64_t, std::unique_ptr<ddi::FontState>> fonts;
};

}  // namespace pl::gdi

namespace pl::gdi::prn {

/* CreateDCW of a printer: NULL and the last error on failure. */
HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *dm);
/* DeleteDC of a printer DC (its guard held): false refuses the delete. */
bool DeletePrinterDc(Dc &dc);
/* GetDeviceCaps of a printer DC, from the driver's GDIINFO. */
int PrinterCaps(Dc &dc, int index);

/* Drawing on a printer DC (its guard held; logical coordinates), each
 * mapped to the driver's hooked DDI call (printdraw.cpp). */
BOOL PrinterPatBlt(Dc &dc, RECT r, BYTE rop3);
/* A blit from a surface (src null: no source) of rectangle sr (surface
 * coordinates of src) with the source DC's background colour. */
BOOL PrinterBlt(Dc &dst, RECT dr, const Surface *src, RECT sr, COLORREF srcBk, DWORD rop4, const Surface *mask,
                POINT maskOrg, bool transparent, COLORREF key);
BOOL PrinterPolyline(Dc &dc, const POINT *pts, int n, bool closed);
BOOL PrinterPolygons(Dc &dc, const std::vector<std::vector<POINT>> &contours);
/* kind 0 rectangle, 1 ellipse, 2 rounded rectangle of rw x rh corners. */
BOOL PrinterShape(Dc &dc, RECT box, int kind, int rw, int rh);
BOOL PrinterFillRegion(Dc &dc, const Region &r, const Object &brush);
BOOL PrinterSetPixel(Dc &dc, int x, int y, COLORREF c);
/* Text: a string laid out in device coordinates (text.cpp). */
BOOL PrinterText(Dc &dc, const pl::gdi::TextRun &run);

/* The printer DC of a DC, or null. */
inline PrinterDc *Of(Dc &dc) { return dc.printer.get(); }

}  // namespace pl::gdi::prn

#endif /* PL_GDI_PRINTDC_H */
