/*
 * tstgr_esc.h - the private escapes of the test driver's rendering
 * module: the driver's user-interface library sends its job settings and
 * asks its questions with them (codes 20481-20529 and 20736), and this
 * module answers with the sizes and results the rendering library gives,
 * keeping what it is sent and handing it back.
 *
 * Every escape is recorded: the record line ("gr DrvEscape ...") and its
 * input bytes, appended to C:\tstdrv.esc as {uint32 code, uint32 size,
 * bytes}.  What the answers depend on comes from the test driver's
 * script: "FaxJob" (the fax answer), "MarksPage" and "MarksDoc" (the
 * marks due at the end of a page and of the document: bit 0 sheet
 * overlay, 1 page overlay, 2 annotation), "Field0".."Field5" (the
 * annotation's field codes, 0xFFFF when unset), "AnnotationFlag", the
 * binary "JobBlob" (the job blob kept from the start) and "FailCode" (an
 * escape answered as failed, its effect kept).
 */
#ifndef SPOOL_TEST_TSTGR_ESC_H
#define SPOOL_TEST_TSTGR_ESC_H

#include <string>

#include "windows.h"

namespace tstesc {

/* What one PDEV keeps of the escapes. */
struct State {
  std::string settings;       /* SettingsBlock (5552), from the DEVMODE first */
  std::string printerData;    /* PrinterDataBlock (5432), once sent            */
  std::string annotation;     /* AnnotationData (768), once sent               */
  std::string documentName;   /* 522 bytes, once sent                          */
  std::string faxList;        /* the fax list, once sent                       */
  std::string headers;        /* the JobHeaderSet, once sent                   */
  std::string identity;       /* JobIdentity (2112), once sent                 */
  std::string transferFax;    /* DRVESC_SET_TRANSFER_FAX                       */
  std::string marker;         /* DRVESC_SET_JOB_MARKER                         */
  std::string blob;           /* the job blob                                  */
  BYTE jobState[12] = {};     /* DRVESC_GET/SET_JOB_STATE                      */
  UINT64 pair = 0;            /* DRVESC_SET_JOB_PAIR                           */
  DWORD uiEvents = 0;         /* DRVESC_MARK_UI_EVENTS                         */
  DWORD jobFlag = 0;          /* DRVESC_SET_JOB_FLAG                           */
  DWORD overlay = 0;          /* overlay drawing on                            */
  DWORD annotating = 0;       /* annotation drawing on                         */
  bool locked = false;        /* settings locked by a batch                    */
  bool batchDone = false;     /* a batch ended                                 */
  WORD paperSystem = 0;       /* DRVESC_SET_PAPER_SYSTEM                       */
  BYTE margins[10] = {};      /* DRVESC_SET_PAGE_MARGINS                       */
};

/* Sets the state up for a new PDEV of DEVMODE `dm` (its first 5552 bytes
 * become the settings when it has them). */
void Init(State &s, const DEVMODEW *dm);
/* Answers escape `code` when it is one of the private ones: true with
 * *result.  `inDoc` and `inPage` say whether a job and a page are open;
 * `pages` counts the pages sent so far. */
bool Answer(State &s, bool inDoc, bool inPage, unsigned pages, ULONG code, ULONG cjIn, const void *in, ULONG cjOut,
            void *out, ULONG *result);
/* Appends the input of an escape to C:\tstdrv.esc. */
void Keep(ULONG code, ULONG cjIn, const void *in);

}  // namespace tstesc

#endif /* SPOOL_TEST_TSTGR_ESC_H */
