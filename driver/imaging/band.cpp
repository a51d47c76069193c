/*
 * band.cpp - the choice of a band's compression, the row codec and
 * compressor-object compressions, and the page-image file over a kernel32
 * handle (band.h).  JPEG is in band_jpeg.cpp.
 *
 * Every failure leaves the band's bytes and code as they were, with the
 * two exceptions the JPEG path states (a mapped-gray band keeps its
 * mapped bytes; a short read-back fails the page).
 */
#include "band.h"

#include <new>
#include <string.h>

#include "rowcodec.h"

namespace pdrv {

namespace {
// The nothrow form turns lack of memory into a null pointer, which band_CompressRowCodec takes as
// the signal to work through the page-image file.
BYTE *DefaultScratch(size_t bytes) { return new (std::nothrow) BYTE[bytes]; }

/* The row codec's format conditions: (4, 24), (3, 8), (11, 8), (10, 8). */
bool RowCodecFits(BYTE fmt, BYTE bpp) {
  return (fmt == kPixelColor24 && bpp == 24) ||
         (bpp == 8 && (fmt == kPixelInkGray || fmt == kPixelIndexed || fmt == kPixelMapped));
}
// Indexed bands are left out: JPEG is lossy, and a slightly changed palette index would name an
// unrelated colour.
bool JpegFits(BYTE fmt, BYTE bpp) {
  return (fmt == kPixelColor24 && bpp == 24) || (bpp == 8 && (fmt == kPixelInkGray || fmt == kPixelMapped));
}
bool OneBitFits(BYTE fmt, BYTE bpp) { return bpp == 1 && (fmt == kPixelMapped || fmt == kPixelIndexed); }

/* The bytes the band's rows take, in 64 bits. */
unsigned long long BandBytes(const BandDescriptor *d) {
  // Rows are packed without padding, and a 1-bit row is rounded up to whole bytes: 9 pixels take
  // 2. The 64-bit arithmetic matters because 65535 x 65535 pixels of 3 bytes exceed a DWORD.
  const unsigned long long row = d->bitsPerPixel == 1    ? (d->width + 7ull) / 8
                                 : d->bitsPerPixel == 24 ? d->width * 3ull
                                                         : d->width * 1ull;
  return row * d->height;
}
}  // namespace

// A replacement must return memory from new BYTE[] or null, because band_FreeScratch releases it
// with delete[].
BYTE *(*band_AllocScratch)(size_t bytes) = DefaultScratch;
void band_FreeScratch(BYTE *scratch) { delete[] scratch; }

// A missing object or operation counts as a failure in all four call-throughs, so
// band_CompressExternal needs no null checks of its own.
int bcx_Begin(BandCompressor *c, int kind, int width, int rows, int bytesPerRow) {
  return c && c->begin ? c->begin(c->handle, kind, width, rows, bytesPerRow) : 1;
}
int bcx_Compress(BandCompressor *c, const BYTE *data, int rows, DWORD *outSize) {
  return c && c->compress ? c->compress(c->handle, data, rows, outSize) : 1;
}
int bcx_Fetch(BandCompressor *c, BYTE *data) { return c && c->fetch ? c->fetch(c->handle, data) : 1; }
int bcx_End(BandCompressor *c) { return c && c->end ? c->end(c->handle) : 1; }

int band_ChooseMethod(const BandDescriptor *d, const BYTE *data, BYTE *code) {
  if (!code) return 1;
  *code = kBandNone;
  if (!d || !data || !d->pixelFormat || !d->dataLength) return 1;
  const BYTE m = d->requestedMethod, fmt = *d->pixelFormat, bpp = d->bitsPerPixel;
  // Bands below 1024 bytes are not tried; exactly 1024 is enough.
  if (d->compressionAllowed != 1 || (m != 4 && m != 6 && m != 7 && m != 8) || *d->dataLength < 1024) return 1;
  bool oneBitFallback = false;
  if (m == 8) {
    if (RowCodecFits(fmt, bpp))
      *code = kBandRowCodec;
    else
      oneBitFallback = true;
  } else if (m == 4) {
    // JPEG also depends on the raster operation. A 24-bit colour band with any other mode or
    // operand gets the row codec instead, although method 4 was requested.
    if (JpegFits(fmt, bpp) && d->ropMode == 2 && d->ropOperand == 204)
      *code = kBandJpeg;
    else if (RowCodecFits(fmt, bpp))
      *code = kBandRowCodec;
    else
      oneBitFallback = true;
  } else if (m == 7) {
    oneBitFallback = true;
  } else if (OneBitFits(fmt, bpp)) {
    *code = kBandExternal6;
  }
  // A 1-bit band ends up with code 7 for methods 4, 7 and 8 alike. Method 6 never sets the flag,
  // so it gets code 6 or nothing.
  if (oneBitFallback && OneBitFits(fmt, bpp)) *code = kBandExternal7;
  return *code == kBandNone ? 1 : 0;
}

int band_CompressWithMethod(const BandDescriptor *d, BYTE *data, BYTE code) {
  if (!d || !data || !d->pixelFormat || !d->dataLength || !d->resultCode) return 1;
  if (code == kBandRowCodec) {
    const int r = band_CompressRowCodec(d->pageImage, d->pixelFormat, d->width, d->height, d->resultCode,
                                        d->dataLength, data);
    // Only kBandReadBackShort (0x1005) has the 0x1000 bit. It means the band's bytes may already
    // be overwritten, so the page fails; after the other errors the band can still go out
    // uncompressed.
    return r == 0 ? 0 : (r & 0x1000) ? kBandPageFailure : 1;
  }
  if (code == kBandJpeg) {
    const bool gray8 = d->bitsPerPixel == 8;
    // The cast loses nothing as long as the rows fit *dataLength, which band_Compress checks
    // first. A direct caller must make sure of it.
    const DWORD n = DWORD(BandBytes(d));
    // Bytes and format code change together, so if JPEG fails later the band is still described
    // correctly as ink gray. The inversion test below then sees the new code and covers mapped
    // bands too.
    if (gray8 && *d->pixelFormat == kPixelMapped) {
      if (!d->grayMap) return 1;
      for (DWORD i = 0; i < n; ++i) data[i] = d->grayMap[data[i]];
      *d->pixelFormat = kPixelInkGray;
    }
    /* Ink gray goes to the library inverted, a row at a time. */
    const BOOL inverted = gray8 && *d->pixelFormat == kPixelInkGray;
    const int r = band_CompressJpeg(d->pageImage, d->pixelFormat, d->width, d->height, d->resultCode,
                                    d->dataLength, data, inverted);
    if (r == 0) return 0;
    if (r & 0x1000) return kBandPageFailure;
    return 1;
  }
  if (code == kBandExternal6 || code == kBandExternal7) {
    const int r = band_CompressExternal(code, d->compressor, d->width, d->height, d->resultCode, d->dataLength, data);
    return (r & 0x1000) ? kBandPageFailure : r ? 1 : 0;
  }
  return 1;
}

int band_Compress(const BandDescriptor *d, BYTE *data) {
  // The code is set to "none" before any other check, so a caller that supplied resultCode finds a
  // valid code there after each early return.
  if (!d || !d->resultCode) return 1;
  *d->resultCode = kBandNone;
  /* A descriptor whose rows do not fit its data is left alone. */
  if (!data || !d->dataLength || !d->pixelFormat || BandBytes(d) > *d->dataLength) return 1;
  BYTE code = kBandNone;
  if (band_ChooseMethod(d, data, &code) == 1) return 1;
  return band_CompressWithMethod(d, data, code);
}

int band_CompressRowCodec(PageImageFile *file, BYTE *pixelFormat, WORD width, WORD height, BYTE *resultCode,
                          DWORD *dataLength, BYTE *data) {
  if (!pixelFormat || !resultCode || !dataLength || !data) return kBandMissingArgument;
  const bool color = *pixelFormat == kPixelColor24;
  // A format other than 24-bit colour is taken as one byte a pixel; RowCodecFits has limited the
  // choice to such bands when the call comes through band_Compress.
  const DWORD stride = color ? DWORD(width) * 3 : width, length = *dataLength;
  if (static_cast<unsigned long long>(stride) * height > length) return kBandMissingArgument;
  // From here on, each path must call rcodec_Finish exactly once. On a failure it gets a null
  // buffer, which ends the codec without output.
  RowCodec *codec = rcodec_Create(width, height, color ? 24 : 8);
  if (!codec) return kBandCodecFailed;

  if (BYTE *scratch = band_AllocScratch(length)) {
    INT32 used = 0;
    for (WORD y = 0; y < height; ++y) {
      // The room passed shrinks by what is already used, so output that outgrows the original
      // length comes back as a negative count.
      const INT32 n = rcodec_PutRow(codec, data + size_t(y) * stride, scratch + used, INT32(length) - used);
      if (n < 0) {
        rcodec_Finish(codec, nullptr, 0);
        band_FreeScratch(scratch);
        return kBandNotSmaller;
      }
      used += n;
    }
    const INT32 n = rcodec_Finish(codec, scratch + used, INT32(length) - used);
    if (n < 0) {
      band_FreeScratch(scratch);
      return kBandNotSmaller;
    }
    used += n;
    // The band is overwritten only when the whole output is complete, which is why the failures
    // above can simply return.
    memcpy(data, scratch, size_t(used));
    band_FreeScratch(scratch);
    *dataLength = DWORD(used);
    *resultCode = kBandRowCodec;
    return kBandDone;
  }

  /* Short of memory: rows through a buffer of two source rows into the file. */
  const DWORD small = stride * 2;
  // The buffer holds one row's output at a time. A colour band of 100 x 50 pixels needs 600 bytes
  // here instead of 15000.
  BYTE *buffer = band_AllocScratch(small);
  if (!buffer) {
    rcodec_Finish(codec, nullptr, 0);
    return kBandNoMemory;
  }
  int result = kBandDone;
  DWORD total = 0;
  INT32 tail = 0;
  // The output goes to the file while the source rows are still being read from data, so a failure
  // in this stage leaves the band intact.
  if (!file || file->ensureOpen(file->context) || file->seek(file->context, 0)) {
    result = kBandFileFailed;
  } else {
    for (WORD y = 0; y < height && result == kBandDone; ++y) {
      const INT32 n = rcodec_PutRow(codec, data + size_t(y) * stride, buffer, INT32(small));
      DWORD written = 0;
      // The branches form a chain: a row that yields no bytes skips the write, and the last
      // condition adds n to total as it tests it. Reordering them would break the count.
      if (n < 0)
        result = kBandNotSmaller;
      else if (n && (file->write(file->context, buffer, DWORD(n), &written) || written != DWORD(n)))
        result = kBandFileFailed;
      else if ((total += DWORD(n)) >= length)
        result = kBandNotSmaller;
    }
  }
  if (result == kBandDone) {
    // The final bytes stay in buffer and do not go to the file; they are appended after the
    // read-back. Clearing codec keeps the cleanup below from finishing it twice.
    tail = rcodec_Finish(codec, buffer, INT32(small));
    codec = nullptr;
    if (tail < 0 || total + DWORD(tail) >= length) result = kBandNotSmaller;
  }
  if (result == kBandDone) {
    DWORD got = 0;
    // A failed seek has not touched data and is an ordinary failure. A short read may have
    // replaced part of the band, so it gets the result that fails the page.
    if (file->seek(file->context, 0))
      result = kBandFileFailed;
    else if (total && (file->read(file->context, data, total, &got) || got != total))
      result = kBandReadBackShort;
  }
  if (result == kBandDone) {
    // The tail fits because total plus tail was checked to be below the original length.
    memcpy(data + total, buffer, size_t(tail));
    *dataLength = total + DWORD(tail);
    *resultCode = kBandRowCodec;
  }
  if (codec) rcodec_Finish(codec, nullptr, 0);
  band_FreeScratch(buffer);
  return result;
}

int band_CompressExternal(BYTE method, BandCompressor *c, WORD width, WORD height, BYTE *resultCode,
                          DWORD *dataLength, BYTE *data) {
  if (!resultCode || !dataLength || !data) return kBandMissingArgument;
  const int kind = method == kBandExternal7 ? 1 : 2;
  DWORD out = 0;
  // A failed begin is not followed by bcx_End; after a successful one, each path ends the object
  // once.
  if (bcx_Begin(c, kind, width, height, (width + 7) / 8)) return kBandCodecFailed;
  if (bcx_Compress(c, data, height, &out)) {
    bcx_End(c);
    return kBandCodecFailed;
  }
  // The size must be checked before the fetch, which is given no capacity and would write past the
  // band. Leaving here with kBandDone keeps the band and its code, so band_Compress returns 0 with
  // code 1.
  if (out > *dataLength) return bcx_End(c) ? kBandCodecFailed : kBandDone;
  if (bcx_Fetch(c, data)) {
    bcx_End(c);
    return kBandCodecFailed;
  }
  *dataLength = out;
  if (bcx_End(c)) return kBandCodecFailed;
  *resultCode = method;
  return kBandDone;
}

namespace {
int HandleEnsureOpen(void *context) {
  // Nothing is opened here; the owner must have stored a usable handle before compression starts.
  const HANDLE h = *static_cast<HANDLE *>(context);
  return h && h != INVALID_HANDLE_VALUE ? 0 : 1;
}
int HandleSeek(void *context, DWORD offset) {
  // A failed call returns a value other than the 0 the row codec seeks to. Offsets above
  // 0x7FFFFFFF would become negative as a LONG.
  return SetFilePointer(*static_cast<HANDLE *>(context), LONG(offset), nullptr, FILE_BEGIN) == offset ? 0 : 1;
}
int HandleWrite(void *context, const void *bytes, DWORD count, DWORD *written) {
  return WriteFile(*static_cast<HANDLE *>(context), bytes, count, written, nullptr) ? 0 : 1;
}
int HandleRead(void *context, void *bytes, DWORD count, DWORD *read) {
  // ReadFile also succeeds at the end of the file with fewer bytes, so the caller has to compare
  // the count it gets back, as the row codec does.
  return ReadFile(*static_cast<HANDLE *>(context), bytes, count, read, nullptr) ? 0 : 1;
}
}  // namespace

// The context is the address of the handle variable, not its value. A handle stored there later is
// picked up, and the variable must outlive the PageImageFile.
void band_FileOverHandle(HANDLE *handle, PageImageFile *file) {
  if (!file) return;
  *file = PageImageFile{handle, HandleEnsureOpen, HandleSeek, HandleWrite, HandleRead};
}

}  // namespace pdrv
