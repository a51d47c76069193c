// Images through the colour engine on a sample printer's job: the bands
// of one image are queued while the outside engine (the stand-in
// qvcolor.dll in the driver folder) groups them, the next group or an
// image outside any group flushes the queue through the engine's two
// passes, the images reach the render back-end stand-in (qvrender.dll)
// compressed by the method the image cache's temp file asks, and the
// pages it printed are decoded: direct and replayed alike.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../backend_options.h"
#include "backend.h"
#include "band.h"
#include "colour_cms.h"
#include "dl_player.h"
#include "dmalink.h"
#include "fake_engine.h"
#include "gfx_draw.h"
#include "gfx_text.h"
#include "item_access.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "pl/path.h"
#include "printed_pages.h"
#include "qvraster.h"
#include "recorder.h"
#include "render_ctx.h"
#include "sample_printer.h"
#include "../sample_devmode.h"
#include "../spool_capture.h"
#include "spool.h"
#include "util.h"
#include "winspool.h"

namespace {

using namespace pdrv;
namespace fs = std::filesystem;

/* A 24-bit source of one B, G, R colour. */
struct Source {
  std::vector<BYTE> bits;
  SURFOBJ s{};
  Source(LONG w, LONG h, BYTE b, BYTE g, BYTE r) : bits(size_t(w) * size_t(h) * 3) {
    for (size_t i = 0; i < bits.size(); i += 3) bits[i] = b, bits[i + 1] = g, bits[i + 2] = r;
    s.iType = STYPE_BITMAP, s.iBitmapFormat = BMF_24BPP, s.sizlBitmap = {w, h}, s.lDelta = w * 3;
    s.pvScan0 = bits.data();
  }
};

class ImageColour : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    const std::u16string folder = qvtest::VersionFolder();
    HMODULE self = LoadLibraryExW((folder + u"\\pdrvgr.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(self, nullptr);
    util_SetModuleHandle(self);
    ASSERT_TRUE(dmalink_Load(self));
    /* The engine the description names, in the driver folder; the test's
     * own reference keeps its record readable. */
    std::error_code ec;
    std::string host;
    DWORD err = 0;
    ASSERT_TRUE(pl::WindowsToHost(folder + u"\\qvcolor.dll", &host, &err));
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "qvcolor.so", host,
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    engine_ = LoadLibraryW((folder + u"\\qvcolor.dll").c_str());
    ASSERT_NE(engine_, nullptr);
    script_ = reinterpret_cast<void (*)(int, int)>(GetProcAddress(engine_, "QVC_Script"));
    log_ = reinterpret_cast<int (*)(char *, int)>(GetProcAddress(engine_, "QVC_Log"));
    ASSERT_TRUE(script_ && log_);
    /* A colour job whose images go through the engine in mode 5 (item
     * 293 at 2 lets the colour items apply). */
    dm_ = qvtest::SampleDevmode(printer_->handle());
    qvtest::SetItems(&dm_, {{291, 5}, {270, 2}, {293, 2}});
    GDIINFO g{};
    DEVINFO di{};
    pdev_ = pdev_Enable(reinterpret_cast<DEVMODEW *>(dm_.data()), 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g),
                        sizeof di, &di, reinterpret_cast<HDEV>(this), printer_->handle());
    ASSERT_NE(pdev_, nullptr);
    ASSERT_EQ(pdev_GetEffectiveInt(pdev_, 291), 5);
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Images"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer_->handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    channel_.mode = kChannelDirect;
    channel_.printer = printer_->handle();
    pdev_->channel = &channel_;
    ASSERT_EQ(icache_Create(&pdev_->imageFile, &pdev_->pendingImages, nullptr), 0);
    ASSERT_EQ(cms_Open(pdev_, nullptr), kCmsOk);
    ASSERT_NE(pdev_->colour->engine.handle, 0u) << "the engine is bound from the driver folder";
    script_(-1, 0);
    WriteOptions("coding=rle\njournal=C:\\journal.txt\n");
    ASSERT_EQ(be_Open(pdev_), 0);
    BackEndState *s = channel_.backEnd;
    s->page.size = sizeof s->page;
    s->page.width = s->page.length = 120;
    s->pageExtra.size = sizeof s->pageExtra;
    s->pageExtra.colourKind = kKrPageColour;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    surface_.iType = STYPE_DEVICE;
    pdev_->jobFlags |= kJobOpen | kJobPageOpen;
  }
  void TearDown() override {
    if (pdev_) {
      cms_ClosePdev(pdev_);
      icache_Destroy(&pdev_->imageFile, &pdev_->pendingImages);
      if (pdev_->renderContext) rc_Destroy(pdev_->renderContext);
      pdev_->renderContext = nullptr;
      gfx_ResetClipState(pdev_);
      be_Close(&channel_);
      pdev_->channel = nullptr;
      pdev_Disable(pdev_);
    }
    if (engine_) FreeLibrary(engine_);
    dmalink_Release();
  }
  void WriteOptions(const std::string &text) {
    ASSERT_TRUE(qvtest::WriteBackEndOptions(text));
  }
  void Page(const std::function<void()> &draw) { qvtest::PrintPage(pdev_, &channel_, draw); }
  void DirectThenReplayed(const std::function<void()> &draw) { qvtest::DirectThenReplayed(pdev_, &channel_, draw); }
  /* The pages the stand-in printed. */
  qvraster::Stream Printed() {
    EXPECT_EQ(be_Close(&channel_), 0);
    EndDocPrinter(printer_->handle());
    qvraster::Stream stream;
    std::string error;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((qvtest::SpoolFolder() + u"\\*.SPL").c_str(), &fd);
    EXPECT_NE(find, INVALID_HANDLE_VALUE);
    if (find == INVALID_HANDLE_VALUE) return stream;
    FindClose(find);
    EXPECT_TRUE(qvraster::Decode(qvtest::ReadAll(qvtest::SpoolFolder() + u"\\" + fd.cFileName), &stream, &error))
        << error;
    return stream;
  }
  std::string EngineLog() {
    std::vector<char> buf(size_t(log_(nullptr, 0)) + 1);
    log_(buf.data(), int(buf.size()));
    return buf.data();
  }
  BOOL Blt(SURFOBJ *source, RECTL target) {
    POINTL origin{0, 0};
    return gfx_BitBlt(&surface_, source, nullptr, nullptr, nullptr, &target, &origin, nullptr, nullptr, nullptr,
                      0xCCCC);
  }
  static std::string Rgb(const qvraster::Page &p, int x, int y) { return qvtest::Rgb(p, x, y); }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
  std::vector<BYTE> dm_;
  RenderPdev *pdev_ = nullptr;
  OutputChannel channel_;
  SURFOBJ surface_{};
  HMODULE engine_ = nullptr;
  void (*script_)(int, int) = nullptr;
  int (*log_)(char *, int) = nullptr;
};

/* Two bands of one red image at one x make a group; a green image
 * elsewhere ends it (the engine converts the group: every byte
 * inverted, so red prints cyan) and starts its own; a palette image is
 * in no group and ends that one.  The row codec, asked through the temp
 * file's method byte, packs every image the stand-in unpacks. */
TEST_F(ImageColour, GroupsOfBandsPassTheEngineAndPrintCompressed) {
  pdev_->imageFile->tag = kBandRowCodec;
  Source red(48, 20, 0, 0, 255), green(20, 20, 0, 255, 0);
  std::vector<BYTE> indices(64 * 32, 1);
  ULONG palette[2] = {0x000000, 0x0000FF};  // device colours, blue in the low byte
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TABLE, xlate.cEntries = 2, xlate.pulXlate = palette;
  SURFOBJ blue{};
  blue.iType = STYPE_BITMAP, blue.iBitmapFormat = BMF_8BPP, blue.sizlBitmap = {64, 32}, blue.lDelta = 64;
  blue.pvScan0 = indices.data();
  DirectThenReplayed([&] {
    EXPECT_TRUE(Blt(&red.s, RECTL{10, 10, 58, 30}));
    EXPECT_TRUE(Blt(&red.s, RECTL{10, 30, 58, 50}));
    EXPECT_EQ(pdev_->pendingImages->count, 2u) << "the bands wait for the engine";
    EXPECT_TRUE(Blt(&green.s, RECTL{70, 10, 90, 30}));
    EXPECT_EQ(pdev_->pendingImages->count, 1u) << "the first group drawn, the green image waits";
    POINTL origin{0, 0};
    RECTL target{10, 70, 74, 102};
    EXPECT_TRUE(gfx_BitBlt(&surface_, &blue, nullptr, nullptr, &xlate, &target, &origin, nullptr, nullptr, nullptr,
                           0xCCCC));
    EXPECT_EQ(pdev_->pendingImages->count, 0u);
  });
  const std::string h = std::to_string(pdev_->colour->engine.handle);
  const std::string bands = "ZRT_CreateParam_Begin32 " + h + " 5 2\nZRT_CreateParam32 " + h +
                            " 48x20\nZRT_CreateParam32 " + h + " 48x20\nZRT_CreateParam_End32 " + h +
                            " 2\nZRT_ColorConvert32 " + h + " 48x20\nZRT_ColorConvert32 " + h +
                            " 48x20\nZRT_DeleteParam32 " + h + "\n";
  const std::string single = "ZRT_CreateParam_Begin32 " + h + " 5 1\nZRT_CreateParam32 " + h +
                             " 20x20\nZRT_CreateParam_End32 " + h + " 1\nZRT_ColorConvert32 " + h +
                             " 20x20\nZRT_DeleteParam32 " + h + "\n";
  EXPECT_EQ(EngineLog(), bands + single + bands + single) << "converted when drawn and when recorded, not on replay";

  const qvraster::Stream stream = Printed();
  ASSERT_EQ(stream.pages.size(), 2u);
  const qvraster::Page &direct = stream.pages[0], &replayed = stream.pages[1];
  ASSERT_EQ(direct.kind, qvraster::kKindRgb);
  EXPECT_TRUE(direct.pixels == replayed.pixels) << "the replayed page is the direct page";
  const struct {
    int x, y;
    const char *rgb;
  } expect[] = {
      {10, 10, "00ffff"}, {57, 29, "00ffff"}, {30, 40, "00ffff"}, {57, 49, "00ffff"},  // the bands, inverted
      {58, 40, "ffffff"}, {30, 50, "ffffff"},                                          // beside them
      {75, 15, "ff00ff"}, {89, 29, "ff00ff"},                                          // green, inverted
      {12, 72, "0000ff"}, {73, 101, "0000ff"},                                         // the palette image as it is
      {5, 5, "ffffff"},
  };
  for (const auto &e : expect) EXPECT_EQ(Rgb(direct, e.x, e.y), e.rgb) << e.x << ", " << e.y;

  /* What the stand-in received: every image packed smaller than its rows. */
  const std::vector<uint8_t> journal = qvtest::ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  int images = 0;
  for (size_t at = text.find("KR_DrawImage "); at != std::string::npos; at = text.find("KR_DrawImage ", at + 1)) {
    unsigned w = 0, hgt = 0, format = 0, length = 0;
    ASSERT_EQ(sscanf(text.c_str() + at, "KR_DrawImage %ux%u format=%u pixels=%u", &w, &hgt, &format, &length), 4);
    EXPECT_LT(length, w * hgt * (format == 4 ? 3 : 1)) << text.substr(at, 60);
    ++images;
  }
  EXPECT_EQ(images, 8) << "four images on each page";
}

/* An engine entry that fails while a group is converted drops the
 * queued bands and fails the drawing call that flushed them; the page
 * goes on without them. */
TEST_F(ImageColour, AFailingEngineDropsTheGroupAndFailsTheDrawing) {
  Source red(16, 8, 0, 0, 255);
  const struct {
    int entry;
    const char *name;
  } cases[] = {{2, "begin"}, {3, "parameters"}, {4, "end"}, {6, "conversion"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    script_(-1, 0);
    script_(c.entry, 9);
    Page([&] {
      EXPECT_TRUE(Blt(&red.s, RECTL{0, 0, 16, 8}));
      EXPECT_TRUE(Blt(&red.s, RECTL{0, 8, 16, 16}));
      EXPECT_EQ(pdev_->pendingImages->count, 2u);
      EXPECT_FALSE(Blt(&red.s, RECTL{50, 50, 66, 58})) << "the next group's flush fails";
      EXPECT_EQ(pdev_->pendingImages->count, 0u) << "the queue is empty";
    });
  }
  const qvraster::Stream stream = Printed();
  ASSERT_EQ(stream.pages.size(), 4u);
  for (const qvraster::Page &p : stream.pages) {
    EXPECT_EQ(Rgb(p, 4, 4), "ffffff") << "nothing of the dropped bands";
    EXPECT_EQ(Rgb(p, 55, 55), "ffffff") << "nor of the image whose drawing failed";
  }
}

/* An image the queue cannot take (no entry can be made) is drawn at
 * once without the engine, under its own raster operation and clip,
 * which the blt left to the queue's drawing. */
TEST_F(ImageColour, AnImageTheQueueCannotTakeIsDrawnAtOnceWithItsClip) {
  Source red(48, 20, 0, 0, 255);
  CLIPOBJ clip{1, {10, 10, 30, 30}, DC_RECT, 0, 0, 0};
  PendingImageList *list = pdev_->pendingImages;
  DirectThenReplayed([&] {
    pdev_->pendingImages = nullptr;
    POINTL origin{0, 0};
    RECTL target{10, 10, 58, 30};
    EXPECT_TRUE(gfx_BitBlt(&surface_, &red.s, nullptr, &clip, nullptr, &target, &origin, nullptr, nullptr, nullptr,
                           0xCCCC));
    pdev_->pendingImages = list;
  });
  EXPECT_EQ(EngineLog(), "");
  const qvraster::Stream stream = Printed();
  ASSERT_EQ(stream.pages.size(), 2u);
  for (const qvraster::Page &p : stream.pages) {
    EXPECT_EQ(Rgb(p, 15, 15), "ff0000") << "drawn, not through the engine";
    EXPECT_EQ(Rgb(p, 29, 29), "ff0000");
    EXPECT_EQ(Rgb(p, 40, 15), "ffffff") << "cut by its clip";
  }
}

/* Text and graphics colours reach the colour engine each as its kind: a
 * monochrome job whose item 454 turns text black prints red text black
 * beside the red of its opaque rectangle, a graphics fill. */
TEST_F(ImageColour, TextColoursConvertAsText) {
  using namespace fakeeng;
  auto *settings = reinterpret_cast<DEVMODEW *>(&pdev_->settings);
  for (auto [id, v] : {std::pair<WORD, SHORT>{270, 1}, {454, 1}}) {
    WORD type = 0;
    INT32 size = 0;
    UINT64 old = 0;
    ddm_GetItem(id, settings, nullptr, &type, &size, &old);
    ASSERT_EQ(ddm_SetItem(id, settings, nullptr, type, size, &v), 0u) << id;
  }
  ASSERT_EQ(cms_Open(pdev_, nullptr), kCmsOk);
  Engine engine;
  g_engine = &engine;
  FakeFont font(u"Sans", 2048);
  font.scale = 20.0 / 2048;
  font.obj.iUniq = 7;
  font.outlines[1].Add(Box(0, -16, 12, 0), kFigure);
  g_font = &font;
  const GfxEngineCalls saved = gfx_EngineCalls();
  gfx_EngineCalls() = Calls();
  WCHAR text[] = u"A";
  GLYPHPOS pos[1] = {{1, nullptr, {30, 60}}};
  STROBJ str{1, SO_HORIZONTAL, 0, {30, 44, 42, 60}, pos, text};
  BRUSHOBJ red{0xFF0000, nullptr, 0};
  RECTL opaque{60, 40, 90, 60};
  DirectThenReplayed([&] {
    EXPECT_TRUE(gfx_TextOut(&surface_, &str, &font.obj, nullptr, nullptr, &opaque, &red, &red, nullptr, 0x0D0D));
  });
  gfx_EngineCalls() = saved;
  g_font = nullptr;
  const qvraster::Stream stream = Printed();
  ASSERT_EQ(stream.pages.size(), 2u);
  for (const qvraster::Page &p : stream.pages) {
    EXPECT_EQ(Rgb(p, 35, 52), "000000") << "the glyph, black as text";
    EXPECT_EQ(Rgb(p, 75, 50), "ff0000") << "the opaque rectangle keeps its colour";
  }
}

}  // namespace
