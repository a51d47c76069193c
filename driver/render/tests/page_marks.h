/*
 * page_marks.h - marks that tell the pages of an imposed job apart on
 * the sides the back-end stand-in printed: page n draws n upright bars,
 * and a decoded side's inked areas are traced and counted; with the
 * stand-in's journal read back side by side (its page block's tray and
 * side code, and the transforms set on it).  Shared by the imposed-job
 * tests and the demo's print-job tool.
 */
#ifndef PDRV_RENDER_TESTS_PAGE_MARKS_H
#define PDRV_RENDER_TESTS_PAGE_MARKS_H

#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gdi32.h"
#include "qvraster.h"
#include "spool_capture.h"

namespace qvtest {

/* Draws `count` upright black bars, 200 wide and 400 apart, from (x, y);
 * false when a rectangle is refused. */
inline bool DrawBars(HDC dc, int count, int x, int y, int height = 1800) {
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, brush);
  bool ok = true;
  for (int k = 0; k < count; ++k) ok = Rectangle(dc, x + 400 * k, y, x + 400 * k + 200, y + height) && ok;
  SelectObject(dc, old);
  DeleteObject(brush);
  return ok;
}

/* A connected inked area of a decoded side (pixels, right and bottom
 * exclusive). */
struct Blob {
  int left, top, right, bottom;
};

inline bool Inked(const qvraster::Page &p, uint32_t x, uint32_t y) {
  const uint8_t *px = &p.pixels[(size_t(y) * p.width + x) * p.Bytes()];
  return p.kind == qvraster::kKindRgb ? px[0] < 128 : px[0] > 127;
}

/* The inked areas of rows top..bottom of a side, traced on a 4-pixel grid. */
inline std::vector<Blob> FindBlobs(const qvraster::Page &p, uint32_t top, uint32_t bottom) {
  constexpr uint32_t kStep = 4;
  const uint32_t w = p.width / kStep, h = bottom > top ? (bottom - top) / kStep : 0;
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  std::vector<Blob> blobs;
  auto ink = [&](uint32_t gx, uint32_t gy) { return Inked(p, gx * kStep, top + gy * kStep); };
  for (uint32_t gy = 0; gy < h; ++gy)
    for (uint32_t gx = 0; gx < w; ++gx) {
      if (seen[size_t(gy) * w + gx] || !ink(gx, gy)) continue;
      Blob b{int(gx), int(gy), int(gx), int(gy)};
      std::vector<std::pair<int, int>> todo{{int(gx), int(gy)}};
      seen[size_t(gy) * w + gx] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
        const std::pair<int, int> next[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (auto [nx, ny] : next) {
          if (nx < 0 || ny < 0 || nx >= int(w) || ny >= int(h) || seen[size_t(ny) * w + nx]) continue;
          if (!ink(uint32_t(nx), uint32_t(ny))) continue;
          seen[size_t(ny) * w + nx] = 1;
          todo.push_back({nx, ny});
        }
      }
      const int s = int(kStep), t = int(top);
      blobs.push_back({b.left * s, t + b.top * s, (b.right + 1) * s, t + (b.bottom + 1) * s});
    }
  return blobs;
}

/* The box around a set of blobs (left above right when there are none). */
inline Blob Around(const std::vector<Blob> &blobs) {
  Blob r{1 << 30, 1 << 30, -1, -1};
  for (const Blob &b : blobs)
    r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
  return r;
}

/* The page (its bars counted, less one) in each half of a side, top and
 * bottom, -1 for a half with nothing on it, and each half's box. */
struct Halves {
  int page[2];
  Blob box[2];
};
inline Halves ReadHalves(const qvraster::Page &p) {
  Halves h{};
  for (uint32_t k = 0; k < 2; ++k) {
    const std::vector<Blob> blobs = FindBlobs(p, k * p.height / 2, (k + 1) * p.height / 2);
    h.page[k] = blobs.empty() ? -1 : int(blobs.size()) - 1;
    h.box[k] = Around(blobs);
  }
  return h;
}

/* What the stand-in's journal says of each side: the page block's size
 * in dots (width at offset 8, length at 12), tray (26) and side code
 * (34), and the transforms set on it. */
struct JournalSide {
  float width = 0, length = 0;
  WORD tray = 0, side = 0;
  std::vector<std::vector<float>> axes;
};
inline std::vector<JournalSide> ReadJournalSides(const std::u16string &path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<JournalSide> sides;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("KR_StartPage page=", 0) == 0) {
      std::vector<uint8_t> block;
      for (size_t i = 18; i + 1 < line.size() && line[i] != ' '; i += 2)
        block.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
      JournalSide s;
      if (block.size() >= 36) {
        memcpy(&s.width, &block[8], 4);
        memcpy(&s.length, &block[12], 4);
        memcpy(&s.tray, &block[26], 2);
        memcpy(&s.side, &block[34], 2);
      }
      sides.push_back(s);
    } else if (line.rfind("KR_SetAxis ", 0) == 0 && !sides.empty()) {
      std::istringstream m(line.substr(11));
      std::vector<float> axis(6);
      for (float &v : axis) m >> v;
      sides.back().axes.push_back(axis);
    }
  }
  return sides;
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_PAGE_MARKS_H */
