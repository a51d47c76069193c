/*
 * item_value.cpp - the item core: dma_GetValue, dma_SetValue and the
 * value comparison.
 *
 * Block bytes are read and written only through the byte helpers: many
 * items sit at odd offsets.  Callers' value buffers hold numbers in the
 * machine's order, which on this platform is little-endian as the blocks
 * are, so they go through the same helpers.  A write checks everything it
 * can before it touches a byte, so a refused write leaves the blocks as
 * they were.
 */
#include "item_value.h"

#include <stdint.h>
#include <string.h>

#include "page_order.h"
#include "pl/le.h"
#include "settings_blocks.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "callers' numbers share the blocks' byte order");

namespace pdrv {
namespace {

/* Items that show one byte of a shared 32-bit word in place:
 * 392-394 (word 356), 395-397 (360), 398-400 (364), 401-403 (368). */
bool IsWordByteItem(DDMID ddmid) { return ddmid >= 392 && ddmid <= 403; }
/* Mask of the byte item `ddmid` in its word: bits 0-7, 8-15 or 16-23. */
DWORD WordByteMask(DDMID ddmid) { return DWORD(0xFF) << (8 * ((ddmid - 392) % 3)); }

/* Byte length with the terminator of the UTF-16 text at `p`, counting at
 * most maxBytes / 2 units; a text with no NUL inside them gives
 * 2 * (maxBytes / 2) + 2. */
DWORD TextBytes(const BYTE *p, DWORD maxBytes) {
  DWORD units = 0;
  while (units < maxBytes / 2 && pl_get16(p + 2 * units) != 0) ++units;
  return 2 * units + 2;
}

/* The caller's number of `width` bytes (1, 2 or 4), zero-extended. */
DWORD LoadNumber(const BYTE *p, DWORD width) {
  return width == 1 ? p[0] : width == 2 ? pl_get16(p) : pl_get32(p);
}

/* Stores the low `width` bytes (1, 2 or 4) of `v` at `p`. */
void StoreNumber(BYTE *p, DWORD width, DWORD v) {
  if (width == 1) p[0] = BYTE(v);
  else if (width == 2) pl_put16(p, WORD(v));
  else pl_put32(p, v);
}

/* The chained write of an order item: keeps its layout partner (325 for
 * 267, 326 for 320, 344 for 341) in step with `order`.  Answers the
 * partner write's code, or 16 (with the partner unchanged) when no
 * mapping exists or item 295 cannot be read; a failed read of item 7
 * answers that read's code. */
UINT WriteLayoutPartner(DDMID ddmid, DEVMODEW *devmode, BYTE *printerData, WORD order) {
  WORD layout = 0;
  DDMID partner;
  if (ddmid == 267) {
    if (ddm_MapOrderToLayout(order, &layout)) return kItemFailed;
    partner = 325;
  } else {
    WORD t = 0;
    INT32 s = 0;
    BYTE pages[8] = {}, orientation[8] = {};
    if (dma_GetValue(295, devmode, printerData, &t, &s, pages, nullptr) != kItemOk) return kItemFailed;
    const UINT rc = dma_GetValue(7, devmode, printerData, &t, &s, orientation, nullptr);
    if (rc != kItemOk) return rc;
    const PageOrderRecord record{pl_get16(orientation), pl_get16(pages), order, 0};
    if (ddm_MapNupOrder(ddmid, &record, &layout)) return kItemFailed;
    partner = ddmid == 320 ? 326 : 344;
  }
  BYTE value[2];
  pl_put16(value, layout);
  return dma_SetValue(partner, devmode, printerData, kTypeUInt16, 2, value);
}

}  // namespace

UINT dma_GetValue(DDMID ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                  void *value, WORD *location) {
  if (!type || !size || !value) return kItemFailed;
  WORD stored = 0, iface = 0;
  DWORD natural = 0, cap = 0;
  const BYTE *addr = nullptr;
  ULONG_PTR offset = 0;
  const UINT rc = ddm_FindItem(ddmid, &stored, &iface, &natural, &cap, devmode, printerData, &addr, &offset, location);
  if (rc != kItemOk) return rc;
  const BYTE *dm = reinterpret_cast<const BYTE *>(devmode);
  /* 311 stands for escapement and orientation together: only when equal */
  if (ddmid == 311 && pl_get32(dm + 596) != pl_get32(dm + 600)) return kItemFailed;

  BYTE raw[8] = {}; /* the value in the stored type's width (special values: 4) */
  DWORD rawLen = natural;
  if (ddmid == 14) {
    const int64_t q = int16_t(pl_get16(dm + offsetof(DEVMODEW, dmPrintQuality)));
    const int64_t y = int16_t(pl_get16(dm + offsetof(DEVMODEW, dmYResolution)));
    pl_put32(raw, DWORD(q * 65536 + y));
    rawLen = 4;
  } else if (IsWordByteItem(ddmid)) {
    pl_put32(raw, pl_get32(addr) & WordByteMask(ddmid));
    rawLen = 4;
  } else if (ddm_IsFlagBitItem(ddmid)) {
    DWORD mask = 0;
    if (!ddm_GetFlagMask(ddmid, &mask)) return kItemFailed;
    const bool set = (pl_get32(addr) & mask) != 0;
    pl_put32(raw, ddmid == 1284 ? !set : set); /* 1284 is stored inverted */
    rawLen = 4;
  } else if (stored == kTypeText || stored == kTypeLogFont) {
    memcpy(raw, &offset, sizeof offset); /* the caller turns it into an address */
    rawLen = sizeof offset;
  } else {
    StoreNumber(raw, natural, LoadNumber(addr, natural));
  }

  const WORD shown = iface ? iface : stored;
  DWORD shownSize = 0;
  ddm_GetTypeSize(ddmid, shown, &shownSize);
  memset(value, 0, shownSize);
  memcpy(value, raw, rawLen);
  *type = shown;
  if (stored == kTypeText) {
    const DWORD len = TextBytes(addr, cap);
    *size = INT32(len > cap ? cap : len); /* an unterminated field reports its room */
  } else if (stored == kTypeLogFont) {
    *size = INT32(sizeof(LOGFONTW));
  } else {
    *size = INT32(shownSize);
  }
  return kItemOk;
}

UINT dma_SetValue(DDMID ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value) {
  if (!value) return kItemFailed;
  WORD stored = 0, iface = 0;
  DWORD natural = 0, cap = 0;
  const BYTE *found = nullptr;
  const UINT rc = ddm_FindItem(ddmid, &stored, &iface, &natural, &cap, devmode, printerData, &found, nullptr, nullptr);
  if (rc != kItemOk) return rc;
  BYTE *addr = const_cast<BYTE *>(found); /* inside the caller's own writable block */
  BYTE *dm = reinterpret_cast<BYTE *>(devmode);
  const bool flagBit = ddm_IsFlagBitItem(ddmid);
  const int64_t given = flagBit && iface == 0 ? 4 : size; /* a plain flag bit takes any size */

  DWORD expected = 0; /* natural size of the caller's type */
  if (type == stored) {
    expected = natural;
  } else {
    if (type != iface) return kItemTypeMismatch;
    if (!ddm_GetTypeSize(ddmid, iface, &expected)) return kItemFailed;
  }

  const BYTE *src = static_cast<const BYTE *>(value);
  DWORD copyLen = natural;
  if (type == kTypeText) {
    const WCHAR *text = nullptr;
    memcpy(&text, value, sizeof text);
    if (!text) return kItemFailed;
    /* Count no further than the caller said its text goes (nor than the
     * field holds): a text without a NUL there is refused either way. */
    const DWORD bound = given < 0 ? 0 : given < cap ? DWORD(given) : cap;
    const DWORD len = TextBytes(reinterpret_cast<const BYTE *>(text), bound);
    if (iface == 0 && (given > cap || len > cap || len > given)) return kItemNoFit;
    src = reinterpret_cast<const BYTE *>(text);
    copyLen = len;
  } else if (type == kTypeLogFont) {
    const LOGFONTW *font = nullptr;
    memcpy(&font, value, sizeof font);
    if (!font) return kItemFailed;
    if (iface == 0 && given > cap) return kItemNoFit;
    src = reinterpret_cast<const BYTE *>(font);
    copyLen = cap; /* always the whole LOGFONTW */
  } else if (given != expected) {
    return kItemSizeMismatch;
  }

  /* The caller's number in its own width; a plain flag bit reads only its
   * lowest byte, which is all the store looks at. */
  const DWORD number = (type == kTypeText || type == kTypeLogFont) ? 0 : LoadNumber(src, flagBit ? 1 : expected);
  if (ddmid == 14) {
    pl_put16(dm + offsetof(DEVMODEW, dmPrintQuality), WORD(number >> 16));
    pl_put16(dm + offsetof(DEVMODEW, dmYResolution), WORD(number));
  } else if (IsWordByteItem(ddmid)) {
    const DWORD mask = WordByteMask(ddmid);
    pl_put32(addr, (pl_get32(addr) & ~mask) | (number & mask));
  } else if (flagBit) {
    DWORD mask = 0;
    if (!ddm_GetFlagMask(ddmid, &mask)) return kItemFailed;
    const BYTE low = BYTE(number);
    const bool on = ddmid == 1284 ? (low & 1) == 0 : low != 0;
    pl_put32(addr, (pl_get32(addr) & ~mask) | (on ? mask : 0));
  } else if (stored == kTypeText || stored == kTypeLogFont) {
    memcpy(addr, src, copyLen);
  } else {
    StoreNumber(addr, natural, number); /* a wider shown value keeps its low bytes */
  }

  /* 311 and 364 stand for escapement and orientation together. */
  if (ddmid == 311) pl_put32(dm + 600, pl_get32(dm + 596));
  if (ddmid == 364) pl_put32(dm + 828, pl_get32(dm + 824));

  if (ddmid == 267 || ddmid == 320 || ddmid == 341) return WriteLayoutPartner(ddmid, devmode, printerData, WORD(number));
  return kItemOk;
}

int ddm_CompareText(const WCHAR *a, const WCHAR *b, size_t maxUnits) {
  if (!a || !b) return 2;
  const BYTE *pa = reinterpret_cast<const BYTE *>(a), *pb = reinterpret_cast<const BYTE *>(b);
  for (size_t i = 0; i < maxUnits; ++i) {
    const WORD ua = pl_get16(pa + 2 * i), ub = pl_get16(pb + 2 * i);
    if (ua != ub) return ua > ub ? 1 : -1;
    if (ua == 0) break;
  }
  return 0;
}

int ddm_CompareValue(WORD type, const void *a, const void *b) {
  if (!a || !b) return 2;
  const BYTE *pa = static_cast<const BYTE *>(a), *pb = static_cast<const BYTE *>(b);
  int64_t x = 0, y = 0;
  switch (type) {
    case kTypeFlag:
    case kTypeInt32:
    case kTypeLogFontField: x = int32_t(pl_get32(pa)); y = int32_t(pl_get32(pb)); break;
    case kTypeInt16: x = int16_t(pl_get16(pa)); y = int16_t(pl_get16(pb)); break;
    case kTypeUInt16: x = pl_get16(pa); y = pl_get16(pb); break;
    case kTypeUInt32: x = pl_get32(pa); y = pl_get32(pb); break;
    case kTypeByte: x = pa[0]; y = pb[0]; break;
    case kTypeText: {
      const WCHAR *ta = nullptr, *tb = nullptr;
      memcpy(&ta, a, sizeof ta);
      memcpy(&tb, b, sizeof tb);
      return ddm_CompareText(ta, tb, SIZE_MAX);
    }
    default: return 2;
  }
  return x == y ? 0 : x > y ? 1 : -1;
}

}  // namespace pdrv
