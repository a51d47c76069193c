/*
 * text_internal.h - realised fonts and laid-out text, shared by the
 * font table (fonts.cpp), text output (text.cpp), printer text
 * (printdraw.cpp) and the engine's FONTOBJ (platform/ddi/glyphs.cpp).
 */
#ifndef PL_GDI_TEXT_INTERNAL_H
#define PL_GDI_TEXT_INTERNAL_H

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi_internal.h"

namespace pl::gdi {

/* A glyph realised as a monochrome bitmap with a whole-pixel advance. */
struct Glyph {
  int left = 0, top = 0;     /* the bitmap's corner: right of and above the origin */
  int w = 0, h = 0;          /* pixels                                        */
  int stride = 0;            /* bytes of a row ((w + 7) / 8)                  */
  std::vector<BYTE> bits;    /* rows top-down, most significant bit leftmost  */
  int advance = 0;           /* pixels along the baseline                      */
};

/* One record of a glyph outline: points in 28.4 device units from the
 * glyph's origin (y down); PD_* flags as a PATHOBJ has them. */
struct OutlineRecord {
  DWORD flags;
  std::vector<POINT> pts;
};

/* A font realised at one size (device pixels). */
struct RealFont {
  LOGFONTW lf{};             /* as asked                                       */
  int dpi = 96;              /* resolution it was realised for                */
  std::u16string family;     /* the family of the font table it uses          */
  bool japanese = false;     /* a face of the Japanese faces                  */
  bool simBold = false;      /* bold simulated (the family has no bold file)  */
  bool simItalic = false;    /* italic simulated                              */
  double ppem = 0;           /* pixels of the em                              */
  int upem = 2048;           /* design units of the em                        */
  int escapement = 0;        /* tenths of a degree                            */
  TEXTMETRICW tm{};
  int underlinePos = 0, underlineSize = 1; /* pixels below the baseline, thickness */
  int strikePos = 0, strikeSize = 1;       /* pixels above the baseline, thickness */
  /* The face's metrics in design units (IFIMETRICS). */
  struct Design {
    int ascent = 0, descent = 0, avg = 0, maxInc = 0, ulPos = 0, ulSize = 0, strikePos = 0, strikeSize = 0;
    int capHeight = 0, xHeight = 0, weight = FW_NORMAL;
    RECT box{};
  } design;
  uint64_t uniq = 0;         /* this realisation's number                     */
  /* The glyph of a character (its handle: the face in bit 31, the face's
   * glyph index below), and the glyph of a handle. */
  uint32_t HandleOf(uint32_t ch);
  const Glyph &GlyphOf(uint32_t handle);
  /* The outline of a glyph; false when it has none (loaded once, then
   * answered from the realisation's cache). */
  bool OutlineOf(uint32_t handle, std::vector<OutlineRecord> *out);
  /* The outline loaded from the face (OutlineOf's first answer). */
  bool LoadOutlineRecords(uint32_t handle, std::vector<OutlineRecord> *out);
  /* Internals of fonts.cpp. */
  struct Impl;
  std::shared_ptr<Impl> impl;
};

/* Realises a LOGFONTW at a resolution (fonts are cached per process). */
RealFontPtr Realize(const LOGFONTW &lf, int dpi);

/* One family of the font table, as EnumFontFamilies lists it. */
struct FamilyInfo {
  std::u16string name;       /* the family name                               */
  bool japanese;             /* a Japanese face                               */
  bool fixed;                /* fixed pitch                                   */
  int styles;                /* bits: 1 regular, 2 bold, 4 italic, 8 bold italic files */
};
std::vector<FamilyInfo> FontFamilies();

/* A string laid out on a device: glyph handles and their origins. */
struct TextRun {
  RealFontPtr font;
  std::vector<uint32_t> handles;    /* one per glyph                          */
  std::vector<POINT> origins;       /* device coordinates                     */
  std::u16string text;              /* the characters                         */
  RECT box{};                       /* the text's cell box                    */
  bool hasOpaque = false;           /* a rectangle in the background colour   */
  RECT opaque{};
  bool hasClip = false;             /* ETO_CLIPPED                            */
  RECT clip{};
  std::vector<RECT> extras;         /* underline and strike-out               */
  COLORREF text_ = 0, bk = 0xFFFFFF;
  bool transparent = true;          /* TRANSPARENT background                 */
  bool fixedIncrement = false;      /* glyphs placed by lpDx                  */
};

/* Lays a string out on a DC (its guard held): glyph handles and their
 * origins in device coordinates, the cell box, the opaque and clip
 * rectangles of ExtTextOut, underline and strike-out. */
bool Layout(Dc &dc, int x, int y, UINT options, const RECT *rect, LPCWSTR str, UINT n, const INT *dx, TextRun *run);

}  // namespace pl::gdi

#endif /* PL_GDI_TEXT_INTERNAL_H */
