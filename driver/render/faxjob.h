/*
 * faxjob.h - fax jobs: the fax state of a job on a fax model (model
 * class 2), the destination list the user-interface library sends by
 * escape, the destination record a cover sheet is written from, the
 * cover sheet's text layout and the cover page itself, and the sending of
 * a stored job once per destination, each destination after the first
 * as a RAW spooler job of its own.
 *
 * The list arrives by an escape any holder of the DC can send: it is
 * kept only after the core's check of its tag, count and size, and every
 * read of a destination is bounded by the count.  Cover texts are cut at
 * character boundaries into lines of at most 127 bytes of the ANSI code
 * page.  Results: 0 or -1 unless a line says otherwise.
 */
#ifndef PDRV_RENDER_FAXJOB_H
#define PDRV_RENDER_FAXJOB_H

#include "imposition.h"
#include "records.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct JobHeaderFaxRange;
struct JobMonitorContext;

/* ---- records ----------------------------------------------------------- */

/* The destination record: the list's FaxDestination, then the list
 * header's two texts (wide strings). */
inline constexpr DWORD kFaxRecordSize = 2166;
inline constexpr DWORD kFaxRecordText1 = kFaxDestinationSize;                     /* 742, 82 bytes   */
inline constexpr DWORD kFaxRecordText2 = kFaxDestinationSize + 2 * kFaxText1Units; /* 824, 1342 bytes */
static_assert(kFaxRecordText2 + 2 * kFaxText2Units == kFaxRecordSize, "fax destination record");

/* Offsets inside a FaxDestination read by the cover (pl_get16). */
inline constexpr DWORD kFaxDestKind = 0;        /* uint16: 1 no per-destination fields */
inline constexpr DWORD kFaxDestNumber = 2;      /* 129 units                           */
inline constexpr DWORD kFaxDestPrefixKind = 260; /* uint16: 1 or 2                     */
inline constexpr DWORD kFaxDestName = 262;      /* 41 units                            */
inline constexpr DWORD kFaxDestFurther = 344;   /* 83 units                            */

/* The fax state of a job (in the job record; zeroed global memory). */
struct FaxJobState {
  DWORD coverOnly;         /* item 381 = 1: only the cover sheet is sent       */
  DWORD coverSheet;        /* item 376 = 1                                     */
  DWORD coverKind;         /* 2 form and text (item 377), 1 cover file and text, 0 */
  WORD destinations;       /* item 380                                         */
  DWORD perDestination;    /* item 379 = 0, 2+ destinations, a cover, not cover only */
  DWORD delayed;           /* item 1800 = 1                                    */
  BYTE *list;              /* the job's copy of the FaxDestinationList, or null */
  WORD listCount;          /* its destinations                                 */
  DWORD faxPaperRead;      /* the fields below hold the job start's paper      */
  PaperArea faxPage;       /* per-destination jobs: the page area at job start */
  WORD faxPaperCode;       /* and its paper code                               */
  BOOL faxPaperCustom;     /* and whether its size goes with it                */
};

/* The cover items read from the settings when a cover is printed. */
struct FaxCoverRecord {
  WORD variant;            /* item 1804: 0 or not 0                            */
  WCHAR title[6];          /* item 1805 (10 bytes)                             */
  WORD oneForAll;          /* item 379 with 2+ destinations, else 0            */
  WCHAR recipient[30];     /* item 1806 (58 bytes)                             */
  WORD honorific;          /* item 1807                                        */
  WORD companyTitle;       /* item 1808                                        */
  WORD numberPrefix;       /* item 1809                                        */
  WCHAR sender[4][210];    /* items 1820 (82), 1821 (418), 1822, 1823 (62)     */
  HMODULE strings;         /* where resource strings 1770-1789 come from       */
};

/* The sender items (outside-line prefixes). */
struct FaxSenderRecord {
  WORD item4111;           /* flag                                             */
  WCHAR prefixA[7];        /* item 5141 (12 bytes)                             */
  WORD item5142;
  WCHAR prefixB[7];        /* item 5143 (12 bytes)                             */
  WORD item5144, item5145;
};

/* One row of a cover text table: eleven int16 values. */
struct CoverLayoutRow {
  SHORT source;            /* source kind; 11 ends a table                     */
  SHORT stringId;          /* resource string of kind 1                        */
  SHORT colour;            /* colour code                                      */
  SHORT rightAligned;      /* 1: the text ends at x                            */
  SHORT baseline;          /* 2: y moves up by 0.86 of the size                */
  SHORT size;              /* 0.1 pt                                           */
  SHORT x, y;              /* 0.1 mm                                           */
  SHORT perLine;           /* bytes a line                                     */
  SHORT lines;             /* lines at most                                    */
  SHORT step;              /* 0.1 mm between lines                             */
};
static_assert(sizeof(CoverLayoutRow) == 22, "a cover layout row is 11 int16");

/* One laid-out cover text (266 bytes, as an overlay string's). */
struct CoverTextItem {
  SHORT x, y;              /* 0.1 mm on the cover page                          */
  WORD size;               /* 0.1 pt                                            */
  WORD colour;             /* colour code                                       */
  WCHAR text[129];         /* NUL-terminated, at most 127 ANSI bytes            */
};
static_assert(sizeof(CoverTextItem) == 266 && offsetof(CoverTextItem, text) == 8, "cover text item");
inline constexpr DWORD kCoverItemBytes = 10640;
inline constexpr int kCoverItemsMax = int(kCoverItemBytes / sizeof(CoverTextItem)); /* 40 */
inline constexpr int kCoverLineBytes = 127;

/* ---- the list and the state --------------------------------------------- */

/* esc_SetFaxList (job.h): doc_SetFaxList unless the settings are locked. */
/* doc_SetFaxList: nothing for a model that is not a fax model; else the
 * fax items read and the list's checked copy kept in place of the old
 * (the printer's FaxSendList when no list is given).  -1 when no copy
 * could be made. */
int doc_SetFaxList(RenderPdev *pdev, DWORD length, const void *list);
/* doc_ReadFaxItems: the fax state from the settings. */
int doc_ReadFaxItems(RenderPdev *pdev);
/* fax_GetDestination: destination `index`'s record (kFaxRecordSize
 * bytes).  -1 without a list or for an index at or past its count. */
int fax_GetDestination(RenderPdev *pdev, DWORD index, BYTE record[kFaxRecordSize]);
/* fax_RecordOf: the same over a checked list of `count` destinations. */
int fax_RecordOf(const BYTE *list, WORD count, DWORD index, BYTE record[kFaxRecordSize]);
/* The job's fax state, or null (not a fax model, no job record). */
FaxJobState *fax_State(const RenderPdev *pdev);
/* fax_FreeJobState: the list copy and the state freed (job end). */
void fax_FreeJobState(RenderPdev *pdev);
/* fax_DropList: the list copy dropped (a new job starts). */
void fax_DropList(RenderPdev *pdev);

/* ---- what job control asks --------------------------------------------------- */

BOOL fax_IsPerDestination(const RenderPdev *pdev);
BOOL fax_IsCoverOnly(const RenderPdev *pdev);
BOOL fax_HasCover(const RenderPdev *pdev);
/* fax_StartOutput: the job output has started: a fax job with a cover
 * prints destination 0's cover now (a cover-only job counts it as its
 * page).  0 for other jobs. */
int fax_StartOutput(RenderPdev *pdev);
/* fax_ReadFaxPaper: a per-destination job keeps its page area and paper
 * code for the covers. */
int fax_ReadFaxPaper(RenderPdev *pdev);
/* fax_HeaderRange: the destinations a header of destination `index`
 * carries (into *range; its list is the job's copy), or null for a job
 * whose header carries none. */
const JobHeaderFaxRange *fax_HeaderRange(const RenderPdev *pdev, DWORD index, JobHeaderFaxRange *range);

/* fax_MonitorFields: a fax model's job announces to the document monitor
 * the fax list and the destinations of the header of `destination`. */
void fax_MonitorFields(const RenderPdev *pdev, DWORD destination, JobMonitorContext *context);

/* ---- covers -------------------------------------------------------------------- */

/* job_ReadCoverRecords: the cover and sender items of the settings. */
void job_ReadCoverRecords(const RenderPdev *pdev, FaxCoverRecord *cover, FaxSenderRecord *sender);
/* job_LayoutCoverText: the four tables (title, recipient, sender,
 * comment) in the cover's variant laid out into items (kCoverItemsMax
 * room); *count the items.  False for a missing argument or more items
 * than the room. */
bool job_LayoutCoverText(const BYTE record[kFaxRecordSize], const FaxCoverRecord *cover,
                         const FaxSenderRecord *sender, CoverTextItem *items, int *count);
/* job_PrintFaxCover: one cover page of the destination record. */
int job_PrintFaxCover(RenderPdev *pdev, const BYTE record[kFaxRecordSize]);
/* job_SendFaxPerDestination: the stored job sent once per destination
 * (job end).  -1 when any destination failed; the others are sent. */
int job_SendFaxPerDestination(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_FAXJOB_H */
