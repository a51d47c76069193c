// Drawing on a printer DC: each GDI call becomes the hooked DDI call
// with the engine's objects (ROP4s, clip kinds, brushes realised once,
// colour translations, paths), and a masked ROP4 handed back to the
// engine's EngBitBlt runs through the driver's DrvCopyBits.
#include <functional>

#include "pl/identity.h"
#include "pl/spoolhook.h"
#include "recdriver.h"

namespace {

const bool kInProcess = (pl::SpoolerUseInProcess(), true);

class PrinterDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kInProcess;
    if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printer drivers needs an administrator";
    recdrv::InstallDriver();
    recdrv::AddPrinter();
    dc = recdrv::Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW di{sizeof di, u"Drawing", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
  }
  void TearDown() override {
    if (dc) {
      EndPage(dc);
      EndDoc(dc);
      DeleteDC(dc);
    }
  }
  HDC dc = nullptr;
};

/* A memory DC with a w x h bitmap of `bits` bits per pixel. */
struct Source {
  Source(int w, int h, int bits) {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(w, h, 1, UINT(bits), nullptr);
    old = SelectObject(dc, bm);
  }
  ~Source() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
};

TEST_F(PrinterDraw, EachCallMapsToItsHookedDdiCall) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), hatch = CreateHatchBrush(HS_FDIAGONAL, RGB(0, 0, 255));
  Source mono(8, 8, 1), colour(8, 8, 32), palette(8, 8, 8);
  HFONT underlined = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 1, 0, 0, 0, 0, 0, 0, u"Arial");
  HFONT boldJapanese = CreateFontW(-50, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, u"MS Gothic");
  struct Case {
    const char *name;
    std::function<void()> draw;
    const char *call;                  /* the record line's call             */
    std::vector<const char *> has;     /* in that line                       */
  };
  const Case cases[] = {
      {"PatBlt: the ROP3 doubled", [&] { SelectObject(dc, red); PatBlt(dc, 1, 2, 10, 20, PATCOPY); },
       "gr DrvBitBlt", {"dev src=-", "clip=trivial#", "(1,2,11,22)", "brush=solid(0xFF0000)", "rop4=0xF0F0"}},
      {"a hatch under TRANSPARENT", [&] { SetBkMode(dc, TRANSPARENT); SelectObject(dc, hatch); PatBlt(dc, 0, 0, 8, 8, PATCOPY); },
       "gr DrvBitBlt", {"rop4=0xAAF0", "brush=rbrush(h2,f1,8x8,0xFFFFFF,0xFF)"}},
      {"a hatch under OPAQUE", [&] { SetBkMode(dc, OPAQUE); SelectObject(dc, hatch); PatBlt(dc, 0, 0, 8, 8, PATCOPY); },
       "gr DrvBitBlt", {"rop4=0xF0F0", "rbrush(h2"}},
      {"a clip rectangle", [&] { IntersectClipRect(dc, 5, 5, 50, 60); PatBlt(dc, 0, 0, 8, 8, BLACKNESS); },
       "gr DrvBitBlt", {"clip=rect(5,5,50,60)#", "brush=-", "rop4=0x0"}},
      {"a complex clip", [&] { SelectClipRgn(dc, nullptr); ExcludeClipRect(dc, 10, 10, 20, 20); PatBlt(dc, 0, 0, 8, 8, WHITENESS); },
       "gr DrvBitBlt", {"clip=complex(0,0,2362,3390)#", "path(0x4,"}},
      {"SRCCOPY from a memory DC", [&] { SelectClipRgn(dc, nullptr); BitBlt(dc, 100, 100, 8, 8, colour.dc, 0, 0, SRCCOPY); },
       "gr DrvCopyBits", {"dev src=bmp8x8/32", "xlate(0x1,0,0xFF,0xFF00,0xFF0000)", "(100,100,108,108) from=(0,0)"}},
      {"SRCCOPY stretched", [&] { StretchBlt(dc, 0, 0, 16, 16, colour.dc, 0, 0, 8, 8, SRCCOPY); },
       "gr DrvStretchBlt", {"(0,0,16,16) from=(0,0,8,8)"}},
      {"another ROP3 with its source", [&] { BitBlt(dc, 0, 0, 8, 8, mono.dc, 0, 0, SRCAND); },
       "gr DrvBitBlt", {"src=bmp8x8/1", "xlate(0x2,2,0x0,0xFFFFFF)", "rop4=0x8888"}},
      {"a palette source", [&] { BitBlt(dc, 0, 0, 8, 8, palette.dc, 0, 0, SRCPAINT); },
       "gr DrvBitBlt", {"src=bmp8x8/8", "xlate(0x2,256,0x0,0x800000"}},
      {"another ROP3 stretched", [&] { StretchBlt(dc, 0, 0, 16, 16, mono.dc, 0, 0, 8, 8, SRCINVERT); },
       "gr DrvStretchBltROP", {"rop4=0x6666"}},
      {"a line", [&] { MoveToEx(dc, 0, 0, nullptr); LineTo(dc, 100, 0); },
       "gr DrvStrokePath", {"L< 0,0 1600,0>", "brush=solid(0x0)", "la(0x0,j0,c0,w1)"}},
      {"a shape", [&] { SelectObject(dc, red); Rectangle(dc, 0, 0, 10, 5); },
       "gr DrvStrokeAndFillPath", {"L< 0,0 144,0 144,64 0,64 Z>", "fill=solid(0xFF0000)"}},
      {"a shape without a brush", [&] { SelectObject(dc, GetStockObject(NULL_BRUSH)); Rectangle(dc, 0, 0, 10, 5); },
       "gr DrvStrokePath", {"Z>"}},
      {"an ellipse without a pen", [&] { SelectObject(dc, red); SelectObject(dc, GetStockObject(NULL_PEN)); Ellipse(dc, 0, 0, 11, 11); },
       "gr DrvFillPath", {"path(0x3,4)", "brush=solid(0xFF0000)", "fill=1"}},
      {"text: glyphs in both forms, underline as an extra rectangle, the opaque box",
       [&] { SelectObject(dc, underlined); SetBkMode(dc, OPAQUE); SetTextColor(dc, RGB(0, 0, 255)); TextOutW(dc, 100, 200, u"Hello", 5); },
       "gr DrvTextOut", {"str(5,0x3,0,", "\"Hello\") font(#", ",0x8004,", "DejaVu Sans)", "extra=(", "opaque=(",
                         "fore=solid(0xFF)", "back=solid(0xFFFFFF)", "mix=0xD0D", " g100,", "outline("}},
      {"transparent text with simulated bold",
       [&] { SelectObject(dc, boldJapanese); SetBkMode(dc, TRANSPARENT); TextOutW(dc, 0, 0, u"\u3042", 1); },
       "gr DrvTextOut", {",0xA004,", "IPAGothic)", "opaque=-", "mix=0xB0D"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.draw();
    const std::string line = recdrv::Last(c.call);
    ASSERT_FALSE(line.empty());
    for (const char *h : c.has) EXPECT_NE(line.find(h), std::string::npos) << h << " in " << line;
  }
  // The hatch was realised once for both its fills.
  EXPECT_EQ(recdrv::Count("gr DrvRealizeBrush"), 1u);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(red);
  DeleteObject(hatch);
  DeleteObject(underlined);
  DeleteObject(boldJapanese);
}

TEST_F(PrinterDraw, AGlyphOutlineAskedAgainIsTheOneFirstLoaded) {
  // A size no other test realises: the first text loads the outlines,
  // the second is answered from the realisation's cache.
  HFONT font = CreateFontW(-77, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HFONT italic = CreateFontW(-77, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  auto outline = [&](HFONT f, const char16_t *text) {
    SelectObject(dc, f);
    recdrv::ClearRecord();
    TextOutW(dc, 30, 40, text, 2);
    const std::string line = recdrv::Last("gr DrvTextOut");
    const size_t at = line.find(" outline(");
    return at == std::string::npos ? std::string() : line.substr(at, line.find(')', at) - at);
  };
  const std::string g = outline(font, u"gQ"), q = outline(font, u"Qg");
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(outline(font, u"gQ"), g);
  EXPECT_EQ(outline(font, u"Qg"), q);
  EXPECT_NE(g, q);
  EXPECT_NE(outline(italic, u"gQ"), g) << "each realisation its own outlines";
  EXPECT_EQ(outline(italic, u"gQ"), outline(italic, u"gQ"));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(italic);
}

TEST_F(PrinterDraw, StretchDibitsPicturesInTheDcsKeptMemoryAreTheirOwn) {
  // A picture, a smaller one, the first again: the driver sees the same
  // source surface bytes for the same picture (the memory kept between
  // pictures is cleared and written whole).
  auto draw = [&](int w, int h, BYTE seed) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bits(size_t((w * 3 + 3) / 4 * 4) * size_t(h));
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE(i * 13 + seed);
    recdrv::ClearRecord();
    EXPECT_EQ(StretchDIBits(dc, 10, 10, w, h, 0, 0, w, h, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY), h);
    const std::string line = recdrv::Last("gr DrvCopyBits");
    const size_t at = line.find("src=bmp");
    return at == std::string::npos ? std::string() : line.substr(at, line.find(' ', at) - at);
  };
  const std::string first = draw(9, 6, 1), second = draw(3, 2, 2);
  ASSERT_NE(first.find('#'), std::string::npos) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(draw(9, 6, 1), first);
  EXPECT_EQ(draw(3, 2, 2), second);
}

TEST_F(PrinterDraw, MaskedRop4GoesThroughEngBitBltAndCopyBits) {
  Source src(8, 8, 32);
  const BYTE maskBits[16] = {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0};
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, maskBits);
  recdrv::ClearRecord();
  ASSERT_TRUE(MaskBlt(dc, 40, 50, 8, 8, src.dc, 0, 0, mask, 0, 0, MAKEROP4(PATCOPY, SRCCOPY)));
  const std::vector<std::string> calls = recdrv::Calls(recdrv::Record());
  EXPECT_EQ(calls, (std::vector<std::string>{"gr DrvBitBlt", "gr DrvCopyBits", "gr DrvCopyBits", "gr EngBitBlt"}));
  const std::vector<std::string> lines = recdrv::Record();
  EXPECT_NE(lines[0].find("rop4=0xCCF0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("mask=bmp8x8/1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("bmp8x8/32#"), std::string::npos) << "read from the device";
  EXPECT_NE(lines[1].find("src=dev"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("DrvCopyBits dev src=bmp8x8/32"), std::string::npos) << "written back";
  EXPECT_NE(lines[2].find("(40,50,48,58)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("-> 1"), std::string::npos);
  DeleteObject(mask);
}

}  // namespace
