/*
 * chunked.cpp - chunked printer values (chunked.h), over the printer-value
 * calls of printerdata.h.
 */
#include "chunked.h"

#include "kernel32.h"
#include "advapi32.h"
#include "pl/le.h"
#include "printerdata.h"

namespace pdrv {
namespace {

struct KindNames {
  const WCHAR *sizeName; /* REG_DWORD size value */
  const WCHAR *name;     /* chunk name           */
};
constexpr KindNames kKinds[] = {
    {u"FontSubTableSize", u"FontSubTable"},
    {u"SysTTFontListSize", u"SysTTFontList"},
    {u"PrinterDataSize", u"PrinterData"},
    {u"UserSettingInfoSize", u"UserSettingInfo"},
    {u"PaperMarginArraySize", u"PaperMarginArray"},
};

const KindNames *KindOf(int kind) {
  return (kind >= 0 && kind < int(sizeof kKinds / sizeof kKinds[0])) ? &kKinds[kind] : nullptr;
}

/* `name` followed by the chunk number (1-99) in decimal, into `out`. */
struct ChunkName {
  WCHAR text[64]; /* the value name */
  ChunkName(const WCHAR *name, DWORD i) {
    size_t n = 0;
    while (name[n] && n < 60) {
      text[n] = name[n];
      ++n;
    }
    if (i >= 10) text[n++] = WCHAR(u'0' + i / 10);
    text[n++] = WCHAR(u'0' + i % 10);
    text[n] = 0;
  }
  const WCHAR *c_str() const { return text; }
};

DWORD ChunksOf(DWORD size) { return (size + kChunkBytes - 1) / kChunkBytes; }

/* The stored size value, or false. */
bool ReadSize(HANDLE printer, const WCHAR *sizeName, DWORD *size) {
  BYTE v[4] = {};
  DWORD type = 0, needed = 0;
  if (store_GetPrinterData(printer, sizeName, &type, v, 4, &needed) != ERROR_SUCCESS || needed != 4) return false;
  *size = pl_get32(v);
  return true;
}

/* Reads `n` chunks into `buffer` of `size` bytes. */
bool ReadChunks(HANDLE printer, const WCHAR *name, BYTE *buffer, DWORD size) {
  const DWORD n = ChunksOf(size);
  for (DWORD i = 1; i <= n; ++i) {
    const DWORD at = (i - 1) * kChunkBytes;
    const DWORD slice = size - at < kChunkBytes ? size - at : kChunkBytes;
    DWORD type = 0, needed = 0;
    if (store_GetPrinterData(printer, ChunkName(name, i).c_str(), &type, buffer + at, slice, &needed) !=
            ERROR_SUCCESS ||
        needed != slice)
      return false;
  }
  return true;
}

}  // namespace

BOOL store_WriteChunkedValue(HANDLE printer, const BYTE *data, DWORD size, const WCHAR *name,
                             const WCHAR *sizeName) {
  if (!name || !sizeName || (size && !data)) return FALSE;
  const DWORD n = ChunksOf(size);
  if (n > kMaxChunks) return FALSE;
  BYTE v[4];
  pl_put32(v, size);
  if (store_SetPrinterData(printer, sizeName, REG_DWORD, v, 4) != ERROR_SUCCESS) return FALSE;
  for (DWORD i = 1; i <= n; ++i) {
    const DWORD at = (i - 1) * kChunkBytes;
    const DWORD slice = size - at < kChunkBytes ? size - at : kChunkBytes;
    if (store_SetPrinterData(printer, ChunkName(name, i).c_str(), REG_BINARY, data + at, slice) != ERROR_SUCCESS) {
      // Leave nothing a reader could take for the value: no size, none
      // of the new chunks.
      store_DeletePrinterData(printer, sizeName);
      for (DWORD k = 1; k < i; ++k) store_DeletePrinterData(printer, ChunkName(name, k).c_str());
      return FALSE;
    }
  }
  return TRUE;
}

BOOL store_ReadChunkedValue(HANDLE printer, BYTE **buffer, DWORD *size, const WCHAR *name, const WCHAR *sizeName) {
  if (!buffer || !size || !name || !sizeName) return FALSE;
  *buffer = nullptr;
  *size = 0;
  DWORD stored = 0;
  if (!ReadSize(printer, sizeName, &stored) || ChunksOf(stored) > kMaxChunks) return FALSE;
  BYTE *b = static_cast<BYTE *>(GlobalAlloc(GPTR, stored ? stored : 1));
  if (!b) return FALSE;
  if (!ReadChunks(printer, name, b, stored)) {
    GlobalFree(b);
    return FALSE;
  }
  *buffer = b;
  *size = stored;
  return TRUE;
}

BOOL store_WriteChunkedKind(HANDLE printer, const BYTE *data, DWORD size, int kind) {
  const KindNames *k = KindOf(kind);
  return k ? store_WriteChunkedValue(printer, data, size, k->name, k->sizeName) : FALSE;
}

BOOL store_ReadChunkedKind(HANDLE printer, int kind, BYTE *buffer, DWORD *size) {
  const KindNames *k = KindOf(kind);
  if (!k || !size) return FALSE;
  DWORD stored = 0;
  if (!ReadSize(printer, k->sizeName, &stored) || stored == 0) return FALSE;
  if (!buffer) {
    *size = stored;
    return TRUE;
  }
  if (stored > *size || ChunksOf(stored) > kMaxChunks) return FALSE;
  if (!ReadChunks(printer, k->name, buffer, stored)) return FALSE;
  *size = stored;
  return TRUE;
}

BOOL store_DeleteChunkedKind(HANDLE printer, int kind) {
  const KindNames *k = KindOf(kind);
  if (!k) return FALSE;
  DWORD stored = 0;
  if (!ReadSize(printer, k->sizeName, &stored)) return TRUE;
  const DWORD n = ChunksOf(stored);
  if (stored == 0 || n > kMaxChunks) return FALSE;
  for (DWORD i = 1; i <= n; ++i)
    if (store_DeletePrinterData(printer, ChunkName(k->name, i).c_str()) != ERROR_SUCCESS) return FALSE;
  return store_DeletePrinterData(printer, k->sizeName) == ERROR_SUCCESS;
}

}  // namespace pdrv
