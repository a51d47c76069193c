/*
 * qvraster.cpp - encoder and decoder of the stand-in back end's raster
 * form (qvraster.h); the stream's PCL XL sessions are read by qvpclxl.  The decoder trusts nothing: every length is checked
 * against what remains, every page against its own size and checksum.
 */
#include "qvraster.h"

#include "qvpclxl.h"

#include <string.h>

namespace qvraster {

namespace {

void Put32(std::vector<uint8_t> &o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &o, uint16_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void PutTag(std::vector<uint8_t> &o, const char *tag) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(tag[i]));
}

/* A bounded reader over the stream. */
struct Reader {
  const std::vector<uint8_t> &b;
  size_t at;
  bool Has(size_t n) const { return b.size() - at >= n; }
  uint32_t U32() {
    uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    at += 4;
    return v;
  }
  uint16_t U16() {
    uint16_t v = uint16_t(b[at] | b[at + 1] << 8);
    at += 2;
    return v;
  }
  bool Tag(const char *t) const { return Has(4) && memcmp(&b[at], t, 4) == 0; }
};

bool Fail(std::string *error, const char *what, size_t at) {
  if (error) *error = std::string(what) + " at offset " + std::to_string(at);
  return false;
}

/* The first occurrence of `tag` (n bytes) from `from`; the stream's size
 * when none. */
size_t Find(const std::vector<uint8_t> &b, size_t from, const char *tag, size_t n) {
  for (size_t i = from; i + n <= b.size(); ++i)
    if (memcmp(&b[i], tag, n) == 0) return i;
  return b.size();
}

/* One page record at r.at (its tag checked by the caller). */
bool DecodePage(Reader &r, Page *out, std::string *error) {
  const std::vector<uint8_t> &bytes = r.b;
  const size_t start = r.at;
  if (!r.Has(4 + 14)) return Fail(error, "short page record", start);
  r.at += 4;
  Page p;
  p.width = r.U32();
  p.height = r.U32();
  p.xDpi = r.U16();
  p.yDpi = r.U16();
  p.kind = bytes[r.at++];
  const uint8_t coding = bytes[r.at++];
  if (p.kind != kKindGray && p.kind != kKindRgb) return Fail(error, "unknown pixel kind", start + 16);
  if (coding > 1) return Fail(error, "unknown coding", start + 17);
  const uint64_t total = uint64_t(p.width) * p.height * p.Bytes();
  if (total > (uint64_t(1) << 30)) return Fail(error, "page too large", start);
  p.pixels.assign(size_t(total), 0);
  const size_t row = size_t(p.width) * p.Bytes();
  uint32_t nextRow = 0;
  while (r.Tag("QVRB")) {
    const size_t band = r.at;
    if (!r.Has(16)) return Fail(error, "short band", band);
    r.at += 4;
    const uint32_t first = r.U32(), rows = r.U32(), count = r.U32();
    if (first != nextRow || rows == 0 || uint64_t(first) + rows > p.height) return Fail(error, "band out of order", band);
    if (!r.Has(count)) return Fail(error, "band beyond the stream", band);
    uint8_t *dst = p.pixels.data() + size_t(first) * row;
    const size_t want = size_t(rows) * row;
    if (coding == 0) {
      if (count != want) return Fail(error, "band size", band);
      memcpy(dst, &bytes[r.at], want);
    } else {
      size_t got = 0;
      for (size_t i = 0; i < count;) {
        const size_t run = bytes[r.at + i];
        if (run == 0 || i + 1 + p.Bytes() > count || got + run * p.Bytes() > want)
          return Fail(error, "bad run", r.at + i);
        for (size_t k = 0; k < run; ++k, got += p.Bytes()) memcpy(dst + got, &bytes[r.at + i + 1], p.Bytes());
        i += 1 + p.Bytes();
      }
      if (got != want) return Fail(error, "band size", band);
    }
    r.at += count;
    nextRow = first + rows;
  }
  if (nextRow != p.height) return Fail(error, "missing rows", r.at);
  if (!r.Tag("QVRE") || !r.Has(8)) return Fail(error, "no end record", r.at);
  r.at += 4;
  if (r.U32() != Checksum(p.pixels.data(), p.pixels.size())) return Fail(error, "checksum", r.at - 4);
  *out = std::move(p);
  return true;
}

}  // namespace

uint32_t Checksum(const uint8_t *p, size_t n, uint32_t hash) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}

std::vector<uint8_t> EncodePage(const Page &page, uint8_t coding) {
  std::vector<uint8_t> o;
  PutTag(o, "QVRP");
  Put32(o, page.width);
  Put32(o, page.height);
  Put16(o, page.xDpi);
  Put16(o, page.yDpi);
  o.push_back(page.kind);
  o.push_back(coding);
  const size_t px = page.Bytes(), row = size_t(page.width) * px;
  /* Pixels compared inline (1 or 3 bytes), one band buffer for all. */
  auto same = [px](const uint8_t *a, const uint8_t *b) {
    return a[0] == b[0] && (px == 1 || (a[1] == b[1] && a[2] == b[2]));
  };
  std::vector<uint8_t> band;
  for (uint32_t y = 0; y < page.height; y += kBandRows) {
    const uint32_t rows = page.height - y < kBandRows ? page.height - y : kBandRows;
    const uint8_t *p = page.pixels.data() + size_t(y) * row;
    const size_t n = size_t(rows) * row;
    band.clear();
    if (coding == 0) {
      band.assign(p, p + n);
    } else {
      for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (run < 255 && i + (run + 1) * px <= n && same(p + i, p + i + run * px)) ++run;
        band.push_back(uint8_t(run));
        band.insert(band.end(), p + i, p + i + px);
        i += run * px;
      }
    }
    PutTag(o, "QVRB");
    Put32(o, y);
    Put32(o, rows);
    Put32(o, uint32_t(band.size()));
    o.insert(o.end(), band.begin(), band.end());
  }
  PutTag(o, "QVRE");
  Put32(o, Checksum(page.pixels.data(), page.pixels.size()));
  return o;
}

bool Decode(const std::vector<uint8_t> &bytes, Stream *out, std::string *error) {
  *out = Stream{};
  Reader r{bytes, 0};
  const size_t lineLength = strlen(qvpclxl::kStreamLine);
  size_t runStart = 0, scan = 0;
  auto flush = [&](size_t end) {
    if (end > runStart) out->data.emplace_back(bytes.begin() + long(runStart), bytes.begin() + long(end));
  };
  for (;;) {
    const size_t page = Find(bytes, scan, "QVRP", 4), line = Find(bytes, scan, qvpclxl::kStreamLine, lineLength);
    if (page == bytes.size() && line == bytes.size()) break;
    if (page < line) {
      flush(page);
      r.at = page;
      Page p;
      if (!DecodePage(r, &p, error)) return false;
      out->dataBefore.push_back(out->data.size());
      out->pages.push_back(std::move(p));
      runStart = scan = r.at;
      continue;
    }
    /* The stream line; a session follows it, or it is only data. */
    const size_t end = Find(bytes, line, "\n", 1);
    if (end == bytes.size()) break;
    scan = end + 1;
    if (!qvpclxl::StartsSession(bytes, scan)) continue;
    flush(scan);
    const size_t first = out->pages.size();
    size_t at = scan;
    if (!qvpclxl::DecodeSession(bytes, &at, &out->pages, error)) return false;
    for (size_t i = first; i < out->pages.size(); ++i) out->dataBefore.push_back(out->data.size());
    runStart = scan = at;
  }
  flush(bytes.size());
  return true;
}

}  // namespace qvraster
