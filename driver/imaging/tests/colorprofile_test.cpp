/*
 * colorprofile_test.cpp - the colour profile engine on generated ICC
 * files (monitor matrix and curves, scanner lut8 in Lab, scanner lut16 in
 * XYZ), every refusal code, the built-in monitor models, hand-computed
 * pixels, and the gray helpers.
 */
#include "colorprofile.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

#include "iccgen.h"
#include "windows.h"

namespace pdrv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::IccSpec;
using test::MakeIcc;

// The base is zeroed before the mode is set, and the destructor hands it to cpe_FreeProfile, so a
// test that leaves early through a failed ASSERT still releases its profile. Pass it by pointer: a
// copy would run cpe_FreeProfile again on the same field values.
struct Profile : ColorProfile {
  Profile() : ColorProfile{} { mode = kProfileCopy; }
  ~Profile() { cpe_FreeProfile(this); }
};

// Takes the pixels by value, so the in-place conversion (same source and destination) works on a
// private copy and the caller's bytes stay as they were. Three bytes make a pixel, in the order
// blue, green, red.
Bytes Convert(const ColorProfile *p, Bytes bgr) {
  cpe_ConvertPixels(p, bgr.data(), bgr.data(), bgr.size() / 3);
  return bgr;
}

// CREATE_ALWAYS replaces the file of the case before. A failed ASSERT here returns from this
// helper only; the calling test records the failure and runs on.
void WriteFile(const char *path, const Bytes &bytes) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // The leading :: is needed: without it the name would find this helper instead of the Windows
  // call.
  ASSERT_TRUE(::WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
  CloseHandle(h);
}

IccSpec Monitor() { return IccSpec{}; }
// With the matrix tags off, the lut is the only colour data the engine can use, so a load that
// succeeds has gone through the grid path.
IccSpec ScannerLab() {
  IccSpec s;
  s.deviceClass = "scnr";
  s.connection = "Lab ";
  s.matrixTags = false;
  s.lut = 1;
  return s;
}
// Unlike lut8, whose tables have a fixed 256 entries, lut16 states its own table length, so it is
// set here. The connection space stays at the generator's default.
IccSpec ScannerXyz16() {
  IccSpec s;
  s.deviceClass = "scnr";
  s.matrixTags = false;
  s.lut = 2;
  s.lutTableEntries = 17;
  s.lutGridPoints = 5;
  return s;
}

TEST(ColorProfile, GeneratedProfilesLoadFromFiles) {
  struct Case {
    const char *name;
    IccSpec spec;
    int mode;
  } cases[] = {
      {"monitor, matrix and gamma curves", Monitor(), kProfileMatrix},
      {"scanner, Lab lut8", ScannerLab(), kProfileGrid},
      {"scanner, XYZ lut16", ScannerXyz16(), kProfileGrid},
      {"scanner without A2B0 but matrix tags", [] { IccSpec s; s.deviceClass = "scnr"; return s; }(), kProfileMatrix},
      {"a repeated tag", [] { IccSpec s; s.repeatTag = true; return s; }(), kProfileMatrix},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("C:\\profile.icm", MakeIcc(c.spec));
    Profile p;
    ASSERT_EQ(cpe_LoadIccProfile(&p, "C:\\profile.icm"), 0);
    EXPECT_EQ(p.mode, c.mode);
    /* White stays white and black black, within the 8-bit lut's steps. */
    const Bytes out = Convert(&p, {255, 255, 255, 0, 0, 0});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[size_t(i)], 255, 6) << i;
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(out[size_t(i)], 0, 3) << i;
  }
}

TEST(ColorProfile, RefusalCodes) {
  // Starts each case from the default monitor spec, so a row differs from a loadable profile by
  // its one change. The lut rows first replace the whole spec with a scanner one, as a monitor
  // spec would not exercise the lut checks.
  auto with = [](auto change) {
    IccSpec s;
    change(s);
    return MakeIcc(s);
  };
  Bytes good = MakeIcc(Monitor());
  struct Case {
    const char *name;
    Bytes bytes;
    int result;
  } cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 100), kCpeReadFailed},
      {"a tag cut off at the end", Bytes(good.begin(), good.end() - 4), kCpeUnusable},
      {"no acsp", with([](IccSpec &s) { s.magic = "abcd"; }), kCpeNotAcsp},
      {"CMYK", with([](IccSpec &s) { s.colorSpace = "CMYK"; }), kCpeWrongSpaces},
      {"monitor with Lab", with([](IccSpec &s) { s.connection = "Lab "; }), kCpeWrongSpaces},
      {"printer class", with([](IccSpec &s) { s.deviceClass = "prtr"; }), kCpeWrongSpaces},
      {"connection space Luv", with([](IccSpec &s) { s.connection = "Luv "; }), kCpeUnusable},
      {"no white point", with([](IccSpec &s) { s.whitePoint = false; }), kCpeUnusable},
      {"no matrix tags", with([](IccSpec &s) { s.matrixTags = false; }), kCpeUnusable},
      {"a tag past the end", with([](IccSpec &s) { s.tagOffsetShift = 0x10000; }), kCpeUnusable},
      {"a curve longer than its tag", with([](IccSpec &s) { s.curveCount = 1; s.curveGamma = 0x100; }), kCpeOk},
      {"lut of 4 inputs", with([](IccSpec &s) { s = ScannerLab(); s.lutInputs = 4; }), kCpeUnusable},
      {"lut of one grid point", with([](IccSpec &s) { s = ScannerLab(); s.lutGridPoints = 1; }), kCpeUnusable},
      {"lut16 tables of one entry", with([](IccSpec &s) { s = ScannerXyz16(); s.lutTableEntries = 1; }), kCpeUnusable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    EXPECT_EQ(cpe_LoadIccMemory(&p, c.bytes.data(), c.bytes.size()), c.result);
    // One row expects kCpeOk, so the mode is checked for refusals only: a refused profile must
    // still be a plain copy.
    if (c.result != kCpeOk) {
      EXPECT_EQ(p.mode, kProfileCopy);
    }
  }
  /* The tag table claims more tags than the file holds. */
  Bytes many = good;
  // Byte 128 is the top byte of the big-endian tag count that follows the 128-byte header. With
  // 0x7F there, the table would need over 25 billion bytes at 12 a tag, more than a 32-bit size
  // can hold.
  many[128] = 0x7F;
  Profile p;
  EXPECT_EQ(cpe_LoadIccMemory(&p, many.data(), many.size()), kCpeUnusable);
  /* A curve whose count passes its tag. */
  Bytes longCurve = good;
  // Tag entries start at 132, after the header and the count, and take 12 bytes each: signature,
  // offset, size.
  for (size_t i = 132; i + 12 <= 132 + 12 * 7; i += 12)
    if (memcmp(longCurve.data() + i, "rTRC", 4) == 0) {
      // Joins the entry's big-endian offset, then adds 8 to step over the curve's type signature
      // and reserved bytes to its entry count.
      const size_t at = (size_t(longCurve[i + 4]) << 24 | size_t(longCurve[i + 5]) << 16 |
                         size_t(longCurve[i + 6]) << 8 | longCurve[i + 7]) + 8;
      // The count becomes at least 0x40000000 entries of two bytes each, while the tag's size and
      // the file's length stay the same.
      longCurve[at] = 0x40;
    }
  EXPECT_EQ(cpe_LoadIccMemory(&p, longCurve.data(), longCurve.size()), kCpeUnusable);
  EXPECT_EQ(cpe_LoadIccProfile(&p, "C:\\none.icm"), kCpeCannotOpen);
}

TEST(ColorProfile, CurveCounts) {
  struct Case {
    uint32_t count;
    uint16_t gamma;
  } cases[] = {{0, 0}, {1, 0x0100}, {1, 0x0233}, {256, 0}, {5, 0}, {1024, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    IccSpec s;
    s.curveCount = c.count;
    s.curveGamma = c.gamma;
    const Bytes icc = MakeIcc(s);
    Profile p;
    ASSERT_EQ(cpe_LoadIccMemory(&p, icc.data(), icc.size()), 0);
    // Both ends, their neighbours and two middle values, where a slip in indexing or interpolation
    // would show.
    for (int i : {0, 1, 64, 128, 254, 255}) {
      double want;
      // A count of 0 means the identity, and a single entry is a gamma in 8.8 fixed point, so
      // 0x0100 is 1.0 and gives the same line: 255 x 257 = 65535. 0x0233 is 563 / 256, about 2.2,
      // and takes input 128 to about 14394.
      if (c.count == 0 || (c.count == 1 && c.gamma == 0x100))
        want = i * 257.0;
      else if (c.count == 1)
        want = 65535 * pow(i / 255.0, c.gamma / 256.0);
      else
        want = 65535 * pow(i / 255.0, 2.2); /* the generator's curve, resampled */
      // Five entries are too coarse to follow the power curve between them, hence the wide
      // tolerance. Counts 0 and 1 sample no table, so only rounding is allowed for.
      const double tolerance = c.count == 5 ? 4000 : c.count > 1 ? 40 : 0.5;
      EXPECT_NEAR(p.curves[0][i], want, tolerance) << i;
    }
    // The ends must be exact, whatever tolerance the loop allowed.
    EXPECT_EQ(p.curves[0][0], 0);
    EXPECT_EQ(p.curves[2][255], 65535);
  }
}

TEST(ColorProfile, BuiltInMonitorModels) {
  struct Case {
    // Gamma is given in tenths: 22 is 2.2.
    int kelvin, gamma, result;
  } cases[] = {{6500, 10, 0}, {5000, 22, 0}, {9300, 18, 0}, {6500, 12, -1}, {4, 22, -1}, {6000, 22, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kelvin << " K, gamma " << c.gamma);
    Profile p;
    EXPECT_EQ(cpe_BuildMonitorProfile(&p, c.kelvin, c.gamma), c.result);
    EXPECT_EQ(p.mode, c.result ? kProfileCopy : kProfileMatrix);
    // Expected only for a model that was built with a white other than 6500 K: 5000 K gives 1,
    // while 6500 K and every refused pair give 0.
    EXPECT_EQ(p.nearWhiteOn, c.result == 0 && c.kelvin != 6500 ? 1 : 0);
    const Bytes white = Convert(&p, {255, 255, 255});
    if (c.result) {
      EXPECT_EQ(white, (Bytes{255, 255, 255})) << "no profile: copied";
    } else {
      EXPECT_EQ(white, (Bytes{255, 255, 255})) << "white converts to white";
      EXPECT_EQ(Convert(&p, {0, 0, 0}), (Bytes{0, 0, 0}));
    }
  }
  /* 6500 K and gamma 1.0 by hand: B, G, R = (0, 0, 128) is linear red 0.502;
   * R' = 3.241 x 0.4124 - 1.5374 x 0.2126 - 0.4986 x 0.0193 = 0.9997 of it. */
  Profile p;
  ASSERT_EQ(cpe_BuildMonitorProfile(&p, 6500, 10), 0);
  const Bytes red = Convert(&p, {0, 0, 128});
  // 128 x 257 = 32896 of 65535, which the sRGB curve below lifts to about 188.
  const double linear = 128 * 257 / 65535.0 * 0.9997;
  const double srgb = 255 * (1.055 * pow(linear, 1 / 2.4) - 0.055);
  EXPECT_NEAR(red[2], srgb, 1.0);
  EXPECT_LE(red[1], 1);
  EXPECT_LE(red[0], 1);
}

TEST(ColorProfile, LargeMatrixEntriesDoNotOverflow) {
  Profile p;
  ASSERT_EQ(cpe_BuildMonitorProfile(&p, 6500, 10), 0);
  // Matrix entries are 16.16 fixed point: 65536 is 1.0, so this is 3.0.
  const INT32 three = 3 * 65536;
  for (int i = 0; i < 9; ++i) p.matrix[i] = i % 4 == 0 ? three : 0;
  /* 65535 x 49152 passes 32 bits: with 64-bit sums white stays white. */
  EXPECT_EQ(Convert(&p, {255, 255, 255}), (Bytes{255, 255, 255}));
  // Each row now sums to nine times white, which must clamp to 255 and not wrap.
  for (int i = 0; i < 9; ++i) p.matrix[i] = three;
  EXPECT_EQ(Convert(&p, {255, 255, 255}), (Bytes{255, 255, 255}));
  /* The identity with gamma 1.0 curves: each byte sRGB-encoded by hand. */
  for (int i = 0; i < 9; ++i) p.matrix[i] = i % 4 == 0 ? 65536 : 0;
  const Bytes mid = Convert(&p, {10, 100, 200});
  const int in[3] = {10, 100, 200};
  for (int k = 0; k < 3; ++k) {
    // An entry of 1.0 counts as 16384 here, and dividing by 2^18 leaves a 12-bit value: 100 gives
    // 1606.25 of 4095, or 0.392, which encodes to about 168.
    const double x = (in[k] * 257 * 16384.0 / 262144.0) / 4095.0;
    EXPECT_NEAR(mid[size_t(k)], 255 * (1.055 * pow(x, 1 / 2.4) - 0.055), 1.0) << k;
  }
}

TEST(ColorProfile, GridModeFollowsTheLut) {
  /* The generator's grid is the gray of the input's lightness with a red
   * tint in XYZ: pure gray inputs stay gray. */
  for (const IccSpec &spec : {ScannerLab(), ScannerXyz16()}) {
    const Bytes icc = MakeIcc(spec);
    Profile p;
    ASSERT_EQ(cpe_LoadIccMemory(&p, icc.data(), icc.size()), 0);
    for (int v : {32, 128, 200}) {
      SCOPED_TRACE(v);
      const Bytes out = Convert(&p, {BYTE(v), BYTE(v), BYTE(v)});
      EXPECT_NEAR(out[0], out[1], 6);
      // Red gets twice the tolerance because the grid's tint falls on it.
      EXPECT_NEAR(out[1], out[2], 12);
    }
  }
}

TEST(GrayHelpers, AdjustInvertAndForceBlack) {
  // Brightness 100 lifts 100 to 150, while -100 takes 40 to 0: results stop at the ends of the
  // byte range and do not wrap.
  struct Case {
    int brightness, contrast;
    BYTE in, out;
  } cases[] = {
      {0, 0, 77, 77}, {0, 0, 255, 255}, {100, 0, 100, 150}, {-100, 0, 40, 0},
      /* scale 1.3, offset -76 (16.16 integer part): -76 + 200 x 257 x 21299 / 2^22 */
      {0, 100, 200, 185}, {0, -100, 0, 76}, {500, 0, 250, 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.brightness << "/" << c.contrast << " " << int(c.in));
    GrayAdjust a;
    cpe_BuildGrayAdjust(&a, c.brightness, c.contrast);
    BYTE v = c.in;
    cpe_ApplyGrayAdjust(&a, &v, &v, 1);
    EXPECT_NEAR(v, c.out, 1);
  }
  BYTE g[3] = {0, 100, 255};
  cpe_InvertGray(g, g, 3, 1);
  EXPECT_EQ(Bytes(g, g + 3), (Bytes{255, 155, 0}));
  BYTE px[9] = {255, 255, 255, 255, 254, 255, 1, 2, 3};
  // Only a pixel with all three bytes at 255 stays white; a single 254 is enough to turn the
  // second one black.
  cpe_ForceBlack(px, px, 3, 1);
  EXPECT_EQ(Bytes(px, px + 9), (Bytes{255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace pdrv
