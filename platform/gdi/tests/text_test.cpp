// Fonts and text: the font table's substitutes and its named faces, the
// Japanese face linked for characters a Latin face lacks, simulated bold,
// metrics by cell and by em, alignment, lpDx, escapement, the opaque box,
// enumeration, charsets, and the same pixels for the same text.
#include <set>

#include "gdi_fixture.h"
#include "windows.h"

namespace {

using gditest::MemDc;

HFONT Font(const char16_t *face, int height, int weight = FW_NORMAL, BYTE charset = DEFAULT_CHARSET,
           BYTE pitch = DEFAULT_PITCH, int escapement = 0) {
  return CreateFontW(height, 0, escapement, escapement, weight, 0, 0, 0, charset, 0, 0, 0, pitch, face);
}

std::u16string FaceOf(HDC dc) {
  WCHAR name[64] = {};
  GetTextFaceW(dc, 64, name);
  return name;
}

/* The bounds of the ink of a colour on a memory DC. */
RECT Ink(const MemDc &m, COLORREF ink = RGB(0, 0, 0)) {
  RECT r{m.w, m.h, -1, -1};
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.At(x, y) == ink) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

int CALLBACK FangSongListed(const LOGFONTW *lf, const TEXTMETRICW *, DWORD type, LPARAM p) {
  *reinterpret_cast<bool *>(p) = type == TRUETYPE_FONTTYPE && lf->lfFaceName[0] == 0x4EFF;
  return 1;
}

int CALLBACK CollectName(const LOGFONTW *lf, const TEXTMETRICW *, DWORD, LPARAM p) {
  reinterpret_cast<std::set<std::u16string> *>(p)->insert(lf->lfFaceName);
  return 1;
}

int CALLBACK CountStyle(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM p) {
  ++*reinterpret_cast<int *>(p);
  return 1;
}

TEST(Text, FacesBySubstituteCharsetAndPitch) {
  struct Case {
    const char16_t *face;
    BYTE charset, pitch;
    const char16_t *want;
  };
  const Case cases[] = {
      {u"MS Shell Dlg", DEFAULT_CHARSET, 0, u"DejaVu Sans"},
      {u"Tahoma", ANSI_CHARSET, 0, u"DejaVu Sans"},
      {u"Courier New", ANSI_CHARSET, 0, u"DejaVu Sans Mono"},
      {u"MS Gothic", SHIFTJIS_CHARSET, 0, u"IPAGothic"},
      {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", SHIFTJIS_CHARSET, 0, u"IPAPGothic"},
      {u"MS UI Gothic", SHIFTJIS_CHARSET, 0, u"IPAPGothic"},
      {u"No Such Face", SHIFTJIS_CHARSET, VARIABLE_PITCH, u"IPAPGothic"},
      {u"No Such Face", GB2312_CHARSET, FIXED_PITCH, u"IPAGothic"},
      {u"No Such Face", ANSI_CHARSET, FIXED_PITCH, u"DejaVu Sans Mono"},
      {u"No Such Face", ANSI_CHARSET, FF_ROMAN, u"DejaVu Serif"},
      {u"", DEFAULT_CHARSET, 0, u"DejaVu Sans"},
      {u"dejavu sans", DEFAULT_CHARSET, 0, u"DejaVu Sans"},
  };
  MemDc m(8, 8);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face)).c_str());
    HFONT f = Font(c.face, -12, FW_NORMAL, c.charset, c.pitch);
    HGDIOBJ old = SelectObject(m.dc, f);
    EXPECT_EQ(FaceOf(m.dc), std::u16string(c.want));
    SelectObject(m.dc, old);
    DeleteObject(f);
  }
}

TEST(Text, AnEntryInstallsAFileUnderAFamilyOfItsOwn) {
  // The FangSong face as a family of the table, backed by the IPA file.
  pl::SetProfileValue("Fonts", "\xE4\xBB\xBF\xE5\xAE\x8B_GB2312", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
  MemDc m(8, 8);
  const char16_t *name = u"\u4EFF\u5B8B_GB2312";
  HFONT f = Font(name, -16);
  SelectObject(m.dc, f);
  EXPECT_EQ(FaceOf(m.dc), std::u16string(name));
  bool listed = false;
  EnumFontFamiliesW(m.dc, name, FangSongListed, LPARAM(&listed));
  EXPECT_TRUE(listed);
  SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(Text, MissingGlyphsComeFromTheLinkedFace) {
  // Hiragana drawn with the Latin face is the Japanese face's glyph.
  auto draw = [](const char16_t *face) {
    auto m = std::make_unique<MemDc>(40, 30);
    HFONT f = Font(face, -20);
    SelectObject(m->dc, f);
    SetBkMode(m->dc, TRANSPARENT);
    TextOutW(m->dc, 5, 2, u"\u3042", 1);
    SelectObject(m->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    return m;
  };
  auto latin = draw(u"DejaVu Sans"), japanese = draw(u"IPAPGothic");
  /* The same glyph, on the Latin face's baseline. */
  auto crop = [](const MemDc &m) {
    const RECT r = Ink(m);
    std::string s;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) s += m.At(x, y) == 0 ? '#' : '.';
      s += '\n';
    }
    return s;
  };
  EXPECT_GT(Ink(*latin).right, Ink(*latin).left) << "something was drawn";
  EXPECT_EQ(crop(*latin), crop(*japanese));
}

TEST(Text, SimulatedBoldIsOnePixelWiderAGlyph) {
  MemDc m(8, 8);
  struct Case {
    const char16_t *face;
    bool simulated;
  };
  for (const Case &c : {Case{u"IPAGothic", true}, Case{u"DejaVu Sans", false}}) {
    SCOPED_TRACE(std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face)).c_str());
    HFONT regular = Font(c.face, -16), bold = Font(c.face, -16, FW_BOLD);
    SIZE a{}, b{};
    SelectObject(m.dc, regular);
    GetTextExtentPoint32W(m.dc, u"abcd", 4, &a);
    SelectObject(m.dc, bold);
    GetTextExtentPoint32W(m.dc, u"abcd", 4, &b);
    TEXTMETRICW tm{};
    GetTextMetricsW(m.dc, &tm);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    if (c.simulated) EXPECT_EQ(b.cx, a.cx + 4);
    else EXPECT_GT(b.cx, a.cx);
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(regular);
    DeleteObject(bold);
  }
}

TEST(Text, HeightsByEmAndByCell) {
  MemDc m(8, 8);
  for (int h : {-11, -12, -16, -40, 20, 33}) {
    SCOPED_TRACE(h);
    HFONT f = Font(u"DejaVu Sans", h);
    SelectObject(m.dc, f);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(m.dc, &tm));
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    if (h > 0) EXPECT_NEAR(tm.tmHeight, h, 1);
    else EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -h);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_TRUETYPE, TMPF_TRUETYPE);
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

TEST(Text, AlignmentAdvancesEscapementAndTheOpaqueBox) {
  HFONT f = Font(u"DejaVu Sans", -16);
  // TA_RIGHT ends the text at x; TA_BASELINE puts the baseline at y.
  {
    MemDc m(100, 40);
    SelectObject(m.dc, f);
    SetBkMode(m.dc, TRANSPARENT);
    SetTextAlign(m.dc, TA_RIGHT | TA_BASELINE);
    TextOutW(m.dc, 80, 30, u"Mx", 2);
    const RECT ink = Ink(m);
    EXPECT_LE(ink.right, 80);
    EXPECT_GE(ink.right, 76);
    EXPECT_LE(ink.bottom, 31);
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
  }
  // lpDx places each glyph; ETO_OPAQUE fills the rectangle first; ETO_CLIPPED cuts.
  {
    MemDc m(100, 40);
    SelectObject(m.dc, f);
    SetBkColor(m.dc, RGB(255, 0, 0));
    const INT dx[2] = {40, 40};
    RECT r{0, 0, 60, 40};
    ExtTextOutW(m.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, u"ll", 2, dx);
    EXPECT_EQ(m.At(59, 39), RGB(255, 0, 0));
    EXPECT_EQ(m.At(60, 0), RGB(255, 255, 255));
    const RECT ink = Ink(m);
    EXPECT_GE(ink.right - ink.left, 40) << "the second glyph 40 pixels on";
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
  }
  // 90 degrees: the text runs upwards.
  {
    MemDc m(60, 120);
    HFONT up = Font(u"DejaVu Sans", -16, FW_NORMAL, DEFAULT_CHARSET, 0, 900);
    SelectObject(m.dc, up);
    SetBkMode(m.dc, TRANSPARENT);
    TextOutW(m.dc, 10, 110, u"HHHHHH", 6);
    const RECT ink = Ink(m);
    EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
    EXPECT_LE(ink.bottom, 111);
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(up);
  }
  // An OPAQUE background fills the text's cell box.
  {
    MemDc m(100, 40);
    SelectObject(m.dc, f);
    SetBkColor(m.dc, RGB(0, 0, 255));
    SIZE s{};
    GetTextExtentPoint32W(m.dc, u"ab", 2, &s);
    TextOutW(m.dc, 10, 5, u"ab", 2);
    EXPECT_EQ(m.At(10, 5), RGB(0, 0, 255));
    EXPECT_EQ(m.At(10 + s.cx - 1, 5 + s.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(m.At(10 + s.cx, 5), RGB(255, 255, 255));
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(f);
}

TEST(Text, ExtentsFitAndTheSamePixelsEveryTime) {
  MemDc m(200, 30);
  HFONT f = Font(u"DejaVu Sans", -14);
  SelectObject(m.dc, f);
  const char16_t *text = u"Hello, \u4E16\u754C";
  const int n = int(std::char_traits<char16_t>::length(text));
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32W(m.dc, text, n, &whole));
  INT fit = 0, dx[16] = {};
  SIZE s{};
  ASSERT_TRUE(GetTextExtentExPointW(m.dc, text, n, whole.cx / 2, &fit, dx, &s));
  EXPECT_EQ(s.cx, whole.cx);
  EXPECT_EQ(dx[n - 1], whole.cx);
  EXPECT_GT(fit, 0);
  EXPECT_LT(fit, n);
  EXPECT_LE(dx[fit - 1], whole.cx / 2);
  SetBkMode(m.dc, TRANSPARENT);
  TextOutW(m.dc, 2, 4, text, n);
  // The pixels are pinned: the same fonts and renderer on every machine.
  const std::string picture = m.Picture();
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : picture) h = (h ^ BYTE(c)) * 0x100000001B3ull;
  EXPECT_EQ(h, 15033058613245819062ull) << "hash of the rendering; update only with the fonts or FreeType";
  SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(Text, FamiliesAndCharsets) {
  MemDc m(8, 8);
  std::set<std::u16string> names;
  EnumFontFamiliesW(m.dc, nullptr, CollectName, LPARAM(&names));
  for (const char16_t *want : {u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif", u"IPAGothic", u"IPAPGothic"}) {
    EXPECT_TRUE(names.count(want)) << std::string(want, want + std::char_traits<char16_t>::length(want));
  }
  int styles = 0;
  EnumFontFamiliesW(m.dc, u"DejaVu Sans", CountStyle, LPARAM(&styles));
  EXPECT_EQ(styles, 4);
  struct Case {
    DWORD flags;
    UINT_PTR src;
    UINT charset, codePage;
  };
  const Case cases[] = {{TCI_SRCCHARSET, SHIFTJIS_CHARSET, SHIFTJIS_CHARSET, 932},
                        {TCI_SRCCODEPAGE, 1252, ANSI_CHARSET, 1252},
                        {TCI_SRCCODEPAGE, 936, GB2312_CHARSET, 936}};
  for (const Case &c : cases) {
    CHARSETINFO ci{};
    ASSERT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD *>(c.src), &ci, c.flags));
    EXPECT_EQ(ci.ciCharset, c.charset);
    EXPECT_EQ(ci.ciACP, c.codePage);
  }
  DWORD sig[2] = {1u << 17, 0};
  CHARSETINFO ci{};
  ASSERT_TRUE(TranslateCharsetInfo(sig, &ci, TCI_SRCFONTSIG));
  EXPECT_EQ(ci.ciACP, 932u);
  EXPECT_FALSE(TranslateCharsetInfo(reinterpret_cast<DWORD *>(UINT_PTR(12345)), &ci, TCI_SRCCODEPAGE));
}

/* The stock user-interface font of a language (stock objects are made
 * once per process: each language is a test of its own). */
void UiFontCase(const char *lang, const char16_t *face, int height) {
  pl::SetProfileValue("Locale", "UILanguage", lang);
  MemDc m(8, 8);
  SelectObject(m.dc, GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(FaceOf(m.dc), std::u16string(face));
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, height) << "8 or 9 points at 96 dpi";
  SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
}

TEST(Text, TheUserInterfaceFontInEnglish) { UiFontCase("1033", u"DejaVu Sans", -11); }
TEST(Text, TheUserInterfaceFontInJapanese) { UiFontCase("1041", u"IPAPGothic", -12); }

}  // namespace
