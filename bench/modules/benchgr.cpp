/*
 * benchgr.cpp - the rendering module of the benchmarks' printer driver:
 * a device surface that hooks DrvBitBlt, whose solid fills go into a
 * 24-bit band of the page as a printer driver's renderer puts them, so a
 * fill through a printer DC and the same DrvBitBlt called directly do the
 * same work.  Not a deliverable.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "ddimodule.h"
#include "winddi.h"

namespace {

constexpr int kBandW = 2400, kBandH = 512; /* the band: pixels and rows */

std::vector<unsigned char> &Band() {
  static std::vector<unsigned char> band(size_t(kBandW) * 3 * kBandH, 0xFF);
  return band;
}

struct Pdev {
  HDEV hdev = nullptr;
  HSURF surface = nullptr;
  HPALETTE palette = nullptr;
};

}  // namespace

/* Fills prclTrg (within the band) with the brush's solid colour. */
PLAPI BOOL WINAPI DrvBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *prclTrg, POINTL *, POINTL *,
                            BRUSHOBJ *pbo, POINTL *, ROP4 rop4) {
  if (!prclTrg || !pbo || rop4 != 0xF0F0 || pbo->iSolidColor == 0xFFFFFFFF) return FALSE;
  const ULONG c = pbo->iSolidColor;
  const unsigned char px[3] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16)};
  auto &band = Band();
  const LONG l = std::max<LONG>(0, prclTrg->left), r = std::min<LONG>(kBandW, prclTrg->right);
  const LONG t = std::max<LONG>(0, prclTrg->top), b = std::min<LONG>(kBandH, prclTrg->bottom);
  for (LONG y = t; y < b; ++y) {
    unsigned char *row = band.data() + size_t(y) * kBandW * 3;
    for (LONG x = l; x < r; ++x) std::memcpy(row + x * 3, px, 3);
  }
  return TRUE;
}

PLAPI DHPDEV WINAPI DrvEnablePDEV(DEVMODEW *, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps, ULONG *pdevcaps,
                                  ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR, HANDLE) {
  if (!pdevcaps || !pdi) return nullptr;
  for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
  auto *p = new Pdev;
  p->hdev = hdev;
  p->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ddimod::A4Device(cjCaps, pdevcaps, cjDevInfo, pdi, p->palette, GCAPS_OPAQUERECT);
  return reinterpret_cast<DHPDEV>(p);
}

PLAPI void WINAPI DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Pdev *>(dhpdev)->hdev = hdev; }

PLAPI void WINAPI DrvDisablePDEV(DHPDEV dhpdev) {
  auto *p = reinterpret_cast<Pdev *>(dhpdev);
  if (p->palette) EngDeletePalette(p->palette);
  delete p;
}

PLAPI HSURF WINAPI DrvEnableSurface(DHPDEV dhpdev) {
  auto *p = reinterpret_cast<Pdev *>(dhpdev);
  p->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{2362, 3390}, BMF_24BPP);
  if (!p->surface || !EngAssociateSurface(p->surface, p->hdev, HOOK_BITBLT)) return nullptr;
  return p->surface;
}

PLAPI void WINAPI DrvDisableSurface(DHPDEV dhpdev) {
  auto *p = reinterpret_cast<Pdev *>(dhpdev);
  if (p->surface) EngDeleteSurface(p->surface);
  p->surface = nullptr;
}

PLAPI BOOL WINAPI DrvStartDoc(SURFOBJ *, LPWSTR, DWORD) { return TRUE; }
PLAPI BOOL WINAPI DrvEndDoc(SURFOBJ *, FLONG) { return TRUE; }
PLAPI BOOL WINAPI DrvStartPage(SURFOBJ *) { return TRUE; }
PLAPI BOOL WINAPI DrvSendPage(SURFOBJ *) { return TRUE; }

PLAPI BOOL WINAPI DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
  static DRVFN table[] = {
      {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&DrvEnablePDEV)},
      {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&DrvCompletePDEV)},
      {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DrvDisablePDEV)},
      {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&DrvEnableSurface)},
      {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DrvDisableSurface)},
      {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&DrvBitBlt)},
      {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&DrvStartDoc)},
      {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&DrvEndDoc)},
      {INDEX_DrvStartPage, reinterpret_cast<PFN>(&DrvStartPage)},
      {INDEX_DrvSendPage, reinterpret_cast<PFN>(&DrvSendPage)},
  };
  return ddimod::EnableDriver(iEngineVersion, cj, pded, table);
}

PLAPI BOOL WINAPI DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD cb, PDWORD needed) {
  return ddimod::QueryDriverInfo(mode, buffer, cb, needed);
}

PLAPI void WINAPI DrvDisableDriver(void) {}
