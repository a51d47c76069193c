/*
 * devicefont.cpp - fuzz entry of the model description's device fonts:
 * the input's first byte chooses a kind-11 metric block (even) or a
 * Shift-JIS glyph-set resource (odd) made of the rest.  A block becomes
 * a record whose parts lie inside it and whose widths, kerning pairs and
 * font queries are read within the block; a resource becomes a glyph set
 * whose runs lie inside it, or none.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "dfont.h"
#include "gfx_draw.h"
#include "kernel32.h"
#include "pdev.h"

namespace {

XFORMOBJ g_xo;
XFORMOBJ *WINAPI FontXform(FONTOBJ *) { return &g_xo; }
BOOL WINAPI ApplyXform(XFORMOBJ *, ULONG mode, ULONG n, PVOID in, PVOID out) {
  const LONG k = mode == XF_LTOFX ? 16 : 1;
  for (ULONG i = 0; i < n; ++i) {
    const POINTL p = static_cast<POINTL *>(in)[i];
    static_cast<POINTL *>(out)[i] = POINTL{LONG(p.x / 20 * k), LONG(p.y / 20 * k)};
  }
  return TRUE;
}

void Block(const BYTE *data, DWORD size) {
  HANDLE heap = HeapCreate(0, 0, 0);
  pdrv::DeviceFontRecord *r = pdrv::dfont_BuildRecord(heap, data, size);
  if (r) {
    if (r->totalSize != r->blockOffset + size || r->ifiOffset % 8 != 0) abort();
    const IFIMETRICS *m = pdrv::dfont_Ifi(r);
    if (m->cjThis < pdrv::kIfiPartFixed || r->ifiOffset + m->cjThis > r->totalSize) abort();
    for (PTRDIFF name : {m->dpwszFaceName, m->dpwszFamilyName, m->dpwszStyleName}) {
      if (name < PTRDIFF(sizeof(IFIMETRICS)) || DWORD(name) + 2 > m->cjThis) abort();
      const WCHAR *w = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(m) + name);
      size_t n = 0;
      while (w[n]) ++n;
      if (n > size_t(pdrv::kDfontNameMax)) abort();
    }
    for (DWORD code = 0; code < 0x10000; code += 97) pdrv::dfont_GetGlyphWidth(&r->reader, WORD(code));
    auto pdev = std::make_unique<pdrv::RenderPdev>();
    pdev->signature = pdev->endSignature = pdrv::kPdevSignature;
    pdev->heap = heap;
    void *fonts[1] = {r};
    pdev->fonts = fonts;
    pdev->fontCount = 1;
    pdrv::GfxEngineCalls saved = pdrv::gfx_EngineCalls();
    pdrv::gfx_EngineCalls().fontXform = FontXform;
    pdrv::gfx_EngineCalls().applyXform = ApplyXform;
    FONTOBJ font{};
    font.iFace = 1;
    HGLYPH glyphs[4] = {0, 0x41, 0x3000, 0xFFFF};
    USHORT widths[4];
    pdrv::dfont_QueryAdvanceWidths(pdev.get(), &font, QAW_GETWIDTHS, glyphs, widths, 4);
    GLYPHDATA gd;
    pdrv::dfont_QueryFontData(pdev.get(), &font, QFD_GLYPHANDBITMAP, 0x41, &gd, nullptr, 0);
    FD_DEVICEMETRICS d;
    pdrv::dfont_QueryFontData(pdev.get(), &font, QFD_MAXEXTENTS, 0, nullptr, &d, sizeof d);
    pdrv::dfont_QueryFontTree(pdev.get(), 1, QFT_KERNPAIRS, nullptr, nullptr);
    pdrv::gfx_EngineCalls() = saved;
  }
  HeapDestroy(heap);
}

void Resource(const BYTE *data, DWORD size) {
  FD_GLYPHSET *gs = pdrv::dfont_GlyphSetFromResource(data, size);
  if (!gs) return;
  const BYTE *begin = reinterpret_cast<const BYTE *>(gs), *end = begin + gs->cjThis;
  ULONG glyphs = 0;
  for (ULONG i = 0; i < gs->cRuns; ++i) {
    const WCRUN &run = gs->awcrun[i];
    glyphs += run.cGlyphs;
    if (run.cGlyphs && (reinterpret_cast<const BYTE *>(run.phg) < begin ||
                        reinterpret_cast<const BYTE *>(run.phg + run.cGlyphs) > end))
      abort();
  }
  if (glyphs != gs->cGlyphsSupported) abort();
  EngFreeMem(gs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (data[0] & 1) Resource(data + 1, DWORD(size - 1));
  else Block(data + 1, DWORD(size - 1));
  return 0;
}
