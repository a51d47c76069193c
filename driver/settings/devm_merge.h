/*
 * devm_merge.h - the merge of an application's DEVMODE into the driver's
 * own, and the paper resolution that keeps dmFormName, dmPaperSize,
 * dmPaperLength and dmPaperWidth consistent.
 *
 * The application's DEVMODE is never written and never read past its
 * declared length (dmSize + dmDriverExtra): the merge works on a copy in
 * a zeroed SettingsBlock, and takes the driver's private part over only
 * when that length covers it (1576 bytes) and its header is the
 * driver's.
 */
#ifndef PDRV_DEVM_MERGE_H
#define PDRV_DEVM_MERGE_H

#include "driver_context.h"
#include "gdi/structs.h"
#include "paper_match.h"

namespace pdrv {

/* Smallest dmSize the merge takes anything from. */
inline constexpr WORD kMergeMinDmSize = 188;

/* devm_Merge: merges `input` into `output` without the DME rules.
 * `operation` (2 or 16) goes to the value checks.  TRUE on success; 1
 * also for a null input or a dmSize below 188 (nothing merged); 0 for a
 * null output or PrinterDataBlock, or when a step fails. */
int devm_Merge(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData, HANDLE printer,
               int operation);
/* devm_MergeWithLog: the same with the model configuration's DME rules
 * (when the context has its section) and trace dumps of the input and
 * the output. */
int devm_MergeWithLog(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData,
                      HANDLE printer, int operation);
/* devm_SyncFormName: makes dmFormName match dmPaperSize and resolves the
 * paper of `devmode`. */
BOOL devm_SyncFormName(DriverContext *context, HANDLE printer, DEVMODEW *devmode, BYTE *printerData);
/* devm_ApplyPaper: resolves the paper fields of `paper` under `fields`
 * and writes the result into `destination` (into `paper` when null).  A
 * failed resolution leaves a destination unchanged (TRUE); without one
 * the printer's own paper is taken. */
BOOL devm_ApplyPaper(DriverContext *context, DEVMODEW *destination, DEVMODEW *paper, BYTE *printerData,
                     HANDLE printer, DWORD fields);
/* devm_ChoosePaper: the paper decision for `in` under `fields`; TRUE
 * with *out, FALSE when nothing fits.  `devmode` serves the item reads. */
BOOL devm_ChoosePaper(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                      const PaperChoice *in, PaperChoice *out, DWORD fields, BOOL dimensionFlag);
/* The two searches of devm_ChoosePaper.  `byName`/`byNumber` say which
 * criteria the caller has. */
BOOL devm_FindFormByNameOrNumber(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData,
                                 HANDLE printer, const PaperChoice *in, BOOL byName, PaperChoice *out);
BOOL devm_FindFormBySize(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                         const PaperChoice *in, BOOL byNumber, BOOL byName, PaperChoice *out);

}  // namespace pdrv

#endif /* PDRV_DEVM_MERGE_H */
