/*
 * log.h - the driver's trace: entry and exit lines of the exports, the
 * DEVMODE dumps and the settings-item dump, to a text file or to the
 * debugger output.
 *
 * Tracing is off unless key "Log" of section LOG of pdrv.cfg (in the
 * driver directory) switches it on.  The trace folder is key "LogDir" of
 * that section, by default DEBUG_LOG\WIN2000 under the machine's common
 * data folder (%ProgramData%); a link as a folder or as the file is
 * refused and the line dropped.  Nothing here changes what an export
 * answers: a line that cannot be written is lost without a report.
 * Secret items (log_IsSecretItem) are dumped as "***".
 *
 * With tracing off every call costs one atomic read.  Settings, filter,
 * path, file handle, open count and writes are guarded by the log's own
 * lock (not a numbered slot).
 */
#ifndef PDRV_CORE_LOG_H
#define PDRV_CORE_LOG_H

#include <atomic>
#include <cstdint>

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* Bits of the flags word. */
inline constexpr DWORD kLogOn = 0x1;              /* tracing on                   */
inline constexpr DWORD kLogEntryExit = 0x2;       /* entry and exit lines         */
inline constexpr DWORD kLogDevmode = 0x4;         /* public and private dumps     */
inline constexpr DWORD kLogFields = 0x8;          /* dmFields dump                */
inline constexpr DWORD kLogPublicItems = 0x10;    /* item dump: items 1-25        */
inline constexpr DWORD kLogPrivateItems = 0x20;   /* item dump: items 257-471     */
inline constexpr DWORD kLogCategories = 0x1F0000; /* item-dump categories         */
inline constexpr DWORD kLogDebugger = 0x80000000; /* lines to OutputDebugStringW  */

inline constexpr int kLogMaxLine = 513;        /* longest line written (units)  */
inline constexpr int kLogFormatRoom = 524;     /* the formatter's bound         */
inline constexpr int kLogMaxFilter = 256;      /* "LOGOUT.DDMID=" lines read    */

/* log_GetConfigPath: a new 522-byte block with the driver directory and
 * "pdrv.cfg"; null on failure.  The caller frees it (GlobalFree). */
WCHAR *log_GetConfigPath();
/* log_LoadSettings: reads "Log", "LogDir" and the item filter; true when
 * a flags value was read and parsed.  The flags and the filter change
 * together. */
BOOL log_LoadSettings();
/* log_Initialize: log_LoadSettings, then 1. */
int log_Initialize();
/* log_IsEnabled: bit 0, reading the settings first when not yet read. */
BOOL log_IsEnabled();
/* The flags word in force (reading the settings first when needed). */
DWORD log_Flags();

/* log_WriteLine: one line (CR LF added); 0 for a text of 514 units or
 * more or a failed write. */
int log_WriteLine(const WCHAR *text);
/* log_Printf: formats (at most 524 units) and writes; a result of 514
 * units or more is dropped (0); 1 when tracing is off. */
int log_Printf(const WCHAR *format, ...);
namespace detail {
/* The log's state word: bit 32 set once the settings were read, the low
 * 32 bits the flags.  Read with one atomic load by every trace call. */
extern std::atomic<uint64_t> g_logState;
inline constexpr uint64_t kLogLoaded = uint64_t(1) << 32;
/* Set with the settings when entry and exit lines are off. */
inline constexpr uint64_t kLogEntryExitOff = uint64_t(1) << 33;
int log_EnterLine(const WCHAR *name);
int log_LeaveLine(const WCHAR *format, ...);
}  // namespace detail

/* True when the settings were read and entry and exit lines are off.
 * One relaxed load and a test: the off path orders nothing, and the on
 * path reads the settings again under the log's guard. */
inline bool log_EntryExitOff() {
  return (detail::g_logState.load(std::memory_order_relaxed) & detail::kLogEntryExitOff) != 0;
}

/* log_Enter: "<stamp>IN <<<name>"; 1 when tracing or bit 1 is off. */
inline int log_Enter(const WCHAR *name) { return log_EntryExitOff() ? 1 : detail::log_EnterLine(name); }
/* log_Leave: "<stamp>OUT>><text>" and an empty line; 1 when tracing or
 * bit 1 is off (the text is then not formatted). */
template <typename... A>
inline int log_Leave(const WCHAR *format, A... args) {
  return log_EntryExitOff() ? 1 : detail::log_LeaveLine(format, args...);
}

/* The DEVMODE dumps; 1 when their bit is off; a null DEVMODE writes its
 * null line and answers 0. */
int log_DumpPublicDevmode(const WCHAR *title, const DEVMODEW *devmode);
int log_DumpPrivateDevmode(const WCHAR *title, const DEVMODEW *devmode, WORD ddmid);
int log_DumpDevmodeFields(const WCHAR *title, const DEVMODEW *devmode);
/* The settings-item dump of a DEVMODE and PrinterDataBlock. */
int log_DumpItems(DWORD category, const WCHAR *title, const DEVMODEW *devmode, const BYTE *printerData);
int log_DumpItem(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData);

/* True for the items whose values are secrets: every dump shows "***". */
BOOL log_IsSecretItem(WORD ddmid);

/* File helpers. */
BOOL log_EnsureDirectory(const WCHAR *path);
int log_Open();
void log_CloseFile();

/* Closes the file and forgets settings and path (library unload). */
void log_Reset();

}  // namespace pdrv

#endif /* PDRV_CORE_LOG_H */
