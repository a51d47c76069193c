/*
 * dma_items.cpp - item access by DMAID: numbers, texts, protected texts,
 * fax header texts, fonts and the enumeration of DMAIDs.
 *
 * Every function checks in a fixed order before anything is written;
 * texts are measured within their item or field and converted through
 * local buffers, so nothing is read or written outside the caller's
 * blocks and buffers.  No allocation.
 */
#include <stdint.h>
#include <string.h>

#include "b64.h"
#include "dma_internal.h"
#include "kernel32.h"
#include "pl/le.h"

namespace pdrv {

// Reads and writes single items, chosen by DMAID, in the caller's settings and printer-data
// blocks. A call maps the DMAID to a DDMID, has the core describe the item, refuses a type it does
// not serve, and only then converts and copies. Numbers are read and written through the core's
// value calls; texts and fonts are read straight from the item's bytes but stored through the
// core, except item 329, which is written in place. The plain string calls take the two fax header
// texts from ctx->faxHeader instead. Texts cross the interface as ANSI, so the getters measure
// first and convert second.
int dma_Describe(DmaContext *ctx, WORD dmaid, DmaItem *item) {
  item->dmaid = dmaid;
  item->ddmid = dma_MapToDdmid(dmaid);
  if (!item->ddmid) return DMA_E_UNMAPPED;
  WORD iface = 0;
  const BYTE *addr = nullptr;
  if (ddm_FindItem(item->ddmid, &item->stored, &iface, &item->natural, &item->capacity, ctx->settings,
                   ctx->printerData, &addr, nullptr, nullptr) != kItemOk)
    return DMA_E_FAILED;
  item->shown = iface ? iface : item->stored;
  item->address = const_cast<BYTE *>(addr); /* inside the caller's own block */
  return DMA_OK;
}

int dma_AnsiToWide(const char *text, int n, WCHAR *out, int cap) {
  // An empty text is answered here because the Windows call fails on a length of zero, and its 0
  // would become -1 below.
  if (n == 0) return 0;
  // A cap of 0 makes the Windows call return the needed count without writing.
  const int r = MultiByteToWideChar(CP_ACP, 0, text, n, out, out ? cap : 0);
  return r > 0 ? r : -1;
}

int dma_WideToAnsi(const WCHAR *text, int n, char *out, int cap) {
  if (n == 0) return 0;
  const int r = WideCharToMultiByte(CP_ACP, 0, text, n, out, out ? cap : 0, nullptr, nullptr);
  return r > 0 ? r : -1;
}

// The bound is tested before the byte is read, so p[max] is not touched. Callers take a result
// equal to max as "no zero found", which is how they detect text that is too long.
DWORD dma_NarrowLength(const char *p, DWORD max) {
  DWORD n = 0;
  while (n < max && p[n]) ++n;
  return n;
}

DWORD dma_LoadText(const BYTE *p, DWORD maxUnits, WCHAR *out) {
  DWORD n = 0;
  // No zero is added to out, so the count must travel with the text; out needs room for maxUnits
  // units.
  for (WCHAR c; n < maxUnits && (c = pl_get16(p + 2 * n)) != 0; ++n) out[n] = c;
  return n;
}

// Serves to bound scans of caller text: a text of u units cannot need more than u times this many
// bytes. The fallback of 1 keeps such a bound above zero.
DWORD dma_MaxCharBytes() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 1;
}

UINT dma_ReadNumber(DmaContext *ctx, WORD ddmid, DWORD *value) {
  WORD type = 0;
  INT32 size = 0;
  BYTE buf[8] = {};
  const UINT rc = pdrv::dma_GetValue(ddmid, ctx->settings, ctx->printerData, &type, &size, buf, nullptr);
  if (rc != kItemOk) return rc;
  // A text or font has no numeric value, so it counts as a failed read and *value stays as it was.
  if (type == kTypeText || type == kTypeLogFont) return kItemFailed;
  *value = 0;
  // Sizes 1 to 3 fill only the low bytes of the zeroed value, so a 2-byte -1 arrives as 65535 and
  // a caller wanting the sign must cast it back.
  memcpy(value, buf, size > 0 && size < 4 ? size_t(size) : 4);
  return kItemOk;
}

namespace {

// The capacity of this item counts characters directly, while other text items hold capacity / 2
// units. Each text call therefore branches on it before any conversion.
constexpr DWORD kItem329 = 329;    /* narrow text kept in a UTF-16-typed item */
constexpr DWORD kLogFontASize = sizeof(LOGFONTA);

bool IsFaxHeaderId(WORD dmaid) { return dmaid == DMAID_FAX_TEXT1 || dmaid == DMAID_FAX_TEXT2; }

/* The fax header text of 0xA001 or 0xA002: offset and room in units. */
void FaxTextField(WORD dmaid, DWORD *offset, DWORD *units) {
  *offset = dmaid == DMAID_FAX_TEXT1 ? kFaxText1Offset : kFaxText2Offset;
  *units = dmaid == DMAID_FAX_TEXT1 ? kFaxText1Units : kFaxText2Units;
}

/* Checks common to the text calls after mapping: -7, -3 or 1. */
int TextTypeCheck(const DmaItem &item) {
  // Tested before the general type check, which would otherwise report a font as merely not a
  // text.
  if (item.stored == kTypeLogFont) return DMA_E_FONT_ITEM;
  if (item.stored != kTypeText) return DMA_E_NOT_TEXT;
  // Keeps the callers' work arrays of kMaxItemUnits large enough for whatever dma_LoadText brings
  // in.
  if (item.capacity / 2 > kMaxItemUnits) return DMA_E_FAILED;
  return DMA_OK;
}

/* Needed ANSI size (bytes with the zero) of a text item's content. */
int NeededAnsiSize(const DmaItem &item, WCHAR *work, DWORD *units) {
  // Needs no conversion, so work and units stay unset; CopyAnsi ignores both for this item.
  if (item.ddmid == kItem329) return int(dma_NarrowLength(reinterpret_cast<const char *>(item.address), item.capacity)) + 1;
  *units = dma_LoadText(item.address, item.capacity / 2, work);
  const int n = dma_WideToAnsi(work, int(*units), nullptr, 0);
  return n < 0 ? -1 : n + 1;
}

/* Copies the content of a text item as ANSI into buffer (room `size`,
 * at least `needed`): 1 or -10. */
int CopyAnsi(const DmaItem &item, const WCHAR *work, DWORD units, char *buffer, int needed) {
  if (item.ddmid == kItem329) {
    memcpy(buffer, item.address, size_t(needed - 1));
    buffer[needed - 1] = 0;
    return DMA_OK;
  }
  const int n = dma_WideToAnsi(work, int(units), buffer, needed - 1);
  // The second conversion must give exactly the measured length, or the zero would land in the
  // wrong place.
  if (n != needed - 1) return DMA_E_FAILED;
  buffer[n] = 0;
  return DMA_OK;
}

/* Stores `units` units of `text` (terminated locally) in a UTF-16 item. */
int StoreWide(DmaContext *ctx, const DmaItem &item, WCHAR *text, DWORD units) {
  // The array must have room for units + 1.
  text[units] = 0;
  const WCHAR *p = text;
  // The core takes the address of the text pointer, not the text itself. The size is in bytes with
  // the zero: 5 units give 12.
  return pdrv::dma_SetValue(item.ddmid, ctx->settings, ctx->printerData, kTypeText, INT32(2 * units + 2), &p) ==
                 kItemOk
             ? DMA_OK
             : DMA_E_FAILED;
}

/* Writes a protected text: scrambled, base64-encoded, widened.  The
 * text's bytes with its zero must fit the id's limit. */
int SetProtected(DmaContext *ctx, const DmaItem &item, const char *text) {
  const DWORD limit = dma_ProtectedLimit(item.dmaid);
  const DWORD n = dma_NarrowLength(text, limit);
  // With a limit of 8, seven bytes and their zero pass; eight bytes make n stop at 8 and are
  // refused.
  if (n + 1 > limit) return DMA_E_TOO_LONG;
  WCHAR wide[32] = {};
  // An empty text is stored as an empty item, without scrambling or encoding.
  if (n == 0) return StoreWide(ctx, item, wide, 0);
  BYTE scrambled[24];
  char encoded[32];
  int got = 0, enc = 0;
  int rc = DMA_E_FAILED;
  // The encoder is given one byte less than its buffer, so that StoreWide can still put its zero
  // inside wide, which has the same length. The result must also fit the item with its zero.
  if (b64_Scramble(reinterpret_cast<const BYTE *>(text), int(n), scrambled, &got, sizeof scrambled) == kB64Ok &&
      b64_Encode(scrambled, got, encoded, &enc, sizeof encoded - 1) == kB64Ok && DWORD(enc) + 1 <= item.capacity / 2) {
    for (int i = 0; i < enc; ++i) wide[i] = WCHAR(BYTE(encoded[i]));
    rc = StoreWide(ctx, item, wide, DWORD(enc));
  }
  // Reached on success and on failure alike, so no work copy of the protected text stays on the
  // stack; a new exit must not skip it.
  b64_Wipe(scrambled, sizeof scrambled);
  b64_Wipe(encoded, sizeof encoded);
  b64_Wipe(wide, sizeof wide);
  return rc;
}

/* Reads the caller's ANSI text bounded for a UTF-16 item and converts it
 * into work: units, or -6 (too long) / -10. */
int ConvertForItem(const DmaItem &item, const char *text, WCHAR *work) {
  const DWORD room = item.capacity / 2; /* units with the zero */
  // Also keeps room - 1 below from wrapping around.
  if (room == 0) return DMA_E_TOO_LONG;
  // The longest text that could fit, plus one byte. With 33 units of room and 2-byte characters
  // this is 32 * 2 + 1 = 65, so a scan that reaches 65 without a zero is too long.
  const DWORD bound = (room - 1) * dma_MaxCharBytes() + 1;
  const DWORD n = dma_NarrowLength(text, bound);
  if (n == bound) return DMA_E_TOO_LONG;
  const int units = dma_AnsiToWide(text, int(n), nullptr, 0);
  if (units < 0) return DMA_E_FAILED;
  // The byte bound alone is not enough: 40 single-byte characters stay below 65 bytes but need 41
  // units, more than 33.
  if (DWORD(units) + 1 > room) return DMA_E_TOO_LONG;
  if (dma_AnsiToWide(text, int(n), work, int(room)) != units) return DMA_E_FAILED;
  return units;
}

int GetFaxHeaderText(DmaContext *ctx, WORD dmaid, char *buffer, DWORD *size) {
  if (!ctx->faxHeader) return DMA_E_UNMAPPED;
  if (!size) return DMA_E_FAILED;
  DWORD offset, room;
  FaxTextField(dmaid, &offset, &room);
  // Sized by the second field but used for both, so kFaxText1Units must not exceed kFaxText2Units.
  WCHAR work[kFaxText2Units];
  const DWORD units = dma_LoadText(ctx->faxHeader + offset, room, work);
  const int n = dma_WideToAnsi(work, int(units), nullptr, 0);
  if (n < 0) return DMA_E_FAILED;
  // A null buffer or a short one both answer the exact size needed, zero included.
  if (!buffer || *size < DWORD(n) + 1) {
    *size = DWORD(n) + 1;
    return DMA_E_MORE_DATA;
  }
  if (dma_WideToAnsi(work, int(units), buffer, n) != n) return DMA_E_FAILED;
  buffer[n] = 0;
  return DMA_OK;
}

int SetFaxHeaderText(DmaContext *ctx, WORD dmaid, const char *text) {
  if (!ctx->faxHeader) return DMA_E_UNMAPPED;
  if (!text) return DMA_E_FAILED;
  DWORD offset, room;
  FaxTextField(dmaid, &offset, &room);
  const DWORD bound = (room - 1) * dma_MaxCharBytes() + 1;
  const DWORD n = dma_NarrowLength(text, bound);
  if (n == bound) return DMA_E_TOO_LONG;
  WCHAR work[kFaxText2Units];
  const int units = dma_AnsiToWide(text, int(n), nullptr, 0);
  if (units < 0) return DMA_E_FAILED;
  if (DWORD(units) + 1 > room) return DMA_E_TOO_LONG;
  if (dma_AnsiToWide(text, int(n), work, int(room)) != units) return DMA_E_FAILED;
  // Writing starts only here, after the length and conversion checks, so a refused text leaves the
  // header unchanged. Units behind the new zero keep their old content.
  BYTE *field = ctx->faxHeader + offset;
  for (int i = 0; i < units; ++i) pl_put16(field + 2 * i, work[i]);
  pl_put16(field + 2 * units, 0);
  // DMA_GetFaxAddressNum refuses a header without this tag.
  rec_PutTag(ctx->faxHeader, kFaxTag);
  return DMA_OK;
}

/* Checks of the font calls: 1 or the status. */
int FontCheck(DmaContext *ctx, WORD dmaid, DmaItem *item) {
  // Answered before the mapping, since these ids stand for header fields and not for items of the
  // table.
  if (IsFaxHeaderId(dmaid)) return DMA_E_TEXT_ITEM;
  const int rc = dma_Describe(ctx, dmaid, item);
  if (rc != DMA_OK) return rc;
  if (item->stored == kTypeText) return DMA_E_TEXT_ITEM;
  if (item->stored != kTypeLogFont) return DMA_E_NOT_TEXT;
  return DMA_OK;
}

/* Checks of the numeric calls: 1 or the status. */
int NumberCheck(DmaContext *ctx, WORD dmaid, DmaItem *item) {
  if (IsFaxHeaderId(dmaid)) return DMA_E_TEXT_ITEM;
  const int rc = dma_Describe(ctx, dmaid, item);
  if (rc != DMA_OK) return rc;
  if (item->stored == kTypeText) return DMA_E_TEXT_ITEM;
  if (item->stored == kTypeLogFont) return DMA_E_FONT_ITEM;
  return DMA_OK;
}

/* Adds one item to the enumeration: 1 go on, -5 array full, -10 bad type. */
int ListOne(WORD ddmid, WORD stored, WORD *written, WORD limit, DmaIdInfo *out) {
  const WORD dmaid = dma_MapToDmaid(ddmid);
  // Items without a DMAID are skipped and not counted.
  if (!dmaid) return DMA_OK;
  // Without an array the call only counts: neither the limit nor the type is checked.
  if (out) {
    if (*written >= limit) return DMA_E_MORE_DATA;
    if (stored == 0 || stored == 7 || stored > 10) return DMA_E_FAILED;
    out[*written].dmaid = dmaid;
    // Replaces just the two type bits; any other flag bits already in the caller's array survive.
    out[*written].flags = (out[*written].flags & ~DWORD(DMA_ID_TEXT | DMA_ID_LOGFONT)) |
                          (stored == kTypeText ? DMA_ID_TEXT : 0) | (stored == kTypeLogFont ? DMA_ID_LOGFONT : 0);
  }
  ++*written;
  return DMA_OK;
}

}  // namespace
}  // namespace pdrv

using namespace pdrv;

PLAPI int WINAPI DMA_GetValue(DmaContext *ctx, WORD dmaid, DWORD *value) {
  if (!ctx) return DMA_E_FAILED;
  if (IsFaxHeaderId(dmaid)) return DMA_E_TEXT_ITEM;
  const WORD ddmid = dma_MapToDdmid(dmaid);
  if (!ddmid) return DMA_E_UNMAPPED;
  /* One core read answers the description and the value: a failed
   * description and a failed read are both -10, and the shown type of a
   * text or LOGFONT item is its stored type. */
  WORD type = 0;
  INT32 size = 0;
  BYTE buf[8] = {};
  if (pdrv::dma_GetValue(ddmid, ctx->settings, ctx->printerData, &type, &size, buf, nullptr) != kItemOk)
    return DMA_E_FAILED;
  if (type == kTypeText) return DMA_E_TEXT_ITEM;
  if (type == kTypeLogFont) return DMA_E_FONT_ITEM;
  if (!value) return DMA_E_FAILED;
  DWORD v = 0;
  // Copies the low bytes into a zeroed DWORD, so values shorter than 4 bytes are zero-extended.
  memcpy(&v, buf, size > 0 && size < 4 ? size_t(size) : 4);
  *value = v;
  return DMA_OK;
}

PLAPI int WINAPI DMA_SetValue(DmaContext *ctx, WORD dmaid, INT32 value) {
  if (!ctx) return DMA_E_FAILED;
  DmaItem item;
  const int rc = NumberCheck(ctx, dmaid, &item);
  if (rc != DMA_OK) return rc;
  DWORD size = 0;
  // The size belongs to the shown type, which is the interface type when the item has one, because
  // the value is handed to the core under that type.
  if (!ddm_GetTypeSize(item.ddmid, item.shown, &size)) return DMA_E_FAILED;
  BYTE buf[4];
  // Little-endian order puts the low bytes first, so a 2-byte type finds its value in the first
  // two.
  pl_put32(buf, DWORD(value));
  return pdrv::dma_SetValue(item.ddmid, ctx->settings, ctx->printerData, item.shown, INT32(size), buf) == kItemOk
             ? DMA_OK
             : DMA_E_FAILED;
}

PLAPI int WINAPI DMA_GetStringData(DmaContext *ctx, WORD dmaid, char *buffer, DWORD *size) {
  if (!ctx) return DMA_E_FAILED;
  if (IsFaxHeaderId(dmaid)) return GetFaxHeaderText(ctx, dmaid, buffer, size);
  DmaItem item;
  int rc = dma_Describe(ctx, dmaid, &item);
  if (rc == DMA_OK) rc = TextTypeCheck(item);
  if (rc != DMA_OK) return rc;
  if (!size) return DMA_E_FAILED;
  WCHAR work[kMaxItemUnits];
  DWORD units = 0;
  // Size query. The answer is the item's room, or the content's ANSI size if that is larger: with
  // 33 units of room, "Hello" answers 33, while 32 double-byte characters answer 65. A protected
  // id answers its fixed limit and its content is not measured.
  if (!buffer && *size == 0) {
    if (dma_IsProtectedId(dmaid)) {
      *size = dma_ProtectedLimit(dmaid);
    } else {
      const int needed = NeededAnsiSize(item, work, &units);
      if (needed < 0) return DMA_E_FAILED;
      const DWORD figure = item.ddmid == kItem329 ? item.capacity : item.capacity / 2;
      *size = DWORD(needed) > figure ? DWORD(needed) : figure;
    }
    return DMA_E_MORE_DATA;
  }
  // Protected texts can be sized but not read through this call.
  if (dma_IsProtectedId(dmaid) || !buffer) return DMA_E_FAILED;
  // A buffer smaller than the item's room is refused even if the present content would fit, and
  // *size is left alone; only the check below updates it.
  if (*size < (item.ddmid == kItem329 ? item.capacity : item.capacity / 2)) return DMA_E_MORE_DATA;
  const int needed = NeededAnsiSize(item, work, &units);
  if (needed < 0) return DMA_E_FAILED;
  if (*size < DWORD(needed)) {
    *size = DWORD(needed);
    return DMA_E_MORE_DATA;
  }
  return CopyAnsi(item, work, units, buffer, needed);
}

PLAPI int WINAPI DMA_SetStringData(DmaContext *ctx, WORD dmaid, const char *text, DWORD) {
  if (!ctx) return DMA_E_FAILED;
  if (IsFaxHeaderId(dmaid)) return SetFaxHeaderText(ctx, dmaid, text);
  DmaItem item;
  int rc = dma_Describe(ctx, dmaid, &item);
  if (rc == DMA_OK) rc = TextTypeCheck(item);
  if (rc != DMA_OK) return rc;
  if (!text) return DMA_E_FAILED;
  if (dma_IsProtectedId(dmaid)) return SetProtected(ctx, item, text);
  // Copied byte for byte, with no code page conversion. Bytes behind the new zero stay, unlike in
  // DMA_SetStringData_StrLength.
  if (item.ddmid == kItem329) {
    const DWORD n = dma_NarrowLength(text, item.capacity);
    if (n + 1 > item.capacity) return DMA_E_TOO_LONG;
    memcpy(item.address, text, n);
    item.address[n] = 0;
    return DMA_OK;
  }
  WCHAR work[kMaxItemUnits];
  const int units = ConvertForItem(item, text, work);
  if (units < 0) return units;
  return StoreWide(ctx, item, work, DWORD(units));
}

// Differs from DMA_GetStringData in asking for the exact content size rather than the item's room:
// "Hello" needs 6 bytes however large the item is.
PLAPI int WINAPI DMA_GetStringData_StrLength(DmaContext *ctx, WORD dmaid, char *buffer, DWORD *size) {
  if (!ctx) return DMA_E_FAILED;
  DmaItem item;
  int rc = dma_Describe(ctx, dmaid, &item);
  if (rc == DMA_OK) rc = TextTypeCheck(item);
  if (rc != DMA_OK) return rc;
  if (!size) return DMA_E_FAILED;
  WCHAR work[kMaxItemUnits];
  DWORD units = 0;
  const int needed = NeededAnsiSize(item, work, &units);
  if (needed < 0 || DWORD(needed - 1) > item.capacity) return DMA_E_FAILED;
  if (!buffer) {
    if (*size != 0) return DMA_E_FAILED;
    *size = DWORD(needed);
    return DMA_E_MORE_DATA;
  }
  if (*size < DWORD(needed)) {
    *size = DWORD(needed);
    return DMA_E_MORE_DATA;
  }
  return CopyAnsi(item, work, units, buffer, needed);
}

PLAPI int WINAPI DMA_SetStringData_StrLength(DmaContext *ctx, WORD dmaid, const char *text, DWORD) {
  if (!ctx) return DMA_E_FAILED;
  DmaItem item;
  int rc = dma_Describe(ctx, dmaid, &item);
  if (rc == DMA_OK) rc = TextTypeCheck(item);
  if (rc != DMA_OK) return rc;
  if (!text) return DMA_E_FAILED;
  if (dma_IsProtectedId(dmaid)) return SetProtected(ctx, item, text); /* never stored in the clear */
  if (item.ddmid == kItem329) {
    const DWORD n = dma_NarrowLength(text, item.capacity);
    if (n > item.capacity - 1) return DMA_E_TOO_LONG;
    // Clears the whole item first, so no tail of a longer old text remains behind the new zero.
    memset(item.address, 0, item.capacity);
    memcpy(item.address, text, n);
    return DMA_OK;
  }
  WCHAR work[kMaxItemUnits];
  const int units = ConvertForItem(item, text, work);
  if (units < 0) return units;
  // Done only after the conversion succeeded, so a text refused for its length leaves the item as
  // it was.
  memset(item.address, 0, item.capacity);
  return StoreWide(ctx, item, work, DWORD(units));
}

PLAPI int WINAPI DMA_GetLogFontData(DmaContext *ctx, WORD dmaid, LOGFONTA *font, DWORD *size) {
  if (!ctx) return DMA_E_FAILED;
  DmaItem item;
  const int rc = FontCheck(ctx, dmaid, &item);
  if (rc != DMA_OK) return rc;
  if (!size) return DMA_E_FAILED;
  if (!font) {
    if (*size != 0) return DMA_E_FAILED;
    *size = kLogFontASize;
    return DMA_E_MORE_DATA;
  }
  // The size is not corrected here; only the query with a null font and *size 0 reports it.
  if (*size < kLogFontASize) return DMA_E_MORE_DATA;
  const BYTE *p = item.address;
  LOGFONTA out{};
  // The item holds a LOGFONTW, read by offset because its address may be unaligned: five 4-byte
  // numbers at 0 to 16, eight single-byte members at 20 to 27, then the face name at 28.
  out.lfHeight = LONG(pl_get32(p + 0));
  out.lfWidth = LONG(pl_get32(p + 4));
  out.lfEscapement = LONG(pl_get32(p + 8));
  out.lfOrientation = LONG(pl_get32(p + 12));
  out.lfWeight = LONG(pl_get32(p + 16));
  memcpy(&out.lfItalic, p + 20, 8);
  WCHAR face[LF_FACESIZE];
  const DWORD units = dma_LoadText(p + offsetof(LOGFONTW, lfFaceName), LF_FACESIZE, face);
  // One byte is kept for the zero; a face name needing more than 31 ANSI bytes fails the call, and
  // *font is not written.
  const int n = dma_WideToAnsi(face, int(units), out.lfFaceName, LF_FACESIZE - 1);
  if (n < 0) return DMA_E_FAILED;
  out.lfFaceName[n] = 0;
  *font = out;
  return DMA_OK;
}

PLAPI int WINAPI DMA_SetLogFontData(DmaContext *ctx, WORD dmaid, const LOGFONTA *font, DWORD size) {
  if (!ctx) return DMA_E_FAILED;
  DmaItem item;
  const int rc = FontCheck(ctx, dmaid, &item);
  if (rc != DMA_OK) return rc;
  if (!font) return DMA_E_FAILED;
  if (size > kLogFontASize) return DMA_E_TOO_LONG;
  LOGFONTW w{};
  // The five numbers are cut to signed 16 bits: -13 stays -13, but 70000 becomes 4464.
  w.lfHeight = int16_t(font->lfHeight);
  w.lfWidth = int16_t(font->lfWidth);
  w.lfEscapement = int16_t(font->lfEscapement);
  w.lfOrientation = int16_t(font->lfOrientation);
  w.lfWeight = int16_t(font->lfWeight);
  // Covers the eight consecutive BYTE members from lfItalic to lfPitchAndFamily, which are laid
  // out alike in both structures.
  memcpy(&w.lfItalic, &font->lfItalic, 8);
  const DWORD n = dma_NarrowLength(font->lfFaceName, LF_FACESIZE);
  const int units = dma_AnsiToWide(font->lfFaceName, int(n), w.lfFaceName, LF_FACESIZE - 1);
  if (units < 0) return DMA_E_FAILED;
  w.lfFaceName[units] = 0;
  const LOGFONTW *p = &w;
  // As with texts, the core gets the address of a pointer, and the size is that of the pointer,
  // not of the LOGFONTW.
  return pdrv::dma_SetValue(item.ddmid, ctx->settings, ctx->printerData, kTypeLogFont, INT32(sizeof p), &p) ==
                 kItemOk
             ? DMA_OK
             : DMA_E_FAILED;
}

PLAPI int WINAPI DMA_EnumDMAID_ByTargetInfo(DmaContext *ctx, int target, WORD *count, DmaIdInfo *out) {
  if (!ctx || !count) return DMA_E_FAILED;
  // *count is the array's room on entry and the number of ids on return; on an error status it
  // keeps the caller's value.
  const WORD limit = *count;
  WORD written = 0;
  if (target == 1) {
    for (int r = 0; r < kSettingItemRangeCount; ++r)
      for (const SettingItemDesc *d = kSettingItemTable[r].items; d->ddmid; ++d) {
        const int rc = ListOne(d->ddmid, d->storedType, &written, limit, out);
        if (rc != DMA_OK) return rc;
      }
  } else if (const DmaKind *kind = target >= 2 && target <= 5 ? dma_FindKind(target) : nullptr) {
    for (int i = 0; i < kind->rowCount; ++i) {
      WORD stored = 0;
      // Asks for the stored type alone, so no blocks are needed. If the lookup leaves the type at
      // 0, ListOne refuses it once an array is given.
      ddm_FindItem(kind->rows[i].ddmid, &stored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
      const int rc = ListOne(kind->rows[i].ddmid, stored, &written, limit, out);
      if (rc != DMA_OK) return rc;
    }
  } else {
    return DMA_E_KIND;
  }
  *count = written;
  // A pure count ends with the more-data status, not with success.
  return out ? DMA_OK : DMA_E_MORE_DATA;
}
