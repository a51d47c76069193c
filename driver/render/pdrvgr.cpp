/*
 * pdrvgr.cpp - the rendering library's exports: the entry point, the
 * three driver-level calls and the 25 functions of the DRVFN table.
 *
 * Every export is a trace wrapper around its work: an entry line with
 * its name, the work, and a leaving line with its name and result in the
 * export's own format.  No C++ exception leaves an export: one raised by
 * the work is caught and answered as a failure.  Every export but the
 * driver-level ones and DrvGetGlyphMode checks its PDEV's two signature
 * words first and refuses a foreign one with ERROR_INVALID_PARAMETER.
 *
 * The drawing, path, text and font bodies and the document and page
 * entries are separate modules; until they are built their rows check
 * the PDEV and refuse the call.
 */
#include <type_traits>

#include "dfont.h"
#include "entry.h"
#include "escape.h"
#include "gfx_brush.h"
#include "gfx_draw.h"
#include "gfx_text.h"
#include "jobctl.h"
#include "kernel32.h"
#include "log.h"
#include "pdev.h"
#include "resfile.h"
#include "util.h"
#include "winddi.h"

using namespace pdrv;

namespace {

/* The process-wide driver state. */
CRITICAL_SECTION g_fontSection;     /* guards the glyph sets               */
// Tested before the section is entered or deleted, because entering a CRITICAL_SECTION that was
// not initialised is undefined.
bool g_fontSectionMade = false;     /* g_fontSection was initialised       */
// Built once by DrvEnableDriver, lent to the font-tree query, and freed by DrvDisableDriver.
FD_GLYPHSET *g_defaultGlyphs = nullptr; /* EngComputeGlyphSet(0, 0, 256)   */

/* Runs `work`; an exception becomes `failed`. */
template <typename R, typename F>
R Guarded(R failed, F work) {
  // The handler sits here and not in the export, so control comes back to the export after a throw
  // and its leaving line is still written with `failed` as the result. R is given at the call,
  // which lets a plain FALSE or nullptr convert to the export's own type.
  try {
    return work();
  } catch (...) {
    return failed;
  }
}

// The form for exports without a result: the exception ends here and the export carries on to its
// leaving line.
template <typename F>
void GuardedVoid(F work) {
  try {
    work();
  } catch (...) {
  }
}

/* The PDEV of a handle when valid; else ERROR_INVALID_PARAMETER and null. */
RenderPdev *Checked(DHPDEV dhpdev) {
  // The handle is the RenderPdev pointer itself, as DrvEnablePDEV returns it, so the cast is the
  // whole conversion. Nothing in the PDEV may be used before pdev_IsValid has accepted it.
  auto *p = reinterpret_cast<RenderPdev *>(dhpdev);
  if (pdev_IsValid(p)) return p;
  // Set on refusal alone; a valid PDEV leaves the thread's last error as it was.
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}
// A null surface becomes a null handle and takes the same route as a foreign one, so callers need
// no null test of their own before using this overload.
RenderPdev *Checked(SURFOBJ *surface) { return Checked(surface ? surface->dhpdev : nullptr); }

}  // namespace

extern "C" {

// The table below takes the address of each of these functions before its definition appears,
// hence the declarations. A signature changed here has to change in the definition and has to
// match the engine's PFN type too, or the row does not compile.
PLAPI DHPDEV WINAPI DrvEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                                  ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR,
                                  HANDLE printer);
PLAPI void WINAPI DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
PLAPI BOOL WINAPI DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
PLAPI void WINAPI DrvDisablePDEV(DHPDEV dhpdev);
PLAPI HSURF WINAPI DrvEnableSurface(DHPDEV dhpdev);
PLAPI void WINAPI DrvDisableSurface(DHPDEV dhpdev);
PLAPI BOOL WINAPI DrvBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                            BRUSHOBJ *, POINTL *, ROP4);
PLAPI BOOL WINAPI DrvStretchBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                POINTL *, RECTL *, RECTL *, POINTL *, ULONG);
PLAPI BOOL WINAPI DrvCopyBits(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *);
PLAPI BOOL WINAPI DrvTextOut(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                             POINTL *, MIX);
PLAPI PIFIMETRICS WINAPI DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *);
PLAPI PVOID WINAPI DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *);
PLAPI LONG WINAPI DrvQueryFontData(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG);
PLAPI BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG);
PLAPI BOOL WINAPI DrvSendPage(SURFOBJ *);
PLAPI BOOL WINAPI DrvStrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX);
PLAPI BOOL WINAPI DrvFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG);
PLAPI BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, LINEATTRS *,
                                       BRUSHOBJ *, POINTL *, MIX, FLONG);
PLAPI BOOL WINAPI DrvRealizeBrush(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG);
PLAPI BOOL WINAPI DrvStartPage(SURFOBJ *);
PLAPI BOOL WINAPI DrvStartDoc(SURFOBJ *, LPWSTR, DWORD);
PLAPI ULONG WINAPI DrvEscape(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
PLAPI BOOL WINAPI DrvEndDoc(SURFOBJ *, FLONG);
PLAPI ULONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ *);
PLAPI BOOL WINAPI DrvStretchBltROP(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                   POINTL *, RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, ROP4);

}  // extern "C"

namespace pdrv {

/* One DRVFN row.  The engine calls an entry by the type of its index, so
 * an entry of another type does not compile. */
template <class Engine, class Entry>
PFN Row(Entry entry) {
  // The cast below would accept a pointer to any function, so this is the place where a wrong
  // parameter list is caught. Engine is named by the caller and Entry is deduced from the
  // argument.
  static_assert(std::is_same_v<Entry, Engine>, "an entry's type differs from the engine's");
  return reinterpret_cast<PFN>(entry);
}
// Builds index, engine type and function from one name, so a row cannot pair one entry's index
// with another's function. PDRV_ROW(BitBlt) gives {INDEX_DrvBitBlt,
// Row<PFN_DrvBitBlt>(&DrvBitBlt)}.
#define PDRV_ROW(name) {INDEX_Drv##name, Row<PFN_Drv##name>(&Drv##name)}

/* The DRVFN table, one list in the engine's row order. */
const DRVFN *entry_Table() {
  // Static, because DrvEnableDriver hands out its address and the engine keeps reading it after
  // that call. The array is sized by kDrvFnRows, the same number reported in pded->c: a row too
  // many does not compile, but a row too few would leave a zeroed entry that is still counted. Add
  // or drop a row and the constant together.
  static const DRVFN table[kDrvFnRows] = {
      PDRV_ROW(EnablePDEV),
      PDRV_ROW(ResetPDEV),
      PDRV_ROW(CompletePDEV),
      PDRV_ROW(DisablePDEV),
      PDRV_ROW(EnableSurface),
      PDRV_ROW(DisableSurface),
      PDRV_ROW(BitBlt),
      PDRV_ROW(StretchBlt),
      PDRV_ROW(CopyBits),
      PDRV_ROW(TextOut),
      PDRV_ROW(QueryFont),
      PDRV_ROW(QueryFontTree),
      PDRV_ROW(QueryFontData),
      PDRV_ROW(QueryAdvanceWidths),
      PDRV_ROW(SendPage),
      PDRV_ROW(StrokePath),
      PDRV_ROW(FillPath),
      PDRV_ROW(StrokeAndFillPath),
      PDRV_ROW(RealizeBrush),
      PDRV_ROW(StartPage),
      PDRV_ROW(StartDoc),
      PDRV_ROW(Escape),
      PDRV_ROW(EndDoc),
      PDRV_ROW(GetGlyphMode),
      PDRV_ROW(StretchBltROP),
  };
  return table;
}

// The caller borrows the set and must not free it. It is null until DrvEnableDriver has built it
// and again after DrvDisableDriver.
FD_GLYPHSET *entry_DefaultGlyphSet() { return g_defaultGlyphs; }

}  // namespace pdrv

extern "C" {

/* ---- entry point and driver level ---- */

PLAPI BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // DllMain runs under the loader lock, so it keeps to storing the module handle. The locks and
  // the glyph set are made in DrvEnableDriver.
  if (reason == DLL_PROCESS_ATTACH) util_SetModuleHandle(module);
  return TRUE;
}

// Fills the engine's structure, then makes the process-wide state the other exports rely on: the
// utility locks, the font section and the default glyph set. It returns TRUE only when the glyph
// set exists.
PLAPI BOOL WINAPI DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
  log_Enter(u"DrvEnableDriver");
  const BOOL r = Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Tested before the first write to pded: a cj smaller than the structure means the fields set
    // below could lie beyond the caller's buffer.
    if (iEngineVersion < DDI_DRIVER_VERSION_NT5 || cj < sizeof(DRVENABLEDATA) || !pded) {
      SetLastError(ERROR_BAD_DRIVER_LEVEL);
      return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    pded->c = kDrvFnRows;
    // The engine's field is a non-const pointer, but the table is const and must not be written
    // through it.
    pded->pdrvfn = const_cast<DRVFN *>(entry_Table());
    util_InitAllLocks();
    // A repeated call finds the flag set and leaves the live section alone; initialising it a
    // second time would corrupt it for a thread inside.
    if (!g_fontSectionMade) {
      InitializeCriticalSectionAndSpinCount(&g_fontSection, kFontSectionSpinCount);
      g_fontSectionMade = true;
    }
    EnterCriticalSection(&g_fontSection);
    // Made under the section and only when absent, so a second enable reuses the first set and
    // does not leak it.
    if (!g_defaultGlyphs) g_defaultGlyphs = EngComputeGlyphSet(0, 0, 256);
    // Copied to a local while the section is held, so the result does not depend on what another
    // thread does after the leave.
    const BOOL made = g_defaultGlyphs != nullptr;
    LeaveCriticalSection(&g_fontSection);
    return made;
  });
  log_Leave(u"DrvEnableDriver RetValue = %d", r);
  return r;
}

// Undoes DrvEnableDriver. The flag and the pointer are both reset, so a later enable starts from
// nothing and builds everything again.
PLAPI void WINAPI DrvDisableDriver(void) {
  log_Enter(u"DrvDisableDriver");
  GuardedVoid([] {
    util_DeleteAllLocks();
    // Without a preceding enable there is no section to enter and no glyph set to free, and the
    // whole block is skipped.
    if (g_fontSectionMade) {
      EnterCriticalSection(&g_fontSection);
      if (g_defaultGlyphs) EngFreeMem(g_defaultGlyphs);
      // Cleared so that the next DrvEnableDriver computes a new set and does not hand out freed
      // memory.
      g_defaultGlyphs = nullptr;
      // Dropped while the section is held, the same one DrvQueryFontTree holds around its
      // font-tree work.
      dfont_DropSjisGlyphSet();
      LeaveCriticalSection(&g_fontSection);
      // The section has to be left before it is deleted: deleting one that is still owned leaves
      // its state undefined.
      DeleteCriticalSection(&g_fontSection);
      g_fontSectionMade = false;
    }
  });
  log_Leave(u"DrvDisableDriver");
}

// Answers one query, DRVQUERY_USERMODE, with the DWORD 1, which tells the spooler that this is a
// user-mode driver. Another query number fails before `needed` is touched.
PLAPI BOOL WINAPI DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed) {
  log_Enter(u"DrvQueryDriverInfo");
  const BOOL r = Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (query != DRVQUERY_USERMODE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Stored ahead of the buffer test, so a caller can probe for the size: a null buffer with size
    // 0 fails with ERROR_INSUFFICIENT_BUFFER but still reads 4 here.
    if (needed) *needed = 4;
    if (!buffer || size < 4) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    *static_cast<DWORD *>(buffer) = 1;
    return TRUE;
  });
  log_Leave(u"DrvQueryDriverInfo RetValue = %d", r);
  return r;
}

/* ---- PDEV and surface ---- */

PLAPI DHPDEV WINAPI DrvEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                                  ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR,
                                  HANDLE printer) {
  // Called on each DrvEnablePDEV and ahead of its entry line, so whatever it sets up already
  // applies to that line.
  log_Initialize();
  log_Enter(u"DrvEnablePDEV");
  // There is no PDEV to check yet; pdev_Enable makes it, and an exception on the way turns into a
  // null handle, which the engine reads as failure.
  RenderPdev *p = Guarded<RenderPdev *>(nullptr, [&] {
    return pdev_Enable(pdm, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi, hdev, printer);
  });
  // The trace shows the low 32 bits: a pointer 0x00007FF612345678 is logged as 0x12345678. The
  // value returned below is the full pointer.
  log_Leave(u"DrvEnablePDEV RetValue = 0x%08X", unsigned(reinterpret_cast<UINT_PTR>(p)));
  return reinterpret_cast<DHPDEV>(p);
}

PLAPI void WINAPI DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  log_Enter(u"DrvCompletePDEV");
  // Stores the engine's own handle for the device once the engine has finished setting it up. A
  // single assignment cannot throw, so it needs no guard.
  if (RenderPdev *p = Checked(dhpdev)) p->engineDevice = hdev;
  log_Leave(u"DrvCompletePDEV");
}

PLAPI BOOL WINAPI DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  log_Enter(u"DrvResetPDEV");
  // Both handles go on as they came, and the result of pdev_Reset is the export's. An exception
  // there reads as FALSE.
  const BOOL r = Guarded<BOOL>(FALSE, [&] {
    return pdev_Reset(reinterpret_cast<RenderPdev *>(oldPdev), reinterpret_cast<RenderPdev *>(newPdev));
  });
  log_Leave(u"DrvResetPDEV RetValue = %d", r);
  return r;
}

PLAPI void WINAPI DrvDisablePDEV(DHPDEV dhpdev) {
  log_Enter(u"DrvDisablePDEV");
  // The check stands outside the guard: for a foreign handle pdev_Disable is not called at all,
  // and the refusal shows in the last error, as this export has no result.
  if (RenderPdev *p = Checked(dhpdev)) GuardedVoid([&] { pdev_Disable(p); });
  log_Leave(u"DrvDisablePDEV");
}

PLAPI HSURF WINAPI DrvEnableSurface(DHPDEV dhpdev) {
  log_Enter(u"DrvEnableSurface");
  HSURF s = nullptr;
  // Null stands for both failures, a refused PDEV and an exception; only the refusal sets the last
  // error in this function.
  if (RenderPdev *p = Checked(dhpdev)) s = Guarded<HSURF>(nullptr, [&] { return pdev_EnableSurface(p); });
  log_Leave(u"DrvEnableSurface RetValue = 0x%08X", unsigned(reinterpret_cast<UINT_PTR>(s)));
  return s;
}

PLAPI void WINAPI DrvDisableSurface(DHPDEV dhpdev) {
  log_Enter(u"DrvDisableSurface");
  // The engine gets no answer from this export, so an exception in the work is dropped here.
  if (RenderPdev *p = Checked(dhpdev)) GuardedVoid([&] { pdev_DisableSurface(p); });
  log_Leave(u"DrvDisableSurface");
}

/* ---- the document and page rows: the job pipeline's work (jobctl.h) ---- */

#define PDRV_DOCUMENT_ROW(name, surface, work)                                   \
  log_Enter(u"" #name);                                                          \
  BOOL r = FALSE;                                                                \
  if (RenderPdev *p = Checked(surface)) r = Guarded<BOOL>(FALSE, [&] { return work; }); \
  log_Leave(u"" #name " RetValue = %d", r);                                      \
  return r

/* ---- rows whose bodies are separate modules (refused until built) ---- */

#define PDRV_REFUSED_ROW(name, pdevOf, fmt, failed) \
  log_Enter(u"" #name);                             \
  Checked(pdevOf);                                  \
  log_Leave(u"" #name fmt, failed);                 \
  return failed

/* A drawing row: the PDEV check, then the work, traced. */
#define PDRV_DRAWING_ROW(name, surface, work)                                       \
  log_Enter(u"" #name);                                                             \
  BOOL r = FALSE;                                                                   \
  if (Checked(surface)) r = Guarded<BOOL>(FALSE, [&]() -> BOOL { return work; }); \
  log_Leave(u"" #name " RetValue = %d", r);                                         \
  return r

PLAPI BOOL WINAPI DrvBitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *rect,
                            POINTL *srcPt, POINTL *maskPt, BRUSHOBJ *brush, POINTL *brushOrg, ROP4 rop4) {
  // The macro is the whole body, its return included, so nothing can follow it. The work is an
  // expression pasted into a lambda: the gfx call and its arguments are evaluated only after the
  // target's PDEV has passed the check.
  PDRV_DRAWING_ROW(DrvBitBlt, trg, gfx_BitBlt(trg, src, mask, clip, xlate, rect, srcPt, maskPt, brush, brushOrg, rop4));
}
PLAPI BOOL WINAPI DrvStretchBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                                COLORADJUSTMENT *ca, POINTL *ht, RECTL *dst, RECTL *srcRect, POINTL *maskPt,
                                ULONG mode) {
  // The target alone decides the PDEV; source and mask are handed on as they are, since they may
  // be plain bitmaps that belong to no device.
  PDRV_DRAWING_ROW(DrvStretchBlt, trg, gfx_StretchBlt(trg, src, mask, clip, xlate, ca, ht, dst, srcRect, maskPt, mode));
}
// Takes the PDEV from whichever side is the device. A device target is used itself; with a bitmap
// target, or none, the source is asked. Copying from the device surface into a memory bitmap
// therefore finds its PDEV through src, where the drawing macro's test of trg would refuse the
// call.
PLAPI BOOL WINAPI DrvCopyBits(SURFOBJ *trg, SURFOBJ *src, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *rect, POINTL *pt) {
  /* The target may be a bitmap read back from the device surface. */
  RenderPdev *p = pdev_OfSurface(trg && trg->iType == STYPE_DEVICE ? trg : src);
  log_Enter(u"DrvCopyBits");
  BOOL r = FALSE;
  // Does by hand what Checked does, validity test and error code alike, because the PDEV was
  // already looked up from the chosen surface.
  if (pdev_IsValid(p)) r = Guarded<BOOL>(FALSE, [&] { return gfx_CopyBits(trg, src, clip, xlate, rect, pt); });
  else SetLastError(ERROR_INVALID_PARAMETER);
  log_Leave(u"DrvCopyBits RetValue = %d", r);
  return r;
}
PLAPI BOOL WINAPI DrvTextOut(SURFOBJ *s, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                             BRUSHOBJ *fg, BRUSHOBJ *bg, POINTL *origin, MIX mix) {
  // The target surface is checked here; the string, font and brushes are passed through for
  // gfx_TextOut to deal with.
  PDRV_DRAWING_ROW(DrvTextOut, s, gfx_TextOut(s, str, font, clip, extra, opaque, fg, bg, origin, mix));
}
PLAPI PIFIMETRICS WINAPI DrvQueryFont(DHPDEV d, ULONG_PTR, ULONG face, ULONG_PTR *id) {
  log_Enter(u"DrvQueryFont");
  IFIMETRICS *r = nullptr;
  // The engine's file argument is left unnamed, so the font is chosen by the PDEV and the face
  // number alone. `id` is handed on for dfont_QueryFont to use.
  if (RenderPdev *p = Checked(d)) r = Guarded<IFIMETRICS *>(nullptr, [&] { return dfont_QueryFont(p, face, id); });
  log_Leave(u"DrvQueryFont RetValue = 0x%08X", unsigned(reinterpret_cast<UINT_PTR>(r)));
  return r;
}
PLAPI PVOID WINAPI DrvQueryFontTree(DHPDEV d, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR *id) {
  log_Enter(u"DrvQueryFontTree");
  PVOID r = nullptr;
  if (RenderPdev *p = Checked(d)) {
    /* The glyph sets are built and read inside the device-font section. */
    if (g_fontSectionMade) EnterCriticalSection(&g_fontSection);
    // The guard lies between the enter and the leave, so an exception in the font code comes back
    // as null and the section is still left. Were the guard around all three, a throw would keep
    // the section locked for every later caller.
    r = Guarded<PVOID>(nullptr, [&] { return dfont_QueryFontTree(p, face, mode, id, g_defaultGlyphs); });
    if (g_fontSectionMade) LeaveCriticalSection(&g_fontSection);
  }
  log_Leave(u"DrvQueryFontTree RetValue = 0x%08X", unsigned(reinterpret_cast<UINT_PTR>(r)));
  return r;
}
PLAPI LONG WINAPI DrvQueryFontData(DHPDEV d, FONTOBJ *font, ULONG mode, HGLYPH hg, GLYPHDATA *gd, PVOID buffer,
                                   ULONG size) {
  log_Enter(u"DrvQueryFontData");
  // Failure is -1 here, not 0. The starting value covers a refused PDEV and the guard's value
  // covers an exception, so both look the same to the engine.
  LONG r = -1;
  if (RenderPdev *p = Checked(d))
    r = Guarded<LONG>(-1, [&] { return dfont_QueryFontData(p, font, mode, hg, gd, buffer, size); });
  log_Leave(u"DrvQueryFontData RetValue = %ld", long(r));
  return r;
}
PLAPI BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV d, FONTOBJ *font, ULONG mode, HGLYPH *hg, PVOID widths, ULONG count) {
  log_Enter(u"DrvQueryAdvanceWidths");
  BOOL r = FALSE;
  // FALSE means that no widths were delivered, whether the PDEV was refused, the work threw or the
  // font code itself said no.
  if (RenderPdev *p = Checked(d))
    r = Guarded<BOOL>(FALSE, [&] { return dfont_QueryAdvanceWidths(p, font, mode, hg, widths, count); });
  log_Leave(u"DrvQueryAdvanceWidths RetValue = %d", r);
  return r;
}
PLAPI BOOL WINAPI DrvSendPage(SURFOBJ *s) {
  // A null surface is turned away before the macro, so such a call leaves no trace lines and does
  // not set the last error.
  if (!s) return FALSE;
  // The `p` in the work is the PDEV declared inside the macro, so the expression has to use that
  // very name.
  PDRV_DOCUMENT_ROW(DrvSendPage, s, doc_DrvSendPage(p));
}
PLAPI BOOL WINAPI DrvStrokePath(SURFOBJ *s, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xo, BRUSHOBJ *brush,
                                POINTL *origin, LINEATTRS *la, MIX mix) {
  // `xo` and `la` go on untouched: the line attributes and the transform matter to the stroke
  // alone and have no part in the check.
  PDRV_DRAWING_ROW(DrvStrokePath, s, gfx_StrokePath(s, path, clip, xo, brush, origin, la, mix));
}
PLAPI BOOL WINAPI DrvFillPath(SURFOBJ *s, PATHOBJ *path, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *origin, MIX mix,
                              FLONG options) {
  PDRV_DRAWING_ROW(DrvFillPath, s, gfx_FillPath(s, path, clip, brush, origin, mix, options));
}
PLAPI BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ *s, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xo, BRUSHOBJ *stroke,
                                       LINEATTRS *la, BRUSHOBJ *fill, POINTL *origin, MIX mix, FLONG options) {
  // One call for both operations, with the stroke brush ahead of the fill brush; the two have the
  // same type, so swapping them would compile without a warning.
  PDRV_DRAWING_ROW(DrvStrokeAndFillPath, s,
                   gfx_StrokeAndFillPath(s, path, clip, xo, stroke, la, fill, origin, mix, options));
}
PLAPI BOOL WINAPI DrvRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                                  ULONG hatch) {
  // The PDEV comes from the surface the brush will be used on, not from the pattern or the mask,
  // which are only the brush's source bitmaps.
  PDRV_DRAWING_ROW(DrvRealizeBrush, target, gfx_RealizeBrush(brush, target, pattern, mask, xlate, hatch));
}
PLAPI BOOL WINAPI DrvStartPage(SURFOBJ *s) {
  if (!s) return FALSE;
  PDRV_DOCUMENT_ROW(DrvStartPage, s, doc_DrvStartPage(p));
}
PLAPI BOOL WINAPI DrvStartDoc(SURFOBJ *s, LPWSTR name, DWORD jobId) {
  if (!s) return FALSE;
  // The document name and the job number travel with the PDEV to the job code; the surface itself
  // is used for the check and goes no further.
  PDRV_DOCUMENT_ROW(DrvStartDoc, s, doc_DrvStartDoc(p, name, jobId));
}
PLAPI ULONG WINAPI DrvEscape(SURFOBJ *s, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  log_Enter(u"DrvEscape");
  // The surface goes to pdev_Escape as it came, without Checked, so the last error is not set in
  // this wrapper. An exception gives ULONG(-1), which the trace prints as -1 through the signed
  // cast.
  const ULONG r = Guarded<ULONG>(ULONG(-1), [&] { return pdev_Escape(s, escape, inSize, in, outSize, out); });
  log_Leave(u"DrvEscape RetValue = %ld", long(LONG(r)));
  return r;
}
PLAPI BOOL WINAPI DrvEndDoc(SURFOBJ *s, FLONG flags) {
  if (!s) return FALSE;
  // `flags` is passed on unread, so telling a normal end from an aborted document is left to
  // doc_DrvEndDoc.
  PDRV_DOCUMENT_ROW(DrvEndDoc, s, doc_DrvEndDoc(p, flags));
}
PLAPI ULONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ *) {
  log_Enter(u"DrvGetGlyphMode");
  // The same answer for every font and device: glyphs are asked for as bitmaps. Neither argument
  // is read, so there is nothing to check or guard.
  const ULONG r = FO_GLYPHBITS;
  log_Leave(u"DrvGetGlyphMode RetValue = %ld", long(r));
  return r;
}
PLAPI BOOL WINAPI DrvStretchBltROP(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                                   COLORADJUSTMENT *ca, POINTL *ht, RECTL *dst, RECTL *srcRect, POINTL *maskPt,
                                   ULONG mode, BRUSHOBJ *brush, ROP4 rop4) {
  // Follows the same path as DrvStretchBlt, with the brush and the raster operation added for the
  // gfx call.
  PDRV_DRAWING_ROW(DrvStretchBltROP, trg,
                   gfx_StretchBltROP(trg, src, mask, clip, xlate, ca, ht, dst, srcRect, maskPt, mode, brush, rop4));
}

}  // extern "C"
