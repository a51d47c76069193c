/*
 * qvraster_png.h - a decoded page of the raster form (qvraster.h) as a
 * PNG image a person can look at: gray pages as 8-bit gray with ink
 * turned into darkness (255 - ink, so paper is white), RGB pages as
 * 24-bit RGB.
 */
#ifndef QV_RASTER_PNG_H
#define QV_RASTER_PNG_H

#include <string>
#include <vector>

#include "qvraster.h"

namespace qvraster {

/* The PNG file's bytes of `page` into *out; false with *error when the
 * page is empty, its pixels do not match its size or libpng fails. */
bool EncodePng(const Page &page, std::vector<uint8_t> *out, std::string *error);

/* EncodePng written whole to `path` (host path) under a temporary name
 * and renamed; false with *error. */
bool WritePng(const Page &page, const std::string &path, std::string *error);

}  // namespace qvraster

#endif /* QV_RASTER_PNG_H */
