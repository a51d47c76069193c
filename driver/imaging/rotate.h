/*
 * rotate.h - raster rotation and colour detection of the drawing layer.
 *
 * Rotation turns an image or band by a quarter into a buffer the job
 * reuses.  Colour detection decides from pixels whether an image or a
 * colour run is gray (the exact test: R = G = B; the tolerant test: all
 * three within the mean +- 5, or +- 2 from a mean of 192 on) and collects
 * the distinct colours of a page (PageColorSet).  Colour pixels of images
 * are B, G, R; palettes are 4-byte entries B, G, R, unused.
 */
#ifndef PDRV_IMAGING_ROTATE_H
#define PDRV_IMAGING_ROTATE_H

#include "wintypes.h"

namespace pdrv {

/* The job's rotation buffer: grows, and is reused for every turn. */
struct RotationBuffer {
  UINT32 capacity; /* bytes                                                */
  UINT32 reserved; /* keeps the buffer pointer at offset 8 in both trees   */
  BYTE *buffer;
#if !defined(__LP64__)
  UINT32 padding;
#endif
};
static_assert(sizeof(RotationBuffer) == 16, "RotationBuffer is 16 bytes");

/* The page colour answer of an image test. */
enum PageColorAnswer : INT32 {
  kColorFound = 1,
  kGrayExact = 2,
  kGrayTolerant = 3,
  kColorNotTested = 4,
};

constexpr int kPageColorSlots = 16;

/* The distinct colours of a page, collected for job control. */
struct PageColorSet {
  INT32 collecting;              /* 1 while collecting; 0 after an overflow   */
  WORD count;                  /* colours held                              */
  WORD capacity;               /* colours it may hold (at most 16)          */
  INT32 mode;                    /* 0 all; 1 black left out; 2 grays as black */
  INT32 colors[kPageColorSlots]; /* 0xRRGGBB                                  */
};
static_assert(sizeof(PageColorSet) == 76, "PageColorSet is 76 bytes");

/* img_CreateRotationBuffer: a new, empty buffer record, or nothing. */
RotationBuffer *img_CreateRotationBuffer();
/* img_FreeRotationBuffer: frees the buffer and the record. */
void img_FreeRotationBuffer(RotationBuffer *buffer);

/* img_RotateBand: turns width x height pixels (rows sourceStride bytes
 * apart) a quarter clockwise (direction 0: source (x, y) to target row x,
 * column height - 1 - y) into the buffer, target rows height x bytes per
 * pixel rounded up to alignment (0 counts as 1); 0 with *target.  1 (the
 * image goes out unturned) for a missing buffer record or source, a depth
 * other than 8, 16, 24, 32, a size beyond the 32-bit capacity, or missing
 * memory.  *targetStride, when given, receives the target row length. */
int img_RotateBand(RotationBuffer *buffer, UINT32 width, UINT32 height, UINT32 sourceStride, int bitsPerPixel,
                   const BYTE *source, UINT32 alignment, BYTE **target, UINT32 *targetStride = nullptr,
                   int direction = 0);

/* img_IsGrayPixel: the exact (tolerant false) or tolerant test of one pixel. */
bool img_IsGrayPixel(BYTE r, BYTE g, BYTE b, bool tolerant);

/* img_TestImageGray: the answer of one image: format 4 at 24 bits (B, G,
 * R pixels) or format 11 at 1, 4 or 8 bits with a palette of entries
 * (an index past them reads as black); rows padded to whole bytes only.
 * 1 colour, 2 or 3 gray (exact, tolerant), 4 for any other image. */
int img_TestImageGray(const BYTE *pixels, UINT32 width, UINT32 height, const BYTE *palette, UINT32 entries,
                      int format, int bitsPerPixel, bool tolerant);

/* img_CreateColorAnswer: a new page colour answer (0) in *answer; 0, -1
 * for a missing argument, -2 out of memory.  img_FreeColorAnswer frees it
 * and clears *answer. */
int img_CreateColorAnswer(INT32 **answer);
int img_FreeColorAnswer(INT32 **answer);

/* img_IsGrayRun: whether a run of 24-bit B, G, R colours (width x rows,
 * rows unpadded) holds colour: 1 colour, 2 gray (the exact test), -1 for
 * another format or depth.  With useCached and an answer of 1 or 2
 * already in *answer, that answer; the answer is stored when given. */
int img_IsGrayRun(INT32 *answer, const BYTE *pixels, UINT32 width, UINT32 rows, int format, int bitsPerPixel,
                  BOOL useCached);

/* img_AddColor: adds one 0xRRGGBB colour while collecting (white never,
 * black not in mode 1, grays as black in mode 2; a colour present once);
 * a colour beyond the capacity stops collecting. */
void img_AddColor(PageColorSet *set, INT32 rgb);

/* img_AddColors: adds a list (its count in the third 16-bit word, the
 * colours from the fourth 32-bit word on, listBytes in all); the count is
 * bounded by the list's size and the set's 16 slots. */
int img_AddColors(PageColorSet *set, const BYTE *list, UINT32 listBytes);

/* img_CollectRowColors: adds the colours of rows of 1, 4, 8 bits (palette
 * indexes) or 24 bits (R, G, B in colour form, one gray byte otherwise);
 * strides unpadded.  0, or -1 for a missing argument or another depth. */
int img_CollectRowColors(PageColorSet *set, const BYTE *pixels, UINT32 width, UINT32 height, int bitsPerPixel,
                         bool colorForm, const BYTE *palette, UINT32 entries);

}  // namespace pdrv

#endif
