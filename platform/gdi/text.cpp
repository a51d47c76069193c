/*
 * text.cpp - fonts as objects, text output and its measures: CreateFont*,
 * ExtTextOutW and TextOutW (alignment, lpDx, escapement, the opaque box,
 * underline and strike-out), text extents, metrics, face names,
 * EnumFontFamilies and TranslateCharsetInfo.
 *
 * A string is laid out once (Layout) into glyph handles and origins in
 * device coordinates; a surface DC draws the glyphs' bits in the text
 * colour inside its clip (text ignores the ROP2, as on Windows), a
 * printer DC hands the run to DrvTextOut.  TA_RTLREADING is accepted
 * without bidirectional reordering.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pl/inidoc.h"
#include "printdc.h"
#include "text_internal.h"

namespace pl::gdi {

namespace {

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

/* The code points of a UTF-16 string (a surrogate pair is one). */
std::vector<uint32_t> CodePoints(LPCWSTR s, size_t n, std::vector<size_t> *units = nullptr) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      if (units) units->push_back(i);
      ++i;
    } else if (units) {
      units->push_back(i);
    }
    out.push_back(c);
  }
  return out;
}

/* Advances of a string's characters (pixels, with the DC's character extra). */
std::vector<int> Advances(const Dc &dc, RealFont &f, const std::vector<uint32_t> &cps, std::vector<uint32_t> *handles) {
  std::vector<int> adv;
  adv.reserve(cps.size());
  for (uint32_t c : cps) {
    const uint32_t h = f.HandleOf(c);
    if (handles) handles->push_back(h);
    adv.push_back(f.GlyphOf(h).advance + dc.st.charExtra);
  }
  return adv;
}

}  // namespace

/* Lays a string out on a DC (its guard held): glyphs and origins in device
 * coordinates (mirrored under LAYOUT_RTL, not offset into a surface). */
bool Layout(Dc &dc, int x, int y, UINT options, const RECT *rect, LPCWSTR str, UINT n, const INT *dx, TextRun *run) {
  RealFontPtr f = DcFont(dc);
  if (!f) return false;
  run->font = f;
  run->text.assign(str ? str : u"", str ? n : 0);
  std::vector<size_t> units;
  const std::vector<uint32_t> cps = CodePoints(str, str ? n : 0, &units);
  std::vector<int> adv;
  if (options & ETO_GLYPH_INDEX) {
    for (size_t i = 0; i < run->text.size(); ++i) run->handles.push_back(str[i]);
    for (uint32_t h : run->handles) adv.push_back(f->GlyphOf(h).advance + dc.st.charExtra);
  } else {
    adv = Advances(dc, *f, cps, &run->handles);
  }
  if (dx) {
    /* lpDx: one advance per character (units; pairs with ETO_PDY). */
    const size_t step = (options & ETO_PDY) ? 2 : 1;
    for (size_t i = 0; i < adv.size(); ++i) {
      const size_t unit = (options & ETO_GLYPH_INDEX) ? i : units[i];
      adv[i] = dx[unit * step];
    }
    run->fixedIncrement = true;
  }
  int width = 0;
  for (int a : adv) width += a;
  const TEXTMETRICW &tm = f->tm;
  POINT org = (dc.st.align & TA_UPDATECP) ? dc.st.cur : POINT{x, y};
  const UINT h = dc.st.align & TA_CENTER, v = dc.st.align & TA_BASELINE;
  double startX = h == TA_RIGHT ? -width : h == TA_CENTER ? -width / 2.0 : 0;
  const double baseY = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -tm.tmDescent : tm.tmAscent;
  if (dc.st.align & TA_UPDATECP) {
    if (h == TA_LEFT) dc.st.cur.x += width;
    else if (h == TA_RIGHT) dc.st.cur.x -= width;
  }
  /* Along the escapement: origins turned about the reference point. */
  const double a = f->escapement * M_PI / 1800.0, ca = std::cos(a), sa = std::sin(a);
  const POINT ref = ToDevice(dc, org);
  auto place = [&](double px, double py) {
    /* x along the baseline, y down from it, turned counter-clockwise. */
    const double rx = px * ca + py * sa, ry = -px * sa + py * ca;
    return POINT{LONG(std::lround(ref.x + rx)), LONG(std::lround(ref.y + ry))};
  };
  double pen = startX;
  const bool rtl = dc.st.layout & LAYOUT_RTL;
  for (size_t i = 0; i < adv.size(); ++i) {
    run->origins.push_back(place(pen, baseY));
    pen += adv[i];
  }
  /* The text's cell box, its underline and strike-out (unturned text). */
  const POINT topLeft = place(startX, 0), bottomRight = place(startX + width, baseY + tm.tmDescent);
  const LONG top = LONG(std::lround(ref.y + baseY - tm.tmAscent));
  run->box = RECT{std::min(topLeft.x, bottomRight.x), top, std::max(topLeft.x, bottomRight.x),
                  top + tm.tmHeight};
  const LONG baseline = LONG(std::lround(ref.y + baseY));
  if (f->lf.lfUnderline) {
    const LONG t = baseline + f->underlinePos - f->underlineSize / 2;
    run->extras.push_back(RECT{run->box.left, t, run->box.right, t + f->underlineSize});
  }
  if (f->lf.lfStrikeOut) {
    const LONG t = baseline - f->strikePos;
    run->extras.push_back(RECT{run->box.left, t, run->box.right, t + f->strikeSize});
  }
  if (rtl) {
    /* A mirrored DC places the text's box mirrored; the text still reads
     * left to right (no bidirectional reordering). */
    const LONG shift = (dc.width - run->box.right) - run->box.left;
    for (POINT &p : run->origins) p.x += shift;
    run->box.left += shift;
    run->box.right += shift;
    for (RECT &r : run->extras) {
      r.left += shift;
      r.right += shift;
    }
  }
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECT r = ToDevice(dc, *rect);
    r = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
             std::max(r.top, r.bottom)};
    if (rtl) r = RECT{dc.width - r.right, r.top, dc.width - r.left, r.bottom};
    if (options & ETO_OPAQUE) {
      run->hasOpaque = true;
      run->opaque = r;
    }
    if (options & ETO_CLIPPED) {
      run->hasClip = true;
      run->clip = r;
    }
  } else if (dc.st.bkMode == OPAQUE) {
    run->hasOpaque = true;
    run->opaque = run->box;
  }
  run->text_ = ResolveColor(dc, dc.st.text);
  run->bk = ResolveColor(dc, dc.st.bk);
  run->transparent = dc.st.bkMode == TRANSPARENT;
  return true;
}

namespace {

/* Draws a laid-out run on a surface DC (its guard held). */
void DrawRun(Dc &dc, const TextRun &run) {
  Surface &s = *dc.surface;
  Region clip = EffectiveClip(dc);
  if (run.hasClip) {
    RECT c = run.clip;
    c = RECT{c.left + dc.origin.x, c.top + dc.origin.y, c.right + dc.origin.x, c.bottom + dc.origin.y};
    clip = Intersect(clip, c);
  }
  auto fill = [&](RECT r, COLORREF color) {
    r = RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x, r.bottom + dc.origin.y};
    Region area = Intersect(clip, r);
    if (area.Empty()) return;
    Pattern pat;
    pat.pixel = ColorToPixel(s, color);
    Blt b;
    b.dst = &s;
    b.rect = area.Box();
    b.pat = &pat;
    b.rop4 = 0xF0F0;
    b.clip = &area;
    DoBlt(b);
  };
  if (run.hasOpaque) fill(run.opaque, run.bk);
  const uint32_t ink = ColorToPixel(s, run.text_);
  for (size_t i = 0; i < run.handles.size(); ++i) {
    const Glyph &g = run.font->GlyphOf(run.handles[i]);
    if (g.bits.empty()) continue;
    const int gx = run.origins[i].x + dc.origin.x + g.left;
    const int gy = run.origins[i].y + dc.origin.y - g.top;
    const RECT gbox{gx, gy, gx + g.w, gy + g.h};
    for (const RECT &c : clip.rects) {
      const int x0 = std::max(gbox.left, c.left), x1 = std::min(gbox.right, c.right);
      const int y0 = std::max(gbox.top, c.top), y1 = std::min(gbox.bottom, c.bottom);
      for (int y = y0; y < y1; ++y) {
        const BYTE *row = g.bits.data() + size_t(y - gy) * size_t(g.stride);
        for (int x = x0; x < x1; ++x) {
          const int bx = x - gx;
          if ((row[bx >> 3] >> (7 - (bx & 7))) & 1) WritePixel(s, x, y, ink);
        }
      }
    }
  }
  for (const RECT &r : run.extras) fill(r, run.text_);
}

BOOL TextCommon(HDC hdc, int x, int y, UINT options, const RECT *rect, LPCWSTR str, UINT n, const INT *dx) {
  if (!str && n) return Fail(ERROR_INVALID_PARAMETER);
  if (n > 0x7FFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  TextRun run;
  if (!Layout(*dc, x, y, options, rect, str, n, dx, &run)) return Fail(ERROR_INVALID_HANDLE);
  if (dc->printer) return prn::PrinterText(*dc, run);
  DrawRun(*dc, run);
  return TRUE;
}

std::u16string Wide(LPCSTR s, int n) {
  if (!s) return u"";
  const int len = n < 0 ? int(strlen(s)) : n;
  const int w = MultiByteToWideChar(CP_ACP, 0, s, len, nullptr, 0);
  std::u16string out(size_t(w > 0 ? w : 0), u'\0');
  if (w > 0) MultiByteToWideChar(CP_ACP, 0, s, len, out.data(), w);
  return out;
}

}  // namespace

}  // namespace pl::gdi

using namespace pl::gdi;

/* ---- font objects ---- */

PLAPI HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto o = std::make_shared<Object>();
  o->kind = Kind::Font;
  o->font.lf = *lplf;
  o->font.lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return HandleOf<HFONT>(AddObject(o));
}

PLAPI HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w{};
  std::memcpy(&w, lplf, offsetof(LOGFONTA, lfFaceName));
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, lplf->lfFaceName, LF_FACESIZE);
  MultiByteToWideChar(CP_ACP, 0, face, -1, w.lfFaceName, LF_FACESIZE);
  w.lfFaceName[LF_FACESIZE - 1] = 0;
  return CreateFontIndirectW(&w);
}

PLAPI HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                               DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                               DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf{cHeight,         cWidth,           cEscapement,          cOrientation,          cWeight,
              BYTE(bItalic),   BYTE(bUnderline), BYTE(bStrikeOut),     BYTE(iCharSet),        BYTE(iOutPrecision),
              BYTE(iClipPrecision), BYTE(iQuality), BYTE(iPitchAndFamily), {}};
  for (int i = 0; pszFaceName && pszFaceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = pszFaceName[i];
  return CreateFontIndirectW(&lf);
}

/* ---- text output ---- */

PLAPI BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCWSTR lpString, UINT c,
                              const INT *lpDx) {
  return TextCommon(hdc, x, y, options, lprect, lpString, c, lpDx);
}

PLAPI BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString, UINT c,
                              const INT *lpDx) {
  const std::u16string w = Wide(lpString, int(c));
  return TextCommon(hdc, x, y, options, lprect, w.c_str(), UINT(w.size()), lpDx);
}

PLAPI BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  if (c < 0) return Fail(ERROR_INVALID_PARAMETER);
  return TextCommon(hdc, x, y, 0, nullptr, lpString, UINT(c), nullptr);
}

PLAPI BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  if (c < 0) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string w = Wide(lpString, c);
  return TextCommon(hdc, x, y, 0, nullptr, w.c_str(), UINT(w.size()), nullptr);
}

/* ---- measures ---- */

PLAPI BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR str, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  if (n < 0 || (!str && n)) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  RealFontPtr f = DcFont(*dc);
  std::vector<size_t> units;
  const std::vector<uint32_t> cps = CodePoints(str, size_t(n), &units);
  const std::vector<int> adv = Advances(*dc, *f, cps, nullptr);
  int total = 0, fitted = 0;
  size_t unit = 0;
  for (size_t i = 0; i < adv.size(); ++i) {
    total += adv[i];
    const size_t end = i + 1 < units.size() ? units[i + 1] : size_t(n);
    for (; unit < end; ++unit)
      if (dx) dx[unit] = total;
    if (total <= maxExtent) fitted = int(end);
  }
  if (fit) *fit = fitted;
  if (size) *size = SIZE{total, f->tm.tmHeight};
  return TRUE;
}

PLAPI BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR str, int n, LPSIZE size) {
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  return GetTextExtentExPointW(hdc, str, n, 0, nullptr, nullptr, size);
}

PLAPI BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR str, int n, LPSIZE size) {
  return GetTextExtentPoint32W(hdc, str, n, size);
}

PLAPI BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR str, int n, LPSIZE size) {
  if (n < 0) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string w = Wide(str, n);
  return GetTextExtentPoint32W(hdc, w.c_str(), int(w.size()), size);
}

PLAPI BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  if (!tm) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  *tm = DcFont(*dc)->tm;
  return TRUE;
}

PLAPI BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
  TEXTMETRICW w;
  if (!tm || !GetTextMetricsW(hdc, &w)) return Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(tm, &w, offsetof(TEXTMETRICW, tmFirstChar));
  auto narrow = [](WCHAR c) { return BYTE(c < 0x100 ? c : 0x3F); };
  tm->tmFirstChar = narrow(w.tmFirstChar < 0x100 ? w.tmFirstChar : 0x20);
  tm->tmLastChar = narrow(w.tmLastChar < 0x100 ? w.tmLastChar : 0xFF);
  tm->tmDefaultChar = narrow(w.tmDefaultChar);
  tm->tmBreakChar = narrow(w.tmBreakChar);
  tm->tmItalic = w.tmItalic;
  tm->tmUnderlined = w.tmUnderlined;
  tm->tmStruckOut = w.tmStruckOut;
  tm->tmPitchAndFamily = w.tmPitchAndFamily;
  tm->tmCharSet = w.tmCharSet;
  return TRUE;
}

PLAPI int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR name) {
  DcLock dc(hdc);
  if (!dc) return 0;
  const RealFontPtr font = DcFont(*dc);
  const std::u16string &face = font->family;
  if (!name) return int(face.size() + 1);
  if (c <= 0) return 0;
  const int n = std::min<int>(c - 1, int(face.size()));
  std::copy(face.begin(), face.begin() + n, name);
  name[n] = 0;
  return n;
}

PLAPI BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT buf) {
  if (!buf || iLast < iFirst || iLast - iFirst > 0x10000) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  RealFontPtr f = DcFont(*dc);
  for (UINT c = iFirst; c <= iLast; ++c) buf[c - iFirst] = f->GlyphOf(f->HandleOf(c)).advance;
  return TRUE;
}

PLAPI BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, LPINT buf) { return GetCharWidth32W(hdc, iFirst, iLast, buf); }

PLAPI int WINAPI GetTextCharset(HDC hdc) {
  DcLock dc(hdc);
  return dc ? DcFont(*dc)->tm.tmCharSet : DEFAULT_CHARSET;
}

/* ---- enumeration ---- */

namespace {

int EnumCommon(HDC hdc, const std::u16string &family, BYTE charset, FONTENUMPROCW proc, LPARAM lParam, bool ex) {
  if (!proc) return Fail(ERROR_INVALID_PARAMETER);
  int dpi = 96;
  {
    DcLock dc(hdc);
    if (!dc) return 0;
    dpi = dc->printer ? int(dc->printer->pdev.gdi.ulLogPixelsY) : ScreenInfo().dpi;
  }
  int last = 1;
  static const char16_t *const kStyles[4] = {u"Regular", u"Bold", u"Italic", u"Bold Italic"};
  for (const FamilyInfo &fam : FontFamilies()) {
    if (!family.empty() && !pl::IniDoc::NameEquals(fam.name, family)) continue;
    const BYTE cs = fam.japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    if (charset != DEFAULT_CHARSET && charset != cs) continue;
    /* One call per family, or per style when a family is named. */
    for (int style = 0; style < 4; ++style) {
      if (family.empty() ? style > 0 : !(fam.styles & (1 << style))) continue;
      ENUMLOGFONTEXW elf{};
      LOGFONTW &lf = elf.elfLogFont;
      lf.lfHeight = -MulDiv(12, dpi, 72);
      lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
      lf.lfItalic = BYTE(style >> 1);
      lf.lfCharSet = cs;
      lf.lfOutPrecision = OUT_TT_PRECIS;
      lf.lfPitchAndFamily = BYTE((fam.fixed ? FIXED_PITCH : VARIABLE_PITCH) | (fam.fixed ? FF_MODERN : FF_SWISS));
      for (size_t i = 0; i < fam.name.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = fam.name[i];
      std::u16string full = fam.name + (style ? u" " + std::u16string(kStyles[style]) : u"");
      for (size_t i = 0; i < full.size() && i < LF_FULLFACESIZE - 1; ++i) elf.elfFullName[i] = full[i];
      for (size_t i = 0; kStyles[style][i] && i < LF_FACESIZE - 1; ++i) elf.elfStyle[i] = kStyles[style][i];
      const char16_t *script = fam.japanese ? u"Japanese" : u"Western";
      for (size_t i = 0; script[i]; ++i) elf.elfScript[i] = script[i];
      RealFontPtr f = Realize(lf, dpi);
      NEWTEXTMETRICEXW ntm{};
      std::memcpy(&ntm.ntmTm, &f->tm, sizeof(TEXTMETRICW));
      ntm.ntmTm.ntmFlags = (style == 0 ? NTM_REGULAR : 0) | ((style & 1) ? NTM_BOLD : 0) | ((style & 2) ? NTM_ITALIC : 0);
      ntm.ntmTm.ntmSizeEM = UINT(f->upem);
      ntm.ntmTm.ntmCellHeight = UINT(f->upem);
      ntm.ntmTm.ntmAvgWidth = UINT(f->tm.tmAveCharWidth);
      ntm.ntmFontSig.fsCsb[0] = fam.japanese ? (1u << 17) : 1u;
      (void)ex;
      last = proc(&elf.elfLogFont, reinterpret_cast<const TEXTMETRICW *>(&ntm), TRUETYPE_FONTTYPE, lParam);
      if (!last) return 0;
    }
  }
  return last;
}

}  // namespace

PLAPI int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  return EnumCommon(hdc, family ? std::u16string(family) : std::u16string(), DEFAULT_CHARSET, proc, lParam, false);
}

PLAPI int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lf, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
  if (!lf) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string family(lf->lfFaceName, std::find(lf->lfFaceName, lf->lfFaceName + LF_FACESIZE, u'\0'));
  return EnumCommon(hdc, family, lf->lfCharSet, proc, lParam, true);
}

/* ---- charsets ---- */

namespace {

/* Charset, ANSI code page, bit of the font signature's code pages. */
struct CharsetRow {
  UINT charset, codePage, bit;
};
const CharsetRow kCharsets[] = {
    {ANSI_CHARSET, 1252, 0},        {EASTEUROPE_CHARSET, 1250, 1}, {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},       {TURKISH_CHARSET, 1254, 4},    {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6},      {BALTIC_CHARSET, 1257, 7},     {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},        {SHIFTJIS_CHARSET, 932, 17},   {GB2312_CHARSET, 936, 18},
    {HANGUL_CHARSET, 949, 19},      {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, 42 /* CP_SYMBOL */, 31},
};

}  // namespace

PLAPI BOOL WINAPI TranslateCharsetInfo(DWORD *lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags) {
  if (!lpCs) return Fail(ERROR_INVALID_PARAMETER);
  const CharsetRow *found = nullptr;
  for (const CharsetRow &r : kCharsets) {
    switch (dwFlags) {
      case TCI_SRCCHARSET:
        if (r.charset == UINT(reinterpret_cast<UINT_PTR>(lpSrc))) found = &r;
        break;
      case TCI_SRCCODEPAGE:
        if (r.codePage == UINT(reinterpret_cast<UINT_PTR>(lpSrc))) found = &r;
        break;
      case TCI_SRCFONTSIG:
        if (lpSrc && (lpSrc[0] & (1u << r.bit)) && !found) found = &r;
        break;
      default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (found && dwFlags != TCI_SRCFONTSIG) break;
  }
  if (!found) return FALSE;
  *lpCs = CHARSETINFO{found->charset, found->codePage, {}};
  lpCs->fs.fsCsb[0] = 1u << found->bit;
  return TRUE;
}
