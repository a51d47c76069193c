/*
 * pending_images.cpp - the pending-image queue (pending_images.h).
 *
 * The images are queued by the bitmap output while the colour engine
 * works in four components; the flush hands the queue to the colour
 * engine (cms_ConvertPendingImages, job.h) and then to the bitmap
 * output's drawing (gfx_DrawPendingImages, gfx_image.h).
 */
#include "pending_images.h"

#include <string.h>

#include <new>

#include "gfx_image.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "spool.h"

namespace pdrv {

namespace {

// Frees the entry and, where a flag is exactly 1, what it owns. With a flag of 0 the caller must
// have taken over that memory, because the entry holding its handle is gone afterwards.
void FreeEntry(PendingImage *e, int freePixels, int freeExtra) {
  if (freeExtra == 1) {
    void *extra = nullptr;
    // The pointer lies inside a byte array, so it is copied out rather than read through a cast.
    memcpy(&extra, e->params + kPendingExtraOffset, sizeof extra);
    if (extra) GlobalFree(extra);
  }
  if (freePixels == 1 && e->pixels) {
    // The entry holds at most one lock, so one unlock releases it before the memory is freed.
    if (e->locked) GlobalUnlock(e->pixels);
    GlobalFree(e->pixels);
  }
  GlobalFree(e);
}

}  // namespace

int icache_Create(SpoolTempFile **file, PendingImageList **list, HMODULE resourceModule) {
  if (!file || !list) return 254;
  *file = nullptr;
  *list = nullptr;
  void *memory = GlobalAlloc(GPTR, sizeof(SpoolTempFile));
  if (!memory) return 254;
  // Built in memory from GlobalAlloc, so it is taken down by hand: the destructor first, then
  // GlobalFree, here and in icache_Destroy. `delete` must not be used on it.
  auto *f = new (memory) SpoolTempFile;
  spool_Init(f, FALSE, resourceModule);
  f->tag = 1; /* no compression method asked */
  if (icache_CreateList(list) != 0) {
    f->~SpoolTempFile();
    GlobalFree(memory);
    return 254;
  }
  *file = f;
  return 0;
}

int icache_Destroy(SpoolTempFile **file, PendingImageList **list) {
  if (file && *file) {
    // An open file is deleted while the object still exists; the destructor and the free come
    // after.
    if (spool_IsOpen(*file) == 1) spool_Delete(*file);
    (*file)->~SpoolTempFile();
    GlobalFree(*file);
    *file = nullptr;
  }
  if (list) icache_DestroyList(list);
  return 0;
}

int icache_CreateList(PendingImageList **out) {
  if (!out) return -2;
  *out = static_cast<PendingImageList *>(GlobalAlloc(GPTR, 40));
  return *out ? 0 : -2;
}

void icache_DestroyList(PendingImageList **slot) {
  if (!slot || !*slot) return;
  if ((*slot)->count) icache_Clear(*slot);
  GlobalFree(*slot);
  *slot = nullptr;
}

PendingImage *icache_Append(PendingImageList *list) {
  if (!list) return nullptr;
  // GPTR gives zeroed memory, so `next`, `pixels` and `locked` start as null without being set.
  auto *e = static_cast<PendingImage *>(GlobalAlloc(GPTR, sizeof(PendingImage)));
  if (!e) return nullptr;
  e->previous = list->last;
  if (list->last) list->last->next = e;
  else list->first = e;
  list->last = e;
  ++list->count;
  return e;
}

int icache_Remove(PendingImageList *list, PendingImage *entry, int freePixels, int freeExtra) {
  if (!list || !entry) return -1;
  // With an empty list the entry is neither unlinked nor freed, though the result is 0.
  if (list->count == 0) return 0;
  if (entry != list->first && entry != list->last) return -1;
  // A null neighbour means that this end of the list moves. Removing a sole entry sets both
  // `first` and `last` to null.
  if (entry->previous) entry->previous->next = entry->next;
  else list->first = entry->next;
  if (entry->next) entry->next->previous = entry->previous;
  else list->last = entry->previous;
  FreeEntry(entry, freePixels, freeExtra);
  --list->count;
  return 0;
}

// Any `which` other than 1 gives the last entry. The entry stays in the list.
BYTE icache_GetEnd(PendingImageList *list, int which, PendingImage **out) {
  if (!list || !out) return 255;
  *out = which == 1 ? list->first : list->last;
  return *out ? 0 : 1;
}

BYTE icache_Next(PendingImageList *list, PendingImage *entry, PendingImage **out) {
  if (!list || !entry || !out) return 255;
  *out = entry->next;
  return *out ? 0 : 1;
}

int icache_GetParams(const PendingImage *e, void *b) { return e && b ? (memcpy(b, e->params, kPendingParamsSize), 0) : -1; }
int icache_SetParams(PendingImage *e, const void *b) { return e && b ? (memcpy(e->params, b, kPendingParamsSize), 0) : -1; }
int icache_GetHeader(const PendingImage *e, void *b) { return e && b ? (memcpy(b, e->header, kPendingHeaderSize), 0) : -1; }
int icache_SetHeader(PendingImage *e, const void *b) { return e && b ? (memcpy(e->header, b, kPendingHeaderSize), 0) : -1; }
int icache_GetKey(const void *s, void *d) { return s && d ? (memcpy(d, s, kPendingKeySize), 0) : -1; }
int icache_SetKey(const void *s, void *d) { return s && d ? (memcpy(d, s, kPendingKeySize), 0) : -1; }

int icache_LockData(PendingImage *e, void **pointer, HGLOBAL *handle) {
  if (pointer) *pointer = nullptr;
  if (handle) *handle = nullptr;
  if (!e || !pointer || !handle || !e->pixels) return -1;
  // A second call returns the same pointer without locking again, so a single unlock is enough.
  if (!e->locked) e->locked = GlobalLock(e->pixels);
  if (!e->locked) return -1;
  *pointer = e->locked;
  *handle = e->pixels;
  return 0;
}

int icache_UnlockData(PendingImage *e, void *pointer, HGLOBAL handle) {
  if (!e) return -1;
  // With memory, both values must be those icache_LockData gave, and a null pointer is refused.
  // Without memory, a null pointer lets the entry adopt `handle`.
  if (e->pixels ? (pointer != e->locked || handle != e->pixels || !pointer) : pointer != nullptr) return -1;
  if (e->pixels) GlobalUnlock(handle);
  e->locked = nullptr;
  e->pixels = handle;
  return 0;
}

// Relies on `count` agreeing with `first`: at count 0 icache_Remove unlinks nothing, and the loop
// would not end.
int icache_Clear(PendingImageList *list) {
  if (!list) return -1;
  while (list->first) icache_Remove(list, list->first, 1, 1);
  return 1;
}

int gfx_FlushPendingImages(RenderPdev *pdev, int flag) {
  if (!pdev) return -1;
  PendingImageList *list = pdev->pendingImages;
  if (!list || list->count == 0) return 0;
  // The two calls report success differently, 0 for the conversion and 1 for the drawing. Drawing
  // is tried only after a good conversion.
  if (cms_ConvertPendingImages(pdev, list, flag) == 0 && gfx_DrawPendingImages(pdev) == 1) return 0;
  icache_Clear(list);
  return -1;
}

}  // namespace pdrv
