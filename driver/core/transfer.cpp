/*
 * transfer.cpp - section parsers, the whole-file reader and the transfer
 * file.
 */
#include "transfer.h"

#include <stdint.h>
#include <string.h>

#include "kernel32.h"
#include "pathcheck.h"
#include "pl/le.h"
#include "settings_blocks.h"

namespace pdrv {
namespace {

/* Room of a path in a caller's zero-terminated string. */
constexpr size_t kPathUnits = MAX_PATH + 1;

// Zero-filled block from the global heap, to be released with GlobalFree. A size of 0 still
// allocates one byte, so null means failure and not empty; sizes above 0x7FFFFFFF are refused.
BYTE *NewBlock(uint64_t size) {
  if (size > 0x7FFFFFFF) return nullptr;
  return static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(size ? size : 1)));
}

void Free(BYTE **p) {
  if (*p) GlobalFree(*p);
  *p = nullptr;
}

/* Writes all `n` bytes; true when they were. */
bool WriteAll(HANDLE h, const void *p, DWORD n) {
  // A short write counts as failure even when WriteFile reports success. Zero bytes succeed
  // without a call.
  DWORD done = 0;
  return n == 0 || (WriteFile(h, p, n, &done, nullptr) && done == n);
}

}  // namespace

// Parses the first section. The cursor and the remaining count move only on success, so the next
// parser starts right behind the payload.
BOOL store_ParseDevSection(const BYTE **cursor, DWORD *remaining, BYTE *extensionBlock, HANDLE printer,
                           FillDefaultExtension fill) {
  if (!cursor || !*cursor || !remaining || !extensionBlock) return FALSE;
  const uint64_t room = *remaining;
  if (room < kDevHeaderSize) return FALSE;
  const BYTE *p = *cursor;
  if (!rec_TagEquals(p, kDevTag)) return FALSE;
  const DWORD version = pl_get32(p + kSectionVersionOffset);
  const uint64_t length = pl_get32(p + kDevLengthOffset);
  // room is at least the header size here, so the subtraction cannot wrap. A version newer than
  // this code knows is refused.
  if (version > kDevSectionVersion || length > room - kDevHeaderSize) return FALSE;
  // An older section needs defaults first; the payload is then laid over them. Without a printer
  // or a fill callback it is refused.
  if (version < kDevSectionVersion && (!printer || !fill || !fill(printer, extensionBlock))) return FALSE;
  // A longer payload is cut to the block but still skipped in full below; a shorter one leaves the
  // block's tail as it was.
  const uint64_t copy = length < kExtensionBlockSize ? length : kExtensionBlockSize;
  memcpy(extensionBlock, p + kDevHeaderSize, size_t(copy));
  // Stamped after the copy, which may have brought in another version number.
  pl_put16(extensionBlock + kExtVersionOffset, WORD(kDevSectionVersion));
  *cursor = p + kDevHeaderSize + length;
  *remaining = DWORD(room - kDevHeaderSize - length);
  return TRUE;
}

// Hands the caller a copy to free with GlobalFree. An empty section succeeds with a null pointer
// and length 0.
BOOL store_ParseTmbSection(const BYTE **cursor, DWORD *remaining, BYTE **data, DWORD *length) {
  if (!cursor || !*cursor || !remaining || !data || !length) return FALSE;
  const uint64_t room = *remaining;
  if (room < kTmbHeaderSize) return FALSE;
  const BYTE *p = *cursor;
  if (!rec_TagEquals(p, kTmbTag)) return FALSE;
  const uint64_t n = pl_get32(p + kTmbLengthOffset);
  if (n > room - kTmbHeaderSize) return FALSE;
  BYTE *copy = nullptr;
  if (n) {
    copy = NewBlock(n);
    if (!copy) return FALSE;
    memcpy(copy, p + kTmbHeaderSize, size_t(n));
  }
  *data = copy;
  *length = DWORD(n);
  *cursor = p + kTmbHeaderSize + n;
  *remaining = DWORD(room - kTmbHeaderSize - n);
  return TRUE;
}

// The copy keeps the header in front of the destinations, unlike the other two parsers, which
// strip theirs.
BOOL store_ParseFaxSection(const BYTE **cursor, DWORD *remaining, BYTE **list) {
  if (!cursor || !*cursor || !remaining || !list) return FALSE;
  const uint64_t room = *remaining;
  if (room < kFaxListHeaderSize) return FALSE;
  const BYTE *p = *cursor;
  if (!rec_TagEquals(p, kFaxTag)) return FALSE;
  const uint64_t count = pl_get16(p + kFaxCountOffset);
  const uint64_t size = kFaxListHeaderSize + uint64_t(kFaxDestinationSize) * count;
  // The list has to fill the rest of the input exactly, so it can only be the last section.
  if (count > kFaxMaxDestinations || size != room) return FALSE;
  BYTE *copy = NewBlock(size);
  if (!copy) return FALSE;
  memcpy(copy, p, size_t(size));
  *list = copy;
  *cursor = p + size;
  *remaining = 0;
  return TRUE;
}

// On kReadDone the caller owns the block, which is non-null even for an empty file; otherwise the
// outputs stay null and 0.
int store_ReadWholeFile(const WCHAR *path, BYTE **data, DWORD *size) {
  if (!path || !data || !size) return kReadNoOpen;
  *data = nullptr;
  *size = 0;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kReadNoOpen;
  int rc = kReadFailed;
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // 0xFFFFFFFF can also be the low half of a real size, so GetLastError decides. A nonzero high
  // half means 4 GB or more.
  if (!(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) && high == 0) {
    BYTE *buf = NewBlock(low);
    DWORD got = 0;
    if (buf && (low == 0 || (ReadFile(h, buf, low, &got, nullptr) && got == low))) {
      *data = buf;
      *size = low;
      rc = kReadDone;
    } else if (buf) {
      GlobalFree(buf);
    }
  }
  CloseHandle(h);
  return rc;
}

// Writes the sections in the order store_ReadTransferFile parses them: extension block, tmb data,
// then the optional fax list.
BOOL store_WriteTransferFile(const WCHAR *path, const BYTE *faxList, WORD faxListLength, const BYTE *extensionBlock,
                             DWORD extensionLength, const BYTE *tmbData, DWORD tmbLength) {
  if (!path || !extensionBlock || (tmbData && tmbLength == 0)) return FALSE;
  if (!store_IsSafeSettingsPath(path, kPathUnits)) return FALSE;
  // TRUNCATE_EXISTING means the file must already exist; it is never created here. The reparse
  // flag opens a link itself, not its target.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  BYTE dev[kDevHeaderSize] = {}, tmb[kTmbHeaderSize] = {};
  rec_PutTag(dev, kDevTag);
  pl_put32(dev + kSectionVersionOffset, kDevSectionVersion);
  pl_put32(dev + kDevLengthOffset, extensionLength);
  rec_PutTag(tmb, kTmbTag);
  // The header is written even without data, with length 0, because the reader requires this
  // section.
  pl_put32(tmb + kTmbLengthOffset, tmbData ? tmbLength : 0);
  const bool ok = WriteAll(h, dev, sizeof dev) && WriteAll(h, extensionBlock, extensionLength) &&
                  WriteAll(h, tmb, sizeof tmb) && (!tmbData || WriteAll(h, tmbData, tmbLength)) &&
                  (!faxList || WriteAll(h, faxList, faxListLength));
  CloseHandle(h);
  return ok ? TRUE : FALSE;
}

BOOL store_ReadTransferFile(const WCHAR *path, BYTE **faxList, BYTE *extensionBlock, BYTE **tmbData,
                            DWORD *tmbLength) {
  BYTE *list = nullptr, *tmb = nullptr, *file = nullptr;
  DWORD tmbLen = 0, size = 0;
  bool ok = path && extensionBlock && (!tmbData || tmbLength) && store_IsSafeSettingsPath(path, kPathUnits) &&
            store_ReadWholeFile(path, &file, &size) == kReadDone;
  if (ok) {
    const BYTE *cur = file;
    DWORD rem = size;
    // No printer or callback is passed, so only the current section version is accepted. With rem
    // at 0 the fax list is simply absent and stays null.
    ok = store_ParseDevSection(&cur, &rem, extensionBlock, nullptr, nullptr) &&
         store_ParseTmbSection(&cur, &rem, &tmb, &tmbLen) && (!faxList || rem == 0 || store_ParseFaxSection(&cur, &rem, &list));
  }
  if (file) GlobalFree(file);
  // The tmb section is parsed even if the caller doesn't want it, to reach the fax list; its copy
  // is then dropped here.
  if (!ok || !tmbData) {
    Free(&tmb);
    tmbLen = 0;
  }
  if (!ok) Free(&list);
  if (faxList) *faxList = list;
  if (tmbData) *tmbData = tmb;
  if (tmbLength) *tmbLength = tmbLen;
  return ok ? TRUE : FALSE;
}

}  // namespace pdrv
