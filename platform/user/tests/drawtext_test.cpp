/*
 * drawtext_test.cpp - DrawTextW in Latin and Japanese: lines, word
 * breaks, prefixes, tabs, ellipses, alignment and DT_CALCRECT, measured
 * against the DC's own extents and read back as ink.
 */
#include <gtest/gtest.h>

#include <string>

#include "windows.h"

namespace {

/* A white 32-bit memory DC with a font. */
struct TextDc {
  explicit TextDc(HFONT f, int w = 300, int h = 120) : w(w), h(h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bm = CreateBitmap(w, h, 1, 32, nullptr);
    ReleaseDC(nullptr, screen);
    oldBm = SelectObject(dc, bm);
    oldFont = SelectObject(dc, f);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~TextDc() {
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBm);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  int Extent(const std::u16string &s) const {
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    return sz.cx;
  }
  int LineHeight() const {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    return tm.tmHeight;
  }
  /* The box of the non-white pixels (empty when none). */
  RECT Ink() const {
    RECT r{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
  int w, h;
  HDC dc;
  HBITMAP bm;
  HGDIOBJ oldBm, oldFont;
};

HFONT Font(const char16_t *face, int height, BYTE charset = DEFAULT_CHARSET) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, charset, 0, 0, NONANTIALIASED_QUALITY, 0, face);
}

TEST(DrawText, MeasuresLinesAsTheDcDoes) {
  HFONT f = Font(u"MS Shell Dlg", -11);
  TextDc t(f);
  const int lh = t.LineHeight();
  struct Case {
    const char *name;
    std::u16string text;
    UINT fmt;
    int width;           /* of the rectangle before                 */
    int expectWidth;     /* after DT_CALCRECT                       */
    int expectLines;
  } cases[] = {
      {"one line", u"Printer", DT_SINGLELINE, 200, t.Extent(u"Printer"), 1},
      {"line breaks", u"One\nTwo\r\nThree", 0, 200, t.Extent(u"Three"), 3},
      {"a prefix", u"&Print", DT_SINGLELINE, 200, t.Extent(u"Print"), 1},
      {"a doubled prefix", u"A&&B", DT_SINGLELINE, 200, t.Extent(u"A&B"), 1},
      {"no prefix", u"&Print", DT_SINGLELINE | DT_NOPREFIX, 200, t.Extent(u"&Print"), 1},
      {"word break", u"alpha beta gamma", DT_WORDBREAK, t.Extent(u"alpha beta") + 1, t.Extent(u"alpha beta"), 2},
      {"a word longer than the line", u"Supercalifragilistic", DT_WORDBREAK, 20, t.Extent(u"Supercalifragilistic"),
       1},
      {"each word on its own line", u"ab cd ef", DT_WORDBREAK, 0, t.Extent(u"ab"), 3},
      {"tabs", u"a\tb", DT_EXPANDTABS | DT_SINGLELINE, 200, 0, 1},
      {"the empty text", u"", 0, 200, 0, 0},
  };
  TEXTMETRICW tm{};
  GetTextMetricsW(t.dc, &tm);
  cases[8].expectWidth = 8 * tm.tmAveCharWidth + t.Extent(u"b");
  for (const Case &c : cases) {
    RECT r{10, 10, 10 + c.width, 10};
    const int height = DrawTextW(t.dc, c.text.c_str(), int(c.text.size()), &r, c.fmt | DT_CALCRECT);
    EXPECT_EQ(r.right - r.left, c.expectWidth) << c.name;
    EXPECT_EQ(r.bottom - r.top, c.expectLines * lh) << c.name;
    EXPECT_EQ(height, c.expectLines * lh) << c.name;
  }
  EXPECT_EQ(t.Ink().right, 0) << "DT_CALCRECT draws nothing";
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextW(t.dc, nullptr, 3, &r, 0), 0);
  EXPECT_EQ(DrawTextW(t.dc, u"x", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteObject(f);
}

TEST(DrawText, PlacesAndClipsTheInk) {
  HFONT f = Font(u"MS Shell Dlg", -11);
  const RECT box{20, 20, 220, 60};
  struct Case {
    const char *name;
    std::u16string text;
    UINT fmt;
  } cases[] = {
      {"left", u"Paper size", DT_SINGLELINE},
      {"centred", u"Paper size", DT_SINGLELINE | DT_CENTER | DT_VCENTER},
      {"right, bottom", u"Paper size", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM},
      {"clipped", u"A very long name of a printer that does not fit at all", DT_SINGLELINE},
      {"ellipsis", u"A very long name of a printer that does not fit at all", DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP},
      {"word ellipsis", u"A very long name of a printer that does not fit at all",
       DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_NOCLIP},
  };
  for (const Case &c : cases) {
    TextDc t(f);
    RECT r = box;
    const int ret = DrawTextW(t.dc, c.text.c_str(), -1, &r, c.fmt);
    const RECT ink = t.Ink();
    ASSERT_GT(ink.right, ink.left) << c.name;
    EXPECT_GE(ink.left, box.left) << c.name;
    EXPECT_LE(ink.right, box.right) << c.name;
    EXPECT_GE(ink.top, box.top) << c.name;
    EXPECT_LE(ink.bottom, box.bottom) << c.name;
    const int lh = t.LineHeight();
    if (c.fmt & DT_CENTER) {
      EXPECT_LE(std::abs((ink.left - box.left) - (box.right - ink.right)), 2) << c.name;
      EXPECT_EQ(ret, (box.bottom - box.top - lh) / 2 + lh) << c.name;
    }
    if (c.fmt & DT_RIGHT) {
      EXPECT_GE(ink.right, box.right - 3) << c.name;
      EXPECT_EQ(ret, box.bottom - box.top) << c.name;
    }
    if (!(c.fmt & (DT_CENTER | DT_RIGHT))) {
      EXPECT_LE(ink.left, box.left + 2) << c.name;
    }
    if (c.fmt & DT_END_ELLIPSIS) {
      RECT m = box;
      DrawTextW(t.dc, c.text.c_str(), -1, &m, c.fmt | DT_CALCRECT);
      EXPECT_LE(m.right, box.right) << c.name << ": the ellipsis makes it fit";
    }
  }
  DeleteObject(f);
}

TEST(DrawText, JapaneseBreaksBetweenCharactersButNotBeforeClosingMarks) {
  HFONT f = Font(u"MS UI Gothic", -12, SHIFTJIS_CHARSET);
  TextDc t(f);
  const int lh = t.LineHeight();
  const std::u16string text = u"印刷設定を保存しました。";
  struct Case {
    const char *name;
    int width;
    int lines;
    std::u16string firstLine;
  } cases[] = {
      {"all fits", t.Extent(text), 1, text},
      {"half", t.Extent(u"印刷設定を保"), 2, u"印刷設定を保"},
      /* Everything but the full stop fits: it may not start a line, so
       * the character before it goes along. */
      {"no line starts with 。", t.Extent(u"印刷設定を保存しました"), 2, u"印刷設定を保存しまし"},
  };
  for (const Case &c : cases) {
    RECT r{0, 0, c.width, 0};
    DrawTextW(t.dc, text.c_str(), -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(r.bottom, c.lines * lh) << c.name;
    EXPECT_EQ(r.right, t.Extent(c.firstLine)) << c.name << ": the widest line is the first";
  }
  /* Drawn: two lines of ink, the second starting one line down. */
  RECT r{0, 0, t.Extent(u"印刷設定を保"), 100};
  EXPECT_EQ(DrawTextW(t.dc, text.c_str(), -1, &r, DT_WORDBREAK), 2 * lh);
  const RECT ink = t.Ink();
  EXPECT_LT(ink.top, lh);
  EXPECT_GT(ink.bottom, lh);
  EXPECT_LE(ink.bottom, 2 * lh);
  DeleteObject(f);
}

TEST(DrawText, APrefixUnderlinesItsCharacter) {
  HFONT f = Font(u"MS Shell Dlg", -11);
  TextDc a(f), b(f);
  RECT r{0, 0, 200, 40};
  DrawTextW(a.dc, u"&Print", -1, &r, DT_SINGLELINE);
  DrawTextW(b.dc, u"&Print", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
  TEXTMETRICW tm{};
  GetTextMetricsW(a.dc, &tm);
  const int y = tm.tmAscent + 1;
  const int p = a.Extent(u"P");
  int under = 0;
  for (int x = 0; x < p; ++x) under += GetPixel(a.dc, x, y) != RGB(255, 255, 255);
  EXPECT_EQ(under, p) << "the whole width of P is underlined";
  EXPECT_EQ(GetPixel(a.dc, p + 2, y), GetPixel(b.dc, p + 2, y)) << "only P";
  int hidden = 0;
  for (int x = 0; x < p; ++x) hidden += GetPixel(b.dc, x, y) != RGB(255, 255, 255);
  EXPECT_LT(hidden, p);
  DeleteObject(f);
}

}  // namespace
