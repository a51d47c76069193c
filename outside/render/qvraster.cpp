/*
 * qvraster.cpp - encoder and decoder of the stand-in back end's raster
 * form (qvraster.h); the stream's PCL XL sessions are read by qvpclxl.  The decoder trusts nothing: every length is checked
 * against what remains, every page against its own size and checksum.
 */
#include "qvraster.h"

#include "qvpclxl.h"

#include <string.h>

#include <algorithm>

#include "pl/le.h"

namespace qvraster {

namespace {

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

namespace {

constexpr uint64_t kBasis = 14695981039346656037ull, kPrime = 1099511628211ull;

inline uint64_t Load64(const uint8_t *p) { return pl_get64(p); }
inline void Store32(uint8_t *o, uint32_t v) { pl_put32(o, v); }

}  // namespace

Checksummer::Checksummer() {
  for (uint64_t &l : lane_) l = kBasis;
}

void Checksummer::Add(const uint8_t *p, size_t n) {
  count_ += n;
  auto block = [this](const uint8_t *b) {
    for (int k = 0; k < 4; ++k) lane_[k] = (lane_[k] ^ Load64(b + 8 * k)) * kPrime;
  };
  if (pendingBytes_) {
    const size_t take = n < 32 - pendingBytes_ ? n : 32 - pendingBytes_;
    memcpy(pending_ + pendingBytes_, p, take);
    pendingBytes_ += take;
    p += take;
    n -= take;
    if (pendingBytes_ < 32) return;
    block(pending_);
    pendingBytes_ = 0;
  }
  /* Four lanes, four independent multiply chains. */
  uint64_t a = lane_[0], b = lane_[1], c = lane_[2], d = lane_[3];
  for (; n >= 32; p += 32, n -= 32) {
    a = (a ^ Load64(p)) * kPrime;
    b = (b ^ Load64(p + 8)) * kPrime;
    c = (c ^ Load64(p + 16)) * kPrime;
    d = (d ^ Load64(p + 24)) * kPrime;
  }
  lane_[0] = a, lane_[1] = b, lane_[2] = c, lane_[3] = d;
  if (n) memcpy(pending_, p, n);
  pendingBytes_ = n;
}

uint32_t Checksummer::Value() const {
  uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
  uint8_t last[32] = {};
  memcpy(last, pending_, pendingBytes_);
  for (size_t k = 0; 8 * k < pendingBytes_; ++k) lane[k] = (lane[k] ^ Load64(last + 8 * k)) * kPrime;
  uint64_t h = kBasis;
  for (uint64_t l : lane) h = (h ^ l) * kPrime;
  h = (h ^ count_) * kPrime;
  return uint32_t(h ^ (h >> 32));
}

uint32_t Checksum(const uint8_t *p, size_t n) {
  Checksummer s;
  s.Add(p, n);
  return s.Value();
}

namespace {

/* The run-length bytes of n bytes of PX-byte pixels at q; answers their
 * end.  A run from pixel i takes the pixels after it that equal it: those
 * whose bytes each equal the byte PX before them, so the first byte that
 * differs from the one PX before it ends the run (found a word at a time,
 * bytewise at the band's end). */
template <size_t PX>
constexpr uint32_t kPixelMask = PX == 1 ? 0xFFu : 0xFFFFFFu; /* a pixel's bytes of a 32-bit load */

template <size_t PX>
uint8_t *RunLength(const uint8_t *p, size_t n, uint8_t *q) {
  constexpr size_t kFastLeft = (2 * PX + 3) / PX; /* pixels that hold the two 32-bit loads */
  size_t left = n / PX;                           /* pixels from i on */
  for (size_t i = 0; i < n;) {
    /* A pixel unlike the next is a run of one: told by one compare, so
     * that the next pixel's work need not wait for a run's length. */
    if (left >= kFastLeft && ((pl_get32(p + i) ^ pl_get32(p + i + PX)) & kPixelMask<PX>) != 0) {
      *q = 1;
      memcpy(q + 1, p + i, PX);
      q += 1 + PX;
      i += PX;
      --left;
      continue;
    }
    const size_t limit = std::min<size_t>(254, left - 1) * PX;
    const uint8_t *a = p + i, *b = p + i + PX;
    size_t t = 0;
    for (;;) {
      if (t + 8 > limit) {
        while (t < limit && a[t] == b[t]) ++t;
        break;
      }
      const uint64_t x = Load64(a + t) ^ Load64(b + t);
      if (x) {
        t += size_t(__builtin_ctzll(x)) / 8; /* the first byte that differs */
        break;
      }
      t += 8;
    }
    const size_t run = 1 + t / PX;
    *q++ = uint8_t(run);
    memcpy(q, a, PX);
    q += PX;
    i += run * PX;
    left -= run;
  }
  return q;
}

}  // namespace

void PageHeader(const Page &page, uint8_t coding, uint8_t out[18]) {
  memcpy(out, "QVRP", 4);
  Store32(out + 4, page.width);
  Store32(out + 8, page.height);
  out[12] = uint8_t(page.xDpi), out[13] = uint8_t(page.xDpi >> 8);
  out[14] = uint8_t(page.yDpi), out[15] = uint8_t(page.yDpi >> 8);
  out[16] = page.kind;
  out[17] = coding;
}

void EndRecord(uint32_t checksum, uint8_t out[8]) {
  memcpy(out, "QVRE", 4);
  Store32(out + 4, checksum);
}

size_t EncodeBand(const Page &page, uint8_t coding, uint32_t first, uint32_t rows, std::vector<uint8_t> *scratch,
                  Checksummer *sum) {
  const size_t px = page.Bytes(), row = size_t(page.width) * px;
  const uint8_t *p = page.pixels.data() + size_t(first) * row;
  const size_t n = size_t(rows) * row;
  sum->Add(p, n);
  /* The most a band takes: raw, or a count before every pixel. */
  const size_t most = 16 + (coding == 0 ? n : n + n / px);
  if (scratch->size() < most) scratch->resize(most);
  uint8_t *const o = scratch->data(), *q = o + 16;
  if (coding == 0) {
    memcpy(q, p, n);
    q += n;
  } else {
    q = px == 1 ? RunLength<1>(p, n, q) : RunLength<3>(p, n, q);
  }
  const size_t count = size_t(q - o) - 16;
  memcpy(o, "QVRB", 4);
  Store32(o + 4, first);
  Store32(o + 8, rows);
  Store32(o + 12, uint32_t(count));
  return count + 16;
}

std::vector<uint8_t> EncodePage(const Page &page, uint8_t coding) {
  std::vector<uint8_t> o, scratch;
  EncodePageTo(page, coding, &scratch, [&o](const uint8_t *b, size_t n) {
    o.insert(o.end(), b, b + n);
    return true;
  });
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
