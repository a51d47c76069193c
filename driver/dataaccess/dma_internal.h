/*
 * dma_internal.h - what the data-access library's modules share: the
 * item description by DMAID and the bounded text conversions.
 */
#ifndef PDRV_DMA_INTERNAL_H
#define PDRV_DMA_INTERNAL_H

#include "dataaccess.h"
#include "dma_map.h"
#include "settings_items.h"

namespace pdrv {

/* Largest text item of the table in UTF-16 units, the zero included;
 * local work copies of texts are this big. */
inline constexpr DWORD kMaxItemUnits = 1024;

/* What the item core says about one item. */
struct DmaItem {
  WORD dmaid = 0;        /* as asked                                 */
  WORD ddmid = 0;        /* mapped item                              */
  WORD stored = 0;       /* stored ItemValueType                     */
  WORD shown = 0;        /* the type shown (interface or stored)     */
  DWORD natural = 0;     /* natural size of the stored type          */
  DWORD capacity = 0;    /* room of a text or LOGFONT                */
  BYTE *address = nullptr; /* the item's bytes in the caller's block  */
};

/* Maps `dmaid` and describes its item with the context's blocks:
 * 1 done, -1 unmapped, -10 the core cannot describe it (missing block). */
int dma_Describe(DmaContext *ctx, WORD dmaid, DmaItem *item);

/* Converts `n` bytes of ANSI (CP_ACP) text into at most `cap` units at
 * `out` (no zero added); answers the units, or -1 on failure (too long
 * included).  With out null, only counts. */
int dma_AnsiToWide(const char *text, int n, WCHAR *out, int cap);
/* Converts `n` units into at most `cap` bytes of ANSI text (no zero
 * added); the bytes, or -1.  With out null, only counts. */
int dma_WideToAnsi(const WCHAR *text, int n, char *out, int cap);

/* Length of the narrow text at `p` within `max` bytes (max when no zero). */
DWORD dma_NarrowLength(const char *p, DWORD max);
/* Copies the UTF-16 text at block address `p` (possibly unaligned) into
 * `out`: the units before its zero within `maxUnits`; answers them. */
DWORD dma_LoadText(const BYTE *p, DWORD maxUnits, WCHAR *out);

/* The ANSI code page's longest character in bytes (1 when unknown). */
DWORD dma_MaxCharBytes();

/* Reads a numeric item into *value (zero-extended); core code. */
UINT dma_ReadNumber(DmaContext *ctx, WORD ddmid, DWORD *value);

/* One list kind: its entry size, field table, name row and list. */
struct DmaKind {
  int kind;                        /* 2-6                                  */
  DWORD size;                      /* entry size                           */
  const RecordField *rows;         /* fields moved (kind 4: the margins)   */
  int rowCount;                    /* rows                                 */
  const RecordField *nameRow;      /* the name field, or null (kind 5, 6)  */
  DmaEntryList DmaContext::*list;  /* where the list lives (null: kind 6)  */
  int notFound;                    /* status of a missing entry            */
};
/* The kind's description, or null for another kind. */
const DmaKind *dma_FindKind(int kind);

}  // namespace pdrv

#endif /* PDRV_DMA_INTERNAL_H */
