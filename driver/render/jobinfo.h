/*
 * jobinfo.h - the job-information comment of the trailer: a block of
 * "@PJL COMMENT QVJOBINFO " lines describing the finished job (language,
 * kind, copies, duplex, N-up, poster, booklet, page order, slip sheets,
 * toner saving, page counts) with one PAGEINFO line per printed side.
 *
 * The builder collects a page entry each time the back end starts a
 * page and the totals at job end, then gives its lines in whole lines of
 * at most 513 bytes per call; after the last line it starts again, so
 * the block can be produced twice (once to measure, once to write).
 */
#ifndef PDRV_RENDER_JOBINFO_H
#define PDRV_RENDER_JOBINFO_H

#include <vector>

#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

inline constexpr DWORD kJobInfoPiece = 513;

/* One page entry (40 bytes as the format keeps it). */
struct JobInfoPage {
  INT32 mode;        /* 0 unknown, 1 colour, 2 monochrome, 3 empty */
  INT32 colours;
  INT32 inTray;
  INT32 duplex;      /* 0 simplex, 1 duplex, 2 tumble              */
  BYTE reserved[8];
  char size[16];     /* "210.0X297.0", terminated                  */
};
static_assert(sizeof(JobInfoPage) == 40, "job-information page entry");

/* The values a job's totals set (keywords 4-21); -1 where unset. */
struct JobInfoTotals {
  INT32 jobType, storedJobType, jobCopies, pageCopies, duplexType, nUp, poster;
  INT32 bookletType, bookletThreshold, pageOrder, slipSheet, tonerSave;
  INT64 logicalPages, estimatedSheets;
};

struct JobInfoComment {
  std::vector<JobInfoPage> pages;
  char version[65] = {};      /* "%d.%d.%d" of the output version  */
  bool totalsSet = false;
  JobInfoTotals totals{};
  int nextKeyword = 1;        /* where the next call resumes       */
  size_t nextPage = 0;
  bool counted = false;
  INT64 physicalPages = 0;
};

JobInfoComment *jinfo_Create();
void jinfo_Free(JobInfoComment *info);
void jinfo_Reset(JobInfoComment *info);
/* jinfo_AddPage: one entry: mode, colour count, tray item value (mapped),
 * duplex code, paper size in 0.1 mm (shorter, longer) and whether the
 * paper is user-defined.  0 or -1. */
int jinfo_AddPage(JobInfoComment *info, INT32 mode, INT32 colours, INT32 trayItem, INT32 duplex, INT32 tenthsA,
                  INT32 tenthsB, BOOL userPaper);
void jinfo_SetTotals(JobInfoComment *info, DWORD outputVersion, const JobInfoTotals &totals);
/* jinfo_NextLines: whole lines into `buffer` (room 513); *more 1 while
 * lines remain.  The bytes written. */
DWORD jinfo_NextLines(JobInfoComment *info, char *buffer, BOOL *more);
/* The INTRAY code of a tray item value. */
INT32 jinfo_TrayCode(INT32 trayItem);

}  // namespace pdrv

#endif /* PDRV_RENDER_JOBINFO_H */
