/*
 * transfer.h - the settings hand-over sections and the transfer file.
 *
 * A job's ExtensionBlock, its opaque TMB data and its fax destination
 * list travel between the property sheets, applications and the
 * document-start handler as sections: an NDEV001 section (24-byte header,
 * version 21048, then the ExtensionBlock), a TMBINFO section (20-byte
 * header, then the TMB data) and optionally a fax list (tag "DFAX001",
 * 1442-byte header, 742 bytes per destination), which ends the data.
 * The transfer file holds the three in that order.
 *
 * Section parsers take a cursor (pointer and remaining byte count) and
 * advance it past what they consumed; every bound is checked before a
 * byte is read, in 64-bit arithmetic.  Buffers handed out are GlobalAlloc
 * blocks (zero-filled) that the caller frees with GlobalFree.  A transfer
 * file is only read or written at a path store_IsSafeSettingsPath accepts;
 * a refused path fails like a missing file.
 */
#ifndef PDRV_CORE_TRANSFER_H
#define PDRV_CORE_TRANSFER_H

#include "records.h"

namespace pdrv {

/* Fills a 3976-byte ExtensionBlock with a printer's defaults; 1 or 0. */
typedef BOOL (*FillDefaultExtension)(HANDLE printer, BYTE *extensionBlock);

/* store_ParseDevSection: an NDEV001 section at *cursor into the 3976-byte
 * `extensionBlock`.  The header must be there (24 bytes), carry the tag,
 * a version of at most 21048 and a length within the remaining bytes.  A
 * version below 21048 is laid over the printer's defaults (`fill` with
 * `printer`; refused when either is null).  At most 3976 bytes of data
 * are copied, the rest of a longer section skipped; the block's version
 * word becomes 21048.  Answers 1 and advances by 24 + length, or 0 with
 * the cursor and (unless the defaults were filled) the block unchanged. */
BOOL store_ParseDevSection(const BYTE **cursor, DWORD *remaining, BYTE *extensionBlock, HANDLE printer,
                           FillDefaultExtension fill);

/* store_ParseTmbSection: a TMBINFO section: *data a copy of its data
 * (null for length 0) and *length its length.  Answers 1 and advances by
 * 20 + length; 0 for a short header, wrong tag, a length beyond the
 * remaining bytes or no memory. */
BOOL store_ParseTmbSection(const BYTE **cursor, DWORD *remaining, BYTE **data, DWORD *length);

/* store_ParseFaxSection: a fax list that fills the remaining bytes
 * exactly: tag "DFAX001", at most 86 destinations, 1442 + 742 * count
 * bytes.  *list gets a copy.  Answers 1 and advances to the end, else 0. */
BOOL store_ParseFaxSection(const BYTE **cursor, DWORD *remaining, BYTE **list);

/* Results of store_ReadWholeFile. */
inline constexpr int kReadDone = 0;      /* *data holds the file             */
inline constexpr int kReadNoOpen = 1;    /* the file could not be opened     */
inline constexpr int kReadFailed = 2;    /* size, memory or read failure     */

/* store_ReadWholeFile: opens `path` for reading (shared read, must exist,
 * no link followed at the end) and reads it whole into a new block
 * (*size bytes; a file of 0 bytes gives a block of 1 zero byte).  The
 * path is not checked here. */
int store_ReadWholeFile(const WCHAR *path, BYTE **data, DWORD *size);

/* store_WriteTransferFile: truncates the existing file at `path`
 * (no sharing) and writes the NDEV001 header (version 21048,
 * `extensionLength`), the ExtensionBlock, the TMBINFO header with
 * `tmbLength`, the TMB data when given (given with length 0 fails) and
 * the fax list when given (`faxListLength` bytes).  Answers 1, or 0 for a
 * refused path, a missing file, a missing ExtensionBlock or a failed
 * write. */
BOOL store_WriteTransferFile(const WCHAR *path, const BYTE *faxList, WORD faxListLength, const BYTE *extensionBlock,
                             DWORD extensionLength, const BYTE *tmbData, DWORD tmbLength);

/* store_ReadTransferFile: reads the file at `path`: its NDEV001 section
 * into `extensionBlock` (version 21048 only), its TMBINFO section (copy
 * and length to *tmbData and *tmbLength when tmbData is given, which then
 * needs tmbLength) and, when `faxList` is given and bytes remain, the fax
 * list that must fill the rest exactly.  Answers 1; on failure 0 with
 * *faxList and *tmbData null and *tmbLength 0. */
BOOL store_ReadTransferFile(const WCHAR *path, BYTE **faxList, BYTE *extensionBlock, BYTE **tmbData,
                            DWORD *tmbLength);

}  // namespace pdrv

#endif /* PDRV_CORE_TRANSFER_H */
