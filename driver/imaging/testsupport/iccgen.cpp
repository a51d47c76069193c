/*
 * iccgen.cpp - the test profiles (iccgen.h).  Colorants are the sRGB
 * primaries adapted to D50, the white D50; lut grids map each input to
 * the connection space's gray of the same lightness plus a tint where
 * red and green differ, so that grid mode is not the identity.
 */
#include "iccgen.h"

#include <math.h>

namespace pdrv::test {
namespace {

// Builds a profile in memory, with every number written high byte first. The Put helpers append to
// a vector, and Xyz, Curve and Lut use them to return one complete tag element each, a multiple of
// four bytes long. MakeIcc gathers these elements first, because the tag table that precedes them
// needs their sizes and offsets. The total size goes into the header last.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// Always writes four bytes: a shorter string is filled with spaces, a longer one is cut.
void PutSig(std::vector<uint8_t> &b, const std::string &s) {
  for (int i = 0; i < 4; ++i) b.push_back(i < int(s.size()) ? uint8_t(s[size_t(i)]) : uint8_t(' '));
}
// Signed 16.16 fixed point: 0.9642 becomes 63190, or 0xF6D6. Going through int32_t keeps negative
// values in two's complement.
void PutS15(std::vector<uint8_t> &b, double v) { Put32(b, uint32_t(int32_t(lround(v * 65536)))); }

std::vector<uint8_t> Xyz(double x, double y, double z) {
  std::vector<uint8_t> t;
  PutSig(t, "XYZ ");
  Put32(t, 0);
  PutS15(t, x);
  PutS15(t, y);
  PutS15(t, z);
  return t;
}

std::vector<uint8_t> Curve(const IccSpec &s) {
  std::vector<uint8_t> t;
  PutSig(t, "curv");
  Put32(t, 0);
  Put32(t, s.curveCount);
  if (s.curveCount == 1) {
    Put16(t, s.curveGamma);
  } else {
    // Samples of x^2.2 from 0 to 65535; with three entries the middle one is 14263. A count of 0
    // writes no entries, and a count of 1 never gets here, where it would divide by zero.
    for (uint32_t i = 0; i < s.curveCount; ++i)
      Put16(t, uint16_t(lround(65535 * pow(double(i) / (s.curveCount - 1), 2.2))));
  }
  while (t.size() % 4) t.push_back(0);
  return t;
}

/* The grid's value for input (r, g, b) in 0..1, channel c, in 0..1. */
double GridValue(bool lab, double r, double g, double b, int c) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  if (lab) {
    if (c == 0) return y * 0xFF00 / 65535.0;              /* L* = 100 y */
    // 128 is the neutral value, so equal inputs give a gray. Pure red moves the first of these
    // channels to 168.
    return (128 + (c == 1 ? 40 * (r - g) : 20 * (g - b))) * 256 / 65535.0;
  }
  const double d50[3] = {0.9642, 1.0, 0.8249};
  // 1.0 is encoded as 32768 here, not 65535. The tint touches X alone, by up to a tenth either
  // way.
  return y * d50[c] * 32768 / 65535.0 * (c == 0 ? 1 + 0.1 * (r - g) : 1);
}

std::vector<uint8_t> Lut(const IccSpec &s) {
  const bool lut16 = s.lut == 2, lab = s.connection == "Lab ";
  std::vector<uint8_t> t;
  PutSig(t, lut16 ? "mft2" : "mft1");
  Put32(t, 0);
  t.push_back(uint8_t(s.lutInputs));
  t.push_back(3);
  t.push_back(uint8_t(s.lutGridPoints));
  t.push_back(0);
  for (int i = 0; i < 9; ++i) PutS15(t, i % 4 == 0 ? 1 : 0); /* the matrix, not applied */
  // Only the 16-bit form stores its table length; the 8-bit form has 256 entries by definition.
  // The ramps divide by n - 1, so lutTableEntries has to be at least 2.
  const int n = lut16 ? s.lutTableEntries : 256;
  if (lut16) {
    Put16(t, uint16_t(n));
    Put16(t, uint16_t(n));
  }
  auto entry = [&](double v) {
    if (lut16)
      Put16(t, uint16_t(lround(v * 65535)));
    else
      t.push_back(uint8_t(lround(v * 255)));
  };
  for (int c = 0; c < s.lutInputs; ++c)
    for (int i = 0; i < n; ++i) entry(double(i) / (n - 1));
  const int g = s.lutGridPoints;
  // Blue varies fastest. The grid has three dimensions whatever lutInputs says: 3 points give 27
  // nodes, or 81 values.
  for (int r = 0; r < g; ++r)
    for (int gg = 0; gg < g; ++gg)
      for (int b = 0; b < g; ++b)
        for (int c = 0; c < 3; ++c) entry(GridValue(lab, double(r) / (g - 1), double(gg) / (g - 1), double(b) / (g - 1), c));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i) entry(double(i) / (n - 1));
  while (t.size() % 4) t.push_back(0);
  return t;
}

}  // namespace

std::vector<uint8_t> MakeIcc(const IccSpec &s) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;
  if (s.matrixTags) {
    tags.push_back({"rXYZ", Xyz(0.4361, 0.2225, 0.0139)});
    tags.push_back({"gXYZ", Xyz(0.3851, 0.7169, 0.0971)});
    tags.push_back({"bXYZ", Xyz(0.1431, 0.0606, 0.7141)});
    tags.push_back({"rTRC", Curve(s)});
    tags.push_back({"gTRC", Curve(s)});
    tags.push_back({"bTRC", Curve(s)});
  }
  if (s.whitePoint) tags.push_back({"wtpt", Xyz(0.9642, 1.0, 0.8249)});
  // Independent of whitePoint, so the tag appears twice only when both switches are on.
  if (s.repeatTag) tags.push_back({"wtpt", Xyz(0.9642, 1.0, 0.8249)});
  if (s.lut) tags.push_back({"A2B0", Lut(s)});

  std::vector<uint8_t> out(128, 0);
  auto sig = [&](size_t at, const std::string &v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = i < int(v.size()) ? uint8_t(v[size_t(i)]) : uint8_t(' ');
  };
  sig(12, s.deviceClass);
  sig(16, s.colorSpace);
  sig(20, s.connection);
  sig(36, s.magic);
  out[8] = 2; /* version 2.1 */
  out[9] = 0x10;
  Put32(out, uint32_t(tags.size()));
  // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes per table entry:
  // seven tags put it at 216.
  uint32_t offset = uint32_t(132 + 12 * tags.size());
  std::vector<uint8_t> data;
  for (size_t i = 0; i < tags.size(); ++i) {
    PutSig(out, tags[i].first);
    // data.size() is read before this element is appended, so it is the element's own start. The
    // shift moves the recorded offset, not the data.
    Put32(out, offset + uint32_t(data.size()) + (i == 0 ? s.tagOffsetShift : 0));
    Put32(out, uint32_t(tags[i].second.size()));
    data.insert(data.end(), tags[i].second.begin(), tags[i].second.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t size = uint32_t(out.size());
  for (int k = 0; k < 4; ++k) out[size_t(k)] = uint8_t(size >> (24 - 8 * k));
  return out;
}

}  // namespace pdrv::test
