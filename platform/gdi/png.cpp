/*
 * png.cpp - surfaces written as PNG files (24-bit RGB, libpng): what a
 * DC shows (SaveDcPng) and what a window's surface holds
 * (SaveWindowPng, winsurf.cpp), so a person can look at what the system
 * drew.  The file is written whole under a temporary name and renamed.
 */
#include <png.h>

#include <csetjmp>

#include "gdisys.h"
#include "printdc.h"

namespace pl::gdi {

namespace {

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<BYTE> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void Flush(png_structp) {}

}  // namespace

bool WritePng(const Surface &s, const RECT *part, const std::string &hostPath) {
  RECT r{0, 0, s.w, s.h};
  if (part) {
    r = RECT{std::max<LONG>(part->left, 0), std::max<LONG>(part->top, 0), std::min<LONG>(part->right, s.w),
             std::min<LONG>(part->bottom, s.h)};
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<BYTE> out;
  std::vector<BYTE> row(size_t(w) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return false;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = PixelToColor(s, ReadPixel(s, x, y));
      BYTE *p = &row[size_t(x - r.left) * 3];
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (!sys::WriteFile(hostPath, out.data(), out.size(), 0644)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

}  // namespace pl::gdi

namespace pl {

bool SaveDcPng(HDC hdc, const std::string &hostPath) {
  gdi::DcLock dc(hdc);
  if (!dc) return false;
  if (!dc->surface) {
    /* A printer DC has no pixels of its own. */
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  /* The DC's device area: a window DC's client area of its surface. */
  RECT device{0, 0, dc->width, dc->height};
  device = RECT{device.left + dc->origin.x, device.top + dc->origin.y, device.right + dc->origin.x,
                device.bottom + dc->origin.y};
  return gdi::WritePng(*dc->surface, &device, hostPath);
}

}  // namespace pl
