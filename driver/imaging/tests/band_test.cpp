/*
 * band_test.cpp - band compression: the choice of method, JPEG against a
 * direct libjpeg-turbo call and decoded back, the row codec's two paths,
 * the compressor object through a double, and the failures that must
 * leave the band as it was.  The page image is a real file.
 */
#include "band.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>
#include <vector>

#include "jpegref.h"
#include "rowdecode.h"

#define XMD_H
extern "C" {
#include <jpeglib.h>
}

namespace pdrv {
namespace {

using Bytes = std::vector<uint8_t>;

// The fixture owns the storage that each descriptor points into, so a test reads the results of
// band_Compress straight from code_, format_ and length_ after the call.
class BandTest : public testing::Test {
 protected:
  void SetUp() override {
    // CREATE_ALWAYS empties a file left by an earlier test, so each test starts with a page image
    // of no bytes.
    file_ = CreateFileW(u"C:\\pageimage.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    band_FileOverHandle(&file_, &image_);
  }
  void TearDown() override {
    CloseHandle(file_);
    // A test may swap this global hook and then leave early through an ASSERT; restoring it here
    // keeps the swap from reaching the next test.
    band_AllocScratch = saved_;
  }

  /* A descriptor over the test's fields. */
  BandDescriptor Describe(BYTE method, BYTE bits, WORD width, WORD height, BYTE format, DWORD length) {
    // Every descriptor shares these fields, so a new call resets what an earlier descriptor sees.
    // The code starts at 0xEE, which no test expects, so a code that was never written shows up as
    // a failure.
    format_ = format;
    length_ = length;
    code_ = 0xEE;
    return BandDescriptor{1, bits, width, height, &code_, method, &format_, &length_, &image_, 2, 204, grayMap_,
                          nullptr};
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  PageImageFile image_{};
  BYTE format_ = 0, code_ = 0;
  DWORD length_ = 0;
  BYTE grayMap_[256] = {};
  // Read when the fixture is constructed, before a test body can replace the hook.
  BYTE *(*saved_)(size_t) = band_AllocScratch;
};

/* JPEG of the same pixels straight through libjpeg-turbo into memory. */
Bytes DirectJpeg(const Bytes &pixels, int width, int height, bool color) {
  unsigned char *out = nullptr;
  unsigned long size = 0;
  test::DirectJpeg(pixels.data(), width, height, color, &out, &size);
  Bytes result(out, out + size);
  // The vector holds its own copy by now, so the C buffer can go back to free().
  free(out);
  return result;
}

Bytes DecodeJpeg(const BYTE *data, size_t size) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_decompress, because that call can
  // already report errors through it.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, (unsigned long)size);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output dimensions are set by jpeg_start_decompress, so the buffer cannot be sized earlier.
  // Rows are packed without padding, as in Make, which lets the callers compare byte by byte.
  Bytes out(size_t(d.output_width) * d.output_height * d.output_components);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and moves the row
  // pointer.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width * d.output_components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Peak signal-to-noise ratio in dB, from the mean squared error of the bytes. A mean squared error
// of about 65 gives 10 x log10(65025 / 65) = 30, the limit used below. Equal inputs would divide
// by zero and return 99 instead. The loop runs over the size of a, so b must be at least as long
// and a must not be empty.
double Psnr(const Bytes &a, const Bytes &b) {
  double e = 0;
  for (size_t i = 0; i < a.size(); ++i) e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  e /= double(a.size());
  return e == 0 ? 99 : 10 * log10(255.0 * 255.0 / e);
}

enum Kind { kGradient, kPhoto, kText, kNoise };
Bytes Make(Kind kind, int width, int height, int bpp) {
  Bytes p(size_t(width) * height * bpp);
  // The fixed seed makes equal arguments give equal bytes, so a band can be built again and
  // failures repeat.
  std::mt19937 rng(11);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < bpp; ++k) {
        uint8_t v = 0;
        switch (kind) {
          // Neighbouring pixels differ by at most 1 until the value wraps at 256. A 96 x 32 colour
          // band peaks at (95 + 31 + 80) / 2 = 103, without wrapping.
          case kGradient: v = uint8_t((x + y + 40 * k) / 2); break;
          // The wave stays within 38 to 218 and the added noise is 0 to 5, so the sum never leaves
          // the byte range.
          case kPhoto: v = uint8_t(128 + 90 * sin(x / 13.0 + k) * cos(y / 9.0) + rng() % 6); break;
          case kText: v = ((x % 12 > 2 && x % 12 < 5) || (y % 16 == 3 && x % 48 < 30)) ? 0 : 255; break;
          case kNoise: v = uint8_t(rng()); break;
        }
        p[(size_t(y) * width + x) * bpp + k] = v;
      }
  return p;
}

TEST_F(BandTest, MethodChoice) {
  struct Case {
    const char *name;
    BYTE method, bits, format;
    DWORD length;
    // rop and operand go into ropMode and ropOperand; code is the expected choice, where 1 means
    // the band stays uncompressed.
    BYTE rop;
    INT32 operand;
    BYTE code;
  } cases[] = {
      {"1023 bytes stay", 8, 8, 3, 1023, 2, 204, 1},
      {"1024 bytes may", 8, 8, 3, 1024, 2, 204, 8},
      {"row codec 24-bit colour", 8, 24, 4, 4096, 2, 204, 8},
      {"row codec indexed 8-bit", 8, 8, 11, 4096, 2, 204, 8},
      {"row codec mapped 8-bit", 8, 8, 10, 4096, 2, 204, 8},
      {"row codec 1-bit falls to 7", 8, 1, 11, 4096, 2, 204, 7},
      {"row codec 24-bit gray format", 8, 24, 3, 4096, 2, 204, 1},
      {"JPEG colour source copy", 4, 24, 4, 4096, 2, 204, 4},
      {"JPEG gray source copy", 4, 8, 3, 4096, 2, 204, 4},
      {"JPEG indexed falls to the row codec", 4, 8, 11, 4096, 2, 204, 8},
      {"JPEG with another raster operation", 4, 24, 4, 4096, 2, 0x88, 8},
      {"JPEG with another rop mode", 4, 8, 10, 4096, 3, 204, 8},
      {"JPEG 1-bit falls to 7", 4, 1, 10, 4096, 2, 204, 7},
      {"method 7", 7, 1, 10, 4096, 2, 204, 7},
      {"method 7 at 8 bits", 7, 8, 10, 4096, 2, 204, 1},
      {"method 6", 6, 1, 11, 4096, 2, 204, 6},
      {"method 6 at 8 bits", 6, 8, 11, 4096, 2, 204, 1},
      {"no method", 1, 24, 4, 4096, 2, 204, 1},
      {"method 5", 5, 24, 4, 4096, 2, 204, 1},
  };
  // Eight bytes stand for bands of up to 4096, so these cases hold only while the choice is made
  // without reading the whole band.
  const Bytes data(8, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BandDescriptor d = Describe(c.method, c.bits, 16, 1, c.format, c.length);
    d.ropMode = c.rop;
    d.ropOperand = c.operand;
    BYTE code = 0;
    // The return value repeats the code: 1 when nothing was chosen, 0 for a real method.
    EXPECT_EQ(band_ChooseMethod(&d, data.data(), &code), c.code == 1 ? 1 : 0);
    EXPECT_EQ(code, c.code);
  }
  BandDescriptor d = Describe(8, 8, 16, 1, 3, 4096);
  // The other fields would select the row codec, as the 1024-byte case above shows, so a result of
  // 1 can come from this field alone.
  d.compressionAllowed = 2;
  BYTE code = 0;
  EXPECT_EQ(band_ChooseMethod(&d, data.data(), &code), 1) << "compression not allowed";
}

TEST_F(BandTest, JpegIsTheLibrarysStreamAndDecodesBack) {
  struct Case {
    const char *name;
    Kind kind;
    bool color;
    double minPsnr;
    // The largest difference allowed for a single byte; 255 sets no limit, for images whose sharp
    // edges or noise JPEG may change strongly at single pixels.
    int maxError;
  } cases[] = {
      {"gray gradient", kGradient, false, 30, 4},   {"colour gradient", kGradient, true, 30, 4},
      {"gray photograph", kPhoto, false, 30, 255},  {"colour photograph", kPhoto, true, 30, 255},
      {"gray text", kText, false, 30, 255},         {"colour text", kText, true, 30, 255},
  };
  // 3072 bytes in gray, above the 1024 from which a band is compressed.
  const int width = 96, height = 32;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.color ? 3 : 1;
    Bytes band = Make(c.kind, width, height, bpp);
    /* Gray leaves in ink sense; JPEG sees white as 255. */
    Bytes ink = band;
    if (!c.color)
      for (auto &v : ink) v = BYTE(~v);
    BandDescriptor d = Describe(4, BYTE(bpp * 8), width, height, c.color ? 4 : 3, DWORD(band.size()));
    Bytes data = c.color ? band : ink;
    ASSERT_EQ(band_Compress(&d, data.data()), 0);
    EXPECT_EQ(code_, 4);
    EXPECT_EQ(format_, 5);
    // The stream replaces the band in place and length_ now holds its size; the bytes after it are
    // not compared.
    const Bytes stream(data.begin(), data.begin() + length_);
    EXPECT_EQ(stream, DirectJpeg(band, width, height, c.color)) << "byte for byte the library's stream";
    const Bytes back = DecodeJpeg(stream.data(), stream.size());
    ASSERT_EQ(back.size(), band.size());
    EXPECT_GE(Psnr(back, band), c.minPsnr);
    int worst = 0;
    for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::abs(int(back[i]) - band[i]));
    EXPECT_LE(worst, c.maxError);
  }
}

TEST_F(BandTest, AMappedGrayBandGoesThroughTheMap) {
  // Value 100 maps to 205, whose complement is 50: the expected pixels are half the band's values.
  // Leaving out the map or the inversion would give different pixels.
  for (int i = 0; i < 256; ++i) grayMap_[i] = BYTE(255 - i / 2);
  Bytes data = Make(kGradient, 64, 32, 1);
  Bytes mapped = data;
  for (auto &v : mapped) v = BYTE(~grayMap_[v]); /* ink to JPEG's white */
  BandDescriptor d = Describe(4, 8, 64, 32, 10, DWORD(data.size()));
  ASSERT_EQ(band_Compress(&d, data.data()), 0);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + length_), DirectJpeg(mapped, 64, 32, false));
}

TEST_F(BandTest, ARefusedJpegLeavesTheBandAsItWas) {
  struct Case {
    const char *name;
    WORD width, height;
    Kind kind;
    // The value band_CompressJpeg returns for the refusal: 3 when the stream is not smaller, 2
    // when libjpeg rejects the image. Its limit is 65500 pixels a side, so 65501 is the first
    // width refused.
    int step;
  } cases[] = {
      {"noise does not get smaller", 1024, 1, kNoise, 3},
      {"too wide for libjpeg", 65501, 1, kGradient, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes band = Make(c.kind, c.width, c.height, 1);
    Bytes data = band;
    BandDescriptor d = Describe(4, 8, c.width, c.height, 3, DWORD(band.size()));
    EXPECT_EQ(band_CompressJpeg(&image_, &format_, c.width, c.height, &code_, &length_, data.data()), c.step);
    // The direct call may have changed the bytes, so band_Compress gets a fresh copy. Describe is
    // not repeated, so the format and length checked below must have survived both calls.
    data = band;
    EXPECT_EQ(band_Compress(&d, data.data()), 1);
    EXPECT_EQ(code_, 1);
    EXPECT_EQ(format_, 3);
    EXPECT_EQ(length_, band.size());
    EXPECT_TRUE(data == band) << "inverted twice, the bytes as on entry";
  }
}

/* A page image whose writes or reads fail after a number of bytes. */
struct FailingFile {
  PageImageFile file;
  DWORD writeBudget, readBudget;
  static int Open(void *) { return 0; }
  static int Seek(void *, DWORD) { return 0; }
  // A short write still returns 0, so the caller can notice it only by comparing the written
  // count. With a budget of 100, a write of 4096 bytes reports 100 and the next one reports 0.
  static int Write(void *c, const void *, DWORD n, DWORD *written) {
    FailingFile *f = static_cast<FailingFile *>(c);
    *written = n <= f->writeBudget ? n : f->writeBudget;
    f->writeBudget -= *written;
    return 0;
  }
  // The budget is not used up here: each read reports up to readBudget bytes. The buffer is left
  // unfilled, so this double serves failure cases and not a round trip.
  static int Read(void *c, void *, DWORD n, DWORD *read) {
    FailingFile *f = static_cast<FailingFile *>(c);
    *read = n <= f->readBudget ? n : f->readBudget;
    return 0;
  }
  // The file carries this object's own address as its context, so a FailingFile must stay where it
  // was constructed and not be copied.
  FailingFile(DWORD w, DWORD r) : file{this, Open, Seek, Write, Read}, writeBudget(w), readBudget(r) {}
};

TEST_F(BandTest, FileFailuresOfJpeg) {
  const Bytes band = Make(kPhoto, 256, 64, 3);
  struct Case {
    const char *name;
    DWORD writeBudget, readBudget;
    // step is the result of band_CompressJpeg and band that of band_Compress. 0x1005 is 4096 + 5,
    // and band_Compress passes on 4096 alone; the short write's plain 5 becomes 1, an uncompressed
    // band.
    int step, band;
  } cases[] = {
      {"a short write stops with 5", 100, 1 << 30, 5, 1},
      {"a short read back fails the page", 1 << 30, 100, 0x1005, 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FailingFile f(c.writeBudget, c.readBudget);
    Bytes data = band;
    format_ = 4;
    length_ = DWORD(band.size());
    EXPECT_EQ(band_CompressJpeg(&f.file, &format_, 256, 64, &code_, &length_, data.data()), c.step);
    // A second file, because the first call has used up the write budget of f.
    FailingFile g(c.writeBudget, c.readBudget);
    BandDescriptor d = Describe(4, 24, 256, 64, 4, DWORD(band.size()));
    d.pageImage = &g.file;
    data = band;
    EXPECT_EQ(band_Compress(&d, data.data()), c.band);
    if (c.band == 1) {
      EXPECT_TRUE(data == band);
      EXPECT_EQ(code_, 1);
    }
  }
  BandDescriptor d = Describe(4, 24, 256, 64, 4, DWORD(band.size()));
  d.pageImage = nullptr;
  Bytes data = band;
  EXPECT_EQ(band_Compress(&d, data.data()), 1) << "no page image";
}

// Refuses the band-sized requests, 6000 bytes in gray and 18000 in colour for the 300 x 20 bands
// below, while requests of up to 4096 still succeed.
BYTE *NoScratchOfTheBandsSize(size_t bytes) { return bytes > 4096 ? nullptr : new BYTE[bytes]; }

TEST_F(BandTest, RowCodecScratchAndFilePathsGiveTheSameStream) {
  struct Case {
    const char *name;
    Kind kind;
    int bits;
  } cases[] = {{"gray text", kText, 8}, {"colour photograph", kPhoto, 24}, {"colour gradient", kGradient, 24}};
  const WORD width = 300, height = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.bits / 8;
    const Bytes band = Make(c.kind, width, height, bpp);
    Bytes streams[2];
    for (int path = 0; path < 2; ++path) {
      band_AllocScratch = path ? NoScratchOfTheBandsSize : saved_;
      Bytes data = band;
      BandDescriptor d = Describe(8, BYTE(c.bits), width, height, bpp == 3 ? 4 : 3, DWORD(band.size()));
      ASSERT_EQ(band_Compress(&d, data.data()), 0);
      EXPECT_EQ(code_, 8);
      streams[path].assign(data.begin(), data.begin() + length_);
    }
    EXPECT_EQ(streams[0], streams[1]);
    Bytes back;
    // Two equal streams could both be wrong, so one is also decoded and compared with the source
    // pixels.
    ASSERT_EQ(test::DecodeRowStream(streams[0].data(), streams[0].size(), width, height, c.bits, &back), 0);
    EXPECT_TRUE(back == band);
  }
  /* Noise does not get smaller on either path: the band stays. */
  const Bytes noise = Make(kNoise, width, height, 1);
  for (int path = 0; path < 2; ++path) {
    band_AllocScratch = path ? NoScratchOfTheBandsSize : saved_;
    Bytes data = noise;
    BandDescriptor d = Describe(8, 8, width, height, 3, DWORD(noise.size()));
    EXPECT_EQ(band_Compress(&d, data.data()), 1);
    EXPECT_EQ(code_, 1);
    EXPECT_TRUE(data == noise);
  }
}

/* The compressor object of methods 6 and 7, as a double. */
struct CompressorDouble {
  BandCompressor object;
  int kind = 0, begun = 0, ended = 0;
  DWORD outSize = 0;
  // The step that reports failure; 0 lets all of them succeed.
  int failAt = 0; /* 1 begin, 2 compress, 3 fetch */
  static int Begin(void *h, int kind, int, int, int bytesPerRow) {
    auto *d = static_cast<CompressorDouble *>(h);
    d->kind = kind;
    d->begun = bytesPerRow;
    return d->failAt == 1;
  }
  static int Compress(void *h, const BYTE *, int, DWORD *out) {
    auto *d = static_cast<CompressorDouble *>(h);
    *out = d->outSize;
    return d->failAt == 2;
  }
  static int Fetch(void *h, BYTE *data) {
    auto *d = static_cast<CompressorDouble *>(h);
    // Fills outSize bytes even when it then reports failure. With an outSize of 9000 this would
    // run past the test's 8192-byte band, so that case relies on Fetch not being called for a
    // larger result.
    memset(data, 0xC5, d->outSize);
    return d->failAt == 3;
  }
  static int End(void *h) {
    ++static_cast<CompressorDouble *>(h)->ended;
    return 0;
  }
  CompressorDouble() : object{this, Begin, Compress, Fetch, End} {}
};

TEST_F(BandTest, TheCompressorObject) {
  struct Case {
    const char *name;
    BYTE method;
    DWORD outSize;
    int failAt;
    // A result that is not smaller returns 0 with code 1, while a failing step returns 1: both
    // leave the band uncompressed, but only the second counts as an error.
    int result;
    BYTE code;
    DWORD length;
  } cases[] = {
      {"method 7, smaller", 7, 100, 0, 0, 7, 100},   {"method 6, smaller", 6, 200, 0, 0, 6, 200},
      {"larger: left alone", 7, 9000, 0, 0, 1, 8192}, {"begin fails", 7, 100, 1, 1, 1, 8192},
      {"compress fails", 6, 100, 2, 1, 1, 8192},     {"fetch fails", 6, 100, 3, 1, 1, 8192},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompressorDouble dbl;
    dbl.outSize = c.outSize;
    dbl.failAt = c.failAt;
    Bytes data(8192, 0x11);
    // 1024 pixels at 1 bit are 128 bytes a row, and 64 rows make the 8192 bytes.
    BandDescriptor d = Describe(c.method, 1, 1024, 64, 11, 8192);
    d.compressor = &dbl.object;
    EXPECT_EQ(band_Compress(&d, data.data()), c.result);
    EXPECT_EQ(code_, c.code);
    EXPECT_EQ(length_, c.length);
    // Once Begin has succeeded, End must run exactly once, even after a later step fails. Whether
    // it runs after a failed Begin is left open.
    if (c.failAt != 1) {
      EXPECT_EQ(dbl.ended, 1);
    }
    EXPECT_EQ(dbl.kind, c.method == 7 ? 1 : 2);
    EXPECT_EQ(dbl.begun, 128);
  }
  Bytes data(8192, 0x11);
  // Describe leaves the compressor null, so method 7 is chosen but has nothing to run it.
  BandDescriptor d = Describe(7, 1, 1024, 64, 11, 8192);
  EXPECT_EQ(band_Compress(&d, data.data()), 1) << "no compressor object";
  EXPECT_EQ(code_, 1);
}

}  // namespace
}  // namespace pdrv
