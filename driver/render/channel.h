/*
 * channel.h - the job's output channel (OutputChannel, job.h) and its
 * page store: every byte the rendering library emits for a job passes
 * here; small writes gather in a 2048-byte buffer and go, by the
 * ChannelMode, to WritePrinter (the PDEV's handle or a RAW job of the
 * channel's own), to the page store, to an output file, or to the
 * printer and a file at once.
 *
 * Page-store format (a private temp file, little-endian): one run per
 * page, back to back in recording order; a run is display-list data with
 * page records between its pieces.  A page record is uint16 kind, uint16
 * data length, uint32 link (bytes from this record to the next record of
 * the page, 0 for the last), then its data.  Kinds and their lengths:
 * 0 page setup (56), 1 show page (0), 2 end page (0), 3 transform (24).
 *
 * Every operation checks its state (mode, store open, cursor, page
 * range, row size) and fails with -1 without side effects when it does
 * not fit.  Results: 0 or a count, -1 on failure.
 */
#ifndef PDRV_RENDER_CHANNEL_H
#define PDRV_RENDER_CHANNEL_H

#include "job.h"
#include "wintypes.h"

namespace pdrv {

/* Page-record kinds. */
inline constexpr WORD kRecordPageSetup = 0;
inline constexpr WORD kRecordShowPage = 1;
inline constexpr WORD kRecordEndPage = 2;
inline constexpr WORD kRecordTransform = 3;
inline constexpr DWORD kNoRecord = 0xFFFFFFFF;

/* The fixed lengths of the stored records. */
inline constexpr WORD kPageRecordHeader = 8;
inline constexpr WORD kPageSetupRecordSize = 56;
inline constexpr WORD kTransformRecordSize = 24;
inline constexpr WORD kPageIndexRowSize = 12;
inline constexpr WORD kPageRowSize = 116;
inline constexpr WORD kPageColourRecordSize = 76;

/* The 8-byte head of a page record. */
struct PageRecordHeader {
  WORD kind;    /* kRecord*                                   */
  WORD length;  /* data bytes that follow                     */
  DWORD link;   /* to the page's next record, 0 for the last  */
};
static_assert(sizeof(PageRecordHeader) == kPageRecordHeader, "page record header");

/* One page of the page index (three uint32). */
struct PageIndexRow {
  DWORD start;        /* the page's first byte                      */
  DWORD end;          /* one past its last (= start while recorded) */
  DWORD firstRecord;  /* its first record, kNoRecord when none      */
};
static_assert(sizeof(PageIndexRow) == kPageIndexRowSize, "page index row");

/* The length a record of `kind` must have; -1 for an unknown kind. */
int chan_RecordLength(WORD kind);

/* ---- tables ---- */
int row_Create(RowTable *t, WORD capacity, WORD rowSize);
void row_Free(RowTable *t);
int row_Grow(RowTable *t);
int row_Put(RowTable *t, DWORD index, WORD rowSize, const void *row);
int row_Get(const RowTable *t, DWORD index, WORD rowSize, void *row);
/* Fails at or above the capacity. */
int row_Clear(RowTable *t, DWORD index, BYTE value);

/* ---- life and modes ---- */
OutputChannel *chan_Create(HMODULE resourceModule);
/* chan_Destroy: closes a held printer, deletes an open page store and
 * its record, frees the channel.  Null is fine. */
void chan_Destroy(OutputChannel *c);
int chan_OpenPrinter(OutputChannel *c, HANDLE printer);
int chan_OpenRawJob(OutputChannel *c, HANDLE printer, const WCHAR *documentName);
BOOL chan_HasPrinter(const OutputChannel *c);
int chan_Close(OutputChannel *c);
int chan_CloseRawJob(OutputChannel *c);
int chan_SetMode(OutputChannel *c, WORD mode);
int chan_Flush(OutputChannel *c);
int chan_OpenFile(OutputChannel *c, const WCHAR *path, DWORD flags, DWORD *endOffset);
int chan_CloseFile(OutputChannel *c);
int chan_OpenFileCopy(OutputChannel *c, const WCHAR *path);
int chan_CloseFileCopy(OutputChannel *c);

/* ---- the page store ---- */
void chan_ResetStore(OutputChannel *c);
int chan_OpenStore(OutputChannel *c, WORD firstPage, WORD rowSize, WORD capacity);
int chan_DeleteStore(OutputChannel *c);
void chan_FreeStore(OutputChannel *c);
BOOL chan_IsStoreOpen(const OutputChannel *c);
int chan_BeginStoredPage(OutputChannel *c, WORD page);
int chan_WriteRecord(OutputChannel *c, WORD kind, WORD length, const void *data);
int chan_EndStoredPage(OutputChannel *c);
int chan_OpenStoredPage(OutputChannel *c, WORD page);
/* chan_ReadStored (job.h): the display-list data up to the next record;
 * the channel's readPosition is the cursor's read position. */
/* 0 with the next record's header, 3 at the page's end, -1. */
int chan_NextRecord(OutputChannel *c, PageRecordHeader *header);
int chan_ReadRecordData(OutputChannel *c, DWORD n, void *buffer);
/* Moves the read position back by n unused bytes, never before the
 * page's start; 0 or -1.  (The player may also move readPosition back
 * itself; the next read checks it lies inside the page.) */
int chan_UnreadStored(OutputChannel *c, DWORD n);
int chan_PutPageRow(OutputChannel *c, WORD page, WORD rowSize, const void *row);
int chan_GetPageRow(OutputChannel *c, WORD page, WORD rowSize, void *row);
int chan_StoreRaw(OutputChannel *c, DWORD length, const void *bytes);

}  // namespace pdrv

#endif /* PDRV_RENDER_CHANNEL_H */
