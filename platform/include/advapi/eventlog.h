/*
 * advapi/eventlog.h - reporting events to the machine's event log.
 *
 * Every source writes to the "Application" log of the machine root (the
 * file eventlog/Application.log, one record per line; pl/eventlog.h reads
 * it).  A source need not be registered to report; `machine eventlog`
 * formats a record with the message table of the module named by
 * HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>
 * value EventMessageFile.
 */
#ifndef PL_ADVAPI_EVENTLOG_H
#define PL_ADVAPI_EVENTLOG_H

#include "../kernel/sectypes.h"
#include "../wintypes.h"

/* Event types (wType of ReportEvent; TypesSupported bits). */
#define EVENTLOG_SUCCESS 0x0000          /* success                       */
#define EVENTLOG_ERROR_TYPE 0x0001       /* error                         */
#define EVENTLOG_WARNING_TYPE 0x0002     /* warning                       */
#define EVENTLOG_INFORMATION_TYPE 0x0004 /* information                   */
#define EVENTLOG_AUDIT_SUCCESS 0x0008    /* success audit                 */
#define EVENTLOG_AUDIT_FAILURE 0x0010    /* failure audit                 */

/* Opens source lpSourceName of the local machine for ReportEvent.
 * lpUNCServerName must be NULL, empty or this computer's name (with or
 * without a leading "\\"); any other machine fails with
 * RPC_S_SERVER_UNAVAILABLE.  A NULL or empty source name fails with
 * ERROR_INVALID_PARAMETER.  Answers a handle for DeregisterEventSource,
 * or NULL. */
PLAPI HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);
PLAPI HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);

/* Closes a handle of RegisterEventSource; ERROR_INVALID_HANDLE for any
 * other value. */
PLAPI BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);

/* Appends one record to the log: the type (one EVENTLOG_* value), the
 * category, the full 32-bit event id, the user's SID (NULL: none),
 * wNumStrings insertion strings and dwDataSize bytes of binary data.  The
 * record gets the next record number and the time of the writer's clock;
 * records of concurrent writers, in this or other processes, land whole.
 * Fails with ERROR_INVALID_HANDLE (not an event source),
 * ERROR_INVALID_PARAMETER (unknown type, strings or data missing, a NULL
 * string, an invalid SID), or the error of the file (ERROR_ACCESS_DENIED
 * for a process that may not write the log). */
PLAPI BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                               WORD wNumStrings, DWORD dwDataSize, LPCSTR *lpStrings, LPVOID lpRawData);
PLAPI BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                               WORD wNumStrings, DWORD dwDataSize, LPCWSTR *lpStrings, LPVOID lpRawData);

#endif /* PL_ADVAPI_EVENTLOG_H */
