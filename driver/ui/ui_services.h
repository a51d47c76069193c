/*
 * ui_services.h - the window-free services of the settings pages that
 * the settings model and the driver core call: the pages' counted list
 * (UiList), the fax destination record, value conversions between the
 * stored and the shown form of an item, text conversions and the small
 * text helpers, and the dialog's session lookup with its unit flags.
 *
 * Everything allocated here comes from GlobalAlloc; the caller frees it
 * with GlobalFree unless a function says otherwise.
 */
#ifndef PDRV_UI_SERVICES_H
#define PDRV_UI_SERVICES_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* ---- UiList ---- */

/* One entry of a UiList (the list owns it, not its data). */
struct UiListEntry {
  UINT64 key1;        /* first key                 */
  UINT64 key2;        /* second key                */
  UiListEntry *next;  /* the entry after it        */
  void *data;         /* the caller's data pointer */
};
/* A counted singly linked list, newest entry at the head. */
struct UiList {
  DWORD count;        /* entries          */
  UiListEntry *head;  /* newest, or null  */
};
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(UiListEntry) == 32);
#endif

/* ulist_Create: an empty list, null when memory is short. */
UiList *ulist_Create(void);
/* ulist_Destroy: frees every entry and the list, clears *list; 0 for a
 * null address, else 1.  The data pointers are not freed. */
int ulist_Destroy(UiList **list);
/* ulist_Add: pushes an entry at the head; 1, 0 for a null list or data
 * or no memory. */
int ulist_Add(UiList *list, UINT64 key1, UINT64 key2, void *data);
/* ulist_First: the head's data and, in *link, the entry after it; null
 * (link untouched) for a null or empty list. */
void *ulist_First(const UiList *list, UiListEntry **link);
/* ulist_Next: the data of the entry at `entry` and, in *link, the one
 * after it; null for a null entry. */
void *ulist_Next(const UiListEntry *entry, UiListEntry **link);
/* ulist_Count: the count, -1 for a null list. */
LONG ulist_Count(const UiList *list);

/* ---- The fax destination record of the settings pages ---- */

inline constexpr int kFaxFirstListUnits = 41;   /* first list text, units  */
inline constexpr int kFaxSecondListUnits = 671; /* second list text, units */
struct FaxDestinationSet {
  WCHAR firstList[kFaxFirstListUnits];   /* first list text                     */
  WCHAR secondList[kFaxSecondListUnits]; /* second list text                    */
  UiList *destinations;                  /* entries carry 742-byte destinations */
};
static_assert(offsetof(FaxDestinationSet, secondList) == 82);
static_assert(offsetof(FaxDestinationSet, destinations) == 1424);
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(FaxDestinationSet) == 1432);
#else
static_assert(sizeof(FaxDestinationSet) == 1428);
#endif

/* ---- Values ---- */

/* uik_ConvertItemValue: direction 1 shown -> stored, any other stored ->
 * shown.  Items 268, 269, 311, 324, 1856 in tenths (x 10 / truncating
 * / 10; 1856 to stored clamped by type 3 or 2); items 392-403 as
 * power-of-two codes.  The input is read as a signed 32-bit value for
 * 392-403 and 1856, as a signed 16-bit value for the others.  1 for these
 * items; 0 for others, whose value (read as its type's width) is copied.
 * 0 and nothing written for null pointers. */
int uik_ConvertItemValue(int direction, WORD ddmid, WORD type, const void *value, INT32 *converted);
/* uik_ItemValueToInches: 0.1 mm to 0.01 inch; items 268, 269 and 324
 * clamped to -19..19. */
LONG uik_ItemValueToInches(LONG tenthMm, WORD ddmid);

/* ---- Texts ---- */

/* uik_WideToAnsi / uik_AnsiToWide: a new text in the ANSI code page (or
 * from it) and its length without the terminator; 1, 0 on a null text
 * or output, a failed conversion or no memory. */
int uik_WideToAnsi(const WCHAR *text, char **out, INT32 *length);
int uik_AnsiToWide(const char *text, WCHAR **out, INT32 *length);
/* uik_StripParenthesis: mode 0 cuts the text before its last '('; mode 2
 * removes the part from the last '(' through the last ')' after it.
 * Other modes, or a text without the marks, stay unchanged. */
void uik_StripParenthesis(WCHAR *text, int mode);
/* uik_ExtractBetween: a new text of what lies after the first `start`
 * up to the last `end` after it ("()" gives the empty text); 1, 0 for a
 * text of one character or none, no start or end mark, or no memory. */
int uik_ExtractBetween(WCHAR **out, INT32 *length, const WCHAR *text, WCHAR start, WCHAR end);

/* ---- Dialog session ---- */

/* The property sheet's session record (made by the sheet code). */
struct UiSession;
/* uik_GetDialogSession: the session a page keeps in its dialog window,
 * or null when the window has none (no page keeps one yet). */
UiSession *uik_GetDialogSession(HWND window);
/* uisess_GetUnitFlags: *inch 1 when lengths are shown in inches, *oneDecimal
 * 1 when they are shown with one decimal; 1, or 0 for a null session or
 * output. */
int uisess_GetUnitFlags(const UiSession *session, DWORD *inch, DWORD *oneDecimal);

}  // namespace pdrv

#endif /* PDRV_UI_SERVICES_H */
