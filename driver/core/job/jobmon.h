/*
 * jobmon.h - job notification: every job (one announcement per
 * destination) is announced to the document-monitor client when one is
 * installed, and the client's job id travels in the job header.
 *
 * The client is an outside library found through the registry (HKLM
 * "SOFTWARE\Trelmar\Bindwell\Client\Jobscope" in the 32-bit view: its
 * default value a file that must exist, its value "UjsApi" the library's
 * path) and bound by name: 14 required exports and 3 optional ones.  The
 * binding, its reference count and its function table are process-wide
 * and kept under a lock of their own, held while binding, unbinding and
 * counting and never across a call into the client; every client context
 * holds one reference, so the client is never unloaded under a call.
 *
 * Records handed over are records.h's JobNotification, or its older
 * layout for clients without UjsSetUjsDataEx.  Texts are narrow, in the
 * system code page, each bounded by its field.
 */
#ifndef PDRV_CORE_JOBMON_H
#define PDRV_CORE_JOBMON_H

#include "driver_context.h"
#include "records.h"
#include "wintypes.h"

namespace pdrv {

/* What an announcement is built from (ddi_NotifyJobMonitor fills it). */
struct JobMonitorContext {
  HMODULE resourceModule;        /* the resource file (strings), null: util_LoadResString */
  HANDLE printer;                /* the printer                                            */
  DriverContext *driverContext;  /* for the model's value texts                            */
  BYTE *settings;                /* SettingsBlock                                          */
  BYTE *printerData;             /* PrinterDataBlock                                       */
  BOOL fax;                      /* a fax job                                              */
  const WCHAR *owner;            /* the owner, or null                                     */
  const WCHAR *documentName;     /* the document name, or null                             */
  const WCHAR *portName;         /* the port, or null: the printer's                       */
  const WCHAR *printerName;      /* the printer's name, or null: the printer's             */
  const BYTE *faxList;           /* the job's FaxDestinationList                           */
  WORD destinationIndex;         /* the destination announced                              */
  WORD destinationCount;         /* destinations this announcement covers                  */
};

/* Limits of the request's texts (characters before the terminator must
 * stay below them). */
inline constexpr DWORD kJnPortLimit = 260, kJnDocumentLimit = 260, kJnDestinationLimit = 80,
                       kJnPrinterLimit = 256, kJnOwnerLimit = 64, kJnFaxLimit = 32;

/* The request of one announcement (texts in the system code page). */
struct JobNotifyRequest {
  WORD kind;                /* 0 print job, 1 fax job                        */
  DWORD flag;               /* print jobs: 1 when item 320 is nonzero        */
  WORD jobKind;             /* job kind code                                 */
  const char *portName;     /* every text must be present (6)                */
  const char *documentName;
  const char *destinationText;
  const char *printerName;
  const char *owner;
  const char *faxName;
  const char *faxNumber;
  BYTE hour, minute;        /* job kind 5: the delayed print time            */
};

/* Results of jobmon_CreateJob and jobmon_Finish. */
inline constexpr int kJmOk = 1;           /* done                          */
inline constexpr int kJmClientFailed = 3; /* the client failed             */
inline constexpr int kJmTooLong = 5;      /* a text does not fit           */
inline constexpr int kJmMissing = 6;      /* a missing argument or text    */
inline constexpr int kJmUnknownKind = 7;  /* kind neither 0 nor 1          */
inline constexpr int kJmBindMissingExport = -996; /* a required export is missing */

/* jobmon_IsAvailable: nonzero when a client can be initialised (it is
 * initialised and released again). */
BOOL jobmon_IsAvailable();
/* jobmon_StartJob: builds the request for the context's destination and
 * creates the job; the client context (held until jobmon_Finish) with
 * the job id in `slot` (64 bytes), or 0. */
void *jobmon_StartJob(const JobMonitorContext *context, char slot[64]);
/* jobmon_CreateJob: checks the request (6, 5, 7), initialises the client
 * (3), asks the ids (3; an id of 48 characters or more: 5) and hands the
 * record over (3); 1 with *clientContext, else the client released. */
int jobmon_CreateJob(void **clientContext, char slot[64], const JobNotifyRequest *request);
/* jobmon_Finish: UjsExecJobscope and the uninitialisation: 1 when both
 * succeed, 3 when either fails, 6 without a context. */
int jobmon_Finish(void *clientContext);

/* The client's initialisation: the context, or 0 (*error -996 for a
 * missing required export); jobmon_Uninitialize answers the client's
 * answer (0 when unbound) and releases the reference. */
void *jobmon_InitializeEx(DWORD flag, int *error);
void *jobmon_Initialize(DWORD flag);
BOOL jobmon_Uninitialize(void *clientContext);
/* Hands the record to the client (the older layout when it lacks
 * UjsSetUjsDataEx): the client's answer, 0 when neither is bound. */
BOOL jobmon_SetJobData(void *clientContext, const BYTE *jobPart);

/* jobmon_FormatFaxDestination: the name and number texts of destination
 * `index` of `list` for an announcement covering `count` destinations,
 * into 32-byte fields.  1, 0 when the destination cannot be read, a
 * conversion fails or a text does not fit. */
BOOL jobmon_FormatFaxDestination(HMODULE resources, const BYTE *list, WORD index, WORD count, char name[32],
                                 char number[32]);

/* The constraint engine's link services with the document monitor's
 * availability bound to jobmon_IsAvailable (the user-interface library
 * installs them with rule_SetLinkServices when it attaches). */
struct RuleLinkServices;
const RuleLinkServices *jobmon_EngineLinkServices();

/* Tests only: references held now, and the binding forgotten (the client
 * freed when still bound). */
int jobmon_ClientRefsForTest();
void jobmon_ResetClientForTest();

}  // namespace pdrv

#endif /* PDRV_CORE_JOBMON_H */
