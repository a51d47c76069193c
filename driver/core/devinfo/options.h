/*
 * options.h - the installed-options query of the device settings page,
 * and the paper-item and label helpers it and the property sheets use.
 *
 * The query asks the printer (its language monitor on a bidirectional
 * port, else the device library) for the values the model's option
 * queries (kind 22) name, turns each answer into a setting, matches each
 * reported tray to a tray description (the tray rules, kind 23) and
 * gives its paper, feed direction and media type.  Everything comes back
 * as OptionSetting lists (records.h) that devq_FreeOptionResult frees.
 */
#ifndef PDRV_CORE_OPTIONS_H
#define PDRV_CORE_OPTIONS_H

#include "driver_context.h"
#include "records.h"
#include "ui_services.h"

namespace pdrv {

/* A custom paper of the caller (util_GetCustomPaper): id and size. */
struct CustomPaperSize {
  WORD paperId; /* 262-266, 287-301 */
  WORD width;   /* width            */
  WORD height;  /* height           */
};

/* Device dimensions are 100 times the paper table's unit. */
inline constexpr INT32 kTrayUnitFactor = 100;
inline constexpr INT32 kTrayTolerance = 1000;  /* a paper within it matches */
inline constexpr DWORD kMaxReportedTrays = 255; /* more fails the query     */

/* devq_QueryInstalledOptions: 1 with *result (a new OptionQueryResult),
 * 0 when a step the query needs fails (everything made so far freed). */
BOOL devq_QueryInstalledOptions(HWND window, DriverContext *context, const WCHAR *port, const WCHAR *item259,
                                const WCHAR *item1, DWORD customCount, const CustomPaperSize *custom,
                                OptionQueryResult **result);
/* devq_FreeOptionResult: frees every text, every list and the result. */
void devq_FreeOptionResult(OptionQueryResult *result);

/* Tray rules (kind 23's rule list) over the group-3 answers: 1 the rules
 * hold, 0 they do not, -1 an answer is missing or cannot be compared. */
int devq_EvalTrayRules(const DddArray &rules, const OptionSetting *answers, DWORD count);

/* ---- paper items and labels ---- */

/* util_GetCustomPaper: entry 0 with every output null answers 20 in
 * *entry; entries 1-20 read width, height and name of that custom paper
 * from the PrinterDataBlock.  1 ok, 0 otherwise. */
BOOL util_GetCustomPaper(WORD *entry, const BYTE *printerData, WORD *paperId, WORD *width, WORD *height,
                         const WCHAR **name);
/* util_GetTrayItems: the paper size, direction and media items of a bin. */
BOOL util_GetTrayItems(WORD binId, WORD *paperItem, WORD *directionItem, WORD *mediaItem);
/* util_GetMediaNameItem: media types 13-17 -> items 6401-6405. */
BOOL util_GetMediaNameItem(WORD mediaType, WORD *item);
/* util_HasOptionItem: 1 when any DDMID of the zero-terminated list is an
 * installable-option item. */
BOOL util_HasOptionItem(const WORD *items);
/* util_DupDisplayText: a new copy, with `strip` its last parenthesised
 * group removed. */
BOOL util_DupDisplayText(const WCHAR *text, BOOL strip, WCHAR **copy);
/* util_JoinLabelText: label part (between the first '(' and the last ')'
 * with `inner`, else cut before the last '('), a blank unless it ends in
 * one, then the value; a new text. */
BOOL util_JoinLabelText(const WCHAR *label, const WCHAR *value, BOOL inner, WCHAR **text);
/* util_GetControlItemText: the media type item's value; for types 13-17
 * the text of its name item (*hasText 1 when not empty, *text a new
 * copy).  1 ok, 0 when the item cannot be read. */
BOOL util_GetControlItemText(const DialogContext *context, WORD item, BOOL *hasText, WCHAR **text);

/* The text measure and output util_DrawEllipsisText uses: DrawTextW of
 * user32 when it has one (looked up by name), else nothing is drawn.
 * Tests install their own. */
struct EllipsisTextOps {
  int (*drawText)(HDC dc, const WCHAR *text, int count, RECT *rect, UINT format); /* DrawTextW's contract */
};
const EllipsisTextOps *util_SetEllipsisTextOps(const EllipsisTextOps *ops);
inline constexpr UINT kDtCalcRect = 0x00000400; /* DT_CALCRECT */
inline constexpr UINT kDtNoPrefix = 0x00000800; /* DT_NOPREFIX */
/* util_DrawEllipsisText: the text (at most 255 characters) in the box
 * from left to right; while it is wider, its last character is dropped
 * and the ellipsis (resource string 477, at most 7 characters, "..."
 * without it) appended; with no character left the ellipsis alone.
 * Always 1. */
BOOL util_DrawEllipsisText(HDC dc, HMODULE resources, INT32 left, INT32 top, INT32 right, const WCHAR *text);

}  // namespace pdrv

#endif /* PDRV_CORE_OPTIONS_H */
