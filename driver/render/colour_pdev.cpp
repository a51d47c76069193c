/*
 * colour_pdev.cpp - the colour management of a PDEV (colour_cms.h): its
 * state opened at the job's start from the PDEV's effective settings, the
 * resource file and the driver folder's files the description names, and
 * the conversions the drawing calls make through it.
 *
 * Without a state (a PDEV whose job has not started) drawing colours only
 * change their byte order, as the back end takes R, G, B.
 */
#include "colour_cms.h"

#include <new>

#include "ddd_query.h"
#include "driver_context.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "printer_level.h"

namespace pdrv {
namespace {

/* Name-table strings of the engine's parameter file and library. */
constexpr WORD kParameterFileString = 1;
constexpr WORD kEngineLibraryString = 4;

BOOL PdevNumber(void *context, WORD ddmid, INT32 *value) {
  const INT32 v = pdev_GetEffectiveInt(static_cast<const RenderPdev *>(context), ddmid);
  if (v == -1) return FALSE;
  *value = v;
  return TRUE;
}

const WCHAR *PdevText(void *context, WORD ddmid) {
  return pdev_GetItemText(static_cast<const RenderPdev *>(context), ddmid);
}

CmsItemReader ReaderOf(RenderPdev *pdev) { return CmsItemReader{pdev, PdevNumber, PdevText}; }

void Swap(const BYTE *in, BYTE *out, int count) {
  for (int i = 0; i < count; ++i) {
    const BYTE b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
    out[3 * i] = r, out[3 * i + 1] = g, out[3 * i + 2] = b;
  }
}

}  // namespace

int cms_Open(RenderPdev *pdev, HMODULE resources) {
  if (!pdev) return kCmsBadArgs;
  cms_ClosePdev(pdev);
  const CmsItemReader items = ReaderOf(pdev);
  /* The driver folder and the engine's names only for a job that uses it. */
  const bool engineWanted = pdev_GetEffectiveInt(pdev, 291) > 0;
  WCHAR *directory = engineWanted ? pset_GetDriverDirectory(pdev->printer) : nullptr;
  WCHAR *engine = nullptr, *parameters = nullptr;
  if (engineWanted && pdev->context) {
    ddd_GetNamedString(&pdev->context->primary, kEngineLibraryString, &engine);
    ddd_GetNamedString(&pdev->context->primary, kParameterFileString, &parameters);
  }
  const CmsFiles files{directory, engine, parameters};
  const int r = cms_OpenWith(&pdev->colour, &items, resources, &files);
  ddd_MemFree(engine);
  ddd_MemFree(parameters);
  if (directory) GlobalFree(directory);
  return r;
}

void cms_ClosePdev(RenderPdev *pdev) {
  if (pdev) cms_Close(&pdev->colour);
}

int cms_ConvertDrawColorsOf(RenderPdev *pdev, const BYTE *in, BYTE *out, int count, int kind) {
  if (!in || !out || count < 0 || (kind != 0 && kind != 1)) return -1;
  if (!pdev || !pdev->colour) {
    Swap(in, out, count);
    return 1;
  }
  const CmsItemReader items = ReaderOf(pdev);
  const int r = cms_ConvertColors(pdev->colour, &items, in, out, count, kind, doc_InOverlayDrawing(pdev) != 0);
  if (r == 1) Swap(out, out, count);
  return r;
}

/* The drawing layer's colour seam (job.h): colours of text or graphics. */
int cms_ConvertDrawColors(RenderPdev *pdev, const BYTE *in, BYTE *out, int count, int kind) {
  return cms_ConvertDrawColorsOf(pdev, in, out, count, kind);
}

int cms_ConvertImageOf(RenderPdev *pdev, const BYTE *source, BYTE *target, UINT32 width, UINT32 height,
                       const BYTE *sourcePalette, BYTE *targetPalette, UINT32 entries, int format, int bitsPerPixel,
                       BOOL forceGray) {
  const bool palette = format == 11;
  const BYTE *in = palette ? sourcePalette : source;
  BYTE *out = palette ? targetPalette : target;
  const UINT64 count = palette ? entries : UINT64(width) * height;
  if (!in || !out || count > 0x7FFFFFFF) return -1;
  int r = 1;
  if (pdev && pdev->colour)
    r = cms_ConvertImagePixels(pdev->colour, source, target, width, height, sourcePalette, targetPalette, entries,
                               format, bitsPerPixel, forceGray);
  else if (format != 4 && !palette)
    return -1;
  if (r == 1) Swap(pdev && pdev->colour ? out : in, out, int(count));
  return r;
}

/* The flush's conversion seam (job.h): the job's state converts; a PDEV
 * without one only puts each image's colours in the back end's order. */
int cms_ConvertPendingImages(RenderPdev *pdev, PendingImageList *list, int flag) {
  if (!pdev || !list) return kCmsBadArgs;
  if (pdev->colour) return cms_ConvertQueuedImages(pdev->colour, list, flag);
  ColorJobState *plain = new (std::nothrow) ColorJobState{};
  if (!plain) return kCmsNoMemory;
  const int r = cms_ConvertQueuedImages(plain, list, 0);
  cms_Close(&plain);
  return r;
}

int cms_PrepareImage(RenderPdev *pdev, UINT64 identity, INT32 x, INT32 y, int bitsPerPixel, int ropMode,
                     int ropOperand) {
  if (!pdev || !pdev->colour) return 0;
  ColorJobState *s = pdev->colour;
  const INT32 mode = pdev_GetEffectiveInt(pdev, 270), engine = pdev_GetEffectiveInt(pdev, 291);
  const WORD kept = WORD(s->imageFlags & kStageEngine);
  WORD f = 0;
  if (s->imageMatrix) f |= kStageMatrix;
  if (s->profileA) f |= kStageProfileA;
  if (s->icc2) f |= kStageIcc;
  if (mode == 1) f |= kStageBlack;
  s->imageFlags = WORD(f | kept);
  if (engine <= 0 || !s->engine.handle) {
    s->imageFlags = f;
    return 0;
  }
  switch (cms_CheckImageGroup(s, identity, bitsPerPixel, x, y, ropMode, ropOperand)) {
    case 6:
      if (gfx_FlushPendingImages(pdev, 1) != 0) return -1;
      s->imageFlags = WORD(f | kStageEngine);
      return 0;
    case 7:
      s->imageFlags = WORD(f | kStageEngine);
      return 0;
    default: {
      /* The group that ends is converted with the engine, then the
       * engine stage is off. */
      const int flushed = gfx_FlushPendingImages(pdev, 1);
      s->imageFlags = f;
      return flushed != 0 ? -1 : 0;
    }
  }
}

}  // namespace pdrv
