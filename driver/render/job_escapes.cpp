/*
 * job_escapes.cpp - the escapes whose state belongs to the job: the
 * annotation texts pdrvui sends before a job (DRVESC_SET_ANNOTATION),
 * kept in five parts for the annotation drawing.
 */
#include <string.h>

#include "escape.h"
#include "kernel32.h"
#include "pdev.h"
#include "records.h"

namespace pdrv {

namespace {

/* Where each kept part comes from in the 768-byte AnnotationData. */
constexpr DWORD kPartOffsets[5] = {16, 144, 208, 732, 754};

}  // namespace

int esc_SetAnnotation(RenderPdev *pdev, ULONG inSize, const void *in, ULONG, void *) {
  if (!pdev || !in || inSize != kAnnotationDataSize) return -1;
  if (!pdev->annotation) {
    pdev->annotation = static_cast<AnnotationRecord *>(GlobalAlloc(GPTR, sizeof(AnnotationRecord)));
    if (!pdev->annotation) return -1;
  }
  AnnotationRecord *r = pdev->annotation;
  BYTE **parts[5] = {&r->part1, &r->part2, &r->part3, &r->part4, &r->part5};
  for (int i = 0; i < 5; ++i) {
    if (!*parts[i]) *parts[i] = static_cast<BYTE *>(GlobalAlloc(GPTR, kAnnotationPartSizes[i]));
    if (!*parts[i]) return -1;
    memcpy(*parts[i], static_cast<const BYTE *>(in) + kPartOffsets[i], kAnnotationPartSizes[i]);
  }
  r->word = 0;
  return 1;
}

void esc_FreeAnnotation(RenderPdev *pdev) {
  if (!pdev || !pdev->annotation) return;
  AnnotationRecord *r = pdev->annotation;
  for (BYTE *part : {r->part1, r->part2, r->part3, r->part4, r->part5})
    if (part) GlobalFree(part);
  GlobalFree(r);
  pdev->annotation = nullptr;
}

}  // namespace pdrv
