/*
 * region.cpp - regions as y-x banded rectangles, and their algebra.
 *
 * Every operation cuts both operands into the horizontal bands between
 * all their top and bottom edges, combines the x-spans of each band with
 * the boolean operation, and merges a band into the one above it when
 * both touch and have the same spans, so a region has one canonical form
 * (EqualRgn compares rectangles).
 */
#include <algorithm>

#include "gdi_internal.h"

namespace pl::gdi {

namespace {

using Spans1 = std::vector<std::pair<int, int>>;

/* The x-spans of region a in band [y0, y1) (rectangles of a band are
 * sorted by left and do not overlap). */
void BandSpans(const Region &a, int y0, int y1, Spans1 *out) {
  out->clear();
  for (const RECT &r : a.rects) {
    if (r.top >= y1) break;
    if (r.top <= y0 && r.bottom >= y1) out->emplace_back(r.left, r.right);
  }
}

bool Inside(int op, bool a, bool b) {
  switch (op) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    default: return a && !b; /* RGN_DIFF */
  }
}

void CombineSpans(const Spans1 &a, const Spans1 &b, int op, Spans1 *out) {
  out->clear();
  std::vector<int> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (auto &s : a) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  for (auto &s : b) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const int x = xs[i];
    while (ia < a.size() && a[ia].second <= x) ++ia;
    while (ib < b.size() && b[ib].second <= x) ++ib;
    const bool inA = ia < a.size() && a[ia].first <= x;
    const bool inB = ib < b.size() && b[ib].first <= x;
    if (!Inside(op, inA, inB)) continue;
    if (!out->empty() && out->back().second == x) out->back().second = xs[i + 1];
    else out->emplace_back(x, xs[i + 1]);
  }
}

/* Appends band [y0, y1) with spans, merging it into the last band when
 * that one touches it and has the same spans. */
void AddBand(Region *r, int y0, int y1, const Spans1 &spans, size_t *lastStart, Spans1 *lastSpans, int *lastBottom) {
  if (spans.empty()) return;
  if (*lastBottom == y0 && *lastSpans == spans) {
    for (size_t i = *lastStart; i < r->rects.size(); ++i) r->rects[i].bottom = y1;
    *lastBottom = y1;
    return;
  }
  *lastStart = r->rects.size();
  for (auto &s : spans) r->rects.push_back(RECT{s.first, y0, s.second, y1});
  *lastSpans = spans;
  *lastBottom = y1;
}

}  // namespace

Region Region::FromRect(const RECT &r) {
  Region g;
  RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  if (n.left < n.right && n.top < n.bottom) g.rects.push_back(n);
  return g;
}

RECT Region::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects.front();
  for (const RECT &r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void Region::Offset(int dx, int dy) {
  for (RECT &r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool Region::Contains(int x, int y) const {
  for (const RECT &r : rects) {
    if (r.top > y) break;
    if (y < r.bottom && x >= r.left && x < r.right) return true;
  }
  return false;
}

bool Region::Touches(const RECT &q) const {
  for (const RECT &r : rects) {
    if (r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom) return true;
  }
  return false;
}

bool Region::operator==(const Region &o) const {
  if (rects.size() != o.rects.size()) return false;
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT &a = rects[i], &b = o.rects[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

Region Combine(const Region &a, const Region &b, int op) {
  std::vector<int> ys;
  ys.reserve(2 * (a.rects.size() + b.rects.size()));
  for (const RECT &r : a.rects) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  for (const RECT &r : b.rects) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  Spans1 sa, sb, sc, last;
  size_t lastStart = 0;
  int lastBottom = INT32_MIN;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    BandSpans(a, ys[i], ys[i + 1], &sa);
    BandSpans(b, ys[i], ys[i + 1], &sb);
    CombineSpans(sa, sb, op, &sc);
    AddBand(&out, ys[i], ys[i + 1], sc, &lastStart, &last, &lastBottom);
  }
  return out;
}

Region Intersect(const Region &a, const RECT &r) {
  if (a.rects.size() == 1) {
    const RECT &q = a.rects[0];
    RECT i{std::max(q.left, r.left), std::max(q.top, r.top), std::min(q.right, r.right), std::min(q.bottom, r.bottom)};
    return Region::FromRect(i.left < i.right && i.top < i.bottom ? i : RECT{0, 0, 0, 0});
  }
  return Combine(a, Region::FromRect(r), RGN_AND);
}

Region FromSpans(int top, const Spans &spans) {
  Region out;
  Spans1 last, cur;
  size_t lastStart = 0;
  int lastBottom = INT32_MIN;
  for (size_t i = 0; i < spans.size(); ++i) {
    cur.clear();
    /* Sort and join the row's spans. */
    Spans1 row = spans[i];
    std::sort(row.begin(), row.end());
    for (auto &s : row) {
      if (s.first >= s.second) continue;
      if (!cur.empty() && s.first <= cur.back().second) cur.back().second = std::max(cur.back().second, s.second);
      else cur.push_back(s);
    }
    AddBand(&out, top + int(i), top + int(i) + 1, cur, &lastStart, &last, &lastBottom);
  }
  return out;
}

Region Mirror(const Region &a, int width) {
  Spans rows;
  if (a.rects.empty()) return a;
  const RECT box = a.Box();
  rows.resize(size_t(box.bottom - box.top));
  for (const RECT &r : a.rects) {
    for (int y = r.top; y < r.bottom; ++y) rows[size_t(y - box.top)].emplace_back(width - r.right, width - r.left);
  }
  return FromSpans(box.top, rows);
}

}  // namespace pl::gdi
