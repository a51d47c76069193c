/*
 * raster.cpp - which pixels a shape covers, by Windows' rules: a filled
 * shape covers the pixels whose centres lie inside it (so a rectangle
 * [l, r) x [t, b) leaves out its right and bottom edges), and a line
 * covers the pixels a Bresenham walk visits, without its last point.
 */
#include <algorithm>
#include <cmath>

#include "gdi_internal.h"

namespace pl::gdi {

Spans PolygonSpans(const std::vector<std::vector<POINT>> &contours, int mode, int *top) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  LONG minY = INT32_MAX, maxY = INT32_MIN;
  for (const auto &c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      const POINT a = c[i], b = c[(i + 1) % c.size()];
      minY = std::min({minY, a.y, b.y});
      maxY = std::max({maxY, a.y, b.y});
      if (a.y == b.y) continue;
      if (a.y < b.y) edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), 1});
      else edges.push_back(Edge{double(b.x), double(b.y), double(a.x), double(a.y), -1});
    }
  }
  Spans out;
  *top = edges.empty() ? 0 : int(minY);
  if (edges.empty()) return out;
  out.resize(size_t(maxY - minY));
  std::vector<std::pair<double, int>> xs;
  for (LONG y = minY; y < maxY; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (const Edge &e : edges) {
      if (yc < e.y0 || yc >= e.y1) continue;
      xs.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(xs.begin(), xs.end());
    auto &row = out[size_t(y - minY)];
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      const bool in = mode == WINDING ? wind != 0 : (i % 2) == 0;
      if (!in) continue;
      const int x0 = int(std::ceil(xs[i].first - 0.5)), x1 = int(std::ceil(xs[i + 1].first - 0.5));
      if (x0 < x1) {
        if (!row.empty() && row.back().second >= x0) row.back().second = std::max(row.back().second, x1);
        else row.emplace_back(x0, x1);
      }
    }
  }
  return out;
}

Spans EllipseSpans(const RECT &box, int *top) {
  Spans out;
  *top = box.top;
  const double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
  if (a <= 0 || b <= 0) return out;
  const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
  out.resize(size_t(box.bottom - box.top));
  for (LONG y = box.top; y < box.bottom; ++y) {
    const double dy = (y + 0.5 - cy) / b;
    if (dy <= -1 || dy >= 1) continue;
    const double dx = a * std::sqrt(1 - dy * dy);
    const int x0 = int(std::ceil(cx - dx - 0.5)), x1 = int(std::ceil(cx + dx - 0.5));
    if (x0 < x1) out[size_t(y - box.top)].emplace_back(x0, x1);
  }
  return out;
}

void LinePixels(POINT a, POINT b, const std::function<void(int, int)> &plot) {
  int x = a.x, y = a.y;
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  while (x != b.x || y != b.y) {
    plot(x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace pl::gdi
