/*
 * band_jpeg.cpp - baseline JPEG of one band through libjpeg (band.h): the
 * library's standard error manager with a fatal-error routine that jumps
 * back to band_CompressJpeg (libjpeg's error_exit must not return), and
 * our destination manager jdst_* that writes the stream into the
 * page-image file from offset 0.
 *
 * The frame that calls setjmp holds only trivially destructible state, so
 * the jump skips no destructor; the compression object is destroyed on
 * every path.  A failed seek or write of the destination stops the
 * compression with 5 and counts no byte that was not written.
 */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "band.h"

/* Our INT32 is the platform's; libjpeg leaves its own out under XMD_H. */
#define XMD_H
extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace pdrv {

constexpr DWORD kJpegBufferBytes = 4096;

/* The destination manager of one JPEG compression. */
struct JpegSpoolDestination {
  jpeg_destination_mgr pub;  /* next byte, free count and the three callbacks */
  DWORD produced;            /* bytes written to the file so far             */
  PageImageFile *pageImage;  /* the page-image file                          */
  DWORD offset;              /* running file offset                          */
  JOCTET *buffer;            /* 4096 bytes from the image pool               */
};

/* The error manager: the library's, and where to jump. */
struct JpegErrorJump {
  jpeg_error_mgr pub;
  jmp_buf back;
  int writeFailed; /* the destination failed: result 5, not 2 */
};

namespace {

[[noreturn]] void jerr_Exit(j_common_ptr cinfo) {
  JpegErrorJump *e = reinterpret_cast<JpegErrorJump *>(cinfo->err);
  longjmp(e->back, 1);
}
void jerr_Output(j_common_ptr) {} /* warnings and traces are not shown */

/* Writes count bytes of the buffer at the running offset; false (and the
 * error flag set) on a failed seek or a short write. */
bool jdst_Flush(j_compress_ptr cinfo, DWORD count) {
  JpegSpoolDestination *d = reinterpret_cast<JpegSpoolDestination *>(cinfo->dest);
  DWORD written = 0;
  PageImageFile *f = d->pageImage;
  if (count && (f->seek(f->context, d->offset) || f->write(f->context, d->buffer, count, &written) ||
                written != count)) {
    reinterpret_cast<JpegErrorJump *>(cinfo->err)->writeFailed = 1;
    return false;
  }
  d->offset += count;
  d->produced += count;
  return true;
}

}  // namespace

void jdst_Init(j_compress_ptr cinfo) {
  JpegSpoolDestination *d = reinterpret_cast<JpegSpoolDestination *>(cinfo->dest);
  d->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                                kJpegBufferBytes));
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBufferBytes;
  d->produced = 0;
}

boolean jdst_EmptyBuffer(j_compress_ptr cinfo) {
  JpegSpoolDestination *d = reinterpret_cast<JpegSpoolDestination *>(cinfo->dest);
  if (!jdst_Flush(cinfo, kJpegBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBufferBytes;
  return TRUE;
}

void jdst_Term(j_compress_ptr cinfo) {
  JpegSpoolDestination *d = reinterpret_cast<JpegSpoolDestination *>(cinfo->dest);
  if (!jdst_Flush(cinfo, DWORD(kJpegBufferBytes - d->pub.free_in_buffer))) ERREXIT(cinfo, JERR_FILE_WRITE);
}

/* jdst_Attach: the destination manager of cinfo (permanent pool), writing
 * into pageImage from offset 0. */
void jdst_Attach(j_compress_ptr cinfo, PageImageFile *pageImage) {
  JpegSpoolDestination *d = static_cast<JpegSpoolDestination *>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSpoolDestination)));
  memset(d, 0, sizeof *d);
  d->pub.init_destination = jdst_Init;
  d->pub.empty_output_buffer = jdst_EmptyBuffer;
  d->pub.term_destination = jdst_Term;
  d->pageImage = pageImage;
  cinfo->dest = &d->pub;
}

int band_CompressJpeg(PageImageFile *file, BYTE *pixelFormat, WORD width, WORD height, BYTE *resultCode,
                      DWORD *dataLength, BYTE *data, BOOL invertGray) {
  if (!pixelFormat || !resultCode || !dataLength || !data) return kBandMissingArgument;
  if (!file || file->ensureOpen(file->context)) return kBandFileFailed;
  const bool color = *pixelFormat == kPixelColor24;
  const DWORD stride = color ? DWORD(width) * 3 : width;
  if (static_cast<unsigned long long>(stride) * height > *dataLength) return kBandMissingArgument;

  /* Everything below is trivially destructible: the error routine jumps here. */
  jpeg_compress_struct cinfo;
  JpegErrorJump err;
  memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jerr_Exit;
  err.pub.output_message = jerr_Output;
  err.writeFailed = 0;
  if (setjmp(err.back)) {
    const int failed = err.writeFailed;
    jpeg_destroy_compress(&cinfo);
    return failed ? kBandFileFailed : kBandCodecFailed;
  }
  jpeg_create_compress(&cinfo);
  jdst_Attach(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = color ? 3 : 1;
  cinfo.in_color_space = color ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_set_quality(&cinfo, 83, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  /* The inverted row lives in the object's image pool, freed with it. */
  const bool invert = invertGray && !color;
  JSAMPROW inverted = invert ? static_cast<JSAMPROW>((*cinfo.mem->alloc_large)(
                                   reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, stride ? stride : 1))
                             : nullptr;
  for (WORD y = 0; y < height; ++y) {
    JSAMPROW row = data + size_t(y) * stride;
    if (invert) {
      /* Eight bytes a step: the byte loop alone cost a tenth of the band's time. */
      DWORD x = 0;
      for (; x + 8 <= stride; x += 8) {
        uint64_t v;
        memcpy(&v, row + x, 8);
        v = ~v;
        memcpy(inverted + x, &v, 8);
      }
      for (; x < stride; ++x) inverted[x] = JSAMPLE(~row[x]);
      row = inverted;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  const DWORD produced = reinterpret_cast<JpegSpoolDestination *>(cinfo.dest)->produced;
  jpeg_destroy_compress(&cinfo);

  if (produced >= *dataLength) return kBandNotSmaller;
  DWORD got = 0;
  if (file->seek(file->context, 0)) return kBandFileFailed;
  if (file->read(file->context, data, produced, &got) || got != produced) return kBandReadBackShort;
  *dataLength = produced;
  *pixelFormat = kPixelJpeg;
  *resultCode = kBandJpeg;
  return kBandDone;
}

}  // namespace pdrv
