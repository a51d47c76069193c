/*
 * sysparams.cpp - system colours and their brushes, system metrics and
 * the system parameters the layer answers (the standard scheme at 96 dpi,
 * the screen and fonts of the machine profile).
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "kernel32.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pl/desktop.h"
#include "pl/gdi.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "user32.h"

namespace {

constexpr int kColours = COLOR_MENUBAR + 1;

constexpr COLORREF kSysColours[kColours] = {
    RGB(200, 200, 200), /* COLOR_SCROLLBAR               */
    RGB(0, 128, 128),   /* COLOR_BACKGROUND (the desktop) */
    RGB(153, 180, 209), /* COLOR_ACTIVECAPTION           */
    RGB(191, 205, 219), /* COLOR_INACTIVECAPTION         */
    RGB(240, 240, 240), /* COLOR_MENU                    */
    RGB(255, 255, 255), /* COLOR_WINDOW                  */
    RGB(100, 100, 100), /* COLOR_WINDOWFRAME             */
    RGB(0, 0, 0),       /* COLOR_MENUTEXT                */
    RGB(0, 0, 0),       /* COLOR_WINDOWTEXT              */
    RGB(0, 0, 0),       /* COLOR_CAPTIONTEXT             */
    RGB(180, 180, 180), /* COLOR_ACTIVEBORDER            */
    RGB(244, 247, 252), /* COLOR_INACTIVEBORDER          */
    RGB(171, 171, 171), /* COLOR_APPWORKSPACE            */
    RGB(51, 153, 255),  /* COLOR_HIGHLIGHT               */
    RGB(255, 255, 255), /* COLOR_HIGHLIGHTTEXT           */
    RGB(240, 240, 240), /* COLOR_BTNFACE                 */
    RGB(160, 160, 160), /* COLOR_BTNSHADOW               */
    RGB(109, 109, 109), /* COLOR_GRAYTEXT                */
    RGB(0, 0, 0),       /* COLOR_BTNTEXT                 */
    RGB(67, 78, 84),    /* COLOR_INACTIVECAPTIONTEXT     */
    RGB(255, 255, 255), /* COLOR_BTNHIGHLIGHT            */
    RGB(105, 105, 105), /* COLOR_3DDKSHADOW              */
    RGB(227, 227, 227), /* COLOR_3DLIGHT                 */
    RGB(0, 0, 0),       /* COLOR_INFOTEXT                */
    RGB(255, 255, 225), /* COLOR_INFOBK                  */
    RGB(181, 181, 181), /* (25: unused)                  */
    RGB(0, 102, 204),   /* COLOR_HOTLIGHT                */
    RGB(185, 209, 234), /* COLOR_GRADIENTACTIVECAPTION   */
    RGB(215, 228, 242), /* COLOR_GRADIENTINACTIVECAPTION */
    RGB(51, 153, 255),  /* COLOR_MENUHILIGHT             */
    RGB(240, 240, 240), /* COLOR_MENUBAR                 */
};

/* The names of the colours in the profile's [Colors] (Windows' names). */
constexpr const char *kColourNames[kColours] = {
    "Scrollbar",     "Background",     "ActiveTitle",      "InactiveTitle",     "Menu",
    "Window",        "WindowFrame",    "MenuText",         "WindowText",        "TitleText",
    "ActiveBorder",  "InactiveBorder", "AppWorkspace",     "Hilight",           "HilightText",
    "ButtonFace",    "ButtonShadow",   "GrayText",         "ButtonText",        "InactiveTitleText",
    "ButtonHilight", "ButtonDkShadow", "ButtonLight",      "InfoText",          "InfoWindow",
    "ButtonAlternateFace", "HotTrackingColor", "GradientActiveTitle", "GradientInactiveTitle",
    "MenuHilight",   "MenuBar",
};

std::mutex gBrushMu;              /* guards gBrushes, gColours, gLoaded */
HBRUSH gBrushes[kColours] = {};
COLORREF gColours[kColours] = {}; /* the scheme with the profile's [Colors] */
bool gLoaded = false;             /* gColours filled                        */

/* Lock held: the colours of the profile over the standard scheme. */
void LoadColours() {
  if (gLoaded) return;
  for (int i = 0; i < kColours; ++i) {
    gColours[i] = kSysColours[i];
    const std::string v = pl::ProfileText("Colors", kColourNames[i]);
    unsigned r, g, b;
    if (!v.empty() && std::sscanf(v.c_str(), "%u %u %u", &r, &g, &b) == 3 && r < 256 && g < 256 && b < 256) {
      gColours[i] = RGB(r, g, b);
    }
  }
  gLoaded = true;
}

std::atomic<DWORD> gForegroundLock{200000}; /* ms, SPI_GETFOREGROUNDLOCKTIMEOUT */

BOOL Bad() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

namespace pl::user {

/* The profile's display settings changed: colours and metrics are read
 * again (the old brushes stay valid: they are stock objects). */
void ReloadDesktopSettings() {
  std::lock_guard<std::mutex> l(gBrushMu);
  gLoaded = false;
  for (HBRUSH &b : gBrushes) b = nullptr;
}

}  // namespace pl::user

PLAPI DWORD WINAPI GetSysColor(int i) {
  if (i < 0 || i >= kColours) return 0;
  std::lock_guard<std::mutex> l(gBrushMu);
  LoadColours();
  return gColours[i];
}

PLAPI HBRUSH WINAPI GetSysColorBrush(int i) {
  if (i < 0 || i >= kColours) return nullptr;
  std::lock_guard<std::mutex> l(gBrushMu);
  LoadColours();
  if (!gBrushes[i]) {
    gBrushes[i] = CreateSolidBrush(gColours[i]);
    pl::MakeStockObject(gBrushes[i]);
  }
  return gBrushes[i];
}

namespace {

/* The names of the metrics the profile's [Metrics] may set. */
constexpr struct {
  int index;
  const char *name;
} kMetricNames[] = {
    {SM_CXVSCROLL, "SM_CXVSCROLL"}, {SM_CYHSCROLL, "SM_CYHSCROLL"}, {SM_CYCAPTION, "SM_CYCAPTION"},
    {SM_CXBORDER, "SM_CXBORDER"},   {SM_CYBORDER, "SM_CYBORDER"},   {SM_CXDLGFRAME, "SM_CXDLGFRAME"},
    {SM_CYDLGFRAME, "SM_CYDLGFRAME"}, {SM_CXICON, "SM_CXICON"},     {SM_CYICON, "SM_CYICON"},
    {SM_CYMENU, "SM_CYMENU"},       {SM_CXFRAME, "SM_CXFRAME"},     {SM_CYFRAME, "SM_CYFRAME"},
    {SM_CXEDGE, "SM_CXEDGE"},       {SM_CYEDGE, "SM_CYEDGE"},       {SM_CXSMICON, "SM_CXSMICON"},
    {SM_CYSMICON, "SM_CYSMICON"},   {SM_CYSMCAPTION, "SM_CYSMCAPTION"}, {SM_CXSIZE, "SM_CXSIZE"},
    {SM_CYSIZE, "SM_CYSIZE"},       {SM_CMONITORS, "SM_CMONITORS"},
};

int StandardMetric(int i);

}  // namespace

PLAPI int WINAPI GetSystemMetrics(int i) {
  for (const auto &m : kMetricNames) {
    if (m.index == i) {
      const std::string v = pl::ProfileText("Metrics", m.name);
      if (!v.empty()) return std::atoi(v.c_str());
    }
  }
  return StandardMetric(i);
}

namespace {

int StandardMetric(int i) {
  const pl::MachineProfile &p = pl::Profile();
  switch (i) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
      return p.displayWidth;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED:
      return p.displayHeight;
    case SM_CYFULLSCREEN:
      return p.displayHeight - 19;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 19;
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
      return 18;
    case SM_CYSMCAPTION:
      return 16;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
      return 15;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMINTRACK:
      return 27;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
      return 75;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return 13;
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT:
      return 1;
    case SM_REMOTESESSION:
      return 0;
    default:
      return 0;
  }
}

}  // namespace

PLAPI BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, PVOID pv, UINT) {
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      auto *m = static_cast<NONCLIENTMETRICSW *>(pv);
      if (!m || (m->cbSize != 500 && m->cbSize != 504) || (uiParam != 0 && uiParam != m->cbSize)) return Bad();
      const UINT size = m->cbSize;
      NONCLIENTMETRICSW n{};
      n.cbSize = size;
      n.iBorderWidth = 1;
      n.iScrollWidth = 17;
      n.iScrollHeight = 17;
      n.iCaptionWidth = 18;
      n.iCaptionHeight = 18;
      n.iSmCaptionWidth = 12;
      n.iSmCaptionHeight = 15;
      n.iMenuWidth = 18;
      n.iMenuHeight = 18;
      const LOGFONTW ui = pl::UiLogFont();
      n.lfCaptionFont = ui;
      n.lfCaptionFont.lfWeight = FW_BOLD;
      n.lfSmCaptionFont = n.lfCaptionFont;
      n.lfMenuFont = ui;
      n.lfStatusFont = ui;
      n.lfMessageFont = ui;
      const std::string face = pl::ProfileText("Metrics", "MessageFontFace");
      const int points = std::atoi(pl::ProfileText("Metrics", "MessageFontPoints", "0").c_str());
      if (!face.empty()) {
        const std::u16string f = pl::Utf8ToUtf16(face);
        std::memset(n.lfMessageFont.lfFaceName, 0, sizeof n.lfMessageFont.lfFaceName);
        for (size_t k = 0; k < f.size() && k < LF_FACESIZE - 1; ++k) n.lfMessageFont.lfFaceName[k] = f[k];
      }
      if (points > 0) n.lfMessageFont.lfHeight = -MulDiv(points, pl::Profile().displayDpi, 72);
      n.iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
      n.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
      n.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
      std::memcpy(m, &n, sizeof n);
      if (size == 504) std::memset(reinterpret_cast<BYTE *>(m) + sizeof n, 0, 4); /* iPaddedBorderWidth */
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT: {
      if (!pv || (uiParam != 0 && uiParam != sizeof(LOGFONTW))) return Bad();
      const LOGFONTW ui = pl::UiLogFont();
      std::memcpy(pv, &ui, sizeof ui);
      return TRUE;
    }
    case SPI_GETWORKAREA: {
      if (!pv) return Bad();
      const RECT r = pl::WorkArea();
      std::memcpy(pv, &r, sizeof r);
      return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (!pv) return Bad();
      *static_cast<DWORD *>(pv) = gForegroundLock.load();
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      gForegroundLock = DWORD(reinterpret_cast<uintptr_t>(pv));
      return TRUE;
    default:
      return Bad();
  }
}
