/*
 * glyphs.cpp - the strings and fonts of DrvTextOut: a FONTOBJ over an
 * engine font realised at the device's resolution, its IFIMETRICS with
 * the names, the transform from design units to device pixels, glyphs
 * handed out as bits (GLYPHBITS, rows byte-aligned) or as outlines (a
 * PATHOBJ of 28.4 points with Bézier curves), and the STROBJ of the glyph
 * positions.  A glyph handle names the face in bit 31 (the linked face)
 * and the face's glyph index below it.
 */
#include <cmath>

#include "engine.h"
#include "text_internal.h"

namespace pl::ddi {

namespace {

/* Appends a UTF-16 name to the IFIMETRICS block; its offset. */
PTRDIFF AddName(std::vector<BYTE> *ifi, const std::u16string &name) {
  const size_t at = ifi->size();
  const size_t bytes = ((2 * (name.size() + 1)) + 3) & ~size_t(3);
  ifi->resize(at + bytes, 0);
  std::memcpy(ifi->data() + at, name.data(), 2 * name.size());
  return PTRDIFF(at);
}

}  // namespace

void MakeFont(FontState *f, const gdi::RealFontPtr &font, int dpi) {
  f->font = font;
  const TEXTMETRICW &tm = font->tm;
  const gdi::RealFont::Design &d = font->design;
  FONTOBJ &fo = f->obj.pub;
  fo = FONTOBJ{};
  fo.iUniq = ULONG(font->uniq);
  fo.cxMax = ULONG(tm.tmMaxCharWidth);
  fo.flFontType = FO_TYPE_TRUETYPE | (font->simBold ? FO_SIM_BOLD : 0) | (font->simItalic ? FO_SIM_ITALIC : 0) |
                  (font->lf.lfHeight < 0 ? FO_EM_HEIGHT : 0);
  fo.iTTUniq = ULONG_PTR(std::hash<std::u16string>()(font->family));
  fo.sizLogResPpi = SIZE{dpi, dpi};
  fo.ulStyleSize = ULONG(std::lround(font->ppem * 72.0 / std::max(1, dpi)));
  fo.pvProducer = f;
  /* IFIMETRICS and its names. */
  f->ifi.assign(sizeof(IFIMETRICS), 0);
  const bool bold = tm.tmWeight >= FW_SEMIBOLD, italic = tm.tmItalic != 0;
  const std::u16string style = bold && italic ? u"Bold Italic" : bold ? u"Bold" : italic ? u"Italic" : u"Regular";
  const PTRDIFF family = AddName(&f->ifi, font->family);
  const PTRDIFF styleName = AddName(&f->ifi, style);
  const PTRDIFF face = AddName(&f->ifi, style == u"Regular" ? font->family : font->family + u" " + style);
  const PTRDIFF unique = AddName(&f->ifi, font->family + u";" + style);
  auto *ifi = reinterpret_cast<IFIMETRICS *>(f->ifi.data());
  ifi->cjThis = ULONG(f->ifi.size());
  ifi->dpwszFamilyName = family;
  ifi->dpwszStyleName = styleName;
  ifi->dpwszFaceName = face;
  ifi->dpwszUniqueName = unique;
  ifi->jWinCharSet = tm.tmCharSet;
  ifi->jWinPitchAndFamily = BYTE(((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH) |
                                 (tm.tmPitchAndFamily & 0xF0));
  ifi->usWinWeight = USHORT(tm.tmWeight);
  ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RIGHTHANDED |
                (!(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? FM_INFO_CONSTANT_WIDTH : 0);
  ifi->fsSelection = USHORT((italic ? FM_SEL_ITALIC : 0) | (bold ? FM_SEL_BOLD : 0) |
                            (tm.tmUnderlined ? FM_SEL_UNDERSCORE : 0) | (tm.tmStruckOut ? FM_SEL_STRIKEOUT : 0) |
                            (!bold && !italic ? FM_SEL_REGULAR : 0));
  ifi->fwdUnitsPerEm = FWORD(font->upem);
  ifi->fwdWinAscender = ifi->fwdMacAscender = ifi->fwdTypoAscender = FWORD(d.ascent);
  ifi->fwdWinDescender = FWORD(d.descent);
  ifi->fwdMacDescender = ifi->fwdTypoDescender = FWORD(-d.descent);
  ifi->fwdAveCharWidth = FWORD(d.avg);
  ifi->fwdMaxCharInc = FWORD(d.maxInc);
  ifi->fwdCapHeight = FWORD(d.capHeight);
  ifi->fwdXHeight = FWORD(d.xHeight);
  ifi->fwdUnderscoreSize = FWORD(d.ulSize);
  ifi->fwdUnderscorePosition = FWORD(d.ulPos);
  ifi->fwdStrikeoutSize = FWORD(d.strikeSize);
  ifi->fwdStrikeoutPosition = FWORD(d.strikePos);
  ifi->chFirstChar = 0x20;
  ifi->chLastChar = 0xFF;
  ifi->chDefaultChar = 0x1F;
  ifi->chBreakChar = 0x20;
  ifi->wcFirstChar = tm.tmFirstChar;
  ifi->wcLastChar = tm.tmLastChar;
  ifi->wcDefaultChar = tm.tmDefaultChar;
  ifi->wcBreakChar = tm.tmBreakChar;
  ifi->ptlBaseline = POINTL{1, 0};
  ifi->ptlAspect = POINTL{dpi, dpi};
  ifi->ptlCaret = italic ? POINTL{1, 5} : POINTL{0, 1};
  ifi->rclFontBox = RECTL{d.box.left, d.box.top, d.box.right, d.box.bottom};
  std::memcpy(ifi->achVendId, "Unkn", 4);
  ifi->panose.bFamilyType = 2;
  ifi->panose.bWeight = BYTE(tm.tmWeight / 100 + 1);
  /* Design units to device pixels, turned by the escapement. */
  const double s = font->ppem / font->upem, a = font->escapement * M_PI / 1800.0;
  f->xform.m11 = FLOATL(s * std::cos(a));
  f->xform.m12 = FLOATL(-s * std::sin(a));
  f->xform.m21 = FLOATL(s * std::sin(a));
  f->xform.m22 = FLOATL(s * std::cos(a));
}

}  // namespace pl::ddi

using namespace pl::ddi;

PLAPI void WINAPI STROBJ_vEnumStart(STROBJ *pstro) {
  if (StrState *s = EngStrObj::Of(pstro)) s->enumAt = 0;
}

PLAPI BOOL WINAPI STROBJ_bEnum(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpos) {
  StrState *s = EngStrObj::Of(pstro);
  if (!s || !pc || !ppgpos) return FALSE;
  /* One batch: every glyph. */
  if (s->enumAt >= s->pos.size()) {
    *pc = 0;
    *ppgpos = nullptr;
    return FALSE;
  }
  *pc = ULONG(s->pos.size() - s->enumAt);
  *ppgpos = s->pos.data() + s->enumAt;
  s->enumAt = s->pos.size();
  return FALSE;
}

PLAPI IFIMETRICS *WINAPI FONTOBJ_pifi(FONTOBJ *pfo) {
  FontState *f = EngFontObj::Of(pfo);
  return f && !f->ifi.empty() ? reinterpret_cast<IFIMETRICS *>(f->ifi.data()) : nullptr;
}

PLAPI XFORMOBJ *WINAPI FONTOBJ_pxoGetXform(FONTOBJ *pfo) {
  FontState *f = EngFontObj::Of(pfo);
  return f ? &f->xform.obj.pub : nullptr;
}

PLAPI ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph) {
  FontState *f = EngFontObj::Of(pfo);
  if (!f || !phg || !ppvGlyph || cGlyph == 0) return 0;
  if (iMode == FO_HGLYPHS) return cGlyph;
  /* One glyph a call, as the engine hands them out; valid until the next. */
  const HGLYPH hg = phg[0];
  const pl::gdi::Glyph &g = f->font->GlyphOf(hg);
  f->glyphData.assign(1, GLYPHDATA{});
  GLYPHDATA &gd = f->glyphData[0];
  gd.hg = hg;
  gd.fxD = FIX(g.advance * 16);
  gd.fxAB = gd.fxD;
  gd.fxInkTop = FIX(g.top * 16);
  gd.fxInkBottom = FIX((g.top - g.h) * 16);
  gd.rclInk = RECTL{g.left, -g.top, g.left + g.w, -g.top + g.h};
  gd.ptqD.x.HighPart = gd.fxD;
  if (iMode == FO_GLYPHBITS) {
    const size_t rows = size_t(g.stride) * size_t(g.h);
    f->glyphStore.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(rows, 1), 0);
    auto *gb = reinterpret_cast<GLYPHBITS *>(f->glyphStore.data());
    gb->ptlOrigin = POINTL{g.left, -g.top};
    gb->sizlBitmap = SIZEL{g.w, g.h};
    if (rows) std::memcpy(gb->aj, g.bits.data(), rows);
    gd.gdf.pgb = gb;
  } else if (iMode == FO_PATHOBJ) {
    std::vector<pl::gdi::OutlineRecord> recs;
    auto path = std::make_unique<PathState>();
    if (f->font->OutlineOf(hg, &recs)) {
      for (const auto &r : recs) {
        PathState::Record out{r.flags, {}};
        for (POINT p : r.pts) out.pts.push_back(POINTFIX{p.x, p.y});
        path->records.push_back(std::move(out));
      }
    }
    path->Finish(false);
    gd.gdf.ppo = &path->obj.pub;
    f->glyphPaths.clear();
    f->glyphPaths.push_back(std::move(path));
  } else {
    return 0;
  }
  *ppvGlyph = &gd;
  return 1;
}
