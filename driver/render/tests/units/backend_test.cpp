// The render back end bound by name for a job on a sample printer: the
// stand-in qvrender.dll from the driver folder, its initialisation
// blocks as it journals them, a page drawn and shown, every counted
// allocation given back by the close, and the page decoded from the
// spool file.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend.h"
#include "defaults.h"
#include "datahelp.h"
#include "dataaccess.h"
#include "dl_player.h"
#include "dmalink.h"
#include "fake_backend.h"
#include "fake_engine.h"
#include "gfx_brush.h"
#include "gfx_draw.h"
#include "gfx_text.h"
#include "kernel32.h"
#include "model.h"
#include "pdev.h"
#include "printed_pages.h"
#include "qvraster.h"
#include "qvraster_png.h"
#include "recorder.h"
#include "resfile.h"
#include "render_ctx.h"
#include "sample_printer.h"
#include "standin_job.h"
#include "settings_blocks.h"
#include "../spool_capture.h"
#include "util.h"
#include "winspool.h"

namespace {

using namespace pdrv;

using qvtest::ReadAll;
using qvtest::SpoolFolder;

class Backend : public StandInJob {
 protected:
  /* The next page's blocks: a colour page of w x h; a device surface of
   * the PDEV with its page open. */
  SURFOBJ ColourPage(FLOAT w, FLOAT h) {
    // The page blocks live in the back end's state, which exists from be_Open until be_Close, so
    // this must be called between the two.
    BackEndState *s = channel_.backEnd;
    s->page.size = sizeof s->page;
    s->page.width = w;
    s->page.length = h;
    s->pageExtra.size = sizeof s->pageExtra;
    s->pageExtra.colourKind = kKrPageColour;
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    surface.iType = STYPE_DEVICE;
    // These tests call the drawing functions without the driver's own page start, so the flags
    // that mark the job and the page as open are set by hand.
    pdev_->jobFlags |= kJobOpen | kJobPageOpen;
    return surface;
  }
  /* The page drawn straight to the back end, then recorded into the page
   * store and replayed: two pages of the job. */
  void DirectThenReplayed(const std::function<void()> &draw) { qvtest::DirectThenReplayed(pdev_, &channel_, draw); }
  static std::string Rgb(const qvraster::Page &p, int x, int y) { return qvtest::Rgb(p, x, y); }
  /* The job's bytes as the spool file holds them. */
  std::vector<uint8_t> Spooled() {
    // The document is ended before the file is looked up, so nothing more can be written through
    // this printer handle without a new document. The first .SPL found is taken, which suits a
    // printer with a single job; an empty vector means there was none.
    EndDocPrinter(printer_->handle());
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((SpoolFolder() + u"\\*.SPL").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return {};
    FindClose(find);
    return ReadAll(SpoolFolder() + u"\\" + fd.cFileName);
  }
  static void SendText(OutputChannel *c, const std::string &text, BOOL header) {
    // The text follows two 32-bit counts: `total` covers the whole block and `count` the text
    // alone. The 19 characters of a PJL line here give count 19 and total 27.
    std::vector<BYTE> buffer(8 + text.size());
    auto *data = reinterpret_cast<KrJobData *>(buffer.data());
    data->total = DWORD(buffer.size());
    data->count = DWORD(text.size());
    memcpy(data->bytes, text.data(), text.size());
    EXPECT_EQ(be_SendJobData(c, data, header), 0);
  }

};

TEST_F(Backend, APageIsRasterisedAndReachesTheSpoolFileBetweenTheJobData) {
  Options("coding=rle\njournal=C:\\journal.txt\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  EXPECT_GT(channel_.backEndAllocations, 0u);
  EXPECT_EQ(be_GetLanguageCode(&channel_), 0x6200u) << "the raster form announces no language";
  SendText(&channel_, "\x1B%-12345X@PJL JOB\r\n", TRUE);
  BackEndState *s = channel_.backEnd;
  s->page.size = sizeof s->page;
  s->page.width = 120;
  s->page.length = 60;
  s->pageExtra.size = sizeof s->pageExtra;
  s->pageExtra.colourKind = kKrPageMonochrome;
  ASSERT_EQ(be_StartPage(&channel_), 0);
  // On the monochrome page the decoded bytes are amounts of ink. The 255 set here comes back as
  // 255, while the gray 0x808080 set in the other form below comes back inverted, as 255 - 128 =
  // 127.
  EXPECT_EQ(be_SetSolidColor(&channel_, 2, 3, 255), 0);
  EXPECT_EQ(be_DrawRectangle(&channel_, 10, 5, 30, 20), 0);
  EXPECT_EQ(be_SetRectangleClip(&channel_, 0, 0, 100, 40), 0);
  EXPECT_EQ(be_SetSolidColor(&channel_, 2, 4, 0x808080), 0);
  EXPECT_EQ(be_DrawRectangle(&channel_, 90, 30, 200, 200), 0) << "clipped to (90, 30)-(100, 40)";
  EXPECT_EQ(be_EndPage(&channel_), 0);
  EXPECT_EQ(be_ShowPage(&channel_), 0);
  SendText(&channel_, "\x1B%-12345X@PJL EOJ\r\n", FALSE);
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEnd, nullptr);
  EXPECT_EQ(channel_.backEndAllocations, 0u);

  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  // The header and the trailer must come out as two separate pieces, one sent before the page and
  // one after it; merged or lost text would change this count.
  ASSERT_EQ(stream.data.size(), 2u);
  EXPECT_EQ(stream.data[0], "\x1B%-12345X@PJL JOB\r\n");
  EXPECT_EQ(stream.data[1], "\x1B%-12345X@PJL EOJ\r\n");
  ASSERT_EQ(stream.pages.size(), 1u);
  const qvraster::Page &p = stream.pages[0];
  EXPECT_EQ(p.width, 120u);
  EXPECT_EQ(p.height, 60u);
  EXPECT_EQ(p.kind, qvraster::kKindGray);
  auto at = [&](int x, int y) { return int(p.pixels[size_t(y) * p.width + size_t(x)]); };
  // The right and bottom edges are not drawn: for the rectangle (10, 5)-(30, 20) the pixel (29,
  // 19) is the last one inked and (30, 19) is blank. The clip's edges work the same way, so (100,
  // 35) and (95, 40) are blank.
  EXPECT_EQ(at(10, 5), 255);
  EXPECT_EQ(at(29, 19), 255);
  EXPECT_EQ(at(30, 19), 0);
  EXPECT_EQ(at(9, 5), 0);
  EXPECT_EQ(at(95, 35), 255 - 128) << "mid gray as ink";
  EXPECT_EQ(at(100, 35), 0) << "outside the clip";
  EXPECT_EQ(at(95, 40), 0);

  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  // The blocks are journalled as bytes in hex, low byte first: 28 01 00 00 is 0x128 = 296, and ec
  // 00 00 00 is 0xEC = 236. The search with rfind at position 0 asks that the journal begins with
  // this call.
  EXPECT_EQ(text.rfind("KR_Initialize device=28010000", 0), 0u) << "the device block's own size, 296";
  EXPECT_NE(text.find(" job=ec000000"), std::string::npos) << "the job parameter block's size, 236";
  for (const char *call : {"KR_SendJobHeader 19", "KR_StartPage", "KR_ShowPage", "KR_SendJobTrailer 19",
                           "KR_Finalize"})
    EXPECT_NE(text.find(call), std::string::npos) << call;
}

/* A decoded page as PNG against its committed golden NAME (written
 * instead with PL_UPDATE_GOLDENS=1); a mismatch leaves NAME.actual.png
 * in $PL_TEST_SHOTS, else test-shots/. */
void ComparePage(const std::string &name, const qvraster::Page &page) {
  // The PNG files are compared byte for byte, not pixel for pixel, so a change in how EncodePng
  // packs its data also calls for new goldens.
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(qvraster::EncodePng(page, &png, &error)) << error;
  const std::string got(png.begin(), png.end());
  const std::string golden = std::string(PL_GOLDENS) + "/" + name + ".png";
  // A run that updates the goldens returns before the comparison and so checks nothing; it has to
  // be followed by a normal run.
  const char *update = getenv("PL_UPDATE_GOLDENS");
  if (update && *update == '1') {
    std::ofstream(golden, std::ios::binary) << got;
    return;
  }
  // A golden that cannot be opened reads as an empty string. The page then counts as different and
  // is written out as the .actual.png, which is how a page without a golden shows itself.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  if (want.str() != got) {
    const char *env = getenv("PL_TEST_SHOTS");
    const std::string dir = env && *env ? env : "test-shots";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name + ".actual.png", std::ios::binary) << got;
    ADD_FAILURE() << name << " differs from its golden " << golden;
  }
}

/* One page drawn through the translation: fills, a path under a region
 * clip, a stroke, a hatch and a scaled image. */
void DrawMix(RenderPdev *pdev, SURFOBJ *surface) {
  using namespace fakeeng;
  // The colours are 0xRRGGBB solid colours of a device surface; no realised brush is involved.
  BRUSHOBJ red{0xFF0000, nullptr, 0}, blue{0x0000FF, nullptr, 0}, green{0x00FF00, nullptr, 0};
  RECTL box{10, 10, 40, 30};
  // Raster operation 0 is blackness, which needs neither a source nor a brush, so both are null.
  EXPECT_TRUE(gfx_BitBlt(surface, nullptr, nullptr, nullptr, nullptr, &box, nullptr, nullptr, nullptr, nullptr, 0));
  FakePath tri;
  tri.Add({P(50, 10), P(90, 10), P(70, 40)}, kFigure);
  EXPECT_TRUE(gfx_FillPath(surface, &tri.obj, nullptr, &red, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  LINEATTRS la{};
  la.elWidth.l = 3;
  FakePath line;
  // The line passes half way, at x = 95, through y = 75. With a width of 3 it reaches about 1.5
  // pixels to each side, so (95, 75) is blue and (95, 70) is still paper.
  line.Add({P(0, 90), P(190, 60)}, PD_BEGINSUBPATH | PD_ENDSUBPATH);
  EXPECT_TRUE(gfx_StrokePath(surface, &line.obj, nullptr, nullptr, &blue, nullptr, &la, 0x0D0D));
  // The clip object carries just the bounding box and says that the shape is complex; the triangle
  // itself is handed out by the fake engine, which finds it by the object's address. The slanted
  // edge runs where (x - 100) + (y - 10) = 40, so (105, 15) with 10 is inside and (135, 45) with
  // 70 is cut off.
  CLIPOBJ region{7, {100, 10, 140, 50}, DC_COMPLEX, FC_COMPLEX, 0, 0};
  g_engine->clipPaths[&region] = {P(100, 10), P(140, 10), P(100, 50)};
  FakePath square;
  square.Add(Box(100, 10, 140, 50), kFigure);
  EXPECT_TRUE(gfx_FillPath(surface, &square.obj, &region, &green, nullptr, 0x0D0D, FP_WINDINGMODE));
  RenderContext *rc = pdev->renderContext;
  const BYTE white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  // The hatch is set on the render context directly, past the gfx layer, so the clip left by the
  // region fill has to be lifted by hand before the box is drawn. The lines lie at multiples of 8
  // of the page, not of the box: x = 16 and y = 56 are black, (11, 51) is the white background.
  EXPECT_EQ(rc_SetBackground(rc, 1, 4, 0, white), 0);
  EXPECT_EQ(rc_SetHatchPattern(rc, 0, 0, 2, 4, 6, black), 0);
  gfx_ApplyClip(pdev, nullptr, nullptr);
  const INT32 hatchBox[4] = {10, 50, 42, 82};
  EXPECT_EQ(rc_DrawRectangle(rc, hatchBox), 0);
  static BYTE pixels[2 * 2 * 3] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};  // B, G, R: red green / blue white
  SURFOBJ image{};
  // A row is 2 pixels of 3 bytes, so the step is 6. The 2 x 2 image goes to a 40 x 40 target and
  // each pixel becomes a 20 x 20 square, which the expected points sample 5 pixels in from the
  // corners.
  image.iType = STYPE_BITMAP, image.iBitmapFormat = BMF_24BPP, image.sizlBitmap = {2, 2}, image.lDelta = 6;
  image.pvScan0 = pixels;
  RECTL target{150, 10, 190, 50};
  POINTL origin{0, 0};
  EXPECT_TRUE(gfx_BitBlt(surface, &image, nullptr, nullptr, nullptr, &target, &origin, nullptr, nullptr, nullptr,
                         0xCCCC));
}

TEST_F(Backend, AReplayedPageDecodesToTheDirectPage) {
  Options("coding=rle\n");
  fakeeng::Engine engine;
  fakeeng::g_engine = &engine;
  // The engine calls are a table shared by the whole process. It is saved here and put back at the
  // end, since later tests would otherwise call into a fake engine that no longer exists.
  const GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls() = fakeeng::Calls();
  ASSERT_EQ(be_Open(pdev_), 0);
  SURFOBJ surface = ColourPage(200, 100);
  DirectThenReplayed([&] { DrawMix(pdev_, &surface); });
  // The render context is destroyed while the back end is still open, and the pointer is cleared
  // so that nothing uses or destroys it a second time.
  rc_Destroy(pdev_->renderContext);
  pdev_->renderContext = nullptr;
  gfx_ResetClipState(pdev_);
  EXPECT_EQ(be_Close(&channel_), 0);
  gfx_EngineCalls() = saved;

  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  ASSERT_EQ(stream.pages.size(), 2u);
  const qvraster::Page &direct = stream.pages[0], &replayed = stream.pages[1];
  // The two pages must be equal pixel by pixel, so the points below need checking on the direct
  // page alone.
  EXPECT_TRUE(direct.pixels == replayed.pixels) << "the replayed page is the direct page";
  ASSERT_EQ(direct.kind, qvraster::kKindRgb);
  auto at = [&](int x, int y) { return Rgb(direct, x, y); };
  const struct {
    int x, y;
    const char *rgb;
  } expect[] = {
      {10, 10, "000000"}, {39, 29, "000000"}, {40, 30, "ffffff"},  // the black fill
      {70, 20, "ff0000"}, {52, 35, "ffffff"},                      // inside and outside the triangle
      {95, 75, "0000ff"}, {95, 70, "ffffff"},                      // on the line, beside it
      {105, 15, "00ff00"}, {135, 45, "ffffff"},                    // the square cut by the clip triangle
      {16, 50, "000000"}, {11, 51, "ffffff"}, {18, 56, "000000"},  // the cross hatch, every 8 pixels
      {155, 15, "ff0000"}, {185, 15, "00ff00"}, {155, 45, "0000ff"}, {185, 45, "ffffff"},  // the image, 20x
  };
  for (const auto &e : expect) EXPECT_EQ(at(e.x, e.y), e.rgb) << e.x << ", " << e.y;
  ComparePage("page_mix", direct);
}

TEST_F(Backend, TextIsDrawnAsGlyphRecordsDirectAndReplayed) {
  using namespace fakeeng;
  Options("coding=rle\njournal=C:\\journal.txt\n");
  fakeeng::Engine engine;
  g_engine = &engine;
  FakeFont font(u"Sans", 2048);
  font.scale = 20.0 / 2048;  // a 20-pixel em
  // This number returns in the journal as the high word of a glyph's parameter.
  font.obj.iUniq = 7;
  // Outlines are relative to the glyph's position, with negative y above the baseline. Placed at
  // (30, 60), glyph 1 is the triangle (30, 60), (50, 60), (40, 40): (40, 55) lies inside, and at y
  // = 45 the left edge is at x = 37.5, so (31, 45) lies outside.
  font.outlines[1].Add({P(0, 0), P(20, 0), P(10, -20)}, kFigure);
  font.outlines[2].Add(Box(0, -16, 12, 0), kFigure);
  font.outlines[3];  // a space: no figure
  g_font = &font;
  const GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls() = Calls();
  ASSERT_EQ(be_Open(pdev_), 0);
  SURFOBJ surface = ColourPage(200, 100);
  WCHAR text[] = u"AB C";
  // The last character is C but uses glyph 1 again, so glyph index and character are different
  // things here: the outline comes from the index, the journalled parameter from the character.
  GLYPHPOS pos[4] = {{1, nullptr, {30, 60}}, {2, nullptr, {60, 60}}, {3, nullptr, {80, 60}}, {1, nullptr, {100, 60}}};
  STROBJ str{4, SO_HORIZONTAL, 0, {30, 40, 130, 60}, pos, text};
  // This string has no glyph positions of its own, so they must be enumerated from the engine,
  // which answers from g_strings. Its box glyph at (30, 90) covers x 30 to 42 and y 74 to 90,
  // hence the red point (35, 85).
  STROBJ enumerated{2, SO_HORIZONTAL, 0, {30, 70, 80, 90}, nullptr, text};
  g_strings[&enumerated] = {{2, nullptr, {30, 90}}, {1, nullptr, {60, 90}}};
  BRUSHOBJ red{0xFF0000, nullptr, 0}, gray{0xC0C0C0, nullptr, 0};
  // The extra rectangles end with an empty one, as GDI lists them. The first is the underline on
  // rows 62 and 63 in the text colour, so (80, 63) is red and (80, 65) is paper.
  RECTL opaque{140, 10, 190, 40}, extra[2] = {{30, 62, 130, 64}, {0, 0, 0, 0}};
  /* A special face under simulated bold: its glyphs go as bitmaps. */
  FakeFont fang(u"\u4EFF\u5B8B_GB2312", 2048);
  fang.obj.flFontType = FO_SIM_BOLD;
  fang.bitmaps[5].assign(sizeof(GLYPHBITS) + 4, 0);
  auto *bits = reinterpret_cast<GLYPHBITS *>(fang.bitmaps[5].data());
  // The origin lifts the bitmap two rows above its position (150, 80), so it covers rows 78 and
  // 79. The first row has all eight bits set; 0x81 sets just the outer two, so (150, 79) and (157,
  // 79) get ink and (151, 79) stays white.
  bits->ptlOrigin = POINTL{0, -2};
  bits->sizlBitmap = SIZEL{8, 2};
  bits->aj[0] = 0xFF, bits->aj[1] = 0x81;
  WCHAR one[] = u"X";
  GLYPHPOS bitmapPos[1] = {{5, nullptr, {150, 80}}};
  STROBJ bitmapStr{1, SO_HORIZONTAL, 0, {150, 78, 158, 80}, bitmapPos, one};
  DirectThenReplayed([&] {
    EXPECT_TRUE(gfx_TextOut(&surface, &str, &font.obj, nullptr, extra, &opaque, &red, &gray, nullptr, 0x0D0D));
    EXPECT_TRUE(gfx_TextOut(&surface, &enumerated, &font.obj, nullptr, nullptr, nullptr, &red, nullptr, nullptr,
                            0x0D0D));
    // The fakes answer for one current font, so it is switched around the bitmap string. It must
    // be switched back within the lambda, because the lambda runs twice and the second pass starts
    // with the outline font again.
    g_font = &fang;
    EXPECT_TRUE(gfx_TextOut(&surface, &bitmapStr, &fang.obj, nullptr, nullptr, nullptr, &red, nullptr, nullptr,
                            0x0D0D));
    g_font = &font;
  });
  /* A fax job with item 381 draws no text. */
  pdev_->faxModel = 1, pdev_->job.faxWord = 1;
  // The call still answers TRUE although the text is left out. Both fields are reset right after
  // it so that the closing steps run on an ordinary job.
  EXPECT_TRUE(gfx_TextOut(&surface, &str, &font.obj, nullptr, nullptr, nullptr, &red, nullptr, nullptr, 0x0D0D));
  pdev_->faxModel = 0, pdev_->job.faxWord = 0;
  rc_Destroy(pdev_->renderContext);
  pdev_->renderContext = nullptr;
  gfx_ResetClipState(pdev_);
  EXPECT_EQ(be_Close(&channel_), 0);
  gfx_EngineCalls() = saved;
  g_font = nullptr;

  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string j(journal.begin(), journal.end());
  /* Glyph parameters: the font's number and the character. */
  EXPECT_NE(j.find("KR_DrawDataFont " + std::to_string((7 << 16) | 'A') + " 44"), std::string::npos) << j;
  EXPECT_NE(j.find("KR_DrawDataFont " + std::to_string((7 << 16) | ' ') + " 20"), std::string::npos);
  EXPECT_NE(j.find("KR_DrawDataFont 0 24"), std::string::npos) << "the bitmap glyph: parameter 0, 24 bytes";

  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  ASSERT_EQ(stream.pages.size(), 2u);
  const qvraster::Page &p = stream.pages[0];
  EXPECT_TRUE(p.pixels == stream.pages[1].pixels) << "the replayed text is the direct text";
  auto at = [&](int x, int y) { return Rgb(p, x, y); };
  const struct {
    int x, y;
    const char *rgb;
  } expect[] = {
      {40, 55, "ff0000"}, {31, 45, "ffffff"},   // inside the first triangle, beside it
      {65, 50, "ff0000"}, {75, 50, "ffffff"},   // the square glyph and past its right edge
      {110, 55, "ff0000"},                      // the last triangle
      {80, 63, "ff0000"}, {80, 65, "ffffff"},   // the underline
      {150, 20, "c0c0c0"},                      // the opaque rectangle
      {35, 85, "ff0000"}, {70, 85, "ff0000"},   // the enumerated string
      {150, 78, "ff0000"}, {157, 78, "ff0000"}, {151, 79, "ffffff"}, {157, 79, "ff0000"},  // the bitmap glyph
  };
  for (const auto &e : expect) EXPECT_EQ(at(e.x, e.y), e.rgb) << e.x << ", " << e.y;
  ComparePage("page_text", p);
}

TEST_F(Backend, EmSizeAndBoldStrengthByWindowsClass) {
  using namespace fakeeng;
  FakeFont font(u"Sans", 2048);
  g_font = &font;
  const GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls() = Calls();
  // The back end is not opened: the two functions under test compute numbers from the font and the
  // context, and nothing is drawn.
  pdev_->renderContext = rc_Create(pdev_, 1);
  ASSERT_NE(pdev_->renderContext, nullptr);
  const INT32 dpi = pdev_GetItemInt(pdev_, 20);
  ASSERT_GT(dpi, 0);
  WCHAR text[64] = {};
  const DWORD base = util_LoadResString(18, text, 64) > 0 ? gfx_ParseBoldBase(text) : 0;
  // The rows below are worked out for 600 dpi without a bold base, so the test stops here if the
  // sample ever differs, instead of failing row by row with misleading numbers.
  ASSERT_EQ(dpi, 600);
  ASSERT_EQ(base, 0u) << "the sample's resource file has no bold base";
  /* At 600 dpi an em of p pixels is 0.12 p points; y = 100 x points. */
  const struct {
    double emPixels;
    DWORD windowsClass;
    BYTE strength;
  } rows[] = {
      {20, 1, 0},     // y 240: 240 / 485 rounds to 0
      {100, 2, 10},   // y 1200: 2.47 rounds to 2, + 8
      {2000, 1, 49},  // y 24000: 21100 / 600 + 2900 / 485 = 41.1, + 8
      {2000, 3, 0},   // a later Windows without a base: none
  };
  for (const auto &r : rows) {
    font.scale = r.emPixels / 2048;
    // The class is written into the context for each row, so the result does not depend on the
    // Windows the test runs on.
    pdev_->renderContext->windowsClass = r.windowsClass;
    FLOAT em = 0;
    ASSERT_EQ(gfx_EmSizePoints(pdev_, &font.obj, &em), 1);
    // At 600 pixels and 72 points an inch, a pixel is 72 / 600 = 0.12 points: an em of 100 pixels
    // is 12 points, which gives y = 1200.
    EXPECT_NEAR(em, r.emPixels * 0.12, 0.01);
    BYTE bold = 99;
    ASSERT_EQ(gfx_GetBoldStrength(pdev_, &font.obj, &bold), 1);
    // The first 2900 of y are divided by 485 and the rest by 600: for y = 24000 the rest is 21100,
    // which gives 35.17 + 5.98 = 41.15. The 8 is added to the rounded value, but not when that is
    // 0, as the first row shows.
    EXPECT_EQ(bold, r.strength) << r.emPixels << " px, class " << r.windowsClass;
  }
  rc_Destroy(pdev_->renderContext);
  pdev_->renderContext = nullptr;
  gfx_EngineCalls() = saved;
  g_font = nullptr;
}

TEST_F(Backend, TheStandInRefusesACompressedImage) {
  Options("coding=raw\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  // Called for the page blocks it fills; the surface it returns is not needed, as this test talks
  // to the back end directly.
  ColourPage(10, 10);
  ASSERT_EQ(be_StartPage(&channel_), 0);
  ColourImageParams image{};
  image.transform[0] = image.transform[3] = 1;
  image.width = image.height = 1;
  image.maskForm = 1, image.pixelForm = 2, image.pixelFormat = 4, image.bitsPerComponent = 8, image.parameter3 = 1;
  image.pixelLength = 3;
  const BYTE red[3] = {255, 0, 0};
  ASSERT_EQ(be_SetRopMode(&channel_, 2, 0xCC), 0);  // the source, as the blt core sets it
  // The refused method goes first on purpose: the second be_DrawImage must be accepted, which
  // shows that the failed image is no longer in progress and the page can still be drawn on.
  for (BYTE method : {2, 1}) {
    image.parameter1 = method;
    ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
    // be_DrawImage merely announces the image, so it answers 0 for both methods. The back end sees
    // the image when the last of its 3 bytes arrives, and its refusal comes back from this call.
    EXPECT_EQ(be_PutImageData(&channel_, red, 3), method == 1 ? 0 : 1) << "compression method " << int(method);
  }
  EXPECT_EQ(be_ShowPage(&channel_), 0);
  EXPECT_EQ(be_Close(&channel_), 0);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  ASSERT_EQ(stream.pages.size(), 1u);
  EXPECT_EQ(Rgb(stream.pages[0], 0, 0), "ff0000") << "the uncompressed image is drawn";
}

TEST_F(Backend, AFailedStartGivesEverythingBack) {
  struct Case {
    const char *what;
    std::string options;
  } cases[] = {{"a null handle", "nullhandle=1\n"}, {"a failing initialisation", "fail=KR_Initialize:1\n"}};
  // The close after a failed open must answer 0, clear the state and return every counted block.
  // The next case then opens the same PDEV again, so anything left behind would carry over.
  for (const Case &c : cases) {
    Options(c.options);
    EXPECT_EQ(be_Open(pdev_), -1) << c.what;
    EXPECT_EQ(be_Close(&channel_), 0) << c.what;
    EXPECT_EQ(channel_.backEnd, nullptr);
    EXPECT_EQ(channel_.backEndAllocations, 0u) << c.what;
  }
  /* A missing data file fails the initialisation as well. */
  ASSERT_TRUE(DeleteFileW((qvtest::VersionFolder() + u"\\QV4200.RND").c_str()));
  EXPECT_EQ(be_Open(pdev_), -1);
  be_Close(&channel_);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST_F(Backend, AJobDataWriteTheBackEndRefusesFails) {
  /* The back end answers 1 for the header (and then the trailer) it
   * could not write: the failure reaches the caller. */
  for (BOOL header : {TRUE, FALSE}) {
    // The 1 limits the failure to the first call of that name, which lets the second write below
    // succeed on the same open back end.
    Options(std::string("fail=") + (header ? "KR_SendJobHeader" : "KR_SendJobTrailer") + ":1\n");
    ASSERT_EQ(be_Open(pdev_), 0);
    std::vector<BYTE> buffer(8 + 4);
    auto *data = reinterpret_cast<KrJobData *>(buffer.data());
    data->total = DWORD(buffer.size());
    data->count = 4;
    memcpy(data->bytes, "@PJL", 4);
    // The back end's own answer of 1 is turned into -1 for the caller.
    EXPECT_EQ(be_SendJobData(&channel_, data, header), -1) << (header ? "header" : "trailer");
    EXPECT_EQ(be_SendJobData(&channel_, data, header), 0) << "the next write goes through";
    EXPECT_EQ(be_Close(&channel_), 0);
  }
}

TEST_F(Backend, ALibraryWithoutEveryExportIsNotBound) {
  /* A module that is not the back end stands in its place. */
  const std::u16string dir = qvtest::VersionFolder() + u"\\";
  // The last argument FALSE lets the copy overwrite the existing library. The replacement is a
  // real module that loads, so the open has to fail on the exports it does not find, not on the
  // loading.
  ASSERT_TRUE(CopyFileW((dir + u"qvjobstr.dll").c_str(), (dir + u"qvrender.dll").c_str(), FALSE));
  Options("coding=raw\n");
  EXPECT_EQ(be_Open(pdev_), -1);
  be_Close(&channel_);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST_F(Backend, ImagesStreamInPiecesAndSizesPassWhole) {
  Options("journal=C:\\journal.txt\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  // The baseline is taken after the open, so the comparisons below count just what the images
  // themselves hold.
  const DWORD before = channel_.backEndAllocations;
  /* A 256 x 256 RGB pattern: its whole count reaches the back end. */
  std::vector<BYTE> pattern(256 * 256 * 3, 0x40);
  // The count is 256 * 256 * 3 = 196608 = 0x30000. Its low 16 bits are 0, so a count cut to a WORD
  // on the way would reach the journal as 0.
  EXPECT_EQ(be_SetRasterPattern(&channel_, 0, 0, 1, 4, 8, 256, 256, 0, DWORD(pattern.size()), pattern.data()), 0);

  ColourImageParams image{};
  image.width = 2;
  image.height = 2;
  image.pixelFormat = 11;
  image.bitsPerComponent = 8;
  // Together with the 12 pixel bytes this is 2^32 + 11. A 32-bit sum would wrap to 11 and ask for
  // a tiny buffer, so the sum has to be refused before anything is allocated.
  image.maskLength = 0xFFFFFFFFu;
  image.pixelLength = 12;
  EXPECT_EQ(be_DrawImage(&channel_, &image), -1) << "the two lengths above 2^32 - 1";
  EXPECT_EQ(channel_.backEndAllocations, before);

  image.maskLength = 0;
  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  // The refused second announcement leaves the first image as it was: the 5 + 7 bytes below still
  // complete it.
  EXPECT_EQ(be_DrawImage(&channel_, &image), -1) << "one image at a time";
  const BYTE pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 5), 0);
  // The twelfth byte completes the image, so this call hands it to the back end and gives its
  // memory back.
  EXPECT_EQ(be_PutImageData(&channel_, pixels + 5, 7), 0) << "the last piece draws";
  EXPECT_EQ(channel_.backEndAllocations, before);

  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  // The array holds 12 bytes, so this case relies on the length being compared with what is still
  // due before any byte is read.
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 13), -1) << "more than announced";
  EXPECT_EQ(channel_.backEndAllocations, before) << "the image dropped";
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 1), -1) << "no image in progress";
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEndAllocations, 0u);

  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  EXPECT_NE(text.find("KR_SetRasterPattern 256x256 kind=4 bits=8 count=196608"), std::string::npos) << text;
  // The checksum is taken over the 12 bytes in one go, so it agrees with the journal only if the
  // two pieces were joined in order.
  const std::string sum = std::to_string(qvraster::Checksum(pixels, 12));
  EXPECT_NE(text.find("KR_DrawImage 2x2 format=11 pixels=12 mask=0 sum=" + sum), std::string::npos) << text;
  // The second search starts one character after the first match. The image that got too many
  // bytes was dropped before the back end saw it, so there must be no second call.
  EXPECT_EQ(text.find("KR_DrawImage", text.find("KR_DrawImage") + 1), std::string::npos) << "drawn once";
}

TEST_F(Backend, LargeImagesReuseTheKeptDataBufferAndCountOnlyWhileInUse) {
  Options("journal=C:\\journal.txt\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  const DWORD before = channel_.backEndAllocations;
  // 1024 x 1024 (3 MB, kept after it is drawn), then a smaller one drawn
  // in the kept buffer, then a larger one in a fresh buffer: each arrives
  // whole with its own bytes, in pieces.
  std::vector<std::string> sums;
  // The order matters: 1024 squared takes 3,145,728 bytes, 700 squared 1,470,000, which fit in the
  // kept buffer, and 1100 squared 3,630,000, which do not.
  for (WORD side : {WORD(1024), WORD(700), WORD(1100)}) {
    ColourImageParams image{};
    image.width = side;
    image.height = side;
    image.pixelFormat = 4;
    image.bitsPerComponent = 8;
    image.pixelLength = DWORD(side) * side * 3;
    std::vector<BYTE> pixels(image.pixelLength);
    // The pattern is shifted by the side, modulo 256 by 0, 188 and 76, so bytes left in a reused
    // buffer from the image before would change the checksum.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 7 + side);
    ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
    EXPECT_EQ(channel_.backEndAllocations, before + 2) << "the record and the data buffer, counted";
    const DWORD half = image.pixelLength / 2;
    EXPECT_EQ(be_PutImageData(&channel_, pixels.data(), half), 0);
    EXPECT_EQ(be_PutImageData(&channel_, pixels.data() + half, image.pixelLength - half), 0);
    // The count is back at the baseline even though a buffer may be kept for the next image; a
    // kept buffer counts again when an image takes it.
    EXPECT_EQ(channel_.backEndAllocations, before) << side;
    sums.push_back(std::to_string(side) + "x" + std::to_string(side) + " format=4 pixels=" +
                   std::to_string(image.pixelLength) + " mask=0 sum=" +
                   std::to_string(qvraster::Checksum(pixels.data(), pixels.size())));
  }
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  for (const std::string &s : sums) EXPECT_NE(text.find("KR_DrawImage " + s), std::string::npos) << s;
}

TEST_F(Backend, AnImageNeverCompletedIsGivenBackByTheClose) {
  Options("coding=rle\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  ColourImageParams image{};
  image.width = 4;
  image.height = 4;
  // 48 bytes are announced and 8 are sent, so the image is still in progress at the close, with
  // its palette, record and data buffer to be given back there.
  image.pixelLength = 48;
  const BYTE palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  image.palette = palette;
  image.paletteBytes = sizeof palette;
  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  EXPECT_EQ(be_PutImageData(&channel_, palette, 8), 0);
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

/* Realised brushes as the stand-in draws them: an opaque cross hatch, a
 * transparent hatch over gray, a mono pattern (its 0 bits in the first
 * colour) and a colour pattern, each in its own box. */
std::vector<std::vector<BYTE>> g_brushes;
PVOID WINAPI BrushAlloc(BRUSHOBJ *, ULONG cj) {
  // The memory starts as zeros, so a field the realisation does not write reads as 0 on each run.
  g_brushes.emplace_back(cj, 0);
  return g_brushes.back().data();
}
PVOID WINAPI BrushGet(BRUSHOBJ *b) { return b->pvRbrush; }

TEST_F(Backend, PatternedBrushesDecodeAtTheirPixels) {
  Options("coding=rle\n");
  fakeeng::Engine engine;
  fakeeng::g_engine = &engine;
  const GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls() = fakeeng::Calls();
  // The brush calls are a second shared table, apart from the engine calls; both are put back at
  // the end of the test.
  const GfxBrushCalls savedBrushes = gfx_BrushCalls();
  gfx_BrushCalls().allocRbrush = &BrushAlloc;
  gfx_BrushCalls().getRbrush = &BrushGet;
  g_brushes.clear();
  g_brushes.reserve(8);
  ASSERT_EQ(be_Open(pdev_), 0);
  SURFOBJ surface = ColourPage(200, 60);
  /* Device colours are 0x00RRGGBB. */
  const ULONG red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
  // The hatch brushes pass a blank bitmap, since their shape comes from the hatch number. The mono
  // pattern has its left half set in rows 0 to 3 and its right half in rows 4 to 7; each 1-bit row
  // is padded to 4 bytes.
  BYTE hatchBits[32] = {}, monoBits[32] = {0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0,
                                            0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0};
  BYTE colourBits[8] = {0, 1, 0, 0, 2, 3, 0, 0};
  // Each brush starts with the colour 0xFFFFFFFF, which in GDI marks a brush that is not solid and
  // has to be realised. A hatch argument of 6 is past the last HS_ style, so the bitmap itself is
  // the pattern.
  auto realise = [&](BRUSHOBJ *b, ULONG format, LONG w, LONG h, LONG delta, BYTE *bits, std::vector<ULONG> &table,
                     ULONG hatch) {
    SURFOBJ pattern{};
    pattern.iBitmapFormat = format, pattern.sizlBitmap = {w, h}, pattern.lDelta = delta, pattern.pvScan0 = bits;
    XLATEOBJ xo{};
    xo.flXlate = XO_TABLE, xo.cEntries = ULONG(table.size()), xo.pulXlate = table.data();
    *b = BRUSHOBJ{0xFFFFFFFF, nullptr, 0};
    EXPECT_TRUE(gfx_RealizeBrush(b, &surface, &pattern, nullptr, &xo, hatch));
  };
  // The first colour is for 0 bits or the background and the second for 1 bits or the lines: the
  // hatches are red on white, the mono pattern is green on blue.
  std::vector<ULONG> hatchTable = {white, red}, monoTable = {blue, green}, colourTable = {red, green, blue, white};
  BRUSHOBJ cross{}, horizontal{}, mono{}, colour{};
  realise(&cross, BMF_1BPP, 8, 8, 4, hatchBits, hatchTable, HS_CROSS);
  realise(&horizontal, BMF_1BPP, 8, 8, 4, hatchBits, hatchTable, HS_HORIZONTAL);
  realise(&mono, BMF_1BPP, 8, 8, 4, monoBits, monoTable, 6);
  realise(&colour, BMF_8BPP, 2, 2, 4, colourBits, colourTable, 6);
  DirectThenReplayed([&] {
    BRUSHOBJ gray{0x808080, nullptr, 0};
    // The gray page is filled first in each pass, so that a background left alone shows as gray
    // and not as paper.
    RECTL page{0, 0, 200, 60}, a{10, 10, 42, 42}, b{50, 10, 82, 42}, c{90, 10, 122, 42}, d{130, 10, 162, 42};
    // The low byte of the raster operation is for the pattern's lines and the high byte for its
    // background. 0xF0 paints the brush; 0xAA keeps what is on the page, which makes the second
    // hatch transparent.
    auto fill = [&](RECTL *r, BRUSHOBJ *brush, ROP4 rop) {
      EXPECT_TRUE(gfx_BitBlt(&surface, nullptr, nullptr, nullptr, nullptr, r, nullptr, nullptr, brush, nullptr, rop));
    };
    fill(&page, &gray, 0xF0F0);
    fill(&a, &cross, 0xF0F0);
    fill(&b, &horizontal, 0xAAF0); /* the background left as it is */
    fill(&c, &mono, 0xF0F0);
    fill(&d, &colour, 0xF0F0);
  });
  rc_Destroy(pdev_->renderContext);
  pdev_->renderContext = nullptr;
  gfx_ResetClipState(pdev_);
  EXPECT_EQ(be_Close(&channel_), 0);
  gfx_EngineCalls() = saved;
  gfx_BrushCalls() = savedBrushes;

  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  ASSERT_EQ(stream.pages.size(), 2u);
  const qvraster::Page &direct = stream.pages[0];
  EXPECT_TRUE(direct.pixels == stream.pages[1].pixels) << "the replayed page is the direct page";
  // Patterns are aligned to the page, not to the box. For the mono box at (90, 10), 90 % 8 = 2 and
  // 10 % 8 = 2 pick a set bit in row 2, so the corner is green; (94, 10) picks column 6, a clear
  // bit, so it is blue. At y = 12 row 4 is used and the two colours change places.
  const struct {
    int x, y;
    const char *rgb;
  } expect[] = {
      {5, 5, "808080"},                                         // the gray page
      {16, 11, "ff0000"}, {11, 16, "ff0000"}, {11, 11, "ffffff"}, {42, 16, "808080"},  // the opaque cross hatch
      {51, 16, "ff0000"}, {51, 11, "808080"}, {56, 11, "808080"},  // the transparent horizontal hatch
      {94, 10, "0000ff"}, {90, 10, "00ff00"}, {90, 12, "0000ff"}, {94, 12, "00ff00"},  // the mono pattern
      {130, 10, "ff0000"}, {131, 10, "00ff00"}, {130, 11, "0000ff"}, {131, 11, "ffffff"}, {161, 41, "ffffff"},
  };
  for (const auto &e : expect) EXPECT_EQ(Rgb(direct, e.x, e.y), e.rgb) << e.x << ", " << e.y;
}

/* Each PDEV holds the printer's font substitution table: the model's
 * default while the printer stores none, else the stored one. */
TEST_F(Backend, ThePdevHoldsThePrintersFontSubstitutionTable) {
  // The table is a run of strings closed by an empty one. The loop stops at the last string's
  // terminator, which the copy includes, so an empty table gives a single zero and two tables can
  // be compared as one string.
  auto units = [](const WCHAR *t) {
    size_t n = 0;
    while (t[n] || t[n + 1]) ++n; /* up to the final empty string */
    return std::u16string(t, n + 1);
  };
  ASSERT_NE(pdev_->fontSubTable, nullptr);
  // The table is built from a separate driver context and outlives it: the context is closed
  // before the table is compared. The caller owns the table and frees it with GlobalFree.
  DriverContext *c = dctx_Open(printer_->handle());
  ASSERT_NE(c, nullptr);
  WCHAR *model = util_BuildDefaultFontSubTable(c);
  dctx_Close(c);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(units(pdev_->fontSubTable), units(model)) << "the model's default";
  GlobalFree(model);
  static const WCHAR stored[] = u"Arial\0Sans Device\0Courier\0Mono Device\0";
  ASSERT_TRUE(util_WriteFontSubTable(printer_->handle(), stored));
  // The fixture's PDEV was enabled before the table was stored, so a second one is needed to see
  // the stored table being read.
  RenderPdev *second = Enable();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->fontSubTable, nullptr);
  // The literal has an implicit zero after its own last one. Taking one unit off leaves the final
  // string's terminator as the end, the same form `units` returns.
  EXPECT_EQ(units(second->fontSubTable), std::u16string(stored, sizeof stored / 2 - 1));
  pdev_Disable(second);
}

TEST(BackendNames, TheNamingRulesOfTheLibraryAndThePathBlock) {
  struct Row {
    // The library rule changes `?S` to `zd` when the pair stands right before the last four
    // characters; the path block rule changes `?` to `I`, whatever letter follows. In the second
    // row the last four are `CD?S`, so the library rule looks at `AB` and leaves the name alone.
    const char16_t *name, *library, *pathBlock;
  } rows[] = {
      {u"ABCD?S.DLL", u"ABCDzd.DLL", u"ABCDIS.DLL"},
      {u"ABCD?S", u"ABCD?S", u"ABCDIS"},  // the rule reads before the last four
      {u"ABCD?X.DLL", u"ABCD?X.DLL", u"ABCDIX.DLL"},
      {u"qvrender.dll", u"qvrender.dll", u"qvrender.dll"},
      {u"?S.DLL", u"?S.DLL", u"?S.DLL"},  // never at index 0
  };
  for (const Row &r : rows) {
    // Both rules edit the name in place and keep its length, so each works on its own copy.
    std::u16string a = r.name, b = r.name;
    be_LibraryNameRule(a.data());
    be_PathBlockNameRule(b.data());
    EXPECT_EQ(a, r.library) << std::string(r.name, r.name + a.size());
    EXPECT_EQ(b, r.pathBlock);
  }
}

TEST(BackendNames, RoundedScaling) {
  struct Row {
    // Halves round up: 10 * 3 / 4 = 7.5 gives 8 and 10 / 4 = 2.5 gives 3, while 1 / 3 gives 0. A
    // divisor of 0 answers 0 instead of dividing.
    INT32 a, b, c, result;
  } rows[] = {{10, 3, 4, 8}, {10, 1, 4, 3}, {7, 1, 2, 4}, {1, 1, 3, 0}, {5, 5, 0, 0}};
  for (const Row &r : rows) EXPECT_EQ(be_MulDivRound(r.a, r.b, r.c), r.result) << r.a << "*" << r.b << "/" << r.c;
}

}  // namespace

namespace {

// The raster form's golden page, made by hand from its description: 4 x 3
// gray pixels at 300 dpi, run-length coded in one band.
TEST(RasterForm, TheHandMadeGoldenPageAndItsDamage) {
  const std::vector<uint8_t> golden = {
      0x51, 0x56, 0x52, 0x50, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x2c, 0x01, 0x01, 0x01,
      0x51, 0x56, 0x52, 0x42, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x02, 0xff, 0x01, 0x00, 0x02, 0x80, 0x01, 0x00, 0x04, 0xff, 0x51, 0x56, 0x52, 0x45, 0x4b, 0x5b, 0x1f, 0x83};
  qvraster::Stream s;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(golden, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].xDpi, 300);
  // The rows follow each other from the top, four pixels each: 0 0 255 255, then 0 128 128 0, then
  // four times 255.
  EXPECT_EQ(s.pages[0].pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 128, 0, 255, 255, 255, 255}));
  EXPECT_EQ(qvraster::EncodePage(s.pages[0], 1), golden) << "the encoder writes the same bytes";

  // The offset in a message is where decoding stopped, which need not be the changed byte: the
  // damage at 34 is noticed as a bad run at 44, and the one at 53 as a wrong checksum at 50.
  struct Damage {
    size_t at;
    uint8_t value;
    const char *error;
  } damages[] = {{16, 2, "unknown pixel kind at offset 16"},
                 {17, 7, "unknown coding at offset 17"},
                 {22, 1, "band out of order at offset 18"},
                 {34, 3, "bad run at offset 44"},
                 {53, 0, "checksum at offset 50"}};
  for (const Damage &d : damages) {
    // Each damage is applied to a fresh copy, so one error cannot hide the next.
    std::vector<uint8_t> bad = golden;
    bad[d.at] = d.value;
    EXPECT_FALSE(qvraster::Decode(bad, &s, &error)) << d.at;
    EXPECT_EQ(error, d.error);
  }
  // The page is 54 bytes long and its end record starts at 46, so dropping 6 bytes leaves just 2
  // of that record's 8.
  std::vector<uint8_t> cut(golden.begin(), golden.end() - 6);
  EXPECT_FALSE(qvraster::Decode(cut, &s, &error));
  EXPECT_EQ(error, "no end record at offset 46");
}

}  // namespace

namespace {

/* Items as the blocks read them: the rows' values over the data-access
 * library's own answers. */
std::map<WORD, INT32> g_items;
PFN_dma_GetValue g_realGet = nullptr;
PFN_dma_SetValue g_realSet = nullptr;
DWORD WINAPI OverGet(WORD id, const DEVMODEW *dm, const BYTE *pd, WORD *type, INT32 *size, void *value,
                     WORD *location) {
  // An item without a row goes on to the library, so a test lists just what it changes. A row's
  // value passes through DWORD before it is widened, so -1 is stored as 0xFFFFFFFF with the upper
  // half of a 64-bit value zero. The target must therefore be as wide as a pointer.
  const auto it = g_items.find(id);
  if (it == g_items.end()) return g_realGet(id, dm, pd, type, size, value, location);
  *type = 4, *size = 4;
  *static_cast<UINT_PTR *>(value) = UINT_PTR(DWORD(it->second));
  return 0;
}
/* The library's own functions wrapped by OverGet while the test runs. */
void OverrideItems() {
  // The two variables carry the replacement in and the function bound before out. OverGet depends
  // on that exchange: it calls g_realGet for the items it does not replace.
  g_realGet = &OverGet;
  g_realSet = nullptr;
  ASSERT_TRUE(dmalink_ReplaceBound(&g_realGet, &g_realSet));
  ASSERT_NE(g_realGet, nullptr);
}

/* A block as bytes, written at offsets. */
struct Bytes {
  std::vector<uint8_t> b;
  explicit Bytes(size_t n) : b(n, 0) {}
  // The writers return the block itself so that calls can be chained. They copy the host's own
  // byte order to any offset, aligned or not, and the caller must keep offset plus size within the
  // block.
  Bytes &u16(size_t at, uint16_t v) { return memcpy(&b[at], &v, 2), *this; }
  Bytes &u32(size_t at, uint32_t v) { return memcpy(&b[at], &v, 4), *this; }
  Bytes &text(size_t at, const std::string &t) { return memcpy(&b[at], t.data(), t.size()), *this; }
  std::string Hex() const { return fakebe::Hex(b.data(), b.size()); }
};

/* The value of `key=` in a journal line, or empty. */
std::string Field(const std::string &line, const std::string &key) {
  // The space before the key keeps it from matching the tail of a longer one; the 2 added below
  // skips that space and the equals sign. For the last field no space follows, and the huge length
  // that results makes substr run to the end of the text.
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

// Each 16-bit unit is cut to one byte, which is right for the ASCII folder names used here.
std::string Narrow(const std::u16string &w) { return std::string(w.begin(), w.end()); }

/* Each of the six blocks KR_Initialize gets, byte for byte as the
 * stand-in journals them, for the sample's settings and for rows that
 * change the items each block reads. */
TEST_F(Backend, EveryInitialisationBlockByteForByte) {
  OverrideItems();
  Options("journal=C:\\journal.txt\n");
  const std::string folder = Narrow(qvtest::VersionFolder());

  /* The six blocks of the sample's own settings (colour, duplex 2). */
  Bytes device(296);
  // The bytes from 32 up to 292 are left at zero: they hold the temp file name, which is filled in
  // for each row once the journal shows it.
  device.u32(0, 296).u16(16, 600).u16(18, 600).u16(20, 600).u16(22, 600).u16(24, 600).u16(26, 600);
  device.u16(28, 7200).u16(30, 21260).u16(292, 2);
  Bytes path(552);
  path.u32(0, 552).text(16, folder + "\\qvrender.dll");
  const HANDLE h = printer_->handle();
  // The printer handle is written as it stands in memory, 8 bytes in a 64-bit process, which ends
  // just where the path begins at 16.
  memcpy(&path.b[8], &h, sizeof h);
  Bytes job(236);
  const uint32_t fixed[24] = {236, 0, 1, 1, 0, 0, 4, 4, 1, 3, 8, 0, 1, 1, 0, 0, 8, 0, 4, 4, 1, 3, 0x6200, 0};
  // The block is 59 words long, 59 * 4 = 236 bytes. Words 0 to 23 are fixed here, 24 to 39 take
  // parameter numbers, 40 to 55 their values at the same position, and 56 to 58 close the block.
  for (int w = 0; w < 24; ++w) job.u32(4 * w, fixed[w]);
  job.u32(4 * 56, 0x2001).u32(4 * 57, 5).u32(4 * 58, 64);
  Bytes colour(128);
  colour.u32(4, 0x1C00).u32(8, 0x1C00).u32(12, 0x1C00).u16(52, 1).u16(54, 3).u32(56, 21).u32(60, 21).u32(64, 21);
  Bytes diagnostic(268);
  diagnostic.u32(0, 268).text(4, "C:\\Windows\\System32\\Spool\\Drivers\\x64\\3\\QVDBG.tmp");
  Bytes data(264);
  data.u32(0, 264).text(4, folder + "\\QV4200.RND");

  struct Row {
    const char *name;
    std::map<WORD, INT32> items;
    // A row describes just its difference from the sample's blocks: `change` edits copies of them.
    // A row whose `opens` is false expects be_Open to fail.
    std::function<void(Bytes &device, Bytes &job, Bytes &colour)> change;
    bool opens = true;
  };
  // The three words from 56 differ by row, while the three from 4 share one value, so `words` is
  // written three times.
  auto screens = [](Bytes &c, uint32_t a, uint32_t b, uint32_t d, uint32_t words) {
    c.u32(56, a).u32(60, b).u32(64, d).u32(4, words).u32(8, words).u32(12, words);
  };
  auto ids = [](Bytes &j, std::vector<std::pair<uint32_t, uint32_t>> p) {
    // Number i goes to word 24 + i and its value 16 words later, so {0x3002, 7} alone puts 0x3002
    // at byte 96 and 7 at byte 160.
    for (size_t i = 0; i < p.size(); ++i) j.u32(4 * (24 + i), p[i].first).u32(4 * (40 + i), p[i].second);
  };
  const std::vector<Row> rows = {
      {"the sample's settings", {}, [](Bytes &, Bytes &, Bytes &) {}},
      {"monochrome", {{270, 1}}, [&](Bytes &, Bytes &, Bytes &c) { screens(c, 1, 1, 2, 0xC00), c.u16(54, 4); }},
      {"monochrome keeps its screens over item 1355", {{270, 1}, {1355, 1}},
       [&](Bytes &, Bytes &, Bytes &c) { screens(c, 1, 1, 2, 0xC00), c.u16(54, 4); }},
      {"item 1355 on colour", {{1355, 1}}, [&](Bytes &, Bytes &, Bytes &c) { screens(c, 23, 23, 24, 0x1C00); }},
      {"item 293 = 1", {{293, 1}}, [&](Bytes &, Bytes &, Bytes &c) { screens(c, 13, 13, 14, 0xC00); }},
      {"item 293 = 2 by item 390", {{293, 2}, {390, 2}},
       [&](Bytes &, Bytes &, Bytes &c) { screens(c, 3, 3, 4, 0xC00); }},
      {"item 293 = 3 by the intent", {{293, 3}, {23, 3}},
       [&](Bytes &, Bytes &, Bytes &c) { screens(c, 17, 17, 18, 0xC00); }},
      {"object kinds one by one", {{1314, 1}, {273, 7}, {1309, 1}, {1306, 0}},
       [](Bytes &, Bytes &, Bytes &c) { c.u32(4, 0x1C03).u32(8, 0x1C01).u32(12, 0x1C01); }},
      {"object kinds all at once", {{273, 1}, {1306, 1}, {1309, 0}},
       [](Bytes &, Bytes &, Bytes &c) { c.u32(4, 0x1C01).u32(8, 0x1C03).u32(12, 0x1C01); }},
      {"the table pair", {{286, 1}, {287, 2}, {288, 1}},
       [](Bytes &, Bytes &, Bytes &c) {
         // The words from 4 are 4 bytes apart, but the pairs from 16 are 8 bytes apart: 9300 goes
         // to 16, 24 and 32, and 14 to 20, 28 and 36.
         for (int k = 0; k < 3; ++k) c.u32(4 + 4 * k, 0x1C01).u32(16 + 8 * k, 9300).u32(20 + 8 * k, 14);
       }},
      {"a table index out of range", {{286, 1}, {287, 12}, {288, 1}}, [](Bytes &, Bytes &, Bytes &) {}, false},
      {"levels and their items", {{1320, 1}, {1318, 1}, {401, 1}, {402, 512}, {403, 0x40000}, {398, 16}, {399, 8192},
        {400, 0x400000}, {395, 3}, {392, 64}},
       [](Bytes &, Bytes &j, Bytes &c) {
         for (int k = 0; k < 12; ++k) c.b[68 + k] = k % 4 == 0 ? 77 : 0x80;
         // These are signed level codes as bytes: 0xFD is -3, 0xFE is -2 and 0xFF is -1. The row's
         // items 401, 402 and 403 give those three, 398 and 399 give 1 and 2, and both 400 and 392
         // give 3; item 395's value 3 is no single level bit and gives 0.
         const uint8_t codes[16] = {0xFD, 0xFE, 0xFF, 0, 1, 2, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0};
         // The same 16 codes stand three times, at 80, 96 and 112, and so fill the block up to its
         // end at 128.
         for (int k = 0; k < 3; ++k) memcpy(&c.b[80 + 16 * k], codes, 16);
         j.u32(4 * 24, 0x3003).u32(4 * 40, 35);
       }},
      {"every job parameter", {{1325, 1}, {1319, 1}, {471, 2}, {1861, 2}, {1320, 1}},
       [&](Bytes &, Bytes &j, Bytes &c) {
         ids(j, {{0x3001, 5}, {0x3002, 5}, {0x3004, 0x205}, {0x3003, 70}});
         for (int k = 0; k < 12; ++k) c.b[68 + k] = 0x80;
       }},
      {"tone 0 by item 390, level 3", {{1319, 1}, {471, 0}, {390, 2}, {1861, 3}},
       [&](Bytes &, Bytes &j, Bytes &) { ids(j, {{0x3002, 2}, {0x3004, 0x306}}); }},
      {"monochrome tone", {{270, 1}, {1319, 1}, {471, 1}},
       [&](Bytes &, Bytes &j, Bytes &c) { ids(j, {{0x3002, 7}}), screens(c, 1, 1, 2, 0xC00), c.u16(54, 4); }},
      {"the pair of item 4355 (the last matching node)", {{4355, 1}},
       [](Bytes &, Bytes &j, Bytes &) { j.u32(4 * 58, 5); }},
      {"a pair of one node", {{4355, 10}}, [](Bytes &, Bytes &j, Bytes &) { j.u32(4 * 58, 1); }},
      {"no pair", {{4355, 99}}, [](Bytes &, Bytes &, Bytes &) {}},
      {"resolutions and the raster of item 1302", {{20, 300}, {21, 1200}, {1302, 1}},
       [](Bytes &d, Bytes &, Bytes &) { d.u16(20, 300).u16(22, 1200).u16(24, 200).u16(26, 200); }},
      {"duplex 2 by item 321", {{16, 2}, {321, 2}}, [](Bytes &d, Bytes &, Bytes &) { d.u16(292, 3); }},
      {"duplex 3", {{16, 3}}, [](Bytes &d, Bytes &, Bytes &) { d.u16(292, 3); }},
      {"simplex", {{16, 1}}, [](Bytes &d, Bytes &, Bytes &) { d.u16(292, 1); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    g_items = r.items;
    // The journal is removed for each row, so what is read below comes from this row's open and
    // its first call is KR_Initialize.
    DeleteFileW(u"C:\\journal.txt");
    Bytes d = device, j = job, c = colour;
    r.change(d, j, c);
    ASSERT_EQ(be_Open(pdev_), r.opens ? 0 : -1);
    if (!r.opens) {
      // After the failed open the state is still there until be_Close, which is what lets the
      // colour block be examined.
      ASSERT_NE(channel_.backEnd->colour, nullptr);
      EXPECT_EQ(fakebe::Hex(channel_.backEnd->colour, 128), c.Hex()) << "the block is completed all the same";
      // An empty journal means the open gave up on its own before calling the back end.
      EXPECT_TRUE(ReadAll(u"C:\\journal.txt").empty()) << "KR_Initialize is not called";
      EXPECT_EQ(be_Close(&channel_), 0);
      continue;
    }
    const std::vector<uint8_t> bytes = ReadAll(u"C:\\journal.txt");
    const std::string line(bytes.begin(), bytes.end());
    ASSERT_EQ(line.rfind("KR_Initialize ", 0), 0u) << line;
    /* The temp file name is fresh each time: a path whose file is gone. */
    std::string got = Field(line, "device");
    ASSERT_EQ(got.size(), 2 * 296u);
    std::string temp;
    // Two hex digits make one byte, so byte k is at 2 * k in the text. The name is read from byte
    // 32 up to the first zero, within the 260 bytes the field has.
    for (size_t k = 32; k < 292 && got.substr(2 * k, 2) != "00"; ++k)
      temp += char(std::stoi(got.substr(2 * k, 2), nullptr, 16));
    EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp") << temp;
    EXPECT_EQ(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted before the call";
    // The name just read is put into the expected block, so the comparison that follows covers
    // everything around it, including the zeros after the name.
    d.text(32, temp);
    EXPECT_EQ(got, d.Hex()) << "device";
    EXPECT_EQ(Field(line, "path"), path.Hex()) << "path";
    EXPECT_EQ(Field(line, "job"), j.Hex()) << "job parameters";
    EXPECT_EQ(Field(line, "colour"), c.Hex()) << "colour";
    EXPECT_EQ(Field(line, "diagnostic"), diagnostic.Hex()) << "diagnostic";
    EXPECT_EQ(Field(line, "datablock"), data.Hex()) << "data path";
    EXPECT_EQ(be_Close(&channel_), 0);
    EXPECT_EQ(channel_.backEndAllocations, 0u);
  }
  // The map is shared by the tests in this part, so it is emptied to let the library's own values
  // through again.
  g_items.clear();
}

/* Level codes of an item's value, and the pairs of the sample's kind-22
 * nodes: (256, 1) (512, 2) (768, 3); (0x20100, 1) (0x20200, 2)
 * (0x30000, 3); (1, 10) (2, 20); (1, 2) (3, 3) (7, 4); (0, 0) (1, 1);
 * (5, 1) (6, 2); a later node's match wins. */
TEST_F(Backend, LevelCodesAndDescriptionPairs) {
  OverrideItems();
  // A level is a single bit in one of the three low bytes, and the byte makes no difference: 2,
  // 512 and 0x20000 all give -2. Bits 0 to 2 of the byte give -3 to -1 and bits 4 to 6 give 1 to
  // 3. Two bits as in 3, the bit 8, or a bit in the fourth byte give 0.
  const struct {
    INT32 value;
    int code;
  } levels[] = {{1, -3},      {256, -3},      {65536, -3}, {2, -2},  {512, -2},      {0x20000, -2}, {4, -1},
                {1024, -1},   {0x40000, -1},  {16, 1},     {4096, 1}, {0x100000, 1}, {32, 2},       {8192, 2},
                {0x200000, 2}, {64, 3},       {0x4000, 3}, {0x400000, 3}, {0, 0},    {3, 0},        {8, 0},
                {-1, 0},      {0x1000000, 0}};
  for (const auto &l : levels) {
    g_items = {{392, l.value}};
    // Starting from 99 shows that a value without a level is written as 0 and not just left alone.
    signed char code = 99;
    be_MapLevelCode(pdev_, 392, &code);
    EXPECT_EQ(int(code), l.code) << l.value;
  }
  g_items.clear();
  // The key is compared with the second number of a pair and the first number is returned. Key 1
  // matches in several nodes and the last, (5, 1), wins with 5; key 3 has its last match in (3,
  // 3). Key 0 finds (0, 0) and key 99 finds nothing, and both answer 0, so a 0 does not tell the
  // caller which it was.
  const struct {
    WORD key;
    DWORD first;
  } pairs[] = {{1, 5}, {2, 6}, {3, 3}, {4, 7}, {10, 1}, {20, 2}, {0, 0}, {99, 0}};
  for (const auto &p : pairs) EXPECT_EQ(be_LookupDddPair(pdev_, p.key), p.first) << p.key;
  EXPECT_EQ(be_LookupDddPair(nullptr, 1), 0u);
}

}  // namespace
