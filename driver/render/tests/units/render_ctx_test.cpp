// The render context over a recording channel: which setter calls reach
// the display list, and in which of the two forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdev.h"
#include "render_ctx.h"

namespace {

using namespace pdrv;

class RenderCtx : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_ = std::make_unique<RenderPdev>();
    channel_.mode = kChannelRecord;
    channel_.backEnd = &state_;  // the background the patterns record
    pdev_->channel = &channel_;
    rc_ = rc_Create(pdev_.get(), 1);
    ASSERT_NE(rc_, nullptr);
  }
  void TearDown() override { rc_Destroy(rc_); }
  /* The records written since the last call, as bytes. */
  std::string Taken() {
    std::string s(channel_.store.begin(), channel_.store.end());
    channel_.store.clear();
    return s;
  }

  std::unique_ptr<RenderPdev> pdev_;
  OutputChannel channel_;
  BackEndState state_{};
  RenderContext *rc_ = nullptr;
};

TEST_F(RenderCtx, TheCacheAndTheIntegerOrFloatForm) {
  using S = std::string;
  EXPECT_EQ(rc_Create(pdev_.get(), 0), nullptr) << "the value must be non-zero";
  ASSERT_EQ(rc_SetLineWidth(rc_, 2.0f), 0);
  ASSERT_EQ(rc_SetLineWidth(rc_, 2.0f), 0);
  EXPECT_EQ(Taken(), S("AD\x00\x02", 4)) << "one record, the integer form";
  rc_SetLineWidth(rc_, 2.5f);
  EXPECT_EQ(Taken(), S("Ad\x40\x20\x00\x00", 6));
  rc_SetLineWidth(rc_, 40000.0f);
  EXPECT_EQ(Taken(), S("Ad\x47\x1c\x40\x00", 6));
  rc_SetMiterLimit(rc_, 127.0f);
  EXPECT_EQ(Taken(), S("AG\x7f", 3));
  rc_SetMiterLimit(rc_, 128.0f);
  EXPECT_EQ(Taken(), S("Ag\x43\x00\x00\x00", 6));
  rc_MovePoint(rc_, POINTFIX{0x10, 0x18});
  EXPECT_EQ(Taken(), S("Bb\x3f\x80\x00\x00\x3f\xc0\x00\x00", 10)) << "1.0, 1.5";
  rc_MovePoint(rc_, POINTFIX{0x20, 0x30});
  EXPECT_EQ(Taken(), S("BB\x00\x02\x00\x03", 6));

  const INT32 wide[4] = {10, 20, 40000, 30};
  rc_DrawRectangle(rc_, wide);
  EXPECT_EQ(Taken().substr(0, 2), "Cg") << "the float form";
  const INT32 narrow[4] = {10, 20, 30, 40};
  rc_DrawRectangle(rc_, narrow);
  EXPECT_EQ(Taken(), S("CG\x00\x0a\x00\x14\x00\x1e\x00\x28", 10));

  const BYTE black[3] = {0, 0, 0};
  rc_SetSolidColor(rc_, 1, 4, black);
  const S solid = Taken();
  EXPECT_FALSE(solid.empty());
  rc_SetSolidColor(rc_, 1, 4, black);
  EXPECT_EQ(Taken(), "") << "the same colour again";
  const BYTE white[3] = {255, 255, 255};
  ASSERT_EQ(rc_SetBackground(rc_, 1, 4, 0, white), 0);
  ASSERT_EQ(rc_SetHatchPattern(rc_, 0, 0, 1, 4, 2, black), 0);
  EXPECT_FALSE(Taken().empty());
  rc_SetSolidColor(rc_, 1, 4, black);
  EXPECT_EQ(Taken(), solid) << "the hatch replaced the fill state";

  const FLOAT dashes[2] = {3, 1};
  rc_SetLineType(rc_, 6, 0, 2, dashes);
  const S dashed = Taken();
  EXPECT_FALSE(dashed.empty());
  rc_SetLineType(rc_, 6, 0, 2, dashes);
  EXPECT_EQ(Taken(), dashed) << "a dashed type is never taken from the cache";

  rc_ResetPageState(rc_);
  rc_SetFillMode(rc_, 0);
  EXPECT_EQ(Taken(), "") << "fill mode 0 after a page reset";
  rc_SetFillMode(rc_, 1);
  EXPECT_EQ(Taken(), S("AJ\x01", 3));

  EXPECT_EQ(rc_SetCacheEnabled(rc_, 0), 1u);
  rc_SetLineWidth(rc_, 2.0f);
  rc_SetLineWidth(rc_, 2.0f);
  EXPECT_EQ(Taken(), S("AD\x00\x02"
                       "AD\x00\x02",
                       8))
      << "without the cache every setter records";
}

TEST_F(RenderCtx, AFailedRecordLeavesTheCacheAsItWas) {
  rc_SetLineWidth(rc_, 3.0f);
  Taken();
  channel_.mode = kChannelDirect;  // no back end bound: the call fails
  EXPECT_EQ(rc_SetLineWidth(rc_, 4.0f), -1);
  channel_.mode = kChannelRecord;
  rc_SetLineWidth(rc_, 3.0f);
  EXPECT_EQ(Taken(), "") << "3 is still the cached width";
}

}  // namespace
