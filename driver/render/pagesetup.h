/*
 * pagesetup.h - the page setup of each sheet side: the sheet and page
 * paper areas of the job's ImpositionState, the tray of a side, the
 * detection of a paper or tray change between sides and the completion
 * of a two-sided sheet it interrupts, and the paper code the back end
 * gets for a side.
 *
 * Lengths are in 0.1 mm.  The PDEV's papers (PaperUnit: 1/72 inch with 8
 * fraction bits) are converted as (v x 254 + 9216) / 18432, truncated.
 * Results: 0 or -1 unless a line says otherwise.
 */
#ifndef PDRV_RENDER_PAGESETUP_H
#define PDRV_RENDER_PAGESETUP_H

#include "imposition.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

inline constexpr WORD kPaperCodeCustom = 255;  /* a size the printer has no code for */
inline constexpr SHORT kTrayNone = 7;          /* the tray when none can be decided  */

/* Fields of the 56-byte page-setup record of the page store. */
inline constexpr DWORD kSetupPaperOffset = 12; /* the page area, 32 bytes             */
inline constexpr DWORD kSetupTrayOffset = 44;  /* int16 tray item value               */
inline constexpr DWORD kSetupFlipOffset = 48;  /* int32 flip code                     */
inline constexpr DWORD kSetupSideOffset = 52;  /* int16 side index                    */

/* A paper area as its 32 stored bytes (little-endian) and back. */
void job_StorePaperArea(const PaperArea &area, BYTE out[32]);
void job_LoadPaperArea(const BYTE in[32], PaperArea *area);

/* job_PaperCodeOf: the paper code rule of one paper entry: `flags` its
 * flags word (0xFFFF: no code), `range` whether its minimum and maximum
 * differ, (w, h) the page in 0.1 mm.  *code gets the code, *sendSize
 * whether the size goes with it.  -1 for a size range with a code. */
int job_PaperCodeOf(WORD flags, BOOL range, INT32 w, INT32 h, WORD *code, BOOL *sendSize);
/* job_GetPaperCode: the rule over the PDEV's sheet entry and the page
 * area; *widthMm, *heightMm the page area in mm.  -1 as above. */
int job_GetPaperCode(const RenderPdev *pdev, WORD *code, BOOL *sendSize, FLOAT *widthMm, FLOAT *heightMm);

/* job_ReadSheetArea: the sheet the PDEV feeds, with its printable area
 * and margins (full-page imaging, item 383; user margins, item 387);
 * *turned when the orientation (item 7) is not portrait, *appPaper when
 * the sheet's entry has no paper code.  -1 for an orientation other than
 * 1 or 2. */
int job_ReadSheetArea(const RenderPdev *pdev, PaperArea *area, DWORD *turned, BOOL *appPaper);
/* job_ReadPageArea: the page the application draws on (paper id item
 * 262), its fit against the entry's size range. */
int job_ReadPageArea(const RenderPdev *pdev, PaperArea *area);
/* job_ReadPageLayout: the layout fields of the job's ImpositionState
 * (duplex kind, binding, zoom, cell order and grid, orientation,
 * resolution, booklet creep, poster grid, position, image shift) from
 * the items.  -1 for a zoom outside 25..400. */
int job_ReadPageLayout(RenderPdev *pdev);
/* job_ReadPaperAreas: both areas into the job's ImpositionState (at the
 * job output's start and after a reset). */
int job_ReadPaperAreas(RenderPdev *pdev);

/* job_DecideTray: the tray of the coming side (items 13 and 265, device
 * feature 16 with item 457).  -1 when it cannot be read. */
int job_DecideTray(const RenderPdev *pdev, SHORT *tray);
/* job_TrayAllowsDuplex: 1 when the tray and the output bin allow a back
 * side (a tray without an entry in the model allows it). */
int job_TrayAllowsDuplex(const RenderPdev *pdev, SHORT tray);

/* job_RefreshPageSettings: before a page: the page area kept as the
 * previous page's, and after a reset the areas read again. */
int job_RefreshPageSettings(RenderPdev *pdev);
/* job_CheckPageChange: at a side's start after the first: a tray that
 * differs from the current one (when paper may change per page), or a
 * paper that differs from the previous page's (when the job follows the
 * application's paper), is a change; a manual-duplex job whose paper
 * differs from its first page's gives manual duplex up. */
int job_CheckPageChange(RenderPdev *pdev, BOOL *changed, BOOL *paperChanged);
/* job_NeedsBlankBack: kinds 0 and 1: 1 on a back side of a two-sided,
 * not booklet job whose tray allows duplex, for reverse-order and
 * manual-duplex jobs; kind 2: 1 when the first-page tray allows duplex
 * on a two-sided job.  0 otherwise. */
int job_NeedsBlankBack(const RenderPdev *pdev, int kind);
/* job_CompleteSheet: when the coming side would be a back side, the
 * sheet is completed: a blank back for manual-duplex and reverse-order
 * jobs or when `force`, and the side counters advance. */
int job_CompleteSheet(RenderPdev *pdev, BOOL force);

}  // namespace pdrv

#endif /* PDRV_RENDER_PAGESETUP_H */
