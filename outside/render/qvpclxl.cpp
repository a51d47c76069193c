/*
 * qvpclxl.cpp - the PCL XL form of the stand-in back end and its reader
 * (qvpclxl.h).  The reader trusts nothing: every value and every block of
 * image data is checked against what remains, every operator against the
 * attributes the subset gives it and the order it comes in.
 */
#include "qvpclxl.h"

#include <string.h>

#include <map>

namespace qvpclxl {

namespace {

/* Data type tags. */
constexpr uint8_t kUbyte = 0xC0, kUint16 = 0xC1, kUint32 = 0xC2, kReal32 = 0xC5;
constexpr uint8_t kUint16Xy = 0xD1, kSint16Xy = 0xD3, kReal32Xy = 0xD5;
constexpr uint8_t kAttrUbyte = 0xF8; /* an attribute id of one byte follows */
constexpr uint8_t kDataLength = 0xFA; /* embedded data: uint32 length, bytes */
/* Operators. */
constexpr uint8_t kBeginSession = 0x41, kEndSession = 0x42, kBeginPage = 0x43, kEndPage = 0x44;
constexpr uint8_t kOpenDataSource = 0x48, kCloseDataSource = 0x49, kSetColorSpace = 0x6A, kSetCursor = 0x6B;
constexpr uint8_t kBeginImage = 0xB0, kReadImage = 0xB1, kEndImage = 0xB2;
/* Attribute ids. */
constexpr uint8_t kColorSpace = 3, kOrientation = 40, kCustomMediaSize = 47, kCustomMediaSizeUnits = 48;
constexpr uint8_t kPageCopies = 49, kPoint = 76, kColorDepth = 98, kBlockHeight = 99, kColorMapping = 100;
constexpr uint8_t kCompressMode = 101, kDestinationSize = 103, kSourceHeight = 107, kSourceWidth = 108;
constexpr uint8_t kStartLine = 109, kDataOrg = 130, kMeasure = 134, kSourceType = 136, kUnitsPerMeasure = 137;
constexpr uint8_t kErrorReport = 143;
/* Enumerations. */
constexpr uint8_t eInch = 0, eBackChAndErrPage = 3, eDefaultDataSource = 0, eBinaryLowByteFirst = 1;
constexpr uint8_t eGray = 1, eRGB = 2, eDirectPixel = 0, e8Bit = 2, eNoCompression = 0, eRLECompression = 1;
constexpr uint8_t ePortraitOrientation = 0;

/* The writer. */
struct Out {
  std::vector<uint8_t> o;
  void U16(uint16_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); }
  void U32(uint32_t v) {
    // Low byte first, the order that EncodeSessionStart declares through eBinaryLowByteFirst and
    // that Reader::Get assembles again.
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
  }
  void Real(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    U32(v);
  }
  // An attribute id follows its value, so the typed helpers below push tag, value and then this.
  // Uint16Xy(600, 600, kUnitsPerMeasure) gives D1 58 02 58 02 F8 89.
  void Attr(uint8_t id) { o.push_back(kAttrUbyte), o.push_back(id); }
  void Ubyte(uint8_t v, uint8_t id) { o.push_back(kUbyte), o.push_back(v), Attr(id); }
  void Uint16(uint16_t v, uint8_t id) { o.push_back(kUint16), U16(v), Attr(id); }
  void Uint16Xy(uint16_t x, uint16_t y, uint8_t id) { o.push_back(kUint16Xy), U16(x), U16(y), Attr(id); }
  void Sint16Xy(int16_t x, int16_t y, uint8_t id) {
    o.push_back(kSint16Xy), U16(uint16_t(x)), U16(uint16_t(y)), Attr(id);
  }
  void Real32Xy(float x, float y, uint8_t id) { o.push_back(kReal32Xy), Real(x), Real(y), Attr(id); }
  void Op(uint8_t op) { o.push_back(op); }
  // Embedded data carries no attribute id. It has to come straight after the ReadImage operator,
  // where DecodeSession looks for it.
  void Data(const std::vector<uint8_t> &d) {
    o.push_back(kDataLength), U32(uint32_t(d.size()));
    o.insert(o.end(), d.begin(), d.end());
  }
};

/* PackBits of one row. */
void PackBits(const uint8_t *p, size_t n, std::vector<uint8_t> *out) {
  // Each turn writes one packet, either a repeat or a literal, and moves i past the bytes it
  // covers. The bytes 7 8 9 9 9 become 1 7 8 (two literals) and 254 9 (three nines).
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (run < 128 && i + run < n && p[i + run] == p[i]) ++run;
    if (run >= 2) {
      // A run of 2 to 128 gives a control byte from 255 down to 129, so 128, which the reader
      // skips, is not produced. A run of 5 is written as 252, and 257 - 252 gives 5 again.
      out->push_back(uint8_t(257 - run));
      out->push_back(p[i]);
      i += run;
      continue;
    }
    // p[i] is known to differ from its successor or to be the last byte, so it starts a literal.
    // The literal grows until 128 bytes, the row's end, or a position where two equal bytes begin,
    // which the next turn writes as a run.
    size_t lit = 1;
    while (lit < 128 && i + lit < n && !(i + lit + 1 < n && p[i + lit] == p[i + lit + 1])) ++lit;
    out->push_back(uint8_t(lit - 1));
    out->insert(out->end(), p + i, p + i + lit);
    i += lit;
  }
}

/* A value read for an attribute. */
struct Value {
  uint8_t type = 0;
  // A double holds every uint32 and real32 exactly, so one type serves all tags. For a single
  // value the second element stays 0.
  double v[2] = {0, 0};
};

/* The bounded reader. */
struct Reader {
  const std::vector<uint8_t> &b;
  size_t at;
  std::string *error;
  // Always answers false, so that a caller can report and leave in one statement; a null error
  // just drops the text.
  bool Fail(const char *what, size_t where) {
    if (error) *error = std::string(what) + " at offset " + std::to_string(where);
    return false;
  }
  // The subtraction is unsigned and relies on at never passing b.size(). Comparing what is left
  // with n also avoids the overflow that at + n could have.
  bool Has(size_t n) const { return b.size() - at >= n; }
  // Does no bounds check itself: the caller must have asked Has for these bytes first. Takes at
  // most 4, the width of the result.
  uint32_t Get(size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    at += bytes;
    return v;
  }
  double Real() {
    const uint32_t u = Get(4);
    float f;
    memcpy(&f, &u, 4);
    return f;
  }
  /* Reads attributes up to the next operator: its tag in *op, where it
   * stood in *opAt. */
  bool Next(std::map<uint8_t, Value> *attrs, uint8_t *op, size_t *opAt) {
    // Attributes belong to the one operator that follows them, so nothing may carry over from the
    // operator before.
    attrs->clear();
    for (;;) {
      if (!Has(1)) return Fail("stream ends inside the session", at);
      const size_t start = at;
      const uint8_t tag = b[at];
      Value v;
      v.type = tag;
      size_t need = 0, count = 1;
      switch (tag) {
        case kUbyte: need = 1; break;
        case kUint16: need = 2; break;
        case kUint32: case kReal32: need = 4; break;
        case kUint16Xy: case kSint16Xy: need = 2, count = 2; break;
        case kReal32Xy: need = 4, count = 2; break;
        default:
          // Every tag below 0xC0 is handed back as an operator, known or not, and DecodeSession
          // refuses the ones it does not expect. A stray attribute id or data length tag is above
          // that limit and fails here.
          if (tag >= 0xC0) return Fail("value or tag outside the subset", start);
          *op = tag;
          *opAt = start;
          ++at;
          return true;
      }
      ++at;
      // The 2 is for the kAttrUbyte tag and the id after the value. A real32 pair thus needs 4 * 2
      // + 2 = 10 bytes, and one check covers all the reads below.
      if (!Has(need * count + 2)) return Fail("short attribute", start);
      for (size_t i = 0; i < count; ++i) {
        if (tag == kReal32 || tag == kReal32Xy) v.v[i] = Real();
        else if (tag == kSint16Xy) v.v[i] = int16_t(Get(2));
        else v.v[i] = Get(need);
      }
      if (b[at] != kAttrUbyte) return Fail("value without its attribute", at);
      const uint8_t id = b[at + 1];
      at += 2;
      if (!attrs->emplace(id, v).second) return Fail("attribute given twice", start);
    }
  }
};

/* The operator's attributes must be exactly `ids`, each of its type. */
bool Exactly(const std::map<uint8_t, Value> &attrs, std::initializer_list<std::pair<uint8_t, uint8_t>> ids) {
  // Equal counts, together with finding each id below, rule out extra attributes; this holds as
  // long as ids names no id twice.
  if (attrs.size() != ids.size()) return false;
  for (const auto &[id, type] : ids) {
    const auto it = attrs.find(id);
    if (it == attrs.end() || it->second.type != type) return false;
  }
  return true;
}
// at() throws for a missing id, so this may be called only after Exactly has accepted the
// attributes. The conditions in DecodeSession put Exactly first and let || stop there.
double A(const std::map<uint8_t, Value> &attrs, uint8_t id, int i = 0) { return attrs.at(id).v[i]; }

}  // namespace

std::vector<uint8_t> EncodeSessionStart(uint16_t xDpi, uint16_t yDpi) {
  Out w;
  w.Uint16Xy(xDpi, yDpi, kUnitsPerMeasure);
  w.Ubyte(eInch, kMeasure);
  w.Ubyte(eBackChAndErrPage, kErrorReport);
  w.Op(kBeginSession);
  w.Ubyte(eDefaultDataSource, kSourceType);
  w.Ubyte(eBinaryLowByteFirst, kDataOrg);
  w.Op(kOpenDataSource);
  return w.o;
}

std::vector<uint8_t> EncodeSessionEnd() {
  Out w;
  w.Op(kCloseDataSource);
  w.Op(kEndSession);
  return w.o;
}

std::vector<uint8_t> EncodePage(const qvraster::Page &page, uint8_t coding) {
  Out w;
  const bool gray = page.kind != qvraster::kKindRgb;
  w.Ubyte(ePortraitOrientation, kOrientation);
  // The media size is in inches: 5100 pixels at 600 dpi give 8.5. A resolution of 0 counts as 1 to
  // keep the division defined.
  w.Real32Xy(float(page.width) / float(page.xDpi ? page.xDpi : 1), float(page.height) / float(page.yDpi ? page.yDpi : 1),
             kCustomMediaSize);
  w.Ubyte(eInch, kCustomMediaSizeUnits);
  w.Op(kBeginPage);
  w.Ubyte(gray ? eGray : eRGB, kColorSpace);
  w.Op(kSetColorSpace);
  w.Sint16Xy(0, 0, kPoint);
  w.Op(kSetCursor);
  w.Ubyte(eDirectPixel, kColorMapping);
  w.Ubyte(e8Bit, kColorDepth);
  w.Uint16(uint16_t(page.width), kSourceWidth);
  w.Uint16(uint16_t(page.height), kSourceHeight);
  w.Uint16Xy(uint16_t(page.width), uint16_t(page.height), kDestinationSize);
  w.Op(kBeginImage);
  // Rows go out padded to a multiple of 4 bytes. Five RGB pixels take 15 bytes, and (15 + 3) / 4 *
  // 4 makes 16; DecodeSession computes the same figure.
  const size_t row = size_t(page.width) * page.Bytes(), padded = (row + 3) / 4 * 4;
  // Shared by all rows. The copy below writes just the first row bytes, so the padding keeps its
  // zeros.
  std::vector<uint8_t> line(padded, 0);
  for (uint32_t y = 0; y < page.height; y += qvraster::kBandRows) {
    const uint32_t rows = page.height - y < qvraster::kBandRows ? page.height - y : qvraster::kBandRows;
    std::vector<uint8_t> band;
    for (uint32_t k = 0; k < rows; ++k) {
      const uint8_t *p = page.pixels.data() + size_t(y + k) * row;
      // Ink gray turns into luminance here: ink 0 becomes 255, white. DecodeSession applies the
      // same subtraction to get the ink back.
      for (size_t i = 0; i < row; ++i) line[i] = gray ? uint8_t(255 - p[i]) : p[i];
      if (coding == 0) band.insert(band.end(), line.begin(), line.end());
      else PackBits(line.data(), padded, &band);
    }
    w.Uint16(uint16_t(y), kStartLine);
    w.Uint16(uint16_t(rows), kBlockHeight);
    w.Ubyte(coding == 0 ? eNoCompression : eRLECompression, kCompressMode);
    w.Op(kReadImage);
    w.Data(band);
  }
  w.Op(kEndImage);
  w.Uint16(1, kPageCopies);
  w.Op(kEndPage);
  return w.o;
}

// Looks at one byte and checks nothing more. qvraster::Decode uses it to tell a session from a
// stream line that is mere data; once this says true, a malformed session is an error there.
bool StartsSession(const std::vector<uint8_t> &bytes, size_t at) { return at < bytes.size() && bytes[at] == kUint16Xy; }

// Walks the fixed operator order, with one Next call per operator followed by a check of that
// operator and its attributes. *at moves only on success, whereas pages completed before a later
// error stay in *pages.
bool DecodeSession(const std::vector<uint8_t> &bytes, size_t *at, std::vector<qvraster::Page> *pages,
                   std::string *error) {
  Reader r{bytes, *at, error};
  std::map<uint8_t, Value> a;
  uint8_t op = 0;
  size_t opAt = 0;
  if (!r.Next(&a, &op, &opAt)) return false;
  if (op != kBeginSession || !Exactly(a, {{kUnitsPerMeasure, kUint16Xy}, {kMeasure, kUbyte}, {kErrorReport, kUbyte}}) ||
      A(a, kMeasure) != eInch || A(a, kUnitsPerMeasure) < 1 || A(a, kUnitsPerMeasure, 1) < 1)
    return r.Fail("not a session of the subset", opAt);
  const uint16_t xDpi = uint16_t(A(a, kUnitsPerMeasure)), yDpi = uint16_t(A(a, kUnitsPerMeasure, 1));
  if (!r.Next(&a, &op, &opAt)) return false;
  if (op != kOpenDataSource || !Exactly(a, {{kSourceType, kUbyte}, {kDataOrg, kUbyte}}) ||
      A(a, kSourceType) != eDefaultDataSource || A(a, kDataOrg) != eBinaryLowByteFirst)
    return r.Fail("not the data source of the subset", opAt);
  for (;;) {
    if (!r.Next(&a, &op, &opAt)) return false;
    // Between pages either the data source closes or another page begins, so a session without
    // pages is accepted too.
    if (op == kCloseDataSource && a.empty()) {
      if (!r.Next(&a, &op, &opAt)) return false;
      if (op != kEndSession || !a.empty()) return r.Fail("no session end", opAt);
      *at = r.at;
      return true;
    }
    if (op != kBeginPage ||
        !Exactly(a, {{kOrientation, kUbyte}, {kCustomMediaSize, kReal32Xy}, {kCustomMediaSizeUnits, kUbyte}}) ||
        A(a, kOrientation) != ePortraitOrientation || A(a, kCustomMediaSizeUnits) != eInch)
      return r.Fail("not a page of the subset", opAt);
    if (!r.Next(&a, &op, &opAt)) return false;
    if (op != kSetColorSpace || !Exactly(a, {{kColorSpace, kUbyte}}) ||
        (A(a, kColorSpace) != eGray && A(a, kColorSpace) != eRGB))
      return r.Fail("not a colour space of the subset", opAt);
    qvraster::Page p;
    p.kind = A(a, kColorSpace) == eGray ? qvraster::kKindGray : qvraster::kKindRgb;
    // The resolution comes from the session's units. The page's media size is checked for its type
    // but its value is not used.
    p.xDpi = xDpi, p.yDpi = yDpi;
    if (!r.Next(&a, &op, &opAt)) return false;
    if (op != kSetCursor || !Exactly(a, {{kPoint, kSint16Xy}}) || A(a, kPoint) != 0 || A(a, kPoint, 1) != 0)
      return r.Fail("not the page's origin", opAt);
    if (!r.Next(&a, &op, &opAt)) return false;
    if (op != kBeginImage ||
        !Exactly(a, {{kColorMapping, kUbyte}, {kColorDepth, kUbyte}, {kSourceWidth, kUint16}, {kSourceHeight, kUint16},
                     {kDestinationSize, kUint16Xy}}) ||
        A(a, kColorMapping) != eDirectPixel || A(a, kColorDepth) != e8Bit || A(a, kSourceWidth) < 1 ||
        A(a, kSourceHeight) < 1 || A(a, kDestinationSize) != A(a, kSourceWidth) ||
        A(a, kDestinationSize, 1) != A(a, kSourceHeight))
      return r.Fail("not a page image of the subset", opAt);
    p.width = uint32_t(A(a, kSourceWidth));
    p.height = uint32_t(A(a, kSourceHeight));
    // Checked before the pixels are allocated, and in 64 bits: two sides of 65535 with 3 bytes a
    // pixel come to about 12.9 billion, beyond 32 bits.
    if (uint64_t(p.width) * p.height * p.Bytes() > (uint64_t(1) << 30)) return r.Fail("page too large", opAt);
    const size_t row = size_t(p.width) * p.Bytes(), padded = (row + 3) / 4 * 4;
    p.pixels.assign(row * p.height, 0);
    // The rows filled so far, and so the StartLine the next band must have.
    uint32_t nextRow = 0;
    for (;;) {
      if (!r.Next(&a, &op, &opAt)) return false;
      if (op == kEndImage && a.empty()) break;
      if (op != kReadImage || !Exactly(a, {{kStartLine, kUint16}, {kBlockHeight, kUint16}, {kCompressMode, kUbyte}}) ||
          (A(a, kCompressMode) != eNoCompression && A(a, kCompressMode) != eRLECompression))
        return r.Fail("not an image band of the subset", opAt);
      const uint32_t first = uint32_t(A(a, kStartLine)), rows = uint32_t(A(a, kBlockHeight));
      // Bands must join without gap or overlap and hold at least one row. Staying within p.height
      // also keeps the row copy below inside p.pixels.
      if (first != nextRow || rows == 0 || uint64_t(first) + rows > p.height) return r.Fail("band out of order", opAt);
      const size_t dataAt = r.at;
      // Five bytes are the kDataLength tag and its uint32 length.
      if (!r.Has(5) || bytes[r.at] != kDataLength) return r.Fail("band without its data", dataAt);
      ++r.at;
      const uint32_t n = r.Get(4);
      if (!r.Has(n)) return r.Fail("band beyond the stream", dataAt);
      const uint8_t *src = &bytes[r.at];
      const size_t want = size_t(rows) * padded;
      std::vector<uint8_t> band;
      if (A(a, kCompressMode) == eNoCompression) {
        if (n != want) return r.Fail("band size", dataAt);
        band.assign(src, src + n);
      } else {
        band.reserve(want);
        for (size_t i = 0; i < n;) {
          const uint8_t c = src[i++];
          // 128 is PackBits' no-operation: it has no data and adds no bytes.
          if (c == 128) continue;
          const size_t k = c < 128 ? size_t(c) + 1 : 257 - size_t(c);
          // i already stands after the control byte. A literal needs k bytes from there, a repeat
          // one, and neither may grow the band past want. The offset reported is that of the
          // control byte, since r.at still marks the start of the data.
          if ((c < 128 ? i + k > n : i + 1 > n) || band.size() + k > want) return r.Fail("bad run", r.at + i - 1);
          if (c < 128) band.insert(band.end(), src + i, src + i + k), i += k;
          else band.insert(band.end(), k, src[i]), i += 1;
        }
        // Only the band's total is compared, so a run that crosses from one row into the next is
        // accepted, although EncodePage packs each row separately.
        if (band.size() != want) return r.Fail("band size", dataAt);
      }
      for (uint32_t k = 0; k < rows; ++k) {
        // Steps by row in the page but by padded in the band, which drops the padding bytes.
        uint8_t *dst = p.pixels.data() + size_t(first + k) * row;
        const uint8_t *line = band.data() + size_t(k) * padded;
        for (size_t i = 0; i < row; ++i) dst[i] = p.kind == qvraster::kKindGray ? uint8_t(255 - line[i]) : line[i];
      }
      r.at += n;
      nextRow = first + rows;
    }
    // EndImage is accepted after any band, so whether the bands reached the last row is settled
    // here.
    if (nextRow != p.height) return r.Fail("missing rows", opAt);
    if (!r.Next(&a, &op, &opAt)) return false;
    if (op != kEndPage || !Exactly(a, {{kPageCopies, kUint16}})) return r.Fail("no page end", opAt);
    // A page is added only when its EndPage has been read, so *pages never receives a partial one.
    pages->push_back(std::move(p));
  }
}

}  // namespace qvpclxl
