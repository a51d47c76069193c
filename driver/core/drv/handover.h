/*
 * handover.h - the settings hand-over kept as values: N_Dev (NDEV001
 * section, the ExtensionBlock and optionally a fax list) and TMBInfo
 * (TMBINFO section and the TMB data), as chunked printer values (kind 2)
 * or as per-user blobs (kind 3), and the two entry points that save and
 * load the hand-over through a transfer file or those values.
 *
 * An older NDEV001 section in a value is laid over the printer's
 * defaults, which the caller's `fill` provides.
 */
#ifndef PDRV_CORE_HANDOVER_H
#define PDRV_CORE_HANDOVER_H

#include "transfer.h"

namespace pdrv {

inline constexpr int kHandOverPrinter = 2; /* chunked printer values */
inline constexpr int kHandOverUser = 3;    /* per-user blobs          */

/* Per-user blob: the size value (REG_DWORD) and one REG_BINARY value. */
BOOL store_WriteUserBlob(HANDLE printer, const WCHAR *root, const BYTE *data, DWORD size, const WCHAR *name,
                         const WCHAR *sizeName);
/* Reads the size first and never copies more than that. */
BOOL store_ReadUserBlob(HANDLE printer, const WCHAR *root, BYTE **data, DWORD *size, const WCHAR *name,
                        const WCHAR *sizeName);
BOOL store_ReadFaxSendList(HANDLE printer, BYTE **list, DWORD *size);

BOOL store_WriteDevValue(HANDLE printer, const WCHAR *root, int kind, const BYTE *faxList, WORD faxListLength,
                         const BYTE *extensionBlock, DWORD extensionLength);
BOOL store_ReadDevValue(HANDLE printer, const WCHAR *root, int kind, BYTE **faxList, BYTE *extensionBlock,
                        FillDefaultExtension fill);
BOOL store_WriteTmbValue(HANDLE printer, const WCHAR *root, int kind, const BYTE *tmbData, DWORD tmbLength);
BOOL store_ReadTmbValue(HANDLE printer, const WCHAR *root, int kind, BYTE **tmbData, DWORD *tmbLength);

/* With a path the transfer file, else the values of `kind`. */
BOOL store_SaveTransferData(HANDLE printer, const WCHAR *root, const WCHAR *path, int kind, const BYTE *faxList,
                            WORD faxListLength, const BYTE *extensionBlock, const BYTE *tmbData, DWORD tmbLength);
BOOL store_LoadTransferData(HANDLE printer, const WCHAR *root, const WCHAR *path, int kind, BYTE **faxList,
                            BYTE *extensionBlock, BYTE **tmbData, DWORD *tmbLength, FillDefaultExtension fill);

}  // namespace pdrv

#endif /* PDRV_CORE_HANDOVER_H */
