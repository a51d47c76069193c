/*
 * winspool.h - the print spooler interface of the platform layer: printers,
 * drivers, forms, ports, monitors, printer data and jobs.
 *
 * The calls live in winspool (loadable as "WINSPOOL.DRV"); they bind to the
 * spooler core (spoolcore) with the calling thread's identity.  Every query
 * keeps the Windows size protocol: called with a buffer too small (or none)
 * it fails with ERROR_INSUFFICIENT_BUFFER and reports the bytes needed; an
 * empty enumeration succeeds with a count of 0.  Printer-data reads answer a
 * DWORD code instead (ERROR_MORE_DATA on a short buffer).  Structures keep
 * the Windows layout in both trees; the strings and blocks a query answers
 * are packed into the caller's buffer after the structures.
 */
#ifndef PL_WINSPOOL_H
#define PL_WINSPOOL_H

#include "wintypes.h"
#include "winerror.h"
#include "gdi/structs.h"
#include "kernel/sectypes.h"

/* ---- Access rights ---- */
#define SERVER_ACCESS_ADMINISTER 0x00000001   /* change the server's state   */
#define SERVER_ACCESS_ENUMERATE 0x00000002    /* list what the server holds  */
#define PRINTER_ACCESS_ADMINISTER 0x00000004  /* change a printer            */
#define PRINTER_ACCESS_USE 0x00000008         /* print and read a printer    */
#define JOB_ACCESS_ADMINISTER 0x00000010      /* control a job               */
#define JOB_ACCESS_READ 0x00000020            /* read a job's data           */
#define PRINTER_ACCESS_MANAGE_LIMITED 0x00000040 /* limited management       */
#define SERVER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_READ (STANDARD_RIGHTS_READ | SERVER_ACCESS_ENUMERATE)
#define SERVER_WRITE (STANDARD_RIGHTS_WRITE | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_EXECUTE (STANDARD_RIGHTS_EXECUTE | SERVER_ACCESS_ENUMERATE)
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define PRINTER_READ (STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE)
#define JOB_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | JOB_ACCESS_ADMINISTER | JOB_ACCESS_READ)

/* ---- Printer attributes (PRINTER_INFO_2.Attributes) ---- */
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001        /* spool before printing  */
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002        /* no spooling            */
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004       /* the default printer    */
#define PRINTER_ATTRIBUTE_SHARED 0x00000008        /* shared                 */
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010       /* a connection           */
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020        /* hidden                 */
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040         /* a local printer        */
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080   /* DevQueryPrint gates jobs */
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100 /* keep printed jobs    */
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200 /* spooled jobs first */
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400  /* offline                */
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800   /* through the language monitor */
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000      /* RAW jobs only          */
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000     /* published              */

/* ---- Printer status (PRINTER_INFO_2.Status) ---- */
#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
#define PRINTER_STATUS_MANUAL_FEED 0x00000020
#define PRINTER_STATUS_PAPER_PROBLEM 0x00000040
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_IO_ACTIVE 0x00000100
#define PRINTER_STATUS_BUSY 0x00000200
#define PRINTER_STATUS_PRINTING 0x00000400
#define PRINTER_STATUS_OUTPUT_BIN_FULL 0x00000800
#define PRINTER_STATUS_NOT_AVAILABLE 0x00001000
#define PRINTER_STATUS_WAITING 0x00002000
#define PRINTER_STATUS_PROCESSING 0x00004000
#define PRINTER_STATUS_INITIALIZING 0x00008000
#define PRINTER_STATUS_WARMING_UP 0x00010000
#define PRINTER_STATUS_TONER_LOW 0x00020000
#define PRINTER_STATUS_NO_TONER 0x00040000
#define PRINTER_STATUS_PAGE_PUNT 0x00080000
#define PRINTER_STATUS_USER_INTERVENTION 0x00100000
#define PRINTER_STATUS_OUT_OF_MEMORY 0x00200000
#define PRINTER_STATUS_DOOR_OPEN 0x00400000
#define PRINTER_STATUS_SERVER_UNKNOWN 0x00800000
#define PRINTER_STATUS_POWER_SAVE 0x01000000

/* ---- SetPrinter level-0 commands ---- */
#define PRINTER_CONTROL_PAUSE 1      /* pause the queue                */
#define PRINTER_CONTROL_RESUME 2     /* resume it                      */
#define PRINTER_CONTROL_PURGE 3      /* delete every job               */
#define PRINTER_CONTROL_SET_STATUS 4 /* set the status word            */

/* ---- EnumPrinters flags ---- */
#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_FAVORITE 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040
#define PRINTER_ENUM_ICON8 0x00800000 /* entry shown with the printer icon */

/* ---- Jobs ---- */
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7
#define JOB_CONTROL_RETAIN 8
#define JOB_CONTROL_RELEASE 9

#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000
#define JOB_STATUS_RETAINED 0x00002000

#define MIN_PRIORITY 1
#define MAX_PRIORITY 99
#define DEF_PRIORITY 1

/* ---- Change notifications ---- */
#define PRINTER_CHANGE_ADD_PRINTER 0x00000001
#define PRINTER_CHANGE_SET_PRINTER 0x00000002
#define PRINTER_CHANGE_DELETE_PRINTER 0x00000004
#define PRINTER_CHANGE_FAILED_CONNECTION_PRINTER 0x00000008
#define PRINTER_CHANGE_PRINTER 0x000000FF
#define PRINTER_CHANGE_ADD_JOB 0x00000100
#define PRINTER_CHANGE_SET_JOB 0x00000200
#define PRINTER_CHANGE_DELETE_JOB 0x00000400
#define PRINTER_CHANGE_WRITE_JOB 0x00000800
#define PRINTER_CHANGE_JOB 0x0000FF00
#define PRINTER_CHANGE_ADD_FORM 0x00010000
#define PRINTER_CHANGE_SET_FORM 0x00020000
#define PRINTER_CHANGE_DELETE_FORM 0x00040000
#define PRINTER_CHANGE_FORM 0x00070000
#define PRINTER_CHANGE_ADD_PORT 0x00100000
#define PRINTER_CHANGE_CONFIGURE_PORT 0x00200000
#define PRINTER_CHANGE_DELETE_PORT 0x00400000
#define PRINTER_CHANGE_PORT 0x00700000
#define PRINTER_CHANGE_ADD_PRINT_PROCESSOR 0x01000000
#define PRINTER_CHANGE_DELETE_PRINT_PROCESSOR 0x04000000
#define PRINTER_CHANGE_PRINT_PROCESSOR 0x07000000
#define PRINTER_CHANGE_ADD_PRINTER_DRIVER 0x10000000
#define PRINTER_CHANGE_SET_PRINTER_DRIVER 0x20000000
#define PRINTER_CHANGE_DELETE_PRINTER_DRIVER 0x40000000
#define PRINTER_CHANGE_PRINTER_DRIVER 0x70000000
#define PRINTER_CHANGE_TIMEOUT 0x80000000
#define PRINTER_CHANGE_ALL 0x7777FFFF

/* ---- Forms ---- */
#define FORM_USER 0x00000000    /* added by a user         */
#define FORM_BUILTIN 0x00000001 /* one of the system's     */
#define FORM_PRINTER 0x00000002 /* added by a driver       */

/* ---- Printer data ---- */
#define SPLREG_DEFAULT_SPOOL_DIRECTORY u"DefaultSpoolDirectory"

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;          /* PRINTER_ENUM_* of the entry  */
  LPWSTR pDescription;  /* "name,driver,location"       */
  LPWSTR pName;         /* printer name                 */
  LPWSTR pComment;      /* comment                      */
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;     /* NULL for a local printer            */
  LPWSTR pPrinterName;    /* printer name                        */
  LPWSTR pShareName;      /* share name                          */
  LPWSTR pPortName;       /* port (or ports, comma separated)    */
  LPWSTR pDriverName;     /* driver                              */
  LPWSTR pComment;        /* comment                             */
  LPWSTR pLocation;       /* location                            */
  LPDEVMODEW pDevMode;    /* the printer's default DEVMODE       */
  LPWSTR pSepFile;        /* separator page                      */
  LPWSTR pPrintProcessor; /* print processor ("winprint")        */
  LPWSTR pDatatype;       /* default datatype ("RAW")            */
  LPWSTR pParameters;     /* print processor parameters          */
  PSECURITY_DESCRIPTOR pSecurityDescriptor; /* the printer's descriptor */
  DWORD Attributes;       /* PRINTER_ATTRIBUTE_*                 */
  DWORD Priority;         /* queue priority                      */
  DWORD DefaultPriority;  /* default job priority                */
  DWORD StartTime;        /* minutes after midnight (UTC)        */
  DWORD UntilTime;        /* minutes after midnight (UTC)        */
  DWORD Status;           /* PRINTER_STATUS_*                    */
  DWORD cJobs;            /* jobs queued                         */
  DWORD AveragePPM;       /* pages per minute                    */
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

typedef struct _PRINTER_INFO_3 {
  PSECURITY_DESCRIPTOR pSecurityDescriptor; /* self-relative descriptor */
} PRINTER_INFO_3, *PPRINTER_INFO_3, *LPPRINTER_INFO_3;

typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName; /* printer name            */
  LPWSTR pServerName;  /* NULL for a local one    */
  DWORD Attributes;    /* PRINTER_ATTRIBUTE_*     */
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;             /* printer name                */
  LPWSTR pPortName;                /* port                        */
  DWORD Attributes;                /* PRINTER_ATTRIBUTE_*         */
  DWORD DeviceNotSelectedTimeout;  /* ms (kept, not acted on)     */
  DWORD TransmissionRetryTimeout;  /* ms (kept, not acted on)     */
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;

typedef struct _PRINTER_INFO_8W {
  LPDEVMODEW pDevMode; /* the global (printer) DEVMODE   */
} PRINTER_INFO_8W, *PPRINTER_INFO_8W, *LPPRINTER_INFO_8W;

typedef struct _PRINTER_INFO_9W {
  LPDEVMODEW pDevMode; /* the calling user's DEVMODE     */
} PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;          /* default datatype of the handle (or NULL) */
  LPDEVMODEW pDevMode;       /* default DEVMODE of the handle (or NULL)  */
  ACCESS_MASK DesiredAccess; /* rights asked for                          */
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _DRIVER_INFO_1W {
  LPWSTR pName; /* driver name */
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;

typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;       /* driver version (3; 2 or 3 for "Windows NT x86") */
  LPWSTR pName;         /* driver name                         */
  LPWSTR pEnvironment;  /* "Windows x64", "Windows NT x86" ... */
  LPWSTR pDriverPath;   /* rendering module                    */
  LPWSTR pDataFile;     /* data file                           */
  LPWSTR pConfigFile;   /* configuration module                */
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;          /* driver version (3)                  */
  LPWSTR pName;            /* driver name                         */
  LPWSTR pEnvironment;     /* environment                         */
  LPWSTR pDriverPath;      /* rendering module                    */
  LPWSTR pDataFile;        /* data file                           */
  LPWSTR pConfigFile;      /* configuration module                */
  LPWSTR pHelpFile;        /* help file                           */
  LPWSTR pDependentFiles;  /* further files, each ended, then an end */
  LPWSTR pMonitorName;     /* language monitor, or NULL           */
  LPWSTR pDefaultDataType; /* default datatype, or NULL           */
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

/* Level 6: level 3's fields, then the package's own. */
typedef struct _DRIVER_INFO_6W {
  DWORD cVersion;          /* driver version (3)                  */
  LPWSTR pName;            /* driver name                         */
  LPWSTR pEnvironment;     /* environment                         */
  LPWSTR pDriverPath;      /* rendering module                    */
  LPWSTR pDataFile;        /* data file                           */
  LPWSTR pConfigFile;      /* configuration module                */
  LPWSTR pHelpFile;        /* help file                           */
  LPWSTR pDependentFiles;  /* further files, each ended, then an end */
  LPWSTR pMonitorName;     /* language monitor, or NULL           */
  LPWSTR pDefaultDataType; /* default datatype, or NULL           */
  LPWSTR pszzPreviousNames;           /* earlier names, each ended, then an end */
  FILETIME ftDriverDate;              /* the INF's driver date               */
  alignas(8) ULONGLONG dwlDriverVersion; /* the INF's version, 16 bits a part */
  LPWSTR pszMfgName;                  /* manufacturer, or NULL               */
  LPWSTR pszOEMUrl;                   /* maker's web address, or NULL        */
  LPWSTR pszHardwareID;               /* hardware id of the INF's model line, or NULL */
  LPWSTR pszProvider;                 /* INF provider, or NULL               */
} DRIVER_INFO_6W, *PDRIVER_INFO_6W, *LPDRIVER_INFO_6W;

typedef struct _FORM_INFO_1W {
  DWORD Flags;        /* FORM_USER, FORM_BUILTIN, FORM_PRINTER     */
  LPWSTR pName;       /* form name                                 */
  SIZEL Size;         /* width and height in 0.001 mm              */
  RECTL ImageableArea; /* printable area in 0.001 mm              */
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;

/* The ports' records; EnumPortsA answers the ANSI ones (texts in the
 * ANSI code page). */
typedef struct _PORT_INFO_1W {
  LPWSTR pName; /* port name */
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;
typedef struct _PORT_INFO_1A {
  LPSTR pName; /* port name */
} PORT_INFO_1A, *PPORT_INFO_1A, *LPPORT_INFO_1A;
/* The fields of PORT_INFO_2 in either width of its texts (STR is LPSTR or
 * LPWSTR). */
#define PL_PORT_INFO_2_FIELDS(STR)                              \
  STR pPortName;    /* port name                            */ \
  STR pMonitorName; /* the port monitor's module name       */ \
  STR pDescription; /* the port monitor's name              */ \
  DWORD fPortType;  /* PORT_TYPE_*                          */ \
  DWORD Reserved;   /* 0                                    */
typedef struct _PORT_INFO_2W {
  PL_PORT_INFO_2_FIELDS(LPWSTR)
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;
typedef struct _PORT_INFO_2A {
  PL_PORT_INFO_2_FIELDS(LPSTR)
} PORT_INFO_2A, *PPORT_INFO_2A, *LPPORT_INFO_2A;
#undef PL_PORT_INFO_2_FIELDS

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

typedef struct _PORT_INFO_3W {
  DWORD dwStatus;   /* PORT_STATUS_* (0: clear)              */
  LPWSTR pszStatus; /* text instead of a code, or NULL       */
  DWORD dwSeverity; /* PORT_STATUS_TYPE_*                    */
} PORT_INFO_3W, *PPORT_INFO_3W, *LPPORT_INFO_3W;

#define PORT_STATUS_TYPE_ERROR 1
#define PORT_STATUS_TYPE_WARNING 2
#define PORT_STATUS_TYPE_INFO 3
#define PORT_STATUS_OFFLINE 1
#define PORT_STATUS_PAPER_JAM 2
#define PORT_STATUS_PAPER_OUT 3
#define PORT_STATUS_OUTPUT_BIN_FULL 4
#define PORT_STATUS_PAPER_PROBLEM 5
#define PORT_STATUS_NO_TONER 6
#define PORT_STATUS_DOOR_OPEN 7
#define PORT_STATUS_USER_INTERVENTION 8
#define PORT_STATUS_OUT_OF_MEMORY 9
#define PORT_STATUS_TONER_LOW 10
#define PORT_STATUS_WARMING_UP 11
#define PORT_STATUS_POWER_SAVE 12

typedef struct _MONITOR_INFO_1W {
  LPWSTR pName; /* monitor name */
} MONITOR_INFO_1W, *PMONITOR_INFO_1W, *LPMONITOR_INFO_1W;

typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;        /* monitor name          */
  LPWSTR pEnvironment; /* environment           */
  LPWSTR pDLLName;     /* module file name      */
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;

typedef struct _JOB_INFO_1W {
  DWORD JobId;          /* job id                           */
  LPWSTR pPrinterName;  /* printer                          */
  LPWSTR pMachineName;  /* submitting machine               */
  LPWSTR pUserName;     /* owner                            */
  LPWSTR pDocument;     /* document name                    */
  LPWSTR pDatatype;     /* datatype                         */
  LPWSTR pStatus;       /* status text, or NULL             */
  DWORD Status;         /* JOB_STATUS_*                     */
  DWORD Priority;       /* 1..99                            */
  DWORD Position;       /* place in the queue, from 1       */
  DWORD TotalPages;     /* pages spooled                    */
  DWORD PagesPrinted;   /* pages printed                    */
  SYSTEMTIME Submitted; /* submission time (UTC)            */
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;    /* document name                     */
  LPWSTR pOutputFile; /* output file (refused), or NULL    */
  LPWSTR pDatatype;   /* "RAW" or NULL                     */
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

/* A document of a port's StartDocPort at level 2: level 1's fields, the
 * mode and the job the document continues. */
typedef struct _DOC_INFO_2W {
  LPWSTR pDocName;    /* document name                     */
  LPWSTR pOutputFile; /* output file, or NULL              */
  LPWSTR pDatatype;   /* datatype, or NULL                 */
  DWORD dwMode;       /* DI_CHANNEL, ...                   */
  DWORD JobId;        /* job id                            */
} DOC_INFO_2W, *PDOC_INFO_2W, *LPDOC_INFO_2W;

/* Level 3: level 1's fields and flags (a monitor's open for status). */
typedef struct _DOC_INFO_3W {
  LPWSTR pDocName;    /* document name                     */
  LPWSTR pOutputFile; /* output file, or NULL              */
  LPWSTR pDatatype;   /* datatype, or NULL                 */
  DWORD dwFlags;      /* DI_* flags                        */
} DOC_INFO_3W, *PDOC_INFO_3W, *LPDOC_INFO_3W;

/* The ANSI forms: the same layouts with LPSTR. */
typedef struct _PRINTER_INFO_2A {
  LPSTR pServerName, pPrinterName, pShareName, pPortName, pDriverName, pComment, pLocation;
  struct _devicemodeA *pDevMode; /* DEVMODEA */
  LPSTR pSepFile, pPrintProcessor, pDatatype, pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes, Priority, DefaultPriority, StartTime, UntilTime, Status, cJobs, AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;

/* Levels 8 and 9 in the A form: the global and the user's DEVMODEA. */
typedef struct _PRINTER_INFO_8A {
  struct _devicemodeA *pDevMode; /* DEVMODEA */
} PRINTER_INFO_8A, *PPRINTER_INFO_8A, *LPPRINTER_INFO_8A;
typedef struct _PRINTER_INFO_9A {
  struct _devicemodeA *pDevMode; /* DEVMODEA */
} PRINTER_INFO_9A, *PPRINTER_INFO_9A, *LPPRINTER_INFO_9A;
typedef struct _PRINTER_INFO_5A {
  LPSTR pPrinterName, pPortName;
  DWORD Attributes, DeviceNotSelectedTimeout, TransmissionRetryTimeout;
} PRINTER_INFO_5A, *PPRINTER_INFO_5A, *LPPRINTER_INFO_5A;
typedef struct _PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  struct _devicemodeA *pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;
typedef struct _DRIVER_INFO_1A {
  LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;
typedef struct _DRIVER_INFO_2A {
  DWORD cVersion;
  LPSTR pName, pEnvironment, pDriverPath, pDataFile, pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;
typedef struct _DRIVER_INFO_3A {
  DWORD cVersion;
  LPSTR pName, pEnvironment, pDriverPath, pDataFile, pConfigFile, pHelpFile, pDependentFiles, pMonitorName,
      pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;
typedef struct _DOC_INFO_1A {
  LPSTR pDocName, pOutputFile, pDatatype;
} DOC_INFO_1A, *PDOC_INFO_1A, *LPDOC_INFO_1A;
typedef struct _MONITOR_INFO_1A {
  LPSTR pName;
} MONITOR_INFO_1A, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;
typedef struct _MONITOR_INFO_2A {
  LPSTR pName, pEnvironment, pDLLName;
} MONITOR_INFO_2A, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;

/* DEVMODEA: DEVMODEW with 8-bit device and form names (156 bytes). */
typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME]; /* device name, ANSI code page       */
  WORD dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra; /* as DEVMODEW */
  DWORD dmFields;                   /* DM_* bits                         */
  SHORT dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource,
      dmPrintQuality;               /* printer fields as DEVMODEW        */
  SHORT dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
  BYTE dmFormName[CCHFORMNAME];     /* form name, ANSI code page         */
  WORD dmLogPixels;
  DWORD dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmNup, dmDisplayFrequency, dmICMMethod, dmICMIntent, dmMediaType,
      dmDitherType, dmReserved1, dmReserved2, dmPanningWidth, dmPanningHeight;
} DEVMODEA, *PDEVMODEA, *LPDEVMODEA;

/* What DocumentProperties hands the configuration module. */
typedef struct _DOCUMENTPROPERTYHEADER {
  WORD cbSize;           /* sizeof this header                    */
  WORD Reserved;         /* 0                                     */
  HANDLE hPrinter;       /* the caller's printer handle           */
  LPWSTR pszPrinterName; /* printer name                          */
  PDEVMODEW pdmIn;       /* DEVMODE to merge, or NULL             */
  PDEVMODEW pdmOut;      /* DEVMODE to fill, or NULL              */
  DWORD cbOut;           /* bytes at pdmOut                       */
  DWORD fMode;           /* DM_* mode bits                        */
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;

/* What the spooler hands the configuration module's DevQueryPrintEx
 * before it sends a job of a printer with PRINTER_ATTRIBUTE_ENABLE_DEVQ;
 * a FALSE answer holds the job with the text of pszErrorStr. */
typedef struct _DEVQUERYPRINT_INFO {
  WORD cbSize;         /* sizeof this structure                      */
  WORD Level;          /* 1                                          */
  HANDLE hPrinter;     /* printer handle, or NULL                    */
  PDEVMODEW pDevMode;  /* the job's DEVMODE, or NULL                 */
  LPWSTR pszErrorStr;  /* where the reason for a refusal goes        */
  DWORD cchErrorStr;   /* its capacity in characters                 */
  DWORD cchNeeded;     /* characters the reason needs, terminator in */
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

#ifdef __cplusplus
extern "C++" {
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(PRINTER_INFO_2W) == 136 && sizeof(PRINTER_INFO_5W) == 32, "printer info");
static_assert(sizeof(DRIVER_INFO_3W) == 80 && sizeof(JOB_INFO_1W) == 96, "driver and job info");
static_assert(sizeof(DRIVER_INFO_6W) == 136, "driver info 6");
static_assert(sizeof(DOC_INFO_1W) == 24 && sizeof(DOC_INFO_2W) == 32 && sizeof(DOC_INFO_3W) == 32, "document info");
static_assert(sizeof(FORM_INFO_1W) == 40 && sizeof(PORT_INFO_2W) == 32 && sizeof(PORT_INFO_3W) == 24, "forms, ports");
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48, "property header");
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40, "DevQueryPrintEx's structure");
#else
static_assert(sizeof(PRINTER_INFO_2W) == 84 && sizeof(PRINTER_INFO_5W) == 20, "printer info");
static_assert(sizeof(DRIVER_INFO_3W) == 40 && sizeof(JOB_INFO_1W) == 64, "driver and job info");
static_assert(sizeof(DRIVER_INFO_6W) == 80, "driver info 6");
static_assert(sizeof(DOC_INFO_1W) == 12 && sizeof(DOC_INFO_2W) == 20 && sizeof(DOC_INFO_3W) == 16, "document info");
static_assert(sizeof(FORM_INFO_1W) == 32 && sizeof(PORT_INFO_2W) == 20 && sizeof(PORT_INFO_3W) == 12, "forms, ports");
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 28, "property header");
static_assert(sizeof(DEVQUERYPRINT_INFO) == 24, "DevQueryPrintEx's structure");
#endif
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA");
static_assert(sizeof(PRINTER_INFO_2A) == sizeof(PRINTER_INFO_2W), "A and W layouts");
}
#endif

/* ---- Printers ----
 * OpenPrinterW(name, &h, defaults): name is a printer (optionally
 * "\\computer\" before it), NULL or "\\computer" for the server.  The
 * rights asked for (PRINTER_ACCESS_USE when defaults or its DesiredAccess
 * is 0) are checked against the printer's descriptor: ERROR_ACCESS_DENIED
 * on refusal, ERROR_INVALID_PRINTER_NAME for an unknown name. */
PLAPI BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
PLAPI BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
/* Closes a handle of OpenPrinter/AddPrinter (a job in spooling is ended). */
PLAPI BOOL WINAPI ClosePrinter(HANDLE hPrinter);
/* GetPrinterW at levels 1, 2, 3, 4, 5, 8 and 9 (size protocol). */
PLAPI BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
PLAPI BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
/* SetPrinterW: level 0 with a PRINTER_CONTROL_ command, or levels 2, 3, 5,
 * 8, 9 (and Command 0 or one of the commands).  Needs administer access,
 * except level 9 (the caller's own DEVMODE); level 3 needs WRITE_DAC. */
PLAPI BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
/* SetPrinterA: the same levels with texts in the ANSI code page and
 * DEVMODEA. */
PLAPI BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
/* EnumPrintersW at levels 1, 2, 4 and 5 of the local printers. */
PLAPI BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);
PLAPI BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned);
/* AddPrinterW at level 2 (administrators): name without "\" or ",", a
 * known port, driver and processor.  Answers a handle with
 * PRINTER_ALL_ACCESS. */
PLAPI HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
PLAPI HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
/* Deletes the printer of the handle (needs DELETE or administer). */
PLAPI BOOL WINAPI DeletePrinter(HANDLE hPrinter);
/* AddPrinterConnection: a connection of the calling user to this
 * machine's shared printer "\\COMPUTER\SHARE" (or its printer name),
 * listed by EnumPrinters with PRINTER_ENUM_CONNECTIONS (NETWORK and
 * SHARED); ERROR_INVALID_PRINTER_NAME for any other name. */
PLAPI BOOL WINAPI AddPrinterConnectionW(LPWSTR pName);
PLAPI BOOL WINAPI AddPrinterConnectionA(LPSTR pName);
/* Removes the user's connection; ERROR_INVALID_PRINTER_NAME without one. */
PLAPI BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName);
PLAPI BOOL WINAPI DeletePrinterConnectionA(LPSTR pName);

/* ---- Drivers ---- */
PLAPI BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
PLAPI BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);
PLAPI BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
PLAPI BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
PLAPI BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                    LPDWORD pcbNeeded);
PLAPI BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                    LPDWORD pcbNeeded);
PLAPI BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                      LPDWORD pcbNeeded, LPDWORD pcReturned);
PLAPI BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
PLAPI BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                         DWORD dwVersionFlag);
PLAPI BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                             DWORD cbBuf, LPDWORD pcbNeeded);
PLAPI BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                             DWORD cbBuf, LPDWORD pcbNeeded);

#define APD_STRICT_UPGRADE 0x00000001
#define APD_STRICT_DOWNGRADE 0x00000002
#define APD_COPY_ALL_FILES 0x00000004
#define APD_COPY_NEW_FILES 0x00000008
#define APD_COPY_FROM_DIRECTORY 0x00000010
#define DPD_DELETE_UNUSED_FILES 0x00000001
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
#define DPD_DELETE_ALL_FILES 0x00000004

/* ---- Ports and monitors ---- */
PLAPI BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned);
PLAPI BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned);
/* ANSI forms of monitors, driver removal and keyed printer data
 * (winspool_ansi_install.cpp): the W forms' behaviour, texts in the ANSI
 * code page and the size protocols counted in ANSI bytes. */
PLAPI BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors);
PLAPI BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName);
PLAPI BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned);
PLAPI BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                      LPDWORD pcbNeeded, LPDWORD pcReturned);
PLAPI BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName);
PLAPI BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                         DWORD dwVersionFlag);
PLAPI DWORD WINAPI SetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, DWORD Type, LPBYTE pData,
                                     DWORD cbData);

/* Driver packages, done by the spooler for callers that may administer
 * the server (setupapi's package.cpp): InstallPrinterDriverFromPackage adds
 * a driver from its package in the driver store (pszInfPath its stored
 * INF, an INF elsewhere staged first; NULL: the stored package whose
 * models list the driver), copying the INF's files by their destination
 * ids; UploadPrinterDriverPackage stages a package for an environment
 * and answers its INF's store path (characters); DeletePrinterDriverPackage
 * removes a package no driver uses.  HRESULTs of the Win32 errors. */
PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                      LPCWSTR pszEnvironment, DWORD dwFlags);
PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszDriverName,
                                                      LPCSTR pszEnvironment, DWORD dwFlags);
PLAPI HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath);
PLAPI HRESULT WINAPI UploadPrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath);
PLAPI HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment);
PLAPI HRESULT WINAPI DeletePrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment);

/* AddMonitorW at level 2 (administrators): pDLLName a plain file name of
 * the system folder.  DeleteMonitorW: 3000 unknown, 3008 in use. */
PLAPI BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
PLAPI BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
/* AddPortW (administrators): the monitor pMonitorName adds a port by its
 * own AddPort; ERROR_NOT_SUPPORTED when it has none.  AddPortA converts
 * the names with the ANSI code page. */
PLAPI BOOL WINAPI AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
PLAPI BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName);
PLAPI BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned);

/* ---- Forms ---- */
PLAPI BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned);
PLAPI BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                           LPDWORD pcbNeeded);
PLAPI BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
PLAPI BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm);
PLAPI BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName);

/* ---- Printer data ----
 * Values below the printer's PrinterDriverData (Ex: a key below the
 * printer; "PrinterDriverData" is the same as the plain calls).  A read
 * answers ERROR_SUCCESS, ERROR_MORE_DATA (short buffer, *pcbNeeded set),
 * ERROR_FILE_NOT_FOUND (no such value), ERROR_INVALID_HANDLE. */
PLAPI DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                   LPDWORD pcbNeeded);
PLAPI DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                   LPDWORD pcbNeeded);
PLAPI DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                     LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
PLAPI DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
PLAPI DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
PLAPI DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                                     DWORD cbData);
PLAPI DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
PLAPI DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);

/* ---- Jobs ---- */
PLAPI DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
PLAPI DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
PLAPI BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
PLAPI BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
PLAPI BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
PLAPI BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
PLAPI BOOL WINAPI AbortPrinter(HANDLE hPrinter);
PLAPI BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
PLAPI BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                            LPDWORD pcbNeeded, LPDWORD pcReturned);
/* SetJobW at level 0 with a JOB_CONTROL_ command; another user's job
 * needs JOB_ACCESS_ADMINISTER (an administrator); a job gone is
 * ERROR_INVALID_PARAMETER, one deleted since is ERROR_PRINT_CANCELLED (63)
 * on a handle that had it. */
PLAPI BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

/* ---- Change notifications ----
 * FindFirstPrinterChangeNotification answers a waitable handle (an event,
 * so it waits together with other events) that is signalled when a change
 * of fdwFilter happens on the printer (jobs added, set, deleted, written;
 * the printer set or deleted) or, on a server handle, to printers.
 * FindNextPrinterChangeNotification answers the PRINTER_CHANGE_* flags
 * gathered and resets it; once the spooler restarted the handle is
 * signalled once and FindNext fails with ERROR_INVALID_HANDLE.
 * fdwOptions and the option structures are not used (NULL). */
PLAPI HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                       LPVOID pPrinterNotifyOptions);
PLAPI BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                                    LPVOID *ppPrinterNotifyInfo);
PLAPI BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange);

/* ---- Port status ----
 * SetPortW level 3 (administrators; the monitors' status threads): the
 * PORT_STATUS_* code (0 clears) shows in the Status of the port's
 * printers as PRINTER_STATUS_* bits. */
PLAPI BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo);

/* XcvDataW on a handle opened as ",XcvMonitor name" or ",XcvPort port":
 * the monitor's answer in *pdwStatus (TRUE unless the handle is bad).
 * Callers other than administrators may only read "IPAddress" and
 * "HostAddress" (status ERROR_ACCESS_DENIED otherwise). */
PLAPI BOOL WINAPI XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                           DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

/* ---- Driver calls ----
 * DocumentPropertiesW without DM_PROMPT calls the driver's
 * DrvDocumentPropertySheets(NULL, header) in the caller: fMode 0 answers
 * the DEVMODE size, DM_OUT_BUFFER fills pDevModeOutput and answers IDOK
 * (1); -1 on failure; DM_PROMPT fails with ERROR_NOT_SUPPORTED.  Without a
 * driver module the printer's stored DEVMODE is answered.
 * DeviceCapabilitiesW answers DrvDeviceCapabilities, -1 on failure. */
PLAPI LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                      PDEVMODEW pDevModeInput, DWORD fMode);
/* DocumentPropertiesA: DocumentPropertiesW with DEVMODEA in and out; the
 * size it answers is the DEVMODEA's. */
PLAPI LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName, PDEVMODEA pDevModeOutput,
                                      PDEVMODEA pDevModeInput, DWORD fMode);
PLAPI int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                                     const DEVMODEW *pDevMode);

/* ---- Default printer ---- */
PLAPI BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
PLAPI BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer);
PLAPI BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter);
PLAPI BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter);

#endif /* PL_WINSPOOL_H */
