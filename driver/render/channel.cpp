/*
 * channel.cpp - the job's output channel and its page store
 * (channel.h): the gather buffer, the routes of each ChannelMode, the
 * output-file retry prompt, recording pages with their page records and
 * reading them back run by run.
 */
#include "channel.h"

#include <string.h>

#include "dmalink.h"
#include "kernel32.h"
#include "log.h"
#include "pl/le.h"
#include "resfile.h"
#include "spool.h"
#include "user32.h"
#include "util.h"

namespace pdrv {

namespace {

// Moves a job's bytes from chan_Write through a gather buffer to Route, which picks the
// destination from the current mode; mode switches such as chan_SetMode flush first, so buffered
// bytes still go where they were meant to. For stored pages the order is chan_OpenStore, then
// chan_BeginStoredPage, writes and records, and chan_EndStoredPage. Playback opens a page with
// chan_OpenStoredPage and alternates chan_ReadStored with chan_NextRecord until that returns 3.
// The cursor state guards this order: 0 is idle, 1 reading, 2 recording.
bool Valid(WORD mode) { return mode <= kChannelFileOnly; }
bool ToPrinter(WORD mode) { return mode == kChannelDirect || mode == kChannelDirectFile; }
bool ToFile(WORD mode) { return mode == kChannelFile || mode == kChannelDirectFile || mode == kChannelFileOnly; }

/* Appends bytes at the store's end (a store file when open, else the
 * channel's memory capture). */
int AppendStore(OutputChannel *c, const BYTE *bytes, DWORD n) {
  if (n == 0) return 0;
  // No handle and no path means no store file was set up, so the bytes go to memory. A path
  // without an open handle is left to the spool_IsOpen check below.
  if (c->storeFile.handle == INVALID_HANDLE_VALUE && !c->storeFile.path[0]) {
    c->store.insert(c->store.end(), bytes, bytes + n);
    return int(n);
  }
  if (spool_IsOpen(&c->storeFile) != 1) return -1;
  if (c->storeFile.position != c->storeFile.size && spool_Seek(&c->storeFile, c->storeFile.size) < 0) return -1;
  return spool_Write(&c->storeFile, bytes, n) == int(n) ? int(n) : -1;
}

/* The output file's write with the retry prompt. */
int WriteOutputFile(OutputChannel *c, const BYTE *bytes, DWORD n) {
  DWORD done = 0;
  while (done < n) {
    DWORD put = 0;
    // The outcome is judged by put alone: if 300 of 1000 bytes go out, the prompt appears and OK
    // resumes at byte 300, while any other answer gives up with -1.
    file_Write(c->outputFile, bytes + done, n - done, &put);
    done += put;
    if (done >= n) break;
    WCHAR title[17] = {}, text[257] = {};
    if (c->resourceModule) {
      LoadStringW(c->resourceModule, 6, title, 17);
      LoadStringW(c->resourceModule, c->messageId, text, 257);
    }
    if (util_MessageBox(GetActiveWindow(), text, title, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) !=
        IDOK)
      return -1;
  }
  return int(n);
}

/* The bytes to where the mode sends them (the buffer already flushed). */
int Route(OutputChannel *c, const BYTE *bytes, DWORD n) {
  if (c->mode == kChannelRecord) return AppendStore(c, bytes, n);
  bool ok = true;
  if (ToPrinter(c->mode)) {
    DWORD put = 0;
    ok = spool_WritePrinter(c->printer, bytes, n, &put) && put == n;
  }
  if (ToFile(c->mode) && WriteOutputFile(c, bytes, n) < 0) ok = false;
  return ok ? int(n) : -1;
}

// Gives a pointer into the table's own memory, or null for a page outside it. row_Grow may move
// that memory, so fetch the pointer after growing.
PageIndexRow *IndexRow(OutputChannel *c, DWORD page) {
  const DWORD i = page - c->firstPage;
  if (page < c->firstPage || i >= c->pageIndex.capacity || !c->pageIndex.rows) return nullptr;
  return reinterpret_cast<PageIndexRow *>(c->pageIndex.rows + i * kPageIndexRowSize);
}

/* Reads n bytes of the store at `offset`. */
bool ReadAt(OutputChannel *c, DWORD offset, void *buffer, DWORD n) {
  if (c->storeFile.position != offset && spool_Seek(&c->storeFile, offset) < 0) return false;
  return spool_Read(&c->storeFile, buffer, n) == int(n);
}

}  // namespace

int chan_RecordLength(WORD kind) {
  switch (kind) {
    case kRecordPageSetup: return kPageSetupRecordSize;
    case kRecordShowPage:
    case kRecordEndPage: return 0;
    case kRecordTransform: return kTransformRecordSize;
    default: return -1;
  }
}

/* ---- tables ---- */

int row_Create(RowTable *t, WORD capacity, WORD rowSize) {
  if (!t || capacity == 0 || rowSize == 0) return -1;
  // GPTR gives zeroed rows. Rows the table already has aren't freed here, so callers run row_Free
  // first; the first capacity is kept as the growth step.
  t->rows = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(capacity) * rowSize));
  if (!t->rows) return -1;
  t->capacity = t->step = capacity;
  t->rowSize = rowSize;
  return 0;
}

void row_Free(RowTable *t) {
  if (!t) return;
  if (t->rows) GlobalFree(t->rows);
  *t = RowTable{};
}

int row_Grow(RowTable *t) {
  // Capacity must stay within a WORD: with 40000 rows and a step of 40000 the sum 80000 exceeds
  // 65535 and growth is refused, where the cast below would have wrapped to 14464.
  if (!t || !t->rows || DWORD(t->capacity) + t->step > 0xFFFF) return -1;
  const WORD grown = WORD(t->capacity + t->step);
  void *p = util_ReallocGlobal(t->rows, SIZE_T(t->capacity) * t->rowSize, SIZE_T(grown) * t->rowSize);
  if (!p) return -1;
  t->rows = static_cast<BYTE *>(p);
  t->capacity = grown;
  return 0;
}

int row_Put(RowTable *t, DWORD index, WORD rowSize, const void *row) {
  if (!t || !t->rows || !row || rowSize != t->rowSize || index >= t->capacity) return -1;
  memcpy(t->rows + index * t->rowSize, row, rowSize);
  return 0;
}

int row_Get(const RowTable *t, DWORD index, WORD rowSize, void *row) {
  if (!t || !t->rows || !row || rowSize != t->rowSize || index >= t->capacity) return -1;
  memcpy(row, t->rows + index * t->rowSize, rowSize);
  return 0;
}

int row_Clear(RowTable *t, DWORD index, BYTE value) {
  if (!t || !t->rows || index >= t->capacity) return -1;
  memset(t->rows + index * t->rowSize, value, t->rowSize);
  return 0;
}

/* ---- life and modes ---- */

OutputChannel *chan_Create(HMODULE resourceModule) {
  auto *c = new (std::nothrow) OutputChannel;
  if (!c) return nullptr;
  c->resourceModule = resourceModule;
  chan_ResetStore(c);
  return c;
}

void chan_Destroy(OutputChannel *c) {
  if (!c) return;
  if (c->printer) c->rawJob ? chan_CloseRawJob(c) : chan_Close(c);
  if (c->outputFile != INVALID_HANDLE_VALUE) file_Close(c->outputFile);
  chan_DeleteStore(c);
  delete c;
}

int chan_OpenPrinter(OutputChannel *c, HANDLE printer) {
  if (!c) return -1;
  spool_Init(&c->storeFile, TRUE, c->resourceModule);
  c->fill = 0;
  c->rawJob = FALSE;
  c->printer = printer;
  c->mode = printer ? kChannelDirect : kChannelClosed;
  return printer ? 0 : -1;
}

int chan_OpenRawJob(OutputChannel *c, HANDLE printer, const WCHAR *documentName) {
  if (!c) return -1;
  HANDLE job = spool_OpenRawJob(printer, documentName);
  if (!job) return -1;
  c->printer = job;
  c->rawJob = TRUE;
  c->fill = 0;
  c->mode = kChannelDirect;
  return 0;
}

BOOL chan_HasPrinter(const OutputChannel *c) { return c && c->printer; }

int chan_Close(OutputChannel *c) {
  if (!c) return -1;
  // The file closers flush while the mode still includes the file, then set direct mode, so the
  // flush below finds an empty buffer.
  if (c->outputFile != INVALID_HANDLE_VALUE) {
    if (c->mode == kChannelFile || c->mode == kChannelFileOnly) chan_CloseFile(c);
    else if (c->mode == kChannelDirectFile) chan_CloseFileCopy(c);
  }
  const bool held = c->printer != nullptr;
  const int flushed = c->mode != kChannelClosed ? chan_Flush(c) : 0;
  // A plain printer handle is dropped, not closed; closing is reserved for the raw job in
  // chan_CloseRawJob.
  c->printer = nullptr;
  c->mode = kChannelClosed;
  return held && flushed == 0 ? 0 : -1;
}

int chan_CloseRawJob(OutputChannel *c) {
  if (!c || !c->printer || !c->rawJob) return -1;
  const int flushed = c->mode != kChannelClosed ? chan_Flush(c) : 0;
  const BOOL closed = spool_CloseRawJob(c->printer);
  c->printer = nullptr;
  c->rawJob = FALSE;
  c->mode = kChannelClosed;
  return closed && flushed == 0 ? 0 : -1;
}

int chan_SetMode(OutputChannel *c, WORD mode) {
  if (!c || !Valid(c->mode) || !Valid(mode)) return -1;
  // Buffered bytes belong to the old mode, so they leave before the change. The mode changes even
  // if that flush fails, and the result then is -1. Closed mode is skipped since chan_Flush
  // refuses it.
  const int flushed = c->mode != kChannelClosed ? chan_Flush(c) : 0;
  c->mode = mode;
  return flushed;
}

int chan_Write(OutputChannel *c, DWORD n, const BYTE *bytes) {
  if (!c || c->mode == kChannelClosed || !Valid(c->mode)) return -1;
  if (n == 0) return 0;
  if (!bytes) return -1;
  if (c->mode == kChannelRecord && c->storeFile.handle == INVALID_HANDLE_VALUE && !c->storeFile.path[0])
    return AppendStore(c, bytes, n); /* no page-store file: the memory capture */
  // An exact fit stays in the buffer. With 2000 of 2048 bytes filled, 48 more still fit; 100 would
  // not, so the 2000 go out and the 100 become the new content.
  if (DWORD(kChannelBufferSize) - c->fill >= n) {
    memcpy(c->buffer + c->fill, bytes, n);
    c->fill += n;
    return int(n);
  }
  /* A write that fits no more: the buffer goes out; up to a buffer's
   * worth starts the next gathering, anything larger goes straight on. */
  const int flushed = chan_Flush(c);
  if (n <= kChannelBufferSize) {
    memcpy(c->buffer, bytes, n);
    c->fill = n;
    return flushed == 0 ? int(n) : -1;
  }
  const int routed = Route(c, bytes, n);
  return flushed == 0 && routed == int(n) ? int(n) : -1;
}

int chan_Flush(OutputChannel *c) {
  if (!c || c->mode == kChannelClosed || !Valid(c->mode)) return -1;
  if (c->fill == 0) return 0;
  const DWORD n = c->fill;
  // Emptied before routing, so bytes whose write fails are dropped rather than sent again by the
  // next flush.
  c->fill = 0;
  return Route(c, c->buffer, n) == int(n) ? 0 : -1;
}

int chan_OpenFile(OutputChannel *c, const WCHAR *path, DWORD flags, DWORD *endOffset) {
  if (!c || !path || c->outputFile != INVALID_HANDLE_VALUE) return -1;
  HANDLE f = file_Open(path, flags);
  if (f == INVALID_HANDLE_VALUE) return -1;
  const INT64 end = file_SeekFromEnd(f, 0);
  if (end < 0 || end > 0xFFFFFFFFll) {
    file_Close(f);
    return -1;
  }
  if (endOffset) *endOffset = DWORD(end);
  if (c->mode != kChannelClosed) chan_Flush(c);
  c->outputFile = f;
  c->mode = kChannelFile;
  return 0;
}

int chan_CloseFile(OutputChannel *c) {
  if (!c || c->outputFile == INVALID_HANDLE_VALUE) return -1;
  // Must precede the mode change, or the last buffered bytes would go to the printer.
  const int flushed = chan_Flush(c);
  file_SeekFromEnd(c->outputFile, 0);
  c->mode = kChannelDirect;
  const BOOL closed = file_Close(c->outputFile);
  c->outputFile = INVALID_HANDLE_VALUE;
  return flushed == 0 && closed ? 0 : -1;
}

int chan_OpenFileCopy(OutputChannel *c, const WCHAR *path) {
  if (!c || c->mode != kChannelDirect || c->outputFile != INVALID_HANDLE_VALUE) return -1;
  HANDLE f = file_Open(path, 1);
  if (f == INVALID_HANDLE_VALUE) return -1;
  // Earlier bytes go to the printer alone; the copy holds just what is written from here on.
  chan_Flush(c);
  c->outputFile = f;
  c->mode = kChannelDirectFile;
  return 0;
}

int chan_CloseFileCopy(OutputChannel *c) {
  if (!c || c->outputFile == INVALID_HANDLE_VALUE) return -1;
  const int flushed = chan_Flush(c);
  c->mode = kChannelDirect;
  const BOOL closed = file_Close(c->outputFile);
  c->outputFile = INVALID_HANDLE_VALUE;
  return flushed == 0 && closed ? 0 : -1;
}

/* ---- the page store ---- */

void chan_ResetStore(OutputChannel *c) {
  if (!c) return;
  c->firstPage = c->pagesStored = 0;
  row_Free(&c->pageRows);
  row_Free(&c->pageIndex);
  c->cursor = PageStoreCursor{};
  spool_Init(&c->storeFile, FALSE, c->resourceModule);
}

int chan_OpenStore(OutputChannel *c, WORD firstPage, WORD rowSize, WORD capacity) {
  if (!c || chan_IsStoreOpen(c)) return -1;
  row_Free(&c->pageRows);
  row_Free(&c->pageIndex);
  if (row_Create(&c->pageRows, capacity, rowSize) != 0 || row_Create(&c->pageIndex, capacity, kPageIndexRowSize) != 0 ||
      spool_Open(&c->storeFile) != 0) {
    row_Free(&c->pageRows);
    row_Free(&c->pageIndex);
    return -1;
  }
  c->firstPage = firstPage;
  c->pagesStored = 0;
  c->cursor = PageStoreCursor{};
  return 0;
}

int chan_DeleteStore(OutputChannel *c) {
  if (!c) return -1;
  row_Free(&c->pageRows);
  row_Free(&c->pageIndex);
  c->cursor = PageStoreCursor{};
  if (c->storeFile.handle == INVALID_HANDLE_VALUE && !c->storeFile.path[0]) return 0;
  return spool_Delete(&c->storeFile);
}

void chan_FreeStore(OutputChannel *c) {
  if (!c) return;
  row_Free(&c->pageRows);
  row_Free(&c->pageIndex);
  spool_Init(&c->storeFile, FALSE, c->resourceModule);
}

BOOL chan_IsStoreOpen(const OutputChannel *c) { return c && spool_IsOpen(&c->storeFile) == 1 && c->pageIndex.rows; }

int chan_BeginStoredPage(OutputChannel *c, WORD page) {
  // Pages are recorded strictly in sequence: with firstPage 3 and two pages stored, page 5 is the
  // one accepted.
  if (!chan_IsStoreOpen(c) || c->cursor.state != 0 || DWORD(page) != DWORD(c->firstPage) + c->pagesStored) return -1;
  // Bytes pending for the earlier destination must leave before record mode starts, or they would
  // end up in this page's run.
  if (c->mode != kChannelClosed && chan_Flush(c) != 0) return -1;
  const DWORD i = DWORD(page) - c->firstPage;
  if (i >= c->pageRows.capacity && row_Grow(&c->pageRows) != 0) return -1;
  if (i >= c->pageIndex.capacity && row_Grow(&c->pageIndex) != 0) return -1;
  const INT64 end = spool_SeekEnd(&c->storeFile);
  if (end < 0) return -1;
  row_Clear(&c->pageRows, i, 0);
  PageIndexRow *r = IndexRow(c, page);
  r->start = r->end = DWORD(end);
  r->firstRecord = kNoRecord;
  c->cursor = PageStoreCursor{};
  c->cursor.state = 2;
  c->cursor.end = DWORD(end);
  c->mode = kChannelRecord;
  return 0;
}

int chan_WriteRecord(OutputChannel *c, WORD kind, WORD length, const void *data) {
  if (!chan_IsStoreOpen(c) || c->cursor.state != 2 || (length && !data)) return -1;
  // Display-list data gathered so far has to reach the file ahead of the record, as the file order
  // is the playback order.
  if (chan_Flush(c) != 0) return -1;
  const INT64 end = spool_SeekEnd(&c->storeFile);
  if (end < 0 || UINT64(end) + kPageRecordHeader + length > 0xFFFFFFFFull) return -1;
  // Links the previous record to this one by patching its link field, 4 bytes into its head. A
  // previous record at 100 and this one at 364 put 264 at offset 104. The position must then
  // return to the same end, or the new head would be written in the wrong place.
  if (c->cursor.lastRecord != kNoRecord) {
    BYTE link[4];
    pl_put32(link, DWORD(end) - c->cursor.lastRecord);
    if (spool_Seek(&c->storeFile, c->cursor.lastRecord + 4) < 0 || spool_Write(&c->storeFile, link, 4) != 4 ||
        spool_SeekEnd(&c->storeFile) != end)
      return -1;
  }
  BYTE head[kPageRecordHeader];
  pl_put16(head, kind);
  pl_put16(head + 2, length);
  // The link stays 0, marking the last record, until a following chan_WriteRecord patches it.
  pl_put32(head + 4, 0);
  if (spool_Write(&c->storeFile, head, kPageRecordHeader) != kPageRecordHeader) return -1;
  if (length && spool_Write(&c->storeFile, data, length) != length) return -1;
  if (c->cursor.firstRecord == kNoRecord) c->cursor.firstRecord = DWORD(end);
  c->cursor.lastRecord = DWORD(end);
  c->cursor.end = DWORD(end) + kPageRecordHeader + length;
  return c->cursor.end == c->storeFile.size ? 0 : -1;
}

int chan_EndStoredPage(OutputChannel *c) {
  if (!c || c->mode != kChannelRecord || c->cursor.state != 2) return -1;
  // The flush has to come before the size is taken as the page's end, or the tail of the display
  // list would fall outside the run.
  if (chan_Flush(c) != 0) return -1;
  PageIndexRow *r = IndexRow(c, DWORD(c->firstPage) + c->pagesStored);
  if (!r) return -1;
  r->end = c->storeFile.size;
  r->firstRecord = c->cursor.firstRecord;
  c->cursor = PageStoreCursor{};
  c->mode = kChannelDirect;
  // Raised last, since IndexRow above needs the old count to find this page.
  ++c->pagesStored;
  return 0;
}

int chan_OpenStoredPage(OutputChannel *c, WORD page) {
  if (!chan_IsStoreOpen(c) || c->cursor.state != 0 || page < c->firstPage ||
      DWORD(page) >= DWORD(c->firstPage) + c->pagesStored)
    return -1;
  const PageIndexRow *r = IndexRow(c, page);
  if (!r || r->end < r->start || r->end > c->storeFile.size) return -1;
  if (r->firstRecord != kNoRecord && (r->firstRecord < r->start || r->firstRecord > r->end)) return -1;
  c->cursor = PageStoreCursor{};
  c->cursor.state = 1;
  c->readPosition = r->start;
  c->cursor.end = r->end;
  // boundary is where plain data stops: the first record, or the page's end when there is none.
  c->cursor.boundary = r->firstRecord == kNoRecord ? r->end : r->firstRecord;
  c->cursor.pageStart = r->start;
  return 0;
}

int chan_ReadStored(OutputChannel *c, DWORD n, BYTE *buffer) {
  if (!c || (n && !buffer)) return -1;
  if (c->storeFile.handle == INVALID_HANDLE_VALUE && !c->storeFile.path[0]) {
    /* The memory capture of a channel without a page-store file. */
    const size_t have = c->store.size();
    if (c->readPosition >= have || n == 0) return 0;
    const size_t take = have - c->readPosition < n ? have - c->readPosition : n;
    memcpy(buffer, c->store.data() + c->readPosition, take);
    c->readPosition += DWORD(take);
    return int(take);
  }
  if (c->cursor.state != 1 || c->readPosition < c->cursor.pageStart || c->readPosition > c->cursor.boundary)
    return -1;
  // A read stops at the next record. With the boundary at 500 and readPosition 400, a request for
  // 256 returns 100; the next returns 0, the cue for chan_NextRecord.
  const DWORD left = c->cursor.boundary - c->readPosition;
  const DWORD take = n < left ? n : left;
  if (take == 0) return 0;
  if (!ReadAt(c, c->readPosition, buffer, take)) return -1;
  c->readPosition += take;
  return int(take);
}

int chan_UnreadStored(OutputChannel *c, DWORD n) {
  if (!c || c->cursor.state != 1 || n > c->readPosition - c->cursor.pageStart) return -1;
  c->readPosition -= n;
  return 0;
}

int chan_NextRecord(OutputChannel *c, PageRecordHeader *header) {
  // All data before the record must have been read; a position short of the boundary isn't a
  // record head.
  if (!c || c->cursor.state != 1 || !header || c->readPosition != c->cursor.boundary) return -1;
  if (c->readPosition == c->cursor.end) {
    c->cursor = PageStoreCursor{};
    return 3;
  }
  if (UINT64(c->readPosition) + kPageRecordHeader > c->cursor.end) return -1;
  BYTE head[kPageRecordHeader];
  if (!ReadAt(c, c->readPosition, head, kPageRecordHeader)) return -1;
  header->kind = pl_get16(head);
  header->length = pl_get16(head + 2);
  header->link = pl_get32(head + 4);
  const DWORD at = c->readPosition;
  const UINT64 dataEnd = UINT64(at) + kPageRecordHeader + header->length;
  // A record at 100 with length 56 and link 264 has its data from 108 to 164, and display-list
  // data from 164 up to the next record at 364. A link of 0 extends to the page's end. The 64-bit
  // sums can't wrap, so an oversized link is rejected. A link shorter than the head and data, such
  // as 40 here, is rejected too, which also keeps playback moving forward.
  const UINT64 next = header->link ? UINT64(at) + header->link : c->cursor.end;
  if (dataEnd > c->cursor.end || next > c->cursor.end || next < dataEnd) return -1;
  // Now at the record's data. The caller must consume all of it with chan_ReadRecordData before
  // calling chan_ReadStored, which would otherwise hand it out as display-list data.
  c->readPosition = at + kPageRecordHeader;
  c->cursor.boundary = DWORD(next);
  c->cursor.recordEnd = DWORD(dataEnd);
  return 0;
}

int chan_ReadRecordData(OutputChannel *c, DWORD n, void *buffer) {
  if (!c || c->cursor.state != 1 || (n && !buffer)) return -1;
  // Several calls may share one record's data, but a request past its end fails whole instead of
  // being shortened.
  if (UINT64(c->readPosition) + n > c->cursor.recordEnd) return -1;
  if (n && !ReadAt(c, c->readPosition, buffer, n)) return -1;
  c->readPosition += n;
  return int(n);
}

int chan_PutPageRow(OutputChannel *c, WORD page, WORD rowSize, const void *row) {
  if (!c || page < c->firstPage) return -1;
  // Rows exist up to the table's capacity, and chan_BeginStoredPage zeroes a page's row, so a row
  // put before that is lost.
  return row_Put(&c->pageRows, DWORD(page) - c->firstPage, rowSize, row);
}

int chan_GetPageRow(OutputChannel *c, WORD page, WORD rowSize, void *row) {
  if (!c || page < c->firstPage) return -1;
  return row_Get(&c->pageRows, DWORD(page) - c->firstPage, rowSize, row);
}

int chan_StoreRaw(OutputChannel *c, DWORD length, const void *bytes) {
  if (!c || spool_IsOpen(&c->storeFile) != 1 || (length && !bytes)) return -1;
  // Goes straight to the file whatever the mode. Bytes still in the gather buffer are not flushed
  // first, so in record mode they land after these.
  return AppendStore(c, static_cast<const BYTE *>(bytes), length);
}

}  // namespace pdrv
