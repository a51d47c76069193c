/*
 * docevent_internal.h - the record of one printer DC and the handlers
 * of its events, shared by the files of the document events.
 */
#ifndef PDRV_ENTRY_DOCEVENT_INTERNAL_H
#define PDRV_ENTRY_DOCEVENT_INTERNAL_H

#include "docevent.h"
#include "settings_blocks.h"

namespace pdrv {

/* DocumentEventRecord: one per printer DC, from CREATEDCPRE to DELETEDC. */
struct DocEventRecord {
  HANDLE printer;              /* the key: GDI's printer handle of the DC          */
  DocEventRecord *next;        /* the next record, newest first                    */
  HMODULE extraModule;         /* this library held once more for the DC           */
  BOOL holdsResources;         /* one reference on the resource file for the DC    */
  /* the job part, cleared at each STARTDOC (but settings, printerData, context) */
  DWORD uiEventsWord;          /* 1 from STARTDOC on: the batch is sent            */
  DWORD faxJob;                /* DRVESC_IS_FAX_JOB's answer                       */
  DWORD jobProceeds;           /* DRVESC_QUERY_JOB_STARTED's answer                */
  DWORD sharedConfirmShown;    /* the shared-printer question was asked            */
  BYTE settings[kSettingsBlockSize];       /* the job's settings                  */
  BYTE printerData[kPrinterDataBlockSize]; /* the printer's PrinterData            */
  DriverContext *context;      /* opened at the first lookup, closed at DELETEDC   */
  BOOL contextTried;           /* the first lookup tried to open it                */
  WCHAR documentName[kDocumentNameUnits]; /* from the DOCINFO                      */
  WCHAR userName[257];         /* the user                                         */
  BYTE annotation[kAnnotationDataSize];   /* AnnotationData                        */
  BYTE *jobHeaders;            /* JobHeaderSet (GlobalAlloc), or null              */
  DWORD jobHeadersBytes;       /* its payload's bytes                              */
  BYTE *monitorJobIds;         /* uint16 count, then 64-byte ids; or null          */
  DWORD faxListSize;           /* bytes of faxList                                 */
  BYTE *faxList;               /* the job's FaxDestinationList, or null            */
  BYTE jobState[kJobStateSize];   /* JobState read at STARTDOC                     */
  BYTE identity[kJobIdentitySize]; /* JobIdentity                                  */
  DWORD extensionPair[2];      /* the model-support extension's answer: 0 here     */
  DWORD transferFaxSize;       /* bytes of transferFax                             */
  BYTE *transferFax;           /* the fax list of the transfer data, or null       */
  DWORD jobBlobSize;           /* bytes of jobBlob                                 */
  BYTE *jobBlob;               /* DRVESC_GET_JOB_BLOB's blob, or null              */
  DWORD monitorRowsSize;       /* bytes of monitorRows                             */
  BYTE *monitorRows;           /* 68-byte rows, or null                            */
};

/* The record of `printer` (its context opened on the first lookup), or
 * null. */
DocEventRecord *ddi_FindDocEventRecord(HANDLE printer);
/* Frees the job part's blocks, then zeroes the job part. */
void ddi_FreeDocEventJobData(DocEventRecord *record);
void ddi_ResetDocEventRecord(DocEventRecord *record);

/* esc_Send: one private escape on the DC; true when it answered above 0. */
bool esc_Send(HDC dc, INT32 code, DWORD inSize, const void *in, DWORD outSize, void *out);

/* The handlers. */
int ddi_OnCreateDcPre(HANDLE printer, const DEVMODEW *app, PDEVMODEW *out);
int ddi_OnResetDcPre(HANDLE printer, const DEVMODEW *app, PDEVMODEW *out);
int ddi_OnDeleteDc(HANDLE printer);
int ddi_OnStartDoc(HANDLE printer, HDC dc, const DOCINFOW *docInfo);
int ddi_OnStartPage(HANDLE printer, HDC dc);
int ddi_OnEndPage(HANDLE printer, HDC dc, BOOL endOfDocument);
int ddi_CheckStartDocPost(HANDLE printer, HDC dc);
void ddi_NotifyJobMonitor(HANDLE printer);
int ddi_StartJobHelper(HANDLE printer, HDC dc, LONG jobId);
int ddi_SendJobSettings(HANDLE printer, HDC dc);
int ddi_BuildJobHeaders(DocEventRecord *record, HDC dc);
int ddi_BuildAnnotationData(BYTE *annotation, HANDLE printer, const BYTE *settings, const BYTE *printerData,
                            const WCHAR *documentName, const WCHAR *userName, DriverContext *context);
int ddi_CheckJobOwnerText(const BYTE *settings, const BYTE *printerData);
int ddi_RunPrintTimeDialogs(HANDLE printer, BYTE *settings, BYTE *printerData, DriverContext *context);
int ddi_RunAccountPrompt(HWND owner, BYTE *printerData, DriverContext *context);

/* ddi_CompleteDevmode: the printer's DEVMODE into `out` (5576 bytes of
 * room), the application's merged in; 1, or -1. */
int ddi_CompleteDevmode(HANDLE printer, DriverContext *context, BYTE *printerData, const DEVMODEW *app,
                        DEVMODEW *out);

}  // namespace pdrv

#endif /* PDRV_ENTRY_DOCEVENT_INTERNAL_H */
