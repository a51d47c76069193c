/*
 * qvpclxl.h - the stand-in back end's second output form: PCL XL class
 * 2.0 in the binary little-endian binding (the stream line ") HP-PCL
 * XL;2;0;..." comes before it as job data), and the small reader of the
 * subset it writes.
 *
 * One session runs from the first page shown to the next job data (the
 * trailer) or the job's end:
 *
 *   session  (dpi x, dpi y) UnitsPerMeasure, eInch Measure,
 *            eBackChAndErrPage ErrorReport, BeginSession;
 *            eDefaultDataSource SourceType, eBinaryLowByteFirst DataOrg,
 *            OpenDataSource
 *   page     ePortraitOrientation Orientation, (w / dpi x, h / dpi y)
 *            CustomMediaSize, eInch CustomMediaSizeUnits, BeginPage;
 *            eGray | eRGB ColorSpace, SetColorSpace; (0, 0) Point,
 *            SetCursor; eDirectPixel ColorMapping, e8Bit ColorDepth,
 *            w SourceWidth, h SourceHeight, (w, h) DestinationSize,
 *            BeginImage; per band of up to 64 rows: first row StartLine,
 *            rows BlockHeight, eNoCompression | eRLECompression
 *            CompressMode, ReadImage and its embedded data; EndImage;
 *            1 PageCopies, EndPage
 *   end      CloseDataSource, EndSession
 *
 * Rows are padded to 4 bytes; run-length bands are PackBits over the
 * padded rows.  Gray is luminance (255 white): a raster-form page of ink
 * gray is written as 255 - ink and read back the same way, so both
 * forms decode to the same pixels.  The reader takes only this subset,
 * in this order; anything else is an error naming its offset.
 */
#ifndef QV_PCLXL_H
#define QV_PCLXL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "qvraster.h"

namespace qvpclxl {

/* The stream line's binding and class, as the reader expects them. */
inline constexpr const char *kStreamLine = ") HP-PCL XL;2;0";

/* The bytes that open a session at the resolution. */
std::vector<uint8_t> EncodeSessionStart(uint16_t xDpi, uint16_t yDpi);
/* One page as one raster image (coding 0 raw, 1 run-length). */
std::vector<uint8_t> EncodePage(const qvraster::Page &page, uint8_t coding);
/* The bytes that close the session. */
std::vector<uint8_t> EncodeSessionEnd();

/* True when a session starts at `at` (its first attribute). */
bool StartsSession(const std::vector<uint8_t> &bytes, size_t at);
/* Reads one session from *at to its EndSession, appending its pages;
 * false with *error naming the offset of what is wrong. */
bool DecodeSession(const std::vector<uint8_t> &bytes, size_t *at, std::vector<qvraster::Page> *pages,
                   std::string *error);

}  // namespace qvpclxl

#endif /* QV_PCLXL_H */
