/*
 * userstores.cpp - favorites, paper margins and stamps (userstores.h).
 */
#include "userstores.h"

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "chunked.h"
#include "kernel32.h"
#include "margins.h"
#include "pl/le.h"
#include "resfile.h"
#include "settings_items.h"
#include "userkey.h"
#include "util.h"

namespace pdrv {
namespace {

// The UserIndex value lives directly in this key, while each favorite's own values go to the
// sibling subkeys built by FavoriteKey.
constexpr WCHAR kFavorite[] = u"Favorite";
constexpr WCHAR kUserIndex[] = u"UserIndex";
constexpr WCHAR kPaperMargin[] = u"Paper Margin";
constexpr WCHAR kStamps[] = u"Stamps";
constexpr WCHAR kStampsOthers[] = u"Stamps\\Others";
constexpr WCHAR kStampVersionName[] = u"Stamp Version";
// Exactly four units, so the value written from it is 8 bytes; code that reads it back cannot
// count on a terminator.
constexpr char16_t kStampVersion[4] = {u'0', u'.', u'0', u'1'}; /* written without a zero */
// 33 units are 32 characters and the zero, 66 bytes in all, so a record's text field starts at
// offset 66. The text takes 65 units, 130 bytes, and the numeric fields follow at 66 + 130 = 196.
inline constexpr DWORD kStampNameUnits = 33;                     /* name buffer, with zero */
inline constexpr DWORD kStampTextOffset = offsetof(StampRecord, text);      /* stamp text          */
inline constexpr DWORD kStampTextUnits = 65;                                /* its units, zero too */
inline constexpr DWORD kStampFieldsOffset = offsetof(StampRecord, item301); /* numeric fields      */
inline constexpr DWORD kStampFontOffset = offsetof(StampRecord, font);      /* the LOGFONTW        */
inline constexpr DWORD kLogFontSize = sizeof(LOGFONTW);                     /* its bytes           */
inline constexpr DWORD kLogFontQualityOffset = offsetof(LOGFONTW, lfQuality);
inline constexpr DWORD kLogFontFaceOffset = offsetof(LOGFONTW, lfFaceName);

// Registry value name of a paper's margins: the id in plain decimal, so paper 9 is stored as "9".
// The largest id, 65535, needs five digits and a zero, which fits the 8 units.
std::u16string PaperName(WORD paperId) {
  WCHAR k[8];
  swprintf(k, 8, u"%u", unsigned(paperId));
  return k;
}

/* Full HKCU path of a per-user subkey (the id made when missing). */
bool UserPath(HANDLE printer, const WCHAR *root, const WCHAR *subkey, WCHAR *path) {
  // `path` has to hold kUserKeyUnits units, as the buffers of the callers do. Even a caller that
  // only wants to read may cause the printer id to be created here.
  BYTE id[kPrinterIdSize];
  return store_EnsurePrinterId(printer, id) && store_BuildUserKeyPath(root, id, subkey, path);
}

/* ---- built-in stamps ---- */

struct FontDescriptor {
  // Height, escapement and orientation are ids of strings that contain numbers, resolved by
  // NumberString when the font is built. Width and weight are used as they stand, so putting a
  // string id there would become the actual width or weight.
  WORD height, width, escapement, orientation, weight; /* string ids, width and weight numbers */
  BYTE italic, underline, strikeOut;
  WORD charset;                                        /* string id                      */
  BYTE outPrecision, clipPrecision, quality, pitchAndFamily;
  WORD face;                                           /* string id                      */
};
// Compact source form of a stamp record. store_LoadBuiltinStamp expands it into the full byte
// layout; the numbers in the field names are the byte offsets they are written to.
struct StampDescriptor {
  WORD name, text;      /* string ids            */
  INT32 v196;           /* offset 196            */
  WORD v200;            /* offset 200 (a byte)   */
  INT32 v204;           /* offset 204            */
  WORD v208;            /* offset 208 (a byte)   */
  WORD v210;            /* offset 210            */
  INT32 v212;           /* offset 212            */
  FontDescriptor font;  /* the stamp's font      */
};
// The arguments h, e, o and face are string ids, but w is the weight itself, such as 700 for bold.
// Charset id 1790 and quality 2 are shared by all fonts made this way.
#define PDRV_FONT(h, e, o, w, face) {h, 0, e, o, w, 0, 0, 0, 1790, 0, 0, 2, 0, face}
// Entry 0 is the default stamp, handed out when no name is given; the name lookups and the seeding
// of a new store start at entry 1. Reordering the table therefore changes which stamp is the
// default.
constexpr StampDescriptor kStampDescriptors[7] = {
    {1791, 1792, 13311, 1, 1, 0, 514, 0, PDRV_FONT(5149, 5158, 5159, 700, 1793)},
    {1794, 1795, 13311, 1, 1, 2, 514, 0, PDRV_FONT(5150, 5160, 5161, 0, 1796)},
    {1797, 1798, 13311, 1, 0, 1, 769, 0, PDRV_FONT(5151, 5162, 5163, 700, 1799)},
    {1800, 1801, 13311, 1, 0, 1, 769, 0, PDRV_FONT(5152, 5164, 5165, 700, 1802)},
    {1803, 1804, 13311, 1, 0, 1, 769, 0, PDRV_FONT(5153, 5166, 5167, 700, 1805)},
    {1806, 1807, 13311, 1, 1, 0, 514, 0, PDRV_FONT(5154, 5168, 5169, 0, 1808)},
    {1809, 1810, 13311, 1, 1, 0, 514, 0, PDRV_FONT(5155, 5170, 5171, 0, 1811)},
};
/* The default stamp font of a new settings block. */
constexpr FontDescriptor kStampFontDescriptor = PDRV_FONT(5156, 5172, 5173, 400, 1812);
#undef PDRV_FONT

// A string that is missing or does not parse gives 0, which the caller cannot tell from a stored
// 0.
INT32 NumberString(WORD id) {
  WCHAR t[16];
  DWORD v = 0;
  return util_LoadResString(id, t, 16) > 0 && util_ParseNumber(t, &v) ? INT32(v) : 0;
}

// Copies at most maxUnits units and writes no terminator, so the caller must zero the field first
// and leave one unit beyond maxUnits. The local buffer limits maxUnits to 79; the largest value
// used here is 64.
void TextString(WORD id, BYTE *field, DWORD maxUnits) {
  WCHAR t[80];
  // The fallback is 9 letters and the zero, 10 units or 20 bytes, so the length count below still
  // finds an end.
  if (util_LoadResString(id, t, int(maxUnits + 1)) <= 0) memcpy(t, u"Undefined", 20);
  const size_t n = util_WcsNLen(t, maxUnits);
  for (size_t i = 0; i < n; ++i) pl_put16(field + 2 * i, t[i]);
}

/* Fills the 92-byte LOGFONTW at `f` from a font descriptor. */
void LoadStampFont(const FontDescriptor &d, BYTE *f) {
  // Clearing first provides the zero after the face name, since TextString writes none, and gives
  // unused face units a fixed content.
  memset(f, 0, kLogFontSize);
  pl_put32(f + 0, DWORD(NumberString(d.height)));
  pl_put32(f + 4, d.width);
  pl_put32(f + 8, DWORD(NumberString(d.escapement)));
  pl_put32(f + 12, DWORD(NumberString(d.orientation)));
  pl_put32(f + 16, d.weight);
  f[20] = d.italic;
  f[21] = d.underline;
  f[22] = d.strikeOut;
  // The charset string holds a number that is cut to its low byte, the width of lfCharSet.
  f[23] = BYTE(NumberString(d.charset));
  f[24] = d.outPrecision;
  f[25] = d.clipPrecision;
  f[26] = d.quality;
  f[27] = d.pitchAndFamily;
  // Face names have 32 units in a LOGFONTW; passing 31 keeps the last one as the terminator.
  TextString(d.face, f + 28, 31);
}

/* A zero-terminated text of at most `units` units at `field`. */
std::u16string FieldText(const BYTE *field, DWORD units) {
  // Stops at the first zero or after `units` units, so a field that is completely filled and has
  // no terminator is still read within its bounds.
  std::u16string s;
  for (DWORD i = 0; i < units; ++i) {
    const WCHAR c = pl_get16(field + 2 * i);
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

// Reads at most 32 of the 33 name units. This name inside the record, not the registry value name,
// is what most stamp lookups compare.
std::u16string RecordName(const BYTE *record) { return FieldText(record, kStampNameUnits - 1); }

/* Walks the REG_BINARY values of the stamp store; `fn` returns true to stop. */
template <typename F>
WORD EachStamp(HKEY key, F fn) {
  // The index counts values of the live key, so `fn` must not add or delete any: that would shift
  // the following values and skip or repeat some. store_DeleteStamp therefore only notes the value
  // name in its callback and deletes after the walk.
  for (DWORD i = 0;; ++i) {
    WCHAR name[kStampNameUnits + 1];
    DWORD units = kStampNameUnits + 1, type = 0, bytes = kStampRecordSize;
    // Zeroed for each value, so a value shorter than a full record reaches `fn` with a zero tail
    // rather than bytes of the one before.
    BYTE data[kStampRecordSize] = {};
    const LSTATUS rc = RegEnumValueW(key, i, name, &units, nullptr, &type, data, &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) return kStampDone;
    // ERROR_MORE_DATA means a name or value too big for the buffers. Such a value cannot be a
    // stamp, so it is passed over and the walk goes on instead of failing.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return kStampReadFailed;
    if (rc == ERROR_SUCCESS && type == REG_BINARY && fn(name, data)) return kStampDone;
  }
}

}  // namespace

// At least two digits: 3 gives Favorite\UserSel03 and 100 gives Favorite\UserSel100. Readers,
// writers and the margin subkey all build the path here, so the format must stay the same for
// stored favorites to be found.
std::u16string FavoriteKey(int n) {
  WCHAR k[32];
  swprintf(k, 32, u"Favorite\\UserSel%02d", n);
  return k;
}

/* ---- favorites ---- */

BOOL store_WriteFavorite(HANDLE printer, const WCHAR *root, int n, const BYTE *settingsBlock, const WCHAR *name,
                         const WCHAR *comment, const DWORD *flag) {
  // Favorite numbers start at 1 because 0 marks the end of the index list. Null arguments leave
  // their stored values as they are, which allows a partial update. Writing stops at the first
  // failure, and values already written stay.
  if (n <= 0) return FALSE;
  const std::u16string key = FavoriteKey(n);
  // The byte count includes the terminator, as REG_SZ expects: "abc" is written as 4 units, 8
  // bytes.
  auto text = [&](const WCHAR *t, const WCHAR *valueName) {
    return store_SetUserValue(printer, root, reinterpret_cast<const BYTE *>(t),
                              DWORD((util_WcsNLen(t, 0x7FFFFFFF) + 1) * sizeof(WCHAR)), REG_SZ, key.c_str(),
                              valueName);
  };
  if (settingsBlock &&
      !store_SetUserValue(printer, root, settingsBlock, kSettingsBlockSize, REG_BINARY, key.c_str(), u"DEVMODE"))
    return FALSE;
  if (name && !text(name, u"Name")) return FALSE;
  if (comment && !text(comment, u"Comment")) return FALSE;
  if (flag) {
    BYTE v[4];
    pl_put32(v, *flag);
    if (!store_SetUserValue(printer, root, v, 4, REG_DWORD, key.c_str(), u"Flag")) return FALSE;
  }
  return TRUE;
}

BOOL store_ReadFavoriteTexts(HANDLE printer, const WCHAR *root, int n, WCHAR *name, WCHAR *comment, DWORD units,
                             DWORD *flag) {
  const std::u16string key = FavoriteKey(n);
  // A null buffer or zero units means the text is not wanted and counts as success. Otherwise the
  // read gets one unit less than the buffer, and the last unit is set to zero, so the result is
  // terminated even if the stored text is not. With 260 units, 518 bytes are offered.
  auto text = [&](WCHAR *out, const WCHAR *valueName) {
    if (!out || units == 0) return true;
    memset(out, 0, units * sizeof(WCHAR));
    const bool ok = store_GetUserValue(printer, root, reinterpret_cast<BYTE *>(out), (units - 1) * sizeof(WCHAR),
                                       key.c_str(), valueName) == kUserValueRead;
    out[units - 1] = 0;
    return ok;
  };
  if (!text(name, u"Name") || !text(comment, u"Comment")) return FALSE;
  // A wanted flag that is not stored fails the whole call, even though the texts have already been
  // filled in.
  if (flag) {
    BYTE v[4] = {};
    if (store_GetUserValue(printer, root, v, 4, key.c_str(), u"Flag") != kUserValueRead) return FALSE;
    *flag = pl_get32(v);
  }
  return TRUE;
}

BOOL store_WriteFavoriteIndex(HANDLE printer, const WCHAR *root, const WORD *list, DWORD capacity) {
  // An empty list cannot be written by passing capacity 0; pass an array of zeros instead.
  if (!list || capacity == 0) return FALSE;
  std::vector<BYTE> b(capacity * 2);
  // All slots are written, including the unused ones after the end mark, so the value is always
  // capacity * 2 bytes; 50 slots make 100 bytes.
  for (DWORD i = 0; i < capacity; ++i) pl_put16(&b[2 * i], list[i]);
  return store_SetUserValue(printer, root, b.data(), DWORD(b.size()), REG_BINARY, kFavorite, kUserIndex);
}

BOOL store_ReadFavoriteIndex(HANDLE printer, const WCHAR *root, WORD *list, DWORD capacity) {
  if (!list || capacity == 0) return FALSE;
  // Starts as zeros, so slots that the read does not fill come out as 0, the mark at which the
  // list searches stop. The caller's list is touched only after a successful read.
  std::vector<BYTE> b(capacity * 2, 0);
  if (store_GetUserValue(printer, root, b.data(), DWORD(b.size()), kFavorite, kUserIndex) != kUserValueRead)
    return FALSE;
  for (DWORD i = 0; i < capacity; ++i) list[i] = pl_get16(&b[2 * i]);
  return TRUE;
}

// Finds the lowest number from 1 to capacity that the list does not contain. The list ends at its
// first 0 or at capacity: {1, 3, 0, 0} with capacity 4 gives 2, and {1, 2, 3, 4} gives -1 because
// every number is taken. Numbers freed by a deletion are thus used again.
int store_FindFreeFavoriteNumber(const WORD *list, DWORD capacity) {
  if (!list) return -1;
  for (DWORD n = 1; n <= capacity; ++n) {
    bool used = false;
    for (DWORD i = 0; i < capacity && list[i]; ++i) used = used || list[i] == n;
    if (!used) return int(n);
  }
  return -1;
}

// Returns the favorite's number, not its position in the list. Name and flag must both match, and
// the name comparison is case-sensitive. An entry whose name or flag cannot be read is passed
// over, so a stale index entry does not end the search.
int store_FindFavoriteByName(HANDLE printer, const WCHAR *root, const WORD *list, DWORD capacity, const WCHAR *name,
                             DWORD flag) {
  if (!list || !name) return -1;
  for (DWORD i = 0; i < capacity && list[i]; ++i) {
    WCHAR stored[260];
    DWORD f = 0;
    if (store_ReadFavoriteTexts(printer, root, list[i], stored, nullptr, 260, &f) && f == flag &&
        wcscmp(stored, name) == 0)
      return list[i];
  }
  return -1;
}

/* ---- registry tree copy ---- */

BOOL store_CopyRegistryTree(HKEY target, HKEY source) {
  // Values are copied first, then subkeys by recursion. The copy merges into `target`: values of
  // the same name are overwritten and others stay. A failure returns at once and leaves what has
  // been copied so far, so cleaning up is left to the caller.
  for (DWORD i = 0;; ++i) {
    // Registry value names have at most 16383 characters, so this holds any of them with its zero.
    WCHAR name[16384];
    DWORD units = 16384, type = 0, bytes = 0;
    LSTATUS rc = RegEnumValueW(source, i, name, &units, nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return FALSE;
    // At least one byte, so that data() is a usable pointer for an empty value too; `bytes` stays
    // 0 and the copy is empty as well.
    std::vector<BYTE> data(bytes ? bytes : 1);
    // The first call replaced `units` with the length of the name, so the full buffer size has to
    // be set again before the second call.
    units = 16384;
    rc = RegEnumValueW(source, i, name, &units, nullptr, &type, data.data(), &bytes);
    if (rc != ERROR_SUCCESS || RegSetValueExW(target, name, 0, type, data.data(), bytes) != ERROR_SUCCESS)
      return FALSE;
  }
  for (DWORD i = 0;; ++i) {
    // Key names are limited to 255 characters, so 256 units always suffice.
    WCHAR name[256];
    DWORD units = 256;
    const LSTATUS rc = RegEnumKeyExW(source, i, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return TRUE;
    if (rc != ERROR_SUCCESS) return FALSE;
    HKEY from = nullptr, to = nullptr;
    if (RegOpenKeyExW(source, name, 0, KEY_READ, &from) != ERROR_SUCCESS) return FALSE;
    const bool made =
        RegCreateKeyExW(target, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr) == ERROR_SUCCESS;
    const bool ok = made && store_CopyRegistryTree(to, from);
    // `to` is null when the subkey could not be created. Both handles are closed before the result
    // is checked, so an error deep in the tree leaves none open on the way up.
    if (to) RegCloseKey(to);
    RegCloseKey(from);
    if (!ok) return FALSE;
  }
}

/* ---- margins ---- */

MarginTable *store_LoadMarginTable(HANDLE printer) {
  // GPTR zeroes the block, so a table with nothing stored has null entries and count 0. Null is
  // returned only when this allocation fails; a missing or unreadable store gives an empty table.
  // Release the result with store_FreeMarginTable.
  MarginTable *t = static_cast<MarginTable *>(GlobalAlloc(GPTR, sizeof(MarginTable)));
  if (!t) return nullptr;
  DWORD size = 0;
  // The first call, without a buffer, asks for the size; the second one fetches the data. Fewer
  // bytes than one entry count as nothing stored.
  if (store_ReadChunkedKind(printer, kKindPaperMargins, nullptr, &size) && size >= kMarginEntrySize) {
    BYTE *e = static_cast<BYTE *>(GlobalAlloc(GPTR, size));
    if (e && store_ReadChunkedKind(printer, kKindPaperMargins, e, &size)) {
      t->entries = e;
      // The division drops an incomplete entry at the end: data of two and a half entries gives
      // count 2, and `bytes` is set to match the whole entries.
      t->count = size / kMarginEntrySize;
      t->bytes = t->count * kMarginEntrySize;
    } else if (e) {
      GlobalFree(e);
    }
  }
  return t;
}

short store_SaveMarginTable(HANDLE printer, const MarginTable *table) {
  // An empty table is refused rather than written, so this call cannot clear the stored margins;
  // store_ResetMargins does that.
  if (!table || !table->entries || table->count == 0) return kMarginEmptyTable;
  return store_WriteChunkedKind(printer, table->entries, table->count * kMarginEntrySize, kKindPaperMargins)
             ? kMarginDone
             : kMarginWriteFailed;
}

void store_FreeMarginTable(MarginTable *table) {
  if (!table) return;
  // The entries are a separate block reached through the table, so they must go first.
  if (table->entries) GlobalFree(table->entries);
  GlobalFree(table);
}

// Returns the first entry with this paper id. `stored` is written only on a match, so a caller's
// defaults survive a miss; a null table is simply a miss.
short store_FindMarginEntry(const MarginTable *table, WORD paperId, INT32 stored[4]) {
  if (!table || !stored) return kMarginNotFound;
  for (DWORD i = 0; i < table->count; ++i) {
    const BYTE *e = table->entries + i * kMarginEntrySize;
    if (pl_get16(e) != paperId) continue;
    for (int k = 0; k < 4; ++k) stored[k] = INT32(pl_get32(e + kMarginValuesOffset + 4 * k));
    return kMarginDone;
  }
  return kMarginNotFound;
}

// Changes the table in memory only; store_SaveMarginTable makes it permanent. The search stops at
// the first match, the same entry store_FindMarginEntry would return.
short store_SetMarginEntry(MarginTable *table, WORD paperId, const INT32 stored[4]) {
  if (!table || !stored) return kMarginNotFound;
  BYTE *e = nullptr;
  for (DWORD i = 0; i < table->count && !e; ++i)
    if (pl_get16(table->entries + i * kMarginEntrySize) == paperId) e = table->entries + i * kMarginEntrySize;
  if (!e) {
    // Appending moves the entries to a new block one entry larger, so pointers into the old one
    // become invalid. GPTR leaves any bytes between id and values as zero. If the allocation
    // fails, the table is unchanged.
    BYTE *grown = static_cast<BYTE *>(GlobalAlloc(GPTR, (table->count + 1) * kMarginEntrySize));
    if (!grown) return kMarginNoMemory;
    if (table->entries) {
      memcpy(grown, table->entries, table->count * kMarginEntrySize);
      GlobalFree(table->entries);
    }
    table->entries = grown;
    e = grown + table->count * kMarginEntrySize;
    ++table->count;
    table->bytes = table->count * kMarginEntrySize;
    pl_put16(e, paperId);
  }
  for (int k = 0; k < 4; ++k) pl_put32(e + kMarginValuesOffset + 4 * k, DWORD(stored[k]));
  return kMarginDone;
}

// The caller closes the key. When the key cannot be opened it is created and filled from the
// machine-wide template; an existing key is never filled again, so the user's changes and
// deletions last.
short store_OpenUserMarginKey(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, HKEY *key) {
  WCHAR path[kUserKeyUnits];
  if (!key || !UserPath(printer, root, kPaperMargin, path)) return kMarginNoKey;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return kMarginDone;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) != ERROR_SUCCESS)
    return kMarginNoKey;
  if (machineRoot) {
    HKEY tmpl = nullptr;
    // Joined without a separator, so machineRoot must end in a backslash.
    const std::u16string t = std::u16string(machineRoot) + kPaperMargin;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, t.c_str(), 0, KEY_READ, &tmpl) == ERROR_SUCCESS) {
      // The result is not used: the new key is valid even if the copy fails, and a paper that is
      // missing from it is reported as kMarginNoUserValue.
      store_CopyRegistryTree(*key, tmpl);
      RegCloseKey(tmpl);
    }
  }
  return kMarginDone;
}

short store_ReadUserMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId,
                           INT32 stored[4]) {
  HKEY key = nullptr;
  // Opening may create and seed the key, so even the first read of a user's margin can write to
  // the registry and already see template values.
  const short rc = store_OpenUserMarginKey(printer, root, machineRoot, &key);
  if (rc != kMarginDone) return rc;
  BYTE v[kMarginEntrySize] = {};
  DWORD type = 0, bytes = sizeof v;
  const LSTATUS q = RegQueryValueExW(key, PaperName(paperId).c_str(), nullptr, &type, v, &bytes);
  RegCloseKey(key);
  // The value has the layout of a table entry, id first, then the four values. A shorter value is
  // refused, and a longer one fails the query because it does not fit; in both cases `stored` is
  // left alone.
  if (q != ERROR_SUCCESS || bytes < kMarginEntrySize) return kMarginNoUserValue;
  for (int k = 0; k < 4; ++k) stored[k] = INT32(pl_get32(v + kMarginValuesOffset + 4 * k));
  return kMarginDone;
}

short store_WriteUserMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId,
                            const INT32 stored[4]) {
  HKEY key = nullptr;
  const short rc = store_OpenUserMarginKey(printer, root, machineRoot, &key);
  if (rc != kMarginDone) return rc;
  BYTE v[kMarginEntrySize] = {};
  // The id is repeated inside the value although the value name carries it too, keeping the same
  // layout as the entries of the margin table.
  pl_put16(v, paperId);
  for (int k = 0; k < 4; ++k) pl_put32(v + kMarginValuesOffset + 4 * k, DWORD(stored[k]));
  const LSTATUS w = RegSetValueExW(key, PaperName(paperId).c_str(), 0, REG_BINARY, v, sizeof v);
  RegCloseKey(key);
  return w == ERROR_SUCCESS ? kMarginDone : kMarginWriteFailed;
}

// Looks in up to three places: the user's value if userFirst is set, then the table, then
// kDefaultMargin for all four sides. Any failure of the user store, not just a missing value,
// moves on to the table, and `table` may be null. The choice is made in stored order; only the
// result is converted for the caller and orientation.
short store_GetEffectiveMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId,
                               INT32 caller[4], const MarginTable *table, BOOL userFirst, int orientation) {
  if (!caller) return kMarginNotFound;
  INT32 stored[4] = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
  INT32 found[4];
  if (userFirst && store_ReadUserMargin(printer, root, machineRoot, paperId, found) == kMarginDone)
    memcpy(stored, found, sizeof stored);
  else if (store_FindMarginEntry(table, paperId, found) == kMarginDone)
    memcpy(stored, found, sizeof stored);
  return store_ConvertMargins(kMarginToCaller, orientation, stored, caller);
}

namespace {
// Appended to FavoriteKey, so favorite 3 keeps its margins under Favorite\UserSel03\PaperMargin.
// The name has no space, unlike the user's own "Paper Margin" key.
constexpr WCHAR kFavoriteMargins[] = u"\\PaperMargin";
constexpr WCHAR kMarginCount[] = u"Num";

bool FavoriteMarginPath(HANDLE printer, const WCHAR *root, int n, WCHAR *path) {
  return n >= 0 && UserPath(printer, root, (FavoriteKey(n) + kFavoriteMargins).c_str(), path);
}

/* Converts a 16-byte stored value to the caller's order. */
BOOL StoredToCaller(const BYTE *v, int orientation, INT32 caller[4]) {
  INT32 stored[4];
  for (int k = 0; k < 4; ++k) stored[k] = INT32(pl_get32(v + 4 * k));
  return store_ConvertMargins(kMarginToCaller, orientation, stored, caller) == kMarginDone;
}
}  // namespace

// Opens for reading only and never creates the margin key, so FALSE also means that the favorite
// has no margins. On success the caller closes the key.
BOOL store_OpenFavoriteMargins(HANDLE printer, const WCHAR *root, int n, HKEY *key) {
  WCHAR path[kUserKeyUnits];
  if (!key || !FavoriteMarginPath(printer, root, n, path)) return FALSE;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key) == ERROR_SUCCESS;
}

BOOL store_DeleteFavoriteMargins(HANDLE printer, const WCHAR *root, int n) {
  WCHAR path[kUserKeyUnits];
  if (!FavoriteMarginPath(printer, root, n, path)) return FALSE;
  const LSTATUS rc = RegDeleteTreeW(HKEY_CURRENT_USER, path);
  // A key that does not exist counts as deleted, so the call can be repeated.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

DWORD store_GetFavoriteMarginCount(HANDLE printer, const WCHAR *root, int n) {
  HKEY key = nullptr;
  if (!store_OpenFavoriteMargins(printer, root, n, &key)) return 0;
  BYTE v[4] = {};
  DWORD type = 0, bytes = sizeof v;
  const LSTATUS rc = RegQueryValueExW(key, kMarginCount, nullptr, &type, v, &bytes);
  RegCloseKey(key);
  // Zero stands for a missing key, a missing value and a value of the wrong type or size alike.
  return rc == ERROR_SUCCESS && type == REG_DWORD && bytes == 4 ? pl_get32(v) : 0;
}

namespace {
/* Sets one value of favorite n's margin key, creating the key. */
BOOL SetFavoriteMarginValue(HANDLE printer, const WCHAR *root, int n, const WCHAR *name, DWORD type, const BYTE *data,
                            DWORD bytes) {
  WCHAR path[kUserKeyUnits];
  HKEY key = nullptr;
  // A null name would address the key's default value, so it is refused before the key is created.
  if (!name || !FavoriteMarginPath(printer, root, n, path) ||
      RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  const LSTATUS rc = RegSetValueExW(key, name, 0, type, data, bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
}  // namespace

// The count is a separate value that store_WriteFavoriteMargin does not update; the caller has to
// write both to keep them in step.
BOOL store_WriteFavoriteMarginCount(HANDLE printer, const WCHAR *root, int n, DWORD count) {
  BYTE v[4];
  pl_put32(v, count);
  return SetFavoriteMarginValue(printer, root, n, kMarginCount, REG_DWORD, v, 4);
}

BOOL store_WriteFavoriteMargin(HANDLE printer, const WCHAR *root, int n, int orientation, const WCHAR *valueName,
                               const INT32 caller[4]) {
  INT32 stored[4];
  // The converter takes both arrays as writable because the opposite direction fills the caller's
  // array; that is the reason for the cast.
  if (!caller || store_ConvertMargins(kMarginToStored, orientation, stored, const_cast<INT32 *>(caller)) != kMarginDone)
    return FALSE;
  BYTE v[kFavoriteMarginBytes];
  for (int k = 0; k < 4; ++k) pl_put32(v + 4 * k, DWORD(stored[k]));
  return SetFavoriteMarginValue(printer, root, n, valueName, REG_BINARY, v, sizeof v);
}

// FALSE does not necessarily mean the end of the key: the count is a REG_DWORD in the same key,
// and its index fails the type test too. Do not stop a loop at the first FALSE; go by the number
// of values in the key.
BOOL store_EnumMarginValue(HKEY key, DWORD index, int orientation, WCHAR name[kMarginNameUnits + 1],
                           INT32 caller[4]) {
  if (!key || !name || !caller) return FALSE;
  BYTE v[kFavoriteMarginBytes];
  DWORD units = kMarginNameUnits + 1, type = 0, bytes = sizeof v;
  return RegEnumValueW(key, index, name, &units, nullptr, &type, v, &bytes) == ERROR_SUCCESS && type == REG_BINARY &&
         bytes == sizeof v && StoredToCaller(v, orientation, caller);
}

// Same checks as store_EnumMarginValue, but by value name: the value must be REG_BINARY and
// exactly 16 bytes, and the result is in the caller's order for `orientation`.
BOOL store_QueryMarginValue(HKEY key, const WCHAR *valueName, int orientation, INT32 caller[4]) {
  if (!key || !valueName || !caller) return FALSE;
  BYTE v[kFavoriteMarginBytes];
  DWORD type = 0, bytes = sizeof v;
  return RegQueryValueExW(key, valueName, nullptr, &type, v, &bytes) == ERROR_SUCCESS && type == REG_BINARY &&
         bytes == sizeof v && StoredToCaller(v, orientation, caller);
}

BOOL store_ResetMargins(HANDLE printer, const WCHAR *root, BOOL perUser) {
  // Without perUser, the printer's shared table is removed and the user's key is not touched.
  if (!perUser) return store_DeleteChunkedKind(printer, kKindPaperMargins);
  WCHAR path[kUserKeyUnits];
  if (!UserPath(printer, root, kPaperMargin, path)) return FALSE;
  const LSTATUS d = RegDeleteTreeW(HKEY_CURRENT_USER, path);
  if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) return FALSE;
  HKEY key = nullptr;
  // The key is made again, empty, on purpose: if it were missing, the next store_OpenUserMarginKey
  // would create it and copy the template margins back in.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  RegCloseKey(key);
  return TRUE;
}

/* ---- stamps ---- */

BOOL store_LoadBuiltinStamp(int index, BYTE record[kStampRecordSize]) {
  // Index 0 is the default stamp, and the named ones run from 1 to kBuiltinStamps.
  if (!record || index < 0 || index > kBuiltinStamps) return FALSE;
  const StampDescriptor &d = kStampDescriptors[index];
  // Besides ending the texts with zeros, this fixes the bytes the fields do not cover, such as 201
  // to 203 after the byte at 200. store_CompareStamp compares that range with memcmp, so stray
  // bytes there would count as a difference.
  memset(record, 0, kStampRecordSize);
  TextString(d.name, record, 32);
  TextString(d.text, record + 66, 64);
  pl_put32(record + 196, DWORD(d.v196));
  record[200] = BYTE(d.v200);
  pl_put32(record + 204, DWORD(d.v204));
  record[208] = BYTE(d.v208);
  pl_put16(record + 210, d.v210);
  pl_put32(record + 212, DWORD(d.v212));
  LoadStampFont(d.font, record + kStampFontOffset);
  return TRUE;
}

// The names come from string resources and are loaded anew on each call. The comparison is exact,
// and the name of default stamp 0 is not included.
BOOL store_IsBuiltinStampName(const WCHAR *name) {
  if (!name) return FALSE;
  for (int i = 1; i <= kBuiltinStamps; ++i) {
    BYTE r[kStampRecordSize];
    if (store_LoadBuiltinStamp(i, r) && RecordName(r) == name) return TRUE;
  }
  return FALSE;
}

// An existing store is opened as it is. Otherwise it is made once, from the machine template if
// there is one, else from the built-in stamps; with a template the built-in ones are not added. On
// kStampDone the caller closes the key.
WORD store_OpenStampsKey(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, HKEY *key) {
  WCHAR path[kUserKeyUnits], others[kUserKeyUnits];
  if (!key || !UserPath(printer, root, kStamps, path) || !UserPath(printer, root, kStampsOthers, others))
    return kStampNoStore;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return kStampDone;
  HKEY tmpl = nullptr;
  // As with the margins, machineRoot must bring its own trailing backslash.
  const std::u16string t = machineRoot ? std::u16string(machineRoot) + kStamps : std::u16string();
  if (machineRoot && RegOpenKeyExW(HKEY_LOCAL_MACHINE, t.c_str(), 0, KEY_READ, &tmpl) == ERROR_SUCCESS) {
    const bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                                    nullptr) == ERROR_SUCCESS &&
                    store_CopyRegistryTree(*key, tmpl);
    RegCloseKey(tmpl);
    return ok ? kStampDone : kStampNoStore;
  }
  // No template: make the store with the built-in stamps.
  HKEY o = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) !=
      ERROR_SUCCESS)
    return kStampNoStore;
  // The version goes into the Others subkey, not beside the stamps. EachStamp walks only values,
  // so neither the subkey nor its content shows up as a stamp.
  bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, others, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &o, nullptr) ==
            ERROR_SUCCESS;
  if (ok) {
    BYTE v[8];
    for (int i = 0; i < 4; ++i) pl_put16(v + 2 * i, kStampVersion[i]);
    ok = RegSetValueExW(o, kStampVersionName, 0, REG_SZ, v, sizeof v) == ERROR_SUCCESS;
    RegCloseKey(o);
  }
  for (int i = 1; ok && i <= kBuiltinStamps; ++i) {
    BYTE r[kStampRecordSize];
    // The value is named after the record's own name, the rule store_SaveStamp follows as well.
    ok = store_LoadBuiltinStamp(i, r) &&
         RegSetValueExW(*key, RecordName(r).c_str(), 0, REG_BINARY, r, kStampRecordSize) == ERROR_SUCCESS;
  }
  if (!ok) {
    // Undoes everything on failure. A half-filled key left behind would be opened as a finished
    // store by the next call, and the missing stamps would never be added.
    RegCloseKey(*key);
    *key = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, path);
    return kStampNoStore;
  }
  return kStampDone;
}

WORD store_CountStamps(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, DWORD *count) {
  HKEY key = nullptr;
  if (!count) return kStampBad;
  *count = 0;
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return kStampNoStore;
  // Counts each binary value, including built-in stamps that were copied into the store. If the
  // walk fails, *count holds the number reached so far.
  const WORD rc = EachStamp(key, [&](const WCHAR *, const BYTE *) {
    ++*count;
    return false;
  });
  RegCloseKey(key);
  return rc;
}

WORD store_FindStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name,
                     BYTE record[kStampRecordSize]) {
  if (!name) return kStampBad;
  // Built-in names are answered before the store is opened, and `record` is not filled then;
  // store_GetStamp is the call that delivers those.
  if (store_IsBuiltinStampName(name)) return kStampBuiltin;
  HKEY key = nullptr;
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return kStampNoStore;
  bool found = false;
  const WORD rc = EachStamp(key, [&](const WCHAR *, const BYTE *data) {
    if (RecordName(data) != name) return false;
    // `record` may be null when the caller only wants to know whether the stamp exists.
    if (record) memcpy(record, data, kStampRecordSize);
    return found = true;
  });
  RegCloseKey(key);
  if (rc != kStampDone) return rc;
  return found ? WORD(kStampDone) : WORD(kStampBad);
}

WORD store_SaveStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const BYTE record[kStampRecordSize]) {
  if (!record) return kStampBad;
  const std::u16string name = RecordName(record);
  HKEY key = nullptr;
  if (name.empty() || store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return kStampBad;
  DWORD count = 0;
  bool exists = false;
  // One walk finds both the number of stamps and whether the name is already in use, here compared
  // with the value name, since that is what the write below would replace.
  const WORD rc = EachStamp(key, [&](const WCHAR *valueName, const BYTE *) {
    ++count;
    exists = exists || name == valueName;
    return false;
  });
  WORD result = rc;
  if (rc == kStampDone) {
    // The limit applies to new names only: with kMaxStamps stamps stored, a new name gives
    // kStampFull while an existing one can still be overwritten.
    if (!exists && count >= kMaxStamps) result = kStampFull;
    else if (RegSetValueExW(key, name.c_str(), 0, REG_BINARY, record, kStampRecordSize) != ERROR_SUCCESS)
      result = kStampWriteFailed;
  }
  RegCloseKey(key);
  return result;
}

WORD store_DeleteStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name) {
  if (!name) return kStampBad;
  if (store_IsBuiltinStampName(name)) return kStampBuiltin;
  HKEY key = nullptr;
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return kStampNoStore;
  std::u16string valueName;
  // The match is on the name in the record, but the deletion needs the value name. The two can
  // differ, for example in values copied from a template, so the value name is taken from the
  // walk.
  const WORD rc = EachStamp(key, [&](const WCHAR *v, const BYTE *data) {
    if (RecordName(data) != name) return false;
    valueName = v;
    return true;
  });
  // Stays kStampBad when the walk succeeds but no stamp has this name.
  WORD result = kStampBad;
  if (rc != kStampDone) result = kStampDeleteFailed;
  else if (!valueName.empty())
    result = RegDeleteValueW(key, valueName.c_str()) == ERROR_SUCCESS ? kStampDone : kStampDeleteFailed;
  RegCloseKey(key);
  return result;
}

WORD store_CheckStampName(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name) {
  // A null or empty name is accepted here; store_SaveStamp is the one that rejects an empty name.
  if (!name || !name[0]) return kStampDone;
  if (store_IsBuiltinStampName(name)) return kStampNameTaken;
  HKEY key = nullptr;
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return kStampNoStore;
  DWORD type = 0, bytes = 0;
  // Only the existence of the value matters, so no data is fetched. This looks at the value name,
  // not at the name inside the record.
  const bool exists = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (exists) return kStampNameTaken;
  DWORD count = 0;
  store_CountStamps(printer, root, machineRoot, &count);
  return count >= kMaxStamps ? kStampFull : kStampDone;
}

// A null name gives default stamp 0. With builtinOnly an unknown name also ends in the default
// stamp, with kStampDone. Otherwise the store decides, and a name it lacks gives kStampBad, even a
// built-in one.
WORD store_GetStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name,
                    BYTE record[kStampRecordSize], BOOL builtinOnly) {
  if (!record) return kStampBad;
  if (!name) return store_LoadBuiltinStamp(0, record) ? WORD(kStampDone) : WORD(kStampBad);
  // Candidates are loaded straight into the caller's record, so after a failed search it holds the
  // last one tried; use it only on kStampDone.
  auto builtin = [&](bool orDefault) -> WORD {
    for (int i = 1; i <= kBuiltinStamps; ++i)
      if (store_LoadBuiltinStamp(i, record) && RecordName(record) == name) return kStampDone;
    return orDefault && store_LoadBuiltinStamp(0, record) ? WORD(kStampDone) : WORD(kStampNoStore);
  };
  if (builtinOnly) return builtin(true);
  HKEY key = nullptr;
  // When the store cannot be opened, the built-in stamps still serve by name, but without the
  // default, so an unknown name is reported as kStampNoStore.
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) return builtin(false);
  bool found = false;
  const WORD rc = EachStamp(key, [&](const WCHAR *, const BYTE *data) {
    if (RecordName(data) != name) return false;
    memcpy(record, data, kStampRecordSize);
    return found = true;
  });
  RegCloseKey(key);
  if (rc != kStampDone) return rc;
  return found ? WORD(kStampDone) : WORD(kStampBad);
}

namespace {
/* Lays `names` out as a double-zero list into `buffer` of *bytes bytes;
 * *bytes becomes the size needed.  True when it all fitted. */
bool PackNames(const std::vector<std::u16string> &names, WCHAR *buffer, DWORD *bytes) {
  // Starts at 1 for the closing zero. "AB" and "C" need 1 + 3 + 2 = 6 units, 12 bytes, laid out as
  // A B 0 C 0 0; an empty list is a single zero.
  DWORD units = 1;
  for (const auto &n : names) units += DWORD(n.size()) + 1;
  // The room must be saved first, because *bytes is overwritten with the needed size even when the
  // names do not fit.
  const DWORD room = *bytes;
  *bytes = units * sizeof(WCHAR);
  if (!buffer || room < *bytes) return false;
  WCHAR *p = buffer;
  for (const auto &n : names) {
    for (WCHAR c : n) *p++ = c;
    *p++ = 0;
  }
  *p = 0;
  return true;
}

std::vector<std::u16string> BuiltinNames() {
  std::vector<std::u16string> names;
  for (int i = 1; i <= kBuiltinStamps; ++i) {
    BYTE r[kStampRecordSize];
    if (store_LoadBuiltinStamp(i, r)) names.push_back(RecordName(r));
  }
  return names;
}
}  // namespace

WORD store_ListBuiltinStampNames(WCHAR *buffer, DWORD *count, DWORD *bytes) {
  if (!bytes) return kStampBad;
  const auto names = BuiltinNames();
  const bool fitted = PackNames(names, buffer, bytes);
  // With neither buffer nor count this is a pure size query and succeeds. A null buffer with a
  // count gives kStampNoRoom; *bytes is set, but *count is not.
  if (!buffer && !count) return kStampDone;
  if (!fitted) return kStampNoRoom;
  if (count) *count = DWORD(names.size());
  return kStampDone;
}

WORD store_ListStampNames(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WCHAR *buffer, DWORD *count,
                          DWORD *bytes) {
  if (!count || !bytes) return kStampBad;
  HKEY key = nullptr;
  std::vector<std::u16string> names;
  WORD rc = kStampDone;
  if (store_OpenStampsKey(printer, root, machineRoot, &key) != kStampDone) {
    // Without a store the built-in names are listed instead, and the result is still kStampDone.
    names = BuiltinNames();
  } else {
    rc = EachStamp(key, [&](const WCHAR *, const BYTE *data) {
      names.push_back(RecordName(data));
      // Ends the walk once kMaxStamps names are collected, so a key with more values gives a
      // shortened list.
      return names.size() >= kMaxStamps;
    });
    RegCloseKey(key);
  }
  *count = DWORD(names.size());
  // *count and *bytes are set even when the buffer is null or too small, so a caller can ask for
  // the size first; that call returns kStampNoRoom. A failed walk is reported only if the names
  // read so far fitted.
  return PackNames(names, buffer, bytes) ? rc : WORD(kStampNoRoom);
}

WORD store_CompareStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot,
                        const BYTE record[kStampRecordSize]) {
  if (!record) return kStampBad;
  BYTE stored[kStampRecordSize];
  const std::u16string name = RecordName(record);
  // kStampAbsent covers an empty name as well as any failure to get the stored stamp, including a
  // store that cannot be opened.
  if (name.empty() || store_GetStamp(printer, root, machineRoot, name.c_str(), stored, FALSE) != kStampDone)
    return kStampAbsent;
  const BYTE *a = record + kStampFontOffset, *b = stored + kStampFontOffset;
  // Texts are compared up to their zero, so leftover units behind it do not matter. The numeric
  // fields are compared as raw bytes. In the font, lfQuality is left out: bytes 0 to 25 are
  // compared, byte 26 is skipped, byte 27 follows, and the face name from 28 is compared as text.
  const bool same = FieldText(record + kStampTextOffset, kStampTextUnits) ==
                        FieldText(stored + kStampTextOffset, kStampTextUnits) &&
                    memcmp(record + kStampFieldsOffset, stored + kStampFieldsOffset,
                           kStampFontOffset - kStampFieldsOffset) == 0 &&
                    memcmp(a, b, kLogFontQualityOffset) == 0 &&
                    memcmp(a + kLogFontQualityOffset + 1, b + kLogFontQualityOffset + 1,
                           kLogFontFaceOffset - kLogFontQualityOffset - 1) == 0 &&
                    FieldText(a + kLogFontFaceOffset, 32) == FieldText(b + kLogFontFaceOffset, 32);
  return same ? WORD(kStampDone) : WORD(kStampDiffers);
}

BOOL store_LoadDefaultStampFont(LOGFONTW *font) {
  if (!font) return FALSE;
  // LoadStampFont writes by byte offset, so the font is built in a byte buffer and then copied
  // over the whole LOGFONTW, replacing all its former content.
  BYTE f[kLogFontSize];
  LoadStampFont(kStampFontDescriptor, f);
  memcpy(font, f, kLogFontSize);
  return TRUE;
}

}  // namespace pdrv
