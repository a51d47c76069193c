/*
 * dma_map.h - the DmaIdMap between DMAIDs (the applications' numbers of
 * settings) and DDMIDs (the item core's).
 *
 * 14 rows, each {pair list, lowest DMAID, highest DMAID}, searched in
 * order; a pair list is a run of {DMAID, DDMID} ended by a zero DMAID,
 * 826 pairs in all.  A DMAID maps through the first row whose range holds
 * it, by that row's pairs only; a DDMID maps back to the DMAID of the
 * first pair (in row order) that names it.  Both lookups use indexes
 * derived at compile time from the rows, which answer exactly what the
 * ordered scan would.
 */
#ifndef PDRV_DMA_MAP_H
#define PDRV_DMA_MAP_H

#include "wintypes.h"

namespace pdrv {

/* One pair of a row. */
struct DmaIdPair {
  WORD dmaid; /* 0 ends the list */
  WORD ddmid;
};
/* One row of the map. */
struct DmaIdRow {
  const DmaIdPair *pairs; /* the row's pairs, ended by a zero DMAID */
  WORD lowest;            /* lowest DMAID of the row's range        */
  WORD highest;           /* highest DMAID of the row's range       */
};

inline constexpr int kDmaIdRowCount = 14;   /* rows of the map  */
inline constexpr int kDmaIdPairCount = 826; /* pairs of all rows */
extern const DmaIdRow kDmaIdMap[kDmaIdRowCount];

/* DDMID of `dmaid`, or 0 when unmapped. */
WORD dma_MapToDdmid(WORD dmaid);
/* DMAID of `ddmid` (first pair in row order), or 0 when none. */
WORD dma_MapToDmaid(WORD ddmid);

/* The protected ids 0x9001-0x9008. */
inline constexpr WORD kProtectedFirst = 0x9001;
inline constexpr WORD kProtectedLast = 0x9008;
inline constexpr bool dma_IsProtectedId(WORD dmaid) { return dmaid >= kProtectedFirst && dmaid <= kProtectedLast; }
/* Length limit of a protected id, counting the zero: 21 for 0x9005, else 13. */
inline constexpr DWORD dma_ProtectedLimit(WORD dmaid) { return dmaid == 0x9005 ? 21 : 13; }

}  // namespace pdrv

#endif /* PDRV_DMA_MAP_H */
