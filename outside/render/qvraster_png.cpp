/*
 * qvraster_png.cpp - raster-form pages as PNG files (qvraster_png.h),
 * through libpng.
 */
#include "qvraster_png.h"

#include <png.h>
#include <stdio.h>

#include <csetjmp>

namespace qvraster {

namespace {

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void Flush(png_structp) {}

/* The rows as the PNG holds them: ink inverted on gray pages. */
std::vector<uint8_t> Row(const Page &page, uint32_t y) {
  const size_t n = size_t(page.width) * page.Bytes();
  std::vector<uint8_t> row(page.pixels.begin() + ptrdiff_t(y * n), page.pixels.begin() + ptrdiff_t((y + 1) * n));
  if (page.kind == kKindGray)
    for (uint8_t &v : row) v = uint8_t(255 - v);
  return row;
}

}  // namespace

bool EncodePng(const Page &page, std::vector<uint8_t> *out, std::string *error) {
  if (!out || !error) return false;
  out->clear();
  if (page.width == 0 || page.height == 0 || (page.kind != kKindGray && page.kind != kKindRgb) ||
      page.pixels.size() != size_t(page.width) * page.height * page.Bytes()) {
    *error = "the page is empty or its pixels do not match its size";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed";
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  png_set_IHDR(png, info, page.width, page.height, 8, page.kind == kKindRgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  /* The page's resolution, in pixels per metre. */
  png_set_pHYs(png, info, png_uint_32(page.xDpi * 10000u / 254u), png_uint_32(page.yDpi * 10000u / 254u),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (uint32_t y = 0; y < page.height; ++y) {
    std::vector<uint8_t> row = Row(page, y);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const Page &page, const std::string &path, std::string *error) {
  if (!error) return false;
  std::vector<uint8_t> bytes;
  if (!EncodePng(page, &bytes, error)) return false;
  const std::string temp = path + ".part";
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + temp;
    return false;
  }
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    remove(temp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace qvraster
