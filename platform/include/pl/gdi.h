/*
 * pl/gdi.h - what the layer tells of its GDI objects (gdi32.h).
 */
#ifndef PL_GDI_H
#define PL_GDI_H

#include "../wintypes.h"

namespace pl {

/* The number of live GDI objects of this process (DCs, palettes,
 * bitmaps, icons): tests check that nothing is left behind. */
PL_INTERNAL DWORD GdiObjectCount();

}  // namespace pl

#endif /* PL_GDI_H */
