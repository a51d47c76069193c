/*
 * value_list.h - value lists: what a settings page shows for one item.
 *
 * A ValueList holds the item's name, its control kind, the value type of
 * its entries and one entry per choice (value, text, icon, palette).  It
 * is filled either from the item's options in the description file or
 * by the item's handler, which describes its own list (operation 4) and
 * gives its entries (operation 8) through a VlistEntryRecord.  Paper
 * entries that show a size get their texts here too.
 *
 * Everything a list holds is its own (GlobalAlloc'd) and goes with
 * vlist_Free.
 */
#ifndef PDRV_VALUE_LIST_H
#define PDRV_VALUE_LIST_H

#include <stddef.h>

#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* One choice of a list. */
struct ValueListEntry {
  INT_PTR value;    /* the number, or (type 6) an owned WCHAR* */
  WCHAR *text;      /* owned text, or null                     */
  HICON icon;       /* owned icon, or null                     */
  HPALETTE palette; /* owned palette, or null                  */
};

/* The list of one item. */
struct ValueList {
  WORD ddmid;              /* the item                                  */
  WCHAR *text;             /* owned name of the item                    */
  WORD controlKind;        /* kind of control                           */
  WORD valueType;          /* ItemValueType of the entries              */
  INT32 count;             /* number of entries; -1 none                */
  ValueListEntry *entries; /* owned array of `count` entries, or null   */
};

#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(ValueListEntry) == 32);
#endif

/* What a handler's entry callback is handed (operations 4 and 8). */
struct VlistEntryRecord {
  HMODULE module;        /* module of the resource strings            */
  ValueList *list;       /* the list being filled                     */
  const void *argument;  /* the item's argument (VlistArgument), or null */
  INT32 n;               /* operation 8: the entry asked (0-based)    */
  const WCHAR *text;     /* out: the entry's text (may be null)       */
  const void *value;     /* out: the entry's value (type 6: the text) */
  WORD type;             /* out: the value's type                     */
};

/* The argument of the handlers of items 298 and 305. */
struct VlistArgument {
  WORD count;        /* 298: stamp names; 305: strings            */
  const void *data;  /* 298: a double-NUL list; 305: WCHAR *[count] */
};

/* A handler of the item handler table: called as (context, operation,
 * DDMID, argument); nonzero for success. */
using VlistCallback = int (*)(DriverContext *context, WORD operation, WORD ddmid, void *argument);
inline constexpr BYTE kHandlerOwnList = 4;    /* describes its own list (operation 4) */
inline constexpr BYTE kHandlerEntries = 8;    /* gives the entries (operation 8)       */
/* A handler spec of the item handler table. */
struct VlistHandlerSpec {
  const void *fixedDefault; /* fixed default record, or null */
  VlistCallback callback;   /* callback, or null             */
  BYTE flags;               /* kHandler* bits, and others    */
};
/* A handler row: the item and its spec (null: the description file). */
struct VlistHandlerRow {
  WORD ddmid;                   /* the item     */
  WORD reserved;                /* unused       */
  const VlistHandlerSpec *spec; /* spec or null */
};

/* ---- Record and accessors ---- */

/* vlist_New: an empty list (count -1), null when out of memory. */
ValueList *vlist_New(void);
/* vlist_GetKind: the control kind (0 without a list); vlist_SetKind: 1,
 * 0 without a list. */
WORD vlist_GetKind(const ValueList *list);
int vlist_SetKind(ValueList *list, WORD kind);
/* vlist_GetCount: the entry count, -1 without a list. */
INT32 vlist_GetCount(const ValueList *list);
/* Entry n (0-based), or null for n < 0, n >= count or no entries. */
ValueListEntry *vlist_GetEntry(const ValueList *list, INT32 n);
ValueListEntry *vlist_GetEntryAt(const ValueList *list, INT32 n);
const WCHAR *vlist_GetEntryText(const ValueList *list, INT32 n);
HICON vlist_GetEntryIcon(const ValueList *list, INT32 n);
HPALETTE vlist_GetEntryPalette(const ValueList *list, INT32 n);
/* vlist_FindEntryByText: the first entry whose text begins with `text`
 * (compared over text's length, exactly); null when none or on null. */
ValueListEntry *vlist_FindEntryByText(const ValueList *list, const WCHAR *text);
/* vlist_SetEntryCount: gives the list `count` zeroed entries (count 0:
 * none); 1, 0 out of memory or a list that already has entries. */
int vlist_SetEntryCount(ValueList *list, INT32 count);
/* vlist_Free: releases the item text, every entry's text, value (string
 * lists of a control kind other than 6) and the entries, then the list.
 * 1, or 0 without a list. */
int vlist_Free(ValueList *list);

/* ---- Header and entries ---- */

/* vlist_FillHeader: fills DDMID, text, control kind and count of a new
 * list: through the handler (operation 4, argument `record`) when its
 * spec has kHandlerOwnList, else from the item node of the description
 * file (its text copied).  1, or the handler's or dctx_FindItem's
 * failure answer (0); null context or list 0.  `value` is not used. */
int vlist_FillHeader(DriverContext *context, WORD ddmid, const void *argument, ValueList *list,
                     const VlistHandlerRow *row, const void *value, VlistEntryRecord *record);
/* vlist_LoadEntryText: sets the record's value, type and text: with a
 * string id, resource string (id + record->n) of record->module (null
 * text when it is missing), else a copy of `text`.  Text and value are
 * copied into buffers of the calling thread, valid until its next call
 * (texts are cut at 255 units).  1, 0 for a null record. */
int vlist_LoadEntryText(UINT stringId, const WCHAR *text, const void *value, WORD type, VlistEntryRecord *record);
/* Entry callbacks of the built-in handlers of items 298 (stamp names,
 * preceded by resource string 426) and 305 (an array of strings). */
int vlist_StampNameEntries(DriverContext *context, WORD operation, WORD ddmid, void *argument);
int vlist_StringArrayEntries(DriverContext *context, WORD operation, WORD ddmid, void *argument);

/* ---- Pictures ---- */

/* Where the parts of a packed icon DIB lie (byte offsets in the DIB). */
struct DibLayout {
  LONG width;        /* pixels                              */
  LONG height;       /* rows of the colour image (half)     */
  WORD bitCount;     /* bits per pixel                      */
  DWORD colours;     /* colour-table entries                */
  DWORD headerSize;  /* 12 or 40                            */
  DWORD bitsOffset;  /* colour bits                         */
  DWORD maskOffset;  /* AND mask                            */
  DWORD rowBytes;    /* bytes of one colour row             */
};
/* vlist_CheckDib: checks a packed icon DIB of `length` bytes (its height
 * counting colour image and mask) and describes it.  Refuses (0) a
 * header other than 12 or 40 bytes, a width or colour height outside
 * 1-32, bit counts other than 1, 4, 8, 16, 24, 32, and any header,
 * colour table, bits or mask that does not lie within `length`. */
int vlist_CheckDib(const BYTE *dib, DWORD length, DibLayout *layout);
/* vlist_CreateIconFromDib: an icon owned by `module` from a packed icon
 * DIB of `length` bytes (the picture blob's), checked by vlist_CheckDib
 * first; and, for a 256-colour picture, a palette of its colour table
 * (returned even when the icon then fails).  Works on its own copy: the
 * DIB is not changed.  1 on success, 0 with no icon. */
int vlist_CreateIconFromDib(HMODULE module, const BYTE *dib, DWORD length, HICON *icon, HPALETTE *palette);

/* ---- Paper texts ---- */

/* A paper for the paper texts. */
struct VlistPaper {
  WORD code;          /* paper code          */
  WORD width;         /* 0.1 mm              */
  WORD length;        /* 0.1 mm              */
  const WCHAR *name;  /* name (null: empty)  */
};
/* The units of the paper texts. */
struct VlistUnits {
  INT32 system;   /* 0 millimetres, else inches                 */
  INT32 fraction; /* inches: nonzero one fraction digit, else two */
};
/* vlist_FormatPaperText: a new GlobalAlloc'd text: the name, resource
 * string 2009 and the size in format 9247 (inches) or 703 (millimetres)
 * of `module`; null when a string is missing, memory runs out or an
 * argument is null.  The formats' %s take the width and length texts;
 * no other directive of a format is honoured. */
WCHAR *vlist_FormatPaperText(HMODULE module, const DEVMODEW *settings, const BYTE *printerData,
                             const VlistPaper *paper, const VlistUnits *units);
/* vlist_SetCustomPaperText: appends the user size (items 1863, 1864) to
 * the text of the first entry of value 256 (none: 1 unchanged).  1, 0 on
 * a failed read or text (the old text kept). */
int vlist_SetCustomPaperText(HMODULE module, ValueList *list, const DEVMODEW *settings, const BYTE *printerData,
                             const VlistUnits *units);

}  // namespace pdrv

#endif /* PDRV_VALUE_LIST_H */
