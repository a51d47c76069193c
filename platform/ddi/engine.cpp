/*
 * engine.cpp - the graphics engine's services for printer drivers:
 * devices and surfaces (EngCreateDeviceSurface, EngCreateBitmap,
 * EngAssociateSurface), palettes, memory, resources, glyph sets, and the
 * engine's own drawing (EngEraseSurface, EngBitBlt, EngStretchBltROP),
 * which runs gdi32's blit core on bitmap surfaces and, on a device
 * surface, on a copy of the rectangle read with the driver's DrvCopyBits
 * and written back with it.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine.h"

namespace pl::ddi {

namespace {

std::mutex gLock;                                      /* guards the tables     */
std::map<uintptr_t, std::unique_ptr<EngDevice>> gDevices;
std::map<uintptr_t, std::unique_ptr<SurfaceState>> gSurfaces;
std::map<uintptr_t, EngPalette> gPalettes;
uintptr_t gNext = 0x1000;                              /* next handle (step 8)  */

uintptr_t NextHandle() { return gNext += 8; }

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

/* A GDI surface over a SURFOBJ's bits (no copy). */
gdi::Surface ViewOf(const SURFOBJ &so) {
  gdi::Surface s;
  s.w = so.sizlBitmap.cx;
  s.h = so.sizlBitmap.cy;
  s.bpp = BppOf(so.iBitmapFormat);
  s.stride = so.lDelta;
  s.bits = static_cast<BYTE *>(so.pvScan0);
  if (const SurfaceState *st = Of(&so); st && st->pixels) s.table = st->pixels->table;
  else if (s.bpp == 1) s.table = gdi::MonoPalette();
  else if (s.bpp == 4) s.table = gdi::VgaPalette();
  else if (s.bpp == 8) s.table = gdi::SystemPalette();
  return s;
}

bool HasBits(const SURFOBJ *so) { return so && so->pvScan0 && so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0 && BppOf(so->iBitmapFormat); }

/* A device colour (0x00RRGGBB) as a pixel of a surface. */
uint32_t PixelOfDevice(const gdi::Surface &s, ULONG c) {
  if (s.bpp >= 24) return c & 0xFFFFFF;
  return gdi::ColorToPixel(s, ColorOfDevice(c));
}

/* The clip of a CLIPOBJ as a region (null: no clipping). */
bool ClipRegion(const CLIPOBJ *pco, gdi::Region *out) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return false;
  if (pco->iDComplexity == DC_COMPLEX) {
    if (const ClipState *c = EngClipObj::Of(pco)) {
      *out = c->region;
      return true;
    }
  }
  const RECTL &b = pco->rclBounds;
  *out = gdi::Region::FromRect(RECT{b.left, b.top, b.right, b.bottom});
  return true;
}

/* The engine's blit on bitmap surfaces (rectangles normalised). */
bool BltBitmaps(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, const CLIPOBJ *pco, XLATEOBJ *pxlo, RECT dst, RECT srcRect,
                POINTL maskPt, BRUSHOBJ *pbo, POINTL brushOrg, ROP4 rop4, POINT shift) {
  gdi::Surface t = ViewOf(*trg);
  gdi::Blt b;
  b.dst = &t;
  b.rect = RECT{dst.left - shift.x, dst.top - shift.y, dst.right - shift.x, dst.bottom - shift.y};
  b.rop4 = rop4 & 0xFFFF;
  gdi::Region clip;
  if (ClipRegion(pco, &clip)) {
    clip.Offset(-shift.x, -shift.y);
    b.clip = &clip;
  }
  /* The source rectangle in the target's format, through the translation. */
  gdi::SurfacePtr conv;
  const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
  if (src && (gdi::RopUsesSrc(fg) || gdi::RopUsesSrc(bg))) {
    if (!HasBits(src)) return false;
    gdi::Surface s = ViewOf(*src);
    const int w = srcRect.right - srcRect.left, h = srcRect.bottom - srcRect.top;
    conv = gdi::NewSurface(w, h, t.bpp, 2, &t.table);
    if (!conv) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = srcRect.left + x, sy = srcRect.top + y;
        if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) continue;
        const uint32_t v = gdi::ReadPixel(s, sx, sy);
        const ULONG dev = pxlo ? XLATEOBJ_iXlate(pxlo, v) : (s.bpp >= 24 ? v : DeviceColor(gdi::PixelToColor(s, v)));
        gdi::WritePixel(*conv, x, y, s.bpp == t.bpp && !pxlo ? v : PixelOfDevice(t, dev));
      }
    b.src = conv.get();
    b.srcRect = RECT{0, 0, w, h};
  }
  gdi::Surface m;
  if (mask && fg != bg) {
    if (!HasBits(mask) || BppOf(mask->iBitmapFormat) != 1) return false;
    m = ViewOf(*mask);
    b.mask = &m;
    b.maskOrg = POINT{maskPt.x, maskPt.y};
  }
  gdi::Pattern pat;
  if (pbo && (gdi::RopUsesPat(fg) || gdi::RopUsesPat(bg))) {
    pat.orgX = brushOrg.x - shift.x;
    pat.orgY = brushOrg.y - shift.y;
    if (pbo->iSolidColor != 0xFFFFFFFF) {
      pat.pixel = PixelOfDevice(t, pbo->iSolidColor);
    } else {
      const BrushState *br = EngBrushObj::Of(pbo);
      if (!br || !br->pattern) return false;
      const gdi::Surface &p = *br->pattern;
      pat.solid = false;
      pat.tile = gdi::NewSurface(p.w, p.h, t.bpp, 2, &t.table);
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          gdi::WritePixel(*pat.tile, x, y, PixelOfDevice(t, br->xlate.Translate(gdi::ReadPixel(p, x, y))));
    }
    b.pat = &pat;
  }
  gdi::DoBlt(b);
  ++trg->iUniq;
  return true;
}

/* EngBitBlt and EngStretchBltROP: on bitmaps directly, on a device
 * surface through a copy read and written with its DrvCopyBits. */
BOOL EngineBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
               RECT srcRect, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
  if (!trg || !prclTrg) return Fail(ERROR_INVALID_PARAMETER);
  RECT dst{std::min(prclTrg->left, prclTrg->right), std::min(prclTrg->top, prclTrg->bottom),
           std::max(prclTrg->left, prclTrg->right), std::max(prclTrg->top, prclTrg->bottom)};
  const POINTL maskPt = pptlMask ? *pptlMask : POINTL{0, 0};
  const POINTL brushOrg = pptlBrush ? *pptlBrush : POINTL{0, 0};
  if (dst.left >= dst.right || dst.top >= dst.bottom) return TRUE;
  if (HasBits(trg)) {
    return BltBitmaps(trg, src, mask, pco, pxlo, dst, srcRect, maskPt, pbo, brushOrg, rop4, POINT{0, 0}) ? TRUE
                                                                                                       : Fail(ERROR_INVALID_PARAMETER);
  }
  EngDevice *dev = DeviceOf(trg);
  auto copyBits = dev ? dev->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits) : nullptr;
  if (!copyBits || !(dev->hooks & HOOK_COPYBITS)) return Fail(ERROR_NOT_SUPPORTED);
  /* The rectangle of the device, read into a bitmap of its own. */
  const int w = dst.right - dst.left, h = dst.bottom - dst.top;
  gdi::SurfacePtr copy = gdi::NewSurface(w, h, 32);
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  BitmapSurf tmp(*copy);
  RECTL whole{0, 0, w, h};
  POINTL from{dst.left, dst.top};
  if (!copyBits(tmp.so(), trg, nullptr, nullptr, &whole, &from)) return FALSE;
  if (!BltBitmaps(tmp.so(), src, mask, pco, pxlo, dst, srcRect, maskPt, pbo, brushOrg, rop4,
                  POINT{dst.left, dst.top}))
    return Fail(ERROR_INVALID_PARAMETER);
  RECTL back{dst.left, dst.top, dst.right, dst.bottom};
  POINTL origin{0, 0};
  return copyBits(trg, tmp.so(), pco, nullptr, &back, &origin);
}

}  // namespace

/* ---- devices, surfaces, handles ---- */

ULONG BmfOf(int bpp) {
  switch (bpp) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

int BppOf(ULONG bmf) {
  switch (bmf) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

HDEV NewDevice(const DRVENABLEDATA &ded) {
  auto d = std::make_unique<EngDevice>();
  for (ULONG i = 0; i < ded.c; ++i) {
    if (ded.pdrvfn[i].iFunc < INDEX_LAST) d->table[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  }
  std::lock_guard<std::mutex> l(gLock);
  const uintptr_t h = NextHandle();
  d->hdev = gdi::HandleOf<HDEV>(h);
  gDevices.emplace(h, std::move(d));
  return gdi::HandleOf<HDEV>(h);
}

void DeleteDevice(HDEV hdev) {
  std::lock_guard<std::mutex> l(gLock);
  gDevices.erase(gdi::ValueOf(hdev));
}

EngDevice *FindDevice(HDEV hdev) {
  std::lock_guard<std::mutex> l(gLock);
  auto it = gDevices.find(gdi::ValueOf(hdev));
  return it == gDevices.end() ? nullptr : it->second.get();
}

SurfaceState *FindSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> l(gLock);
  auto it = gSurfaces.find(gdi::ValueOf(hsurf));
  return it == gSurfaces.end() ? nullptr : it->second.get();
}

EngDevice *DeviceOf(const SURFOBJ *so) {
  const SurfaceState *s = Of(so);
  return s ? FindDevice(s->hdev) : so ? FindDevice(so->hdev) : nullptr;
}

BitmapSurf::BitmapSurf(const gdi::Surface &s) {
  SURFOBJ &so = state.obj.pub;
  so.sizlBitmap = SIZEL{s.w, s.h};
  so.cjBits = ULONG(s.Bytes());
  so.pvBits = s.bits;
  so.pvScan0 = s.bits;
  so.lDelta = s.stride;
  so.iBitmapFormat = BmfOf(s.bpp);
  so.iType = STYPE_BITMAP;
  so.fjBitmap = BMF_TOPDOWN;
  state.pixels = std::make_shared<gdi::Surface>();
  state.pixels->table = s.table;
}

HPALETTE NewPalette(const EngPalette &p) {
  std::lock_guard<std::mutex> l(gLock);
  const uintptr_t h = NextHandle();
  gPalettes.emplace(h, p);
  return gdi::HandleOf<HPALETTE>(h);
}

bool DeletePalette(HPALETTE h) {
  std::lock_guard<std::mutex> l(gLock);
  return gPalettes.erase(gdi::ValueOf(h)) > 0;
}

}  // namespace pl::ddi

using namespace pl::ddi;

PLAPI HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || !BppOf(iFormatCompat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_unique<SurfaceState>();
  SURFOBJ &so = s->obj.pub;
  so.dhsurf = dhsurf;
  so.sizlBitmap = sizl;
  so.iBitmapFormat = iFormatCompat;
  so.iType = STYPE_DEVICE;
  std::lock_guard<std::mutex> l(gLock);
  const uintptr_t h = NextHandle();
  so.hsurf = pl::gdi::HandleOf<HSURF>(h);
  gSurfaces.emplace(h, std::move(s));
  return so.hsurf;
}

PLAPI HBITMAP WINAPI EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  const int bpp = BppOf(iFormat);
  pl::gdi::SurfacePtr px = bpp ? pl::gdi::NewSurface(sizl.cx, sizl.cy, bpp, 4) : nullptr;
  if (!px) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pvBits && lWidth > 0) {
    for (int y = 0; y < px->h; ++y) {
      const int srcRow = (fl & BMF_TOPDOWN) ? y : px->h - 1 - y;
      std::memcpy(px->Row(y), static_cast<BYTE *>(pvBits) + size_t(srcRow) * size_t(lWidth),
                  std::min<size_t>(size_t(lWidth), size_t(px->stride)));
    }
  }
  auto s = std::make_unique<SurfaceState>();
  SURFOBJ &so = s->obj.pub;
  so.sizlBitmap = sizl;
  so.cjBits = ULONG(px->Bytes());
  so.pvBits = so.pvScan0 = px->bits;
  so.lDelta = px->stride;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = BMF_TOPDOWN;
  s->pixels = px;
  std::lock_guard<std::mutex> l(gLock);
  const uintptr_t h = NextHandle();
  so.hsurf = pl::gdi::HandleOf<HSURF>(h);
  gSurfaces.emplace(h, std::move(s));
  return pl::gdi::HandleOf<HBITMAP>(h);
}

PLAPI BOOL WINAPI EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  SurfaceState *s = FindSurface(hsurf);
  EngDevice *d = FindDevice(hdev);
  if (!s || !d) return Fail(ERROR_INVALID_HANDLE);
  s->hdev = hdev;
  s->hooks = flHooks;
  s->obj.pub.hdev = hdev;
  s->obj.pub.dhpdev = d->dhpdev;
  d->surface = hsurf;
  d->hooks = flHooks;
  return TRUE;
}

PLAPI BOOL WINAPI EngDeleteSurface(HSURF hsurf) {
  std::unique_ptr<SurfaceState> gone;
  std::lock_guard<std::mutex> l(gLock);
  auto it = gSurfaces.find(pl::gdi::ValueOf(hsurf));
  if (it == gSurfaces.end()) return Fail(ERROR_INVALID_HANDLE);
  gone = std::move(it->second);
  gSurfaces.erase(it);
  for (auto &[h, d] : gDevices)
    if (d->surface == hsurf) d->surface = nullptr;
  return TRUE;
}

PLAPI SURFOBJ *WINAPI EngLockSurface(HSURF hsurf) {
  SurfaceState *s = FindSurface(hsurf);
  return s ? &s->obj.pub : nullptr;
}

PLAPI void WINAPI EngUnlockSurface(SURFOBJ *) {}

PLAPI HPALETTE WINAPI EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                       FLONG flBlue) {
  EngPalette p;
  p.mode = iMode;
  switch (iMode) {
    case PAL_INDEXED:
      if (!pulColors || cColors == 0 || cColors > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p.colors.assign(pulColors, pulColors + cColors);
      break;
    case PAL_BITFIELDS:
      if (!flRed || !flGreen || !flBlue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p.masks[0] = flRed;
      p.masks[1] = flGreen;
      p.masks[2] = flBlue;
      break;
    case PAL_RGB:
    case PAL_BGR: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  return NewPalette(p);
}

PLAPI BOOL WINAPI EngDeletePalette(HPALETTE hpal) { return DeletePalette(hpal) ? TRUE : Fail(ERROR_INVALID_HANDLE); }

PLAPI BOOL WINAPI EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor) {
  if (!pso || !prcl || !HasBits(pso)) return Fail(ERROR_INVALID_PARAMETER);
  pl::gdi::Surface t = ViewOf(*pso);
  pl::gdi::Pattern pat;
  pat.pixel = iColor == 0xFFFFFFFF ? pl::gdi::ColorToPixel(t, RGB(255, 255, 255)) : PixelOfDevice(t, iColor);
  pl::gdi::Blt b;
  b.dst = &t;
  b.rect = RECT{prcl->left, prcl->top, prcl->right, prcl->bottom};
  b.pat = &pat;
  b.rop4 = 0xF0F0;
  pl::gdi::DoBlt(b);
  ++pso->iUniq;
  return TRUE;
}

PLAPI BOOL WINAPI EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                            RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                            ROP4 rop4) {
  if (!prclTrg) return Fail(ERROR_INVALID_PARAMETER);
  const LONG w = std::abs(prclTrg->right - prclTrg->left), h = std::abs(prclTrg->bottom - prclTrg->top);
  const POINTL s = pptlSrc ? *pptlSrc : POINTL{0, 0};
  return EngineBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, RECT{s.x, s.y, s.x + w, s.y + h}, pptlMask, pbo,
                   pptlBrush, rop4);
}

PLAPI BOOL WINAPI EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                   COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask,
                                   ULONG, BRUSHOBJ *pbo, DWORD rop4) {
  if (!prclDest) return Fail(ERROR_INVALID_PARAMETER);
  RECT src{};
  if (prclSrc) src = RECT{prclSrc->left, prclSrc->top, prclSrc->right, prclSrc->bottom};
  if (src.right - src.left == prclDest->right - prclDest->left && src.bottom - src.top == prclDest->bottom - prclDest->top) {
    return EngineBlt(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, src, pptlMask, pbo, nullptr, ROP4(rop4));
  }
  /* Stretched: the source scaled to the destination's size first. */
  if (!HasBits(psoSrc)) return Fail(ERROR_INVALID_PARAMETER);
  pl::gdi::Surface s = ViewOf(*psoSrc);
  const int dw = std::abs(prclDest->right - prclDest->left), dh = std::abs(prclDest->bottom - prclDest->top);
  pl::gdi::SurfacePtr scaled = pl::gdi::NewSurface(dw, dh, s.bpp, 2, &s.table);
  if (!scaled) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  pl::gdi::Blt b;
  b.dst = scaled.get();
  b.rect = RECT{0, 0, dw, dh};
  b.src = &s;
  b.srcRect = RECT{std::min(src.left, src.right), std::min(src.top, src.bottom), std::max(src.left, src.right),
                   std::max(src.top, src.bottom)};
  b.mirrorX = (src.right < src.left) != (prclDest->right < prclDest->left);
  b.mirrorY = (src.bottom < src.top) != (prclDest->bottom < prclDest->top);
  pl::gdi::DoBlt(b);
  BitmapSurf tmp(*scaled);
  return EngineBlt(psoDest, tmp.so(), psoMask, pco, pxlo, prclDest, RECT{0, 0, dw, dh}, pptlMask, pbo, nullptr,
                   ROP4(rop4));
}

PLAPI PVOID WINAPI EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG) {
  if (cjMemSize == 0) return nullptr;
  return (Flags & FL_ZERO_MEMORY) ? calloc(1, cjMemSize) : malloc(cjMemSize);
}

PLAPI void WINAPI EngFreeMem(PVOID pv) { free(pv); }

PLAPI PVOID WINAPI EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
  HMODULE mod = static_cast<HMODULE>(h);
  HRSRC r = FindResourceW(mod, MAKEINTRESOURCEW(iName), MAKEINTRESOURCEW(iType));
  HGLOBAL g = r ? LoadResource(mod, r) : nullptr;
  void *p = g ? LockResource(g) : nullptr;
  if (pulSize) *pulSize = p ? SizeofResource(mod, r) : 0;
  return p;
}

PLAPI FD_GLYPHSET *WINAPI EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  if (cChars <= 0 || cChars > 256 || nFirstChar < 0 || nFirstChar + cChars > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const UINT cp = nCodePage == 0 ? GetACP() : UINT(nCodePage);
  /* Each byte that stands for a character alone, by its character. */
  std::vector<std::pair<WCHAR, HGLYPH>> chars;
  for (int i = 0; i < cChars; ++i) {
    const char b = char(nFirstChar + i);
    WCHAR wc = 0;
    if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &b, 1, &wc, 1) == 1) chars.emplace_back(wc, HGLYPH(nFirstChar + i));
  }
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              chars.end());
  std::vector<std::pair<size_t, size_t>> runs; /* first index, count */
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!runs.empty() && chars[i].first == chars[i - 1].first + 1) ++runs.back().second;
    else runs.emplace_back(i, 1);
  }
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * std::max<size_t>(runs.size(), 1);
  const size_t bytes = head + sizeof(HGLYPH) * chars.size();
  auto *gs = static_cast<FD_GLYPHSET *>(EngAllocMem(FL_ZERO_MEMORY, ULONG(bytes), 0));
  if (!gs) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  gs->cjThis = ULONG(bytes);
  gs->flAccel = GS_8BIT_HANDLES;
  gs->cGlyphsSupported = ULONG(chars.size());
  gs->cRuns = ULONG(runs.size());
  auto *handles = reinterpret_cast<HGLYPH *>(reinterpret_cast<BYTE *>(gs) + head);
  for (size_t r = 0; r < runs.size(); ++r) {
    WCRUN &run = gs->awcrun[r];
    run.wcLow = chars[runs[r].first].first;
    run.cGlyphs = USHORT(runs[r].second);
    run.phg = handles + runs[r].first;
    for (size_t k = 0; k < runs[r].second; ++k) run.phg[k] = chars[runs[r].first + k].second;
  }
  return gs;
}
