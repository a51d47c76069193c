/*
 * spool.h - the job pipeline's temp files and its lowest layer of
 * printer output: the SpoolTempFile object every intermediate store uses
 * (the page store, the pending images, the compressed bands), the naming
 * of temp files, the TempFile registry records by which a file left
 * behind by a killed job is swept by the next one, the disk-full prompt,
 * WritePrinter in pieces, a separate RAW job on the same printer and the
 * plain file helpers.
 *
 * Records: one key under HKEY_LOCAL_MACHINE per temp file, the registry
 * base + "TempFile\" + the file's path with every "\" turned into "/";
 * its default value is the creation stamp "[yyyy,mm/dd,hh:mm:ss]" in
 * local time.  The base is process-wide and read or written only under
 * lock slot 2 (kSlotJobTempFiles).
 *
 * Offsets are kept in 32 bits (the store's format); every sum is checked
 * in 64 bits, so a write or seek that would pass 0xFFFFFFFF fails.
 * Results: 0 or a count on success, -1 on failure, unless a line says.
 */
#ifndef PDRV_RENDER_SPOOL_H
#define PDRV_RENDER_SPOOL_H

#include "wintypes.h"

namespace pdrv {

/* One temp file (memory only; owned by its user). */
struct SpoolTempFile {
  HMODULE resourceModule = nullptr; /* the driver's resource file for the prompt */
  HANDLE handle = INVALID_HANDLE_VALUE; /* INVALID_HANDLE_VALUE when closed       */
  WCHAR path[MAX_PATH] = {};     /* full path, empty when none                   */
  DWORD size = 0;                /* highest offset written (the file's length)   */
  DWORD position = 0;            /* current offset                               */
  INT32 usable = 0;              /* 1 after an open; 0 after a cancelled write   */
  BYTE tag = 0;                  /* free for the owner                           */
};

/* The prefix of every temp file the pipeline names. */
inline constexpr const WCHAR *kTempPrefix = u"QVP";

/* ---- names and records ------------------------------------------------ */

/* spool_MakeTempNameWithPrefix: a fresh GetTempFileNameW name (the file
 * made, empty) in the first of the temp, Windows, system and current
 * directories that gives one; prefix "QVP" when null.  FALSE when none
 * does (there is no shared fallback name). */
BOOL spool_MakeTempNameWithPrefix(WCHAR path[MAX_PATH], const WCHAR *prefix);
/* spool_IsOwnTempName: true for a name spool_MakeTempNameWithPrefix
 * gives with the "QVP" prefix: one of its four directories, then "QVP",
 * hex digits and ".tmp" (any case). */
BOOL spool_IsOwnTempName(const WCHAR *path);
/* spool_RecordFile / spool_ForgetFile: the path's record made (with its
 * stamp) or deleted.  0 or -1. */
int spool_RecordFile(const WCHAR *path);
int spool_ForgetFile(const WCHAR *path);
/* spool_SweepOld: every record's file deleted when it can be opened (a
 * running job holds its own exclusively) and its record with it; a
 * record whose file is gone is dropped; a record naming anything but one
 * of our own temp names is left alone (logged).  0 when the walk ends
 * normally, -1 on another registry error or when no record key exists. */
int spool_SweepOld();
/* The key of a path's record below HKLM (room MAX_PATH * 2 + 64). */
BOOL spool_RecordKey(const WCHAR *path, WCHAR *key, size_t units);

/* ---- the temp-file object --------------------------------------------- */

/* spool_Init: sweep first when asked; then closed and empty.  Never
 * closes an open handle. */
void spool_Init(SpoolTempFile *file, BOOL sweep, HMODULE resourceModule);
/* spool_Open: a new temp file (an earlier one deleted first), created
 * for reading and writing, not shared, and recorded.  0 or -1. */
int spool_Open(SpoolTempFile *file);
/* spool_Delete: closed, deleted, its record forgotten, the object
 * re-initialised.  -1 when closing or deleting failed. */
int spool_Delete(SpoolTempFile *file);
/* 1 when open and usable, else -1. */
int spool_IsOpen(const SpoolTempFile *file);
int spool_Write(SpoolTempFile *file, const void *bytes, DWORD length);
int spool_Read(SpoolTempFile *file, void *buffer, DWORD n);
INT64 spool_Seek(SpoolTempFile *file, DWORD offset);
INT64 spool_SeekEnd(SpoolTempFile *file);
INT64 spool_GetSize(const SpoolTempFile *file);
/* spool_AskRetry: the disk-full prompt; 1 OK (retry), 2 anything else. */
int spool_AskRetry(const SpoolTempFile *file);

/* ---- printer output ----------------------------------------------------- */

/* spool_WritePrinter: WritePrinter in parts of 1000000 bytes. */
BOOL spool_WritePrinter(HANDLE printer, const void *bytes, DWORD length, DWORD *written);
/* spool_OpenRawJob: a RAW job on the printer the handle names, its page
 * started; null when any step fails (everything opened closed again). */
HANDLE spool_OpenRawJob(HANDLE printer, const WCHAR *documentName);
/* spool_CloseRawJob: page and document ended, handle closed; TRUE when
 * all three succeeded. */
BOOL spool_CloseRawJob(HANDLE job);

/* ---- plain files ------------------------------------------------------- */

/* flags: 1 CREATE_ALWAYS (else OPEN_ALWAYS); 2 read-only access. */
HANDLE file_Open(const WCHAR *path, DWORD flags);
BOOL file_Close(HANDLE handle);
BOOL file_Read(HANDLE handle, void *buffer, DWORD n, DWORD *count);
BOOL file_Write(HANDLE handle, const void *bytes, DWORD n, DWORD *count);
INT64 file_Seek(HANDLE handle, INT64 offset);
INT64 file_SeekFromEnd(HANDLE handle, INT64 offset);

}  // namespace pdrv

#endif /* PDRV_RENDER_SPOOL_H */
