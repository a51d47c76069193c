/*
 * pdev.h - the rendering library's device context of one printer DC
 * (RenderPdev): its creation from the DEVMODE and its trailer, its
 * reset, its destruction, its drawing surface, the two capability
 * records the engine asks for (GDIINFO, DEVINFO) and the resolution of
 * the paper the page is laid out on.
 *
 * A PDEV lives in a private heap of its own and is freed by destroying
 * that heap.  Every entry point but the driver-level ones checks its two
 * signature words first (pdev_IsValid).  Paper geometry is kept in
 * PaperUnit, 1/18432 inch, as signed 32-bit numbers.
 */
#ifndef PDRV_RENDER_PDEV_H
#define PDRV_RENDER_PDEV_H

#include "driver_context.h"
#include "gfx_draw.h"
#include "job.h"
#include "records.h"
#include "settings_blocks.h"
#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct AnnotationRecord;
struct KeptJobHeaders;
struct PendingImageList;
struct SpoolTempFile;
struct JobRecord;
struct JobInfoComment;
struct ColorJobState;
struct ImageScratch;

inline constexpr DWORD kPdevSignature = 0x58504C44;
inline constexpr DWORD kPaperUnitsPerInch = 18432;

/* PdevDdiFlags. */
inline constexpr DWORD kDdiInDocument = 0x4;       /* DrvStartDoc ran                      */
inline constexpr DWORD kDdiJobFailed = 0x8;        /* drawing and pages refused            */
inline constexpr DWORD kDdiOutputStarted = 0x4000; /* a page was opened at least once       */
inline constexpr DWORD kDdiPageActive = 0x8000;    /* between DrvStartPage and DrvSendPage  */
inline constexpr DWORD kDdiContinued = 0x100000;   /* continues a job after DrvResetPDEV    */

/* One paper of the PDEV (logical: the page drawn on; physical: the sheet). */
struct PdevPaper {
  WCHAR name[32];          /* paper or form name, at most 31 units          */
  INT32 left, top;         /* imageable rectangle from the paper's corner   */
  INT32 right, bottom;     /* (PaperUnit)                                   */
  INT32 width, height;     /* paper size (PaperUnit)                        */
  INT32 rotated;           /* 1 when turned for landscape (logical only)    */
  INT32 fromDefault;       /* 1 when it stands for the model's default node */
  DddNode *node;           /* the kind-10 node it was built from, or null   */
};

/* The trailer's paper values kept at creation. */
struct TrailerPaper {
  WORD paperSize;          /* dmPaperSize (item 387 set), else 0            */
  WORD paperId;            /* the form's paper id                           */
  WORD margins[4];         /* m0..m3 (0.1 mm)                               */
};

/* The escape blocks of DRVESC_SET_TRANSFER_FAX, _JOB_BLOB, _JOB_MARKER. */
struct EscapeBlock {
  DWORD size;              /* bytes kept (0 for the marker block)           */
  BYTE *data;              /* GlobalAlloc'd copy, or null                   */
};

/* The engine's dhpdev. */
struct RenderPdev {
  DWORD signature;                 /* kPdevSignature                                   */
  SettingsBlock settings;          /* the DC's settings (item bases 0 and 1)           */
  BYTE *printerData;               /* PrinterDataBlock (5432) on the PDEV heap         */
  HANDLE heap;                     /* the private heap                                 */
  HANDLE printer;                  /* the spooler printer handle of DrvEnablePDEV      */
  DWORD logicalDpi;                /* item 20 x item 11 / 100                          */
  DWORD copies;                    /* item 12; SETCOPYCOUNT                            */
  HDEV engineDevice;               /* the engine's device                              */
  HSURF surface;                   /* DrvEnableSurface's device surface                */
  HPALETTE palette;                /* DEVINFO's default palette                        */
  DWORD ddiFlags;                  /* PdevDdiFlags                                     */
  PdevPaper logicalPaper;        /* the page the application draws on                */
  PdevPaper physicalPaper;       /* the sheet that is fed                            */
  DriverContext *context;          /* the printer's driver context                     */
  DWORD fontCount;                 /* offered device fonts                             */
  void **fonts;                    /* their records                                    */
  WCHAR *fontSubTable;             /* GlobalAlloc'd font substitution table            */
  OutputChannel *channel;          /* the running job's channel (its BackEndState)     */
  JobSettings job;                 /* the job's settings, control word, document name  */
  UINT64 escapePair;               /* DRVESC_SET_JOB_PAIR                              */
  ImpositionState imposition;      /* the job's imposition (driver/imaging)            */
  WORD impositionCell;             /* the current cell 0..31 (job control moves it)    */
  WORD impositionSide;             /* the current side: 0 front, 1 back                */
  PageMargins pageMargins;         /* DRVESC_SET_PAGE_MARGINS (records.h)              */
  DWORD jobFlags;                  /* PdevJobFlags                                     */
  WORD pageCount;                  /* pages of the job so far                          */
  WORD sheetPages;                 /* pages placed on the current sheet                */
  DWORD annotationDrawing;         /* DRVESC_ANNOTATION_DRAWING's state                */
  DWORD overlayDrawing;            /* DRVESC_OVERLAY_DRAWING's state                   */
  TrailerPaper trailer;            /* from the DevmodeTrailer                          */
  DWORD paperTableFlag;            /* the trailer's paper-table flag                   */
  DWORD colourEnforced;            /* the trailer's colour-mode enforcement flag       */
  AnnotationRecord *annotation;    /* DRVESC_SET_ANNOTATION's parts                    */
  DWORD faxModel;                  /* 1 for a model of class 2                         */
  DWORD uiEventsJoined;            /* DRVESC_MARK_UI_EVENTS                            */
  AppEscapeState appEscapes;       /* DRVESC_GET/SET_JOB_STATE                         */
  RenderContext *renderContext;    /* the job's render context                         */
  KeptJobHeaders *jobHeaders;      /* the kept JobHeaderSet                            */
  SettingsBlock snapshot;          /* the settings taken for the job                   */
  BYTE jobIdentity[2112];          /* DRVESC_SET_JOB_IDENTITY                          */
  EscapeBlock transferFax;         /* DRVESC_SET_TRANSFER_FAX                          */
  EscapeBlock jobBlob;             /* DRVESC_SET_JOB_BLOB (read by 20526)              */
  EscapeBlock jobMarker;           /* DRVESC_SET_JOB_MARKER (size not kept)            */
  DWORD jobWord;                   /* the pipeline's word, carried by DrvResetPDEV     */
  DWORD jobId;                     /* the spooler job id of DrvStartDoc                */
  GfxClipState clip;               /* the page's clip state (gfx_draw.h)               */
  PendingImageList *pendingImages; /* the job's queued images (pending_images.h)       */
  SpoolTempFile *imageFile;        /* the image cache's temp file (pending_images.h)   */
  JobRecord *jobRecord;            /* the job pipeline's record (jobctl.h), or null    */
  JobInfoComment *jobInfo;         /* the trailer's job information (jobinfo.h)        */
  ColorJobState *colour;           /* the job's colour management (colour_cms.h)       */
  ImageScratch *imageScratch;      /* the image path's kept buffers (gfx_image.h), or null */
  DWORD endSignature;              /* kPdevSignature                                   */
};

/* pdev_IsValid: not null and both signature words set. */
BOOL pdev_IsValid(const RenderPdev *pdev);
/* The PDEV of a surface (its dhpdev), or null. */
RenderPdev *pdev_OfSurface(const SURFOBJ *surface);

/* ---- settings of a PDEV (through the data-access binding) -------------- */

/* The item as a 16-bit number; 0 when it cannot be read. */
WORD pdev_GetItem(const RenderPdev *pdev, WORD ddmid);
/* The item as a 32-bit number; 0 when it cannot be read. */
INT32 pdev_GetItemInt(const RenderPdev *pdev, WORD ddmid);
/* A text item inside the PDEV's blocks, or null. */
const WCHAR *pdev_GetItemText(const RenderPdev *pdev, WORD ddmid);
/* Writes the item as type 2, size 2; the item code. */
UINT pdev_SetItemShort(RenderPdev *pdev, WORD ddmid, SHORT value);
/* The effective value (items a model or mode lacks read 0); -1 on failure. */
INT32 pdev_GetEffectiveInt(const RenderPdev *pdev, WORD ddmid);

/* ---- life ---------------------------------------------------------------- */

/* pdev_Enable: DrvEnablePDEV's work.  Null on any failure (nothing of it
 * left: heap, references and driver context released). */
RenderPdev *pdev_Enable(const DEVMODEW *devmode, ULONG patternCount, HSURF *patterns, ULONG gdiInfoSize,
                        ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV engineDevice, HANDLE printer);
/* pdev_Init: signature, PrinterDataBlock, settings, papers, copies, font
 * substitution table, logical dpi.  FALSE on failure. */
BOOL pdev_Init(RenderPdev *pdev, const BYTE *workingCopy);
/* pdev_Free: everything the PDEV holds, then its heap.  Safe on a partly
 * built PDEV and on null. */
void pdev_Free(RenderPdev *pdev);
/* pdev_Disable: DrvDisablePDEV's work (the job closed, palette, PDEV and
 * both references released). */
void pdev_Disable(RenderPdev *pdev);
/* pdev_Reset: DrvResetPDEV's work; FALSE with ERROR_INVALID_PARAMETER. */
BOOL pdev_Reset(RenderPdev *oldPdev, RenderPdev *newPdev);
/* The surface: made (null on failure) and dropped with the job. */
HSURF pdev_EnableSurface(RenderPdev *pdev);
void pdev_DisableSurface(RenderPdev *pdev);

/* ---- capabilities -------------------------------------------------------- */

/* pdev_FillGdiInfo: 320 bytes, at most `size` copied.  FALSE on failure. */
BOOL pdev_FillGdiInfo(RenderPdev *pdev, ULONG size, ULONG *gdiInfo);
/* pdev_FillDevInfo: 312 bytes, at most `size` copied; a new default
 * palette kept in the PDEV.  FALSE when the palette cannot be made. */
BOOL pdev_FillDevInfo(RenderPdev *pdev, ULONG size, DEVINFO *devInfo);
/* pdev_HalftonePatternSize: 15, 13, 11, 9, 7, 5 or 3 by the smaller
 * resolution; `reduce` subtracts 2. */
ULONG pdev_HalftonePatternSize(ULONG xDpi, ULONG yDpi, BOOL reduce);

/* ---- papers (pdev_paper.cpp) ---------------------------------------------- */

/* Both paper records; the logical one turned for landscape.  FALSE when
 * either cannot be resolved. */
BOOL pdev_ResolvePapers(RenderPdev *pdev);
/* The record helpers of the paper rules. */
BOOL pdev_PaperFromNode(const RenderPdev *pdev, DddNode *node, PdevPaper *record, BOOL edge);
DddNode *pdev_FindDefaultPaperNode(const RenderPdev *pdev);
/* True when w and h (PaperUnit) lie within the node's size range. */
BOOL pdev_PaperRangeFits(const DddNode *node, INT32 w, INT32 h);
/* Frees a record's node (ddd_FreeNode) and clears it. */
void pdev_DropPaperNode(PdevPaper *record);

/* ---- units ------------------------------------------------------------------ */

/* Single-precision conversions, truncated. */
INT32 pdev_UnitsToDots(DWORD units, INT32 dpi);
INT32 pdev_MicronsToUnits(INT32 microns);
INT32 pdev_UnitsToMicrons(DWORD units);

}  // namespace pdrv

#endif /* PDRV_RENDER_PDEV_H */
