/*
 * escape.h - DrvEscape's dispatcher: the standard escapes QUERYESCSUPPORT,
 * SETCOPYCOUNT and GETTECHNOLOGY, the user-interface library's private
 * escapes (DRVESC_*, records.h) with their handlers, and the routes of
 * the application escapes to the job pipeline.
 *
 * Every payload is read only within its input: a shorter input than a
 * code needs counts as none.  The records kept from the payloads (the
 * AnnotationRecord, the JobHeaderSet) belong to the PDEV, move with the
 * job on DrvResetPDEV and are freed with the job's objects.
 */
#ifndef PDRV_RENDER_ESCAPE_H
#define PDRV_RENDER_ESCAPE_H

#include <stddef.h>

#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* The annotation texts kept from DRVESC_SET_ANNOTATION (five parts). */
inline constexpr DWORD kAnnotationPartSizes[5] = {128, 64, 522, 22, 12};
struct AnnotationRecord {
  BYTE *part1;   /* 128: the wire record's first text (bytes 16-143)      */
  BYTE *part2;   /* 64: the user text, or an account text of the settings */
  BYTE *part3;   /* 522: the document name block (bytes 208-729)          */
  DWORD word;    /* 0 after every DRVESC_SET_ANNOTATION                   */
  BYTE *part4;   /* 22: bytes 732-753                                     */
  BYTE *part5;   /* 12: bytes 754-765                                     */
};

/* The kept JobHeaderSet: this head, then the payload's bytes 20 onwards
 * (the header slots, table 1, table 2). */
struct KeptJobHeaders {
  DWORD count;      /* headers                          */
  DWORD slotSize;   /* b                                */
  BYTE *slots;      /* the first header slot            */
  DWORD *table1;    /* count uint32: the @BKTP offsets  */
  DWORD *table2;    /* count uint32: the side-2 offsets */
};
inline constexpr size_t kKeptJobHeadersHead = 32;
static_assert(sizeof(void *) != 8 || sizeof(KeptJobHeaders) == kKeptJobHeadersHead, "kept JobHeaderSet head");

/* pdev_Escape: the dispatcher (DrvEscape's body). */
ULONG pdev_Escape(SURFOBJ *surface, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);

/* The handlers of this library's escapes (PDEV, input, output). */
int esc_GetPageMarks(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
int esc_SetUiDrawPosition(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
int esc_GetAnnotation(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
int esc_SetAnnotation(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
int esc_SetJobHeaders(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
int esc_SetPaperSystem(RenderPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);

/* Frees the kept annotation texts (job_escapes.cpp). */
void esc_FreeAnnotation(RenderPdev *pdev);
/* Frees what the escapes kept (the annotation, the job headers, the
 * transfer-fax, blob and marker blocks). */
void esc_FreeKept(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_ESCAPE_H */
