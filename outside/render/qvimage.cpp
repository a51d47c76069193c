/*
 * qvimage.cpp - the stand-in's image header and the decoding of
 * compressed image data (qvimage.h): JPEG through libjpeg's decompressor
 * from memory, with an error routine that never returns into the library,
 * and the row codec through the printer-side decoder.
 */
#include "qvimage.h"

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Our INT32 is the platform's; libjpeg leaves its own out under XMD_H. */
#define XMD_H
#include <jpeglib.h>

#include "rowdecode.h"

namespace qvrender {
namespace {

/* The most bytes decoded image rows may take: a stream's header can name
 * any size, and the stand-in allocates the rows before it reads them. */
constexpr uint64_t kMaxDecodedBytes = uint64_t(256) << 20;

struct JpegError {
  jpeg_error_mgr base;
  jmp_buf back;
};

void JpegExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError *>(c->err)->back, 1); }
void JpegQuiet(j_common_ptr, int) {}

/* Rows of a JPEG stream of exactly width x height; false otherwise. */
bool DecodeJpeg(const BYTE *data, DWORD length, WORD width, WORD height, int *components, std::vector<BYTE> *rows) {
  jpeg_decompress_struct d;
  JpegError e;
  d.err = jpeg_std_error(&e.base);
  e.base.error_exit = JpegExit;
  e.base.emit_message = JpegQuiet;
  /* Nothing with a destructor lives across the jump. */
  if (setjmp(e.back)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, length);
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || d.image_width != width || d.image_height != height ||
      (d.num_components != 1 && d.num_components != 3)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  if (uint64_t(width) * height * uint64_t(d.num_components) > kMaxDecodedBytes) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  d.out_color_space = d.num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_start_decompress(&d);
  const size_t stride = size_t(width) * size_t(d.output_components);
  rows->assign(stride * height, 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = rows->data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  *components = d.output_components;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

struct Packer {
  std::vector<BYTE> b;
  void u8(DWORD v) { b.push_back(BYTE(v)); }
  void u16(DWORD v) { u8(v), u8(v >> 8); }
  void u32(DWORD v) { u16(v), u16(v >> 16); }
  void f32(FLOAT f) {
    DWORD v;
    memcpy(&v, &f, 4);
    u32(v);
  }
};

}  // namespace

std::vector<BYTE> PackImageHeader(const ImageHeaderFields &f) {
  Packer p;
  p.f32(f.x), p.f32(f.y);
  for (int i = 0; i < 6; ++i) p.f32(f.transform[i]);
  p.u16(f.width), p.u16(f.height);
  p.u8(f.maskForm ? 2 : 1), p.u8(f.maskFlag), p.u32(f.maskLength);
  p.u8(f.pixelForm ? 2 : 1), p.u8(f.pixelFormat), p.u8(f.paletteKind);
  p.u16(f.paletteCount), p.u16(f.paletteBytes);
  p.u32(0);
  p.u8(f.parameter1), p.u8(f.bitsPerComponent), p.u8(f.parameter3);
  p.u32(f.pixelLength);
  p.u16(f.parameter1), p.u32(f.value);
  return p.b;
}

std::string Hex(const std::vector<BYTE> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (BYTE b : bytes) s += digits[b >> 4], s += digits[b & 15];
  return s;
}

bool DecodeImageData(WORD code, WORD *format, WORD bitsPerComponent, WORD width, WORD height, const BYTE *data,
                     DWORD length, std::vector<BYTE> *rows) {
  if (!data || !length || !width || !height) return false;
  if (code == 4 && *format == 5) {
    int components = 0;
    if (!DecodeJpeg(data, length, width, height, &components, rows)) return false;
    if (components == 1)
      for (BYTE &v : *rows) v = BYTE(255 - v); /* light sense back to ink */
    *format = components == 3 ? 4 : 3;
    return true;
  }
  if (code == 8) {
    const int bits = *format == 4 ? 24 : 8;
    if ((bits == 8 && bitsPerComponent != 8) || uint64_t(width) * height * uint64_t(bits / 8) > kMaxDecodedBytes) return false;
    return pdrv::test::DecodeRowStream(data, length, width, height, bits, rows) == pdrv::test::kRowDecodeOk;
  }
  return false;
}

}  // namespace qvrender
