// The stand-in's PCL XL form: a stream of PJL, the stream line, one
// session of pages and the trailer decodes to the same pages and data as
// the raster form, raw and run-length; a hand-made session's bytes; and
// damaged or foreign sessions refused with their offsets.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "qvpclxl.h"
#include "qvraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* A w x h page of the kind with a pattern of its own. */
qvraster::Page Sample(uint8_t kind, uint32_t w, uint32_t h) {
  qvraster::Page p;
  p.width = w, p.height = h, p.xDpi = 300, p.yDpi = 600, p.kind = kind;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w * p.Bytes(); ++x) p.pixels.push_back(uint8_t(x / 7 % 2 ? 255 : (x * 13 + y * 5)));
  return p;
}

void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

const std::string kHeader = "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;QVXPL2-0.0.0\n";
const std::string kTrailer = "\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X";

TEST(PclXl, BothFormsDecodeToTheSamePagesAndData) {
  /* A gray page of 3 bands (rows padded from 130 to 132 bytes) and an
   * RGB page of 5 x 2 (15 bytes padded to 16). */
  const std::vector<qvraster::Page> pages = {Sample(qvraster::kKindGray, 130, 150),
                                             Sample(qvraster::kKindRgb, 5, 2)};
  for (uint8_t coding : {0, 1}) {
    SCOPED_TRACE(int(coding));
    Bytes raster, xl;
    Append(raster, kHeader);
    Append(xl, kHeader);
    Append(xl, qvpclxl::EncodeSessionStart(300, 600));
    for (const qvraster::Page &p : pages) {
      Append(raster, qvraster::EncodePage(p, coding));
      Append(xl, qvpclxl::EncodePage(p, coding));
    }
    Append(xl, qvpclxl::EncodeSessionEnd());
    Append(raster, kTrailer);
    Append(xl, kTrailer);
    qvraster::Stream a, b;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(raster, &a, &error)) << error;
    ASSERT_TRUE(qvraster::Decode(xl, &b, &error)) << error;
    ASSERT_EQ(b.pages.size(), 2u);
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(b.data, (std::vector<std::string>{kHeader, kTrailer}));
    EXPECT_EQ(b.dataBefore, a.dataBefore);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(b.pages[i].width, pages[i].width);
      EXPECT_EQ(b.pages[i].height, pages[i].height);
      EXPECT_EQ(b.pages[i].xDpi, 300);
      EXPECT_EQ(b.pages[i].yDpi, 600);
      EXPECT_EQ(b.pages[i].kind, pages[i].kind);
      EXPECT_TRUE(b.pages[i].pixels == pages[i].pixels) << i;
    }
  }
}

/* A 2 x 1 gray page (ink 0 and 255) as the protocol spells it. */
const Bytes kSession = {
    0xD1, 0x2C, 0x01, 0x2C, 0x01, 0xF8, 0x89,  // (300, 300) UnitsPerMeasure
    0xC0, 0x00, 0xF8, 0x86,                    // eInch Measure
    0xC0, 0x03, 0xF8, 0x8F,                    // eBackChAndErrPage ErrorReport
    0x41,                                      // BeginSession
    0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48,  // SourceType, DataOrg, OpenDataSource
    0xC0, 0x00, 0xF8, 0x28,                                 // ePortraitOrientation Orientation
    0xD5, 0x0E, 0x74, 0xDA, 0x3B, 0x0E, 0x74, 0x5A, 0x3B, 0xF8, 0x2F,  // CustomMediaSize
    0xC0, 0x00, 0xF8, 0x30, 0x43,                                      // CustomMediaSizeUnits, BeginPage
    0xC0, 0x01, 0xF8, 0x03, 0x6A,                                      // eGray ColorSpace, SetColorSpace
    0xD3, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x4C, 0x6B,                    // (0, 0) Point, SetCursor
    0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62,                    // eDirectPixel, e8Bit
    0xC1, 0x02, 0x00, 0xF8, 0x6C, 0xC1, 0x01, 0x00, 0xF8, 0x6B,        // SourceWidth 2, SourceHeight 1
    0xD1, 0x02, 0x00, 0x01, 0x00, 0xF8, 0x67, 0xB0,                    // DestinationSize, BeginImage
    0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63,        // StartLine 0, BlockHeight 1
    0xC0, 0x00, 0xF8, 0x65, 0xB1,                                      // eNoCompression, ReadImage
    0xFA, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,              // white, black, padding
    0xB2, 0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44,                          // EndImage, PageCopies, EndPage
    0x49, 0x42,                                                        // CloseDataSource, EndSession
};

TEST(PclXl, TheHandMadeSessionAndItsDamage) {
  qvraster::Page p;
  p.width = 2, p.height = 1, p.xDpi = p.yDpi = 300, p.kind = qvraster::kKindGray, p.pixels = {0, 255};
  Bytes made = qvpclxl::EncodeSessionStart(300, 300);
  Append(made, qvpclxl::EncodePage(p, 0));
  Append(made, qvpclxl::EncodeSessionEnd());
  EXPECT_EQ(made, kSession) << "the encoder writes the protocol's bytes";
  Bytes stream;
  Append(stream, kHeader);
  const size_t base = stream.size();
  Append(stream, kSession);
  qvraster::Stream s;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(stream, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].pixels, (Bytes{0, 255}));

  struct Damage {
    size_t at;
    uint8_t value;
    size_t errorAt;
    const char *error;
  } damages[] = {
      {8, 0x01, 15, "not a session of the subset"},         // centimetres
      {46, 0x03, 49, "not a colour space of the subset"},   // neither gray nor RGB
      {51, 0x01, 57, "not the page's origin"},
      {63, 0x01, 83, "not a page image of the subset"},     // 4-bit pixels
      {95, 0x02, 98, "not an image band of the subset"},    // JPEG
      {85, 0x01, 98, "band out of order"},
      {100, 0x05, 99, "band size"},
      {101, 0x01, 99, "band beyond the stream"},
      {9, 0xF9, 9, "value without its attribute"},
      {11, 0xE1, 11, "value or tag outside the subset"},
      {114, 0x43, 114, "no page end"},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.at);
    Bytes bad = stream;
    bad[base + d.at] = d.value;
    EXPECT_FALSE(qvraster::Decode(bad, &s, &error));
    EXPECT_EQ(error, std::string(d.error) + " at offset " + std::to_string(base + d.errorAt));
  }
  Bytes cut(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(qvraster::Decode(cut, &s, &error));
  EXPECT_EQ(error, "stream ends inside the session at offset " + std::to_string(stream.size() - 1));
  /* A stream line followed by anything but a session is data. */
  Bytes plain;
  Append(plain, kHeader + kTrailer);
  ASSERT_TRUE(qvraster::Decode(plain, &s, &error)) << error;
  EXPECT_EQ(s.pages.size(), 0u);
  EXPECT_EQ(s.data, (std::vector<std::string>{kHeader + kTrailer}));
}

TEST(PclXl, RunLengthBandsAreCheckedAgainstTheirRows) {
  qvraster::Page p = Sample(qvraster::kKindRgb, 9, 3);
  Bytes bytes;
  Append(bytes, kHeader);
  Append(bytes, qvpclxl::EncodeSessionStart(300, 600));
  Append(bytes, qvpclxl::EncodePage(p, 1));
  Append(bytes, qvpclxl::EncodeSessionEnd());
  qvraster::Stream s;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(bytes, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_TRUE(s.pages[0].pixels == p.pixels);
  /* The band's first control byte made a long run: more bytes than its rows. */
  const size_t data = std::string(bytes.begin(), bytes.end()).find('\xB1') + 1;
  ASSERT_EQ(bytes[data], 0xFA);
  Bytes bad = bytes;
  bad[data + 5] = 0x81; /* a run of 128 */
  EXPECT_FALSE(qvraster::Decode(bad, &s, &error));
  EXPECT_NE(error.find("bad run at offset"), std::string::npos) << error;
}

}  // namespace
