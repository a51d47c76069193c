/*
 * colorprofile.cpp - the colour profile engine (colorprofile.h).
 *
 * ICC input is outside input: every offset, size, count and grid point
 * comes from the file, so each is checked before use.  Tags lie inside
 * the file, curves, tables and grids inside their tag; only the tags the
 * engine uses are read, and a repeated tag replaces the earlier copy.
 * All numbers in the file are big-endian.  Violations give -7, a read
 * that yields nothing -3.
 */
#include "colorprofile.h"

#include <math.h>
#include <new>
#include <string.h>
#include <vector>

#include "windows.h"

namespace pdrv {
namespace {

using Matrix3 = double[3][3];

/* ---- tables ---------------------------------------------------------------- */

struct SrgbTable {
  // Indexed by linear intensity in 4096 steps; cpe_ConvertPixels limits its results to 0..4095 so
  // that they can index it directly.
  BYTE entry[4096];
  SrgbTable() {
    for (int i = 0; i < 4096; ++i) {
      const double x = i / 4095.0;
      // The sRGB transfer curve: a straight line near black, a power above it. Entries 0 to 12
      // fall on the line; entry 1 gives 12.92 / 4095 * 255 = 0.80, which rounds to 1, and entry
      // 4095 gives 255.
      const double s = x < 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1 / 2.4) - 0.055;
      entry[i] = BYTE(lround(255 * s));
    }
  }
};
const SrgbTable &Srgb() {
  // Built on the first call and shared by later ones; the language makes this initialisation
  // happen once even with several threads.
  static const SrgbTable table;
  return table;
}

// Takes XYZ relative to D65 to linear sRGB, so colours under another white must be adapted first
// or they keep a tint.
constexpr double kXyzToSrgb[3][3] = {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}};
// Maps the three responses in which whites are scaled back to XYZ; Adaptation inverts it for the
// other direction.
constexpr double kBasis[3][3] = {{0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {0, 0.0288, 0.8208}};
// The white that LabToXyz produces for L = 100, a = b = 0, and that BuildGrid divides out again.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// A white by colour temperature with the matrix from linear RGB to XYZ. Each row's sum is the
// white's X, Y or Z: at 6500 the first row gives 0.4124 + 0.3576 + 0.1805 = 0.9505.
struct MonitorWhite {
  int kelvin;
  double rgbToXyz[3][3];
};
constexpr MonitorWhite kMonitorWhites[] = {
    {5000, {{0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}}},
    {6500, {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}},
    {9300, {{0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}}},
};
// Ten times the gamma: 22 means 2.2. Other codes are refused.
constexpr int kGammaCodes[] = {10, 14, 18, 22, 26};

// The product is built in a local array, so out may be the same array as a or b.
void Multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  memcpy(out, r, sizeof r);
}

// Cofactors over the determinant. Results go straight into out while m is still being read, so the
// two must be different arrays. A determinant near zero returns false and leaves out untouched.
bool Invert(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (fabs(det) < 1e-12) return false;
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return true;
}

/* The adaptation from a white point (XYZ) to D65, then to linear sRGB. */
bool Adaptation(const double white[3], double out[3][3]) {
  double inverse[3][3];
  if (!Invert(kBasis, inverse)) return false;
  const double sum = white[0] + white[1] + white[2];
  // Written as negated comparisons so that NaN is refused too. Y must be positive because the
  // chromaticity is divided by it below.
  if (!(sum > 0) || !(white[1] > 0)) return false;
  const double sx = white[0] / sum, sy = white[1] / sum, dx = 0.3127, dy = 0.3290;
  // Both whites are brought to Y = 1, so only the tint of the given white matters here and not its
  // brightness.
  const double source[3] = {sx / sy, 1, (1 - sx - sy) / sy}, d65[3] = {dx / dy, 1, (1 - dx - dy) / dy};
  // Row i of the inverse yields response i of a colour. Scaling the row by to / from makes the
  // source white produce exactly the response of D65; a source response near zero has no such
  // factor and fails.
  for (int i = 0; i < 3; ++i) {
    const double to = inverse[i][0] * d65[0] + inverse[i][1] * d65[1] + inverse[i][2] * d65[2];
    const double from = inverse[i][0] * source[0] + inverse[i][1] * source[1] + inverse[i][2] * source[2];
    if (fabs(from) < 1e-12) return false;
    for (int j = 0; j < 3; ++j) inverse[i][j] *= to / from;
  }
  double basis[3][3];
  // Applied to a colour from right to left: XYZ to responses, scaled, back to XYZ, then to linear
  // sRGB.
  Multiply(kBasis, inverse, basis);
  Multiply(kXyzToSrgb, basis, out);
  return true;
}

// Stores the matrix row by row in 16.16 fixed point, 1.0 becoming 65536. The limits come before
// the rounding because a value outside INT32 would not survive the conversion.
void StoreMatrix(ColorProfile *p, const double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = m[i][j] * 65536;
      if (v > 2147483647.0) v = 2147483647.0;
      if (v < -2147483648.0) v = -2147483648.0;
      p->matrix[i * 3 + j] = INT32(llround(v));
    }
}

// Frees the grid and falls back to plain copying. The grid pointer must already be null or come
// from new[], so a profile needs initialising before its first load. Curves and matrix keep old
// values, which copy mode does not read.
void Reset(ColorProfile *p) {
  delete[] p->grid;
  p->grid = nullptr;
  p->mode = kProfileCopy;
  p->nearWhiteOn = 0;
}

/* ---- big-endian fields ------------------------------------------------------ */

inline UINT32 Be32(const BYTE *p) { return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3]; }
inline WORD Be16(const BYTE *p) { return WORD(p[0] << 8 | p[1]); }
// Signed 16.16 fixed point: 0x00010000 is 1.0 and 0xFFFF8000 is -0.5.
inline double S15(const BYTE *p) { return double(INT32(Be32(p))) / 65536.0; }
// Packs four characters in the order Be32 reads them, so signatures compare as plain integers.
constexpr UINT32 Sig(const char (&s)[5]) {
  return UINT32(BYTE(s[0])) << 24 | UINT32(BYTE(s[1])) << 16 | UINT32(BYTE(s[2])) << 8 | BYTE(s[3]);
}

using Tag = std::vector<BYTE>;

/* Linear resampling of n entries (n >= 1) to out entries. */
void Resample(const std::vector<double> &in, size_t out, std::vector<double> &result) {
  result.resize(out);
  const size_t n = in.size();
  for (size_t i = 0; i < out; ++i) {
    // A single entry has no neighbour to interpolate with, so it fills the whole result.
    if (n == 1) {
      result[i] = in[0];
      continue;
    }
    // The first and last entries land on the first and last results. With the entries 0 and 65535
    // resampled to 256, i = 128 gives 128 / 255 of the way, 32896. An out of 1 would divide by
    // zero; the callers pass 256 and 4096.
    const double pos = double(i) * double(n - 1) / double(out - 1);
    size_t lo = size_t(pos);
    // At the last position lo would be the final entry; stepping back one keeps lo + 1 inside and
    // makes the fraction 1.
    if (lo >= n - 1) lo = n - 2;
    const double f = pos - double(lo);
    result[i] = in[lo] + (in[lo + 1] - in[lo]) * f;
  }
}

/* A curve tag into 256 entries; false when malformed. */
bool ReadCurve(const Tag &t, WORD curve[256]) {
  // Signature, four bytes not read here and the entry count make up the first 12 bytes.
  if (t.size() < 12 || Be32(t.data()) != Sig("curv")) return false;
  const UINT32 count = Be32(t.data() + 8);
  // Computed in 64 bits, so a huge count cannot wrap round and pass the test.
  if (uint64_t(count) * 2 + 12 > t.size()) return false;
  // No entries mean the identity; times 257 spreads 0..255 over 0..65535 exactly.
  if (count == 0) {
    for (int i = 0; i < 256; ++i) curve[i] = WORD(i * 257);
  } else if (count == 1) {
    // One entry is an exponent with 8 fraction bits, not a sample: 0x0180 is 384 / 256 = 1.5.
    const double gamma = Be16(t.data() + 12) / 256.0;
    for (int i = 0; i < 256; ++i) {
      double v = pow(i / 255.0, gamma);
      if (!(v >= 0)) v = 0;
      if (v > 1) v = 1;
      curve[i] = WORD(lround(65535 * v));
    }
  } else {
    std::vector<double> in(count), out;
    for (UINT32 i = 0; i < count; ++i) in[i] = Be16(t.data() + 12 + 2 * i);
    Resample(in, 256, out);
    for (int i = 0; i < 256; ++i) curve[i] = WORD(lround(out[size_t(i)]));
  }
  return true;
}

// The three numbers follow an 8-byte head, hence the minimum of 20 bytes.
bool ReadXyz(const Tag &t, double xyz[3]) {
  if (t.size() < 20 || Be32(t.data()) != Sig("XYZ ")) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = S15(t.data() + 8 + 4 * i);
  return true;
}

/* An A2B0 lut of 3 inputs and 3 outputs, values 0..65535. */
struct Lut {
  // Grid values are stored three to a point, with the first input varying slowest and the third
  // fastest; Tetrahedral computes its index from this order.
  int points = 0;
  std::vector<double> input[3];  /* 256 entries each */
  std::vector<double> output[3]; /* 4096 entries each */
  std::vector<double> grid;      /* points^3 x 3 */
};

bool ReadLut(const Tag &t, Lut *lut) {
  // 52 bytes cover the longer head of the 16-bit form, so the two table lengths at 48 and 50 can
  // be read before the full size is known.
  if (t.size() < 52) return false;
  const UINT32 sig = Be32(t.data());
  const bool lut16 = sig == Sig("mft2");
  if (!lut16 && sig != Sig("mft1")) return false;
  const int in = t[8], out = t[9], g = t[10];
  // Interpolation needs a cell with two ends on each axis, so a grid of one point is refused.
  if (in != 3 || out != 3 || g < 2) return false;
  const uint64_t cells = uint64_t(g) * g * g;
  const size_t inputs = lut16 ? Be16(t.data() + 48) : 256, outputs = lut16 ? Be16(t.data() + 50) : 256;
  if (lut16 && (inputs < 2 || inputs > 4096 || outputs < 2 || outputs > 4096)) return false;
  const uint64_t width = lut16 ? 2 : 1, start = lut16 ? 52 : 48;
  // The whole tag is measured once, and next() then reads without further checks. An mft1 tag with
  // 2 grid points needs 48 + 768 + 24 + 768 = 1608 bytes.
  const uint64_t need = start + width * (3 * uint64_t(inputs) + cells * 3 + 3 * uint64_t(outputs));
  if (need > t.size()) return false;
  const BYTE *p = t.data() + start;
  // Advances through the tag on each call, so the loops below must keep the order of the data:
  // input tables, grid, output tables. Bytes are multiplied by 256, which puts a Lab lightness
  // byte of 255 at 65280, the value LabToXyz takes as L = 100.
  auto next = [&]() {
    const double v = lut16 ? double(Be16(p)) : double(*p) * 256;
    p += width;
    return v;
  };
  lut->points = g;
  for (auto &table : lut->input) {
    std::vector<double> raw(inputs);
    for (auto &v : raw) v = next();
    Resample(raw, 256, table);
  }
  lut->grid.resize(size_t(cells) * 3);
  for (auto &v : lut->grid) v = next();
  for (auto &table : lut->output) {
    std::vector<double> raw(outputs);
    for (auto &v : raw) v = next();
    Resample(raw, 4096, table);
  }
  return true;
}

// Linear interpolation at a fractional index. Positions beyond either end give the end entry, so
// lo + 1 stays inside the table.
double Lookup(const std::vector<double> &table, double position) {
  const size_t n = table.size();
  if (position <= 0) return table[0];
  if (position >= double(n - 1)) return table[n - 1];
  const size_t lo = size_t(position);
  return table[lo] + (table[lo + 1] - table[lo]) * (position - double(lo));
}

/* Tetrahedral interpolation in the lut's grid at x, y, z (grid units). */
void Tetrahedral(const Lut &lut, const double at[3], double out[3]) {
  const int g = lut.points;
  int base[3];
  double f[3];
  for (int i = 0; i < 3; ++i) {
    double v = at[i];
    if (v < 0) v = 0;
    if (v > g - 1) v = g - 1;
    base[i] = int(v);
    // The last grid point belongs to the cell before it: with 17 points, v = 16 gives base 15 and
    // fraction 1, keeping base + 1 inside the grid.
    if (base[i] >= g - 1) base[i] = g - 2;
    f[i] = v - base[i];
  }
  auto node = [&](int dx, int dy, int dz, int c) {
    const size_t idx = ((size_t(base[0] + dx) * g + size_t(base[1] + dy)) * g + size_t(base[2] + dz)) * 3;
    return lut.grid[idx + size_t(c)];
  };
  for (int c = 0; c < 3; ++c) {
    const double c000 = node(0, 0, 0, c), c111 = node(1, 1, 1, c);
    const double x = f[0], y = f[1], z = f[2];
    double v;
    // The order of the fractions picks one of six tetrahedra, walking from corner 000 to 111 along
    // the axis with the largest fraction first. Fractions 0.5, 0.25, 0 give 0.5 * c000 + 0.25 *
    // c100 + 0.25 * c110. On a tie the neighbouring formulas agree, so the order of the tests does
    // not change the value.
    if (x >= y && y >= z)
      v = c000 + (node(1, 0, 0, c) - c000) * x + (node(1, 1, 0, c) - node(1, 0, 0, c)) * y + (c111 - node(1, 1, 0, c)) * z;
    else if (x >= z && z >= y)
      v = c000 + (node(1, 0, 0, c) - c000) * x + (node(1, 0, 1, c) - node(1, 0, 0, c)) * z + (c111 - node(1, 0, 1, c)) * y;
    else if (z >= x && x >= y)
      v = c000 + (node(0, 0, 1, c) - c000) * z + (node(1, 0, 1, c) - node(0, 0, 1, c)) * x + (c111 - node(1, 0, 1, c)) * y;
    else if (y >= x && x >= z)
      v = c000 + (node(0, 1, 0, c) - c000) * y + (node(1, 1, 0, c) - node(0, 1, 0, c)) * x + (c111 - node(1, 1, 0, c)) * z;
    else if (y >= z && z >= x)
      v = c000 + (node(0, 1, 0, c) - c000) * y + (node(0, 1, 1, c) - node(0, 1, 0, c)) * z + (c111 - node(0, 1, 1, c)) * x;
    else
      v = c000 + (node(0, 0, 1, c) - c000) * z + (node(0, 1, 1, c) - node(0, 0, 1, c)) * y + (c111 - node(0, 1, 1, c)) * x;
    out[c] = v;
  }
}

// Decodes 16-bit Lab to XYZ relative to D50: 65280 is L = 100, and 32768 is a or b = 0.
void LabToXyz(const double v[3], double xyz[3]) {
  const double L = v[0] / 652.8, a = v[1] / 256 - 128, b = v[2] / 256 - 128;
  double t, Y;
  // Below L = 8 the cube law gives way to a straight line. The branches meet there: (24 / 116)^3
  // and 8 / 903.29 are both about 0.00886.
  if (L >= 8) {
    t = (L + 16) / 116;
    Y = t * t * t;
  } else {
    Y = L / 903.29;
    t = 7.787 * Y + 16.0 / 116;
  }
  auto f = [](double u) { return u > 0.206893 ? u * u * u : (u - 16.0 / 116) / 7.787; };
  xyz[0] = f(t + a / 500) * kD50[0];
  xyz[1] = Y * kD50[1];
  xyz[2] = f(t - b / 200) * kD50[2];
}

// Samples the whole path from device RGB to linear sRGB at each grid point, so that conversion
// needs one interpolation per pixel. The grid belongs to the profile, and Reset frees it.
bool BuildGrid(ColorProfile *p, const Lut &lut, bool lab, const double white[3]) {
  double adapt[3][3];
  if (!Adaptation(white, adapt)) return false;
  p->grid = new (std::nothrow) WORD[kGridBytes / sizeof(WORD)];
  if (!p->grid) return false;
  WORD *node = p->grid;
  // Red is the outer loop and blue the inner one; cpe_ConvertPixels relies on this order for its
  // axis steps.
  for (int r = 0; r < kGridPoints; ++r)
    for (int g = 0; g < kGridPoints; ++g)
      for (int b = 0; b < kGridPoints; ++b, node += 3) {
        const int k[3] = {r, g, b};
        double at[3], v[3], xyz[3];
        // Point 16 reads the last of the 256 input entries, and a table value of 65535 becomes the
        // lut's last grid position.
        for (int i = 0; i < 3; ++i)
          at[i] = Lookup(lut.input[i], k[i] * 255.0 / 16) / 65535.0 * (lut.points - 1);
        Tetrahedral(lut, at, v);
        for (int i = 0; i < 3; ++i) {
          double w = double(lround(v[i]));
          if (w < 0) w = 0;
          if (w > 65535) w = 65535;
          // Dividing by 16 turns 0..65535 into an index of the 4096 output entries; 65535 / 16 =
          // 4095.9 is held at the last entry by Lookup.
          v[i] = Lookup(lut.output[i], w / 16);
        }
        if (lab) {
          LabToXyz(v, xyz);
        } else {
          // In this encoding 32768 stands for 1.0.
          for (int i = 0; i < 3; ++i) xyz[i] = v[i] / 32768.0;
        }
        // Replaces the D50 white by the profile's own white, which is the one adapt expects. Y
        // needs no division because D50 has Y = 1.
        xyz[0] *= white[0] / kD50[0];
        xyz[1] *= white[1];
        xyz[2] *= white[2] / kD50[2];
        for (int i = 0; i < 3; ++i) {
          double o = (adapt[i][0] * xyz[0] + adapt[i][1] * xyz[1] + adapt[i][2] * xyz[2]) * 65535;
          // The negated test also turns NaN into 0 before the conversion to an integer.
          if (!(o >= 0)) o = 0;
          if (o > 65535) o = 65535;
          node[i] = WORD(lround(o));
        }
      }
  return true;
}

/* Reads count bytes at offset completely: false when a read yields nothing. */
bool ReadAll(const IccReader *r, size_t offset, BYTE *bytes, size_t count) {
  while (count) {
    const size_t n = r->read(r->context, offset, bytes, count);
    // Short reads are continued by the loop. A reader claiming more than was asked for is refused,
    // since count would wrap below zero.
    if (n == 0 || n > count) return false;
    offset += n;
    bytes += n;
    count -= n;
  }
  return true;
}

// Fills the profile from the file and sets the mode only once its data is complete. On failure the
// profile may be half filled; cpe_LoadIccFrom resets it.
int Load(ColorProfile *p, const IccReader *r) {
  BYTE header[132];
  if (!ReadAll(r, 0, header, sizeof header)) return kCpeReadFailed;
  if (Be32(header + 36) != Sig("acsp")) return kCpeNotAcsp;
  if (Be32(header + 16) != Sig("RGB ")) return kCpeWrongSpaces;
  const UINT32 pcs = Be32(header + 20), cls = Be32(header + 12);
  const bool lab = pcs == Sig("Lab ");
  if (!lab && pcs != Sig("XYZ ")) return kCpeUnusable;
  const bool scanner = cls == Sig("scnr");
  // A monitor profile must connect through XYZ; a scanner profile may use XYZ or Lab.
  if (!(cls == Sig("mntr") && !lab) && !scanner) return kCpeWrongSpaces;

  const uint64_t tags = Be32(header + 128);
  // In 64 bits, so the tag count cannot overflow; the whole table must lie inside the file before
  // the loop walks it.
  if (132 + tags * 12 > r->size) return kCpeUnusable;
  // The positions are used as indexes below: 0 the lut, 1 to 3 the curves, 4 to 6 the colorants, 7
  // the white point.
  static constexpr UINT32 kUsed[] = {Sig("A2B0"), Sig("rTRC"), Sig("gTRC"), Sig("bTRC"),
                                     Sig("rXYZ"), Sig("gXYZ"), Sig("bXYZ"), Sig("wtpt")};
  Tag data[8];
  bool present[8] = {};
  for (uint64_t i = 0; i < tags; ++i) {
    BYTE entry[12];
    if (!ReadAll(r, size_t(132 + i * 12), entry, sizeof entry)) return kCpeReadFailed;
    const UINT32 sig = Be32(entry);
    const uint64_t offset = Be32(entry + 4), size = Be32(entry + 8);
    int which = -1;
    for (int k = 0; k < 8; ++k)
      if (kUsed[k] == sig) which = k;
    if (which < 0 || (which == 0 && !scanner)) continue;
    // The sum is 64-bit and cannot wrap. The check also limits the allocation that follows to the
    // size of the source.
    if (offset + size > r->size || size < 8) return kCpeUnusable;
    data[which].assign(size_t(size), 0);
    if (!ReadAll(r, size_t(offset), data[which].data(), size_t(size))) return kCpeReadFailed;
    present[which] = true;
  }
  double white[3] = {};
  if (present[7] && !ReadXyz(data[7], white)) return kCpeUnusable;

  // Identity curves, which a lut profile keeps: its own input tables are already part of the grid.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) p->curves[c][i] = WORD(i * 257);
  // For a scanner the lut takes precedence over curves and colorants, and a malformed one fails
  // the load without trying them.
  if (scanner && present[0] && present[7]) {
    Lut lut;
    if (!ReadLut(data[0], &lut)) return kCpeUnusable;
    if (!BuildGrid(p, lut, lab, white)) return p->grid ? kCpeUnusable : kCpeNoMemory;
    p->mode = kProfileGrid;
    return kCpeOk;
  }
  if (present[1] && present[2] && present[3] && present[4] && present[5] && present[6] && present[7]) {
    double colorant[3][3];
    for (int c = 0; c < 3; ++c) {
      double xyz[3];
      if (!ReadXyz(data[4 + c], xyz) || !ReadCurve(data[1 + c], p->curves[c])) return kCpeUnusable;
      // Each colorant becomes a column, so a row holds the shares of red, green and blue in one
      // XYZ component.
      for (int row = 0; row < 3; ++row) colorant[row][c] = xyz[row];
    }
    for (int row = 0; row < 3; ++row) {
      // Scales each row to sum to the white's component, so that full red, green and blue together
      // give the profile's white. A row sum near zero cannot be scaled.
      const double sum = colorant[row][0] + colorant[row][1] + colorant[row][2];
      if (fabs(sum) < 1e-12) return kCpeUnusable;
      for (int c = 0; c < 3; ++c) colorant[row][c] *= white[row] / sum;
    }
    double adapt[3][3], m[3][3];
    if (!Adaptation(white, adapt)) return kCpeUnusable;
    // The adaptation acts after the colorants, taking linear device RGB straight to linear sRGB.
    Multiply(adapt, colorant, m);
    StoreMatrix(p, m);
    p->mode = kProfileMatrix;
    return kCpeOk;
  }
  return kCpeUnusable;
}

struct Memory {
  const BYTE *bytes;
  size_t size;
};
// Copies what is left at the offset, possibly less than count. The test at the end of the data
// also keeps the subtraction below from wrapping.
size_t ReadMemory(void *context, size_t offset, void *out, size_t count) {
  const Memory *m = static_cast<Memory *>(context);
  if (offset >= m->size) return 0;
  const size_t n = count < m->size - offset ? count : m->size - offset;
  memcpy(out, m->bytes + offset, n);
  return n;
}

size_t ReadHandle(void *context, size_t offset, void *out, size_t count) {
  const HANDLE h = *static_cast<HANDLE *>(context);
  // The offset is passed as a signed 32-bit number, so larger ones are refused. A failed seek
  // reads as 0 bytes, which ReadAll reports as failure.
  if (offset > 0x7FFFFFFF || SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN) != DWORD(offset)) return 0;
  DWORD got = 0;
  // A larger request is cut to this size, and ReadAll asks for the rest.
  const DWORD want = count > 0x10000000 ? 0x10000000 : DWORD(count);
  if (!ReadFile(h, out, want, &got, nullptr)) return 0;
  return got;
}

/* Tetrahedral interpolation of integer corners c[8][3] (index r*4+g*2+b)
 * with fractions in 1/4096; results >> 16, limited to 0..4095. */
inline void TetraInt(const INT32 *c0, const INT32 *c1, const INT32 *c2, const INT32 *c3, const INT32 *c4,
                     const INT32 *c5, const INT32 *c6, const INT32 *c7, int x, int y, int z, int out[3]) {
  // The weights add up to 4096, so eight corners of 65535 give 4096 * 65535 >> 16 = 4095. By the
  // index order c4 is one step in red, c2 in green and c1 in blue.
  for (int k = 0; k < 3; ++k) {
    int64_t v;
    if (x >= y && y >= z)
      v = int64_t(4096 - x) * c0[k] + int64_t(x - y) * c4[k] + int64_t(y - z) * c6[k] + int64_t(z) * c7[k];
    else if (x >= z && z >= y)
      v = int64_t(4096 - x) * c0[k] + int64_t(x - z) * c4[k] + int64_t(z - y) * c5[k] + int64_t(y) * c7[k];
    else if (z >= x && x >= y)
      v = int64_t(4096 - z) * c0[k] + int64_t(z - x) * c1[k] + int64_t(x - y) * c5[k] + int64_t(y) * c7[k];
    else if (y >= x && x >= z)
      v = int64_t(4096 - y) * c0[k] + int64_t(y - x) * c2[k] + int64_t(x - z) * c6[k] + int64_t(z) * c7[k];
    else if (y >= z && z >= x)
      v = int64_t(4096 - y) * c0[k] + int64_t(y - z) * c2[k] + int64_t(z - x) * c3[k] + int64_t(x) * c7[k];
    else
      v = int64_t(4096 - z) * c0[k] + int64_t(z - y) * c1[k] + int64_t(y - x) * c3[k] + int64_t(x) * c7[k];
    v >>= 16;
    out[k] = v < 0 ? 0 : v > 4095 ? 4095 : int(v);
  }
}

}  // namespace

int cpe_LoadIccFrom(ColorProfile *profile, const IccReader *reader) {
  if (!profile) return kCpeUnusable;
  // Done before the other checks, so that a failed load leaves a profile that copies pixels and
  // not the previous one.
  Reset(profile);
  if (!reader || !reader->read) return kCpeReadFailed;
  int r;
  // The tag buffers and tables are vectors and throw when memory runs out; the exception ends here
  // as an error code.
  try {
    r = Load(profile, reader);
  } catch (const std::bad_alloc &) {
    r = kCpeNoMemory;
  }
  if (r != kCpeOk) Reset(profile);
  return r;
}

int cpe_LoadIccMemory(ColorProfile *profile, const BYTE *bytes, size_t size) {
  // Null bytes count as an empty source, so the first read yields nothing and the load reports a
  // read failure.
  Memory m{bytes, bytes ? size : 0};
  const IccReader reader{&m, m.size, ReadMemory};
  return cpe_LoadIccFrom(profile, &reader);
}

int cpe_LoadIccProfile(ColorProfile *profile, const char *path) {
  if (!profile) return kCpeUnusable;
  Reset(profile);
  if (!path) return kCpeCannotOpen;
  /* Read-only, and a link on the path is not followed. */
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kCpeCannotOpen;
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // A file of 4 GB or more is treated as ending at 0x7FFFFFFF, the last offset ReadHandle accepts.
  const IccReader reader{&h, high ? 0x7FFFFFFF : low, ReadHandle};
  int r = cpe_LoadIccFrom(profile, &reader);
  // A failed close discards a profile that had loaded; an earlier error keeps its own code.
  if (!CloseHandle(h) && r == kCpeOk) {
    Reset(profile);
    r = kCpeCloseFailed;
  }
  return r;
}

int cpe_BuildMonitorProfile(ColorProfile *p, int kelvin, int gammaCode) {
  if (!p) return -1;
  // Unknown temperatures or gamma codes therefore leave a copying profile as well.
  Reset(p);
  const MonitorWhite *white = nullptr;
  for (const MonitorWhite &w : kMonitorWhites)
    if (w.kelvin == kelvin) white = &w;
  bool gammaKnown = false;
  for (int g : kGammaCodes) gammaKnown |= g == gammaCode;
  if (!white || !gammaKnown) return -1;
  const double gamma = gammaCode / 10.0;
  for (int i = 0; i < 256; ++i) {
    const WORD v = WORD(lround(65535 * pow(i / 255.0, gamma)));
    p->curves[0][i] = p->curves[1][i] = p->curves[2][i] = v;
  }
  double m[3][3];
  // No adaptation takes place here, so whites other than 6500 keep their tint: at 5000 full RGB
  // comes out with a blue of about 0.73.
  Multiply(kXyzToSrgb, white->rgbToXyz, m);
  StoreMatrix(p, m);
  p->mode = kProfileMatrix;
  // Without a correction that tint would colour the paper white. The cube where the three channels
  // exceed 0xEFFF is therefore blended from the matrix results at its corners to full white.
  if (kelvin != 6500) {
    p->nearWhiteOn = 1;
    // Bits 4, 2 and 1 of the corner choose the high end of red, green and blue, the index order
    // TetraInt expects. Corner 7 is set to white whatever the matrix gives.
    for (int corner = 0; corner < 8; ++corner) {
      const int64_t c[3] = {(corner & 4) ? 0xFFFF : 0xEFFF, (corner & 2) ? 0xFFFF : 0xEFFF,
                            (corner & 1) ? 0xFFFF : 0xEFFF};
      for (int k = 0; k < 3; ++k) {
        int64_t v = (int64_t(p->matrix[k * 3]) * c[0] + int64_t(p->matrix[k * 3 + 1]) * c[1] +
                     int64_t(p->matrix[k * 3 + 2]) * c[2]) >> 16;
        if (corner == 7) v = 0xFFFF;
        p->nearWhite[corner * 3 + k] = INT32(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
      }
    }
  }
  return 0;
}

void cpe_FreeProfile(ColorProfile *p) {
  if (p) Reset(p);
}

void cpe_ConvertPixels(const ColorProfile *p, const BYTE *source, BYTE *target, size_t count) {
  if (!source || !target) return;
  // Grid mode without a grid is treated as a copy.
  if (!p || p->mode == kProfileCopy || (p->mode == kProfileGrid && !p->grid)) {
    if (source != target) memmove(target, source, count * 3);
    return;
  }
  const BYTE *srgb = Srgb().entry;
  for (size_t i = 0; i < count; ++i, source += 3, target += 3) {
    // Pixels are stored blue, green, red, while curve 0 is red. All three bytes are read before
    // the target is written, so converting in place works.
    const int c = p->curves[0][source[2]], d = p->curves[1][source[1]], e = p->curves[2][source[0]];
    int out[3];
    if (p->mode == kProfileGrid) {
      /* The tetrahedron of the cell by the order of the fractions: its
       * four corners from the cell's origin, one axis step at a time. */
      const int x = c & 0xFFF, y = d & 0xFFF, z = e & 0xFFF;
      constexpr size_t kR = size_t(kGridPoints) * kGridPoints * 3, kG = size_t(kGridPoints) * 3, kB = 3;
      // The top four bits choose the cell and the low twelve the place in it: 65535 is cell 15
      // with fraction 4095, so the far corner is grid point 16.
      const WORD *c0 = p->grid + size_t(c >> 12) * kR + size_t(d >> 12) * kG + size_t(e >> 12) * kB;
      size_t s1, s2;
      int f0, f1, f2;
      // Sorts the fractions into f0 >= f1 >= f2; s1 is the step along the axis of the largest, s2
      // adds the second. Only four corners are then read, with weights that add up to 4096.
      if (x >= y) {
        if (y >= z) s1 = kR, s2 = kR + kG, f0 = x, f1 = y, f2 = z;
        else if (x >= z) s1 = kR, s2 = kR + kB, f0 = x, f1 = z, f2 = y;
        else s1 = kB, s2 = kR + kB, f0 = z, f1 = x, f2 = y;
      } else {
        if (x >= z) s1 = kG, s2 = kR + kG, f0 = y, f1 = x, f2 = z;
        else if (y >= z) s1 = kG, s2 = kG + kB, f0 = y, f1 = z, f2 = x;
        else s1 = kB, s2 = kG + kB, f0 = z, f1 = y, f2 = x;
      }
      const WORD *c1 = c0 + s1, *c2 = c0 + s2, *c3 = c0 + kR + kG + kB;
      for (int k = 0; k < 3; ++k) {
        /* At most 65535 x 4096: inside 32 bits. */
        const INT32 v = ((4096 - f0) * INT32(c0[k]) + (f0 - f1) * INT32(c1[k]) + (f1 - f2) * INT32(c2[k]) +
                         f2 * INT32(c3[k])) >> 16;
        out[k] = v < 0 ? 0 : v > 4095 ? 4095 : v;
      }
    } else if (p->nearWhiteOn && c > 0xEFFF && d > 0xEFFF && e > 0xEFFF) {
      const INT32 *w = p->nearWhite;
      // The low twelve bits run from 0 at 0xF000 to 4095 at 0xFFFF, the position between the
      // cube's two ends.
      TetraInt(w, w + 3, w + 6, w + 9, w + 12, w + 15, w + 18, w + 21, c & 0xFFF, d & 0xFFF, e & 0xFFF, out);
    } else {
      for (int k = 0; k < 3; ++k) {
        /* 64-bit: profile matrices are arbitrary. */
        const int64_t v = (int64_t(p->matrix[k * 3] / 4) * c + int64_t(p->matrix[k * 3 + 1] / 4) * d +
                           int64_t(p->matrix[k * 3 + 2] / 4) * e) / (int64_t(1) << 18);
        // The divisor 2^18 makes up for the matrix being divided by 4: a factor of 1.0 gives 16384
        // * 65535 / 262144, cut to 4095. Colours outside sRGB are held at the limits.
        out[k] = v < 0 ? 0 : v > 4095 ? 4095 : int(v);
      }
    }
    target[0] = srgb[out[2]];
    target[1] = srgb[out[1]];
    target[2] = srgb[out[0]];
  }
}

void cpe_BuildGrayAdjust(GrayAdjust *a, int brightness, int contrast) {
  if (!a) return;
  brightness = brightness < -100 ? -100 : brightness > 100 ? 100 : brightness;
  contrast = contrast < -100 ? -100 : contrast > 100 ? 100 : contrast;
  // Contrast turns the line about white: at 100 the scale is 1.3 and the offset -76.5, so 255
  // stays 255 while dark levels fall. Brightness shifts all levels by up to 50.
  const double scale = 1 + 0.003 * contrast, offset = 0.5 * brightness + (1 - scale) * 255;
  a->scale = INT32(lround(scale * 65536));
  a->offset = INT32(lround(offset * 65536));
}

void cpe_ApplyGrayAdjust(const GrayAdjust *a, const BYTE *source, BYTE *target, size_t count) {
  if (!source || !target) return;
  if (!a) {
    if (source != target) memmove(target, source, count);
    return;
  }
  // Only whole levels of the offset are kept, its fraction being cut towards zero.
  const int64_t offset = a->offset / 65536, scale = a->scale / 4;
  for (size_t i = 0; i < count; ++i) {
    // With scale 1.0, level 128 gives 128 * 257 * 16384 / 2^22 = 128.5, cut back to 128, so a
    // neutral setting changes nothing.
    const int64_t v = offset + (int64_t(source[i]) * 257 * scale) / (int64_t(1) << 22);
    target[i] = BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void cpe_InvertGray(const BYTE *source, BYTE *target, size_t width, size_t rows) {
  if (!source || !target) return;
  // Each byte depends only on its own source byte, so source and target may be the same buffer.
  for (size_t i = 0; i < width * rows; ++i) target[i] = BYTE(255 - source[i]);
}

void cpe_ForceBlack(const BYTE *source, BYTE *target, size_t width, size_t rows) {
  if (!source || !target) return;
  for (size_t i = 0; i < width * rows; ++i, source += 3, target += 3) {
    // Only pure white stays white; even 254, 255, 255 becomes black. The test is finished before
    // the target is written, which permits working in place.
    const bool white = source[0] == 255 && source[1] == 255 && source[2] == 255;
    target[0] = target[1] = target[2] = white ? 255 : 0;
  }
}

}  // namespace pdrv
