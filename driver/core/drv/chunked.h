/*
 * chunked.h - binary printer values kept in numbered chunks.
 *
 * One logical value of `size` bytes is a REG_DWORD size value and the
 * REG_BINARY chunks <Name>1 .. <Name>N of at most 768 bytes each, N at
 * most 99 (76032 bytes).  A write that fails part-way removes the size
 * value and the chunks it wrote, so that readers fail and fall back to
 * their defaults instead of reading a mix of old and new data.
 */
#ifndef PDRV_CORE_CHUNKED_H
#define PDRV_CORE_CHUNKED_H

#include "wintypes.h"

namespace pdrv {

inline constexpr DWORD kChunkBytes = 768;   /* bytes of a full chunk     */
inline constexpr DWORD kMaxChunks = 99;     /* chunks of one value       */
inline constexpr DWORD kMaxChunkedBytes = kChunkBytes * kMaxChunks; /* 76032 */

/* The kinds of the fixed value table. */
enum ChunkedKind : int {
  kKindFontSubTable = 0,    /* FontSubTableSize, FontSubTable          */
  kKindSysTTFontList = 1,   /* SysTTFontListSize, SysTTFontList        */
  kKindPrinterData = 2,     /* PrinterDataSize, PrinterData            */
  kKindUserSettingInfo = 3, /* UserSettingInfoSize, UserSettingInfo    */
  kKindPaperMargins = 4,    /* PaperMarginArraySize, PaperMarginArray  */
};

/* store_WriteChunkedValue: the size value, then the chunks.  A size of 0
 * writes the size value alone.  0 for more than 99 chunks (nothing
 * written) or a failed write (what this call wrote is removed). */
BOOL store_WriteChunkedValue(HANDLE printer, const BYTE *data, DWORD size, const WCHAR *name, const WCHAR *sizeName);
/* store_ReadChunkedValue: a new block (*buffer, *size bytes; GlobalFree).
 * 0 for a missing size value or chunk, a chunk stored longer than its
 * slice, more than 99 chunks or no memory. */
BOOL store_ReadChunkedValue(HANDLE printer, BYTE **buffer, DWORD *size, const WCHAR *name, const WCHAR *sizeName);

/* The kinded forms.  store_ReadChunkedKind with a null buffer reports the
 * stored size in *size; with a buffer it reads when the stored size fits
 * *size and sets *size to the bytes read.  A missing or zero size fails. */
BOOL store_WriteChunkedKind(HANDLE printer, const BYTE *data, DWORD size, int kind);
BOOL store_ReadChunkedKind(HANDLE printer, int kind, BYTE *buffer, DWORD *size);
/* Deletes chunks 1..n then the size value; 1 also when there is none. */
BOOL store_DeleteChunkedKind(HANDLE printer, int kind);

}  // namespace pdrv

#endif /* PDRV_CORE_CHUNKED_H */
