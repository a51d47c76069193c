/*
 * value_list.cpp - value lists of the settings pages: the record and its
 * accessors, the header, the entry texts of the built-in handlers, the
 * check of an option picture and the texts of paper entries.
 */
#include "value_list.h"

#include <string.h>

#include <vector>

#include "gdi32.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/le.h"
#include "text_format.h"
#include "units.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* Room of the per-thread entry buffers, in UTF-16 units with the NUL. */
constexpr int kEntryTextRoom = 256;
/* Room of a loaded resource string and of the parts of a paper text. */
constexpr int kStringRoom = 256;
/* Resource strings of the texts. */
constexpr UINT kIdsNoStamp = 426;       /* entry 0 of the stamp list        */
constexpr UINT kIdsPaperSeparator = 2009; /* between a paper's name and size */
constexpr UINT kIdsSizeMm = 703;        /* size format, millimetres         */
constexpr UINT kIdsSizeInch = 9247;     /* size format, inches              */
constexpr UINT kIdsDecimal = 9241;      /* the decimal separator            */
/* Value of the user-size entry of a paper list. */
constexpr INT_PTR kUserSizeValue = 256;
/* The control kind whose string lists do not own their values. */
constexpr WORD kKindSharedValues = 6;

WCHAR *Dup(const WCHAR *s) {
  if (!s) return nullptr;
  size_t n = (size_t)lstrlenW(s);
  auto *d = (WCHAR *)GlobalAlloc(GMEM_FIXED, (n + 1) * sizeof(WCHAR));
  if (d) memcpy(d, s, (n + 1) * sizeof(WCHAR));
  return d;
}

/* The buffers vlist_LoadEntryText hands out: one pair per thread, so two
 * threads filling lists never see each other's texts. */
struct EntryBuffers {
  WCHAR text[kEntryTextRoom];  /* the entry's text        */
  union {
    WCHAR text[kEntryTextRoom]; /* a type-6 value           */
    BYTE bytes[92];             /* a number or a LOGFONTW  */
  } value;                      /* the entry's value       */
};
thread_local EntryBuffers t_entry;


/* One side of a paper size as text, by the units. */
void SideText(HMODULE module, WORD tenthMm, const VlistUnits &units, WCHAR *out, int room) {
  if (units.system == 0) {
    _snwprintf(out, size_t(room), u"%u", unsigned(tenthMm / 10));
  } else {
    WCHAR sep[kStringRoom];
    txt_LoadString(module, kIdsDecimal, sep, kStringRoom);
    sep[1] = 0;  // one character
    WORD whole = 0, fraction = 0;
    util_SplitHundredths(units.fraction != 0, WORD(util_TenthMmToHundredthInch(tenthMm)), &whole, &fraction);
    _snwprintf(out, size_t(room), units.fraction ? u"%u%s%u" : u"%u%s%02u", unsigned(whole), sep,
               unsigned(fraction));
  }
  out[room - 1] = 0;
}

/* Reads a number item through the item access; false on failure. */

}  // namespace

/* ---- Record and accessors ---- */

ValueList *vlist_New(void) {
  auto *list = (ValueList *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(ValueList));
  if (list) list->count = -1;
  return list;
}

WORD vlist_GetKind(const ValueList *list) { return list ? list->controlKind : 0; }

int vlist_SetKind(ValueList *list, WORD kind) {
  if (!list) return 0;
  list->controlKind = kind;
  return 1;
}

INT32 vlist_GetCount(const ValueList *list) { return list ? list->count : -1; }

ValueListEntry *vlist_GetEntry(const ValueList *list, INT32 n) {
  if (!list || !list->entries || n < 0 || n >= list->count) return nullptr;
  return &list->entries[n];
}

ValueListEntry *vlist_GetEntryAt(const ValueList *list, INT32 n) { return vlist_GetEntry(list, n); }

const WCHAR *vlist_GetEntryText(const ValueList *list, INT32 n) {
  ValueListEntry *e = vlist_GetEntry(list, n);
  return e ? e->text : nullptr;
}

HICON vlist_GetEntryIcon(const ValueList *list, INT32 n) {
  ValueListEntry *e = vlist_GetEntry(list, n);
  return e ? e->icon : nullptr;
}

HPALETTE vlist_GetEntryPalette(const ValueList *list, INT32 n) {
  ValueListEntry *e = vlist_GetEntry(list, n);
  return e ? e->palette : nullptr;
}

ValueListEntry *vlist_FindEntryByText(const ValueList *list, const WCHAR *text) {
  if (!list || !text || !list->entries) return nullptr;
  size_t n = (size_t)lstrlenW(text);
  for (INT32 k = 0; k < list->count; ++k) {
    const WCHAR *t = list->entries[k].text;
    if (!t) continue;
    size_t i = 0;
    while (i < n && t[i] == text[i]) ++i;
    if (i == n) return &list->entries[k];
  }
  return nullptr;
}

int vlist_SetEntryCount(ValueList *list, INT32 count) {
  if (!list || list->entries || count < 0) return 0;
  if (count > 0) {
    list->entries = (ValueListEntry *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size_t(count) * sizeof(ValueListEntry));
    if (!list->entries) return 0;
  }
  list->count = count;
  return 1;
}

/*
 * vlist_Free: the list releases everything its entries hold: texts,
 * values, icons and palettes.
 */
int vlist_Free(ValueList *list) {
  if (!list) return 0;
  GlobalFree(list->text);
  if (list->entries) {
    bool ownValues = list->valueType == 6 && list->controlKind != kKindSharedValues;
    for (INT32 k = 0; k < list->count; ++k) {
      GlobalFree(list->entries[k].text);
      if (list->entries[k].icon) DestroyIcon(list->entries[k].icon);
      if (list->entries[k].palette) DeleteObject(list->entries[k].palette);
      if (ownValues && list->entries[k].value) GlobalFree((HGLOBAL)list->entries[k].value);
    }
    GlobalFree(list->entries);
  }
  GlobalFree(list);
  return 1;
}

/* ---- Header and entries ---- */

int vlist_FillHeader(DriverContext *context, WORD ddmid, const void *argument, ValueList *list,
                     const VlistHandlerRow *row, const void *value, VlistEntryRecord *record) {
  (void)value;
  if (!context || !list) return 0;
  const VlistHandlerSpec *spec = row ? row->spec : nullptr;
  if (spec && (spec->flags & kHandlerOwnList)) {
    if (!spec->callback || !record) return 0;
    record->list = list;
    record->argument = argument;
    int r = spec->callback(context, 4, ddmid, record);
    if (r != 1) return r;
    list->ddmid = ddmid;
    return 1;
  }
  BYTE kind = 0;
  WORD options = 0;
  const WCHAR *name = nullptr;
  DddNode *node = nullptr;
  int error = 0;
  int r = dctx_FindItem(context, ddmid, &kind, &options, &name, &node, &error);
  if (r != 1) return r;
  WCHAR *copy = name ? Dup(name) : nullptr;
  dctx_FreeNode(node);
  if (name && !copy) return 0;
  list->ddmid = ddmid;
  list->controlKind = kind;
  list->count = options;
  GlobalFree(list->text);
  list->text = copy;
  return 1;
}

int vlist_LoadEntryText(UINT stringId, const WCHAR *text, const void *value, WORD type, VlistEntryRecord *record) {
  if (!record) return 0;
  EntryBuffers &b = t_entry;
  memset(&b.value, 0, sizeof(b.value));
  if (value) {
    if (type == 6) {
      lstrcpynW(b.value.text, (const WCHAR *)value, kEntryTextRoom);
    } else {
      INT32 size = ddm_GetValueSize(value, type, -1);
      if (size > 0 && size <= (INT32)sizeof(b.value.bytes)) memcpy(b.value.bytes, value, size_t(size));
    }
  }
  record->type = type;
  record->value = value ? (const void *)&b.value : nullptr;
  if (stringId != 0) {
    record->text = txt_LoadString(record->module, stringId + UINT(record->n), b.text, kEntryTextRoom) ? b.text : nullptr;
  } else if (text) {
    lstrcpynW(b.text, text, kEntryTextRoom);
    record->text = b.text;
  } else {
    record->text = nullptr;
  }
  return 1;
}

/* Item 298: entry 0 the "no stamp" string, entry n the n-th stamp name. */
int vlist_StampNameEntries(DriverContext *, WORD operation, WORD, void *argument) {
  auto *rec = (VlistEntryRecord *)argument;
  if (!rec || !rec->argument) return 0;
  const auto *arg = (const VlistArgument *)rec->argument;
  if (operation == 4) {
    if (!rec->list) return 0;
    rec->list->controlKind = 2;
    rec->list->count = INT32(arg->count) + 1;
    return 1;
  }
  if (operation != 8 || rec->n < 0) return 0;
  if (rec->n == 0) {
    WCHAR none[kStringRoom];
    if (!txt_LoadString(rec->module, kIdsNoStamp, none, kStringRoom)) return 0;
    return vlist_LoadEntryText(0, none, u"", 6, rec);
  }
  const WCHAR *s = (const WCHAR *)arg->data;
  for (INT32 k = 1; s && *s; ++k) {
    if (k == rec->n) return vlist_LoadEntryText(0, s, s, 6, rec);
    s += lstrlenW(s) + 1;
  }
  return 0;
}

/* Item 305: entry n the n-th string of the array. */
int vlist_StringArrayEntries(DriverContext *, WORD operation, WORD, void *argument) {
  auto *rec = (VlistEntryRecord *)argument;
  if (!rec || !rec->argument) return 0;
  const auto *arg = (const VlistArgument *)rec->argument;
  if (operation == 4) {
    if (!rec->list || arg->count == 0) return 0;
    rec->list->controlKind = 2;
    rec->list->count = arg->count;
    return 1;
  }
  if (operation != 8 || rec->n < 0 || rec->n >= arg->count || !arg->data) return 0;
  const WCHAR *s = ((const WCHAR *const *)arg->data)[rec->n];
  if (!s) return 0;
  return vlist_LoadEntryText(0, s, s, 6, rec);
}

/* ---- Pictures ---- */

int vlist_CheckDib(const BYTE *dib, DWORD length, DibLayout *layout) {
  if (!dib || !layout || length < 12) return 0;
  DibLayout l{};
  l.headerSize = pl_get32(dib);
  LONG fullHeight = 0;
  DWORD used = 0;
  if (l.headerSize == 12) {
    l.width = LONG(pl_get16(dib + 4));
    fullHeight = LONG(pl_get16(dib + 6));
    l.bitCount = pl_get16(dib + 10);
  } else if (l.headerSize == 40) {
    if (length < 40) return 0;
    l.width = LONG(pl_get32(dib + 4));
    fullHeight = LONG(pl_get32(dib + 8));
    l.bitCount = pl_get16(dib + 14);
    used = pl_get32(dib + 32);
  } else {
    return 0;
  }
  l.height = fullHeight / 2;
  /* The mask is one 32-bit word per row: at most 32 x 32 pixels. */
  if (l.width < 1 || l.width > 32 || l.height < 1 || l.height > 32) return 0;
  switch (l.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 0;
  }
  DWORD byRule = l.bitCount == 1 ? 2 : l.bitCount == 4 ? 16 : l.bitCount == 8 ? 256 : 0;
  l.colours = used ? used : byRule;
  if (l.colours > 256) return 0;
  DWORD entry = l.headerSize == 12 ? 3 : 4;
  UINT64 bits = UINT64(l.headerSize) + UINT64(l.colours) * entry;
  l.rowBytes = (DWORD(l.width) * l.bitCount + 31) / 32 * 4;
  UINT64 mask = bits + UINT64(l.rowBytes) * DWORD(l.height);
  UINT64 end = mask + UINT64(4) * DWORD(l.height);
  if (end > length) return 0;
  l.bitsOffset = DWORD(bits);
  l.maskOffset = DWORD(mask);
  *layout = l;
  return 1;
}

int vlist_CreateIconFromDib(HMODULE module, const BYTE *dib, DWORD length, HICON *icon, HPALETTE *palette) {
  if (icon) *icon = nullptr;
  if (palette) *palette = nullptr;
  DibLayout l{};
  if (!icon || !vlist_CheckDib(dib, length, &l)) return 0;
  /* A DIB of our own with an info header of the colour image alone
   * (height halved) and its colour table as RGBQUADs: the caller's bytes
   * stay as they are. */
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + size_t(l.colours ? l.colours : 1) * sizeof(RGBQUAD), 0);
  auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
  bmi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), l.width, l.height, 1, l.bitCount, BI_RGB, 0, 0, 0,
                                    l.colours, 0};
  const DWORD entry = l.headerSize == 12 ? 3 : 4;
  for (DWORD i = 0; i < l.colours; ++i) {
    const BYTE *c = dib + l.headerSize + i * entry;
    bmi->bmiColors[i] = RGBQUAD{c[0], c[1], c[2], 0};
  }
  /* The screen's DC: its compatible bitmaps have the display's format (a
   * fresh memory DC would make monochrome ones). */
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 0;
  HPALETTE pal = nullptr, oldPal = nullptr;
  if (l.colours == 256) {
    std::vector<BYTE> lp(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(lp.data());
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    for (DWORD i = 0; i < 256; ++i)
      log->palPalEntry[i] = PALETTEENTRY{bmi->bmiColors[i].rgbRed, bmi->bmiColors[i].rgbGreen,
                                         bmi->bmiColors[i].rgbBlue, 0};
    pal = CreatePalette(log);
    if (!pal) {
      DeleteDC(dc);
      return 0;
    }
    oldPal = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    if (palette) *palette = pal;
  }
  int ok = 0;
  HBITMAP bm = CreateCompatibleBitmap(dc, l.width, l.height);
  BITMAP b{};
  if (bm && SetDIBits(dc, bm, 0, UINT(l.height), dib + l.bitsOffset, bmi, DIB_RGB_COLORS) == l.height &&
      GetObjectW(bm, sizeof b, &b) == int(sizeof b)) {
    std::vector<BYTE> xorBits(size_t(b.bmWidthBytes) * size_t(b.bmHeight));
    /* The AND image: one 32-bit mask word per row, bottom-up to top-down,
     * each row cut to the icon's WORD-aligned mask row. */
    const DWORD maskRow = DWORD(l.width + 15) / 16 * 2;
    std::vector<BYTE> andBits(size_t(maskRow) * size_t(l.height));
    for (LONG y = 0; y < l.height; ++y)
      memcpy(&andBits[size_t(y) * maskRow], dib + l.maskOffset + size_t(l.height - 1 - y) * 4, maskRow);
    if (GetBitmapBits(bm, LONG(xorBits.size()), xorBits.data()) == LONG(xorBits.size())) {
      *icon = CreateIcon(module, b.bmWidth, b.bmHeight, BYTE(b.bmPlanes), BYTE(b.bmBitsPixel), andBits.data(),
                         xorBits.data());
      ok = *icon != nullptr;
    }
  }
  if (bm) DeleteObject(bm);
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  DeleteDC(dc);
  return ok;
}

/* ---- Paper texts ---- */

WCHAR *vlist_FormatPaperText(HMODULE module, const DEVMODEW *settings, const BYTE *printerData,
                             const VlistPaper *paper, const VlistUnits *units) {
  (void)settings;
  (void)printerData;
  if (!paper || !units) return nullptr;
  WCHAR width[kStringRoom], length[kStringRoom], sep[kStringRoom], format[kStringRoom], size[kStringRoom];
  SideText(module, paper->width, *units, width, kStringRoom);
  SideText(module, paper->length, *units, length, kStringRoom);
  if (!txt_LoadString(module, kIdsPaperSeparator, sep, kStringRoom) ||
      !txt_LoadString(module, units->system ? kIdsSizeInch : kIdsSizeMm, format, kStringRoom))
    return nullptr;
  const WCHAR *sides[2] = {width, length};
  if (!txt_ApplyFormat(format, sides, 2, size, kStringRoom)) return nullptr;
  const WCHAR *name = paper->name ? paper->name : u"";
  size_t a = (size_t)lstrlenW(name), b = (size_t)lstrlenW(sep), c = (size_t)lstrlenW(size);
  auto *out = (WCHAR *)GlobalAlloc(GMEM_FIXED, (a + b + c + 1) * sizeof(WCHAR));
  if (!out) return nullptr;
  memcpy(out, name, a * sizeof(WCHAR));
  memcpy(out + a, sep, b * sizeof(WCHAR));
  memcpy(out + a + b, size, c * sizeof(WCHAR));
  out[a + b + c] = 0;
  return out;
}

int vlist_SetCustomPaperText(HMODULE module, ValueList *list, const DEVMODEW *settings, const BYTE *printerData,
                             const VlistUnits *units) {
  if (!list || !units) return 0;
  ValueListEntry *entry = nullptr;
  for (INT32 k = 0; list->entries && k < list->count && !entry; ++k)
    if (list->entries[k].value == kUserSizeValue) entry = &list->entries[k];
  if (!entry) return 1;
  UINT32 w = 0, l = 0;
  if (!ddm_ReadItemNumber(1863, settings, printerData, &w) || !ddm_ReadItemNumber(1864, settings, printerData, &l))
    return 0;
  VlistPaper paper{WORD(kUserSizeValue), WORD(w), WORD(l), entry->text};
  WCHAR *text = vlist_FormatPaperText(module, settings, printerData, &paper, units);
  if (!text) return 0;
  GlobalFree(entry->text);
  entry->text = text;
  return 1;
}

}  // namespace pdrv
