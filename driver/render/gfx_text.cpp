/*
 * gfx_text.cpp - text output (gfx_text.h): DrvTextOut's order of work,
 * the text colour, the glyph records and the emboldening strength.
 */
#include "gfx_text.h"

#include <math.h>
#include <string.h>

#include "gfx_draw.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "recorder.h"
#include "render_ctx.h"
#include "resfile.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr DWORD kDdiNoOutput = 0x200000;
// The largest point, code or row count that the WORD fields of the glyph headers can hold.
constexpr WORD kMaxCount = 65535;
constexpr LONG kMaxBitmapWidth = 2040; /* 255 bytes a row */
constexpr size_t kKeptGlyphBuffer = 16384; /* room a glyph buffer keeps for the next glyph */

/* A glyph buffer after its record was sent: emptied, its room kept only
 * while small. */
template <class T>
void TrimGlyphBuffer(std::vector<T> *v) {
  // The limit is in bytes, so a FLOAT buffer keeps up to 4096 entries. Swapping with an empty
  // vector gives the memory back, whereas clear() keeps it.
  if (v->capacity() * sizeof(T) > kKeptGlyphBuffer) std::vector<T>().swap(*v);
  else v->clear();
}

/* The two faces drawn as bitmaps under simulated bold. */
const char16_t kFangSong[] = u"\u4EFF\u5B8B_GB2312";
const char16_t kKaiTi[] = u"\u6977\u4F53_GB2312";

// Answers null when the offset is zero, negative or beyond the metrics' own size. A leading @, the
// mark of a vertical face, is skipped so that both variants compare alike.
const WCHAR *Name(const IFIMETRICS *ifi, PTRDIFF offset) {
  if (!ifi || offset <= 0 || ULONG(offset) >= ifi->cjThis) return nullptr;
  const WCHAR *n = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + offset);
  return n[0] == u'@' ? n + 1 : n;
}

// Exact and case-sensitive; the last test refuses a name that merely begins with `b`.
bool Same(const WCHAR *a, const char16_t *b) {
  if (!a) return false;
  size_t i = 0;
  for (; b[i]; ++i)
    if (a[i] != b[i]) return false;
  return a[i] == 0;
}

// Family and face must both be the same one of the two names; a mixed pair is drawn as outlines.
bool BitmapFace(FONTOBJ *font) {
  if (!(font->flFontType & FO_SIM_BOLD) || !util_IsWinXpOrLater()) return false;
  const IFIMETRICS *ifi = gfx_EngineCalls().fontMetrics(font);
  const WCHAR *family = Name(ifi, ifi ? ifi->dpwszFamilyName : 0), *face = Name(ifi, ifi ? ifi->dpwszFaceName : 0);
  return (Same(family, kFangSong) && Same(face, kFangSong)) || (Same(family, kKaiTi) && Same(face, kKaiTi));
}

}  // namespace

// The length rounded up to an integer: (3, 4) gives 5 and (1, 1) gives 2. The sum of squares is
// held in 128 bits because it can exceed 64.
UINT64 gfx_VectorLength(INT64 x, INT64 y) {
  const UINT64 ax = UINT64(x < 0 ? -x : x), ay = UINT64(y < 0 ? -y : y);
  if (ay == 0) return ax;
  if (ax == 0) return ay;
  const unsigned __int128 want = (unsigned __int128)ax * ax + (unsigned __int128)ay * ay;
  // The floating-point root is just a first guess; the two loops move it to the smallest r with r
  // * r >= want.
  UINT64 r = UINT64(sqrtl((long double)want));
  while ((unsigned __int128)r * r < want) ++r;
  while (r && (unsigned __int128)(r - 1) * (r - 1) >= want) --r;
  return r;
}

// Sends a vertical vector of one em through the font's transform and measures it, so rotation does
// not matter. A length of 800 in 1/16 units is 50 pixels, which at 600 dpi is 50 * 72 / 600 = 6
// points.
int gfx_EmSizePoints(RenderPdev *pdev, FONTOBJ *font, FLOAT *out) {
  GfxEngineCalls &e = gfx_EngineCalls();
  const IFIMETRICS *ifi = font ? e.fontMetrics(font) : nullptr;
  XFORMOBJ *xo = font ? e.fontXform(font) : nullptr;
  const INT32 dpi = pdev_GetItemInt(pdev, 20);
  if (!ifi || !xo || !out || dpi <= 0) return 0;
  POINTL in{0, ifi->fwdUnitsPerEm};
  POINTFIX fx{};
  if (!e.applyXform(xo, XF_LTOFX, 1, &in, &fx)) return 0;
  *out = FLOAT(double(gfx_VectorLength(fx.x, fx.y)) * 0.0625 * 72.0 / dpi);
  return 1;
}

// Reads a number with C prefixes: "0x1F" is 31, "017" is 15. Reading stops at the first character
// that is no digit of the base, so "12ab" is 12 and text without a leading digit is 0.
DWORD gfx_ParseBoldBase(const WCHAR *t) {
  if (!t || !t[0]) return 0;
  unsigned base = 10;
  if (t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) base = 16, t += 2;
  else if (t[0] == u'0') base = 8, ++t;
  UINT64 v = 0;
  for (; *t; ++t) {
    unsigned d;
    if (*t >= u'0' && *t <= u'9') d = unsigned(*t - u'0');
    else if (*t >= u'a' && *t <= u'f') d = unsigned(*t - u'a' + 10);
    else if (*t >= u'A' && *t <= u'F') d = unsigned(*t - u'A' + 10);
    else break;
    if (d >= base) break;
    v = v * base + d;
    // Leaving here also keeps the next multiplication within 64 bits.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFF;
  }
  return DWORD(v);
}

// Turns the em size into an emboldening strength of 0 or 9 to 255. A failure to find the size
// answers 0 and leaves `out` unset, whereas a strength of 0 is a success.
int gfx_GetBoldStrength(RenderPdev *pdev, FONTOBJ *font, BYTE *out) {
  if (!out) return 0;
  WCHAR text[64] = {};
  // A missing resource string counts as 0, like a text that holds no number.
  const DWORD a = util_LoadResString(18, text, 64) > 0 ? gfx_ParseBoldBase(text) : 0;
  FLOAT x = 0;
  if (!gfx_EmSizePoints(pdev, font, &x)) return 0;
  const DWORD cls = pdev->renderContext ? pdev->renderContext->windowsClass : 3;
  double c;
  if (cls == 1 || cls == 2) {
    c = a != 0 ? 360 : 485;
  } else {
    if (a == 0) return *out = 0, 1;
    c = 640;
  }
  // 12 points at 600 dpi give y = 1200. With c = 485 that is 2.47, rounded to 2, and the strength
  // becomes 10; with c = 360 it is 3.33, rounded to 3, and the strength 11.
  const double y = double(pdev_GetItemInt(pdev, 20)) * (double(x) * 100) / 600;
  UINT64 d;
  if (y > 2900) {
    // Above 2900 the strength grows by one per 600, whatever c is, and is cut rather than rounded:
    // y = 5000 with c = 485 gives 3.5 + 5.98, so 9, and a strength of 17. The limit of 247 leaves
    // room for the 8 added below.
    d = UINT64((y - 2900) / 600 + 2900 / c);
    if (d >= 248) d = 247;
  } else {
    d = UINT64(floor(y / c + 0.5));
  }
  *out = d ? BYTE(d + 8 > 255 ? 255 : d + 8) : 0;
  return 1;
}

// Translates a glyph's path into codes and x, y pairs: 1 moves, 2 draws a line, 4 a curve with
// three points, 5 closes and 6 ends. Coordinates go from 1/16 units to floats. On a failure the
// two vectors may be partly filled and must not be used.
int gfx_GetGlyphPath(FONTOBJ *font, HGLYPH glyph, std::vector<BYTE> *codes, std::vector<FLOAT> *points) {
  GfxEngineCalls &e = gfx_EngineCalls();
  PVOID data = nullptr;
  HGLYPH hg = glyph;
  if (e.getGlyphs(font, FO_PATHOBJ, 1, &hg, &data) != 1 || !data) return 0;
  PATHOBJ *path = static_cast<GLYPHDATA *>(data)->gdf.ppo;
  codes->clear(), points->clear();
  bool ok = true;
  if (path) {
    e.pathEnumStart(path);
    BOOL more;
    do {
      PATHDATA pd{};
      more = e.pathEnum(path, &pd);
      const POINTFIX *p = pd.pptfx;
      DWORD n = pd.count;
      if (n && !p) return 0;
      if (pd.flags & PD_BEGINSUBPATH) {
        if (n == 0) return 0;
        codes->push_back(1);
        points->push_back(FLOAT(p[0].x) / 16), points->push_back(FLOAT(p[0].y) / 16);
        ++p, --n;
      }
      if (pd.flags & PD_BEZIERS) {
        if (n % 3) return 0;
        for (DWORD i = 0; i < n / 3; ++i) codes->push_back(4);
      } else {
        for (DWORD i = 0; i < n; ++i) codes->push_back(2);
      }
      for (DWORD i = 0; i < n; ++i) points->push_back(FLOAT(p[i].x) / 16), points->push_back(FLOAT(p[i].y) / 16);
      if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) codes->push_back(5);
    } while (more && ok);
  }
  // A glyph without a path, such as a blank, consists of this code alone and still succeeds.
  codes->push_back(6);
  return 1;
}

bool gfx_BuildOutlineRecord(const std::vector<BYTE> &codes, const std::vector<FLOAT> &points, BYTE bold,
                            BYTE italic, FLOAT emPoints, std::vector<BYTE> *out) {
  const size_t P = points.size() / 2, C = codes.size();
  if (P > kMaxCount || C > kMaxCount) return false;
  // Header of 16 bytes, 8 a point, two codes a byte, rounded up to a multiple of 4: 4 points and 6
  // codes need 16 + 32 + 3 = 51, so 52.
  const size_t total = (16 + 8 * P + (C + 1) / 2 + 3) & ~size_t(3);
  out->assign(std::max<size_t>(total, 16 + 8 * P + (C + 1) / 2), 0);
  GlyphOutlineHeader h{1, bold, 0, italic, DWORD(total), emPoints, WORD(P), WORD(C)};
  memcpy(out->data(), &h, sizeof h);
  if (P) memcpy(out->data() + 16, points.data(), 8 * P);
  BYTE *packed = out->data() + 16 + 8 * P;
  // The first code of a pair takes the high half: codes 1 and 2 become 0x12. The OR relies on the
  // buffer having been filled with zeros.
  for (size_t i = 0; i < C; ++i) packed[i / 2] |= BYTE(i % 2 ? codes[i] & 15 : codes[i] << 4);
  out->resize(total);
  return true;
}

// A bitmap too large for the header's fields is refused, and DrawBitmap then draws the outline
// instead.
bool gfx_BuildBitmapRecord(const GLYPHBITS *bits, std::vector<BYTE> *out) {
  const LONG w = bits->sizlBitmap.cx, h = bits->sizlBitmap.cy;
  if (w < 0 || h < 0 || w > kMaxBitmapWidth || h > kMaxCount) return false;
  const size_t row = size_t((w + 7) / 8), bytes = row * size_t(h);
  // The 22 bytes before the rows plus rounding up to 4: a 10 by 10 glyph has 2 bytes a row and 20
  // in all, so 42 becomes 44. The two bytes left over keep the fill value 0x11.
  const size_t total = (bytes + 25) & ~size_t(3);
  out->assign(std::max(total, bytes + 22), 0x11);
  GlyphBitmapHeader g{2, DWORD(total), FLOAT(bits->ptlOrigin.x), FLOAT(bits->ptlOrigin.y), WORD(h), WORD(w),
                      BYTE(row), 1};
  memcpy(out->data(), &g, sizeof g);
  if (bytes) memcpy(out->data() + 22, bits->aj, bytes);
  out->resize(total);
  return true;
}

int gfx_SendOutlineGlyph(OutputChannel *channel, FONTOBJ *font, HGLYPH glyph, FLOAT x, FLOAT y, INT32 parameter,
                         BYTE bold, BYTE italic, FLOAT emPoints) {
  /* The thread's buffers keep their room from glyph to glyph: a string
   * costs no allocation per glyph once they have grown. */
  thread_local std::vector<BYTE> codes, record;
  thread_local std::vector<FLOAT> points;
  // Stays 0 when the path or the record cannot be built; the buffers are trimmed in that case too.
  int sent = 0;
  if (gfx_GetGlyphPath(font, glyph, &codes, &points) &&
      gfx_BuildOutlineRecord(codes, points, bold, italic, emPoints, &record))
    sent = dl_DrawDataFont(channel, x, y, parameter, record.data()) == 0 ? 1 : 0;
  /* The record goes right after it is sent; only a small buffer's room
   * stays for the next glyph. */
  TrimGlyphBuffer(&record), TrimGlyphBuffer(&codes), TrimGlyphBuffer(&points);
  return sent;
}

namespace {

/* One glyph's outline record, sent through the recorder. */
int DrawOutline(RenderPdev *pdev, FONTOBJ *font, HGLYPH hg, FLOAT x, FLOAT y, INT32 parameter) {
  // The strength stays 0 unless the font asks for simulated bold. If it or the em size cannot be
  // found, the glyph fails rather than being sent with a guess.
  BYTE bold = 0;
  if ((font->flFontType & FO_SIM_BOLD) && !gfx_GetBoldStrength(pdev, font, &bold)) return 0;
  FLOAT em = 0;
  if (!gfx_EmSizePoints(pdev, font, &em)) return 0;
  return gfx_SendOutlineGlyph(pdev->channel, font, hg, x, y, parameter, bold,
                              (font->flFontType & FO_SIM_ITALIC) ? 1 : 0, em);
}

int DrawBitmap(RenderPdev *pdev, FONTOBJ *font, HGLYPH hg, LONG x, LONG y, INT32 parameter) {
  PVOID data = nullptr;
  HGLYPH g = hg;
  if (gfx_EngineCalls().getGlyphs(font, FO_GLYPHBITS, 1, &g, &data) != 1 || !data) return 0;
  const GLYPHBITS *bits = static_cast<GLYPHDATA *>(data)->gdf.pgb;
  if (!bits) return 0;
  thread_local std::vector<BYTE> record; /* reused from glyph to glyph, as the outlines' */
  if (!gfx_BuildBitmapRecord(bits, &record)) return DrawOutline(pdev, font, hg, FLOAT(x), FLOAT(y), parameter);
  const int sent = rc_DrawDataFont(pdev->renderContext, FLOAT(x), FLOAT(y), record.data()) == 0 ? 1 : 0;
  TrimGlyphBuffer(&record);
  return sent;
}

/* One batch of glyphs. */
int DrawBatch(RenderPdev *pdev, STROBJ *str, FONTOBJ *font, ULONG count, const GLYPHPOS *pos, const WCHAR *text,
              bool bitmaps) {
  // With a fixed increment the positions are worked out from the batch's first glyph: starting at
  // x = 100 with an increment of 20, the third glyph stands at 140, or at 60 when the text is
  // reversed.
  const LONG inc = LONG(str->ulCharInc) * ((str->flAccel & SO_REVERSED) ? -1 : 1);
  for (ULONG i = 0; i < count; ++i) {
    POINTL at = pos[i].ptl;
    if (str->ulCharInc) {
      at = pos[0].ptl;
      const LONG step = inc * LONG(i);
      if (bitmaps) {
        if (str->flAccel & SO_HORIZONTAL) at.x += step;
        if (str->flAccel & SO_VERTICAL) at.y += step;
      } else if (str->flAccel & SO_VERTICAL) {
        at.y += step;
      } else {
        at.x += step; /* SO_HORIZONTAL, or neither */
      }
    }
    const WCHAR ch = text ? text[i] : 0;
    // Font number in the high half, character in the low: font 3 with character 0x41 gives
    // 0x30041. Without text the low half is 0.
    const INT32 parameter = INT32((font->iUniq << 16) | ch);
    const int r = bitmaps ? DrawBitmap(pdev, font, pos[i].hg, at.x, at.y, 0)
                          : DrawOutline(pdev, font, pos[i].hg, FLOAT(at.x), FLOAT(at.y), parameter);
    if (!r) return 0;
  }
  return 1;
}

int SetTextColor(RenderPdev *pdev, BRUSHOBJ *brush, MIX mix) {
  RenderContext *rc = pdev->renderContext;
  if (rc_SetRopMode(rc, 1, BYTE(mix)) != 0) return 0;
  // 0xFFFFFFFF marks a brush that has no solid colour; such text is drawn with colour 0.
  const ULONG colour = brush->iSolidColor == 0xFFFFFFFF ? 0 : brush->iSolidColor;
  BYTE bytes[3] = {BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16)};
  BYTE kind = 4;
  if (doc_InOverlayDrawing(pdev)) {
    const DWORD tracked = colour & 0xFFFFFF;
    img_TrackPageColor(pdev, bytes, 1, 1, &tracked, 1, 24);
    if (doc_GetOverlayStyle(pdev)) {
      const DWORD rgb = DWORD(bytes[2]) << 16 | DWORD(bytes[1]) << 8 | DWORD(bytes[0]); /* swapped: R, G, B */
      return rc_SetDitherPattern(rc, 2, rgb) == 0 ? 1 : 0;
    }
    // The overlay skips gfx_ConvertColour, so the first and third bytes are exchanged here and the
    // kind stays 4.
    std::swap(bytes[0], bytes[2]);
  } else if (!gfx_ConvertColour(pdev, colour, bytes, &kind, kColoursOfText)) {
    return 0;
  }
  return rc_SetSolidColor(rc, 2, kind, bytes) == 0 ? 1 : 0;
}

// Fills one rectangle, or a list that must end with an all-zero rectangle. A single rectangle is
// drawn without that test, and an empty list succeeds.
int DrawRects(RenderPdev *pdev, const RECTL *rects, bool list, BRUSHOBJ *brush, POINTL *origin, MIX mix) {
  RenderContext *rc = pdev->renderContext;
  const DWORD rop = gfx_MixToRop(mix);
  if (gfx_ApplyBrush(pdev, 2, origin, brush, &rop) != 1 || rc_SetFillMode(rc, 1) != 0 || rc_SetDrawMode(rc, 2) != 0)
    return 0;
  for (const RECTL *r = rects;; ++r) {
    if (list && !r->left && !r->right && !r->top && !r->bottom) break;
    const INT32 q[4] = {r->left, r->top, r->right, r->bottom};
    if (rc_DrawRectangle(rc, q) != 0) return 0;
    if (!list) break;
  }
  return 1;
}

}  // namespace

// Work goes from back to front: queued images, the opaque rectangle, the glyphs, then the extra
// rectangles. A failure part way answers FALSE with the earlier output already sent.
BOOL gfx_TextOut(SURFOBJ *surface, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                 BRUSHOBJ *foreground, BRUSHOBJ *opaqueBrush, POINTL *origin, MIX mix) {
  RenderPdev *pdev = pdev_OfSurface(surface);
  if (!surface || !str || !font || !foreground || !pdev_IsValid(pdev) || (pdev->ddiFlags & kDdiJobFailed)) return FALSE;
  if (pdev->faxModel == 1 && pdev->job.faxWord == 1) return TRUE;
  gfx_FlushPendingImages(pdev, 0); /* its result is not used */
  if (pdev->ddiFlags & kDdiNoOutput) return TRUE;
  if (doc_EnsurePage(pdev) != 0 || !pdev->renderContext) return FALSE;
  if (!doc_OverlayOnTop(pdev) &&
      gfx_SetClipFromClipObj(pdev, doc_InOverlayDrawing(pdev) ? nullptr : clip, nullptr) != 1)
    return FALSE;
  if (opaque && (!opaqueBrush || !DrawRects(pdev, opaque, false, opaqueBrush, origin, mix))) return FALSE;

  const bool bitmaps = BitmapFace(font);
  // Comes after the opaque rectangle, because DrawRects loads a fill brush of its own that would
  // otherwise replace the text colour.
  if (rc_SetDrawMode(pdev->renderContext, 2) != 0 || !SetTextColor(pdev, foreground, mix)) return FALSE;
  // For glyph-index text the string holds no characters, so none are passed on with the glyphs.
  const WCHAR *text = (str->flAccel & SO_GLYPHINDEX_TEXTOUT) ? nullptr : str->pwszOrg;
  if (str->pgp) {
    if (!DrawBatch(pdev, str, font, str->cGlyphs, str->pgp, text, bitmaps)) return FALSE;
  } else {
    GfxEngineCalls &e = gfx_EngineCalls();
    e.strEnumStart(str);
    BOOL more;
    do {
      ULONG count = 0;
      GLYPHPOS *pos = nullptr;
      more = e.strEnum(str, &count, &pos);
      if (count && (!pos || !DrawBatch(pdev, str, font, count, pos, text, bitmaps))) return FALSE;
      // Keeps the characters in step with the glyphs, since the next batch counts its positions
      // from 0 again.
      if (text) text += count;
    } while (more);
  }
  if (extra && !DrawRects(pdev, extra, true, foreground, origin, mix)) return FALSE;
  return TRUE;
}

}  // namespace pdrv
