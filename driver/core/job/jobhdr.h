/*
 * jobhdr.h - the job header: the block of PJL text in front of every
 * print job (UEL, job mode and code set, comments, the side-2 line, the
 * model's job-command entries with their rules, the @BKTP field, the
 * job-string library's lines and the fax destination lines), and the
 * JobHeaderSet that carries one header per destination to the rendering
 * library (records.h).
 *
 * The builder reads the model description's kind-15 entries in order
 * and the job's settings items (only through item_access.h, so both
 * driver libraries carry it).  Every line ends in LF (fax destination
 * lines in CR LF).  Every writer is bounded by the room of the header's
 * slot: b - 4 bytes for the text and its terminator, b from
 * jobhdr_GetBufferSize; a header that does not fit fails with -310.
 *
 * Text goes out in the ANSI code page until a process-wide switch turns
 * UTF-8 on (the first header built on any Windows but 95); it never goes
 * off again.  Texts that outside input puts into a line (settings texts,
 * the document and user name, the monitor's job id, the job-string
 * answers) pass pjltext.h's check as written; a refused text writes
 * nothing and the trace names its item.
 *
 * Results: byte counts (without the terminator) or the negative codes of
 * JobHeaderError (records.h).
 */
#ifndef PDRV_CORE_JOBHDR_H
#define PDRV_CORE_JOBHDR_H

#include "ddd_file.h"
#include "records.h"
#include "wintypes.h"

namespace pdrv {

/* The destinations one header carries: {first, last, FaxDestinationList}. */
struct JobHeaderFaxRange {
  WORD first;        /* first destination (from 0)        */
  WORD last;         /* last destination                  */
  const BYTE *list;  /* the job's FaxDestinationList      */
};

inline constexpr DWORD kJobIdBytes = 64;       /* the caller copies 64 bytes of the id */
inline constexpr DWORD kJobIdField = 196;      /* room of the context's id field       */

/* One header's context: filled by the caller, two offsets written back. */
struct JobHeaderContext {
  BYTE *settings;                  /* SettingsBlock (item 329 is cleared once written) */
  BYTE *printerData;               /* PrinterDataBlock                                  */
  DWORD monitorAvailable;          /* 1: the document monitor is there (entry 8201)     */
  char monitorJobId[kJobIdField];  /* the monitor's job id of this destination          */
  const WCHAR *documentName;       /* the document name, or null                        */
  INT32 writeJobStrings;           /* nonzero: the job-string lines at the insertion    */
  const JobHeaderFaxRange *faxRange; /* destinations of this header, or null            */
  HANDLE printer;                  /* for form lookups                                  */
  WORD bktpValue;                  /* @BKTP value; 0: a placeholder is written          */
  DWORD bktpOffset;                /* out: the @BKTP field's offset, 0 none or written  */
  WORD side2Start;                 /* the side-2 start value                            */
  INT32 side2Offset;               /* out: the side-2 line's offset, 0 none             */
};

/* ---- text output primitives ---------------------------------------- */

/* Each writes at `destination`, which has `room` bytes for the text and
 * its terminator, and answers the bytes written (terminator left behind,
 * not counted): -310 when the text does not fit, -320 for a negative
 * length, -340 when memory for a conversion runs out. */
/* jobhdr_PutText: ANSI text; in UTF-8 mode converted to UTF-8 first. */
INT32 jobhdr_PutText(const char *text, char *destination, DWORD room);
/* jobhdr_PutWideText: UTF-16 text as UTF-8 (UTF-8 mode) or ANSI. */
INT32 jobhdr_PutWideText(const WCHAR *text, char *destination, DWORD room);
/* jobhdr_PutKeyValue: the key, then the value (both UTF-16). */
INT32 jobhdr_PutKeyValue(const WCHAR *key, const WCHAR *value, char *destination, DWORD room);
/* jobhdr_GetLineEnd: the line end of the header's lines, "\n". */
const char *jobhdr_GetLineEnd();
/* jobhdr_PutUel: ESC "%-12345X" (9 bytes). */
INT32 jobhdr_PutUel(char *destination, DWORD room);

/* ---- the builder ----------------------------------------------------- */

/* jobhdr_GetBufferSize: the bound b of one header's slot from header
 * entries 2, 24, 25 and the model flags, computed in 64 bits: -140 when
 * entry 2 is not above 0, a class-2 or class-4 model lacks entry 24 or
 * 25, or the bound exceeds 32 bits (signed). */
INT32 jobhdr_GetBufferSize(DddFile *model, DddFile *chained);
/* jobhdr_Build: writes one header at `buffer` (at least b - 4 bytes, b
 * from jobhdr_GetBufferSize) and answers its length, writing bktpOffset
 * and side2Offset back; a negative code on failure (the buffer's content
 * is then undefined).  -440 for a missing argument. */
INT32 jobhdr_Build(DddFile *model, DddFile *chained, JobHeaderContext *context, char *buffer);

/* What a job's set of headers is built from (the document event's
 * record): ddi_BuildJobHeaders' steps 3-7. */
struct JobHeaderSetInput {
  DddFile *model;              /* the model description          */
  DddFile *chained;            /* its chained description        */
  BYTE *settings;              /* the job's SettingsBlock        */
  BYTE *printerData;           /* its PrinterDataBlock           */
  const WCHAR *documentName;   /* the document name, or null     */
  HANDLE printer;              /* the printer                    */
  BOOL faxJob;                 /* the rendering library's answer */
  const BYTE *faxList;         /* the record's list, or null: FaxSendList */
  DWORD faxListBytes;          /* its bytes                      */
  const BYTE *monitorJobIds;   /* uint16 count, 64-byte ids; or null */
};
/* jobhdr_BuildSet: the set of the job's headers (one, or for a fax job
 * one for all destinations when item 379 is set, else one per
 * destination of item 380) as a new GlobalAlloc block of (b + 12) x count
 * + 20 bytes into *set, *bytes its payload ((b + 8) x count + 20).  1 with
 * the set; 1 with no set (null) when b is negative or the set's size
 * exceeds 32 bits; 255 when a header failed or memory ran out (no set). */
int jobhdr_BuildSet(const JobHeaderSetInput *input, BYTE **set, DWORD *bytes);

/* jobhdr_CompareValues: the rule comparison of one value of `itemType`
 * (`itemSize` bytes: the number at `itemValue`, or for a text the UTF-16
 * text it points to) by comparison `code` with `count` values of `type`
 * of `elemSize` bytes each: 1 true, 0 false; -420 another type, -170 an
 * unknown type, -175 an on/off or text value by order, -160 a code
 * outside 1-8 and 10-12, -230 a size that does not fit the type.  Code 1
 * is true when the value equals any, code 2 when it differs from all,
 * the others at the first value for which they hold. */
INT32 jobhdr_CompareValues(WORD itemType, INT32 itemSize, const void *itemValue, BYTE code, WORD type,
                           const BYTE *values, WORD count, WORD elemSize);

/* ---- process-wide state ---------------------------------------------- */

/* True once the UTF-8 switch is on. */
BOOL jobhdr_IsUtf8Mode();
/* Tests only: the switch back to undecided. */
void jobhdr_ResetUtf8ModeForTest();

}  // namespace pdrv

#endif /* PDRV_CORE_JOBHDR_H */
