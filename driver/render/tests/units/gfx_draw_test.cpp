// Blt, path, clip and bitmap translation on a PDEV whose job draws to a
// journaling back end.  The engine's path and clip objects are small
// fakes behind the engine-call table; every drawing runs twice, once
// straight to the back end and once recorded into the page store and
// replayed, and both must make the same calls.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dl_player.h"
#include "device_page.h"
#include "fake_backend.h"
#include "fake_engine.h"
#include "gfx_draw.h"
#include "gfx_image.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "render_ctx.h"
#include "spool.h"

namespace {

using namespace pdrv;
using namespace fakeeng;
using S = std::string;

// Drives the drawing entry points on a fake device page and checks the text journal of back-end
// calls that results. SetUp puts fakes into the engine-call table before the page opens, and
// engine_ holds what they answer and what they count. Both starts its two runs from a fresh page
// state and hands back the direct journal, which the tests search for call names and argument
// text. Tests that need a return code or a failure outside Both call Fresh and choose the direct
// channel themselves.
class Draw : public fakebe::DevicePage {
 protected:
  // The previous table is kept so that TearDown can put it back; the table is global and would
  // otherwise carry pointers to fakes into later tests.
  void SetUp() override {
    g_engine = &engine_;
    saved_ = gfx_EngineCalls();
    gfx_EngineCalls() = Calls();
    OpenPage();
  }
  // The page is closed while the fakes are still in place, so an engine call made during closing
  // still finds engine_.
  void TearDown() override {
    ClosePage();
    gfx_EngineCalls() = saved_;
  }
  /* A fresh page state: render context and clip. */
  void Fresh() {
    // State remembered by the old context has to go. Otherwise the second run could leave out
    // calls as already made, and the two journals would differ.
    if (pdev_->renderContext) rc_Destroy(pdev_->renderContext);
    pdev_->renderContext = rc_Create(pdev_.get(), 1);
    gfx_ResetClipState(pdev_.get());
  }
  /* The drawing direct, then recorded and replayed; both journals equal.
   * Returns the direct journal. */
  S Both(const std::function<void()> &draw) {
    // The journal must be empty on entry, because whatever it holds counts as part of the direct
    // run. The lambda runs twice, so side effects outside the journal, such as the fake engine's
    // counters, double.
    Fresh();
    channel_.mode = kChannelDirect;
    draw();
    const S direct = fakebe::J().Text();
    fakebe::J().lines.clear();
    Fresh();
    channel_.store.clear();
    channel_.mode = kChannelRecord;
    draw();
    EXPECT_TRUE(fakebe::J().lines.empty()) << "recording calls nothing";
    // Playing needs the direct channel, so that the records reach the back end instead of being
    // recorded again, and a read position at the start of the store. The player gets 1024 bytes,
    // far less than a record of 65535 points, so long records are exercised too.
    channel_.mode = kChannelDirect;
    channel_.readPosition = 0;
    BYTE buffer[1024];
    EXPECT_EQ(dl_Play(&channel_, sizeof buffer, buffer), 0);
    EXPECT_EQ(fakebe::J().Text(), direct) << "the replayed page";
    fakebe::J().lines.clear();
    return direct;
  }
  // Reduces a journal to its call names, so that "KR_InitClip p\nKR_DrawPath p 1\n" becomes
  // "InitClip DrawPath". Each line has to end in a newline: without one, end + 1 would wrap to 0
  // and the walk would start over.
  static S Names(const S &journal) {
    S out;
    size_t at = 0;
    while (at < journal.size()) {
      const size_t end = journal.find('\n', at);
      const S line = journal.substr(at, end - at);
      out += (out.empty() ? "" : " ") + line.substr(3, line.find(' ') - 3);  // without "KR_"
      at = end + 1;
    }
    return out;
  }
  // The space added to the name makes it match whole: counting KR_DrawImage does not count
  // KR_DrawImageMask.
  static size_t Count(const S &journal, const S &name) {
    size_t n = 0;
    for (size_t at = journal.find(name + " "); at != S::npos; at = journal.find(name + " ", at + 1)) ++n;
    return n;
  }

  // The input side holds clip paths and the transform; the output side counts blts, stretches,
  // erasures and deleted paths.
  Engine engine_;
  GfxEngineCalls saved_{};
};

TEST_F(Draw, TheRop4Table) {
  BRUSHOBJ red{0xFF0000, nullptr, 0};  // device colour: red in the high byte (blue low)
  RECTL rect{10, 20, 30, 40};
  SURFOBJ mask{};
  mask.iType = STYPE_BITMAP;
  // The high byte of a ROP4 is the ROP3 where the mask is 0, the low byte where it is 1. Without a
  // mask the low byte rules: 0xAAF0 then fills the whole rectangle with the brush and 0xCCAA draws
  // nothing. 0xAAF0 with a mask surface goes to the engine, and so does 0xCCF0 even without one.
  const struct {
    ROP4 rop;
    SURFOBJ *mask;
    BRUSHOBJ *brush;
    const char *calls;
    int engineBlts;
  } rows[] = {
      {0x0000, nullptr, nullptr, "SetSolidColor SetFillMode SetRopMode InitClip SetDrawMode DrawRectangle", 0},
      {0xFFFF, nullptr, nullptr, "SetSolidColor SetFillMode SetRopMode InitClip SetDrawMode DrawRectangle", 0},
      {0xAAAA, nullptr, nullptr, "", 0},
      {0x5555, nullptr, nullptr, "SetRopMode SetFillMode InitClip SetDrawMode DrawRectangle", 0},
      {0xF0F0, nullptr, &red, "SetRopMode SetSolidColor SetFillMode InitClip SetDrawMode DrawRectangle", 0},
      {0xAAF0, nullptr, &red, "SetRopMode SetSolidColor SetFillMode InitClip SetDrawMode DrawRectangle", 0},
      {0xAAF0, &mask, &red, "", 1},
      {0xCCF0, nullptr, &red, "", 1},
      {0xCCAA, nullptr, &red, "", 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.rop);
    engine_.blts = 0;
    S j = Both([&] {
      EXPECT_TRUE(gfx_BitBlt(&surface_, nullptr, row.mask, nullptr, nullptr, &rect, nullptr, nullptr, row.brush,
                             nullptr, row.rop));
    });
    // The whole sequence is compared, so an extra, missing or reordered call fails. The order
    // differs by row: black and white set the colour before the ROP mode, a brush after it.
    EXPECT_EQ(Names(j), row.calls);
    EXPECT_EQ(engine_.blts, 2 * row.engineBlts) << "once per run";
    if (row.rop == 0xFFFF) {
      EXPECT_NE(j.find("KR_SetSolidColor p 2 4 p ffffff"), S::npos);
    }
    if (row.rop == 0xF0F0) {
      EXPECT_NE(j.find("KR_SetSolidColor p 2 4 p ff0000"), S::npos) << "red as R, G, B";
    }
  }
  /* A masked ROP4 of a stretch goes to EngStretchBltROP. */
  RECTL src{0, 0, 5, 5};
  // Called outside Both, so the fake counts one stretch and not two.
  EXPECT_TRUE(gfx_StretchBltROP(&surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &src, nullptr,
                                0, &red, 0xCCF0));
  EXPECT_EQ(engine_.stretches, 1);
}

TEST_F(Draw, ClipsOfEachComplexity) {
  BRUSHOBJ black{0, nullptr, 0};
  RECTL rect{10, 10, 20, 20};
  // The first member is the clip's unique number, by which a driver may recognise a clip it has
  // seen. The clips here have different numbers so that none passes for another.
  CLIPOBJ around{1, {0, 0, 100, 100}, DC_RECT, FC_RECT, 0, 0};
  CLIPOBJ cutting{2, {15, 0, 100, 100}, DC_RECT, FC_RECT, 0, 0};
  /* A clip rectangle holding the target leaves the clip unset. */
  EXPECT_EQ(Count(Both([&] {
              gfx_BitBlt(&surface_, nullptr, nullptr, &around, nullptr, &rect, nullptr, nullptr, nullptr, nullptr, 0);
            }),
                  "KR_SetRectangleClip"),
            0u);
  /* A fill of a rectangle path under a cutting rectangle clip: one
   * rectangle, cut, and no clip. */
  FakePath box;
  box.Add(Box(10, 10, 20, 20), kFigure);
  S j = Both([&] { EXPECT_TRUE(gfx_FillPath(&surface_, &box.obj, &cutting, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE)); });
  EXPECT_EQ(Count(j, "KR_SetRectangleClip"), 0u);
  // The cut is plain arithmetic: the left edge becomes max(10, 15) = 15, and the other edges
  // already lie inside the clip.
  EXPECT_NE(j.find("KR_DrawRectangle p 15 10 20 20 1"), S::npos) << j;
  /* A stroke under the same clip sets it; a smaller one is set on top. */
  LINEATTRS la{};
  // Without LA_GEOMETRIC the line is cosmetic, and its width is read from the integer member l,
  // not from the float e.
  la.elWidth.l = 1;
  CLIPOBJ inner{3, {16, 0, 90, 90}, DC_RECT, FC_RECT, 0, 0};
  j = Both([&] {
    EXPECT_TRUE(gfx_StrokePath(&surface_, &box.obj, &cutting, nullptr, &black, nullptr, &la, 0x0D0D));
    EXPECT_TRUE(gfx_StrokePath(&surface_, &box.obj, &inner, nullptr, &black, nullptr, &la, 0x0D0D));
    EXPECT_TRUE(gfx_StrokePath(&surface_, &box.obj, &cutting, nullptr, &black, nullptr, &la, 0x0D0D));
  });
  // The second rectangle lies inside the first, so it can be set without starting over. Going back
  // to the larger one cannot be done by narrowing, so InitClip comes first and the rectangle is
  // sent a third time.
  EXPECT_EQ(Count(j, "KR_SetRectangleClip"), 3u);
  EXPECT_EQ(Count(j, "KR_InitClip"), 2u) << "the page's first clip, and the larger rectangle after the smaller";

  /* Two fills under the same complex clip send the clip path once. */
  CLIPOBJ region{4, {0, 0, 50, 50}, DC_COMPLEX, FC_COMPLEX, 0, 0};
  // The fake finds a clip's path by the address of its CLIPOBJ, so an entry is needed for each
  // complex clip that is used.
  engine_.clipPaths[&region] = {P(0, 0), P(50, 0), P(25, 50)};
  FakePath tri;
  tri.Add({P(1, 1), P(40, 1), P(20, 30)}, kFigure);
  j = Both([&] {
    EXPECT_TRUE(gfx_FillPath(&surface_, &tri.obj, &region, &black, nullptr, 0x0D0D, FP_WINDINGMODE));
    EXPECT_TRUE(gfx_FillPath(&surface_, &tri.obj, &region, &black, nullptr, 0x0D0D, FP_WINDINGMODE));
  });
  EXPECT_EQ(Count(j, "KR_ClipPath"), 1u);
  EXPECT_EQ(Count(j, "KR_DrawPath"), 2u);
  // Two fills in each of two runs give four paths to delete, although a run sends the clip path
  // once.
  EXPECT_EQ(engine_.deleted, 4) << "every clip path obtained is deleted";
  // Complexity 2 lies between DC_RECT (1) and DC_COMPLEX (3) and has no meaning of its own.
  CLIPOBJ odd{5, {0, 0, 1, 1}, 2, 0, 0, 0};
  Fresh();
  channel_.mode = kChannelDirect;
  EXPECT_EQ(gfx_ApplyClip(pdev_.get(), &odd, nullptr), 0) << "an unknown complexity";
}

TEST_F(Draw, PathsByClass) {
  BRUSHOBJ black{0, nullptr, 0};
  FakePath ellipse;
  ellipse.Add(Box(10, 10, 30, 20), kFigure);
  ellipse.obj.fl = PO_ELLIPSE;
  S j = Both([&] { EXPECT_TRUE(gfx_FillPath(&surface_, &ellipse.obj, nullptr, &black, nullptr, 0x0D0D, 1)); });
  // Worked out from the box (10, 10) to (30, 20): the centre is (40 / 2, 30 / 2) = (20, 15), the
  // radii are 20 / 2 = 10 and 10 / 2 = 5, and the arc is a full turn.
  EXPECT_NE(j.find("KR_DrawEllipseArc p 20 15 10 5 0 360"), S::npos) << j;

  /* A degenerate rectangle is stroked with round joins. */
  FakePath flat;
  flat.Add(Box(5, 5, 5, 5), kFigure);
  LINEATTRS geo{};
  // A geometric line has its width in the float member e, and its join, cap and miter limit count.
  geo.fl = LA_GEOMETRIC;
  geo.iJoin = JOIN_MITER;
  geo.elWidth.e = 2.5f;
  geo.eMiterLimit = 0.5f;
  XFORMOBJ xo{};
  j = Both([&] { EXPECT_TRUE(gfx_StrokePath(&surface_, &flat.obj, nullptr, &xo, &black, nullptr, &geo, 0x0D0D)); });
  // The attributes ask for a miter join, but a box without width or height overrides that.
  EXPECT_NE(j.find("KR_SetLineJoin p 2"), S::npos) << j;
  EXPECT_NE(j.find("KR_SetMiterLimit p 1\n"), S::npos) << "raised to 1";
  EXPECT_NE(j.find("KR_DrawRectangle"), S::npos);

  /* A general path: Bézier records, a close, styles with LA_STARTGAP. */
  FakePath curve;
  curve.Add({P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, PD_BEGINSUBPATH | PD_BEZIERS);
  curve.Add({P(5, 5), P(6, 6)}, PD_ENDSUBPATH | PD_CLOSEFIGURE);
  FLOAT_LONG style[3];
  // An odd number of entries means that dashes and gaps swap roles on each pass through the array.
  style[0].e = 4, style[1].e = 2, style[2].e = 1;
  geo.cstyle = 3, geo.pstyle = style, geo.fl = LA_GEOMETRIC | LA_STARTGAP, geo.elStyleState.e = 0.5f;
  geo.iJoin = JOIN_BEVEL, geo.iEndCap = ENDCAP_SQUARE;
  j = Both([&] { EXPECT_TRUE(gfx_StrokePath(&surface_, &curve.obj, nullptr, &xo, &black, nullptr, &geo, 0x0D0D)); });
  // The first point of the first record becomes the MovePoint and the other three make one Bézier
  // curve. The second record's points are lines, and its close flag gives the ClosePath before
  // DrawPath.
  EXPECT_EQ(Names(j),
            "InitClip SetLineJoin SetLineCap SetMiterLimit SetLineWidth SetLineType SetRopMode SetSolidColor "
            "SetDrawMode InitPath MovePoint AddBezierPath AddLinePath ClosePath DrawPath");
  // LA_STARTGAP wants the gap of 4 first, while the pattern sent starts with a dash. The last
  // entry is therefore moved to the front, giving 1, 4, 2, and the offset skips it: 1 plus the
  // style state 0.5 is 1.5. The hex digits are these floats in little-endian order.
  EXPECT_NE(j.find("KR_SetLineType p 6 1.5 3 p 0000803f0000804000000040"), S::npos) << "1, 4, 2 from offset 1.5";
  EXPECT_NE(j.find("KR_SetLineJoin p 3\nKR_SetLineCap p 3"), S::npos);

  /* The geometric transform is set for the path and restored after. */
  engine_.xformKind = GX_SCALE;
  // The fake hands this out as the world transform. The offsets 7 and 7 are there to show that
  // they are dropped: the path's points are already in device units, and the scale serves the
  // shape of the pen.
  engine_.xform = XFORML{2, 0, 0, 3, 7, 7};
  const FLOAT identity[6] = {1, 0, 0, 1, 0, 0};
  j = Both([&] {
    // This has to be inside the lambda, because Fresh makes a new context for each run and the
    // stroke needs a page axis to return to.
    rc_SetAxis(pdev_->renderContext, identity);
    EXPECT_TRUE(gfx_StrokePath(&surface_, &curve.obj, nullptr, &xo, &black, nullptr, &geo, 0x0D0D));
  });
  EXPECT_EQ(Count(j, "KR_SetAxis"), 3u) << "the page's, the path's and the page's again";
  EXPECT_NE(j.find("KR_SetAxis p 2 0 0 3 0 0"), S::npos) << "a scale without its offset";
  // Set back so that the strokes below meet no scale.
  engine_.xformKind = GX_IDENTITY;

  /* A cosmetic alternate line: dashes (1, 1). */
  LINEATTRS cos{};
  cos.fl = LA_ALTERNATE;
  cos.elWidth.l = 1;
  j = Both([&] { EXPECT_TRUE(gfx_StrokePath(&surface_, &curve.obj, nullptr, nullptr, &black, nullptr, &cos, 0x0D0D)); });
  // The two floats are 1.0 each, starting at offset 0. No XFORMOBJ is passed, as a cosmetic line
  // does not scale with the world transform.
  EXPECT_NE(j.find("KR_SetLineType p 6 0 2 p 0000803f0000803f"), S::npos) << j;

  /* A long line run goes as two records; a Bézier run not of triples fails. */
  std::vector<POINTFIX> many(70000);
  // The coordinates stay below 500, so that the number of points is the one thing out of the
  // ordinary.
  for (size_t i = 0; i < many.size(); ++i) many[i] = P(LONG(i % 500), LONG(i / 500));
  FakePath longRun;
  longRun.Add(many, PD_BEGINSUBPATH | PD_ENDSUBPATH);
  j = Both([&] { EXPECT_TRUE(gfx_FillPath(&surface_, &longRun.obj, nullptr, &black, nullptr, 0x0D0D, 1)); });
  // The first of the 70000 points is the move, which leaves 69999 line points. One record takes at
  // most 65535 of them, the largest 16-bit count, and the remaining 4464 go into the second.
  EXPECT_EQ(Count(j, "KR_AddLinePath"), 2u);
  EXPECT_NE(j.find("KR_AddLinePath p 65535 "), S::npos);
  EXPECT_NE(j.find("KR_AddLinePath p 4464 "), S::npos);
  FakePath bad;
  bad.Add({P(0, 0)}, PD_BEGINSUBPATH);
  // A Bézier segment takes three further points, so four leave one over.
  bad.Add({P(1, 1), P(2, 2), P(3, 3), P(4, 4)}, PD_BEZIERS | PD_ENDSUBPATH);
  Fresh();
  channel_.mode = kChannelDirect;
  // Cleared so that the error code read below comes from this fill and not from an earlier call.
  SetLastError(0);
  EXPECT_FALSE(gfx_FillPath(&surface_, &bad.obj, nullptr, &black, nullptr, 0x0D0D, 1) &&
               GetLastError() == ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Only 1 (FP_ALTERNATEMODE) and 2 (FP_WINDINGMODE) are fill modes.
  EXPECT_FALSE(gfx_FillPath(&surface_, &curve.obj, nullptr, &black, nullptr, 0x0D0D, 7)) << "an unknown fill mode";
}

TEST_F(Draw, FailedStatesAreFailuresAndEmptyTargetsDrawNothing) {
  BRUSHOBJ black{0, nullptr, 0};
  FakePath box;
  box.Add(Box(1, 1, 5, 5), kFigure);
  Fresh();
  channel_.mode = kChannelDirect;
  // The failed flag stops the path at the core, which reports -1. The entry point returns a BOOL,
  // in which -1 would count as true, so it has to turn the code into FALSE.
  pdev_->ddiFlags |= kDdiJobFailed;
  EXPECT_EQ(gfx_PathCore(&surface_, &box.obj, nullptr, nullptr, nullptr, nullptr, &black, nullptr, 0x0D0D, 1,
                         kPathFill),
            -1);
  EXPECT_FALSE(gfx_FillPath(&surface_, &box.obj, nullptr, &black, nullptr, 0x0D0D, 1)) << "-1 is no success";
  pdev_->ddiFlags = 0;
  pdev_->jobFlags = 0;  // no job: the page cannot be opened
  EXPECT_FALSE(gfx_FillPath(&surface_, &box.obj, nullptr, &black, nullptr, 0x0D0D, 1));
  // The job is put back for the image cases below, and the flags are cleared again so that nothing
  // left by the failed opening stops them.
  pdev_->jobFlags = kJobOpen | kJobPageOpen;
  pdev_->ddiFlags = 0;
  std::vector<BYTE> bits(16 * 3 * 4, 0x80);
  SURFOBJ src{};
  src.iType = STYPE_BITMAP, src.iBitmapFormat = BMF_24BPP, src.sizlBitmap = {16, 4}, src.lDelta = 48;
  src.pvScan0 = bits.data();
  // Left equals right, so the target has no width although it is 20 high. This is a success with
  // nothing to do, not an error.
  RECTL empty{10, 10, 10, 30}, srcRect{0, 0, 16, 4};
  // The fills above may have left lines in the journal, and the check below wants it empty.
  fakebe::J().lines.clear();
  EXPECT_TRUE(gfx_StretchBlt(&surface_, &src, nullptr, nullptr, nullptr, nullptr, nullptr, &empty, &srcRect, nullptr,
                             0));
  EXPECT_EQ(fakebe::J().Text(), "") << "an empty target draws nothing";
  /* A 1-bit source without a colour translation is refused. */
  src.iBitmapFormat = BMF_1BPP;
  RECTL target{0, 0, 16, 4};
  // The bits are indexes, and without a translation there are no colours to give them.
  EXPECT_FALSE(gfx_StretchBlt(&surface_, &src, nullptr, nullptr, nullptr, nullptr, nullptr, &target, &srcRect, nullptr,
                              0));
  /* CopyBits from the device surface whitens the bitmap's rectangle. */
  SURFOBJ bitmap = src;
  // The destination comes first in this call: the bitmap is asked to take pixels from the page.
  // The page has none to give back, so one engine erase with all colour bits set takes the place
  // of the copy.
  bitmap.dhpdev = surface_.dhpdev;
  EXPECT_TRUE(gfx_CopyBits(&bitmap, &surface_, nullptr, nullptr, &target, nullptr));
  EXPECT_EQ(engine_.erased, 1);
  EXPECT_EQ(engine_.erasedColour, 0xFFFFFFFFu);
}

TEST_F(Draw, ImagesOfEachSourceFormat) {
  /* 24 bits without a translation: the pixels arrive as R, G, B. */
  BYTE px24[2 * 3 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // B, G, R in memory
  SURFOBJ s24{};
  s24.iType = STYPE_BITMAP, s24.iBitmapFormat = BMF_24BPP, s24.sizlBitmap = {2, 2}, s24.lDelta = 6;
  s24.pvScan0 = px24;
  RECTL target{100, 100, 104, 104};
  POINTL origin{0, 0};
  S j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s24, nullptr, nullptr, nullptr, &target, &origin, nullptr, nullptr, nullptr,
                           0xCCCC));
  });
  // 204 is 0xCC, the source-copy ROP3 in both bytes of 0xCCCC.
  EXPECT_NE(j.find("KR_SetRopMode p 2 204"), S::npos) << j;
  // The matrix maps target to source: 2 source pixels over 4 target pixels give 0.5 on each axis.
  EXPECT_NE(j.find("KR_DrawImage p 100 100 0.5 0 0 0.5 0 0 2 2 0 0 0 1 4 "), S::npos) << "format 4, scale 1/2";
  EXPECT_NE(j.find(" null  0302010605040908070c0b0a\n"), S::npos) << j;

  /* A source point inside the surface's edge: the size is cut to it. */
  POINTL inner{1, 1};
  // The target asks for 2 x 2 pixels, but from (1, 1) only 2 - 1 = 1 is left in each direction.
  // That pixel is the last three bytes, 10, 11, 12, which arrive reversed as 0c0b0a.
  RECTL one{0, 0, 2, 2};
  j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s24, nullptr, nullptr, nullptr, &one, &inner, nullptr, nullptr, nullptr,
                           0xCCCC));
  });
  EXPECT_NE(j.find(" 1 1 0 0 0 1 4 "), S::npos) << "one pixel left: " << j;
  EXPECT_NE(j.find(" 0c0b0a\n"), S::npos);

  /* 4 bits through a palette of 3 entries: an index beyond it is black. */
  BYTE px4[2] = {0x01, 0x2F};  // indices 0, 1, 2, 15
  ULONG table[3] = {0x000000, 0xFFFFFF, 0x0000FF};
  XLATEOBJ x{0, XO_TABLE, 0, 0, 3, table};
  SURFOBJ s4{};
  s4.iType = STYPE_BITMAP, s4.iBitmapFormat = BMF_4BPP, s4.sizlBitmap = {4, 1}, s4.lDelta = 2;
  s4.pvScan0 = px4;
  RECTL t4{0, 0, 4, 1};
  j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s4, nullptr, nullptr, &x, &t4, &origin, nullptr, nullptr, nullptr, 0xCCCC));
  });
  // The high nibble is the left pixel, so 0x01 0x2F widens to 00 01 02 0f. Index 15 travels
  // unchanged beside a palette of three colours, which takes 9 bytes.
  EXPECT_NE(j.find(" 4 1 0 0 0 1 11 8 3 9 p 1 8 1 4 p p 0 000000ffffff0000ff  0001020f"), S::npos)
      << "widened to one index a byte; palette as R, G, B: " << j;
  // This is a job setting that Fresh does not touch, so it holds for both runs and has to be
  // switched off by hand afterwards.
  pdev_->job.fourBitImages = TRUE;
  j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s4, nullptr, nullptr, &x, &t4, &origin, nullptr, nullptr, nullptr, 0xCCCC));
  });
  EXPECT_NE(j.find(" 1 4 1 2 p p 0 000000ffffff0000ff  012f"), S::npos) << "kept at 4 bits: " << j;
  pdev_->job.fourBitImages = FALSE;

  /* 1 bit, black and white, ROP3 0xB8 with a solid brush: a mask image,
   * the invert flag by the palette's order. */
  BYTE px1[1] = {0xA0};
  // ROP3 0xB8 puts the brush where the source is 0 and keeps the target where it is 1. The bits
  // 101 of 0xA0 are white, black, white through bw, so the 0 bit is painted; through wb the
  // colours swap and the 1 bits are painted.
  ULONG bw[2] = {0x000000, 0xFFFFFF}, wb[2] = {0xFFFFFF, 0x000000};
  XLATEOBJ xbw{0, XO_TABLE, 0, 0, 2, bw}, xwb{0, XO_TABLE, 0, 0, 2, wb};
  SURFOBJ s1{};
  s1.iType = STYPE_BITMAP, s1.iBitmapFormat = BMF_1BPP, s1.sizlBitmap = {3, 1}, s1.lDelta = 4;
  s1.pvScan0 = px1;
  BRUSHOBJ blue{0x0000FF, nullptr, 0};
  RECTL t1{0, 0, 3, 1};
  for (auto *xl : {&xbw, &xwb}) {
    j = Both([&] {
      EXPECT_TRUE(gfx_BitBlt(&surface_, &s1, nullptr, nullptr, xl, &t1, &origin, nullptr, &blue, nullptr, 0xB8B8));
    });
    EXPECT_NE(j.find("KR_SetRopMode p 1 13"), S::npos);
    EXPECT_NE(j.find("KR_SetSolidColor p 2 4 p 0000ff"), S::npos) << j;
    /* Painted where the bits are 1, or 0 when inverted: 0xB8 paints the
     * black pixels, index 0 of (black, white). */
    EXPECT_NE(j.find(xl == &xbw ? "3 1 1 1 p a0" : "3 1 0 1 p a0"), S::npos) << j;
  }

  /* A mask surface smaller than the blt: its missing pixels read 0. */
  BYTE m[1] = {0xFF};
  SURFOBJ ms{};
  ms.iType = STYPE_BITMAP, ms.iBitmapFormat = BMF_1BPP, ms.sizlBitmap = {1, 1}, ms.lDelta = 4;
  ms.pvScan0 = m;
  POINTL mp{0, 0};
  RECTL t2{0, 0, 2, 2};
  j = Both([&] {
    // 0xCCAA keeps the target where the mask is 1 and copies the source where it is 0.
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s24, &ms, nullptr, nullptr, &t2, &origin, &mp, nullptr, nullptr, 0xCCAA));
  });
  EXPECT_NE(j.find(" 2 2 1 0 2 1 4 "), S::npos) << j;
  // A mask row of two pixels takes one byte here: the first row has its left bit set (80), and the
  // second row, which the mask surface does not have, is 00.
  EXPECT_NE(j.find(" 8000 0302"), S::npos) << "one mask bit set: " << j;
}

TEST_F(Draw, TheClassifiedTranslations) {
  /* Table translations index; trivial ones are the identity. */
  XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 0, nullptr};
  EXPECT_EQ(pix_ClassifyXlate(nullptr, 24), 0u);
  EXPECT_EQ(pix_ClassifyXlate(&trivial, 8), 0u);
  // A 16-bit pixel packs its colours into two bytes, so even a trivial translation leaves work to
  // do.
  EXPECT_EQ(pix_ClassifyXlate(&trivial, 16), kXlateTranslate);
  EXPECT_EQ(pix_ClassifyXlate(&trivial, 24), 0u);
  EXPECT_EQ(pix_ClassifyXlate(&trivial, 32), kXlateTranslate) << "0xFF000000 kept: not plain RGB";
  BYTE row[3] = {0xB5, 0x6C, 0x00}, out[3] = {};
  // Takes 12 bits starting at bit 3. The bits 10110101 01101100 moved left by 3 are 10101011
  // 01100000, which is AB 60; the bits at the end are filled from the following byte.
  pix_ShiftRow(row, out, 12, 3);
  EXPECT_EQ(out[0], BYTE(0xAB));
  EXPECT_EQ(out[1], BYTE(0x60));
  BYTE mask = 0;
  ULONG pal[2] = {0xFFFFFF, 0x123456};
  XLATEOBJ x{0, XO_TABLE, 0, 0, 2, pal};
  const BYTE idx[4] = {0, 1, 0, 9};
  // A bit is set where the index leads to white. Entry 0 is white and entry 1 is a colour, so the
  // indexes 0, 1, 0, 9 give 1010, and the unused low half of the byte stays 0.
  pix_RowToWhiteMask(idx, &mask, &x, 0, 8, 4);
  EXPECT_EQ(mask, BYTE(0xA0)) << "index 9 is beyond the table: black";
}

TEST_F(Draw, TheBlackAndWhiteTestOfDeepSources) {
  BRUSHOBJ solid{0x0000FF, nullptr, 0};
  XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 0, nullptr};
  struct Case {
    const char *name;
    ULONG format;
    std::vector<BYTE> pixels;  // two pixels
    XLATEOBJ *xlate;
    int expected;
  } cases[] = {
      {"24 bits, black and white", BMF_24BPP, {0, 0, 0, 0xFF, 0xFF, 0xFF}, nullptr, 1},
      {"24 bits, one gray", BMF_24BPP, {0, 0, 0, 0x80, 0x80, 0x80}, nullptr, 0},
      {"24 bits, one blue", BMF_24BPP, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}, &trivial, 0},
      {"32 bits, white with its fourth byte", BMF_32BPP, {0xFF, 0xFF, 0xFF, 0x12, 0, 0, 0, 0}, &trivial, 1},
      {"32 bits, red", BMF_32BPP, {0, 0, 0xFF, 0, 0, 0, 0, 0}, &trivial, 0},
      {"16 bits through the translation", BMF_16BPP, {0xFF, 0x7F, 0, 0}, &trivial, 0},
      {"16 bits, 0 and 0xFFFF", BMF_16BPP, {0, 0, 0xFF, 0xFF}, nullptr, 0},
  };
  // The fourth byte of a 32-bit pixel does not count, so 0x12 there still passes as white. The raw
  // 16-bit values do not pass, not even 0 and 0xFFFF; such a source needs a translation that
  // yields black and white, as x16 below does.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> px = c.pixels;
    SURFOBJ s{};
    s.iType = STYPE_BITMAP, s.iBitmapFormat = c.format, s.sizlBitmap = {2, 1};
    s.lDelta = LONG(px.size()), s.pvScan0 = px.data();
    EXPECT_EQ(gfx_IsBlackWhiteSource(&s, SIZEL{2, 1}, POINTL{0, 0}, c.xlate, &solid, 2, 0xB8), c.expected);
    EXPECT_EQ(gfx_IsBlackWhiteSource(&s, SIZEL{2, 1}, POINTL{0, 0}, c.xlate, &solid, 2, 0xCC), 0) << "ROP3";
    // The surface is 2 wide, so a width of 3 would read past the row. The test answers no before
    // the colours matter.
    EXPECT_EQ(gfx_IsBlackWhiteSource(&s, SIZEL{3, 1}, POINTL{0, 0}, c.xlate, &solid, 2, 0xB8), 0)
        << "a rectangle beyond the surface";
  }
  /* A 16-bit source whose translation makes its pixels black and white. */
  ULONG table[2] = {0xFFFFFF, 0};
  XLATEOBJ x16{0, XO_TABLE, 0, 0, 2, table};
  BYTE px[4] = {0, 0, 1, 0};
  SURFOBJ s{};
  s.iType = STYPE_BITMAP, s.iBitmapFormat = BMF_16BPP, s.sizlBitmap = {2, 1}, s.lDelta = 4, s.pvScan0 = px;
  // The pixels are the little-endian values 0 and 1, which the table turns into white and black.
  // 0xE2 is the counterpart of 0xB8: it paints the brush where the source is 1.
  EXPECT_EQ(gfx_IsBlackWhiteSource(&s, SIZEL{2, 1}, POINTL{0, 0}, &x16, &solid, 2, 0xE2), 1);
  /* Drawn as a mask image: white pixels are the 1 bits. */
  BYTE bw24[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0};
  SURFOBJ s24{};
  s24.iType = STYPE_BITMAP, s24.iBitmapFormat = BMF_24BPP, s24.sizlBitmap = {2, 1}, s24.lDelta = 6;
  s24.pvScan0 = bw24;
  RECTL t{0, 0, 2, 1};
  POINTL origin{0, 0};
  const S j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &s24, nullptr, nullptr, nullptr, &t, &origin, nullptr, &solid, nullptr, 0xB8B8));
  });
  EXPECT_NE(j.find("KR_SetRopMode p 1 13"), S::npos) << j;
  EXPECT_NE(j.find("KR_DrawImageMask"), S::npos) << j;
  // White then black gives the bits 10, or 0x80. The last 1 before the data is the invert flag:
  // 0xB8 paints the black pixels, which are the 0 bits.
  EXPECT_NE(j.find(" 2 1 1 1 p 80"), S::npos) << j;
}

/* A 24-bit gradient source of w x h: pixel (x, y) is (x, y, x ^ y). */
struct Gradient {
  // The surface points into this vector, so a Gradient has to outlive its drawing, and a copy
  // would still refer to the first one's pixels.
  std::vector<BYTE> bytes;
  SURFOBJ s{};
  Gradient(LONG w, LONG h) {
    // Rows are padded to a multiple of 4 bytes: a width of 65 needs 195 bytes and gets (195 + 3) &
    // ~3 = 196.
    const LONG stride = (w * 3 + 3) & ~3;
    bytes.assign(size_t(stride) * size_t(h), 0);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        BYTE *p = bytes.data() + size_t(y) * size_t(stride) + size_t(x) * 3;
        // The order in memory is B, G, R. The values wrap at 256, which the sources 1000 pixels
        // long reach.
        p[0] = BYTE(x), p[1] = BYTE(y), p[2] = BYTE(x ^ y);
      }
    s.iType = STYPE_BITMAP, s.iBitmapFormat = BMF_24BPP, s.sizlBitmap = {w, h}, s.lDelta = stride;
    s.pvScan0 = bytes.data();
  }
};

TEST_F(Draw, ImagesAreTurnedWhenBothSidesExceed64) {
  pdev_->job.turnedImages = TRUE;
  const FLOAT scale[6] = {2, 0, 0, 3, 0, 0};
  struct Case {
    LONG w, h;
    const char *header;
  } cases[] = {
      {100, 80, "KR_DrawImage p 10 300 0 2 -3 0 0 0 80 100 "},
      {65, 65, "KR_DrawImage p 10 300 0 2 -3 0 0 0 65 65 "},
      {64, 1000, "KR_DrawImage p 10 20 2 0 0 3 0 0 64 1000 "},
      {1000, 64, "KR_DrawImage p 10 20 2 0 0 3 0 0 1000 64 "},
  };
  // 65 x 65 is the smallest size that is turned, and one side of 64 is enough to prevent it,
  // however long the other side is.
  for (const Case &c : cases) {
    // Puts both sides into one number for the failure message: 100 x 80 reads 1000080.
    SCOPED_TRACE(c.w * 10000 + c.h);
    Gradient g(c.w, c.h);
    const RECTL target{10, 20, 200, 300};
    const S j = Both([&] {
      EXPECT_EQ(gfx_DrawImage(pdev_.get(), &g.s, nullptr, SIZEL{c.w, c.h}, POINTL{0, 0}, POINTL{0, 0}, target, nullptr,
                              scale, nullptr),
                1);
    });
    // A turned image starts at the target's bottom left corner (10, 300) instead of (10, 20), its
    // matrix 2 0 0 3 becomes 0 2 -3 0, and its width and height change places.
    EXPECT_NE(j.find(c.header), S::npos) << j.substr(0, 200);
  }
  /* The turned pixels: target row x holds source column x from the
   * bottom row up, as R, G, B. */
  Gradient g(100, 80);
  const RECTL target{10, 20, 200, 300};
  fakebe::J().lines.clear();
  Fresh();
  channel_.mode = kChannelDirect;
  ASSERT_EQ(gfx_DrawImage(pdev_.get(), &g.s, nullptr, SIZEL{100, 80}, POINTL{0, 0}, POINTL{0, 0}, target, nullptr,
                          scale, nullptr),
            1);
  const S j = fakebe::J().Text();
  // First target pixel: source (0, 79) = B 0, G 79, R 79 -> R, G, B 4f 4f 00;
  // the second: source (0, 78) -> 4e 4e 00.
  EXPECT_NE(j.find(" 4f4f004e4e00"), S::npos) << j.substr(0, 300);
  pdev_->job.turnedImages = FALSE;
}

TEST_F(Draw, AnActiveScalerReducesColourImagesOnly) {
  /* 4 x 2 pixels of B = 4x, G = 4y: each target pixel of 2 x 1 averages
   * a 2 x 2 block. */
  BYTE px[2 * 12];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      BYTE *p = px + 12 * y + 3 * x;
      p[0] = BYTE(4 * x), p[1] = BYTE(4 * y), p[2] = 0;
    }
  SURFOBJ s{};
  s.iType = STYPE_BITMAP, s.iBitmapFormat = BMF_24BPP, s.sizlBitmap = {4, 2}, s.lDelta = 12, s.pvScan0 = px;
  // Source over target: 4 / 8 = 0.5 across and 2 / 8 = 0.25 down.
  const FLOAT t[6] = {0.5f, 0, 0, 0.25f, 0, 0};
  const RECTL target{0, 0, 8, 8};
  const S j = Both([&] {
    // The scaler is made inside the lambda, so the recorded run gets a new one and not one already
    // used by the direct run.
    ImageScaler *scaler = scale_Create(4, 2, 2, 1, 24);
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(gfx_DrawImage(pdev_.get(), &s, nullptr, SIZEL{4, 2}, POINTL{0, 0}, POINTL{0, 0}, target, nullptr, t,
                            nullptr, scaler),
              1);
    scale_Destroy(scaler);
  });
  // The image sent has half the pixels in each direction over the same target, so the matrix
  // halves as well, to 2 / 8 = 0.25 and 1 / 8 = 0.125.
  EXPECT_NE(j.find("KR_DrawImage p 0 0 0.25 0 0 0.125 0 0 2 1 "), S::npos) << j;
  // The left block has B (0 + 4) / 2 = 2 and G (0 + 4) / 2 = 2; the right one has B (8 + 12) / 2 =
  // 10 and the same G. As R, G, B that is 00 02 02 and 00 02 0a.
  EXPECT_NE(j.find(" 00020200020a"), S::npos) << "R, G, B of the two means: " << j;
  /* Without a scaler, or a switched-off one, the image is copied whole;
   * palette images are never averaged. */
  ImageScaler off{};
  const S whole = Both([&] {
    EXPECT_EQ(gfx_DrawImage(pdev_.get(), &s, nullptr, SIZEL{4, 2}, POINTL{0, 0}, POINTL{0, 0}, target, nullptr, t,
                            nullptr, &off),
              1);
  });
  EXPECT_NE(whole.find(" 4 2 "), S::npos) << whole;
  ImageScaler *scaler = scale_Create(4, 2, 2, 1, 24);
  // A source of 8 bits is left alone, and so is one of 24 bits when the last argument is 1. A
  // 32-bit source qualifies even though the scaler was made for 24.
  EXPECT_FALSE(gfx_ScalerApplies(scaler, 8, 0));
  EXPECT_FALSE(gfx_ScalerApplies(scaler, 24, 1));
  EXPECT_TRUE(gfx_ScalerApplies(scaler, 32, 0));
  scale_Destroy(scaler);
}

TEST_F(Draw, ImagesOfferedToCompressionWithTheCachesMethod) {
  SpoolTempFile *file = nullptr;
  PendingImageList *list = nullptr;
  ASSERT_EQ(icache_Create(&file, &list, nullptr), 0);
  EXPECT_EQ(file->tag, 1) << "no method from creation";
  // The PDEV merely borrows the two pointers. They are taken out again before the cache is
  // destroyed, so that closing the page does not meet freed memory.
  pdev_->imageFile = file, pdev_->pendingImages = list;
  Gradient g(32, 32);  // 3072 bytes: worth compressing
  const FLOAT one[6] = {1, 0, 0, 1, 0, 0};
  const RECTL target{0, 0, 32, 32};
  auto draw = [&] {
    EXPECT_EQ(gfx_DrawImage(pdev_.get(), &g.s, nullptr, SIZEL{32, 32}, POINTL{0, 0}, POINTL{0, 0}, target, nullptr,
                            one, nullptr),
              1);
  };
  S j = Both(draw);
  EXPECT_NE(j.find(" null 1 8 1 3072 "), S::npos) << "sent as it is: " << j.substr(0, 200);
  /* A method asked through the file's tag is used, and a recorded page
   * replays the compressed band byte for byte: its length is no whole
   * number of rows. */
  file->tag = 8;  // the row codec
  j = Both(draw);
  EXPECT_EQ(j.find(" null 1 8 1 3072 "), S::npos) << j.substr(0, 200);
  const size_t at = j.find(" null 8 8 1 ");
  ASSERT_NE(at, S::npos) << "compressed by the row codec: " << j.substr(0, 200);
  // The text searched for is 12 characters long, so the number behind it is the length of the
  // compressed band.
  const unsigned long length = strtoul(j.c_str() + at + 12, nullptr, 10);
  EXPECT_LT(length, 3072u);
  // The image has 32 rows, so a player that works in whole rows would lose the remainder of such a
  // length.
  EXPECT_NE(length % 32, 0u) << "a length the player must not round to rows";
  /* The temp file is deleted with the cache when it was opened. */
  ASSERT_EQ(spool_Open(file), 0);
  // The path is copied because icache_Destroy frees the structure that holds it, and the last
  // check needs the name afterwards.
  const std::u16string path(reinterpret_cast<const char16_t *>(file->path));
  EXPECT_NE(GetFileAttributesW(file->path), INVALID_FILE_ATTRIBUTES);
  pdev_->imageFile = nullptr, pdev_->pendingImages = nullptr;
  EXPECT_EQ(icache_Destroy(&file, &list), 0);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(GetFileAttributesW(reinterpret_cast<const WCHAR *>(path.c_str())), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(icache_Create(nullptr, &list, nullptr), 254);
}

TEST_F(Draw, FourComponentImagesAreQueuedInTheirDrawingOrder) {
  SpoolTempFile *file = nullptr;
  PendingImageList *list = nullptr;
  ASSERT_EQ(icache_Create(&file, &list, nullptr), 0);
  pdev_->imageFile = file, pdev_->pendingImages = list;
  // The component count comes from a replaceable global function. Returning 4 makes images go to
  // the queue; the saved one has to be put back at the end, or later tests would queue as well.
  auto saved = gfx_ImageComponents;
  gfx_ImageComponents = [](RenderPdev *) { return 4; };
  BYTE a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  SURFOBJ sa{}, sb{};
  for (auto [s, px] : {std::pair{&sa, a}, std::pair{&sb, b}}) {
    // The stride of 4 exceeds the 3 bytes given, which does no harm with a single row, as no step
    // to a next row is made.
    s->iType = STYPE_BITMAP, s->iBitmapFormat = BMF_24BPP, s->sizlBitmap = {1, 1}, s->lDelta = 4, s->pvScan0 = px;
  }
  RECTL ta{2, 2, 4, 4}, tb{5, 5, 6, 6}, fill{0, 0, 8, 8};
  POINTL origin{0, 0};
  CLIPOBJ rect{7, {0, 0, 3, 3}, DC_RECT, 0, 0, 0};
  CLIPOBJ complex{8, {0, 0, 9, 9}, DC_COMPLEX, 0, 0, 0};
  engine_.clipPaths[&complex] = Box(0, 0, 9, 9);
  BRUSHOBJ red{0xFF0000, nullptr, 0};
  const S j = Both([&] {
    EXPECT_TRUE(gfx_BitBlt(&surface_, &sa, nullptr, &rect, nullptr, &ta, &origin, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_TRUE(gfx_BitBlt(&surface_, &sb, nullptr, &complex, nullptr, &tb, &origin, nullptr, nullptr, nullptr, 0xCCCC));
    // This holds in the recorded run too: the queue collects images before the choice between
    // drawing and recording is made.
    EXPECT_EQ(list->count, 2u) << "queued, nothing drawn yet";
    EXPECT_EQ(Count(fakebe::J().Text(), "KR_DrawImage"), 0u);
    /* A fill that may paint over them flushes the queue first. */
    EXPECT_TRUE(gfx_BitBlt(&surface_, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, &red, nullptr,
                           0xF0F0));
    EXPECT_EQ(list->count, 0u);
  });
  // The checks below compare positions in the journal text, which is how the order of the calls is
  // proved.
  const size_t first = j.find("KR_DrawImage"), second = j.find("KR_DrawImage", first + 1);
  const size_t rectangle = j.find("KR_DrawRectangle");
  ASSERT_NE(second, S::npos) << j;
  EXPECT_LT(second, rectangle) << "both images before the fill: " << j;
  /* Each in the back end's R, G, B order, as a direct image goes. */
  EXPECT_NE(j.find(" 030201", first), S::npos) << "the first queued first";
  EXPECT_LT(j.find(" 030201", first), second);
  EXPECT_NE(j.find(" 060504", second), S::npos);
  // The hex digits are the corners (0, 0) and (3, 3) as little-endian 32-bit numbers, the bounds
  // of the first clip.
  EXPECT_LT(j.find("KR_SetRectangleClip p 1 p p 0000000000000000 0300000003000000"), first)
      << "the first's own clip: " << j;
  EXPECT_LT(j.find("KR_ClipPath"), second) << "the second's copied clip path";
  /* A failed flush drops the queue and fails the drawing. */
  fakebe::J() = fakebe::Journal{};
  // Makes the first image call of the back end fail.
  fakebe::J().failName = "KR_DrawImage", fakebe::J().failAt = 1;
  Fresh();
  channel_.mode = kChannelDirect;
  // Both images still succeed, because they are only queued. The failure appears in the fill,
  // which has to flush the queue before it paints.
  EXPECT_TRUE(gfx_BitBlt(&surface_, &sa, nullptr, nullptr, nullptr, &ta, &origin, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_TRUE(gfx_BitBlt(&surface_, &sb, nullptr, nullptr, nullptr, &tb, &origin, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(gfx_BitBlt(&surface_, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, &red, nullptr, 0xF0F0));
  EXPECT_EQ(list->count, 0u);
  // A new journal also forgets the failure request.
  fakebe::J() = fakebe::Journal{};
  gfx_ImageComponents = saved;
  pdev_->imageFile = nullptr, pdev_->pendingImages = nullptr;
  icache_Destroy(&file, &list);
}

TEST_F(Draw, ClipRecordsOfEachComplexity) {
  const RECTL target{1, 2, 30, 40};
  ClipRecord r;
  // A null clip is no error: the record is made as a trivial one, so later code need not tell the
  // two apart.
  EXPECT_EQ(gfx_BuildClipRecord(target, nullptr, &r), 0);
  EXPECT_EQ(r.clip.iDComplexity, DC_TRIVIAL);
  CLIPOBJ trivial{1, {0, 0, 0, 0}, DC_TRIVIAL, 0, 0, 0}, rect{2, {5, 5, 20, 20}, DC_RECT, 0, 0, 0};
  CLIPOBJ complex{3, {0, 0, 9, 9}, DC_COMPLEX, 0, 0, 0}, two{4, {0, 0, 9, 9}, 2, 0, 0, 0};
  engine_.clipPaths[&complex] = Box(0, 0, 9, 9);
  for (CLIPOBJ *c : {&trivial, &rect}) {
    ASSERT_EQ(gfx_BuildClipRecord(target, c, &r), 0);
    EXPECT_EQ(r.path, nullptr);
    EXPECT_EQ(r.clip.iUniq, c->iUniq);
    EXPECT_EQ(r.target.bottom, 40);
  }
  // The count so far is the base, so the check below sees just the deletion made by this one
  // record.
  const int deleted = engine_.deleted;
  ASSERT_EQ(gfx_BuildClipRecord(target, &complex, &r), 0);
  ASSERT_NE(r.path, nullptr);
  EXPECT_EQ(r.pathCount, 1u);
  EXPECT_EQ(r.path[0].count, 4u);
  // The points are kept in 28.4 fixed point, so the corner at 9 is stored as 9 * 16 = 144.
  EXPECT_EQ(r.path[0].points[2].x, 9 * 16);
  EXPECT_EQ(engine_.deleted, deleted + 1) << "the engine's path freed";
  // The record has its own copy of the path in global memory, which whoever built the record has
  // to free.
  GlobalFree(r.path);
  EXPECT_EQ(gfx_BuildClipRecord(target, &two, &r), -1);
  RECTL cut;
  // Intersecting (1, 2, 30, 40) with (5, 5, 20, 20) leaves the clip's rectangle, as it lies wholly
  // inside the target.
  gfx_ClipTargetRect(&rect, &cut, target);
  EXPECT_EQ(cut.left, 5);
  EXPECT_EQ(cut.top, 5);
  EXPECT_EQ(cut.right, 20);
  EXPECT_EQ(cut.bottom, 20);
}

TEST(PendingImages, TheQueueAndItsFlush) {
  PendingImageList *list = nullptr;
  ASSERT_EQ(icache_CreateList(&list), 0);
  EXPECT_EQ(icache_CreateList(nullptr), -2);
  PendingImage *e = nullptr;
  // An empty list answers 1 and sets the entry to null, which differs from the 255 for a missing
  // list.
  EXPECT_EQ(icache_GetEnd(list, 1, &e), 1);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(icache_GetEnd(nullptr, 1, &e), 255);
  PendingImage *a = icache_Append(list), *b = icache_Append(list), *c = icache_Append(list);
  ASSERT_TRUE(a && b && c);
  // The entry in the middle is refused and the list stays whole, so the queue cannot lose its
  // drawing order this way.
  EXPECT_EQ(icache_Remove(list, b, 1, 1), -1) << "not from the middle";
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(icache_Next(list, a, &e), 0);
  EXPECT_EQ(e, b);
  /* Pixel memory: locked once, unlocked only with its own pointer. */
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_EQ(icache_UnlockData(a, nullptr, h), 0) << "an entry takes its memory this way";
  void *p1 = nullptr, *p2 = nullptr;
  HGLOBAL h1 = nullptr, h2 = nullptr;
  ASSERT_EQ(icache_LockData(a, &p1, &h1), 0);
  // A second lock gives the same address, so two users of one entry see the same pixels.
  ASSERT_EQ(icache_LockData(a, &p2, &h2), 0);
  EXPECT_EQ(p1, p2);
  int other = 0;
  EXPECT_EQ(icache_UnlockData(a, &other, h1), -1);
  EXPECT_EQ(icache_UnlockData(a, p1, h1), 0);
  BYTE params[kPendingParamsSize] = {};
  void *extra = GlobalAlloc(GPTR, 8);
  // The pointer is copied as bytes, because its place in the parameter block need not be aligned
  // for it.
  memcpy(params + kPendingExtraOffset, &extra, sizeof extra);
  EXPECT_EQ(icache_SetParams(a, params), 0);
  /* A flush whose drawing fails leaves the queue empty. */
  RenderPdev pdev{};
  // This PDEV has no job and no back end, so the drawing is bound to fail.
  pdev.pendingImages = list;
  EXPECT_EQ(gfx_FlushPendingImages(&pdev, 0), -1);
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->first, nullptr);
  // With nothing queued the flush succeeds even on a PDEV that cannot draw.
  EXPECT_EQ(gfx_FlushPendingImages(&pdev, 0), 0) << "an empty queue";
  EXPECT_EQ(gfx_FlushPendingImages(nullptr, 0), -1);
  icache_DestroyList(&list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
