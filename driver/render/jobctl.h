/*
 * jobctl.h - the print job's state machine inside the rendering library:
 * the job record that hangs from the PDEV (JobProgress, the header's
 * settings copy, the pipeline's per-job objects), the document and page
 * entry points' work, and the steps between them that open sheets and
 * pages lazily, start the job output on the first page, record pages
 * that must wait and finish the job.
 *
 * The job record moves to a new PDEV as one pointer at DrvResetPDEV; it
 * is freed once, by doc_ReleaseJob, which may run again.  Results: 0 or
 * -1, combined with OR; a failure while a page or sheet opens or ends
 * aborts the job.
 */
#ifndef PDRV_RENDER_JOBCTL_H
#define PDRV_RENDER_JOBCTL_H

#include "job.h"
#include "rotate.h" /* PageColorSet */
#include "wintypes.h"
#include "winddi.h"

namespace pdrv {

struct RenderPdev;
struct FaxJobState;

/* Store flags (JobProgress::storeFlags). */
inline constexpr INT32 kStoreOpen = 0x8000;
inline constexpr INT32 kStoreRecording = 0x0001;
inline constexpr INT32 kStoreKeep = 0x0002;
inline constexpr INT32 kStorePageSetup = 0x0004;
inline constexpr INT32 kStoreShowPage = 0x0008;
inline constexpr INT32 kStoreEndPage = 0x0010;
inline constexpr INT32 kStoreTransform = 0x0020;

/* Pages of a kept page store before its tables grow. */
inline constexpr WORD kStoreCapacity = 80;

/* Manual-duplex flags. */
inline constexpr INT32 kDuplexFirstPass = 0x1;
inline constexpr INT32 kDuplexSecondPass = 0x2;
inline constexpr INT32 kDuplexCounting = 0x4;
inline constexpr INT32 kDuplexGivenUp = 0x100;

/* The colour record of one page: the imaging side's PageColorSet
 * (collecting, count, capacity, mode, 16 slots; 76 bytes, stored
 * little-endian in the page row, page_colour.h). */
using PageColourRecord = PageColorSet;

/* The job's progress (copied as one block by DrvResetPDEV). */
struct JobProgress {
  INT32 jobFlags;           /* PdevJobFlags                                 */
  INT32 storeFlags;         /* kStore*                                      */
  INT32 pageColourMode;     /* 0 undecided, 1 monochrome, 2 colour, 3 other */
  PageColourRecord colour;
  WORD sheets;              /* sheets completed                             */
  WORD sides;               /* physical pages                               */
  WORD logicalPages;        /* pages drawn                                  */
  WORD cellsOnSide;         /* N-up cells filled on this side               */
  SHORT sideIndex;          /* 0 front, 1 back                              */
  WORD storeFirst;          /* first page of the page store                 */
  WORD storeCount;          /* pages recorded in it                         */
  INT32 contentCode;        /* 2 printed side, 0 blank side                 */
  SHORT trayOverride;       /* the tray of the side being set up, 0: the current tray */
  SHORT manualDuplexSides;  /* sides counted for manual duplex              */
  INT32 manualDuplexFlags;  /* kDuplex*                                     */
  BYTE firstPaper[32];      /* the first page's paper block                 */
  SHORT colourCount;        /* colours counted on the page                  */
};

/* The job record hanging from the PDEV. */
struct JobRecord {
  JobProgress progress;
  DWORD spoolerJobId;       /* DrvStartDoc's job id                          */
  UINT64 monitorJob;        /* the document-monitor job handle, 0 when none  */
  BYTE *headerSettings;     /* the SettingsBlock copy the header is built of */
  PaperArea previousPage;   /* the page area of the page before this one     */
  INT32 colourAnswer;       /* the last image test's answer (page_colour.h)  */
  FaxJobState *fax;         /* a fax model's fax state (faxjob.h), or null   */
};

/* ---- the entries' work (pdrvgr.cpp's rows call these) ---- */
BOOL doc_DrvStartDoc(RenderPdev *pdev, const WCHAR *documentName, DWORD jobId);
BOOL doc_DrvStartPage(RenderPdev *pdev);
BOOL doc_DrvSendPage(RenderPdev *pdev);
BOOL doc_DrvEndDoc(RenderPdev *pdev, FLONG flags);

/* doc_MoveJob: DrvResetPDEV inside a document: the job record, channel,
 * render context, job information, kept headers, settings and flags
 * move to the new PDEV (DDI flag 0x100000 set); the old forgets them. */
int doc_MoveJob(RenderPdev *oldPdev, RenderPdev *newPdev);

/* ---- steps ---- */
JobRecord *doc_Record(const RenderPdev *pdev);
int doc_StartOutput(RenderPdev *pdev);
/* job_BeginRecording: the current side (page number: the side count) is
 * recorded into the page store with the record kinds `kinds` (kStore*
 * 0x02-0x20) and its 116-byte page row; the store is opened first at the
 * side count, for `capacity` pages, when it is not open.  -1 for kinds
 * outside 0x3E, a page already being recorded or a failed channel step.
 * job_EndRecording: the page being recorded ends (0 when none). */
int job_BeginRecording(RenderPdev *pdev, INT32 kinds, WORD capacity, const BYTE row[116]);
int job_EndRecording(RenderPdev *pdev);
int job_EndSheet(RenderPdev *pdev);
int job_EndPage(RenderPdev *pdev);
/* A blank side: page setup with the blank mark, show and end; from
 * `tray` when it is not 0.  Recorded like a drawn side when the job
 * keeps its pages. */
int job_SendBlankPage(RenderPdev *pdev, SHORT tray = 0);
/* job_SendBlankSheet: a whole blank sheet from `tray` (a cover or an
 * inserted sheet): it starts a sheet of its own and the next side
 * starts the one after it; `back`: its back side too on a two-sided
 * job.  `store`: recorded when the job keeps its pages (false while
 * stored pages are played). */
int job_SendBlankSheet(RenderPdev *pdev, SHORT tray, BOOL store, BOOL back = FALSE);
/* The page blocks and the back end's page start of one side. */
int job_StartBackEndPage(RenderPdev *pdev, BOOL blank);
/* doc_WriteOutput: bytes to the printer while the output is started. */
int doc_WriteOutput(RenderPdev *pdev, DWORD length, const BYTE *bytes);
int doc_CopyTransform(const FLOAT *source, FLOAT *destination);

/* ---- job settings (jobsettings.cpp) ---- */
/* job_ReadSettings: the pipeline's part of pdev->job from the items; -1
 * for a value outside its set (a divided booklet of fewer than 1 sheet
 * included). */
int job_ReadSettings(RenderPdev *pdev);
DWORD job_GetOutputVersion(const RenderPdev *pdev);
BOOL job_HasFeature(const RenderPdev *pdev, DWORD code);

}  // namespace pdrv

#endif /* PDRV_RENDER_JOBCTL_H */
