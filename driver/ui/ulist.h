/*
 * ulist.h - UiList, the small counted list behind every keyed store of
 * the settings pages: entries pushed at the head, each with two 64-bit
 * keys and a data pointer that the list does not own.  A second key of
 * 0xFFFF in a lookup matches any stored second key.
 */
#ifndef PDRV_UI_ULIST_H
#define PDRV_UI_ULIST_H

#include "wintypes.h"

namespace pdrv {

struct UiListEntry {
  ULONGLONG key1;     /* first key                  */
  ULONGLONG key2;     /* second key                 */
  UiListEntry *next;  /* the older entry            */
  void *data;         /* the entry's data, not owned */
};
struct UiList {
  LONG count;         /* entries                    */
  UiListEntry *head;  /* the newest entry           */
};

inline constexpr ULONGLONG kAnyKey2 = 0xFFFF; /* second key matching any */

UiList *ulist_Create();
/* Pushes at the head; 0 for a null list, null data or no memory. */
BOOL ulist_Add(UiList *list, ULONGLONG key1, ULONGLONG key2, void *data);
/* First entry from the head with those keys; *previous the entry before it. */
UiListEntry *ulist_Find(UiList *list, ULONGLONG key1, ULONGLONG key2, UiListEntry **previous);
BOOL ulist_Remove(UiList *list, ULONGLONG key1, ULONGLONG key2);
/* Frees the entries and the header and clears *list; 0 for a null address. */
BOOL ulist_Destroy(UiList **list);
/* The head's data and *next its link; null at the end. */
void *ulist_First(UiList *list, UiListEntry **next);
/* The data of `entry` and *next its link; null at the end. */
void *ulist_Next(UiListEntry *entry, UiListEntry **next);
LONG ulist_Count(const UiList *list);
/* The entry at insertion index `index` (0 the oldest). */
UiListEntry *ulist_GetAt(UiList *list, LONG index);
BOOL ulist_RemoveAt(UiList *list, LONG index);

}  // namespace pdrv

#endif /* PDRV_UI_ULIST_H */
