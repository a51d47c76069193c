/*
 * colour_cms.h - colour management of a job: every colour the job draws
 * (text and graphics colours, images and their palettes) passes the
 * stages the job's settings switch on before it reaches the back end:
 * RGB to gray with a gray adjustment and the ink inversion, a built-in
 * monitor model or an ICC profile (colorprofile.h), the brightness,
 * saturation and contrast matrix of the object's kind, and black for
 * everything not white.  Images may also go through the outside colour
 * engine (zrt_api.h) in groups of related bands.
 *
 * One ColorJobState lives from the job's start to its end.  Settings are
 * read through a CmsItemReader, so tests give a table; the PDEV's own
 * reader goes through the effective values of its settings.  The per-pixel
 * path is integer and tables only and runs in one scratch buffer the state
 * keeps (it grows, and a run of colours allocates nothing once it has).
 */
#ifndef PDRV_RENDER_COLOUR_CMS_H
#define PDRV_RENDER_COLOUR_CMS_H

#include <stddef.h>

#include "colorprofile.h"
#include "colour.h"
#include "wintypes.h"
#include "zrt_api.h"

namespace pdrv {

struct RenderPdev;
struct PendingImageList;

/* Setting flags: what the job's settings switch on. */
enum CmsSettingFlag : WORD {
  kCmsTextMatrix = 0x1,
  kCmsTextGray = 0x2,
  kCmsGraphicsMatrix = 0x4,
  kCmsGraphicsGray = 0x8,
  kCmsImageMatrix = 0x10,
  kCmsCommonMatrix = 0x20,
  kCmsCommonGray = 0x40,
  kCmsMonitorModel = 0x80,
  kCmsIcc1 = 0x100,
  kCmsIcc2 = 0x200,
  kCmsEngine = 0x400,
};

/* Stage flags of one run or image (applied in the order of cms_RunStages). */
enum CmsStage : WORD {
  kStageGray = 0x1,       /* RGB to gray, then the ink inversion           */
  kStageMatrix = 0x2,     /* the kind's adjustment matrix                  */
  kStageGrayAdjust = 0x4, /* the kind's gray adjustment                    */
  kStageProfileA = 0x8,   /* the monitor model                             */
  kStageIcc = 0x10,       /* ICC profile 1 (runs) or 2 (images)            */
  kStageBlack = 0x20,     /* runs: non-white to black; images: ink gray    */
  kStageEngine = 0x100,   /* images: the outside engine's group            */
};

/* How the state reads settings: number answers FALSE when the item
 * cannot be read; text answers null for none. */
struct CmsItemReader {
  void *context;
  BOOL (*number)(void *context, WORD ddmid, INT32 *value);
  const WCHAR *(*text)(void *context, WORD ddmid);
};

/* Where the state finds its outside files: the driver folder (ending in
 * a separator) and the description file's names of the engine library
 * and its parameter file (null: none). */
struct CmsFiles {
  const WCHAR *driverDirectory;
  const WCHAR *engineName;     /* name-table string 4 */
  const WCHAR *parameterName;  /* name-table string 1 */
};

/* The bound outside engine. */
struct CmsEngine {
  HMODULE library;     /* the loaded engine library, or null            */
  ZrtLoad load;        /* the seven entries, by name                    */
  ZrtFree free;
  ZrtBegin begin;
  ZrtParam param;
  ZrtEnd end;
  ZrtDelete remove;
  ZrtConvert convert;
  UINT64 handle;       /* ZRT_LoadZRT32's answer, 0 without an engine  */
  WORD mode;           /* item 291                                      */
};

/* The engine grouping's key: the last image that opened or joined a group. */
struct CmsGroupKey {
  UINT64 identity;
  INT32 bitsPerPixel;
  INT32 x, y;
  BOOL xKept, yKept;   /* whether x and y still take part */
  BOOL valid;
};

struct ColorJobState {
  WORD settingFlags;                 /* CmsSettingFlag                              */
  WORD textFlags, graphicsFlags;     /* CmsStage of the run in hand                 */
  WORD imageFlags;                   /* CmsStage of the image in hand               */
  ColorProfile *profileA;            /* the monitor model, or null                  */
  ColorProfile *icc1, *icc2;         /* the ICC profiles (icc2 may equal icc1)      */
  ColorAdjustMatrix *textMatrix, *graphicsMatrix, *imageMatrix;
  GrayAdjust *textGray, *graphicsGray;
  ColorProfile profiles[2];          /* storage: [0] model or ICC 1, [1] ICC 2      */
  ColorAdjustMatrix matrices[3];     /* storage: text, graphics, image              */
  GrayAdjust grays[2];               /* storage: text, graphics                     */
  CmsEngine engine;
  CmsGroupKey groupKey;              /* the engine grouping's cache                 */
  BYTE *scratch;                     /* the reused conversion buffer                */
  size_t scratchSize;                /* its bytes                                   */
};

/* Results of cms_Open. */
inline constexpr int kCmsOk = 0;
inline constexpr int kCmsBadArgs = -1;
inline constexpr int kCmsNoMemory = -2;
inline constexpr int kCmsIcc1Refused = -3; /* profile 1 unreadable, the warning cancelled */
inline constexpr int kCmsIcc2Refused = -4;
/* Results of the queued images' conversion beside kCmsOk, kCmsBadArgs
 * (a list or entry that cannot be read) and kCmsNoMemory. */
inline constexpr int kCmsEngineFailed = -6;

/* cms_ReadSettings: the setting flags of the reader's items. */
WORD cms_ReadSettings(const CmsItemReader *items);
/* cms_OpenWith: a new state in *out from the items, with the warning's
 * texts from `resources` (may be null) and the engine from `files` (may
 * be null: no engine).  kCmsOk or a result above; on failure *out is null. */
int cms_OpenWith(ColorJobState **out, const CmsItemReader *items, HMODULE resources, const CmsFiles *files);
/* cms_Close: frees the state (profiles, the engine's parameters and
 * handle, its library) and clears *state; null does nothing. */
void cms_Close(ColorJobState **state);

/* cms_RunStages: `count` B, G, R colours of `source` through `stages`
 * with the kind's objects (kind 0 text, 1 graphics) into `target`: 3
 * bytes a colour, or one ink-gray byte with kStageGray.  0, or -5 for
 * more than 0xFFFF colours or missing scratch memory (then copied). */
int cms_RunStages(ColorJobState *state, WORD stages, int kind, const BYTE *source, BYTE *target, size_t count);
/* cms_BuildStageFlags: the stages of a run of the kind, given the colour
 * mode (item 270), items 454 and 455, whether the run is all gray and
 * whether a mark of the user-interface library is being drawn. */
WORD cms_BuildStageFlags(const ColorJobState *state, int kind, INT32 colourMode, INT32 item454, INT32 item455,
                         BOOL allGray, BOOL overlay);
/* cms_ConvertColors: the run's conversion over the state's items: 1 when
 * `target` holds R, G, B colours, 2 when it holds one ink-gray byte each;
 * -1 for missing arguments, a kind other than 0 and 1, or items 270 or
 * 455 that cannot be read.  Source colours are B, G, R. */
int cms_ConvertColors(ColorJobState *state, const CmsItemReader *items, const BYTE *source, BYTE *target, int count,
                      int kind, BOOL overlay);

/* cms_ConvertImagePixels: a 24-bit image (format 4, width x height B, G,
 * R pixels, rows unpadded) or the palette of an indexed one (format 11:
 * `entries` 3-byte B, G, R entries of `sourcePalette` into
 * `targetPalette`) through the image stages; forceGray adds the ink gray.
 * 1 RGB result, 2 one gray byte a pixel (or entry); -5 for a width or
 * height above 0xFFFF, -1 for missing arguments, other formats or memory. */
int cms_ConvertImagePixels(ColorJobState *state, const BYTE *source, BYTE *target, UINT32 width, UINT32 height,
                           const BYTE *sourcePalette, BYTE *targetPalette, UINT32 entries, int format,
                           int bitsPerPixel, BOOL forceGray);
/* cms_CheckImageGroup: the engine grouping of an image: 6 a new group, 7
 * it joins the group, 8 the key cleared (see colour_cms.cpp). */
int cms_CheckImageGroup(ColorJobState *state, UINT64 identity, int bitsPerPixel, INT32 x, INT32 y, int ropMode,
                        int ropOperand);
/* cms_GetComponentCount: 4 while the engine stage is on for the image
 * group in hand, else 3; -1 without a state. */
int cms_GetComponentCount(const ColorJobState *state);
/* cms_ConvertQueuedImages: the engine protocol over the queued images
 * of `list` in their order (see colour_cms.cpp): engineSwitch 0 leaves
 * the engine out (its stage cleared first).  Each image ends in the back
 * end's R, G, B order, converted or not.  0; -1 a list or entry that
 * cannot be read, -2 no memory, -6 an engine entry failed. */
int cms_ConvertQueuedImages(ColorJobState *state, PendingImageList *list, int engineSwitch);

/* ---- the PDEV's colour management (colour_pdev.cpp) ---------------------- */

/* cms_Open: the PDEV's state from its settings, resources and driver
 * files (pdev->colour); the results of cms_OpenWith. */
int cms_Open(RenderPdev *pdev, HMODULE resources);
/* cms_ClosePdev: closes the PDEV's state. */
void cms_ClosePdev(RenderPdev *pdev);
/* cms_ConvertDrawColorsOf: `count` B, G, R drawing colours of the kind
 * (0 text, 1 graphics) to the device: 1 R, G, B, 2 ink gray, -1 failure.
 * Without a state the colours only change order (R, G, B). */
int cms_ConvertDrawColorsOf(RenderPdev *pdev, const BYTE *in, BYTE *out, int count, int kind);
/* cms_ConvertImageOf: an image's pixels (format 4) or palette (format
 * 11) through the image stages of the PDEV's job (cms_ConvertImagePixels),
 * the result in the back end's order: 1 R, G, B, 2 ink gray, else a
 * failure.  Without a state the colours only change order. */
int cms_ConvertImageOf(RenderPdev *pdev, const BYTE *source, BYTE *target, UINT32 width, UINT32 height,
                       const BYTE *sourcePalette, BYTE *targetPalette, UINT32 entries, int format, int bitsPerPixel,
                       BOOL forceGray);
/* cms_PrepareImage: the image stages and engine group of the image to
 * be drawn (flushing the pending images when a group ends): -1 when the
 * flush failed, else 0. */
int cms_PrepareImage(RenderPdev *pdev, UINT64 identity, INT32 x, INT32 y, int bitsPerPixel, int ropMode,
                     int ropOperand);

}  // namespace pdrv

#endif /* PDRV_RENDER_COLOUR_CMS_H */
