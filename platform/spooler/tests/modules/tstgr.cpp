/*
 * tstgr.cpp - a test rendering module: the graphics library of the test
 * driver.  It exports the 25 DDI functions of a printer driver's table,
 * hooks what a printer driver hooks (0x24EB), and records every call
 * with its arguments in a normalised form (handles and unique numbers as
 * what they stand for) in the test driver's record (common.h).  From
 * DrvStartDoc to DrvEndDoc it also writes its lines into the job with
 * WritePrinter, page by page, so the printer's capture equals that part
 * of the record.
 *
 * It calls the engine back as a rendering library does: brushes through
 * BRUSHOBJ_pvGetRbrush (its DrvRealizeBrush keeps a summary), glyphs
 * through FONTOBJ_cGetGlyphs in both forms, paths through
 * PATHOBJ_bEnum, complex clips through CLIPOBJ_ppoGetPath, and masked
 * ROP4s through EngBitBlt.  It answers QUERYESCSUPPORT, an echo
 * escape (0x7001: the input back) and the private escapes of the
 * driver's user-interface library (tstgr_esc.h), recording each with its
 * input; "ResetFails" in the script makes DrvResetPDEV refuse, and
 * "RequireTrailer" makes DrvEnablePDEV take only the driver's 5576-byte
 * DEVMODE with its trailer (size word 24 at offset 5552), as the
 * driver's rendering library does.
 */
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common.h"
#include "ddimodule.h"
#include "tstgr_esc.h"
#include "winddi.h"
#include "winspool.h"

namespace {

using namespace tstmon;

constexpr uint32_t kMagic = 0x54475250; /* marks this module's PDEVs */
constexpr ULONG kEcho = 0x7001;         /* the echo escape           */

struct Pdev {
  uint32_t magic = kMagic;
  HANDLE printer = nullptr;  /* the DC's printer handle            */
  HDEV hdev = nullptr;       /* the engine's device                */
  HSURF surface = nullptr;   /* the device surface                 */
  HPALETTE palette = nullptr; /* the device palette (PAL_BGR)      */
  bool inDoc = false;        /* between DrvStartDoc and DrvEndDoc  */
  bool inPage = false;       /* between DrvStartPage and DrvSendPage */
  unsigned pagesSent = 0;    /* pages sent in this job             */
  std::string job;           /* lines of the job not written yet   */
  tstesc::State esc;         /* what the private escapes keep      */
};

/* What DrvRealizeBrush keeps of a brush. */
struct Realized {
  ULONG hatch;   /* iHatch                           */
  ULONG format;  /* the pattern's BMF_*              */
  LONG w, h;     /* its size                         */
  ULONG pal[2];  /* its first two translated colours */
};

std::mutex gMu;                   /* guards the numbering below          */
std::map<ULONG, int> gClipIds;    /* CLIPOBJ iUniq -> order of appearance */
std::map<ULONG, int> gFontIds;    /* FONTOBJ iUniq -> order of appearance */

int Number(std::map<ULONG, int> &m, ULONG v) {
  std::lock_guard<std::mutex> l(gMu);
  auto it = m.find(v);
  if (it != m.end()) return it->second;
  const int n = int(m.size()) + 1;
  m.emplace(v, n);
  return n;
}

Pdev *PdevOf(DHPDEV d) {
  auto *p = reinterpret_cast<Pdev *>(d);
  return p && p->magic == kMagic ? p : nullptr;
}
Pdev *PdevOf(SURFOBJ *so) { return so ? PdevOf(so->dhpdev) : nullptr; }

void Record(Pdev *p, const std::string &line) {
  Log(kDriverRecord, "gr " + line);
  if (p && p->inDoc) p->job += "gr " + line + "\n";
}

void Flush(Pdev *p) {
  if (!p || p->job.empty()) return;
  DWORD done = 0;
  WritePrinter(p->printer, p->job.data(), DWORD(p->job.size()), &done);
  p->job.clear();
}

std::string Hex(ULONG v) {
  char b[16];
  snprintf(b, sizeof b, "0x%lX", static_cast<unsigned long>(v));
  return b;
}

std::string Rect(const RECTL *r) {
  if (!r) return "-";
  return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom) + ")";
}

std::string Point(const POINTL *p) {
  return p ? "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")" : "-";
}

int BitsOf(ULONG bmf) {
  static const int bits[] = {0, 1, 4, 8, 16, 24, 32};
  return bmf >= 1 && bmf <= 6 ? bits[bmf] : 0;
}

/* A surface: the device, or a bitmap with a hash of its bits. */
std::string Surf(SURFOBJ *so) {
  if (!so) return "-";
  if (so->iType == STYPE_DEVICE) return "dev";
  std::string s = "bmp" + std::to_string(so->sizlBitmap.cx) + "x" + std::to_string(so->sizlBitmap.cy) + "/" +
                  std::to_string(BitsOf(so->iBitmapFormat));
  if (so->pvScan0 && so->lDelta > 0) s += "#" + Hash(so->pvScan0, size_t(so->lDelta) * size_t(so->sizlBitmap.cy)).substr(0, 8);
  return s;
}

std::string PathText(PATHOBJ *ppo) {
  if (!ppo) return "-";
  std::string s = "path(" + Hex(ppo->fl) + "," + std::to_string(ppo->cCurves) + ")";
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  bool more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (!pd.count) break;
    s += (pd.flags & PD_BEZIERS) ? "B" : "L";
    if (pd.flags & PD_BEGINSUBPATH) s += "<";
    for (ULONG i = 0; i < pd.count; ++i) s += " " + std::to_string(pd.pptfx[i].x) + "," + std::to_string(pd.pptfx[i].y);
    if (pd.flags & PD_CLOSEFIGURE) s += " Z";
    if (pd.flags & PD_ENDSUBPATH) s += ">";
  } while (more);
  return s;
}

std::string Clip(CLIPOBJ *pco) {
  if (!pco) return "-";
  const int id = Number(gClipIds, pco->iUniq);
  switch (pco->iDComplexity) {
    case DC_TRIVIAL: return "trivial#" + std::to_string(id);
    case DC_RECT: return "rect" + Rect(&pco->rclBounds) + "#" + std::to_string(id);
    default: {
      /* The clip path service, as a rendering library asks for it. */
      PATHOBJ *path = CLIPOBJ_ppoGetPath(pco);
      std::string s = "complex" + Rect(&pco->rclBounds) + "#" + std::to_string(id) + " " + PathText(path);
      EngDeletePath(path);
      return s;
    }
  }
}

std::string Xlate(XLATEOBJ *x) {
  if (!x) return "-";
  std::string s = "xlate(" + Hex(x->flXlate) + "," + std::to_string(x->cEntries);
  if (x->flXlate & XO_TABLE) {
    for (ULONG i = 0; i < x->cEntries && i < 4; ++i) s += "," + Hex(XLATEOBJ_iXlate(x, i));
  } else {
    for (ULONG v : {0xFFu, 0xFF00u, 0xFF0000u}) s += "," + Hex(XLATEOBJ_iXlate(x, v));
  }
  return s + ")";
}

std::string Brush(BRUSHOBJ *pbo) {
  if (!pbo) return "-";
  if (pbo->iSolidColor != 0xFFFFFFFF) return "solid(" + Hex(pbo->iSolidColor) + ")";
  const auto *r = static_cast<const Realized *>(BRUSHOBJ_pvGetRbrush(pbo));
  if (!r) return "unrealized";
  return "rbrush(h" + std::to_string(r->hatch) + ",f" + std::to_string(r->format) + "," + std::to_string(r->w) + "x" +
         std::to_string(r->h) + "," + Hex(r->pal[0]) + "," + Hex(r->pal[1]) + ")";
}

std::string Line(LINEATTRS *la) {
  if (!la) return "-";
  std::string s = "la(" + Hex(la->fl) + ",j" + std::to_string(la->iJoin) + ",c" + std::to_string(la->iEndCap) + ",w";
  s += (la->fl & LA_GEOMETRIC) ? std::to_string(int(la->elWidth.e)) : std::to_string(la->elWidth.l);
  for (ULONG i = 0; i < la->cstyle && la->pstyle; ++i) s += (i ? "." : ",s") + std::to_string(la->pstyle[i].l);
  return s + ")";
}

std::string Wide(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 128 ? char(*s) : '?';
  return out;
}

/* The glyph services: the first glyph's outline and every glyph's bits. */
std::string Glyphs(STROBJ *str, FONTOBJ *pfo) {
  std::string s;
  ULONG count = 0;
  GLYPHPOS *pos = nullptr;
  std::vector<GLYPHPOS> all;
  if (str->pgp) {
    all.assign(str->pgp, str->pgp + str->cGlyphs);
  } else {
    STROBJ_vEnumStart(str);
    bool more;
    do {
      more = STROBJ_bEnum(str, &count, &pos);
      all.insert(all.end(), pos, pos + count);
    } while (more && count);
  }
  for (size_t i = 0; i < all.size(); ++i) {
    HGLYPH hg = all[i].hg;
    GLYPHDATA *gd = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) == 1 && gd && gd->gdf.pgb) {
      const GLYPHBITS *gb = gd->gdf.pgb;
      const size_t bytes = size_t((gb->sizlBitmap.cx + 7) / 8) * size_t(gb->sizlBitmap.cy);
      s += " g" + std::to_string(all[i].ptl.x) + "," + std::to_string(all[i].ptl.y) + ":" +
           std::to_string(gb->sizlBitmap.cx) + "x" + std::to_string(gb->sizlBitmap.cy) + "#" +
           Hash(gb->aj, bytes).substr(0, 6) + "+" + std::to_string(gd->fxD >> 4);
    }
    if (i == 0 && FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID *>(&gd)) == 1 && gd &&
        gd->gdf.ppo) {
      const std::string path = PathText(gd->gdf.ppo);
      s += " outline(" + std::to_string(gd->gdf.ppo->cCurves) + "#" + Hash(path.data(), path.size()).substr(0, 8) + ")";
    }
  }
  return s;
}

}  // namespace

/* ---- driver and PDEV ---- */

PLAPI DHPDEV WINAPI DrvEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                                  ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR device,
                                  HANDLE printer) {
  const size_t dmBytes = pdm ? size_t(pdm->dmSize) + pdm->dmDriverExtra : 0;
  Record(nullptr, "DrvEnablePDEV device=" + Wide(device) + " dm=" + std::to_string(dmBytes) +
                      " hash=" + (pdm ? Hash(pdm, dmBytes) : std::string("-")) + " pat=" + std::to_string(cPat) +
                      " caps=" + std::to_string(cjCaps) + " devinfo=" + std::to_string(cjDevInfo) +
                      " printer=" + (printer ? "set" : "-"));
  if (!pdevcaps || !pdi || !hdev || !printer) return nullptr;
  if (Script(u"RequireTrailer", 0)) {
    WORD trailer = 0;
    if (dmBytes == 5576) std::memcpy(&trailer, reinterpret_cast<const BYTE *>(pdm) + 5552, 2);
    if (trailer != 24) {
      Record(nullptr, "DrvEnablePDEV refused: not the driver's DEVMODE");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
  auto *p = new Pdev;
  tstesc::Init(p->esc, pdm);
  p->printer = printer;
  p->hdev = hdev;
  p->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ddimod::A4Device(cjCaps, pdevcaps, cjDevInfo, pdi, p->palette,
                   GCAPS_BEZIERS | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT);
  return reinterpret_cast<DHPDEV>(p);
}

PLAPI void WINAPI DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  Pdev *p = PdevOf(dhpdev);
  Record(nullptr, std::string("DrvCompletePDEV") + (p ? "" : " foreign"));
  if (p) p->hdev = hdev;
}

PLAPI BOOL WINAPI DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  Pdev *o = PdevOf(oldPdev), *n = PdevOf(newPdev);
  const bool refuse = Script(u"ResetFails", 0) != 0;
  Record(o, std::string("DrvResetPDEV") + (o && n ? "" : " foreign") + (refuse ? " -> 0" : " -> 1"));
  if (!o || !n || refuse) return FALSE;
  n->inDoc = o->inDoc;
  n->inPage = o->inPage;
  n->pagesSent = o->pagesSent;
  n->esc = std::move(o->esc);
  n->job = std::move(o->job);
  o->job.clear();
  o->inDoc = false;
  return TRUE;
}

PLAPI void WINAPI DrvDisablePDEV(DHPDEV dhpdev) {
  Pdev *p = PdevOf(dhpdev);
  Record(nullptr, "DrvDisablePDEV");
  if (!p) return;
  if (p->palette) EngDeletePalette(p->palette);
  p->magic = 0;
  delete p;
}

PLAPI HSURF WINAPI DrvEnableSurface(DHPDEV dhpdev) {
  Pdev *p = PdevOf(dhpdev);
  if (!p) return nullptr;
  p->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{2362, 3390}, BMF_24BPP);
  const BOOL ok = p->surface && EngAssociateSurface(p->surface, p->hdev, 0x24EB);
  Record(nullptr, std::string("DrvEnableSurface -> ") + (ok ? "dev" : "-"));
  return ok ? p->surface : nullptr;
}

PLAPI void WINAPI DrvDisableSurface(DHPDEV dhpdev) {
  Pdev *p = PdevOf(dhpdev);
  Record(nullptr, "DrvDisableSurface");
  if (p && p->surface) {
    EngDeleteSurface(p->surface);
    p->surface = nullptr;
  }
}

/* ---- documents and pages ---- */

PLAPI BOOL WINAPI DrvStartDoc(SURFOBJ *pso, LPWSTR name, DWORD job) {
  Pdev *p = PdevOf(pso);
  if (!p) return FALSE;
  p->inDoc = true;
  p->pagesSent = 0;
  Record(p, "DrvStartDoc doc=" + (name ? Wide(name) : std::string("-")) + " job=" + (job ? "set" : "0"));
  return TRUE;
}

PLAPI BOOL WINAPI DrvStartPage(SURFOBJ *pso) {
  Pdev *p = PdevOf(pso);
  Record(p, "DrvStartPage");
  if (p) p->inPage = true;
  return p != nullptr;
}

PLAPI BOOL WINAPI DrvSendPage(SURFOBJ *pso) {
  Pdev *p = PdevOf(pso);
  Record(p, "DrvSendPage");
  if (p) {
    p->inPage = false;
    ++p->pagesSent;
  }
  Flush(p);
  return p != nullptr;
}

PLAPI BOOL WINAPI DrvEndDoc(SURFOBJ *pso, FLONG fl) {
  Pdev *p = PdevOf(pso);
  if (!p) return FALSE;
  Record(p, "DrvEndDoc " + Hex(fl));
  if (fl & ED_ABORTDOC) p->job.clear();
  else Flush(p);
  p->inDoc = false;
  return TRUE;
}

PLAPI ULONG WINAPI DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  Pdev *p = PdevOf(pso);
  ULONG r = 0;
  if (iEsc == QUERYESCSUPPORT) {
    ULONG code = 0;
    if (pvIn && cjIn >= 2) std::memcpy(&code, pvIn, cjIn >= 4 ? 4 : 2);
    r = code == QUERYESCSUPPORT || code == kEcho;
  } else if (iEsc == kEcho) {
    if (pvIn && pvOut) std::memcpy(pvOut, pvIn, std::min(cjIn, cjOut));
    r = cjIn;
  } else if (p && tstesc::Answer(p->esc, p->inDoc, p->inPage, p->pagesSent, iEsc, cjIn, pvIn, cjOut, pvOut, &r)) {
    tstesc::Keep(iEsc, cjIn, pvIn);
  }
  Record(p, "DrvEscape " + std::to_string(iEsc) + " in=" + std::to_string(cjIn) + " out=" + std::to_string(cjOut) +
                " -> " + std::to_string(LONG(r)));
  return r;
}

/* ---- drawing ---- */

PLAPI BOOL WINAPI DrvRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *pxlo,
                                  ULONG iHatch) {
  Pdev *p = PdevOf(target);
  Record(p, "DrvRealizeBrush h=" + std::to_string(iHatch) + " pat=" + Surf(pattern) + " mask=" + Surf(mask) +
                " " + Xlate(pxlo));
  if (!p || !pattern) return FALSE;
  auto *r = static_cast<Realized *>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(Realized)));
  if (!r) return FALSE;
  *r = Realized{iHatch, pattern->iBitmapFormat, pattern->sizlBitmap.cx, pattern->sizlBitmap.cy,
                {pxlo ? XLATEOBJ_iXlate(pxlo, 0) : 0, pxlo ? XLATEOBJ_iXlate(pxlo, 1) : 0}};
  return TRUE;
}

PLAPI BOOL WINAPI DrvBitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                            POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
  Pdev *p = PdevOf(trg);
  Record(p, "DrvBitBlt " + Surf(trg) + " src=" + Surf(src) + " mask=" + Surf(mask) + " clip=" + Clip(pco) + " " +
                Xlate(pxlo) + " " + Rect(prclTrg) + " from=" + Point(pptlSrc) + " mpt=" + Point(pptlMask) +
                " brush=" + Brush(pbo) + " org=" + Point(pptlBrush) + " rop4=" + Hex(rop4 & 0xFFFF));
  const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
  if (fg != bg && (rop4 & 0xFFFF) != 0xAAF0 && (rop4 & 0xFFFF) != 0xCCAA) {
    /* A masked ROP4 goes back to the engine. */
    const BOOL r = EngBitBlt(trg, src, mask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    Record(p, std::string("EngBitBlt -> ") + (r ? "1" : "0"));
    return r;
  }
  return TRUE;
}

PLAPI BOOL WINAPI DrvCopyBits(SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                              POINTL *pptlSrc) {
  Pdev *p = PdevOf(dst->iType == STYPE_DEVICE ? dst : src);
  Record(p, "DrvCopyBits " + Surf(dst) + " src=" + Surf(src) + " clip=" + Clip(pco) + " " + Xlate(pxlo) + " " +
                Rect(prclDest) + " from=" + Point(pptlSrc));
  /* Reading the device gives white. */
  if (src && src->iType == STYPE_DEVICE && dst && dst->iType == STYPE_BITMAP) return EngEraseSurface(dst, prclDest, 0xFFFFFF);
  return TRUE;
}

PLAPI BOOL WINAPI DrvStretchBlt(SURFOBJ *dst, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask,
                                ULONG iMode) {
  Record(PdevOf(dst), "DrvStretchBlt " + Surf(dst) + " src=" + Surf(src) + " mask=" + Surf(mask) + " clip=" +
                          Clip(pco) + " " + Xlate(pxlo) + " " + Rect(prclDest) + " from=" + Rect(prclSrc) +
                          " mpt=" + Point(pptlMask) + " mode=" + std::to_string(iMode));
  return TRUE;
}

PLAPI BOOL WINAPI DrvStretchBltROP(SURFOBJ *dst, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                   COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask,
                                   ULONG iMode, BRUSHOBJ *pbo, DWORD rop4) {
  Record(PdevOf(dst), "DrvStretchBltROP " + Surf(dst) + " src=" + Surf(src) + " mask=" + Surf(mask) + " clip=" +
                          Clip(pco) + " " + Xlate(pxlo) + " " + Rect(prclDest) + " from=" + Rect(prclSrc) +
                          " mpt=" + Point(pptlMask) + " mode=" + std::to_string(iMode) + " brush=" + Brush(pbo) +
                          " rop4=" + Hex(rop4 & 0xFFFF));
  return TRUE;
}

PLAPI BOOL WINAPI DrvTextOut(SURFOBJ *pso, STROBJ *str, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *extra, RECTL *opaque,
                             BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *org, MIX mix) {
  Pdev *p = PdevOf(pso);
  if (!str || !pfo) return FALSE;
  const IFIMETRICS *ifi = FONTOBJ_pifi(pfo);
  std::string face = ifi ? Wide(reinterpret_cast<LPCWSTR>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFamilyName))
                         : std::string("-");
  std::string extras;
  for (RECTL *r = extra; r && (r->left || r->top || r->right || r->bottom); ++r) extras += Rect(r);
  std::string text = str->pwszOrg ? Wide(std::u16string(str->pwszOrg, str->cGlyphs).c_str()) : std::string("-");
  Record(p, "DrvTextOut clip=" + Clip(pco) + " str(" + std::to_string(str->cGlyphs) + "," + Hex(str->flAccel) + "," +
                std::to_string(str->ulCharInc) + "," + Rect(&str->rclBkGround) + ",\"" + text + "\") font(#" +
                std::to_string(Number(gFontIds, pfo->iUniq)) + "," + Hex(pfo->flFontType) + "," +
                std::to_string(pfo->cxMax) + "," + face + ") extra=" + (extras.empty() ? "-" : extras) +
                " opaque=" + Rect(opaque) + " fore=" + Brush(fore) + " back=" + Brush(back) + " org=" + Point(org) +
                " mix=" + Hex(mix) + Glyphs(str, pfo));
  return TRUE;
}

PLAPI BOOL WINAPI DrvStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                POINTL *pptlBrushOrg, LINEATTRS *la, MIX mix) {
  Record(PdevOf(pso), "DrvStrokePath " + PathText(ppo) + " clip=" + Clip(pco) + " xform=" + (pxo ? "set" : "-") +
                          " brush=" + Brush(pbo) + " org=" + Point(pptlBrushOrg) + " " + Line(la) + " mix=" + Hex(mix));
  return TRUE;
}

PLAPI BOOL WINAPI DrvFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                              FLONG fl) {
  Record(PdevOf(pso), "DrvFillPath " + PathText(ppo) + " clip=" + Clip(pco) + " brush=" + Brush(pbo) + " org=" +
                          Point(pptlBrushOrg) + " mix=" + Hex(mix) + " fill=" + std::to_string(fl));
  return TRUE;
}

PLAPI BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *stroke,
                                       LINEATTRS *la, BRUSHOBJ *fill, POINTL *pptlBrushOrg, MIX mix, FLONG fl) {
  Record(PdevOf(pso), "DrvStrokeAndFillPath " + PathText(ppo) + " clip=" + Clip(pco) + " xform=" +
                          (pxo ? "set" : "-") + " stroke=" + Brush(stroke) + " " + Line(la) + " fill=" + Brush(fill) +
                          " org=" + Point(pptlBrushOrg) + " mix=" + Hex(mix) + " mode=" + std::to_string(fl));
  return TRUE;
}

PLAPI ULONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ *) { return FO_GLYPHBITS; }

/* No device fonts: the font queries answer nothing. */
PLAPI PIFIMETRICS WINAPI DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *pid) {
  if (pid) *pid = 0;
  return nullptr;
}
PLAPI PVOID WINAPI DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *pid) {
  if (pid) *pid = 0;
  return nullptr;
}
PLAPI LONG WINAPI DrvQueryFontData(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG) { return -1; }
PLAPI BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG) { return FALSE; }

/* ---- the driver ---- */

PLAPI BOOL WINAPI DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
  Record(nullptr, "DrvEnableDriver " + Hex(iEngineVersion));
  /* The table of a printer driver's rendering library, in its order. */
  static DRVFN table[] = {
      {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&DrvEnablePDEV)},
      {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&DrvResetPDEV)},
      {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&DrvCompletePDEV)},
      {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DrvDisablePDEV)},
      {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&DrvEnableSurface)},
      {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DrvDisableSurface)},
      {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&DrvBitBlt)},
      {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&DrvStretchBlt)},
      {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&DrvCopyBits)},
      {INDEX_DrvTextOut, reinterpret_cast<PFN>(&DrvTextOut)},
      {INDEX_DrvQueryFont, reinterpret_cast<PFN>(&DrvQueryFont)},
      {INDEX_DrvQueryFontTree, reinterpret_cast<PFN>(&DrvQueryFontTree)},
      {INDEX_DrvQueryFontData, reinterpret_cast<PFN>(&DrvQueryFontData)},
      {INDEX_DrvQueryAdvanceWidths, reinterpret_cast<PFN>(&DrvQueryAdvanceWidths)},
      {INDEX_DrvSendPage, reinterpret_cast<PFN>(&DrvSendPage)},
      {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&DrvStrokePath)},
      {INDEX_DrvFillPath, reinterpret_cast<PFN>(&DrvFillPath)},
      {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&DrvStrokeAndFillPath)},
      {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&DrvRealizeBrush)},
      {INDEX_DrvStartPage, reinterpret_cast<PFN>(&DrvStartPage)},
      {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&DrvStartDoc)},
      {INDEX_DrvEscape, reinterpret_cast<PFN>(&DrvEscape)},
      {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&DrvEndDoc)},
      {INDEX_DrvGetGlyphMode, reinterpret_cast<PFN>(&DrvGetGlyphMode)},
      {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(&DrvStretchBltROP)},
  };
  return ddimod::EnableDriver(iEngineVersion, cj, pded, table);
}

PLAPI BOOL WINAPI DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD cb, PDWORD needed) {
  Record(nullptr, "DrvQueryDriverInfo " + std::to_string(mode));
  return ddimod::QueryDriverInfo(mode, buffer, cb, needed);
}

PLAPI void WINAPI DrvDisableDriver(void) { Record(nullptr, "DrvDisableDriver"); }
