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
struct DriverContext;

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

/* job_FedArea: a sheet area as the sheet is fed.  A turned sheet's area
 * is held turned with the page (width and height, printable extents,
 * offsets and margins exchanged); the page area and the booklet layout
 * take the sheet as fed. */
PaperArea job_FedArea(const PaperArea &sheet, DWORD turned);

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

/* The model's lists a side's tray and bin are looked up in: the paper
 * sources (by tray value), the output bins (by bin value) and the
 * manual-feed papers (by the value of item 388). */
inline constexpr WORD kListTrays = 32770;
inline constexpr WORD kListBins = 32771;
inline constexpr WORD kListManualPapers = 32779;

/* job_TrayFlagOf: the duplex flag of entry `value` of `list` in the
 * context's model: 1 when set, and for an entry the model does not have
 * (or one without the flag); 0 when clear.  A null context has no
 * entries; -1 for a list other than the three. */
int job_TrayFlagOf(DriverContext *context, WORD value, WORD list);
int job_TrayFlag(const RenderPdev *pdev, WORD value, WORD list);
/* job_TrayCodeOf: the printer's code of tray `tray`: the code byte of its
 * entry in the paper sources; a tray without an entry sends its value's
 * low byte. */
BYTE job_TrayCodeOf(DriverContext *context, SHORT tray);
BYTE job_TrayCode(const RenderPdev *pdev, SHORT tray);

/* job_TrayAllowsDuplexOf: whether a back side can be printed from `tray`
 * into `bin`: tray 7 (automatic) when the page fits the device, tray 4
 * (manual feed) when it fits and the manual-feed paper `manualPaper`
 * (item 388) has the flag, any other tray when its own entry has it; and
 * in every case the bin's entry.  1 or 0. */
int job_TrayAllowsDuplexOf(DriverContext *context, SHORT tray, BOOL pageFits, WORD manualPaper, WORD bin);
/* job_TrayAllowsDuplex: the same for the PDEV's page area, items 388 and 266. */
int job_TrayAllowsDuplex(const RenderPdev *pdev, SHORT tray);

/* What decides the tray of a side (job_DecideTrayOf). */
struct TrayDecision {
  BOOL sourceFeature;   /* device feature 16                           */
  WORD item457;         /* 2: the paper source is item 265's           */
  SHORT item13, item265;
  WORD side;            /* sides printed before this one               */
  SHORT sides;          /* 1 or 2 sides a sheet                        */
  BOOL several;         /* more than one page a sheet                  */
  BOOL booklet;
  SHORT firstPageTray;
  BOOL firstTrayDuplex; /* the first-page tray allows a back side      */
  /* In and out: the job's state the decision keeps. */
  INT32 firstPageMode;  /* 1 is dropped where it no longer applies     */
  SHORT jobTray;        /* set on the job's first side                 */
  INT32 firstPageAlone; /* set on the first side                       */
};
/* job_DecideTrayOf: the tray of the coming side.  The items give the
 * tray (item 13, or item 265 for 15; without feature 16 or with item 457
 * = 2 item 265, or item 13 for 258), and a tray the application chose
 * (item 13) drops first-page mode 1.  The first side's tray is kept as
 * the job tray, and first-page mode 1 with a first-page tray that allows
 * no back side prints the first page alone.  Booklets and several pages a
 * sheet keep the job tray; first-page mode 1 takes the first-page tray
 * for the first side (both sides of the first sheet of a two-sided job,
 * unless the first page is alone) and is dropped after it. */
SHORT job_DecideTrayOf(TrayDecision *d);
/* job_DecideTray: the same over the PDEV's items and job (the mode, the
 * job tray and firstPageAlone of JobSettings kept).  -1 when it cannot
 * be read. */
int job_DecideTray(RenderPdev *pdev, SHORT *tray);
/* job_SideTray: the tray value of the side being set up: the progress's
 * tray override (blank sides, replays), else the current tray. */
SHORT job_SideTray(const RenderPdev *pdev);

/* job_RefreshPageSettings: before a page: the page area kept as the
 * previous page's, and after a reset the areas read again. */
int job_RefreshPageSettings(RenderPdev *pdev);
/* job_CheckPageChange: at a side's start after the first: a tray that
 * differs from the current one (decided again when paper may change per
 * page or while first-page mode 1 holds), or a paper that differs from
 * the previous page's (when the job follows the application's paper), is
 * a change; a manual-duplex job whose paper differs from its first
 * page's gives manual duplex up. */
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
