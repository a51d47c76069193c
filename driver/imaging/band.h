/*
 * band.h - band compression: before a raster band or an image leaves the
 * rendering library for the render back end, the drawing layer offers it
 * to band_Compress, which decides whether and how it is compressed and
 * compresses it in place: baseline JPEG through libjpeg (code 4), the row
 * codec (code 8, rowcodec.h), or the PDEV's compressor object for 1-bit
 * bands (codes 6 and 7).  A band not worth compressing, or whose
 * compression fails, goes out unchanged with code 1.  The compressed data
 * replaces the band's bytes in the caller's buffer; the new length and
 * code come back through the descriptor.
 *
 * The page-image temp file of the job's pending-image store is scratch
 * space for JPEG and for the row codec when memory is short; it is met
 * here through PageImageFile, four operations its owner supplies
 * (band_FileOverHandle gives them for a kernel32 file handle).
 */
#ifndef PDRV_IMAGING_BAND_H
#define PDRV_IMAGING_BAND_H

#include "windows.h"

namespace pdrv {

/* BandCompression: the result code written for the back end. */
enum BandCompression : BYTE {
  kBandNone = 1,
  kBandJpeg = 4,
  kBandExternal6 = 6,
  kBandExternal7 = 7,
  kBandRowCodec = 8,
};

/* PixelFormatCode. */
enum PixelFormatCode : BYTE {
  kPixelInkGray = 3,   /* 8-bit gray in ink sense (0 white)                  */
  kPixelColor24 = 4,   /* 24-bit colour, 3 bytes a pixel                     */
  kPixelJpeg = 5,      /* JPEG data (written here)                           */
  kPixelMapped = 10,   /* 8-bit values the gray map turns into code 3       */
  kPixelIndexed = 11,  /* 1, 4 or 8 bits with a palette                      */
};

/* The page-image temp file as compression uses it; each operation returns
 * 0 on success. */
struct PageImageFile {
  void *context;
  int (*ensureOpen)(void *context);                 /* open and writable         */
  int (*seek)(void *context, DWORD offset);         /* position from the start   */
  int (*write)(void *context, const void *bytes, DWORD count, DWORD *written);
  int (*read)(void *context, void *bytes, DWORD count, DWORD *read);
};

/* The PDEV's compressor object of methods 6 and 7: each operation 0 on success. */
struct BandCompressor {
  void *handle;
  int (*begin)(void *handle, int kind, int width, int rows, int bytesPerRow);
  int (*compress)(void *handle, const BYTE *data, int rows, DWORD *outSize);
  int (*fetch)(void *handle, BYTE *data); /* copies the compressed bytes into data */
  int (*end)(void *handle);
};

/* Built by the drawing layer for each call; the pointers are the caller's. */
struct BandDescriptor {
  INT32 compressionAllowed; /* 1 allows compression                         */
  BYTE bitsPerPixel;        /* 1, 8 or 24                                    */
  WORD width;               /* pixels a row                                  */
  WORD height;              /* rows                                          */
  BYTE *resultCode;         /* receives the BandCompression code             */
  BYTE requestedMethod;     /* 4, 6, 7 or 8; anything else none              */
  BYTE *pixelFormat;        /* PixelFormatCode, rewritten for JPEG and gray  */
  DWORD *dataLength;        /* in: the band's bytes; out: the compressed     */
  PageImageFile *pageImage; /* scratch file, may be empty                    */
  BYTE ropMode;             /* the render context's raster-operation mode    */
  INT32 ropOperand;         /* and its operand                               */
  const BYTE *grayMap;      /* 256 bytes for format 10                       */
  BandCompressor *compressor; /* may be empty                                */
};

/* Results of the single compressions. */
enum BandStepResult {
  kBandDone = 0,
  kBandCodecFailed = 2,     /* codec or compressor failure                  */
  kBandNotSmaller = 3,      /* output not smaller, or not fitting            */
  kBandNoMemory = 4,
  kBandFileFailed = 5,      /* page image not opened, positioned or written  */
  kBandMissingArgument = 0x10,
  kBandReadBackShort = 0x1005,
};
constexpr int kBandPageFailure = 4096; /* band_Compress: the page fails */

/* band_Compress: 1 when the band stays as it was (code 1), 0 when it was
 * compressed (or left alone by the compressor object without error),
 * 4096 when reading the compressed band back failed (the page fails). */
int band_Compress(const BandDescriptor *desc, BYTE *data);

/* band_ChooseMethod: writes the chosen code; 1 when it is 1. */
int band_ChooseMethod(const BandDescriptor *desc, const BYTE *data, BYTE *code);

/* band_CompressWithMethod: runs the chosen compression; as band_Compress. */
int band_CompressWithMethod(const BandDescriptor *desc, BYTE *data, BYTE code);

/* The single compressions: BandStepResult. */
int band_CompressRowCodec(PageImageFile *pageImage, BYTE *pixelFormat, WORD width, WORD height,
                          BYTE *resultCode, DWORD *dataLength, BYTE *data);
/* band_CompressJpeg: with invertGray an 8-bit band is handed to the
 * library inverted (white 255), row by row, and stays as it was. */
int band_CompressJpeg(PageImageFile *pageImage, BYTE *pixelFormat, WORD width, WORD height, BYTE *resultCode,
                      DWORD *dataLength, BYTE *data, BOOL invertGray = FALSE);
int band_CompressExternal(BYTE method, BandCompressor *compressor, WORD width, WORD height, BYTE *resultCode,
                          DWORD *dataLength, BYTE *data);

/* The compressor object's call-throughs: 1 when it is missing. */
int bcx_Begin(BandCompressor *c, int kind, int width, int rows, int bytesPerRow);
int bcx_Compress(BandCompressor *c, const BYTE *data, int rows, DWORD *outSize);
int bcx_Fetch(BandCompressor *c, BYTE *data);
int bcx_End(BandCompressor *c);

/* band_FileOverHandle: the four operations over a kernel32 file handle
 * (opened for reading and writing); *file keeps handle as its context. */
void band_FileOverHandle(HANDLE *handle, PageImageFile *file);

/* The row codec's scratch buffer comes from this allocator (tests replace
 * it to take the path through the page-image file); nullptr: no memory. */
extern BYTE *(*band_AllocScratch)(size_t bytes);
void band_FreeScratch(BYTE *scratch);

}  // namespace pdrv

#endif
