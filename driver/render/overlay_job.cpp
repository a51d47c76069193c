/*
 * overlay_job.cpp - the overlay records over a job's PDEV (overlay_text.h):
 * the device fonts the model's description names for overlay text, the
 * job's resolution and form name, and job control's writes of the blocks
 * into the page's output.
 *
 * The fonts are the description's kind-11 nodes: header entry 27 gives
 * the identifiers of the first and second font, and the node of that id
 * carries the metric block the widths are read from (dfont.h's bounded
 * reader).  A source copies each block it finds once, so a block of many
 * strings walks the nodes at most twice.
 */
#include "overlay_text.h"

#include <string.h>

#include <new>
#include <vector>

#include "ddd_file.h"
#include "ddd_query.h"
#include "dfont.h"
#include "jobctl.h"
#include "kernel32.h"
#include "pdev.h"

namespace pdrv {
namespace {

/* Header entry 27: the overlay fonts' identifiers (uint16 elements). */
constexpr WORD kOverlayFontEntry = 27;
/* The description's device-font nodes. */
constexpr WORD kFontNodeKind = 11;
/* Items: the job's resolution and the form file's path. */
constexpr WORD kItemResolutionX = 20, kItemResolutionY = 21, kItemFormPath = 1830;
/* Bytes of one piece of the model data file copied into the job. */
constexpr DWORD kModelDataCopyPiece = 16384;
/* Units of a form name (a 512-byte buffer). */
constexpr size_t kFormNameUnits = 256;

}  // namespace

struct OverlayPdevFonts {
  RenderPdev *pdev;
  struct Font {
    bool looked = false, found = false;
    WORD id = 0;
    std::vector<BYTE> block;        /* the node's metric block (a copy) */
    DeviceFontMetricsReader reader{};
  } font[2];
};

namespace {

/* Finds font `which` (0 first, 1 second) once. */
OverlayPdevFonts::Font *Lookup(OverlayPdevFonts *s, int which) {
  OverlayPdevFonts::Font &f = s->font[which];
  if (f.looked) return f.found ? &f : nullptr;
  f.looked = true;
  RenderPdev *pdev = s->pdev;
  if (!pdev || !pdev->context) return nullptr;
  DddFile *primary = &pdev->context->primary, *chained = &pdev->context->chained;
  if (ddd_GetHeaderCount(primary, kOverlayFontEntry) <= WORD(which)) return nullptr;
  const WORD id = WORD(ddd_GetHeaderValue(primary, kOverlayFontEntry, 2, WORD(which)));
  for (WORD i = 1; i != 0; ++i) {
    DddNode *n = nullptr;
    if (ddd_ReadNodeByIndex(1, primary, chained, kFontNodeKind, i, &n) != kDddOk || !n) break;
    if (n->id == id) {
      const BYTE *data = ddd_GetNodeData(n);
      const DWORD size = data ? ddd_GetNodeDataSize(n) : 0;
      if (size > kDfmM) {
        f.block.assign(data, data + size);
        f.found = dfont_OpenMetrics(f.block.data() + kDfmM, &f.reader, size - kDfmM) == 0;
        f.id = id;
      }
      ddd_FreeNode(&n);
      break;
    }
    ddd_FreeNode(&n);
  }
  return f.found ? &f : nullptr;
}

BOOL SourceFont(void *context, int which, WORD *fontId) {
  OverlayPdevFonts::Font *f = Lookup(static_cast<OverlayPdevFonts *>(context), which);
  if (!f) return FALSE;
  *fontId = f->id;
  return TRUE;
}

INT32 SourceWidth(void *context, WORD fontId, WORD code) {
  auto *s = static_cast<OverlayPdevFonts *>(context);
  for (OverlayPdevFonts::Font &f : s->font)
    if (f.found && f.id == fontId) return dfont_GetGlyphWidth(&f.reader, code);
  return -1;
}

}  // namespace

OverlayPdevFonts *ovl_OpenPdevFonts(RenderPdev *pdev, OverlayFontSource *source) {
  if (!pdev || !source) return nullptr;
  auto *s = new (std::nothrow) OverlayPdevFonts{pdev, {}};
  if (!s) return nullptr;
  *source = OverlayFontSource{s, SourceFont, SourceWidth};
  return s;
}

void ovl_ClosePdevFonts(OverlayPdevFonts *fonts) { delete fonts; }

void ovl_GetResolution(const RenderPdev *pdev, WORD *x, WORD *y) {
  *x = pdev ? pdev_GetItem(pdev, kItemResolutionX) : 0;
  *y = pdev ? pdev_GetItem(pdev, kItemResolutionY) : 0;
}

bool ovl_PrepareTextRunFor(RenderPdev *pdev, const OverlayString *string, OverlayTextRun *run) {
  OverlayFontSource source;
  OverlayPdevFonts *fonts = ovl_OpenPdevFonts(pdev, &source);
  if (!fonts) return false;
  WORD rx, ry;
  ovl_GetResolution(pdev, &rx, &ry);
  const bool ok = ovl_PrepareTextRun(&source, rx, ry, string, run);
  ovl_ClosePdevFonts(fonts);
  return ok;
}

INT32 ovl_BuildTextRunsFor(const OverlayString *strings, int count, RenderPdev *pdev, BYTE *out, size_t room) {
  OverlayFontSource source;
  OverlayPdevFonts *fonts = ovl_OpenPdevFonts(pdev, &source);
  if (!fonts) return -1;
  WORD rx, ry;
  ovl_GetResolution(pdev, &rx, &ry);
  const INT32 n = ovl_BuildTextRuns(strings, count, &source, rx, ry, out, room);
  ovl_ClosePdevFonts(fonts);
  return n;
}

WCHAR *ovl_GetFormName(const RenderPdev *pdev) {
  const WCHAR *path = pdev ? pdev_GetItemText(pdev, kItemFormPath) : nullptr;
  if (!path || !path[0]) return nullptr;
  auto *name = static_cast<WCHAR *>(GlobalAlloc(GPTR, kFormNameUnits * sizeof(WCHAR)));
  if (name && !ovl_FormNameOf(path, name, kFormNameUnits)) {
    GlobalFree(name);
    return nullptr;
  }
  return name;
}

INT32 ovl_MeasureFormNameFor(const RenderPdev *pdev) {
  WCHAR *name = ovl_GetFormName(pdev);
  const INT32 n = ovl_MeasureFormName(name);
  if (name) GlobalFree(name);
  return n;
}

INT32 ovl_BuildFormNameFor(const RenderPdev *pdev, BYTE *out, size_t room) {
  WCHAR *name = ovl_GetFormName(pdev);
  const INT32 n = name ? ovl_BuildFormName(name, out, room) : -1;
  if (name) GlobalFree(name);
  return n;
}

int ovl_WriteTextRuns(RenderPdev *pdev, const OverlayString *strings, int count) {
  const INT32 most = ovl_MeasureTextRuns(strings, count);
  if (!pdev || most <= 0) return -1;
  std::vector<BYTE> block(static_cast<size_t>(most));
  const INT32 n = ovl_BuildTextRunsFor(strings, count, pdev, block.data(), block.size());
  if (n < 0) return -1;
  return doc_WriteOutput(pdev, DWORD(n), block.data()) == 0 ? 0 : -1;
}

int ovl_WriteFormName(RenderPdev *pdev) {
  const INT32 size = ovl_MeasureFormNameFor(pdev);
  if (size == 0) return pdev ? 0 : -1;
  std::vector<BYTE> record(static_cast<size_t>(size));
  const INT32 n = ovl_BuildFormNameFor(pdev, record.data(), record.size());
  if (n < 0) return -1;
  return doc_WriteOutput(pdev, DWORD(n), record.data()) == 0 ? 0 : -1;
}

int ovl_CopyModelData(RenderPdev *pdev) {
  const HANDLE file = ovl_OpenModelData(pdev);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<BYTE> piece(kModelDataCopyPiece);
  for (;;) {
    /* ovl_ReadModelData closes the file once it yields nothing or fails. */
    const INT32 n = ovl_ReadModelData(file, kModelDataCopyPiece, piece.data());
    if (n < 0) return -1;
    if (n > 0 && doc_WriteOutput(pdev, DWORD(n), piece.data()) != 0) {
      if (DWORD(n) == kModelDataCopyPiece) CloseHandle(file);
      return -1;
    }
    if (DWORD(n) < kModelDataCopyPiece) return 0;
  }
}

}  // namespace pdrv
