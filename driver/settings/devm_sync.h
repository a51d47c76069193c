/*
 * devm_sync.h - keeping the public DEVMODE fields in step with the
 * driver's private items (colour, print quality, TrueType mode, input
 * tray, scaling and paper dimensions) and their dmFields bits, and the
 * header and public-field checks the merge makes.
 *
 * Every rule reads and writes through the item access (item_access.h)
 * and answers TRUE when all its reads and writes succeed, FALSE
 * otherwise (a failed rule may already have written some items).
 */
#ifndef PDRV_DEVM_SYNC_H
#define PDRV_DEVM_SYNC_H

#include "defaults.h" /* devm_CheckItemValue and its operations kOpCheck, kOpCheckAny */
#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* Direction of devm_SyncTrueTypeOption that takes dmTTOption over. */
inline constexpr int kTrueTypeFromPublic = 17;

/* DM_SCALE set when flag item 1324 reads 1, cleared otherwise. */
BOOL devm_SyncScaleField(DEVMODEW *devmode);
/* DM_PAPERLENGTH | DM_PAPERWIDTH set when flag item 1331 reads 1. */
BOOL devm_SyncPaperDimFields(DEVMODEW *devmode);
/* Item 273 from items 274-285 under flag item 1314. */
BOOL devm_SyncItem273(DEVMODEW *devmode, BYTE *printerData);
/* Copies item `source` into `target` (in the target's type and size)
 * unless item 457 reads 0 or 2 or the source holds `skip`. */
BOOL devm_CopyItemUnless(DEVMODEW *devmode, BYTE *printerData, INT32 skip, WORD source, WORD target);
/* devm_CopyItemUnless(skip 258, 265 -> 13). */
BOOL devm_SyncDefaultSource(DEVMODEW *devmode, BYTE *printerData);
/* dmColor of items 345 and 270: 1 when both are 1, else 2.  TRUE. */
BOOL devm_ColorFromModes(WORD type345, WORD type270, const void *value345, const void *value270, SHORT *colour);
/* Item 270 forced to 1 when item 5202 reads 1; dmColor from 345 and 270;
 * DM_COLOR set. */
BOOL devm_SyncColor(DEVMODEW *devmode, BYTE *printerData);
/* Direction 17: item 292 from dmTTOption; else dmTTOption from 292. */
BOOL devm_SyncTrueTypeOption(DEVMODEW *devmode, BYTE *printerData, int direction);
/* dmICMMethod 2 when item 293 is 3, else 1; DM_ICMMETHOD set. */
BOOL devm_SyncIcmMethod(DEVMODEW *devmode, BYTE *printerData);
/* Items 8, 9, 10 and 19 from the printer's own DEVMODE (GetPrinterW
 * level 2, copied into a zeroed SettingsBlock first, at most
 * dmSize + dmDriverExtra bytes).  Stops at the first failure. */
BOOL devm_CopyPaperFromPrinter(DriverContext *context, DEVMODEW *target, BYTE *printerData, HANDLE printer);
/* Items 22-25 are invalid in a DEVMODE of dmSize 211 or less; items 12,
 * 13, 16, 7, 17, 22, 15, 11, 18, 23 answer devm_CheckItemValue; every
 * other item is valid (1). */
int devm_CheckPublicField(DriverContext *context, DEVMODEW *devmode, BYTE *printerData, WORD ddmid, int operation);
/* 1 when items 2, 4, 5, 258 and 259 pass devm_CheckItemValue (operation
 * 2), in this order; 0 at the first failure or for a null DEVMODE. */
int devm_CheckHeader(DriverContext *context, DEVMODEW *devmode, BYTE *printerData);
/* Print quality from `source` into `target`: operation 2 item 14 when it
 * is one of the model's options, operation 16 a positive dmPrintQuality
 * as dmPrintQuality and dmYResolution; then DM_PRINTQUALITY |
 * DM_YRESOLUTION.  Nothing to take over: TRUE.  Other operations FALSE. */
BOOL devm_CopyPrintQuality(DriverContext *context, DEVMODEW *target, DEVMODEW *source, BYTE *printerData,
                           int operation);

/* ddm_GetUserSizeFlag: item 5200; 0 when the read fails or an argument
 * is null. */
INT32 ddm_GetUserSizeFlag(const DEVMODEW *devmode, const BYTE *printerData);
/* ddm_SyncUserPaperSize: direction 0 copies 1864 -> dmPaperLength and
 * 1863 -> dmPaperWidth, direction 1 the other way.  TRUE when all four
 * calls succeed; FALSE for another direction or a null block. */
BOOL ddm_SyncUserPaperSize(int direction, DEVMODEW *devmode, BYTE *printerData);

}  // namespace pdrv

#endif /* PDRV_DEVM_SYNC_H */
