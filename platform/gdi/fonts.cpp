/*
 * fonts.cpp - the machine's font table and fonts realised from it.
 *
 * Faces come only from the profile: [Fonts] maps a family name to its
 * files (regular|bold|italic|bold italic), so an entry may install a file
 * under a family name of its own; [FontSubstitutes] maps other face names
 * to those families (the user-interface and dialog faces to the Latin
 * sans face, courier faces to the mono face, the Japanese faces to the IPA
 * faces).  A name found in neither is chosen by charset (Chinese and Korean
 * take the Japanese face) and pitch.  LOGFONTW heights follow Windows: a
 * negative height is the em, a positive one the cell (ascent + descent of
 * the face's OS/2 Windows metrics), 0 a 12-point default.
 *
 * Glyphs are FreeType's monochrome renderings of the hinted outlines with
 * whole-pixel advances; bold and italic are simulated (an outline one
 * pixel wider, a slant of 0.2) where the family has no file for them; a
 * character a face lacks comes from the linked face (Latin faces link to
 * the Japanese one and back).  The FreeType interpreter is pinned, so the
 * same files give the same pixels on every machine.  Every realisation
 * keeps its glyphs; FreeType is called under one lock.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <map>

#include "gdisys.h"
#include "pl/inidoc.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "printdc.h"
#include "text_internal.h"

namespace pl::gdi {

namespace {

/* Most bytes of a font file read. */
constexpr size_t kMaxFontFile = size_t(64) << 20;

/* One face file, loaded on first use and kept for the process's life. */
struct FaceFile {
  std::string path;                 /* host path                          */
  std::vector<unsigned char> data;  /* the file (FreeType reads it there) */
  FT_Face face = nullptr;
  bool tried = false;               /* loading was tried                  */
};

struct Family {
  std::u16string name;              /* as the table names it              */
  FaceFile *files[4] = {};          /* regular, bold, italic, bold italic */
  bool japanese = false;            /* has the Japanese kana              */
  bool fixed = false;               /* fixed pitch                        */
  bool probed = false;
};

struct Table {
  std::mutex mu;                    /* FreeType and the table             */
  FT_Library lib = nullptr;
  std::vector<std::unique_ptr<FaceFile>> files;
  std::vector<Family> families;
  std::vector<std::pair<std::u16string, std::u16string>> subst;
  std::map<std::pair<std::vector<BYTE>, int>, std::weak_ptr<RealFont>> realised;
};

std::atomic<uint64_t> gFontUniq{1};

bool SameName(const std::u16string &a, const std::u16string &b) { return pl::IniDoc::NameEquals(a, b); }

std::u16string Trim(const std::u16string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
  return s.substr(a, b - a);
}

/* A file of the table: a host path, or a path of the machine's drives. */
std::string HostPathOf(const std::u16string &file) {
  if (!file.empty() && file[0] == u'/') return pl::Utf16ToUtf8(file);
  std::string host;
  DWORD err = 0;
  return pl::WindowsToHost(file, &host, &err) ? host : std::string();
}

FT_Face LoadFace(Table &t, FaceFile *f) {
  if (!f) return nullptr;
  if (!f->tried) {
    f->tried = true;
    if (sys::ReadFile(f->path, kMaxFontFile, &f->data) &&
        FT_New_Memory_Face(t.lib, f->data.data(), FT_Long(f->data.size()), 0, &f->face) == 0) {
      FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    } else {
      f->face = nullptr;
      f->data.clear();
    }
  }
  return f->face;
}

Table &TheTable() {
  static Table *t = [] {
    auto *table = new Table;
    FT_Init_FreeType(&table->lib);
    /* The same hinting on every machine. */
    FT_UInt version = 40;
    FT_Property_Set(table->lib, "truetype", "interpreter-version", &version);
    const pl::MachineProfile &p = pl::Profile();
    std::map<std::string, FaceFile *> byPath;
    for (const auto &[name, value] : p.fonts) {
      Family fam;
      fam.name = Trim(name);
      size_t at = 0;
      for (int i = 0; i < 4 && at <= value.size(); ++i) {
        size_t bar = value.find(u'|', at);
        if (bar == std::u16string::npos) bar = value.size();
        const std::string host = HostPathOf(Trim(value.substr(at, bar - at)));
        if (!host.empty()) {
          FaceFile *&f = byPath[host];
          if (!f) {
            table->files.push_back(std::make_unique<FaceFile>());
            f = table->files.back().get();
            f->path = host;
          }
          fam.files[i] = f;
        }
        at = bar + 1;
      }
      if (fam.files[0] && !fam.name.empty()) table->families.push_back(fam);
    }
    for (const auto &[name, value] : p.fontSubstitutes) table->subst.emplace_back(Trim(name), Trim(value));
    return table;
  }();
  return *t;
}

Family *FindFamily(Table &t, const std::u16string &name) {
  for (Family &f : t.families)
    if (SameName(f.name, name)) return &f;
  return nullptr;
}

/* The family a face name stands for: itself, else its substitute. */
Family *Named(Table &t, const std::u16string &name) {
  if (name.empty()) return nullptr;
  if (Family *f = FindFamily(t, name)) return f;
  for (const auto &[from, to] : t.subst)
    if (SameName(from, name)) return FindFamily(t, to);
  return nullptr;
}

void Probe(Table &t, Family *f) {
  if (!f || f->probed) return;
  f->probed = true;
  FT_Face face = LoadFace(t, f->files[0]);
  if (!face) return;
  f->japanese = FT_Get_Char_Index(face, 0x3042) != 0;
  f->fixed = FT_IS_FIXED_WIDTH(face);
}

bool CjkCharset(BYTE cs) {
  return cs == SHIFTJIS_CHARSET || cs == HANGUL_CHARSET || cs == GB2312_CHARSET || cs == CHINESEBIG5_CHARSET ||
         cs == JOHAB_CHARSET;
}

/* The family of a LOGFONTW: by name, else by charset and pitch. */
Family *Choose(Table &t, const LOGFONTW &lf) {
  std::u16string name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  if (!name.empty() && name[0] == u'@') name.erase(0, 1); /* vertical faces: the same glyphs here */
  if (Family *f = Named(t, Trim(name))) return f;
  const int pitch = lf.lfPitchAndFamily & 3, fam = lf.lfPitchAndFamily & 0xF0;
  Family *f = nullptr;
  if (CjkCharset(lf.lfCharSet)) f = Named(t, pitch == FIXED_PITCH ? u"MS Gothic" : u"MS PGothic");
  else if (pitch == FIXED_PITCH || fam == FF_MODERN) f = Named(t, u"Courier New");
  else if (fam == FF_ROMAN) f = Named(t, u"Times New Roman");
  if (!f) f = Named(t, u"MS Shell Dlg");
  return f ? f : t.families.empty() ? nullptr : &t.families[0];
}

/* Scaled design units, rounded. */
int Scale(long v, double ppem, int upem) { return int(std::lround(double(v) * ppem / upem)); }

}  // namespace

/* What a realisation keeps of FreeType. */
struct RealFont::Impl {
  FT_Face face = nullptr;           /* the face of the style's file        */
  FT_Face linked = nullptr;         /* the linked face                     */
  double linkedPpem = 0;            /* its em                              */
  std::mutex mu;                    /* guards the caches                   */
  std::unordered_map<uint32_t, uint32_t> handles;  /* character -> handle */
  std::unordered_map<uint32_t, Glyph> glyphs;      /* handle -> glyph     */
  /* handle -> outline as OutlineOf answered it (loading and hinting an
   * outline again for every use of the glyph costs more than the rest of
   * drawing it) */
  struct Outline {
    bool ok;
    std::vector<OutlineRecord> records;
  };
  std::unordered_map<uint32_t, Outline> outlines;
};

namespace {

/* Sets a face to a realisation's size and loads a glyph's outline with
 * the simulations and rotation applied (the table's lock held). */
bool LoadOutline(FT_Face face, double ppem, const RealFont &f, uint32_t index, int *advance) {
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72) != 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (advance) *advance = int((slot->advance.x + 32) >> 6) + (f.simBold ? 1 : 0);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  if (f.simBold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  if (f.simItalic) {
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (f.escapement % 3600) {
    const double a = f.escapement * M_PI / 1800.0;
    FT_Matrix rot{FT_Fixed(std::lround(std::cos(a) * 65536)), FT_Fixed(std::lround(-std::sin(a) * 65536)),
                  FT_Fixed(std::lround(std::sin(a) * 65536)), FT_Fixed(std::lround(std::cos(a) * 65536))};
    FT_Outline_Transform(&slot->outline, &rot);
  }
  return true;
}

}  // namespace

uint32_t RealFont::HandleOf(uint32_t ch) {
  {
    std::lock_guard<std::mutex> l(impl->mu);
    auto it = impl->handles.find(ch);
    if (it != impl->handles.end()) return it->second;
  }
  Table &t = TheTable();
  uint32_t h = 0;
  {
    std::lock_guard<std::mutex> l(t.mu);
    const FT_UInt primary = impl->face ? FT_Get_Char_Index(impl->face, ch) : 0;
    const FT_UInt linked = !primary && impl->linked ? FT_Get_Char_Index(impl->linked, ch) : 0;
    h = linked ? (0x80000000u | linked) : primary;
  }
  std::lock_guard<std::mutex> l(impl->mu);
  impl->handles.emplace(ch, h);
  return h;
}

const Glyph &RealFont::GlyphOf(uint32_t handle) {
  {
    std::lock_guard<std::mutex> l(impl->mu);
    auto it = impl->glyphs.find(handle);
    if (it != impl->glyphs.end()) return it->second;
  }
  Glyph g;
  Table &t = TheTable();
  {
    std::lock_guard<std::mutex> l(t.mu);
    const bool linked = handle & 0x80000000u;
    FT_Face face = linked ? impl->linked : impl->face;
    const double ppem = linked ? impl->linkedPpem : this->ppem;
    if (face && LoadOutline(face, ppem, *this, handle & 0x7FFFFFFFu, &g.advance) &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap &bm = face->glyph->bitmap;
      g.left = face->glyph->bitmap_left;
      g.top = face->glyph->bitmap_top;
      g.w = int(bm.width);
      g.h = int(bm.rows);
      g.stride = (g.w + 7) / 8;
      g.bits.assign(size_t(g.stride) * size_t(g.h), 0);
      for (int y = 0; y < g.h && bm.pixel_mode == FT_PIXEL_MODE_MONO; ++y) {
        const unsigned char *row = bm.buffer + ptrdiff_t(y) * bm.pitch;
        std::memcpy(g.bits.data() + size_t(y) * size_t(g.stride), row, size_t(g.stride));
      }
    }
  }
  std::lock_guard<std::mutex> l(impl->mu);
  return impl->glyphs.emplace(handle, std::move(g)).first->second;
}

bool RealFont::OutlineOf(uint32_t handle, std::vector<OutlineRecord> *out) {
  {
    std::lock_guard<std::mutex> l(impl->mu);
    auto it = impl->outlines.find(handle);
    if (it != impl->outlines.end()) {
      *out = it->second.records;
      return it->second.ok;
    }
  }
  const bool ok = LoadOutlineRecords(handle, out);
  std::lock_guard<std::mutex> l(impl->mu);
  impl->outlines.emplace(handle, Impl::Outline{ok, *out});
  return ok;
}

bool RealFont::LoadOutlineRecords(uint32_t handle, std::vector<OutlineRecord> *out) {
  out->clear();
  Table &t = TheTable();
  std::lock_guard<std::mutex> l(t.mu);
  const bool linked = handle & 0x80000000u;
  FT_Face face = linked ? impl->linked : impl->face;
  if (!face || !LoadOutline(face, linked ? impl->linkedPpem : ppem, *this, handle & 0x7FFFFFFFu, nullptr) ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return false;
  }
  struct Walk {
    std::vector<OutlineRecord> *out;
    POINT last{};
    bool open = false;
    static POINT Fix(const FT_Vector *v) { return POINT{LONG(v->x / 4), LONG(-v->y / 4)}; }
    void Close() {
      if (open && !out->empty()) out->back().flags |= 0x2 | 0x8; /* PD_ENDSUBPATH | PD_CLOSEFIGURE */
      open = false;
    }
    OutlineRecord &Lines() {
      if (out->empty() || (out->back().flags & 0x10) || !open) out->push_back(OutlineRecord{0, {}});
      return out->back();
    }
    OutlineRecord &Beziers() {
      if (out->empty() || !(out->back().flags & 0x10)) out->push_back(OutlineRecord{0x10, {}});
      return out->back();
    }
  } w{out};
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector *to, void *u) {
    auto *w = static_cast<Walk *>(u);
    w->Close();
    w->out->push_back(OutlineRecord{0x1, {Walk::Fix(to)}}); /* PD_BEGINSUBPATH */
    w->last = Walk::Fix(to);
    w->open = true;
    return 0;
  };
  funcs.line_to = [](const FT_Vector *to, void *u) {
    auto *w = static_cast<Walk *>(u);
    w->Lines().pts.push_back(Walk::Fix(to));
    w->last = Walk::Fix(to);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector *c, const FT_Vector *to, void *u) {
    auto *w = static_cast<Walk *>(u);
    const POINT q = Walk::Fix(c), e = Walk::Fix(to), s = w->last;
    OutlineRecord &r = w->Beziers();
    r.pts.push_back(POINT{s.x + (2 * (q.x - s.x)) / 3, s.y + (2 * (q.y - s.y)) / 3});
    r.pts.push_back(POINT{e.x + (2 * (q.x - e.x)) / 3, e.y + (2 * (q.y - e.y)) / 3});
    r.pts.push_back(e);
    w->last = e;
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
    auto *w = static_cast<Walk *>(u);
    OutlineRecord &r = w->Beziers();
    r.pts.push_back(Walk::Fix(c1));
    r.pts.push_back(Walk::Fix(c2));
    r.pts.push_back(Walk::Fix(to));
    w->last = Walk::Fix(to);
    return 0;
  };
  const bool ok = FT_Outline_Decompose(&face->glyph->outline, &funcs, &w) == 0;
  w.Close();
  return ok;
}

RealFontPtr Realize(const LOGFONTW &asked, int dpi) {
  Table &t = TheTable();
  LOGFONTW lf = asked;
  if (lf.lfHeight == 0) lf.lfHeight = -MulDiv(12, dpi, 72);
  std::vector<BYTE> key(reinterpret_cast<const BYTE *>(&lf), reinterpret_cast<const BYTE *>(&lf) + sizeof lf);
  std::lock_guard<std::mutex> l(t.mu);
  auto cached = t.realised.find({key, dpi});
  if (cached != t.realised.end()) {
    if (RealFontPtr f = cached->second.lock()) return f;
  }
  auto f = std::make_shared<RealFont>();
  f->impl = std::make_shared<RealFont::Impl>();
  f->lf = asked;
  f->dpi = dpi;
  f->uniq = gFontUniq++;
  f->escapement = lf.lfEscapement;
  Family *fam = Choose(t, lf);
  Probe(t, fam);
  const bool bold = lf.lfWeight >= FW_SEMIBOLD, italic = lf.lfItalic != 0;
  FT_Face face = nullptr;
  if (fam) {
    f->family = fam->name;
    f->japanese = fam->japanese;
    const int want = (bold ? 1 : 0) + (italic ? 2 : 0);
    if (fam->files[want] && (face = LoadFace(t, fam->files[want]))) {
    } else if (bold && italic && fam->files[1] && (face = LoadFace(t, fam->files[1]))) {
      f->simItalic = true;
    } else if (bold && italic && fam->files[2] && (face = LoadFace(t, fam->files[2]))) {
      f->simBold = true;
    } else {
      face = LoadFace(t, fam->files[0]);
      f->simBold = bold;
      f->simItalic = italic;
    }
    /* The linked face: the Japanese face for Latin ones and back. */
    Family *link = fam->japanese ? Named(t, fam->fixed ? u"Courier New" : u"MS Shell Dlg")
                                 : Named(t, fam->fixed ? u"MS Gothic" : u"MS PGothic");
    Probe(t, link);
    if (link && link != fam) f->impl->linked = LoadFace(t, link->files[0]);
  }
  f->impl->face = face;
  TEXTMETRICW &tm = f->tm;
  int upem = 2048, winAscent = 1901, winDescent = 483, avg = 1000, weight = FW_NORMAL, lineGap = 0;
  int strikeSize = 102, strikePos = 530, ulPos = -217, ulSize = 150, first = 0x20, last = 0xFFFC;
  int capHeight = 1400, xHeight = 1000;
  long bboxW = 2000;
  if (face) {
    upem = face->units_per_EM ? face->units_per_EM : 2048;
    winAscent = face->ascender;
    winDescent = -face->descender;
    bboxW = face->bbox.xMax - face->bbox.xMin;
    ulPos = face->underline_position;
    ulSize = face->underline_thickness;
    if (auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
      winAscent = os2->usWinAscent;
      winDescent = os2->usWinDescent;
      avg = os2->xAvgCharWidth;
      weight = os2->usWeightClass;
      strikeSize = os2->yStrikeoutSize;
      strikePos = os2->yStrikeoutPosition;
      first = os2->usFirstCharIndex;
      last = os2->usLastCharIndex;
      if (os2->version >= 2) {
        capHeight = os2->sCapHeight;
        xHeight = os2->sxHeight;
      }
    }
    if (auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
      lineGap = std::max(0, int(hhea->Line_Gap) - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender)));
    }
  }
  f->upem = upem;
  const double cell = std::max(1, winAscent + winDescent);
  f->ppem = lf.lfHeight < 0 ? double(-lf.lfHeight) : double(lf.lfHeight) * upem / cell;
  const double ppem = f->ppem;
  if (f->impl->linked) {
    /* The linked face's em is that of the same cell height. */
    FT_Face lk = f->impl->linked;
    int la = lk->ascender, ld = -lk->descender;
    if (auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(lk, FT_SFNT_OS2))) {
      la = os2->usWinAscent;
      ld = os2->usWinDescent;
    }
    const double lupem = lk->units_per_EM ? lk->units_per_EM : 2048;
    f->impl->linkedPpem = lf.lfHeight < 0 ? ppem : double(lf.lfHeight) * lupem / std::max(1, la + ld);
  }
  tm.tmAscent = Scale(winAscent, ppem, upem);
  tm.tmDescent = Scale(winDescent, ppem, upem);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - int(std::lround(ppem)));
  tm.tmExternalLeading = Scale(lineGap, ppem, upem);
  tm.tmAveCharWidth = std::max(1, Scale(avg, ppem, upem)) + (f->simBold ? 1 : 0);
  tm.tmMaxCharWidth = std::max(1, Scale(bboxW, ppem, upem)) + (f->simBold ? 1 : 0);
  tm.tmWeight = f->simBold ? FW_BOLD : (bold ? std::max(weight, int(FW_BOLD)) : weight);
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = dpi;
  tm.tmFirstChar = WCHAR(first);
  tm.tmLastChar = WCHAR(last);
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = italic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  const bool fixed = fam && fam->fixed;
  tm.tmPitchAndFamily = BYTE((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                             (fixed ? FF_MODERN : f->japanese ? FF_MODERN : FF_SWISS));
  tm.tmCharSet = lf.lfCharSet != DEFAULT_CHARSET ? lf.lfCharSet : BYTE(f->japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET);
  f->design = RealFont::Design{winAscent, winDescent, avg, int(bboxW), ulPos, ulSize, strikePos, strikeSize,
                               capHeight, xHeight, tm.tmWeight,
                               face ? RECT{LONG(face->bbox.xMin), LONG(face->bbox.yMax), LONG(face->bbox.xMax),
                                           LONG(face->bbox.yMin)}
                                    : RECT{0, winAscent, int(bboxW), -winDescent}};
  f->underlinePos = std::max(1, Scale(-ulPos, ppem, upem));
  f->underlineSize = std::max(1, Scale(ulSize, ppem, upem));
  f->strikePos = std::max(1, Scale(strikePos, ppem, upem));
  f->strikeSize = std::max(1, Scale(strikeSize, ppem, upem));
  t.realised[{key, dpi}] = f;
  return f;
}

std::vector<FamilyInfo> FontFamilies() {
  Table &t = TheTable();
  std::lock_guard<std::mutex> l(t.mu);
  std::vector<FamilyInfo> out;
  for (Family &f : t.families) {
    Probe(t, &f);
    int styles = 0;
    for (int i = 0; i < 4; ++i)
      if (f.files[i]) styles |= 1 << i;
    out.push_back(FamilyInfo{f.name, f.japanese, f.fixed, styles});
  }
  return out;
}

RealFontPtr DcFont(const Dc &dc) {
  ObjectPtr font = SelectedFont(dc);
  const int dpi = dc.printer ? std::max(1, dc.printer->pdev.gdi.ulLogPixelsY ? int(dc.printer->pdev.gdi.ulLogPixelsY) : 300)
                             : ScreenInfo().dpi;
  std::lock_guard<std::mutex> l(font->font.mu);
  if (!font->font.real || font->font.realDpi != dpi) {
    font->font.real = Realize(font->font.lf, dpi);
    font->font.realDpi = dpi;
  }
  return font->font.real;
}

}  // namespace pl::gdi
