/*
 * pending_images.h - the job's queue of images waiting for the colour
 * engine: a doubly linked list appended at its end and drawn from its
 * head, so queued images keep their drawing order; each entry owns its
 * 56-byte parameter block (the image's ClipRecord, gfx_image.h, with the
 * copied clip path its pointer at byte 40 owns), its image header (the
 * ColourImageParams of the image: its 66 bytes of fields as this build
 * lays them out) and its movable pixel memory: the pixel data, then the
 * palette's bytes (the header's palette pointer is not kept).
 *
 * The job also owns the image cache's temp file, made with the list
 * (icache_Create): the scratch file of image compression, its tag byte
 * (SpoolTempFile::tag) the compression method asked for images, 1 (none)
 * from creation.
 *
 * Every drawing that could overlap a queued image flushes the queue
 * first (gfx_FlushPendingImages); a failed flush drops every queued
 * image and fails the drawing call.
 */
#ifndef PDRV_RENDER_PENDING_IMAGES_H
#define PDRV_RENDER_PENDING_IMAGES_H

#include "wintypes.h"

namespace pdrv {

struct RenderPdev;
struct SpoolTempFile;

inline constexpr size_t kPendingParamsSize = 56;  /* the image parameter record  */
inline constexpr size_t kPendingExtraOffset = 40; /* its owning pointer          */
inline constexpr size_t kPendingHeaderSize = 72;  /* the image header in memory  */
inline constexpr size_t kPendingKeySize = 20;     /* the colour cache's key      */

struct PendingImage {
  PendingImage *next;                   /* towards the last                        */
  BYTE params[kPendingParamsSize];      /* copied in and out whole                 */
  BYTE header[kPendingHeaderSize];      /* likewise                                */
  HGLOBAL pixels;                       /* movable memory, owned                   */
  void *locked;                         /* its pointer while locked, else null     */
  PendingImage *previous;               /* towards the first                       */
};

struct PendingImageList {
  DWORD count;
  PendingImage *first, *last;
};

/* icache_Create: the image cache's temp file (spool_Init without a
 * sweep, the resource module kept for its prompt, tag 1) and the list.
 * 0; 254 when an allocation failed (both outputs null). */
int icache_Create(SpoolTempFile **file, PendingImageList **list, HMODULE resourceModule);
/* icache_Destroy: the temp file deleted when open, freed, the list
 * destroyed; both slots cleared.  0. */
int icache_Destroy(SpoolTempFile **file, PendingImageList **list);
int icache_CreateList(PendingImageList **out);
void icache_DestroyList(PendingImageList **slot);
PendingImage *icache_Append(PendingImageList *list);
/* Only the first or the last entry; flags 1 free the extra buffer and
 * the pixel memory.  0; -1 for another entry of a non-empty list. */
int icache_Remove(PendingImageList *list, PendingImage *entry, int freePixels, int freeExtra);
/* which 1: the first, 0: the last.  0 found, 1 empty, 255 bad arguments. */
BYTE icache_GetEnd(PendingImageList *list, int which, PendingImage **out);
BYTE icache_Next(PendingImageList *list, PendingImage *entry, PendingImage **out);
int icache_GetParams(const PendingImage *e, void *buffer);
int icache_SetParams(PendingImage *e, const void *buffer);
int icache_GetHeader(const PendingImage *e, void *buffer);
int icache_SetHeader(PendingImage *e, const void *buffer);
int icache_GetKey(const void *source, void *destination);
int icache_SetKey(const void *source, void *destination);
/* Locks the pixel memory once; -1 (both null) without memory. */
int icache_LockData(PendingImage *e, void **pointer, HGLOBAL *handle);
/* The pointer and handle of the lock (or a null pointer for an entry
 * without memory, which then takes the handle as its memory).  -1 else. */
int icache_UnlockData(PendingImage *e, void *pointer, HGLOBAL handle);
/* Removes every entry: 1, or -1 for no list. */
int icache_Clear(PendingImageList *list);

/* The queue converted by the colour engine and drawn; 0, or -1 (the
 * queue is then empty).  -1 without a PDEV. */
int gfx_FlushPendingImages(RenderPdev *pdev, int flag);

}  // namespace pdrv

#endif /* PDRV_RENDER_PENDING_IMAGES_H */
