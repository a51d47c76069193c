/*
 * ulist.cpp - UiList (ulist.h).
 */
#include "ulist.h"

#include "kernel32.h"

namespace pdrv {

UiList *ulist_Create() { return static_cast<UiList *>(GlobalAlloc(GPTR, sizeof(UiList))); }

BOOL ulist_Add(UiList *list, ULONGLONG key1, ULONGLONG key2, void *data) {
  if (!list || !data) return FALSE;
  UiListEntry *e = static_cast<UiListEntry *>(GlobalAlloc(GPTR, sizeof(UiListEntry)));
  if (!e) return FALSE;
  *e = UiListEntry{key1, key2, list->head, data};
  list->head = e;
  ++list->count;
  return TRUE;
}

UiListEntry *ulist_Find(UiList *list, ULONGLONG key1, ULONGLONG key2, UiListEntry **previous) {
  if (previous) *previous = nullptr;
  if (!list) return nullptr;
  UiListEntry *prev = nullptr;
  for (UiListEntry *e = list->head; e; prev = e, e = e->next)
    if (e->key1 == key1 && (key2 == kAnyKey2 || e->key2 == key2)) {
      if (previous) *previous = prev;
      return e;
    }
  return nullptr;
}

BOOL ulist_Remove(UiList *list, ULONGLONG key1, ULONGLONG key2) {
  UiListEntry *prev = nullptr;
  UiListEntry *e = ulist_Find(list, key1, key2, &prev);
  if (!e) return FALSE;
  (prev ? prev->next : list->head) = e->next;
  GlobalFree(e);
  --list->count;
  return TRUE;
}

BOOL ulist_Destroy(UiList **list) {
  if (!list) return FALSE;
  if (*list) {
    for (UiListEntry *e = (*list)->head; e;) {
      UiListEntry *next = e->next;
      GlobalFree(e);
      e = next;
    }
    GlobalFree(*list);
    *list = nullptr;
  }
  return TRUE;
}

void *ulist_First(UiList *list, UiListEntry **next) {
  if (next) *next = nullptr;
  if (!list || !list->head) return nullptr;
  return ulist_Next(list->head, next);
}

void *ulist_Next(UiListEntry *entry, UiListEntry **next) {
  if (next) *next = entry ? entry->next : nullptr;
  return entry ? entry->data : nullptr;
}

LONG ulist_Count(const UiList *list) { return list ? list->count : -1; }

UiListEntry *ulist_GetAt(UiList *list, LONG index) {
  if (!list || list->count < 0 || index < 0 || index >= list->count) return nullptr;
  // The head is the newest: insertion index count - 1.
  UiListEntry *e = list->head;
  for (LONG i = list->count - 1; e && i > index; --i) e = e->next;
  return e;
}

BOOL ulist_RemoveAt(UiList *list, LONG index) {
  UiListEntry *e = ulist_GetAt(list, index);
  if (!e) return FALSE;
  UiListEntry *prev = nullptr;
  for (UiListEntry *p = list->head; p && p != e; p = p->next) prev = p;
  (prev ? prev->next : list->head) = e->next;
  GlobalFree(e);
  --list->count;
  return TRUE;
}

}  // namespace pdrv
