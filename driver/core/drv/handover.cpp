/*
 * handover.cpp - the settings hand-over as values (handover.h).
 */
#include "handover.h"

#include <string.h>

#include <vector>

#include "advapi32.h"
#include "chunked.h"
#include "kernel32.h"
#include "pl/le.h"
#include "settings_items.h"
#include "userkey.h"

namespace pdrv {
namespace {

constexpr WCHAR kDev[] = u"N_Dev", kDevSize[] = u"N_DevSize";
constexpr WCHAR kTmb[] = u"TMBInfo", kTmbSize[] = u"TMBInfoSize";

BOOL WriteValue(HANDLE printer, const WCHAR *root, int kind, const std::vector<BYTE> &v, const WCHAR *name,
                const WCHAR *sizeName) {
  if (kind == kHandOverPrinter) return store_WriteChunkedValue(printer, v.data(), DWORD(v.size()), name, sizeName);
  if (kind == kHandOverUser) return store_WriteUserBlob(printer, root, v.data(), DWORD(v.size()), name, sizeName);
  return FALSE;
}

BOOL ReadValue(HANDLE printer, const WCHAR *root, int kind, BYTE **data, DWORD *size, const WCHAR *name,
               const WCHAR *sizeName) {
  if (kind == kHandOverPrinter) return store_ReadChunkedValue(printer, data, size, name, sizeName);
  if (kind == kHandOverUser) return store_ReadUserBlob(printer, root, data, size, name, sizeName);
  return FALSE;
}

}  // namespace

BOOL store_WriteUserBlob(HANDLE printer, const WCHAR *root, const BYTE *data, DWORD size, const WCHAR *name,
                         const WCHAR *sizeName) {
  BYTE v[4];
  pl_put32(v, size);
  return store_SetUserValue(printer, root, v, 4, REG_DWORD, nullptr, sizeName) &&
         store_SetUserValue(printer, root, data, size, REG_BINARY, nullptr, name);
}

BOOL store_ReadUserBlob(HANDLE printer, const WCHAR *root, BYTE **data, DWORD *size, const WCHAR *name,
                        const WCHAR *sizeName) {
  if (!data || !size) return FALSE;
  *data = nullptr;
  *size = 0;
  BYTE v[4] = {};
  if (store_GetUserValue(printer, root, v, 4, nullptr, sizeName) != kUserValueRead) return FALSE;
  const DWORD n = pl_get32(v);
  BYTE *b = static_cast<BYTE *>(GlobalAlloc(GPTR, n ? n : 1));
  if (!b) return FALSE;
  if (store_GetUserValue(printer, root, b, n, nullptr, name) != kUserValueRead) {
    GlobalFree(b);
    return FALSE;
  }
  *data = b;
  *size = n;
  return TRUE;
}

BOOL store_ReadFaxSendList(HANDLE printer, BYTE **list, DWORD *size) {
  if (!printer || !list || !size) return FALSE;
  return store_ReadChunkedValue(printer, list, size, u"FaxSendList", u"FaxSendListSize");
}

BOOL store_WriteDevValue(HANDLE printer, const WCHAR *root, int kind, const BYTE *faxList, WORD faxListLength,
                         const BYTE *extensionBlock, DWORD extensionLength) {
  if (!extensionBlock) return FALSE;
  std::vector<BYTE> v(kDevHeaderSize + extensionLength + (faxList ? faxListLength : 0));
  rec_PutTag(v.data(), kDevTag);
  pl_put32(&v[kSectionVersionOffset], kDevSectionVersion);
  pl_put32(&v[kDevLengthOffset], extensionLength);
  memcpy(&v[kDevHeaderSize], extensionBlock, extensionLength);
  if (faxList) memcpy(&v[kDevHeaderSize + extensionLength], faxList, faxListLength);
  return WriteValue(printer, root, kind, v, kDev, kDevSize);
}

BOOL store_ReadDevValue(HANDLE printer, const WCHAR *root, int kind, BYTE **faxList, BYTE *extensionBlock,
                        FillDefaultExtension fill) {
  if (faxList) *faxList = nullptr;
  if (!extensionBlock) return FALSE;
  BYTE *data = nullptr;
  DWORD size = 0;
  if (!ReadValue(printer, root, kind, &data, &size, kDev, kDevSize)) return FALSE;
  const BYTE *cursor = data;
  DWORD remaining = size;
  BOOL ok = store_ParseDevSection(&cursor, &remaining, extensionBlock, printer, fill);
  if (ok && faxList && remaining > 0) ok = store_ParseFaxSection(&cursor, &remaining, faxList);
  GlobalFree(data);
  return ok;
}

BOOL store_WriteTmbValue(HANDLE printer, const WCHAR *root, int kind, const BYTE *tmbData, DWORD tmbLength) {
  if (tmbData && tmbLength == 0) return FALSE;
  std::vector<BYTE> v(kTmbHeaderSize + (tmbData ? tmbLength : 0));
  rec_PutTag(v.data(), kTmbTag);
  pl_put32(&v[kTmbLengthOffset], tmbData ? tmbLength : 0);
  if (tmbData) memcpy(&v[kTmbHeaderSize], tmbData, tmbLength);
  return WriteValue(printer, root, kind, v, kTmb, kTmbSize);
}

BOOL store_ReadTmbValue(HANDLE printer, const WCHAR *root, int kind, BYTE **tmbData, DWORD *tmbLength) {
  if (!tmbData) return TRUE;
  *tmbData = nullptr;
  if (!tmbLength) return FALSE;
  *tmbLength = 0;
  BYTE *data = nullptr;
  DWORD size = 0;
  if (!ReadValue(printer, root, kind, &data, &size, kTmb, kTmbSize)) return FALSE;
  const BYTE *cursor = data;
  DWORD remaining = size;
  const BOOL ok = store_ParseTmbSection(&cursor, &remaining, tmbData, tmbLength);
  GlobalFree(data);
  if (!ok) *tmbLength = 0;
  return ok;
}

BOOL store_SaveTransferData(HANDLE printer, const WCHAR *root, const WCHAR *path, int kind, const BYTE *faxList,
                            WORD faxListLength, const BYTE *extensionBlock, const BYTE *tmbData, DWORD tmbLength) {
  if (!extensionBlock || (tmbData && tmbLength == 0) || (faxList && faxListLength == 0)) return FALSE;
  if (!tmbData) tmbLength = 0;
  if (path) return store_WriteTransferFile(path, faxList, faxListLength, extensionBlock, kExtensionBlockSize, tmbData,
                                           tmbLength);
  if (!printer) return FALSE;
  return store_WriteDevValue(printer, root, kind, faxList, faxListLength, extensionBlock, kExtensionBlockSize) &&
         store_WriteTmbValue(printer, root, kind, tmbData, tmbLength);
}

BOOL store_LoadTransferData(HANDLE printer, const WCHAR *root, const WCHAR *path, int kind, BYTE **faxList,
                            BYTE *extensionBlock, BYTE **tmbData, DWORD *tmbLength, FillDefaultExtension fill) {
  if (!extensionBlock || (tmbData && !tmbLength)) return FALSE;
  BYTE *list = nullptr, *tmb = nullptr;
  DWORD length = 0;
  BOOL ok;
  if (path) {
    ok = store_ReadTransferFile(path, faxList ? &list : nullptr, extensionBlock, tmbData ? &tmb : nullptr, &length);
  } else {
    ok = printer && store_ReadDevValue(printer, root, kind, faxList ? &list : nullptr, extensionBlock, fill) &&
         store_ReadTmbValue(printer, root, kind, tmbData ? &tmb : nullptr, &length);
  }
  if (!ok) {
    if (list) GlobalFree(list);
    if (tmb) GlobalFree(tmb);
    if (faxList) *faxList = nullptr;
    if (tmbData) *tmbData = nullptr;
    if (tmbLength) *tmbLength = 0;
    return FALSE;
  }
  if (faxList) *faxList = list;
  if (tmbData) {
    *tmbData = tmb;
    *tmbLength = length;
  }
  return TRUE;
}

}  // namespace pdrv
