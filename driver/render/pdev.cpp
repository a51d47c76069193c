/*
 * pdev.cpp - the PDEV of one printer DC (pdev.h): creation from the
 * 5576-byte DEVMODE, its settings, its two capability records, its
 * surface, its reset and its destruction.
 *
 * Every failure of DrvEnablePDEV after the binding of the data-access
 * library drops exactly the references taken so far (the data-access
 * library, the resource file) and frees everything the PDEV holds.  The
 * DEVMODE's scale (item 11) and resolution (item 20) divide and size the
 * surface: a scale of 0 (never set) prints at 100 percent, one below 0
 * or a resolution of 0 or below is refused.
 */
#include "pdev.h"
#include "jobctl.h"
#include "item_access.h"

#include <string.h>

#include "ddd_query.h"
#include "dfont.h"
#include "dmalink.h"
#include "escape.h"
#include "kernel32.h"
#include "datahelp.h"
#include "log.h"
#include "model.h"
#include "model_class.h"
#include "printer_level.h"
#include "resfile.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr DWORD kDevmodeWithTrailer = 5576;   /* settings block and trailer      */
constexpr SHORT kFullScale = 100;             /* the scale of an unset item 11   */
constexpr WORD kTrailerSize = 24;             /* the trailer's own size field    */
constexpr DWORD kHeapInitial = 8192;
constexpr WORD kHeaderTempBase = 30;          /* header entry of the temp base   */
constexpr ULONG kGdiInfoSize = 320;
constexpr ULONG kDevInfoSize = 312;
constexpr FLONG kSurfaceHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
static_assert(kSurfaceHooks == 0x24EB, "surface hooks");

/* The DEVMODE's shape and the two divisors it carries. */
bool DevmodeAcceptable(const DEVMODEW *dm) {
  if (!dm || dm->dmSize != kPublicDevmodeSize) return false;
  if (DWORD(dm->dmDriverExtra) + kPublicDevmodeSize != kDevmodeWithTrailer) return false;
  WORD trailerSize;
  memcpy(&trailerSize, reinterpret_cast<const BYTE *>(dm) + kDevmodeTrailerOffset, 2);
  return trailerSize == kTrailerSize;
}

WORD Tenths(INT32 units) { return WORD(pdev_UnitsToMicrons(DWORD(units)) + 50) / 100; }

/* Copies a record of `record` bytes (the rest zero) out, at most `size`
 * of its `length` bytes. */
void CopyOut(void *to, ULONG size, const void *from, size_t have, ULONG record) {
  BYTE staged[512] = {};
  memcpy(staged, from, have < record ? have : record);
  memcpy(to, staged, size < record ? size : record);
}
static_assert(sizeof(GDIINFO) <= 512 && sizeof(DEVINFO) <= 512, "staging");

/* Drops what DrvEnablePDEV took when it fails after the binding. */
void Abandon(RenderPdev *p, bool resource) {
  pdev_Free(p);
  if (resource) util_ReleaseResourceModule();
  dmalink_Release();
}

}  // namespace

BOOL pdev_IsValid(const RenderPdev *pdev) {
  return pdev && pdev->signature == kPdevSignature && pdev->endSignature == kPdevSignature;
}

RenderPdev *pdev_OfSurface(const SURFOBJ *surface) {
  auto *p = surface ? reinterpret_cast<RenderPdev *>(surface->dhpdev) : nullptr;
  return pdev_IsValid(p) ? p : nullptr;
}

/* ---- settings ---- */

namespace {
/* The item's value, a signed 16-bit item sign-extended. */
bool ReadItem(const RenderPdev *p, WORD ddmid, UINT_PTR *value) {
  WORD type = 0;
  INT32 size = 0;
  *value = 0;
  if (!p || ddm_GetItemThrough(dmalink_Read, ddmid, reinterpret_cast<const DEVMODEW *>(&p->settings), p->printerData,
                                &type, &size, value) != 0)
    return false;
  if (type == 2) *value = UINT_PTR(INT_PTR(SHORT(*value)));
  return true;
}
}  // namespace

WORD pdev_GetItem(const RenderPdev *pdev, WORD ddmid) {
  UINT_PTR v;
  return ReadItem(pdev, ddmid, &v) ? WORD(v) : 0;
}

INT32 pdev_GetItemInt(const RenderPdev *pdev, WORD ddmid) {
  UINT_PTR v;
  return ReadItem(pdev, ddmid, &v) ? INT32(v) : 0;
}

const WCHAR *pdev_GetItemText(const RenderPdev *pdev, WORD ddmid) {
  UINT_PTR v;
  return ReadItem(pdev, ddmid, &v) ? reinterpret_cast<const WCHAR *>(v) : nullptr;
}

UINT pdev_SetItemShort(RenderPdev *pdev, WORD ddmid, SHORT value) {
  if (!pdev) return 16;
  return dmalink_SetValue(ddmid, reinterpret_cast<DEVMODEW *>(&pdev->settings), pdev->printerData, 2, 2, &value);
}

/* ---- units ---- */

INT32 pdev_UnitsToDots(DWORD units, INT32 dpi) { return INT32(float(INT32(units)) * float(dpi) / 18432.0f); }
INT32 pdev_MicronsToUnits(INT32 microns) { return INT32(float(microns) * 18432.0f / 25400.0f); }
INT32 pdev_UnitsToMicrons(DWORD units) { return INT32(float(INT32(units)) * 25400.0f / 18432.0f); }

/* ---- life ---- */

RenderPdev *pdev_Enable(const DEVMODEW *devmode, ULONG patternCount, HSURF *patterns, ULONG gdiInfoSize,
                        ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV engineDevice, HANDLE printer) {
  if (!gdiInfo || !devInfo || !engineDevice || !printer) return nullptr;
  HANDLE heap = HeapCreate(0, kHeapInitial, 0);
  if (!heap) return nullptr;
  auto *p = static_cast<RenderPdev *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(RenderPdev)));
  if (!p) {
    HeapDestroy(heap);
    return nullptr;
  }
  p->heap = heap;
  p->printer = printer;
  p->engineDevice = engineDevice;
  if (!dmalink_Load(util_GetModuleHandle())) {
    pdev_Free(p);
    return nullptr;
  }
  util_AcquireResourceModule();
  if (!DevmodeAcceptable(devmode)) {
    Abandon(p, true);
    return nullptr;
  }
  /* The working copy with the public size's extra. */
  auto *work = static_cast<BYTE *>(HeapAlloc(heap, 0, kSettingsBlockSize));
  if (!work) {
    Abandon(p, true);
    return nullptr;
  }
  memcpy(work, devmode, kSettingsBlockSize);
  reinterpret_cast<DEVMODEW *>(work)->dmDriverExtra = WORD(kSettingsBlockSize - kPublicDevmodeSize);
  DevmodeTrailer trailer;
  memcpy(&trailer, reinterpret_cast<const BYTE *>(devmode) + kDevmodeTrailerOffset, sizeof trailer);
  p->trailer.paperSize = trailer.paperSize;
  p->trailer.paperId = trailer.formPaperId;
  memcpy(p->trailer.margins, trailer.margins, sizeof p->trailer.margins);
  p->paperTableFlag = trailer.paperTableInUse;
  p->colourEnforced = trailer.colourEnforced;
  {
    SlotGuard g(kSlotDescription);
    p->context = dctx_Open(printer);
  }
  if (!p->context || !pdev_Init(p, work) || !pdev_FillGdiInfo(p, gdiInfoSize, gdiInfo) ||
      !pdev_FillDevInfo(p, devInfoSize, devInfo)) {
    Abandon(p, true);
    return nullptr;
  }
  dfont_BuildTables(p); /* no device fonts is no failure */
  if (patterns) memset(patterns, 0, size_t(patternCount) * sizeof(HSURF));
  WCHAR *base = nullptr;
  if (ddd_ReadHeaderString(&p->context->primary, kHeaderTempBase, 0, &base) == kDddOk && base) {
    spool_SetRegistryBase(base);
    ddd_MemFree(base);
  }
  log_DumpItems(0x10000, u"<INPUT  DEVMODE>", reinterpret_cast<const DEVMODEW *>(work), p->printerData);
  log_DumpItems(0x10000, u"<OUTPUT DEVMODE>", reinterpret_cast<const DEVMODEW *>(&p->settings), p->printerData);
  HeapFree(heap, 0, work);
  return p;
}

BOOL pdev_Init(RenderPdev *pdev, const BYTE *workingCopy) {
  pdev->ddiFlags = 0;
  pdev->signature = pdev->endSignature = kPdevSignature;
  pdev->printerData = static_cast<BYTE *>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, kPrinterDataBlockSize));
  if (!pdev->printerData || !pset_LoadPrinterData(pdev->printer, pdev->printerData, pdev->context)) return FALSE;
  memcpy(&pdev->settings, workingCopy, kExtensionBlockOffset);
  /* Scale and resolution divide the page geometry and size the surface.
   * A scale of 0 is one never set (the settings model's defaults leave it
   * so): it prints at 100 percent; below 0, or a resolution of 0 or below,
   * is refused. */
  const INT32 scale = pdev_GetItemInt(pdev, 11);
  if (scale == 0 && pdev_SetItemShort(pdev, 11, kFullScale) != 0) return FALSE;
  if (scale < 0 || pdev_GetItemInt(pdev, 11) <= 0 || pdev_GetItemInt(pdev, 20) <= 0) return FALSE;
  if (!pdev_ResolvePapers(pdev)) return FALSE;
  pdev->copies = DWORD(pdev_GetItemInt(pdev, 12));
  /* The printer's stored font substitution table, else the model's
   * default from the PDEV's own driver context (what a fresh context
   * would give); without either the PDEV fails. */
  pdev->fontSubTable = util_ReadFontSubTable(pdev->printer);
  if (!pdev->fontSubTable) pdev->fontSubTable = util_BuildDefaultFontSubTable(pdev->context);
  if (!pdev->fontSubTable) return FALSE;
  pdev->logicalDpi = DWORD(pdev_GetItemInt(pdev, 20) * pdev_GetItemInt(pdev, 11) / 100);
  pdev->uiEventsJoined = 0;
  pdev->faxModel = ddd_GetModelClass(pdev->context) == 2;
  return TRUE;
}

void pdev_Free(RenderPdev *pdev) {
  if (!pdev) return;
  doc_ReleaseJob(pdev);
  esc_FreeKept(pdev);
  if (pdev->fontSubTable) GlobalFree(pdev->fontSubTable);
  if (pdev->context) dctx_Close(pdev->context);
  pdev_DropPaperNode(&pdev->logicalPaper);
  pdev_DropPaperNode(&pdev->physicalPaper);
  pdev->signature = pdev->endSignature = 0;
  HANDLE heap = pdev->heap;
  HeapDestroy(heap);
}

void pdev_Disable(RenderPdev *pdev) {
  pdev_DisableSurface(pdev);
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = nullptr;
  pdev_Free(pdev);
  util_ReleaseResourceModule();
  dmalink_Release();
}

BOOL pdev_Reset(RenderPdev *oldPdev, RenderPdev *newPdev) {
  if (!pdev_IsValid(oldPdev) || !pdev_IsValid(newPdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  /* Inside a document the job moves to the new PDEV; without one the new
   * PDEV keeps its own settings and takes the snapshot. */
  if ((oldPdev->ddiFlags & kDdiInDocument) && doc_MoveJob(oldPdev, newPdev) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(&newPdev->snapshot, &oldPdev->snapshot, sizeof newPdev->snapshot);
  log_DumpItems(0x20000, u"<OLD DEVMODE>", reinterpret_cast<const DEVMODEW *>(&oldPdev->settings),
                oldPdev->printerData);
  log_DumpItems(0x20000, u"<NEW DEVMODE>", reinterpret_cast<const DEVMODEW *>(&newPdev->settings),
                newPdev->printerData);
  return TRUE;
}

HSURF pdev_EnableSurface(RenderPdev *pdev) {
  const INT32 dpi = pdev_GetItemInt(pdev, 20);
  const PdevPaper &r = pdev->logicalPaper;
  SIZEL size{pdev_UnitsToDots(DWORD(r.right - r.left), dpi), pdev_UnitsToDots(DWORD(r.bottom - r.top), dpi)};
  HSURF s = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (!s || !EngAssociateSurface(s, pdev->engineDevice, kSurfaceHooks)) {
    if (s) EngDeleteSurface(s);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pdev->surface = s;
  return s;
}

void pdev_DisableSurface(RenderPdev *pdev) {
  if (pdev->surface) EngDeleteSurface(pdev->surface);
  pdev->surface = nullptr;
}

/* ---- capabilities ---- */

ULONG pdev_HalftonePatternSize(ULONG xDpi, ULONG yDpi, BOOL reduce) {
  const ULONG r = xDpi < yDpi ? xDpi : yDpi;
  ULONG n = r >= 2400 ? 15 : r >= 1800 ? 13 : r >= 1200 ? 11 : r >= 900 ? 9 : r >= 400 ? 7 : r < 180 ? 3 : 5;
  return reduce ? n - 2 : n;
}

BOOL pdev_FillGdiInfo(RenderPdev *pdev, ULONG size, ULONG *gdiInfo) {
  const PdevPaper &lp = pdev->logicalPaper;
  INT32 W, H, PW, PH, OX, OY;
  if (!lp.node) {
    W = Tenths(lp.right - lp.left);
    H = Tenths(lp.bottom - lp.top);
    PW = Tenths(lp.width);
    PH = Tenths(lp.height);
    OX = (PW - W) / 2;
    OY = (PH - H) / 2;
  } else {
    DddLimits m{};
    SHORT minW, minH, maxW, maxH;
    FormGeometry form{};
    if (ddd_GetPaperMargins(lp.node, &m) != 0 || ddd_GetPaperMinPrintable(lp.node, &minW, &minH) != 0 ||
        ddd_GetPaperMaxPrintable(lp.node, &maxW, &maxH) != 0 ||
        fdb_GetFormSize(pdev->printer, lp.name, 0, &form) != kFormOk)
      return FALSE;
    auto clamp = [](INT32 v, INT32 lo, INT32 hi) { return v > hi ? (hi < lo ? lo : hi) : (v < lo ? lo : v); };
    W = clamp(INT32(form.width) - m.x2 - m.x1, minW, maxW);
    H = clamp(INT32(form.height) - m.y2 - m.y1, minH, maxH);
    if (!lp.rotated) {
      PW = form.width, PH = form.height, OX = m.x1, OY = m.y2;
    } else {
      const INT32 t = W;
      W = H, H = t;
      PW = form.height, PH = form.width, OX = m.y1, OY = m.x1;
    }
  }
  if (pdev_GetEffectiveInt(pdev, 383) == 1) W = PW, H = PH, OX = OY = 0;
  if (pdev_GetItem(pdev, 387) == 1 && pdev_GetItem(pdev, 8) == pdev->trailer.paperSize) {
    const WORD *m = pdev->trailer.margins;
    if (pdev_GetItem(pdev, 7) == 1)
      W = PW - m[1] - m[0], H = PH - m[3] - m[2], OX = m[0], OY = m[2];
    else
      W = PW - m[2] - m[3], H = PH - m[1] - m[0], OX = m[3], OY = m[0];
  }
  W = SHORT(W), H = SHORT(H), PW = SHORT(PW), PH = SHORT(PH), OX = SHORT(OX), OY = SHORT(OY);
  const INT32 dpi = pdev_GetItemInt(pdev, 20), scale = pdev_GetItemInt(pdev, 11);
  const bool colour = pdev_GetItem(pdev, 15) == 2;
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = ULONG(W * 10 / scale);
  g.ulVertSize = ULONG(H * 10 / scale);
  g.ulHorzRes = ULONG(dpi * W / 254);
  g.ulVertRes = ULONG(dpi * H / 254);
  g.cBitsPixel = colour ? 24 : 1;
  g.cPlanes = 1;
  g.ulNumColors = colour ? (pdev_GetItem(pdev, 464) == 1 ? 0xFFFFFF : 16) : 2;
  g.ulLogPixelsX = g.ulLogPixelsY = pdev->logicalDpi;
  g.flTextCaps = 0x19F7;
  g.ulAspectX = g.ulAspectY = ULONG(dpi);
  g.ulAspectXY = ULONG(dpi * 1414 / 1000);
  g.xStyleStep = g.yStyleStep = 1;
  g.denStyleStep = dpi / 25;
  g.ptlPhysOffset = POINTL{OX * dpi / 254, OY * dpi / 254};
  g.szlPhysSize = SIZEL{PW * dpi / 254, PH * dpi / 254};
  g.ciDevice = COLORINFO{{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0},  {2000, 2450, 0}, {5210, 2100, 0},
                         {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000};
  g.ulHTPatternSize = pdev_HalftonePatternSize(ULONG(dpi), ULONG(dpi), FALSE);
  g.ulHTOutputFormat = colour && pdev_GetItem(pdev, 270) != 1 ? 2 : 0;
  g.flHTFlags = 2;
  esc_InitAppState(pdev);
  CopyOut(gdiInfo, size, &g, sizeof g, kGdiInfoSize);
  return TRUE;
}

BOOL pdev_FillDevInfo(RenderPdev *pdev, ULONG size, DEVINFO *devInfo) {
  DEVINFO d{};
  d.flGraphicsCaps = 0x11F | (pdev_GetItem(pdev, 1333) == 0 ? GCAPS_DONTJOURNAL : 0);
  const INT32 dpi = pdev_GetItemInt(pdev, 20);
  d.lfDefaultFont.lfHeight = -(dpi * 10 / 72);
  d.lfDefaultFont.lfCharSet = 1;
  d.lfAnsiVarFont = d.lfDefaultFont;
  d.lfAnsiVarFont.lfCharSet = 0;
  d.lfAnsiVarFont.lfPitchAndFamily = 0x22;
  lstrcpyW(d.lfAnsiVarFont.lfFaceName, u"Helvetica");
  d.lfAnsiFixFont = d.lfDefaultFont;
  d.lfAnsiFixFont.lfCharSet = 0;
  d.lfAnsiFixFont.lfPitchAndFamily = 0x31;
  lstrcpyW(d.lfAnsiFixFont.lfFaceName, u"Courier");
  d.iDitherFormat = BMF_24BPP;
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (!pdev->palette) return FALSE;
  d.hpalDefault = pdev->palette;
  CopyOut(devInfo, size, &d, sizeof d, kDevInfoSize);
  return TRUE;
}

}  // namespace pdrv
