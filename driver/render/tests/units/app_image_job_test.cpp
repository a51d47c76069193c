// Application images through a job's back end: a JPEG request goes out
// with compression code 4 as pixel format 5 and a raw request with code
// 8, each with the value the application handed on; the stand-in
// journals the 66-byte header it was given and draws what the data
// decodes to, which the spool file shows.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app_escapes.h"
#include "app_image.h"
#include "jpegref.h"
#include "pl/le.h"
#include "rowcodec.h"
#include "standin_job.h"

namespace {

using namespace pdrv;
using Bytes = std::vector<BYTE>;

constexpr WORD kW = 16, kH = 8;

/* A request at (2, 3), its pixel size placed as it is, clipped to the
 * page, with `value` handed on. */
Bytes Request(WORD kind, WORD bits, DWORD value, const Bytes &pixels) {
  const DWORD desc = 8, fmt = desc + kAppImgDescriptionSize, clipAt = fmt + kAppFormatSize, pixAt = clipAt + 8;
  Bytes b(pixAt + pixels.size(), 0);
  BYTE *d = b.data() + desc, *f = b.data() + fmt;
  pl_put32(b.data(), desc);
  pl_put16(d + kAppImgX, 2), pl_put16(d + kAppImgY, 3);
  pl_put16(d + kAppImgPixelWidth, kW), pl_put16(d + kAppImgPixelHeight, kH);
  pl_put32(d + kAppImgRopOperand, 204);
  pl_put32(d + kAppImgPixelOffset, pixAt), pl_put32(d + kAppImgFormatOffset, fmt);
  pl_put32(d + kAppImgClipOffset, clipAt);
  pl_put32(d + kAppImgValue, value);
  pl_put32(d + kAppImgPixelLength, DWORD(pixels.size()));
  pl_put16(f + kAppFmtWidth, kW), pl_put16(f + kAppFmtHeight, kH), pl_put16(f + kAppFmtBits, bits);
  pl_put16(f + kAppFmtKind, kind);
  const WORD clip[4] = {0, 0, 32, 32};
  for (int i = 0; i < 4; ++i) pl_put16(b.data() + clipAt + 2 * i, clip[i]);
  memcpy(b.data() + pixAt, pixels.data(), pixels.size());
  return b;
}

/* The header the stand-in journals, laid out by hand. */
Bytes Header(BYTE format, DWORD length, WORD code, DWORD value) {
  Bytes b;
  auto u8 = [&](DWORD v) { b.push_back(BYTE(v)); };
  auto u16 = [&](DWORD v) { u8(v), u8(v >> 8); };
  auto u32 = [&](DWORD v) { u16(v), u16(v >> 16); };
  auto f32 = [&](FLOAT f) {
    DWORD v;
    memcpy(&v, &f, 4);
    u32(v);
  };
  f32(2), f32(3);
  for (FLOAT t : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) f32(t);
  u16(kW), u16(kH);
  u8(1), u8(0), u32(0);                 // no mask
  u8(2), u8(format), u8(0);             // pixels, no palette
  u16(0), u16(0), u32(0);
  u8(code), u8(8), u8(1), u32(length);  // code in pixel parameter 1
  u16(code), u32(value);
  return b;
}

std::string Hex(const Bytes &b) {
  std::string s;
  char two[3];
  for (BYTE v : b) snprintf(two, sizeof two, "%02x", v), s += two;
  return s;
}

/* A smooth colour gradient, R G B. */
Bytes Gradient() {
  Bytes p(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      BYTE *q = &p[(size_t(y) * kW + x) * 3];
      q[0] = BYTE(40 + 8 * x), q[1] = BYTE(60 + 10 * y), q[2] = BYTE(200 - 4 * x - 4 * y);
    }
  return p;
}

class AppImageJob : public StandInJob {
 protected:
  /* Draws the request on a 32 x 32 page: the request's result, the page. */
  qvraster::Page Draw(const Bytes &request, int *result) {
    Options("coding=raw\njournal=C:\\journal.txt\n");
    const qvraster::Stream s = Page(32, 32, [&] {
      *result = app_DrawImageRequest(pdev_, DWORD(request.size()), request.data());
    });
    EXPECT_EQ(s.pages.size(), 1u);
    return s.pages.empty() ? qvraster::Page{} : s.pages[0];
  }
  static int MaxDifference(const qvraster::Page &page, const Bytes &pixels) {
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = page.pixels[((size_t(y) + 3) * page.width + x + 2) * 3 + c];
          worst = std::max(worst, abs(got - int(pixels[(size_t(y) * kW + x) * 3 + c])));
        }
    return worst;
  }
};

TEST_F(AppImageJob, JpegDataGoesWithCode4AndItsValueAndDecodesOnThePage) {
  const Bytes pixels = Gradient();
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  const size_t n = test::DirectJpeg(pixels.data(), kW, kH, true, &jpeg, &size);
  ASSERT_GT(n, 0u);
  const Bytes data(jpeg, jpeg + n);
  free(jpeg);
  int result = -9;
  const qvraster::Page page = Draw(Request(4, 24, 0x12345678, data), &result);
  ASSERT_EQ(result, 0);
  const std::vector<std::string> calls = Journal(u"C:\\journal.txt", "KR_DrawImage");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find(" code=4 value=305419896 "), std::string::npos) << calls[0];
  const Bytes header = Header(5, DWORD(data.size()), 4, 0x12345678);
  ASSERT_EQ(header.size(), 66u);
  EXPECT_NE(calls[0].find("header=" + Hex(header)), std::string::npos) << calls[0];
  ASSERT_EQ(page.kind, qvraster::kKindRgb);
  EXPECT_LE(MaxDifference(page, pixels), 16) << "the decoded JPEG is drawn where the request puts it";
}

TEST_F(AppImageJob, RawDataGoesWithCode8AndTheRowCodecStreamDecodes) {
  const Bytes pixels = Gradient();
  RowCodec *codec = rcodec_Create(kW, kH, 24);
  ASSERT_NE(codec, nullptr);
  Bytes stream(pixels.size() + 64);
  INT32 at = 0;
  for (int y = 0; y < kH; ++y) {
    const INT32 n = rcodec_PutRow(codec, &pixels[size_t(y) * kW * 3], stream.data() + at, INT32(stream.size()) - at);
    ASSERT_GE(n, 0);
    at += n;
  }
  const INT32 end = rcodec_Finish(codec, stream.data() + at, INT32(stream.size()) - at);
  ASSERT_GE(end, 0);
  stream.resize(size_t(at + end));
  int result = -9;
  const qvraster::Page page = Draw(Request(5, 24, 7, stream), &result);
  ASSERT_EQ(result, 0);
  const std::vector<std::string> calls = Journal(u"C:\\journal.txt", "KR_DrawImage");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("header=" + Hex(Header(4, DWORD(stream.size()), 8, 7))), std::string::npos) << calls[0];
  EXPECT_EQ(MaxDifference(page, pixels), 0) << "lossless";
}

TEST_F(AppImageJob, DataThatDoesNotDecodeIsRefusedByTheBackEnd) {
  // Raw pixels under code 8 are not a row-codec stream; a JPEG request
  // whose data is cut short does not decode either.
  // A JPEG whose frame claims 60000 x 60000 pixels is refused before
  // anything that size is allocated.
  const Bytes pixels = Gradient();
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  const size_t n = test::DirectJpeg(pixels.data(), kW, kH, true, &jpeg, &size);
  Bytes huge(jpeg, jpeg + n);
  free(jpeg);
  for (size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA, huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  Bytes hugeRequest = Request(4, 24, 0, huge);
  for (DWORD at : {8 + kAppImgPixelWidth, 8 + kAppImgPixelHeight, 8 + kAppImgDescriptionSize + kAppFmtWidth,
                   8 + kAppImgDescriptionSize + kAppFmtHeight})
    pl_put16(hugeRequest.data() + at, 60000);
  const Bytes raw = Request(5, 24, 0, pixels), cut = Request(4, 24, 0, Bytes(pixels.begin(), pixels.begin() + 40));
  int rawResult = 0, cutResult = 0, hugeResult = 0;
  Options("coding=raw\n");
  Page(32, 32, [&] {
    rawResult = app_DrawImageRequest(pdev_, DWORD(raw.size()), raw.data());
    cutResult = app_DrawImageRequest(pdev_, DWORD(cut.size()), cut.data());
    hugeResult = app_DrawImageRequest(pdev_, DWORD(hugeRequest.size()), hugeRequest.data());
  });
  EXPECT_EQ(rawResult, -1) << "the image data block fails";
  EXPECT_EQ(cutResult, -1);
  EXPECT_EQ(hugeResult, -1);
}

}  // namespace
