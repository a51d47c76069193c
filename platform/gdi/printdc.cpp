/*
 * printdc.cpp - printer DCs: a DC that drives the printer's driver, its
 * configuration module's document events and its graphics module's DDI
 * calls, in Windows GDI's order (docs/ARCHITECTURE.md, "Printer DCs").
 *
 *   CreateDC   OpenPrinter, GetPrinterDriverW level 3, both modules loaded
 *              by their full paths, QUERYFILTER, CREATEDCPRE, the DEVMODE
 *              (CREATEDCPRE's, else the application's, else the printer's
 *              default), on the driver's first DC DrvEnableDriver and
 *              DrvQueryDriverInfo, DrvEnablePDEV, DrvCompletePDEV,
 *              DrvEnableSurface, CREATEDCPOST; a failure undoes in reverse.
 *   ExtEscape  ESCAPE, then DrvEscape with sizes and buffers unchanged.
 *   StartDoc   STARTDOC, StartDocPrinter, DrvStartDoc, STARTDOCPOST.
 *   StartPage  STARTPAGE, StartPagePrinter, DrvStartPage.
 *   EndPage    ENDPAGE, DrvSendPage, EndPagePrinter.
 *   EndDoc     ENDDOC, DrvEndDoc, EndDocPrinter, ENDDOCPOST.
 *   AbortDoc   ABORTDOC, DrvEndDoc(ED_ABORTDOC), AbortPrinter.
 *   ResetDC    RESETDCPRE, a new PDEV and surface, DrvResetPDEV, the old
 *              surface and PDEV disabled, DrvStartDoc in a document,
 *              RESETDCPOST.
 *   DeleteDC   an open document aborted, DELETEDC, DrvDisableSurface,
 *              DrvDisablePDEV, ClosePrinter, after the driver's last DC
 *              DrvDisableDriver and both modules freed.
 *
 * One DC's calls run one at a time under its re-entrant guard, so a
 * driver may escape, draw and start pages from inside the DC's own
 * events; calls that would end or reset the DC from there fail with
 * ERROR_BUSY.  Only the table of loaded drivers is process-wide, and its
 * lock is never held across a driver call.
 */
#include <algorithm>

#include "printdc.h"
#include "winspool.h"

namespace pl::gdi {

SURFOBJ *Pdev::so() const {
  ddi::SurfaceState *s = ddi::FindSurface(surface);
  return s ? &s->obj.pub : nullptr;
}

}  // namespace pl::gdi

namespace pl::gdi::prn {

namespace {

/* Most bytes of a DEVMODE a printer DC copies. */
constexpr size_t kMaxDevmode = 64 * 1024;

std::mutex gDriversLock;                               /* guards gDrivers (never across a driver call) */
std::map<std::u16string, std::shared_ptr<Driver>> gDrivers; /* loaded drivers by their two paths */

/* The bytes of a DEVMODE (public part and private part); 0 when it is
 * not one (too short a public part, or too long in all). */
size_t DevmodeBytes(const DEVMODEW *dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmFields) + 4 || dm->dmSize > sizeof(DEVMODEW) * 4) return 0;
  const size_t n = size_t(dm->dmSize) + dm->dmDriverExtra;
  return n <= kMaxDevmode ? n : 0;
}

/* Calls the configuration module's DrvDocumentEvent for an event the
 * driver asked for; the result (DOCUMENTEVENT_UNSUPPORTED when it was
 * not asked for). */
int Event(PrinterDc &p, HDC hdc, int ev, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
  if (!p.drv || !p.drv->docEvent) return DOCUMENTEVENT_UNSUPPORTED;
  if (!p.allEvents && !p.events.count(ev)) return DOCUMENTEVENT_UNSUPPORTED;
  ++p.eventDepth;
  const int r = p.drv->docEvent(p.printer, hdc, ev, cbIn, in, cbOut, out);
  --p.eventDepth;
  return r;
}

/* A failure: the last error the driver set during the call, else `def`. */
void FailWith(DWORD def) {
  if (GetLastError() == 0) SetLastError(def);
}

/* Loads (or finds) the driver of the two modules and holds it. */
std::shared_ptr<Driver> AcquireDriver(const std::u16string &config, const std::u16string &graphics) {
  const std::u16string key = config + u"|" + graphics;
  {
    std::lock_guard<std::mutex> l(gDriversLock);
    auto it = gDrivers.find(key);
    if (it != gDrivers.end()) {
      ++it->second->refs;
      return it->second;
    }
  }
  auto d = std::make_shared<Driver>();
  d->config = config;
  d->graphics = graphics;
  d->ui = LoadLibraryW(config.c_str());
  d->gfx = d->ui ? LoadLibraryW(graphics.c_str()) : nullptr;
  if (!d->ui || !d->gfx) {
    const DWORD err = GetLastError();
    if (d->ui) FreeLibrary(d->ui);
    SetLastError(err ? err : DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    return nullptr;
  }
  d->docEvent = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(d->ui, "DrvDocumentEvent"));
  d->enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(d->gfx, "DrvEnableDriver"));
  d->query = reinterpret_cast<PFN_DrvQueryDriverInfo>(GetProcAddress(d->gfx, "DrvQueryDriverInfo"));
  d->disable = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(d->gfx, "DrvDisableDriver"));
  if (!d->enable) {
    FreeLibrary(d->gfx);
    FreeLibrary(d->ui);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  std::lock_guard<std::mutex> l(gDriversLock);
  auto [it, fresh] = gDrivers.emplace(key, d);
  if (!fresh) {
    /* Another thread loaded it meanwhile: use that one. */
    FreeLibrary(d->gfx);
    FreeLibrary(d->ui);
  }
  ++it->second->refs;
  return it->second;
}

/* Drops a DC's hold on its driver: after the last enabled DC the driver
 * is disabled, after the last hold both modules are freed. */
void ReleaseDriver(const std::shared_ptr<Driver> &d, bool wasEnabled) {
  {
    std::lock_guard<std::mutex> g(d->mu);
    if (wasEnabled) --d->dcs;
    if (d->dcs == 0 && d->enabled) {
      if (d->disable) d->disable();
      d->enabled = false;
    }
  }
  {
    std::lock_guard<std::mutex> l(gDriversLock);
    if (--d->refs > 0) return;
    gDrivers.erase(d->config + u"|" + d->graphics);
  }
  FreeLibrary(d->gfx);
  FreeLibrary(d->ui);
}

/* DrvEnableDriver and DrvQueryDriverInfo on the driver's first DC; then
 * the DC counts as one of the driver's. */
bool EnableDriver(Driver &d) {
  std::lock_guard<std::mutex> g(d.mu);
  if (!d.enabled) {
    DRVENABLEDATA ded{};
    if (!d.enable(DDI_DRIVER_VERSION_NT5_01_SP1, sizeof ded, &ded) || !ded.pdrvfn || ded.c > 256) {
      FailWith(ERROR_BAD_DRIVER_LEVEL);
      return false;
    }
    DWORD mode = 0, needed = 0;
    if (!d.query || !d.query(DRVQUERY_USERMODE, &mode, sizeof mode, &needed) || mode != 1) {
      /* Only user-mode drivers run here. */
      if (d.disable) d.disable();
      FailWith(ERROR_BAD_DRIVER_LEVEL);
      return false;
    }
    d.fns.assign(ded.pdrvfn, ded.pdrvfn + ded.c);
    d.enabled = true;
  }
  ++d.dcs;
  return true;
}

/* DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface of a DEVMODE. */
bool EnablePdev(PrinterDc &p, Pdev *out) {
  Pdev pd;
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5, ULONG(p.drv->fns.size()), p.drv->fns.data()};
  pd.hdev = ddi::NewDevice(ded);
  pd.eng = ddi::FindDevice(pd.hdev);
  auto enablePdev = pd.eng->Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto complete = pd.eng->Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto enableSurface = pd.eng->Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  auto disablePdev = pd.eng->Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV);
  auto disableSurface = pd.eng->Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface);
  if (!enablePdev || !enableSurface) {
    ddi::DeleteDevice(pd.hdev);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  HSURF patterns[HS_DDI_MAX] = {};
  SetLastError(0);
  pd.dhpdev = enablePdev(reinterpret_cast<DEVMODEW *>(p.devmode.data()), nullptr, HS_DDI_MAX, patterns,
                         sizeof(GDIINFO), reinterpret_cast<ULONG *>(&pd.gdi), sizeof(DEVINFO), &pd.dev, pd.hdev,
                         const_cast<LPWSTR>(p.name.c_str()), p.printer);
  if (!pd.dhpdev) {
    ddi::DeleteDevice(pd.hdev);
    FailWith(ERROR_CAN_NOT_COMPLETE);
    return false;
  }
  pd.eng->dhpdev = pd.dhpdev;
  if (complete) complete(pd.dhpdev, pd.hdev);
  pd.surface = enableSurface(pd.dhpdev);
  if (!pd.surface || !ddi::FindSurface(pd.surface)) {
    if (pd.surface && disableSurface) disableSurface(pd.dhpdev);
    if (disablePdev) disablePdev(pd.dhpdev);
    ddi::DeleteDevice(pd.hdev);
    FailWith(ERROR_CAN_NOT_COMPLETE);
    return false;
  }
  /* A driver that did not associate its surface hooks nothing. */
  ddi::SurfaceState *s = ddi::FindSurface(pd.surface);
  if (!s->hdev) EngAssociateSurface(pd.surface, pd.hdev, 0);
  s->obj.pub.dhpdev = pd.dhpdev;
  *out = pd;
  return true;
}

void DisablePdev(const Pdev &pd) {
  if (!pd.eng) return;
  auto disableSurface = pd.eng->Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface);
  auto disablePdev = pd.eng->Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV);
  if (disableSurface) disableSurface(pd.dhpdev);
  if (disablePdev) disablePdev(pd.dhpdev);
  ddi::DeleteDevice(pd.hdev);
}

/* The printer's default DEVMODE (DocumentPropertiesW), or a bare one. */
std::vector<BYTE> DefaultDevmode(PrinterDc &p) {
  const LONG n = DocumentPropertiesW(nullptr, p.printer, const_cast<LPWSTR>(p.name.c_str()), nullptr, nullptr, 0);
  if (n > LONG(offsetof(DEVMODEW, dmFields) + 4) && size_t(n) <= kMaxDevmode) {
    std::vector<BYTE> buf(size_t(n), 0);
    if (DocumentPropertiesW(nullptr, p.printer, const_cast<LPWSTR>(p.name.c_str()),
                            reinterpret_cast<DEVMODEW *>(buf.data()), nullptr, DM_OUT_BUFFER) >= 0 &&
        DevmodeBytes(reinterpret_cast<DEVMODEW *>(buf.data())) == size_t(n)) {
      return buf;
    }
  }
  std::vector<BYTE> buf(sizeof(DEVMODEW), 0);
  auto *dm = reinterpret_cast<DEVMODEW *>(buf.data());
  for (size_t i = 0; i < p.name.size() && i < CCHDEVICENAME - 1; ++i) dm->dmDeviceName[i] = p.name[i];
  dm->dmSpecVersion = 0x401;
  dm->dmSize = sizeof(DEVMODEW);
  return buf;
}

/* Runs `body` as a call of a printer DC; false with ERROR_INVALID_HANDLE
 * when the handle is not one. */
template <class F>
int WithPrinter(HDC hdc, int failValue, F body) {
  DcLock dc(hdc);
  if (!dc) return failValue;
  PrinterDc *p = Of(*dc);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failValue;
  }
  return body(*dc, *p);
}

BOOL CallStartDoc(PrinterDc &p, LPWSTR name, DWORD job) {
  auto f = p.pdev.eng->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  return f ? f(p.pdev.so(), name, job) : TRUE;
}

BOOL CallEndDoc(PrinterDc &p, FLONG fl) {
  auto f = p.pdev.eng->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  return f ? f(p.pdev.so(), fl) : TRUE;
}

/* AbortDoc's work: ABORTDOC, DrvEndDoc(ED_ABORTDOC), AbortPrinter. */
void Abort(HDC hdc, PrinterDc &p) {
  Event(p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
  CallEndDoc(p, ED_ABORTDOC);
  AbortPrinter(p.printer);
  p.inDoc = p.inPage = p.pageEnding = false;
}

/* The end of a page at the driver and the spooler. */
bool SendPage(PrinterDc &p) {
  auto send = p.pdev.eng->Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
  const bool sent = !send || send(p.pdev.so());
  const bool ended = EndPagePrinter(p.printer);
  p.inPage = false;
  return sent && ended;
}

}  // namespace

/* ---- creation and deletion ---- */

HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW *dm) {
  if (!device || !*device) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (dm && !DevmodeBytes(dm)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<PrinterDc>();
  p->name = device;
  if (!OpenPrinterW(const_cast<LPWSTR>(device), &p->printer, nullptr)) return nullptr;
  /* The driver's files, by their full paths. */
  DWORD need = 0;
  GetPrinterDriverW(p->printer, nullptr, 3, nullptr, 0, &need);
  std::vector<BYTE> info(need ? need : 1);
  if (!need || !GetPrinterDriverW(p->printer, nullptr, 3, info.data(), need, &need)) {
    const DWORD err = GetLastError();
    ClosePrinter(p->printer);
    SetLastError(err ? err : DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    return nullptr;
  }
  const auto *di = reinterpret_cast<const DRIVER_INFO_3W *>(info.data());
  if (!di->pConfigFile || !di->pDriverPath) {
    ClosePrinter(p->printer);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  p->drv = AcquireDriver(di->pConfigFile, di->pDriverPath);
  if (!p->drv) {
    const DWORD err = GetLastError();
    ClosePrinter(p->printer);
    SetLastError(err);
    return nullptr;
  }
  /* Undoing: the events that end what CREATEDCPRE began (CREATEDCPOST
   * frees the driver's DEVMODE, DELETEDC drops its record of the DC),
   * then the driver and the printer handle. */
  PDEVMODEW outDm = nullptr;
  auto undoEvents = [&] {
    const DWORD err = GetLastError();
    Event(*p, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof outDm, &outDm, 0, nullptr);
    Event(*p, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    SetLastError(err);
  };
  auto undoOpen = [&](bool enabled) {
    const DWORD err = GetLastError();
    ReleaseDriver(p->drv, enabled);
    ClosePrinter(p->printer);
    SetLastError(err);
  };
  /* QUERYFILTER: the events the driver wants (all when it does not say). */
  {
    constexpr UINT kRoom = 32;
    std::vector<BYTE> buf(sizeof(DOCEVENT_FILTER) + (kRoom - 1) * sizeof(DWORD), 0);
    auto *f = reinterpret_cast<DOCEVENT_FILTER *>(buf.data());
    f->cbSize = UINT(buf.size());
    f->cElementsAllocated = kRoom;
    if (Event(*p, nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, ULONG(buf.size()), f) == DOCUMENTEVENT_SUCCESS &&
        f->cElementsReturned <= kRoom) {
      p->allEvents = false;
      for (UINT i = 0; i < f->cElementsReturned; ++i) p->events.insert(int(f->aDocEventCall[i]));
    }
  }
  /* CREATEDCPRE, with a place for the driver's own DEVMODE. */
  static const char16_t kWinspool[] = u"WINSPOOL";
  DOCEVENT_CREATEDCPRE pre{const_cast<PWSTR>(driver ? driver : kWinspool), const_cast<PWSTR>(device),
                           const_cast<PDEVMODEW>(dm), FALSE};
  SetLastError(0);
  if (Event(*p, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof outDm, &outDm) == DOCUMENTEVENT_FAILURE) {
    FailWith(ERROR_CAN_NOT_COMPLETE);
    undoOpen(false);
    return nullptr;
  }
  /* The DEVMODE: the driver's, else the application's, else the printer's. */
  const DEVMODEW *use = outDm ? outDm : dm;
  if (use) {
    const size_t n = DevmodeBytes(use);
    if (!n) {
      SetLastError(ERROR_INVALID_PARAMETER);
      undoEvents();
      undoOpen(false);
      return nullptr;
    }
    const auto *b = reinterpret_cast<const BYTE *>(use);
    p->devmode.assign(b, b + n);
  } else {
    p->devmode = DefaultDevmode(*p);
  }
  SetLastError(0);
  if (!EnableDriver(*p->drv)) {
    undoEvents();
    undoOpen(false);
    return nullptr;
  }
  if (!EnablePdev(*p, &p->pdev)) {
    undoEvents();
    undoOpen(true);
    return nullptr;
  }
  HDC hdc = NewDc(DcKind::Printer, nullptr, LONG(p->pdev.gdi.ulHorzRes), LONG(p->pdev.gdi.ulVertRes));
  {
    DcLock dc(hdc);
    dc->printer = p;
    Event(*p, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof outDm, &outDm, 0, nullptr);
  }
  return hdc;
}

bool DeletePrinterDc(Dc &dc) {
  PrinterDc &p = *dc.printer;
  const HDC hdc = HandleOf<HDC>(dc.handle);
  if (p.eventDepth > 0) {
    SetLastError(ERROR_BUSY);
    return false;
  }
  if (p.inDoc) Abort(hdc, p);
  Event(p, hdc, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  DisablePdev(p.pdev);
  p.brushes.clear();
  p.fonts.clear();
  ClosePrinter(p.printer);
  ReleaseDriver(p.drv, true);
  p.drv.reset();
  return true;
}

int PrinterCaps(Dc &dc, int index) {
  const GDIINFO &g = dc.printer->pdev.gdi;
  switch (index) {
    case DRIVERVERSION: return int(g.ulVersion);
    case TECHNOLOGY: return int(g.ulTechnology);
    case HORZSIZE: return int(g.ulHorzSize);
    case VERTSIZE: return int(g.ulVertSize);
    case HORZRES: return int(g.ulHorzRes);
    case VERTRES: return int(g.ulVertRes);
    case BITSPIXEL: return int(g.cBitsPixel);
    case PLANES: return int(g.cPlanes);
    case NUMCOLORS: return int(g.ulNumColors);
    case NUMFONTS: return int(dc.printer->pdev.dev.cFonts);
    case TEXTCAPS: return int(g.flTextCaps);
    case CLIPCAPS: return 1;
    case RASTERCAPS: return RC_BITBLT | RC_BANDING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case CURVECAPS:
    case LINECAPS:
    case POLYGONALCAPS: return 0xFF;
    case ASPECTX: return int(g.ulAspectX);
    case ASPECTY: return int(g.ulAspectY);
    case ASPECTXY: return int(g.ulAspectXY);
    case LOGPIXELSX: return int(g.ulLogPixelsX);
    case LOGPIXELSY: return int(g.ulLogPixelsY);
    case PHYSICALWIDTH: return int(g.szlPhysSize.cx);
    case PHYSICALHEIGHT: return int(g.szlPhysSize.cy);
    case PHYSICALOFFSETX: return int(g.ptlPhysOffset.x);
    case PHYSICALOFFSETY: return int(g.ptlPhysOffset.y);
    case COLORRES: return int(g.cBitsPixel);
    default: return 0;
  }
}

}  // namespace pl::gdi::prn

using namespace pl::gdi;
using namespace pl::gdi::prn;

/* ---- escapes ---- */

PLAPI int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  DcLock dc(hdc);
  if (!dc) return -1;
  PrinterDc *p = Of(*dc);
  if (!p) return 0; /* no driver behind a screen DC answers escapes */
  if (cjInput < 0 || cjOutput < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DOCEVENT_ESCAPE e{iEscape, cjInput, const_cast<LPSTR>(lpInData)};
  Event(*p, hdc, DOCUMENTEVENT_ESCAPE, sizeof e, &e, ULONG(cjOutput), lpOutData);
  auto esc = p->pdev.eng->Fn<PFN_DrvEscape>(INDEX_DrvEscape);
  if (!esc) return 0;
  return int(esc(p->pdev.so(), ULONG(iEscape), ULONG(cjInput), const_cast<LPSTR>(lpInData), ULONG(cjOutput),
                 lpOutData));
}

/* ---- documents and pages ---- */

PLAPI int WINAPI StartDocW(HDC hdc, const DOCINFOW *lpdi) {
  return WithPrinter(hdc, SP_ERROR, [&](Dc &dc, PrinterDc &p) -> int {
    if (!lpdi || lpdi->cbSize < int(offsetof(DOCINFOW, lpszOutput))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    if (p.inDoc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    const HDC h = HandleOf<HDC>(dc.handle);
    const DOCINFOW *docInfo = lpdi;
    SetLastError(0);
    if (Event(p, h, DOCUMENTEVENT_STARTDOC, sizeof docInfo, &docInfo, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
      FailWith(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    const bool hasOutput = lpdi->cbSize >= int(offsetof(DOCINFOW, lpszDatatype));
    std::u16string name = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    DOC_INFO_1W job{name.data(), hasOutput ? const_cast<LPWSTR>(lpdi->lpszOutput) : nullptr,
                    const_cast<LPWSTR>(u"RAW")};
    const DWORD id = StartDocPrinterW(p.printer, 1, reinterpret_cast<LPBYTE>(&job));
    if (!id) return SP_ERROR;
    SetLastError(0);
    if (!CallStartDoc(p, name.data(), id)) {
      CallEndDoc(p, ED_ABORTDOC);
      AbortPrinter(p.printer);
      FailWith(ERROR_CAN_NOT_COMPLETE);
      return SP_ERROR;
    }
    p.inDoc = true;
    p.jobId = id;
    LONG jobId = LONG(id);
    SetLastError(0);
    if (Event(p, h, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
      CallEndDoc(p, ED_ABORTDOC);
      AbortPrinter(p.printer);
      p.inDoc = false;
      FailWith(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    return int(id);
  });
}

PLAPI int WINAPI StartDocA(HDC hdc, const DOCINFOA *lpdi) {
  if (!lpdi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  auto wide = [](LPCSTR s, std::u16string *out) -> LPCWSTR {
    if (!s) return nullptr;
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    out->assign(size_t(n > 0 ? n : 1), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, out->data(), n);
    return out->c_str();
  };
  std::u16string name, output, type;
  DOCINFOW w{sizeof(DOCINFOW), wide(lpdi->lpszDocName, &name), wide(lpdi->lpszOutput, &output),
             wide(lpdi->lpszDatatype, &type), lpdi->fwType};
  return StartDocW(hdc, &w);
}

PLAPI int WINAPI StartPage(HDC hdc) {
  return WithPrinter(hdc, SP_ERROR, [&](Dc &dc, PrinterDc &p) -> int {
    if (!p.inDoc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    if (p.inPage) {
      /* A page started inside the open page's ENDPAGE runs in full after
       * that page is sent. */
      if (!p.pageEnding) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
      }
      SendPage(p);
      p.pageSentEarly = true;
    }
    const HDC h = HandleOf<HDC>(dc.handle);
    p.pageEnding = false; /* a nested page ends itself */
    SetLastError(0);
    const int r = Event(p, h, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr);
    if (r == DOCUMENTEVENT_FAILURE) {
      FailWith(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    if (!StartPagePrinter(p.printer)) return SP_ERROR;
    auto start = p.pdev.eng->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
    SetLastError(0);
    if (start && !start(p.pdev.so())) {
      EndPagePrinter(p.printer);
      FailWith(ERROR_CAN_NOT_COMPLETE);
      return SP_ERROR;
    }
    p.inPage = true;
    return 1;
  });
}

PLAPI int WINAPI EndPage(HDC hdc) {
  return WithPrinter(hdc, SP_ERROR, [&](Dc &dc, PrinterDc &p) -> int {
    if (!p.inPage) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    if (p.pageEnding) {
      /* The page's own ENDPAGE may not end it again. */
      SetLastError(ERROR_BUSY);
      return SP_ERROR;
    }
    const HDC h = HandleOf<HDC>(dc.handle);
    p.pageEnding = true;
    p.pageSentEarly = false;
    const int r = Event(p, h, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr);
    const bool early = p.pageSentEarly;
    p.pageEnding = false;
    p.pageSentEarly = false;
    /* A failed ENDPAGE still ends the page. */
    bool ok = r != DOCUMENTEVENT_FAILURE;
    if (!early && p.inPage) ok = SendPage(p) && ok;
    if (!ok) {
      FailWith(ERROR_CAN_NOT_COMPLETE);
      return SP_ERROR;
    }
    return 1;
  });
}

PLAPI int WINAPI EndDoc(HDC hdc) {
  if (DcLock dc(hdc); dc && Of(*dc) && Of(*dc)->inPage && !Of(*dc)->eventDepth) EndPage(hdc);
  return WithPrinter(hdc, SP_ERROR, [&](Dc &dc, PrinterDc &p) -> int {
    if (p.eventDepth > 0) {
      SetLastError(ERROR_BUSY);
      return SP_ERROR;
    }
    if (!p.inDoc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    const HDC h = HandleOf<HDC>(dc.handle);
    /* Pages started inside ENDDOC run nested, in full. */
    const int r = Event(p, h, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr);
    if (p.inPage) SendPage(p);
    CallEndDoc(p, 0);
    const bool ended = EndDocPrinter(p.printer);
    p.inDoc = false;
    Event(p, h, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
    if (r == DOCUMENTEVENT_FAILURE || !ended) {
      FailWith(ERROR_CAN_NOT_COMPLETE);
      return SP_ERROR;
    }
    return 1;
  });
}

PLAPI int WINAPI AbortDoc(HDC hdc) {
  return WithPrinter(hdc, SP_ERROR, [&](Dc &dc, PrinterDc &p) -> int {
    if (p.eventDepth > 0) {
      SetLastError(ERROR_BUSY);
      return SP_ERROR;
    }
    if (!p.inDoc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    Abort(HandleOf<HDC>(dc.handle), p);
    return 1;
  });
}

PLAPI HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW *lpdm) {
  const int ok = WithPrinter(hdc, 0, [&](Dc &dc, PrinterDc &p) -> int {
    if (p.eventDepth > 0) {
      SetLastError(ERROR_BUSY);
      return 0;
    }
    if (p.inPage || (lpdm && !DevmodeBytes(lpdm))) {
      /* Reset only between pages. */
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const HDC h = HandleOf<HDC>(dc.handle);
    PDEVMODEW appDm = const_cast<PDEVMODEW>(lpdm), outDm = nullptr;
    SetLastError(0);
    if (Event(p, h, DOCUMENTEVENT_RESETDCPRE, sizeof appDm, &appDm, sizeof outDm, &outDm) == DOCUMENTEVENT_FAILURE) {
      FailWith(ERROR_CAN_NOT_COMPLETE);
      return 0;
    }
    const DEVMODEW *use = outDm ? outDm : lpdm;
    std::vector<BYTE> old = p.devmode;
    if (use) {
      const auto *b = reinterpret_cast<const BYTE *>(use);
      p.devmode.assign(b, b + DevmodeBytes(use));
    }
    Pdev fresh;
    SetLastError(0);
    bool done = !p.devmode.empty() && EnablePdev(p, &fresh);
    if (done) {
      auto reset = p.pdev.eng->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
      if (reset && !reset(p.pdev.dhpdev, fresh.dhpdev)) {
        /* The old PDEV stays; the new one goes. */
        DisablePdev(fresh);
        FailWith(ERROR_CAN_NOT_COMPLETE);
        done = false;
      }
    }
    if (!done) {
      p.devmode = old;
      Event(p, h, DOCUMENTEVENT_RESETDCPOST, sizeof outDm, &outDm, 0, nullptr);
      return 0;
    }
    DisablePdev(p.pdev);
    p.pdev = fresh;
    p.brushes.clear();
    p.fonts.clear();
    p.clipVersion = 0;
    dc.width = LONG(fresh.gdi.ulHorzRes);
    dc.height = LONG(fresh.gdi.ulVertRes);
    ClipChanged(dc);
    if (p.inDoc) CallStartDoc(p, nullptr, 0);
    Event(p, h, DOCUMENTEVENT_RESETDCPOST, sizeof outDm, &outDm, 0, nullptr);
    return 1;
  });
  return ok ? hdc : nullptr;
}
