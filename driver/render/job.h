/*
 * job.h - the print job pipeline as the rendering core sees it: the
 * job's records that the entry points, escapes and back-end binding read
 * (JobSettings, the job flags, ImpositionState, AppEscapeState, the
 * OutputChannel with its ChannelMode) and the pipeline's operations they
 * call, from DrvStartDoc's job steps to the application escapes.
 *
 * The pipeline itself (pages opened lazily, the page store and its
 * replay, the PJL framing, page orders) is the library pdrvgr_pipeline
 * (jobctl.h, channel.h, pageorder.h, ...).  Results: 0 success, -1
 * failure, as each line says.
 */
#ifndef PDRV_RENDER_JOB_H
#define PDRV_RENDER_JOB_H

#include <vector>

#include "spool.h"
#include "imposition.h" /* ImpositionState, Transform2x3 (driver/imaging) */
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct BackEndState;
struct RenderContext;

/* ---- records ------------------------------------------------------------- */

/* JobControlFlags (JobSettings::controlFlags). */
inline constexpr WORD kJobSettingsLocked = 0x10; /* setters accepted without effect */
inline constexpr WORD kJobBatchReceived = 0x1;   /* a settings batch was completed  */

/* The job's settings as the rendering core reads them. */
struct JobSettings {
  WORD pagesPerSheet;       /* 1-32                                        */
  BOOL blankPageMarks;      /* the item 1334 flag                           */
  BOOL stampOver;           /* a stamp with item 1288 set                   */
  BOOL stampUnder;          /* a stamp with item 1288 clear                 */
  BOOL stampFirstPageOnly;  /* item 1286                                    */
  WORD stampStyle;          /* item 1287                                    */
  BOOL annotation;          /* any of items 351-356 set                     */
  WORD annotationCodes[6];  /* items 351-356, 0xFFFF = none                 */
  WCHAR documentName[261];  /* the job's document name                      */
  WORD controlFlags;        /* JobControlFlags                              */
  DWORD escapeWord;         /* DRVESC_SET_JOB_FLAG's word                   */
  BOOL originalSize;        /* item 262 = 267, no N-up, booklet or poster   */
  DWORD faxWord;            /* item 381 of fax jobs                         */
  BOOL layout[4];           /* poster, booklet, reverse, manual duplex      */
  BOOL fourBitImages;       /* the job's 4-bit-image flag                   */
  BOOL turnedImages;        /* the job asks for turned images               */
  /* The job pipeline's reading of the items (jobsettings.cpp). */
  DWORD outputVersion;      /* item 8205 clamped to 0x3000000..0x3010000    */
  INT32 colourMode;         /* 0 automatic, 1 monochrome, 2 colour          */
  SHORT sides;              /* 1 or 2                                       */
  WORD nUp;                 /* 1, 2, 4, 8, 16, 32                           */
  INT32 skipBlankPages;     /* item 1334                                    */
  INT32 poster;             /* item 321 = 1                                 */
  INT32 booklet;            /* item 321 = 2                                 */
  INT32 bookletDivide;      /* 0 none, 1 automatic, 2 by count              */
  SHORT bookletSheets;      /* sheets of one part                           */
  INT32 bookletSideOrder;   /* set when a booklet opens its store           */
  INT32 firstPageAlone;     /* set by the first page's tray decision        */
  INT32 bookletByPrinter;   /* the printer makes the booklet                */
  INT32 formRegistration;   /* item 336 = 1                                 */
  DWORD resetStatePerSheet; /* item 339 = 1                                 */
  SHORT copies;             /* item 12                                      */
  DWORD storePages;         /* driverCollates, reverseOrder or manualDuplex */
  INT32 driverCollates;     /* the driver makes the collated copies         */
  INT32 reverseOrder;       /* item 1312 = 1                                */
  DWORD manualDuplex;       /* two-sided by two passes (feature 0xFFFF0037) */
  DWORD uiStartDocMark;     /* DRVESC_SET_JOB_FLAG's value                  */
  DWORD jobInfoInTrailer;   /* feature 0x40000                              */
  DWORD collate;            /* item 18 = 1                                  */
  HANDLE printerHandle;     /* the PDEV's spooler handle                    */
  DWORD features[3];        /* the model's device feature words             */
  INT32 followAppPaper;     /* item 262 = 267: the sheet follows the page   */
  INT32 paperPerPage;       /* 1, or 0 with N-up or a booklet               */
  DWORD fullPageImage;      /* item 383 = 1                                 */
  DWORD userMargins;        /* item 387 = 1                                 */
  BOOL appPaper;            /* the sheet's paper has no code in the model   */
  INT32 firstPageMode;      /* 0 none, 1 first page from its tray, 2 blank front cover */
  SHORT firstPageTray;      /* item 407 (cover form) or item 333            */
  SHORT jobTray;            /* the tray decided for the job's first side    */
  DWORD backCover;          /* feature 0xFFFF0026 and item 405 = 1          */
  SHORT backCoverTray;      /* item 408                                     */
  DWORD insertSheets;       /* feature 0xFFFF0026 and item 406 = 1          */
  SHORT insertTray;         /* item 409                                     */
  SHORT insertBefore[20];   /* items 1834-1853: sheets a blank sheet precedes (0 none) */
  INT32 storedJobKind;      /* item 334: 1, 2, 3; 5 gives 4; else 0         */
  INT32 slipSheets;         /* item 1313 on: 2 with item 441, else 1; 0 off */
  DWORD tonerSave;          /* item 1320 = 1                                */
  DWORD autoColourSwitch;   /* item 1289 on                                 */
  INT32 colourCounting;     /* items 4129 and 5153 with automatic colour    */
  SHORT colourLimit;        /* low byte of item 5126                        */
  INT32 colourLimitFlag;    /* bit 8 of item 5126                           */
};

/* PdevJobFlags (RenderPdev::jobFlags). */
inline constexpr DWORD kJobOpen = 0x1;          /* the job is open                       */
inline constexpr DWORD kJobOutputStarted = 0x2; /* the job's output started (first page) */
inline constexpr DWORD kJobSheetOpen = 0x4;     /* a sheet side is open                  */
inline constexpr DWORD kJobPageOpen = 0x8;      /* a page is open (begun)                */
inline constexpr DWORD kJobContinued = 0x40;    /* the job continues after a reset       */
inline constexpr DWORD kJobAborted = 0x8000;    /* the job was aborted                   */


/* The application escapes' state (12 bytes of it travel by escape). */
struct AppEscapeState {
  DWORD enabled;            /* application escapes on                        */
  DWORD mode;               /* the application controls each sheet's colour  */
  WORD variant;             /* its page colour mode: 0 auto, 1 mono, 2 colour */
  /* The rest of the job's escape state (app_escapes.cpp). */
  DWORD callerVersion;      /* the version reported to applications          */
  DWORD layoutFlags;        /* item 4103 at enable                           */
  DWORD modeAllowed;        /* header entry 5's first byte is 2              */
  WORD imageSequence;       /* last sequence number handed out (1..0x3FFF)   */
  WORD currentSequence;     /* the image being received, 0 when none         */
  DWORD imageTotal, imageReceived;
  WORD overrides[6];        /* items 16, 295, 264, 294, 321, 296; 0xFFFF none */
  DWORD saved;              /* the overrides are applied                     */
  WORD savedValues[7];      /* items 16, 295, 264, 294, 321, 296, 270        */
  /* DRVESC_APP_DATA's block is the PDEV's job blob (pdev.h). */
};

/* ChannelMode: where the recorder sends each operation. */
enum ChannelMode : WORD {
  kChannelClosed = 0,       /* nothing                                       */
  kChannelDirect = 1,       /* the back end                                  */
  kChannelRecord = 2,       /* the page store                                */
  kChannelFile = 3,         /* an output file                                */
  kChannelDirectFile = 4,   /* the back end and a file                       */
  kChannelFileOnly = 5,     /* a file only                                   */
};

/* A growable table of fixed-size rows (zeroed global memory). */
struct RowTable {
  WORD capacity = 0;              /* rows                                          */
  WORD rowSize = 0;               /* bytes of one row                              */
  WORD step = 0;                  /* rows added by one growth                      */
  BYTE *rows = nullptr;           /* capacity x rowSize bytes, or null             */
};

/* Where the page store is read or written. */
struct PageStoreCursor {
  SHORT state = 0;                /* 0 idle, 1 reading, 2 writing                  */
  DWORD firstRecord = 0xFFFFFFFF; /* offset of the page's first record             */
  DWORD lastRecord = 0xFFFFFFFF;  /* offset of the last record written             */
  DWORD boundary = 0;             /* reading: next record or the page's end        */
  DWORD end = 0;                  /* writing: the store's end; reading: page end   */
  DWORD pageStart = 0;            /* reading: the page's first byte                */
  DWORD recordEnd = 0;            /* reading: the end of the last record's data    */
};

inline constexpr DWORD kChannelBufferSize = 2048;

/* The per-job output object (channel.h has its operations). */
struct OutputChannel {
  WORD mode = kChannelClosed;     /* ChannelMode                                   */
  HANDLE printer = nullptr;       /* the job's spooler printer handle              */
  DWORD readPosition = 0;         /* the page store's read position                */
  BackEndState *backEnd = nullptr; /* the job's back end (be_Open .. be_Close)     */
  DWORD backEndAllocations = 0;   /* counted allocations of the back-end layer     */
  std::vector<BYTE> store;        /* mode 2 without a page-store file: in memory   */
  WORD firstPage = 0;             /* first page held in the page store             */
  WORD pagesStored = 0;           /* pages completed in the page store             */
  RowTable pageRows;              /* one PageRow (116) per held page               */
  RowTable pageIndex;             /* one PageIndexRow (12) per held page           */
  PageStoreCursor cursor;         /* the page store's position                     */
  DWORD fill = 0;                 /* bytes waiting in buffer                       */
  BYTE buffer[kChannelBufferSize]; /* the write buffer                             */
  SpoolTempFile storeFile;        /* the page-store temp file                      */
  HMODULE resourceModule = nullptr; /* for message texts                           */
  HANDLE outputFile = INVALID_HANDLE_VALUE; /* modes 3-5                           */
  DWORD messageId = 0;            /* string shown when an output-file write fails  */
  BOOL rawJob = FALSE;            /* printer is a RAW job of the channel's own     */
};

/* chan_Write: n bytes through the channel by its mode (2-5 the recorded
 * store, 1 the printer).  The count (0 for 0); -1 for a closed channel,
 * null bytes or a failed write. */
int chan_Write(OutputChannel *channel, DWORD n, const BYTE *bytes);
/* chan_ReadStored: up to n recorded bytes from the page store's read
 * position (which advances by the count) into `buffer`.  The count, 0 at
 * the end of the page data, -1 for a missing channel or buffer.  The
 * reader may move readPosition back over bytes it did not use. */
int chan_ReadStored(OutputChannel *channel, DWORD n, BYTE *buffer);

/* ---- job and page control -------------------------------------------------- */

/* doc_InitJob: clears the job state, builds JobSettings, makes the
 * OutputChannel on the printer handle (direct mode).  0 or -1. */
int doc_InitJob(RenderPdev *pdev, HANDLE printer);
/* doc_OpenJob: the job's render context (rc_Create) and document name
 * (at most 260 characters).  0 or -1. */
int doc_OpenJob(RenderPdev *pdev, const WCHAR *documentName, const WCHAR *outputFile);
/* doc_SetJobId: the spooler job id into the job record.  0. */
int doc_SetJobId(RenderPdev *pdev, DWORD jobId);
/* doc_IsPageOpen: 1 when the job is open and its output started (flags
 * 1 and 2). */
int doc_IsPageOpen(const RenderPdev *pdev);
/* doc_BeginPage: opens a page (the first also starts the job's output:
 * the back end's job start and header) and sends the page start.  -1 for
 * an aborted job, a job not open or a page already begun. */
int doc_BeginPage(RenderPdev *pdev);
/* doc_EnsurePage: a page begun before drawing; -1 (and DDI flag 8) when
 * it cannot be. */
int doc_EnsurePage(RenderPdev *pdev);
/* doc_EndPage: ends a begun page (end and show); -1 for an aborted job. */
int doc_EndPage(RenderPdev *pdev);
/* doc_Finish: the normal end: open page ended, trailer, job end,
 * application escape state written back, flags 1 and 2 cleared.  -1 for
 * an aborted or unopened job. */
int doc_Finish(RenderPdev *pdev);
/* doc_Abort: flag 0x8000, the channel closed without output, flags 1
 * and 2 cleared.  -1 for an already aborted or unopened job. */
int doc_Abort(RenderPdev *pdev);
/* doc_ReleaseJob: clears the job flags and frees the per-job objects (the
 * render context, the channel).  Safe to call again.  0. */
int doc_ReleaseJob(RenderPdev *pdev);
/* doc_MarkReset: flag 0x40 on the new PDEV; -1 when either is null, the
 * old job is aborted, or the moved job has begun a page. */
int doc_MarkReset(RenderPdev *newPdev, RenderPdev *oldPdev);
/* doc_FillPageBlocks: the page blocks of the back end before a page
 * start (page size and offsets at 600 dpi, colour kind); a monochrome
 * page also sets offset 54 of the colour block to 4, any other page
 * gives it back the code it was built with. */
void doc_FillPageBlocks(RenderPdev *pdev, BOOL colour, WORD firstCode, WORD secondCode, BOOL custom, BOOL flag);
/* doc_ResetRenderState: the render context's per-page reset.  0 or -1. */
int doc_ResetRenderState(RenderPdev *pdev, BOOL full);

/* ---- overlays drawn by the user-interface library ---------------------------- */

DWORD doc_InOverlayDrawing(const RenderPdev *pdev);
DWORD doc_OverlayOnTop(const RenderPdev *pdev);
WORD doc_GetOverlayStyle(const RenderPdev *pdev);
/* doc_SetOverlayMode: -1 unless the job, its page and its output are open,
 * or for an overlay on a job without a stamp. */
int doc_SetOverlayMode(RenderPdev *pdev, BOOL overlayOn, BOOL annotationOn);

/* ---- application escapes and job data ------------------------------------------ */

void esc_InitAppState(RenderPdev *pdev);
/* The application escapes 4209-4212 and 4216: (PDEV, input size, input,
 * output size, output, query flag) -> the escape's result. */
int esc_AppControl(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL query);
int esc_AppDirectImage(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL query);
int esc_AppMode(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL query);
int esc_AppLayout(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL query);
int esc_AppData(RenderPdev *pdev, DWORD inSize, const void *in, DWORD outSize, void *out, BOOL query);
/* esc_SetFaxList: -1 on failure. */
int esc_SetFaxList(RenderPdev *pdev, DWORD inSize, const void *in);
/* job_CopyTransferItems: items 374-377 and 379-381 from the old settings
 * block to the new one. */
void job_CopyTransferItems(RenderPdev *newPdev, const RenderPdev *oldPdev);
/* job_SendHeader: kind 1 the job header of destination 0, kind 0 the
 * trailer, as job data to the back end.  0 or -1. */
int job_SendHeader(RenderPdev *pdev, int kind, DWORD destination = 0);
/* job_SetTransform: the page transform (2x3).  0 or -1. */
int job_SetTransform(RenderPdev *pdev, const FLOAT transform[6]);

/* ---- imposition, temp files, colour ------------------------------------------------ */

/* imp_IsMirrorSide: 1 when the current sheet side is drawn turned. */
int imp_IsMirrorSide(const RenderPdev *pdev);
/* imp_ComposeOverlayTransform: the transform placing a mark drawn at
 * (dx, dy) on the current cell.  0 or -1. */
int imp_ComposeOverlayTransform(const RenderPdev *pdev, FLOAT out[6], INT32 dx, INT32 dy, int turned);
/* imp_GetCellRect: imposition cell n of the current sheet side (device
 * pixels, y up from the page's bottom).  0, or -1 (imposition_pdev.cpp). */
int imp_GetCellRect(const RenderPdev *pdev, int cell, RECTL *rect);
/* imp_GetCurrentPageTransform: the page-to-device transform of the
 * current cell and side.  0, or -1. */
int imp_GetCurrentPageTransform(const RenderPdev *pdev, Transform2x3 *out);
/* imp_GetPageMarkCell: the current cell's origin and edges in 0.1 mm
 * (origin x0, y0: its left and top; e1-e4: left, top, right, bottom
 * edges), for the page marks of the user-interface library.  0, or -1. */
int imp_GetPageMarkCell(const RenderPdev *pdev, INT32 *x0, INT32 *y0, INT32 edges[4]);
/* imp_GetOffsetTransform: the current cell's transform for a mark at
 * (dx, dy) device pixels; imp_GetSheetTransform: the sheet's with all
 * imposition off.  0, or -1. */
int imp_GetOffsetTransform(const RenderPdev *pdev, Transform2x3 *out, INT32 dx, INT32 dy, BOOL turned);
int imp_GetSheetTransform(const RenderPdev *pdev, Transform2x3 *out);
/* imp_NeedsBackTurn: whether back sides of the state's sheet take the
 * extra 180-degree turn (the description file's answer for tray 4, item
 * 1352 for other trays).  0, or -1 for a missing argument.
 * imp_BackTurnOf: the same over a context (may be null: no entry) and
 * the two items' values. */
int imp_NeedsBackTurn(const RenderPdev *pdev, const ImpositionState *state, BOOL *flag);
struct DriverContext;
int imp_BackTurnOf(DriverContext *context, const ImpositionState *state, WORD item438, WORD item1352, BOOL *flag);
/* imp_SetupPosterTile: the tile record of a poster page (a copy of the
 * state with that page's row) with the PDEV's back-turn answer.  0, or -1. */
int imp_SetupPosterTile(const ImpositionState *state, PosterTileRecord *record, const RenderPdev *pdev);
/* imp_DrawCropMarks: the crop marks of the current sheet through the
 * render context (cache off, restored; the transform reset).  0, or -1. */
int imp_DrawCropMarks(RenderPdev *pdev);
/* spool_SetRegistryBase: the HKLM path of the temp-file records. */
void spool_SetRegistryBase(const WCHAR *base);
/* spool_MakeTempName: a fresh temp file name (the file is made). 0 or -1. */
int spool_MakeTempName(WCHAR path[260]);
/* img_TrackPageColor: tests an image for colour while its side's colour
 * is undecided and collects its colours while they are counted
 * (page_colour.h): 1, 4 and 8 bits index `palette` (0x00RRGGBB), deeper
 * images are B, G, R pixels.  0, or -1 for an image that could not be
 * tested when a test was due. */
int img_TrackPageColor(RenderPdev *pdev, const BYTE *pixels, int width, int height, const DWORD *palette,
                       int paletteCount, int bits);
/* cms_ConvertDrawColors: drawing colours (B, G, R per pixel) of a kind
 * (kColoursOfText or kColoursOfGraphics, whose settings differ) to the
 * device: 1 RGB result (R, G, B), 2 gray result (ink), -1 failure. */
inline constexpr int kColoursOfText = 0;
inline constexpr int kColoursOfGraphics = 1;
int cms_ConvertDrawColors(RenderPdev *pdev, const BYTE *in, BYTE *out, int count, int kind = kColoursOfGraphics);
/* cms_ConvertPendingImages: the queued images' colours, the engine's
 * group in its two passes (flag 0 leaves the engine out), each image
 * left in the back end's order.  0; -1 a list error, -2 no memory, -6
 * an engine entry failed. */
struct PendingImageList;
struct PendingImage;
int cms_ConvertPendingImages(RenderPdev *pdev, PendingImageList *list, int flag);
/* img_DrawPendingImage: one queued image drawn by the bitmap output.  0
 * or -1. */
int img_DrawPendingImage(RenderPdev *pdev, PendingImage *image);

/* The registry base set last (tests and the pipeline read it back). */
const WCHAR *spool_GetRegistryBase();

}  // namespace pdrv

#endif /* PDRV_RENDER_JOB_H */
