/*
 * lm.h - the language monitor's chief header: the per-port context
 * (LmPortContext), the job queue (LmJobRecord), the client nodes
 * (LmPrinterNode), the item rows (LmItemDef), their constants, and the
 * functions the monitor's modules call on each other.
 *
 * One module per responsibility: lm_entry.cpp (the DLL entry, MONITOR2,
 * ports, contexts and their lifetime, the port-monitor wrappers, locks and
 * helpers), lm_pjl.cpp (job header and trailer, the job name, language
 * detection), lm_job.cpp (StartDocPort, EndDocPort, the job queue),
 * lm_io.cpp (port input and output, ReadPort), lm_write.cpp (WritePort),
 * lm_data.cpp (GetPrinterDataFromPort), lm_poll.cpp (the device-ID poll),
 * lm_nodes.cpp (client nodes and their request-manager binding),
 * lm_relay.cpp (the settings utility's relay), lm_shared.cpp (printers
 * sharing a port), lm_threads.cpp (status worker, job watcher, refresh),
 * lm_store.cpp (the item table
 * and store), lm_status.cpp (the device ID and its status block),
 * lm_reply.cpp (the printer's PJL replies), lm_progress.cpp (the printer's
 * job progress), lm_push.cpp (pushes to the request manager),
 * lm_portstatus.cpp (the spooler's port status).
 *
 * Lifetime: a context is counted.  The port list holds one reference;
 * every entry point finds its handle in the list under the monitor-wide
 * lock and holds one for the call (LmPortRef); every port thread holds
 * one.  The last reference closes what is still open underneath and frees
 * the block, so no caller ever runs on a freed context.
 *
 * Every allocation comes from the monitor's private heap, zero-filled.
 */
#ifndef LM_H
#define LM_H

#include <cstddef>
#include <cstdint>

#include "pstatreq.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

/* ---- state flags of a port (LmPortContext.stateFlags) ---- */
inline constexpr LONG kLmJobActive = 0x1;           /* StartDocPort to EndDocPort                         */
inline constexpr LONG kLmStatusThreadRun = 0x2;     /* the port's status thread is to run                 */
inline constexpr LONG kLmStatusThreadStarted = 0x4; /* a status thread has been started                   */
inline constexpr LONG kLmDataWritten = 0x10;        /* job data has been written in the monitored job     */
inline constexpr LONG kLmHeaderPending = 0x20;      /* the job header is still to be sent                 */
inline constexpr LONG kLmPortOpen = 0x40;           /* the port is open underneath                        */
inline constexpr LONG kLmIdentified = 0x80;         /* the last device ID named the supported model      */
inline constexpr LONG kLmCancelCode = 0x200;        /* a cancel or reset control code came during the job */
inline constexpr LONG kLmRenameOnly = 0x1000;       /* the next EndDocPort only clears this bit           */
inline constexpr LONG kLmNotResponding = 0x2000;    /* the printer does not respond                       */
inline constexpr LONG kLmCameBack = 0x8000;         /* the printer has just come back                     */
inline constexpr LONG kLmJobItemsCleared = 0x40000; /* the job's items were already cleared               */
inline constexpr LONG kLmSpoolerDeleting = 0x100000; /* the spooler is deleting the job                   */
inline constexpr LONG kLmCancelling = 0x800000;     /* a cancel is in progress                            */
inline constexpr LONG kLmTerminate = 0x4000000;     /* the request manager asked its clients to terminate */
inline constexpr LONG kLmNoJobInfo = 0x10000000;    /* the spooler had no information on the job         */
inline constexpr LONG kLmClosing = 0x40000000;      /* the port is closing                                */

/* ---- port kinds (LmPortContext.portKind), set once at open ---- */
inline constexpr DWORD kLmKindAny = 0x1;        /* every port                                        */
inline constexpr DWORD kLmKindUsbThread = 0x2;  /* USB: may run a status thread (with 0x4)           */
inline constexpr DWORD kLmKindUsb = 0x4;        /* USB: "USB" and 1..128, at least 6 characters      */
inline constexpr DWORD kLmKindSerial = 0x10;    /* "COM" and a digit 1..9                            */
inline constexpr DWORD kLmKindOther = 0x20;     /* any other port                                    */
inline constexpr DWORD kLmKindConnection = 0x40; /* "\\server\queue": another computer's queue       */

/* ---- job-language values (LmPortContext.jobLanguage) ---- */
inline constexpr LONG kLmLangUnknown = 0;     /* not yet known       */
inline constexpr LONG kLmLangPostScript = 1;  /* PostScript          */
inline constexpr LONG kLmLangPage = 2;        /* PCL XL or KRDL      */
inline constexpr LONG kLmLangOther = -1;      /* any other           */

/* ---- JobStatus bits (the item) ---- */
inline constexpr DWORD kLmJobStarted = 0x1;           /* job started                    */
inline constexpr DWORD kLmJobPaused = 0x2;            /* the spooler has it paused      */
inline constexpr DWORD kLmJobCancel = 0x4;            /* cancel / deleting              */
inline constexpr DWORD kLmJobModePrinter = 0x1000000; /* "@PJL JOB MODE=PRINTER"        */
inline constexpr DWORD kLmJobModeFax = 0x10000000;    /* "@PJL JOB MODE=DIRECTFAX"      */
inline constexpr DWORD kLmJobEndClear = 0x11000107;   /* bits cleared at job end        */

/* ---- item rows (LmItemDef) ---- */
inline constexpr DWORD kLmCountedList = 0xFFFFFFFF;   /* size of a counted-list row            */
inline constexpr uint64_t kLmAllModels = ~uint64_t(0); /* model mask of a row for every model  */
inline constexpr DWORD kLmItemToNewClient = 0x1;      /* sent to a newly opened client          */
inline constexpr DWORD kLmItemKeep = 0x2;             /* the value stays after a push (present) */
inline constexpr DWORD kLmItemStart = 0x100;          /* job flag START                         */
inline constexpr DWORD kLmItemEnd = 0x200;            /* job flag END (flagged cleared)         */

/* ---- job records (LmJobRecord.flags) ---- */
inline constexpr DWORD kLmRecStartPushed = 0x1; /* the job's START went to its client         */
inline constexpr DWORD kLmRecReported = 0x10;   /* the spooler has been told the job is done  */

/* ---- texts and sizes ---- */
inline constexpr DWORD kLmNameChars = 81;       /* job name fields: 80 characters and a zero */
inline constexpr DWORD kLmTailBytes = 80;       /* bytes kept by the tail copy               */
inline constexpr DWORD kLmHeaderBuffer = 1024;  /* the header and trailer buffers            */
inline constexpr DWORD kLmUelBytes = 9;         /* ESC "%-12345X"                             */
inline constexpr DWORD kLmGeneratedChars = 24;  /* a generated job name                      */
inline constexpr DWORD kLmSpoolerJobId = 0xFFFFFFFF; /* job id of an open for status         */

/* ---- the device status block and the configuration cache ---- */
inline constexpr DWORD kLmStatusChars = 82;     /* length of the "STS:" value                */
inline constexpr DWORD kLmStatusBlockBytes = 69; /* the decode buffer (zero past the data)    */
inline constexpr uint64_t kLmSupportedFeature = uint64_t(1) << 40; /* the supported model's feature bit */
inline constexpr DWORD kLmSysNameBytes = 32;    /* the system-name field of the cache        */
inline constexpr DWORD kLmTextItemBytes = 64;   /* PrinterManufacturer / PrinterModel values */
inline constexpr DWORD kLmTrayRows = 5;         /* rows of the cache's input-tray table      */
inline constexpr DWORD kLmAnswerRows = 9;       /* rows of a port's answer table             */
inline constexpr DWORD kLmUnbound = 0xFFFFFFFF; /* size of the "GetTime" row until stamped    */

/* ---- the reply parser ---- */
inline constexpr int kLmReplyDone = 5;       /* a dispatch consumed a complete reply         */
inline constexpr int kLmReplyMore = 6;       /* a dispatch needs more text                   */
inline constexpr DWORD kLmReplyLimit = 131072; /* longest reply text carried to the next read
                                                * (twice the longest reply a printer sends);
                                                * past it the reply is abandoned             */
inline constexpr DWORD kLmModeInquire = 0x1; /* the value follows the line break, not "="     */
inline constexpr DWORD kLmJobInfoBytes = 320; /* PrintingJobInfo2                             */
inline constexpr DWORD kLmJobIdAt = 288;      /* its job id                                    */
inline constexpr DWORD kLmJobPagesAt = 292;   /* its printed pages                             */
inline constexpr DWORD kLmJobQueued = 0x2;    /* job flag: snapshots are queued behind the value */

/* ---- control codes of GetPrinterDataFromPort ---- */
inline constexpr DWORD kLmSoftReset = 7;             /* cancel request                     */
inline constexpr DWORD kLmParSetInformation = 0x160008; /* IOCTL_PAR_SET_INFORMATION (reset) */
inline constexpr DWORD kLmParQueryDeviceId = 0x16000C;  /* IOCTL_PAR_QUERY_DEVICE_ID        */

/* ---- waits and bounds (milliseconds unless named otherwise) ---- */
inline constexpr DWORD kLmMutexWaitMs = 30000;   /* every wait for the port mutex                      */
inline constexpr DWORD kLmLoopBoundMs = 60000;   /* bound of each wait loop on the spooler's job thread */
inline constexpr DWORD kLmReadsPerCall = 1024;   /* bound of the reads of one read loop                */
inline constexpr DWORD kLmReadAllMax = 1u << 20; /* bound of what lm_ReadAll collects (bytes)          */
inline constexpr DWORD kLmJoinBoundMs = 60000;   /* bound of ClosePort's wait for the port's users     */
inline constexpr DWORD kLmMaxPortThreads = 16;   /* threads a port may run at once (two status threads,
                                                  * one watcher per client node)                       */
inline constexpr DWORD kLmStaleAnswerMs = 1000;  /* an "LM_" answer older than this asks the printer  */
inline constexpr DWORD kLmQueryPauseMs = 300;    /* between reads of a query's answer                 */
inline constexpr DWORD kLmQueryReads = 10;       /* reads of a service-tag or language answer         */
inline constexpr DWORD kLmFlushWaitMs = 3000;    /* before flushing a query that did not all go       */
inline constexpr DWORD kLmSuspendWaitMs = 4000;  /* "Suspend"'s wait for the status thread            */
inline constexpr DWORD kLmCancelResendMs = 4000; /* between resends of a cancelled job's tail         */
inline constexpr DWORD kLmCancelBoundMs = 600000; /* bound of code 7's resend loop                    */
inline constexpr DWORD kLmExchangeIdleMs = 120000; /* an exchange without a relay command this long
                                                   * is abandoned                                      */
inline constexpr DWORD kLmJobPassMs = 3000;      /* worker pass while a job is sent or queued         */
inline constexpr DWORD kLmIdlePassMs = 4000;     /* worker pass otherwise                             */
inline constexpr DWORD kLmOneByteQuietMs = 20000; /* no device-ID poll this soon after a 1-byte write  */
inline constexpr DWORD kLmReadyWaitMs = 360000;  /* longest wait for the printer to become ready      */
inline constexpr DWORD kLmStopBoundMs = 45000;   /* a leaving watcher's wait for the status thread
                                                  * (longer than the worker's mutex wait)             */

struct LmPortContext;

/* The port mutex: a recursive lock with timed waits, held only by this
 * monitor's own calls and threads, which release it on every path.  It
 * behaves as an unnamed mutex of this process does, at the cost of a
 * critical section when nobody else holds it (every WritePort takes it). */
struct LmPortMutex {
  CRITICAL_SECTION cs; /* guards the fields below                    */
  DWORD owner;         /* thread id of the holder; 0 none            */
  LONG count;          /* the holder's recursion                     */
  LONG waiters;        /* threads waiting for it                     */
  HANDLE released;     /* auto-reset event: set when it became free  */
};

/* The request manager's entries a bound node holds (names as exported). */
struct LmSrmExports {
  PFN_OpenManagerExW OpenManagerExW;         /* opens the node's handle          */
  PFN_CloseManager CloseManager;             /* closes it                        */
  PFN_GetPrinterStatusA GetPrinterStatusA;   /* item reads (8-bit names)         */
  PFN_GetPrinterStatusW GetPrinterStatusW;   /* item reads (wide names)          */
  FARPROC SetReqPrinterStatusEventA;         /* request events                   */
  FARPROC ResSetPrinterStatus;               /* answers to requests              */
  PFN_UpdatePrinterStatusA UpdatePrinterStatusA; /* item writes (the push)       */
  FARPROC SetNotificationEventA;             /* notifications by event           */
  FARPROC SetNotificationEventExA;           /* the watcher's registration       */
  FARPROC KillNotificationEvent;             /* ends it                          */
  FARPROC SetNotificationCallbackExA;        /* notifications by callback        */
  FARPROC KillNotificationCallback;          /* ends them                        */
};

/* One printer that uses the port: its request-manager binding. */
struct LmPrinterNode {
  WCHAR *printerName;            /* the spooler printer (own copy)                        */
  HMODULE module;                /* the request manager loaded for it; NULL: none         */
  ManagerHandle manager;         /* from OpenManagerExW; NULL: the node is not bound      */
  HANDLE printer;                /* OpenPrinterW of the printer (GetJob, SetJob, EnumJobs) */
  LmSrmExports fn;               /* bound exports (NULL where missing)                    */
  DWORD watcherThreadId;         /* identifies the node to its watcher thread             */
  HANDLE statusHandles[2];       /* the port status writer's handles                      */
  HANDLE stopEvent;              /* set when the node is removed                          */
  HANDLE printerReady;           /* signalled once the printer handle is open             */
  HANDLE callbackRegistration;   /* a notification callback's registration                */
  DWORD flags;                   /* 0x1 done mark, 0x2 muted, 0x10000 seen mark           */
  uint64_t modelMask;            /* feature mask of the model of the printer's driver     */
  LmPrinterNode *next;           /* next node of the port                                 */
  uint64_t refusedItems;         /* store rows (bit = row index) the request manager
                                  * refused with -19 on this handle: not sent again      */
  LmPortContext *port;           /* the port whose list it is in (its watcher's port)     */
  volatile LONG refs;            /* the port's list and the node's watcher; the last one
                                  * frees the node (lm_ReleaseNode)                      */
};

/* Node flags (LmPrinterNode.flags). */
inline constexpr DWORD kLmNodeDone = 0x1;     /* served during a queue push   */
inline constexpr DWORD kLmNodeMuted = 0x2;    /* bidi off: nothing is sent    */
inline constexpr DWORD kLmNodeSeen = 0x10000; /* seen while the list is updated */

/* One job sent through the port and not yet reported finished. */
struct LmJobRecord {
  DWORD jobId;                   /* spooler job id                                 */
  char firstName[kLmNameChars];  /* name announced in the header                   */
  char secondName[kLmNameChars]; /* name used by the trailer                       */
  LmPrinterNode *node;           /* binding current when the job started           */
  DWORD flags;                   /* kLmRec* bits                                   */
  LmJobRecord *next;             /* next record                                    */
};

/* One status item row; each port copies the whole table as its store. */
struct LmItemDef {
  const char *name;      /* item name as the request manager knows it; NULL ends the table */
  uint64_t modelMask;    /* kLmAllModels, or the models the item exists for                 */
  BYTE *value;           /* current value (owned by the store); NULL: none                  */
  DWORD size;            /* value size; kLmCountedList for a counted list                   */
  DWORD elementSize;     /* element size of a counted list                                  */
  DWORD pushClass;       /* who receives it; 0 never pushed                                 */
  DWORD changed;         /* 1: changed since the last successful push                       */
  DWORD reserved[2];     /* zero                                                            */
  DWORD refreshBits;     /* which query refreshes it                                        */
  DWORD flags;           /* kLmItem* bits                                                   */
};

/* ---- item layouts (little-endian as stored and pushed; written byte
 * by byte through pl/le.h at these offsets) ---- */
/* One PrinterBinConfig entry (the list: uint32 count, then entries). */
struct LmBinEntry {
  WORD binId;     /* bin id: 2001 the printer's tray; below 1000 an input tray */
  WORD kind;      /* tray kind                                                  */
  WORD capacity;  /* capacity (0xFFFF: not known)                               */
  BYTE level;     /* paper level (0xFE: paper, 0: none)                         */
  BYTE mark;      /* 0x0F for a tray the status block reported                  */
  DWORD reserved; /* 0                                                          */
};
static_assert(sizeof(LmBinEntry) == 12 && offsetof(LmBinEntry, kind) == 2 && offsetof(LmBinEntry, capacity) == 4 &&
                  offsetof(LmBinEntry, level) == 6 && offsetof(LmBinEntry, mark) == 7 &&
                  offsetof(LmBinEntry, reserved) == 8,
              "PrinterBinConfig entry");
/* One PrinterOptConfig entry (the list: uint32 count, then entries). */
struct LmOptEntry {
  WORD code;   /* option code   */
  WORD code2;  /* option code 2 */
  DWORD value; /* its value     */
};
static_assert(sizeof(LmOptEntry) == 8 && offsetof(LmOptEntry, code2) == 2 && offsetof(LmOptEntry, value) == 4,
              "PrinterOptConfig entry");
/* ErrNoPaper2. */
struct LmNoPaper {
  WORD feeder;   /* the feeder: 2001, 1, 2 (0: not known) */
  WORD paper;    /* DEVMODE paper number (0xFFFF: none)   */
  BYTE media;    /* media value                           */
  BYTE zero;     /* 0                                     */
  WORD feedBits; /* feed bits                             */
};
static_assert(sizeof(LmNoPaper) == 8 && offsetof(LmNoPaper, paper) == 2 && offsetof(LmNoPaper, media) == 4 &&
                  offsetof(LmNoPaper, feedBits) == 6,
              "ErrNoPaper2");
/* PrinterDisplay: the panel's text. */
struct LmDisplay {
  DWORD kind;       /* 16                                 */
  WCHAR text[32];   /* the first 32 characters, UTF-16    */
  BYTE unused[64];  /* 0                                  */
};
static_assert(sizeof(LmDisplay) == 132 && offsetof(LmDisplay, text) == 4, "PrinterDisplay");
/* PrinterDisplay2 (only ever cleared here). */
struct LmDisplay2 {
  BYTE bytes[260]; /* 0 */
};
static_assert(sizeof(LmDisplay2) == 260, "PrinterDisplay2");

/* The input-tray answer: a count and 32-byte rows. */
struct LmTrayTable {
  DWORD count;                /* rows in use                */
  DWORD rows[kLmTrayRows][8]; /* {1, 3, 1, 0, 10000, -1, -1, 3} per tray */
};
static_assert(sizeof(LmTrayTable) == 164, "the input-tray answer is 164 bytes");

/* The configuration cache of a port: what the "LM_" answers read. */
struct LmConfigCache {
  char sysName[kLmSysNameBytes]; /* the MDL: text, cut to 32 bytes and zero-filled   */
  DWORD memoryKB;                /* installed memory in KB                          */
  DWORD memoryMB;                /* installed memory in MB                          */
  WORD hardDisk;                 /* "LM_HardDisk" (no status field gives it: 0)     */
  WORD ramDisk;                  /* "LM_RamDisk" (0)                                */
  WORD duplexModule;             /* "LM_DuplexModule" (0)                           */
  WORD finisher;                 /* "LM_Finisher" (0)                               */
  LmTrayTable trays;             /* the input-tray table                            */
};

/* One row of a port's answer table: a command name and the answer bytes
 * in that port's cache. */
struct LmAnswerRow {
  const char *name; /* "GetTime", "LM_SysName", ...                            */
  const void *data; /* the answer in the port's cache                          */
  DWORD size;       /* its size; "GetTime": kLmUnbound until first stamped     */
};

struct LmKeywordRow;

/* The reply parser of a port (reset by lm_ResetReplyState). */
struct LmReplyState {
  LONG partialSaved;          /* a call ended in an incomplete reply whose text was saved */
  char *savedText;            /* that text (heap)                                          */
  const LmKeywordRow *row;    /* the keyword row whose handler runs; NULL: none            */
  int lastResult;             /* kLmReplyDone or kLmReplyMore of the last dispatch         */
  LONG skipping;              /* discarding text up to the next form feed                  */
  DWORD mode;                 /* kLmModeInquire                                            */
  BYTE *jobBuffer;            /* work copy of the PrintingJobInfo2 being assembled         */
  DWORD jobBufferSize;        /* its size (kLmJobInfoBytes)                                */
  DWORD jobFlags;             /* kLmJobQueued, kLmItemStart, kLmItemEnd                    */
  LONG repeatMark;            /* an incomplete reply was already seen once                 */
  DWORD trayBits, trayNext;   /* INTRAYnFIXED set being assembled; next tray number (0: none) */
  DWORD feedBits, feedNext;   /* PAPERFEEDn set being assembled; next feeder number (0: none) */
};

/* One PrintingJobInfo2 value waiting to be pushed. */
struct LmSnapshot {
  BYTE *value;      /* its own kLmJobInfoBytes bytes */
  DWORD jobId;      /* the job it reports            */
  DWORD flags;      /* its job flags                 */
  LmSnapshot *next; /* next in the queue             */
};

/* The three words of the item PrinterStatus. */
struct LmPrinterStatus {
  DWORD word[3]; /* word 1: 0x100 no answer, 0x200 another model; word 2 bit 0x8: a job is sent */
};

/* The state of one open port.  Fields of the port as the monitor's parts
 * name them, in that order; the lifetime fields last. */
struct LmPortContext {
  LmPortContext *next;             /* next context of the port list                          */
  WCHAR *portName;                 /* the name OpenPortEx received (behind the fixed part)   */
  volatile LONG stateFlags;        /* kLm* state bits                                        */
  WCHAR *printerName;              /* queue name (own copy)                                  */
  DWORD jobId;                     /* spooler job id of the current job                      */
  DWORD docInfoLevel;              /* level of docInfo                                       */
  void *docInfo;                   /* deep copy of StartDocPort's DOC_INFO_1W/_2W            */
  HANDLE portHandle;               /* the port monitor's handle of this port                 */
  DWORD portKind;                  /* kLmKind* bits                                          */
  LmPrinterNode *nodes;            /* client nodes of the printers on this port              */
  LmPrinterNode *currentNode;      /* the node of the printer printing now                   */
  LmJobRecord *jobHead;            /* job queue: first                                       */
  LmJobRecord *jobTail;            /* job queue: last (the job being sent)                   */
  LmItemDef *items;                /* the port's item store                                  */
  DWORD pendingCount;              /* bytes accepted and not yet taken by the printer        */
  BYTE *pendingData;               /* those bytes                                            */
  char *partialReply;              /* an incomplete reply carried to the next read           */
  LmPortMutex *portMutex;          /* serialises every exchange with the printer            */
  HANDLE statusStopEvent;          /* exists while a status thread of the port runs          */
  HANDLE closeEvent;               /* set by ClosePort                                       */
  DWORD lastJobEnd;                /* job-end timer (tick, 1 when the tick is 0; 0 unset)    */
  DWORD oneByteWriteTick;          /* last send that moved exactly one byte; -1 none         */
  int savedPriority;               /* priority of the thread StartDocPort changed            */
  DWORD priorityThread;            /* that thread (its id; 0 none)                           */
  uint64_t featureMask;            /* mask of the model row the last device ID matched       */
  MONITOR2 pm;                     /* the port monitor's entry points                        */
  volatile LONG portMode;          /* MyPortMode (bit 0x2: receive-budget sending)           */
  volatile LONG sendingMark;       /* data moved since the last device-ID read               */
  CRITICAL_SECTION *portLock;      /* guards item values and the port's fields               */
  LONG portLockDepth;              /* its depth                                              */
  HANDLE statusStoppedEvent;       /* signalled when the port's status thread ends           */
  volatile LONG suspendRequest;    /* set by "Suspend"                                       */
  volatile LONG pollingOn;         /* set by "Wake Up", cleared by "Stop Polling"            */
  volatile LONG statusWorkWanted;  /* StartDocPort found a node                              */
  LONG pollingAsks;                /* asks for polling since the worker last looked (kLmAsk*) */
  char jobName[kLmNameChars];      /* job identification of the current job                  */
  LONG tailHeld;                   /* bytes held in tail                                     */
  BYTE tail[kLmTailBytes + 1];     /* the last up to 80 bytes sent, zero-terminated          */
  LONG jobLanguage;                /* kLmLang*                                               */
  char jobIdCopy[kLmNameChars];    /* job identification used in the trailer                 */
  LONG languageLineSeen;           /* "@PJL ENTER" seen                                      */
  LONG endOfJobSent;               /* the trailer went out for this job                      */
  LONG resetSeen;                  /* the next device-ID poll makes 3 tries                  */
  LONG jobWritten;                 /* a monitored WritePort ran in this job                  */
  DWORD lastWriteError;            /* error of the last raw write                            */
  LONG lastWriteShort;             /* the last raw write was held back or failed             */
  LONG resendPending;              /* the spooler must repeat part of a write                */
  BYTE resendByte;                 /* first byte not taken                                   */
  DWORD resendCount;               /* bytes not taken                                        */
  DWORD serviceTagState;           /* service-tag query state                                */
  char serviceTag[8];              /* the service tag                                        */
  DWORD displayLangState;          /* display-language query state                           */
  WORD displayLang;                /* the panel language                                     */
  LONG jobStartsWithUel;           /* the job's data begins with UEL                         */
  LONG postScriptTrailer;          /* the PostScript trailer went out                        */
  LONG postScriptJob;              /* the job is PostScript                                  */
  LONG deviceIdSkipped;            /* a device-ID request was not sent (data moving)         */
  LONG endOfJobSeen;               /* the printer reported the job's end                     */
  volatile LONG portBusy;          /* a job or a settings-utility exchange is open           */
  DWORD receiveBudget;             /* printer receive buffer (bytes)                         */
  BYTE blockSize;                  /* its block size (KB)                                    */
  BYTE freeBlocks;                 /* its free blocks                                        */
  LONG jobIdInData;                /* the job data carried its own job identification       */
  LONG jobWatcherWanted;           /* the job watcher is to run                              */
  LONG jobWatcherStarted;          /* the job watcher was started                            */
  uint64_t driverModelMask;        /* mask of the model row of the queue's driver            */
  LONG modelMatched;               /* the device ID names the installed driver's model       */
  LONG pollResultAtStart;          /* the device-ID poll of StartDocPort                     */
  /* Fields the job flow and the reply parser add. */
  DWORD jobCompleteCounter;        /* jobs EndDocPort must report finished itself            */
  LmSnapshot *snapshots;           /* PrintingJobInfo2 values waiting to be pushed           */
  LONG receiveBufferKnown;         /* receiveBudget/blockSize/freeBlocks came from the printer */
  LONG headerBuilt;                /* the monitor's header was built for this job            */
  /* Fields of the status decoding, the reply parser and the port status. */
  LmConfigCache cache;             /* the configuration cache                                */
  LmAnswerRow answers[kLmAnswerRows]; /* this port's answer table, bound to its cache        */
  DWORD answerTick;                /* tick of the last binding (the "GetTime" answer)        */
  LONG deviceReady;                /* the printer's state is 19, 43 or 45                    */
  LONG noPaperIdle;                /* out of paper while no job is tracked                   */
  DWORD idleReports;               /* idle reports in a row while jobs are tracked           */
  LONG completionHold;             /* set by EndDocPort; the first idle report clears it     */
  DWORD lastSeverity;              /* the severity last written to the spooler's port status */
  LmReplyState reply;              /* the reply parser                                       */
  DWORD lastPage;                  /* the last page number the printer reported              */
  LONG skipNextName;               /* PostScript: the next NAME of a job reply is ignored    */
  LONG onDemandQuery;              /* a relay or refresh command asked for the replies       */
  DWORD pushDepth;                 /* lm_PushChanged running on this port's lock holder      */
  /* Fields of the commands, the relay and the status threads. */
  volatile LONG exchangeOpen;      /* a settings-utility exchange is open                    */
  DWORD exchangeTick;              /* tick of its last relay command                         */
  DWORD passCount;                 /* the worker's passes (0, 1, 2)                          */
  LONG waitingReady;               /* the printer is awaited                                 */
  DWORD waitingReadyTick;          /* since when                                             */
  LONG ustatusOffMark;             /* stop with USTATUSOFF                                   */
  LONG takenByPoll;                /* the poll step took the port                            */
  LONG deviceIdPolled;             /* a poll step read the device ID                         */
  LONG suspendSeen;                /* the job watcher saw a suspend request                  */
  /* Lifetime. */
  volatile LONG refs;              /* references: the port list, callers, port threads        */
  HANDLE usersGone;                /* set when only the closer's reference is left            */
  HANDLE threads[kLmMaxPortThreads]; /* the port's running threads (joined at close)          */
  LONG closedUnder;                /* the port monitor's port is closed                       */
};

/* ---- the monitor-wide state (lm_entry.cpp) ---- */
struct LmMonitor {
  HANDLE heap;                /* private heap                                                 */
  CRITICAL_SECTION lock;      /* the monitor-wide lock                                        */
  LONG lockDepth;             /* its depth                                                    */
  LmPortContext *ports;       /* port list                                                    */
  void **handle;              /* the monitor handle: 8 bytes holding the MONITORINIT address  */
  PMONITORINIT init;          /* the same address, for job start's registry read              */
  DWORD major, minor;         /* Windows version at initialisation                            */
  DWORD jobStatusMask;        /* spooler job bits that mean "not waiting"                     */
  LONG statusThreadsOff;      /* the status worker and job watcher are not started (set only
                               * by unit tests of the job flow, which drive polls themselves)  */
};
extern LmMonitor g_lm;

/* One model the monitor supports. */
struct LmModelRow {
  const char *model;     /* the name after MDL: or MODEL: (ANSI); NULL ends the table */
  DWORD modelChars;      /* its length                                               */
  const WCHAR *driver;   /* the driver name as installed                             */
  DWORD driverChars;     /* its length                                               */
  uint64_t features;     /* its feature mask                                         */
};
extern const LmModelRow g_lmModels[];

/* ---- lm_entry.cpp: entry, ports, contexts, wrappers, locks, helpers ---- */
PLAPI BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor);
BOOL WINAPI OpenPortEx(HANDLE monitor, HANDLE pmPort, LPWSTR portName, LPWSTR printerName, PHANDLE out,
                       LPMONITOR2 pm);
BOOL WINAPI ClosePort(HANDLE h);
VOID WINAPI Shutdown(HANDLE monitor);
bool lm_Windows51();                                     /* Windows 5.1 or later */
DWORD lm_PortKind(const WCHAR *name);
uint64_t lm_DriverModelMask(const WCHAR *printer);
void lm_LookupDriverModel(LmPortContext *ctx);
void lm_SetPrinterExtStatus(LmPortContext *ctx);
LmPortContext *lm_Acquire(HANDLE h);
void lm_Release(LmPortContext *ctx);
BOOL lm_StartPortThread(LmPortContext *ctx, LPTHREAD_START_ROUTINE fn, int priority, void *arg = nullptr,
                        DWORD *threadId = nullptr);
BOOL lm_OpenForJob(LmPortContext *ctx, const WCHAR *printer, DWORD jobId, DWORD level, void *docInfo);
BOOL lm_OpenForSavedJob(LmPortContext *ctx);
BOOL lm_OpenForStatus(LmPortContext *ctx);
BOOL lm_CloseUnder(LmPortContext *ctx);
void lm_SetStatusTimeouts(LmPortContext *ctx);
void lm_Lock(LmPortContext *ctx);
void lm_Unlock(LmPortContext *ctx);
/* The port mutex: what lm_TakePortMutex did. */
enum LmMutexState { kLmMutexTimedOut, kLmMutexHeld, kLmMutexNone };
LmMutexState lm_TakePortMutex(LmPortContext *ctx, DWORD ms);
void lm_GivePortMutex(LmPortContext *ctx, LmMutexState st);
void *lm_Alloc(size_t n);
void *lm_Grow(void *p, size_t n);
void lm_Free(void *p);
char *lm_DupA(const char *s);
WCHAR *lm_DupW(const WCHAR *s);
char *lm_AppendA(char *heapText, const char *more);
char *lm_WideToAnsi(const WCHAR *s);
void lm_WideToAnsiCut(const WCHAR *s, char *out, size_t maxBytes);
WCHAR *lm_Utf8ToWide(const char *s);
const char *lm_FindChar(const char *s, char c);
bool lm_BytesEqual(const void *a, const void *b, size_t n);
bool lm_CaseEqualA(const char *a, const char *b, size_t n);
LmPortContext *lm_FindContextByName(const WCHAR *portName);
bool lm_MaskAny(uint64_t a, uint64_t b);
bool lm_MaskEqual(uint64_t a, uint64_t b);
void lm_TimerStart(DWORD *timer);
bool lm_TimerPassed(const DWORD *timer, DWORD limitMs);
void lm_SetFlags(LmPortContext *ctx, LONG bits);
void lm_ClearFlags(LmPortContext *ctx, LONG bits);
inline bool lm_Has(const LmPortContext *ctx, LONG bits) { return (ctx->stateFlags & bits) != 0; }
inline bool lm_IsUsb(const LmPortContext *ctx) { return (ctx->portKind & kLmKindUsb) != 0; }
inline bool lm_IsConnection(const LmPortContext *ctx) { return (ctx->portKind & kLmKindConnection) != 0; }
inline bool lm_BudgetMode(const LmPortContext *ctx) { return (ctx->portMode & 0x2) != 0; }

/* ---- lm_pjl.cpp: job header, trailer, job name, detection ---- */
DWORD lm_BuildHeader(const char *name, char *out);
DWORD lm_BuildTrailer(const char *name, bool withName, bool postScriptPrefix, char *out);
WORD lm_Crc16Arc(const BYTE *data, size_t n);
void lm_GenerateJobName(char *out);
DWORD lm_DetectLanguage(LmPortContext *ctx, BYTE *data, DWORD length);

/* ---- lm_job.cpp: job start and end, the job queue ---- */
BOOL WINAPI StartDocPort(HANDLE h, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL WINAPI EndDocPort(HANDLE h);
bool lm_IsMonitored(LmPortContext *ctx);
BOOL lm_EndJobTracking(LmPortContext *ctx, bool cancel);
void lm_SetJobStatusBits(LmPortContext *ctx, DWORD set, DWORD clear);
BOOL lm_SetJob(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job, LmJobRecord *rec);
HANDLE lm_NodePrinter(LmPortContext *ctx, LmPrinterNode *node, bool *opened);
bool lm_ReadSpoolerJob(LmPortContext *ctx, DWORD *status);
DWORD lm_CountWaitingJobs(LmPortContext *ctx);
void lm_PauseCheck(LmPortContext *ctx);
bool lm_JobExists(LmPortContext *ctx);
void lm_ReadPortMode(LmPortContext *ctx);
void lm_StoreJobName(LmPortContext *ctx, const char *name, bool second);
LmJobRecord *lm_FindJobByName(LmPortContext *ctx, const char *name, bool first);
void lm_FreeJobRecords(LmPortContext *ctx);
bool lm_FinishHeadJob(LmPortContext *ctx);
void lm_JobQueueEmptied(LmPortContext *ctx);
void lm_FreeDocInfo(LmPortContext *ctx);

/* ---- lm_io.cpp: port input and output ---- */
BOOL lm_WriteRaw(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written);
BOOL lm_ReadRaw(LmPortContext *ctx, BYTE *buf, DWORD size, DWORD *read);
BOOL lm_Send(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *sent, bool keepOnFailure,
             bool requireIdentified);
BOOL lm_WriteKeepTail(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written);
BOOL lm_WriteBudgetKeepTail(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written);
BOOL lm_ReadAndParse(LmPortContext *ctx, bool push);
BOOL lm_ReadAll(LmPortContext *ctx, BYTE **buf, DWORD *capacity, DWORD *length);
void lm_DropPending(LmPortContext *ctx);
void lm_FlushPending(LmPortContext *ctx, DWORD boundMs);
bool lm_TakePort(LmPortContext *ctx, bool *took);
void lm_GivePort(LmPortContext *ctx, bool took);
BOOL WINAPI ReadPort(HANDLE h, LPBYTE buf, DWORD size, LPDWORD read);

/* ---- lm_write.cpp ---- */
BOOL WINAPI WritePort(HANDLE h, LPBYTE data, DWORD length, LPDWORD written);

/* ---- lm_data.cpp ---- */
BOOL WINAPI GetPrinterDataFromPort(HANDLE h, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                                   DWORD outSize, LPDWORD needed);
BOOL lm_ControlCode(LmPortContext *ctx, DWORD control, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                    LPDWORD needed);
int lm_FindCommand(const WCHAR *name, const WCHAR **arg);

/* ---- lm_poll.cpp: the device-ID poll ---- */
BOOL lm_PollDeviceId(LmPortContext *ctx);
BOOL lm_CheckModel(LmPortContext *ctx, char *deviceId);
bool lm_ValidDeviceId(const char *text, DWORD length);
void lm_ResetPrinterStatus(LmPortContext *ctx, bool push);
void lm_ResetJobStatus(LmPortContext *ctx);
void lm_ResetErrorItems(LmPortContext *ctx, bool mark);
void lm_ResetConfigItems(LmPortContext *ctx, bool mark);
bool lm_StatusKnown(LmPortContext *ctx);
DWORD lm_CountInputTrays(LmPortContext *ctx, LmPrinterNode *node);
bool lm_GetPrinterStatus(LmPortContext *ctx, LmPrinterStatus *out);
void lm_SetPrinterStatus(LmPortContext *ctx, const LmPrinterStatus &st, bool markAndPush);

/* ---- lm_nodes.cpp: client nodes and their request-manager binding ---- */
LmPrinterNode *lm_CreateClientNode(const WCHAR *printer, LmPortContext *ctx, bool catchUp);
LmPrinterNode *lm_FindClientNode(const WCHAR *printer, LmPortContext *ctx);
BOOL lm_RemoveClientNode(LmPrinterNode *node, LmPortContext *ctx);
bool lm_NodeBound(const LmPrinterNode *node);
bool lm_BindManager(LmPrinterNode *node);
bool lm_OpenManager(LmPrinterNode *node);
bool lm_AdmitNode(LmPortContext *ctx, LmPrinterNode *node);
int lm_IsSuitePrinter(const WCHAR *printer);

void lm_ReleaseNode(LmPrinterNode *node);
void lm_OpenMissingHandles(LmPortContext *ctx);
BOOL lm_StartWatcher(LmPortContext *ctx, LmPrinterNode *node);
DWORD WINAPI lm_PrinterWatcher(LPVOID arg);
bool lm_PortItemNamesThisPort(LmPortContext *ctx, const PortItemRecordW &port);

/* ---- lm_shared.cpp: printers sharing a port ---- */
struct LmPortPrinter {
  PRINTER_INFO_2W *info; /* the printer (heap) */
  LmPortPrinter *next;
};
BOOL lm_ListPortPrinters(LmPortContext *ctx, LmPortPrinter **out);
void lm_FreePortPrinters(LmPortPrinter *list);

/* ---- lm_relay.cpp: the settings utility's relay ---- */
void lm_DrainInput(LmPortContext *ctx, bool wait);
LONG lm_RelayOpen(const WCHAR *printer, LmPortContext *ctx, LONG preset);
LONG lm_RelayRead(const WCHAR *printer, LmPortContext *ctx, LONG preset);
LONG lm_RelayClose(const WCHAR *printer, LmPortContext *ctx);
LONG lm_RelaySend(const WCHAR *printer, LmPortContext *ctx, bool expectAnswer, LONG preset);
LmPrinterNode *lm_RelayClient(const WCHAR *printer, LmPortContext *ctx);
LONG lm_PrinterCheck(LmPortContext *ctx, const LmPrinterNode *node);
void *lm_ReadBlock(LmPrinterNode *node, const char *item, DWORD *size);
void lm_EndExchange(LmPortContext *ctx);
void lm_EndAbandonedExchange(LmPortContext *ctx);

/* ---- lm_store.cpp: the item table and store ---- */
extern const LmItemDef g_lmItemTable[];
inline constexpr DWORD kLmItemRows = 54;
LmItemDef *lm_CreateStore();
void lm_FreeStore(LmItemDef *store);
LmItemDef *lm_FindItem(const char *name, LmItemDef *store, LmPortContext *ctx, bool allocate);
LmItemDef *lm_FindItemNoAlloc(const char *name, LmItemDef *store, LmPortContext *ctx);
LmItemDef *lm_FindItemForClient(const char *name, LmItemDef *store, const LmPrinterNode *node, LmPortContext *ctx);
bool lm_ItemVisible(const LmItemDef *row, uint64_t mask);
DWORD lm_ItemSize(const LmItemDef *row);
int lm_SetItemValue(LmItemDef *row, const void *bytes);
void lm_MarkAllChanged(LmItemDef *store);
bool lm_SetItem(LmPortContext *ctx, const char *name, const void *bytes, bool mark);
bool lm_GetItemDword(LmPortContext *ctx, const char *name, DWORD *out);

/* ---- lm_status.cpp: the device ID and its status block ---- */
void lm_ParseDeviceId(LmPortContext *ctx, const char *deviceId);
void lm_ParseDeviceIdNames(LmPortContext *ctx, const char *deviceId);
int lm_DecodeStatusField(const char *value, BYTE **block);
int lm_ApplyStatusBlock(LmPortContext *ctx, const BYTE *block);
int lm_HasOption(LmPortContext *ctx, DWORD code, DWORD code2);
int lm_AddOption(LmPortContext *ctx, DWORD code, DWORD code2, DWORD value);
int lm_RemoveOption(LmPortContext *ctx, DWORD code, DWORD code2);
void lm_BindAnswers(LmPortContext *ctx, bool stamp);
int lm_FirmwareState(DWORD code);
bool lm_StateRow(int state, DWORD *icon, LmPrinterStatus *words);
void lm_PaperOfSizeCode(DWORD code, WORD *paper, WORD *feedBits);
BYTE lm_MediaOfCode(DWORD code);
BYTE lm_SupplyCode(WORD word);
DWORD lm_PeriodicCode(WORD word);

/* ---- lm_reply.cpp: the printer's PJL replies ---- */
int lm_ParseReply(LmPortContext *ctx, char *text, char **rest, bool push);
void lm_ResetReplyState(LmPortContext *ctx, bool dropJobBuffer);
const char *lm_TextEnd(const char *line, const char *lf);
bool lm_Begins(const char *p, const char *end, const char *word);
bool lm_Decimal(const char *p, const char *end, DWORD *out);

/* ---- lm_progress.cpp: the printer's job progress ---- */
int lm_JobStart(LmPortContext *ctx, const char *text, const char **out);
int lm_JobEnd(LmPortContext *ctx, const char *text, const char **out);
int lm_JobName(LmPortContext *ctx, const char *text, const char **out);
int lm_JobCanceled(LmPortContext *ctx, const char *text, const char **out);
int lm_JobPage(LmPortContext *ctx, const char *text, const char **out);
int lm_PushJobInfo(LmPortContext *ctx, LmItemDef *row, DWORD size);
void lm_CompleteAllJobs(LmPortContext *ctx);
void lm_CreateReplyJobs(LmPortContext *ctx);
void lm_FreeReplyJobs(LmPortContext *ctx);
bool lm_JobsTracked(const LmPortContext *ctx);
bool lm_JobAwaitsCompletion(const LmPortContext *ctx);

/* ---- lm_push.cpp: pushes to the request manager ---- */
int lm_PushChanged(LmPortContext *ctx);
int lm_PushAllToClient(LmPortContext *ctx, LmPrinterNode *node);
bool lm_NodeSendable(const LmPrinterNode *node);

/* ---- lm_portstatus.cpp: the spooler's port status ---- */
int lm_UpdatePortStatus(LmPortContext *ctx);
BOOL lm_SetPortStatusFor(LmPortContext *ctx, LmPrinterNode *node, const DWORD *words);
void lm_PortStatusOf(const DWORD *words, DWORD *status, DWORD *severity);

/* ---- lm_threads.cpp: status worker, job watcher and refresh ---- */
BOOL lm_StartStatusWorker(LmPortContext *ctx);
/* What asked for polling (LmPortContext::pollingAsks). */
constexpr LONG kLmAskWakeUp = 0x1, kLmAskJob = 0x2;
/* lm_AskPolling: polling wanted by "Wake Up" (kLmAskWakeUp: polling on)
 * or a job (kLmAskJob: job activity); starts the status worker unless a
 * status thread runs.  A worker that is ending sees the ask and polls on. */
void lm_AskPolling(LmPortContext *ctx, LONG ask);
BOOL lm_StartJobWatcher(LmPortContext *ctx);
DWORD WINAPI lm_StatusWorker(LPVOID ctx);
DWORD WINAPI lm_JobWatcher(LPVOID ctx);
int lm_PollStep(LmPortContext *ctx);
int lm_PollingIdle(LmPortContext *ctx);
void lm_StopPolling(LmPortContext *ctx);
void lm_ResetPortState(LmPortContext *ctx);
int lm_SendUstatusOff(LmPortContext *ctx);
LONG lm_Refresh(const WCHAR *printer, LmPortContext *ctx);
DWORD lm_RefreshBits(const char *items, const LmPrinterNode *node, LmPortContext *ctx);
bool lm_StopStatusThread(LmPortContext *ctx, DWORD boundMs);

/* ---- lm_shared.cpp ---- */
int lm_RefreshClients(LmPortContext *ctx);

#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(MONITOR2) == 160 && sizeof(MONITORINIT) == 48, "monitor tables");
static_assert(sizeof(JOB_INFO_1W) == 96 && sizeof(DOC_INFO_1W) == 24, "job and document info");
static_assert(sizeof(DOC_INFO_2W) == 32 && sizeof(DOC_INFO_3W) == 32, "document info 2 and 3");
#endif
static_assert(sizeof(COMMTIMEOUTS) == 20 && sizeof(LmPrinterStatus) == 12, "time-outs, PrinterStatus");
static_assert(sizeof(SpoolerQueueEntryA) == 292 && sizeof(PrintingJobInfo2A) == 320, "job items");

#endif /* LM_H */
