// The application image pass-through: feature availability by output
// version and switches, malformed and out-of-bounds requests refused
// before anything is recorded, the four rotations, a 0-entry palette and
// the part size limit, recorded through the render context.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app_escapes.h"
#include "app_image.h"
#include "job.h"
#include "pdev.h"
#include "pl/le.h"
#include "recording_pdev.h"
#include "render_ctx.h"

namespace {

using namespace pdrv;

/* A request as the escape's input: offsets, description, format record,
 * palette, clip and pixels, in that order. */
struct Request {
  // The defaults form a request that is drawn as it stands: 4 x 2 pixels of 24 bits take 4 * 2 * 3
  // = 24 bytes, which is what `pixels` holds. A test changes the few fields it is about and leaves
  // the rest valid, so the answer can be put down to those fields.
  SHORT x = 10, y = 20;
  WORD placedW = 0, placedH = 0, reserved = 0, width = 4, height = 2;
  WORD formatWidth = 4, formatHeight = 2, bits = 24, kind = 5, entries = 0;
  SHORT rotation = 0;
  bool clip = false;
  WORD continued = 0;
  DWORD pixels = 24;       /* bytes of pixel data                     */
  // Kept apart from `entries`, the count written to the format record, so a test can announce more
  // entries than the input holds.
  DWORD paletteRoom = 0;   /* palette entries actually present        */
  INT64 pixelShift = 0;    /* moves the pixel offset (out of bounds)  */
  INT64 clipShift = 0;     /* moves the clip offset                   */
  std::vector<BYTE> Build() const {
    const DWORD desc = 8, fmt = desc + kAppImgDescriptionSize;
    // A palette entry takes 4 bytes and the clip 8. The pixels come last and end exactly where the
    // input ends, so a pixelShift of 1 already reaches one byte too far.
    const DWORD clipAt = fmt + kAppFormatSize + 4 * paletteRoom, pixAt = clipAt + (clip ? 8 : 0);
    std::vector<BYTE> b(pixAt + pixels, 0);
    pl_put32(b.data(), desc);
    pl_put16(b.data() + desc + kAppImgX, WORD(x));
    pl_put16(b.data() + desc + kAppImgY, WORD(y));
    pl_put16(b.data() + desc + kAppImgPlacedWidth, placedW);
    pl_put16(b.data() + desc + kAppImgPlacedHeight, placedH);
    pl_put16(b.data() + desc + kAppImgReserved2, reserved);
    pl_put16(b.data() + desc + kAppImgPixelWidth, width);
    pl_put16(b.data() + desc + kAppImgPixelHeight, height);
    pl_put32(b.data() + desc + kAppImgRopOperand, 204);
    // The 64-bit sum is cut to 32 bits here. A shift of 0xFFFFFF00 therefore acts as -256: with
    // pixAt below 256 the offset lands just under 2^32, where adding the 24 bytes of data can wrap
    // round to a small number.
    pl_put32(b.data() + desc + kAppImgPixelOffset, DWORD(pixAt + pixelShift));
    pl_put32(b.data() + desc + kAppImgFormatOffset, fmt);
    pl_put32(b.data() + desc + kAppImgClipOffset, clip ? DWORD(clipAt + clipShift) : 0);
    pl_put16(b.data() + desc + kAppImgRotation, WORD(rotation));
    pl_put16(b.data() + desc + kAppImgContinued, continued);
    pl_put32(b.data() + desc + kAppImgPixelLength, pixels);
    pl_put16(b.data() + fmt + kAppFmtWidth, formatWidth);
    pl_put16(b.data() + fmt + kAppFmtHeight, formatHeight);
    pl_put16(b.data() + fmt + kAppFmtBits, bits);
    pl_put16(b.data() + fmt + kAppFmtKind, kind);
    pl_put16(b.data() + fmt + kAppFmtEntries, entries);
    if (clip)
      for (int i = 0; i < 4; ++i) pl_put16(b.data() + clipAt + 2 * i, WORD(i * 100));
    return b;
  }
};

class AppImage : public RecordingPdev {
 protected:
  /* The request's result and the bytes it recorded. */
  int Draw(const Request &r, size_t *recorded) {
    // The store is emptied first, so its size afterwards counts what this one request recorded and
    // requests can be compared by size.
    const std::vector<BYTE> in = r.Build();
    channel_.store.clear();
    const int result = app_DrawImageRequest(pdev_.get(), DWORD(in.size()), in.data());
    *recorded = channel_.store.size();
    return result;
  }
};

TEST_F(AppImage, FeatureAvailability) {
  AppEscapeState &a = pdev_->appEscapes;
  // The flags of a row are compared only when its result is 0. For code 4356, 799 is 0x31F;
  // without the bits 0xC it is 0x313 = 787.
  struct Case {
    const char *name;
    DWORD version, layoutFlags, modeAllowed, enforced;
    WORD code;
    int result;
    DWORD flags;
  } cases[] = {
      {"4353 at 3.0", 0x3000000, 0, 0, 0, 4353, 0, 15},
      {"4355 needs 3.1", 0x3000000, 0, 1, 0, 4355, -1, 0},
      {"4355 at 3.1", 0x3010000, 0, 1, 0, 4355, 0, 31},
      {"4355 without the mode switch", 0x3010000, 0, 0, 0, 4355, -1, 0},
      {"4355 with colour enforced", 0x3010000, 0, 1, 1, 4355, -1, 0},
      {"4356 loses 0xC without layouts", 0x3000000, 0, 0, 0, 4356, 0, 799 & ~0xCu},
      {"4356 with layouts", 0x3000000, 1, 0, 0, 4356, 0, 799},
      {"4357", 0x3000000, 0, 0, 0, 4357, 0, 0},
      {"4359", 0x3000000, 0, 0, 0, 4359, 0, 0},
      {"a version past 3.1", 0x3020000, 0, 0, 0, 4353, -1, 0},
      {"an unknown code", 0x3000000, 0, 0, 0, 4360, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All the rows share one PDEV, so each row sets every switch; a value left from the row before
    // would otherwise decide the answer.
    a.callerVersion = c.version, a.layoutFlags = c.layoutFlags, a.modeAllowed = c.modeAllowed;
    pdev_->colourEnforced = c.enforced;
    AppFeatureRow row{};
    EXPECT_EQ(app_GetFeature(pdev_.get(), c.code, &row), c.result);
    if (c.result == 0) {
      EXPECT_EQ(row.code, c.code);
      EXPECT_EQ(row.flags, c.flags);
    }
  }
  // The row pointer is null as well, so the missing PDEV has to be answered before anything is
  // written to the row.
  EXPECT_EQ(app_GetFeature(nullptr, 4353, nullptr), -1);
}

TEST_F(AppImage, MalformedRequestsDrawNothing) {
  // A malformed layout answers -5 and a well-formed request of a kind that is not drawn answers
  // -1; the last row is both and gets -5, so the layout is judged first. Worked sizes: 255 entries
  // are 1020 bytes where 256 need 1024, and with no pixel data nothing follows to hide the gap.
  // The clip has 8 + 24 = 32 bytes from its start to the end, so a shift of 28 leaves 4 of its 8
  // bytes.
  struct Case {
    const char *name;
    Request r;
    int result;
  } cases[] = {
      {"reserved not 0", [] { Request r; r.reserved = 1; return r; }(), -5},
      {"width unlike the format's", [] { Request r; r.formatWidth = 5; return r; }(), -5},
      {"rotated by 45 degrees", [] { Request r; r.rotation = 45; return r; }(), -5},
      {"pixel data past the input", [] { Request r; r.pixelShift = 1; return r; }(), -5},
      {"pixel offset wrapping", [] { Request r; r.pixelShift = 0xFFFFFF00ll; return r; }(), -5},
      {"clip past the input", [] { Request r; r.clip = true; r.clipShift = 28; return r; }(), -5},
      {"256 palette entries for a count of 0", [] { Request r; r.bits = 8; r.pixels = 0; r.paletteRoom = 255; return r; }(), -5},
      {"a count above 255 means 256", [] { Request r; r.bits = 8; r.pixels = 0; r.entries = 300; r.paletteRoom = 255; return r; }(), -5},
      {"another kind", [] { Request r; r.kind = 3; return r; }(), -1},
      {"another kind, malformed too", [] { Request r; r.kind = 3; r.reserved = 2; return r; }(), -5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t recorded = 99;
    EXPECT_EQ(Draw(c.r, &recorded), c.result);
    EXPECT_EQ(recorded, 0u) << "nothing reaches the render context";
  }
  /* The description and the format record themselves must fit. */
  std::vector<BYTE> in = Request{}.Build();
  // Three bytes cannot even hold the 32-bit offset the input begins with.
  EXPECT_EQ(app_DrawImageRequest(pdev_.get(), 3, in.data()), -5);
  // The description now starts ten bytes before the end, fewer than its fields take.
  pl_put32(in.data(), DWORD(in.size() - 10));
  EXPECT_EQ(app_DrawImageRequest(pdev_.get(), DWORD(in.size()), in.data()), -5);
  // The input is still the malformed one, yet the answer is -1 and not -5: the null PDEV is
  // noticed before the input is looked at.
  EXPECT_EQ(app_DrawImageRequest(nullptr, DWORD(in.size()), in.data()), -1);
}

TEST_F(AppImage, DrawnRequests) {
  size_t rgb = 0, plain = 0;
  ASSERT_EQ(Draw(Request{}, &rgb), 0);
  // The pixel data alone is 24 bytes, so a larger record shows that the calls around it were
  // recorded too.
  EXPECT_GT(rgb, 24u) << "the clip, the raster operation, the image and its data";
  Request clipped;
  clipped.clip = true;
  size_t withClip = 0;
  ASSERT_EQ(Draw(clipped, &withClip), 0);
  /* A continuation carries pixel data only. */
  Request more;
  more.continued = 1;
  // The same 24 bytes of pixels are sent, so the smaller record comes from the set-up calls a
  // continuation leaves out.
  ASSERT_EQ(Draw(more, &plain), 0);
  EXPECT_LT(plain, rgb);
  /* 8 bits: a count of 0 gives 256 entries (3 bytes each in the record). */
  Request full, two;
  // The two requests differ in their palettes alone. One entry takes 4 bytes in the request but 3
  // in the record, so 256 against 2 entries must differ by 254 * 3 = 762 bytes.
  full.bits = two.bits = 8;
  full.pixels = two.pixels = 8;
  full.paletteRoom = 256;
  two.entries = 2, two.paletteRoom = 2;
  size_t fullBytes = 0, twoBytes = 0;
  ASSERT_EQ(Draw(full, &fullBytes), 0);
  ASSERT_EQ(Draw(two, &twoBytes), 0);
  EXPECT_EQ(fullBytes - twoBytes, size_t(254 * 3));
  /* JPEG data; a part above 65280 bytes is not sent and still answers 0. */
  Request jpeg, big;
  jpeg.kind = big.kind = 4;
  // One byte over the limit. Its input is far larger than the other request's, so a smaller record
  // can only mean that the data was left out.
  big.pixels = kAppMaxImagePart + 1;
  size_t jpegBytes = 0, bigBytes = 0;
  ASSERT_EQ(Draw(jpeg, &jpegBytes), 0);
  ASSERT_EQ(Draw(big, &bigBytes), 0);
  EXPECT_LT(bigBytes, jpegBytes) << "no data block for the oversized part";
}

TEST(AppImageRotation, FourAngles) {
  // The factors 2 and 3 belong to the page's axes, not the image's: at 90 degrees the image's x
  // runs along the page's y with -3, and its y along the page's x with 2. The offsets are the
  // plain width 10 and height 20, which bring the turned image back to positive coordinates.
  struct Case {
    int angle;
    FLOAT t[6];
  } cases[] = {
      {0, {2, 0, 0, 3, 0, 0}},
      {90, {0, -3, 2, 0, 0, 20}},
      {180, {-2, 0, 0, -3, 10, 20}},
      {270, {0, 3, -2, 0, 10, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    ColourImageParams p{};
    p.width = 10, p.height = 20;
    // Width, height and the two factors are all different, so a swapped pair shows up in the
    // entries, which are compared exactly.
    ASSERT_TRUE(app_SetImageRotation(&p, c.angle, 2, 3));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.transform[i], c.t[i]) << i;
  }
  ColourImageParams p{};
  EXPECT_FALSE(app_SetImageRotation(&p, 45, 1, 1));
}

}  // namespace
