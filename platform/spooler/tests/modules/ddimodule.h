/*
 * ddimodule.h - what every rendering module of the tests and benchmarks
 * answers alike: DrvEnableDriver handing out its function table,
 * DrvQueryDriverInfo saying it runs in user mode, and DrvEnablePDEV's
 * device of an A4 page at 300 dpi and 24 bits (PAL_BGR).
 */
#ifndef TSTMODULES_DDIMODULE_H
#define TSTMODULES_DDIMODULE_H

#include <stddef.h>

#include <algorithm>
#include <cstring>

#include "kernel32.h"
#include "winddi.h"
#include "winerror.h"

namespace ddimod {

/* DrvEnableDriver: the table for an engine of the NT5 interface or later;
 * FALSE with ERROR_BAD_DRIVER_LEVEL otherwise. */
template <size_t N>
BOOL EnableDriver(ULONG engineVersion, ULONG cj, DRVENABLEDATA *pded, DRVFN (&table)[N]) {
  if (engineVersion < DDI_DRIVER_VERSION_NT5 || cj < sizeof(DRVENABLEDATA) || !pded) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = ULONG(N);
  pded->pdrvfn = table;
  return TRUE;
}

/* DrvQueryDriverInfo(DRVQUERY_USERMODE): the DWORD 1. */
inline BOOL QueryDriverInfo(DWORD mode, PVOID buffer, DWORD cb, PDWORD needed) {
  if (mode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (needed) *needed = 4;
  if (!buffer || cb < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *static_cast<DWORD *>(buffer) = 1;
  return TRUE;
}

/* The A4 device's GDIINFO and DEVINFO, copied out as far as the engine's
 * buffers go; the DEVINFO's palette is `palette`, its capabilities
 * `graphicsCaps`. */
inline void A4Device(ULONG cjCaps, ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HPALETTE palette,
                     FLONG graphicsCaps) {
  constexpr ULONG kDpi = 300;
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = 200;
  g.ulVertSize = 287;
  g.ulHorzRes = 2362;
  g.ulVertRes = 3390;
  g.cBitsPixel = 24;
  g.cPlanes = 1;
  g.ulNumColors = 0xFFFFFF;
  g.ulLogPixelsX = g.ulLogPixelsY = kDpi;
  g.flTextCaps = 0x19F7;
  g.ulAspectX = g.ulAspectY = kDpi;
  g.ulAspectXY = kDpi * 1414 / 1000;
  g.xStyleStep = g.yStyleStep = 1;
  g.denStyleStep = kDpi / 25;
  g.ptlPhysOffset = POINTL{59, 59};
  g.szlPhysSize = SIZEL{2480, 3508};
  std::memcpy(pdevcaps, &g, std::min<size_t>(cjCaps, sizeof g));
  DEVINFO d{};
  d.flGraphicsCaps = graphicsCaps;
  d.iDitherFormat = BMF_24BPP;
  d.hpalDefault = palette;
  std::memcpy(pdi, &d, std::min<size_t>(cjDevInfo, sizeof d));
}

}  // namespace ddimod

#endif /* TSTMODULES_DDIMODULE_H */
