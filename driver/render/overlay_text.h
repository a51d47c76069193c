/*
 * overlay_text.h - the display-list records that job control writes
 * straight into a job for the marks drawn in the printer's device fonts:
 * the overlay strings (annotation and stamp lines), the name record of a
 * form file, and the model's data file copied into the job.
 *
 * Records are two ASCII letters and big-endian operands (floats IEEE
 * single precision).  Positions come in 0.1 mm and sizes in 0.1 pt and
 * become pixels with the job's resolution.  A string's character widths
 * come from its device font's metrics through an OverlayFontSource, so
 * the builder works the same over the PDEV's fonts and a test's table.
 */
#ifndef PDRV_RENDER_OVERLAY_TEXT_H
#define PDRV_RENDER_OVERLAY_TEXT_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* One overlay line as job control prepares it (266 bytes; the fields
 * used here). */
struct OverlayString {
  SHORT x, y;          /* 0.1 mm                                         */
  WORD size;           /* character size, 0.1 pt                         */
  SHORT fontKind;      /* 2: the model's second device font, else first  */
  WCHAR text[129];     /* NUL-terminated                                 */
};
static_assert(sizeof(OverlayString) == 266, "OverlayString is 266 bytes");
static_assert(offsetof(OverlayString, text) == 8, "the text of an OverlayString lies at 8");

/* Bytes of a run's ANSI text, with room for its zero. */
inline constexpr int kOverlayTextBytes = 258;
/* The header of the text runs (AR, AK, AL, AM). */
inline constexpr int kOverlayHeaderBytes = 19;

/* The work record of one string. */
struct OverlayTextRun {
  WORD fontId;                        /* the device font's identifier, bit 1 set */
  FLOAT x, y;                         /* pixels                                  */
  WORD count;                         /* characters                              */
  WORD bytes;                         /* bytes of text                           */
  char text[kOverlayTextBytes];       /* ANSI code page                          */
  FLOAT advances[kOverlayTextBytes];  /* pixels a character                      */
};

/* Where the widths come from: the identifier of font kind 0 (first) or
 * 1 (second) and the width of a character code (lead x 256 + trail for a
 * double-byte one) in thousandths of the em, -1 when it has none. */
struct OverlayFontSource {
  void *context;
  BOOL (*font)(void *context, int which, WORD *fontId);
  INT32 (*width)(void *context, WORD fontId, WORD code);
};

/* ovl_MeasureTextRuns: the most bytes ovl_BuildTextRuns writes for the
 * strings; -1 for missing strings. */
INT32 ovl_MeasureTextRuns(const OverlayString *strings, int count);
/* ovl_PrepareTextRun: the run of one string at the resolution; false
 * when the font or a character's width is not found. */
bool ovl_PrepareTextRun(const OverlayFontSource *fonts, WORD resolutionX, WORD resolutionY,
                        const OverlayString *string, OverlayTextRun *run);
/* ovl_SetFontMatrix: (sx, 0, 0, -sy, 0, 0) with sx = x resolution x size
 * / 720 and sy likewise. */
void ovl_SetFontMatrix(WORD resolutionX, WORD resolutionY, WORD size, FLOAT matrix[6]);
/* ovl_BuildTextRuns: the header and the runs into out (room bytes): the
 * bytes written, or -1 when a string fails or the room is short (then
 * nothing is to be written). */
INT32 ovl_BuildTextRuns(const OverlayString *strings, int count, const OverlayFontSource *fonts,
                        WORD resolutionX, WORD resolutionY, BYTE *out, size_t room);

/* ovl_FormNameOf: the file name of a path without folder and extension
 * into name (room units, terminated); false for an empty result. */
bool ovl_FormNameOf(const WCHAR *path, WCHAR *name, size_t room);
/* ovl_MeasureFormName: the bytes of the name record of `name`: its ANSI
 * length + 29; 0 without a name. */
INT32 ovl_MeasureFormName(const WCHAR *name);
/* ovl_BuildFormName: writes the name record; its size, or -1. */
INT32 ovl_BuildFormName(const WCHAR *name, BYTE *out, size_t room);

/* ovl_OpenModelData: the model data file (driver folder + header entry
 * 28's plain name) opened for reading, not shared; -1 (INVALID_HANDLE_VALUE)
 * when the name is not a plain name or the file cannot be opened. */
HANDLE ovl_OpenModelDataIn(const WCHAR *driverDirectory, const WCHAR *name);
HANDLE ovl_OpenModelData(RenderPdev *pdev);
/* ovl_ReadModelData: up to count bytes in reads of 512 into target: the
 * bytes read; after a read that yields nothing, or on an error (-1), the
 * file is closed. */
INT32 ovl_ReadModelData(HANDLE file, DWORD count, BYTE *target);

/* ---- over the PDEV (overlay_job.cpp) ---- */

/* The PDEV's device fonts as a source: header entry 27's element 0 or 1
 * names a font identifier, the kind-11 node of that id carries its metric
 * block (read once per source), widths come from dfont_GetGlyphWidth. */
struct OverlayPdevFonts;
OverlayPdevFonts *ovl_OpenPdevFonts(RenderPdev *pdev, OverlayFontSource *source);
void ovl_ClosePdevFonts(OverlayPdevFonts *fonts);

/* The job's resolution (items 20 and 21, dots per inch). */
void ovl_GetResolution(const RenderPdev *pdev, WORD *x, WORD *y);
/* ovl_PrepareTextRunFor / ovl_BuildTextRunsFor: the run and the block
 * over the PDEV's fonts at the job's resolution; as above. */
bool ovl_PrepareTextRunFor(RenderPdev *pdev, const OverlayString *string, OverlayTextRun *run);
INT32 ovl_BuildTextRunsFor(const OverlayString *strings, int count, RenderPdev *pdev, BYTE *out, size_t room);
/* ovl_GetFormName: item 1830's file name without folder and extension in
 * a new 512-byte buffer (GlobalFree), or null when the item is empty. */
WCHAR *ovl_GetFormName(const RenderPdev *pdev);
INT32 ovl_MeasureFormNameFor(const RenderPdev *pdev);
INT32 ovl_BuildFormNameFor(const RenderPdev *pdev, BYTE *out, size_t room);

/* Job control's writes into the open page's output (doc_WriteOutput).
 * ovl_WriteTextRuns: the block of the strings, whole or (on any failure
 * of a string) nothing: 0 or -1.  ovl_WriteFormName: the name record, 0
 * without a name.  ovl_CopyModelData: the model data file in pieces of
 * 16384 bytes; 0, or -1 when it cannot be opened or a write fails. */
int ovl_WriteTextRuns(RenderPdev *pdev, const OverlayString *strings, int count);
int ovl_WriteFormName(RenderPdev *pdev);
int ovl_CopyModelData(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_OVERLAY_TEXT_H */
