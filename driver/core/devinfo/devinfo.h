/*
 * devinfo.h - what the settings pages ask the printer itself: values of
 * the language monitor on a bidirectional port (printer data "LM_" +
 * key through the spooler, the tray table "LM_InputTray"), else of the
 * device-communication library over the network; the query that hides
 * the difference, the library's binder, the network address, and the
 * status program and web page launchers.
 *
 * The device library is an outside module named by the model description
 * (name-table string 24, or 6 without capability 0xFFFF003C), a plain
 * file name in the driver folder.  The binder loads it for every call
 * and frees it after, so the library keeps its sessions itself.  Its
 * path (the first one stored stays for the process) and the loader
 * functions are process-wide and kept under a lock of their own.
 *
 * The language monitor's answers ("LM_" names): a read counts when the
 * spooler answers ERROR_SUCCESS or ERROR_INVALID_PARAMETER (87) with the
 * expected size reported; a size query when it answers ERROR_MORE_DATA
 * or ERROR_INSUFFICIENT_BUFFER (122) with a size.
 *
 * Results: 1 / 0; allocations are GlobalAlloc'd for the caller.
 */
#ifndef PDRV_CORE_DEVINFO_H
#define PDRV_CORE_DEVINFO_H

#include <string>

#include "driver_context.h"
#include "records.h"
#include "winspool.h"

namespace pdrv {

/* Value kinds of a query. */
inline constexpr int kDevqBoolean = 1;  /* 16-bit answer into a DWORD        */
inline constexpr int kDevqInteger = 4;  /* signed 32-bit                     */
inline constexpr int kDevqUInteger = 5; /* unsigned 32-bit                   */
inline constexpr int kDevqText = 6;     /* up to 255 UTF-16 characters       */
inline constexpr DWORD kDevqTextUnits = 256; /* room of a text answer (units) */

/* Device session modes. */
inline constexpr WORD kDevqModeOptions = 1; /* the installed-options query */
inline constexpr WORD kDevqModeAddress = 2; /* the network address lookup  */

/* ---- the language monitor's values ---- */

/* devq_MakeMonitorValueName: "LM_" + key, a new text. */
WCHAR *devq_MakeMonitorValueName(const WCHAR *key);
/* devq_GetMonitorValue: `key` of kind `kind` for tray or value `index`
 * into `out` (a DWORD for kinds 1, 4, 5; WCHAR[256] for kind 6).  The
 * tray keys are answered from the tray table; other keys are printer
 * data "LM_" + key of exactly 2 (kind 1), 4 (kinds 4, 5) or 512 bytes
 * (kind 6, a text that must end within them).  1 ok, 0 failed. */
BOOL devq_GetMonitorValue(int kind, HANDLE printer, const WCHAR *key, WORD index, void *out);
/* devq_ReadInputTrayTable: "LM_InputTray" (a size query, then the read
 * of exactly that size); null when either fails, the table is shorter
 * than its count or its count is 0xFFFFFFFF.  *size its bytes. */
BYTE *devq_ReadInputTrayTable(HANDLE printer, DWORD *size);
/* devq_TrayTableRows: the rows a table of `size` bytes may be read by:
 * its count, but at most (size - 4) / 32. */
DWORD devq_TrayTableRows(const BYTE *table, DWORD size);
/* devq_TrayTableValue: a tray key of `kind` ("NumberOfInputTray" the
 * rows, the row fields of tray `index`, "InputTrayMediaType" its media
 * name) from a table of `size` bytes; 0 for another key or kind or a
 * row beyond the rows. */
BOOL devq_TrayTableValue(const BYTE *table, DWORD size, int kind, const WCHAR *key, WORD index, void *out);
/* devq_MediaTypeName: the language monitor's name of a media code
 * ("Anything" for an unknown one). */
const WCHAR *devq_MediaTypeName(DWORD code);

/* devq_IsBidiPortInfo: bidirectional attribute and a port the monitor
 * serves: "LPT1:"-"LPT3:" (device feature 0xFFFF0041), "USB...",
 * "QVUSB..." (device feature 0xFFFF003B); port names without case. */
BOOL devq_IsBidiPortInfo(DriverContext *context, const PRINTER_INFO_2W *info);
BOOL devq_IsBidiPort(HANDLE printer, DriverContext *context);

/* ---- the device-communication library ---- */

/* devq_BuildDeviceParams: the seven texts (records.h), null when one
 * cannot be had (the library's name must be a plain file name). */
DeviceQueryParams *devq_BuildDeviceParams(HWND window, DriverContext *context, const WCHAR *port,
                                          const WCHAR *item259, const WCHAR *item1);
void devq_FreeDeviceParams(DeviceQueryParams *params);
/* devq_OpenDeviceSession: a selected device session of `mode` (`address`
 * tried in mode 2, may be null); 0 when any step fails (the session is
 * closed again). */
HANDLE devq_OpenDeviceSession(HWND window, const DeviceQueryParams *params, WORD mode, const char *address);
/* devq_QueryValue: `key` for `index` into `out` (as devq_GetMonitorValue)
 * from the printer's monitor when `printer` is given, else from the
 * device session; the EMU_ keys are computed. */
BOOL devq_QueryValue(int kind, HANDLE printer, HANDLE session, const WCHAR *key, WORD index, void *out);
/* devq_GetNetworkAddress: the printer's address from the device library
 * (mode 2, item 8213's text tried); *address a new text.  1 ok. */
BOOL devq_GetNetworkAddress(HWND window, DriverContext *context, const WCHAR *port, const WCHAR *item259,
                            const WCHAR *item1, const WCHAR *item8213, WCHAR **address);

/* The binder: one fresh load of the stored library per call. */
BOOL devq_SetLibraryPath(const char *path);
HANDLE devq_OpenDevice(const char *name7, const char *name8);
DWORD devq_SetAttribute(HANDLE session, const char *name, const void *value);
DWORD devq_SelectDevice(HANDLE session, HWND window, const char *port, const char *item259, const char *header37);
DWORD devq_GetValueNumber(int kind, HANDLE session, const char *key, WORD index, DWORD *out);
DWORD devq_GetValueString(HANDLE session, const char *key, WORD index, char *buffer);
DWORD devq_CloseDevice(HANDLE session);
/* Tests only: the stored path and the loaders forgotten. */
void devq_ResetBinderForTest();

/* ---- the status program and the web page ---- */

/* devq_GetStatusProgramPath: the status program of the window's model:
 * HKLM (string 9600 + 9601 + model name) must open, then value string
 * 9602 under HKLM string 9600; a new text, or null. */
WCHAR *devq_GetStatusProgramPath(HWND window);
/* devq_StatusCommandLine: "\"path\" /L:" and the printer's name, quoted
 * by the standard rules when it holds a blank, a tab or a quote. */
std::u16string devq_StatusCommandLine(const WCHAR *path, const WCHAR *printerName);
/* devq_StartStatusProgram: starts it for the window's printer; 1 started. */
BOOL devq_StartStatusProgram(HWND window);
/* devq_IsHostAddress: true for an address that names only a host: an IP
 * address or a host name of letters, digits, '.', '-', ':' (IPv6) or in
 * brackets; nothing that could change the web address around it. */
BOOL devq_IsHostAddress(const WCHAR *address);
/* devq_OpenDeviceStatus: the status program on a bidirectional port, else
 * the printer's web page "http://<address>/"; 1 shown. */
BOOL devq_OpenDeviceStatus(HWND window);

}  // namespace pdrv

#endif /* PDRV_CORE_DEVINFO_H */
