/*
 * colour_cms.cpp - colour management of a job (colour_cms.h): the setting
 * flags read from the items, the objects they build (matrices, gray
 * adjustments, the monitor model, ICC profiles with the warning when one
 * cannot be used, the outside engine), the stages of colour runs and
 * images, and the engine grouping of images.
 *
 * A profile name from the settings is used only inside the colour folder
 * (clr_IsProfilePathAllowed); any other counts as unreadable, so the
 * warning follows.  The engine library and its parameter file are plain
 * names under the driver folder; another name leaves the job without the
 * engine.  Runs longer than the stages' 0xFFFF colours are taken in
 * pieces of that size, which is the same conversion.
 *
 * The queued images of a page (pending_images.h) are converted in two
 * passes over the list in its order, the outside engine seeing the whole
 * group between its parameter calls:
 *   1. With the engine: ZRT_CreateParam_Begin32 (mode, the first image's
 *      size, the group's count); nonzero fails the conversion.
 *   2. Each image: the monitor model and ICC profile 2 in place, then
 *      ZRT_CreateParam32 with its pixels; after the last one
 *      ZRT_CreateParam_End32: 1 the engine declines (it is left out of
 *      the second pass), another nonzero answer fails.
 *   3. Each image: ZRT_ColorConvert32 into the scratch buffer and back,
 *      then the image matrix, then the back end's R, G, B order; after
 *      the last one ZRT_DeleteParam32 when the engine took part in 1.
 * Without any image stage only the order changes.  Palette images
 * convert their palette (never through the engine, which takes RGB
 * pixels); gray images are left as they are.
 */
#include "colour_cms.h"

#include <new>
#include <string.h>

#include "backend.h"
#include "ddd_file.h"
#include "kernel32.h"
#include "pending_images.h"
#include "resfile.h"
#include "rotate.h"
#include "user32.h"

namespace pdrv {
namespace {

/* The most colours (or pixels of a row, or rows) one stage run takes. */
constexpr size_t kStageLimit = 0xFFFF;
/* Bytes of an ANSI profile path, with its zero. */
constexpr int kAnsiPathRoom = 259;
/* Units of a profile name taken from the settings, with its zero. */
constexpr size_t kProfileNameRoom = 260;
/* The warning's built-in text and caption. */
constexpr const char16_t kWarningText[] = u"ICCプロファイルが使用できません。\n色補正を実施せず印刷処理を続行します。";
constexpr const char16_t kWarningCaption[] = u"警告";
/* The white points and gamma codes of the monitor model's items 287, 288. */
constexpr int kKelvin[3] = {5000, 6500, 9300};
constexpr int kGammaCode[5] = {10, 14, 18, 22, 26};

INT32 Item(const CmsItemReader *items, WORD ddmid) {
  INT32 v = 0;
  return items && items->number && items->number(items->context, ddmid, &v) ? v : 0;
}

const WCHAR *Text(const CmsItemReader *items, WORD ddmid) {
  const WCHAR *t = items && items->text ? items->text(items->context, ddmid) : nullptr;
  return t && t[0] ? t : nullptr;
}

bool AnyOf(const CmsItemReader *items, WORD a, WORD b, WORD c) {
  return Item(items, a) != 0 || Item(items, b) != 0 || Item(items, c) != 0;
}

/* One byte of gray per B, G, R colour: (B + R) x 85 + G x 86 >> 8, a gray
 * colour keeping its value.  In place (target may be the source). */
void ToGray(const BYTE *source, BYTE *target, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 3) {
    const BYTE b = source[0], g = source[1], r = source[2];
    target[i] = b == g && g == r ? g : BYTE(((b + r) * 85 + g * 86) >> 8);
  }
}

/* Ink gray of B, G, R pixels: 255 - ((77 R + 151 G + 28 B) >> 8). */
void ToInkGray(const BYTE *source, BYTE *target, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 3)
    target[i] = BYTE(255 - ((77 * source[2] + 151 * source[1] + 28 * source[0]) >> 8));
}

/* The scratch buffer of at least `bytes`, grown only when too small. */
BYTE *Scratch(ColorJobState *s, size_t bytes) {
  if (s->scratchSize >= bytes) return s->scratch;
  BYTE *grown = new (std::nothrow) BYTE[bytes];
  if (!grown) return nullptr;
  delete[] s->scratch;
  s->scratch = grown;
  s->scratchSize = bytes;
  return grown;
}

/* The stages of one piece of at most kStageLimit colours, in place in
 * `data` (3 bytes a colour); the bytes a colour at the end (3 or 1). */
int RunPiece(const ColorJobState *s, WORD stages, int kind, bool image, BYTE *data, size_t n) {
  int bpp = 3;
  const ColorAdjustMatrix *matrix = image ? s->imageMatrix : kind == 0 ? s->textMatrix : s->graphicsMatrix;
  const GrayAdjust *gray = image ? nullptr : kind == 0 ? s->textGray : s->graphicsGray;
  const ColorProfile *icc = image ? s->icc2 : s->icc1;
  if (stages & kStageGray) {
    ToGray(data, data, n);
    bpp = 1;
    if ((stages & kStageGrayAdjust) && gray) cpe_ApplyGrayAdjust(gray, data, data, n);
    cpe_InvertGray(data, data, n, 1);
  }
  if (bpp == 3) {
    if ((stages & kStageProfileA) && s->profileA) cpe_ConvertPixels(s->profileA, data, data, n);
    if ((stages & kStageIcc) && icc) cpe_ConvertPixels(icc, data, data, n);
    if ((stages & kStageMatrix) && matrix) clr_ApplyAdjustMatrix(matrix, data, data, n);
  }
  if (stages & kStageBlack) {
    if (image && bpp == 3) {
      ToInkGray(data, data, n);
      bpp = 1;
    } else if (bpp == 3) {
      cpe_ForceBlack(data, data, n, 1);
    } else {
      for (size_t i = 0; i < n; ++i) data[i] = data[i] ? 255 : 0; /* ink: anything not white */
    }
  }
  return bpp;
}

/* The stages over `count` colours in pieces through the scratch buffer:
 * the bytes a colour of the result (3 or 1), or -5 (copied). */
int Run(ColorJobState *s, WORD stages, int kind, bool image, const BYTE *source, BYTE *target, size_t count) {
  if (!stages) {
    memmove(target, source, count * 3);
    return 3;
  }
  const size_t piece = count < kStageLimit ? count : kStageLimit;
  BYTE *scratch = Scratch(s, piece ? piece * 3 : 3);
  if (!scratch) {
    memmove(target, source, count * 3);
    return -5;
  }
  int bpp = 3;
  for (size_t at = 0; at < count; at += piece) {
    const size_t n = count - at < piece ? count - at : piece;
    memcpy(scratch, source + at * 3, n * 3);
    bpp = RunPiece(s, stages, kind, image, scratch, n);
    memcpy(target + at * size_t(bpp), scratch, n * size_t(bpp));
  }
  return bpp;
}

/* Loads the ICC profile named by the settings into *profile: 0, or
 * nonzero when it is not in the colour folder or cannot be read. */
int LoadProfile(ColorProfile *profile, const WCHAR *name) {
  if (!name || !clr_IsProfilePathAllowed(name, kProfileNameRoom)) return -1;
  char path[kAnsiPathRoom];
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, path, kAnsiPathRoom, nullptr, nullptr) == 0) return -1;
  return cpe_LoadIccProfile(profile, path) == kCpeOk ? 0 : -1;
}

/* The warning over a profile that cannot be used: TRUE when the user
 * goes on without it (OK). */
BOOL WarnProfile(HMODULE resources, const WCHAR *name) {
  WCHAR format[512] = {}, text[1024] = {};
  const int n = resources ? LoadStringW(resources, 1, format, 512) : 0;
  const WCHAR *shown = kWarningText;
  if (n > 0 && name) {
    /* The string's one %s takes the name; other text stays as it is. */
    size_t o = 0;
    bool placed = false;
    for (int i = 0; i < n && o + 1 < 1024; ++i) {
      if (!placed && format[i] == u'%' && i + 1 < n && format[i + 1] == u's') {
        for (const WCHAR *p = name; *p && o + 1 < 1024; ++p) text[o++] = *p;
        placed = true;
        ++i;
      } else {
        text[o++] = format[i];
      }
    }
    text[o] = 0;
    shown = text;
  }
  return util_MessageBox(GetActiveWindow(), shown, kWarningCaption, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

/* Joins the driver folder and a plain name; false for another name or no room. */
bool Join(const WCHAR *directory, const WCHAR *name, WCHAR *out, size_t room) {
  if (!directory || !name || !ddd_IsPlainFileName(name)) return false;
  const size_t a = size_t(lstrlenW(directory)), b = size_t(lstrlenW(name));
  if (a + b + 1 > room) return false;
  memcpy(out, directory, a * sizeof(WCHAR));
  memcpy(out + a, name, (b + 1) * sizeof(WCHAR));
  return true;
}

/* Binds the engine: the library, its seven entries, then the handle.
 * Anything missing leaves no engine (nothing reported). */
void BindEngine(ColorJobState *s, const CmsFiles *files, WORD mode) {
  if (!files) return;
  WCHAR library[MAX_PATH], parameters[MAX_PATH];
  if (!Join(files->driverDirectory, files->engineName, library, MAX_PATH) ||
      !Join(files->driverDirectory, files->parameterName, parameters, MAX_PATH))
    return;
  HMODULE m = LoadLibraryW(library);
  if (!m) return;
  FARPROC f[7];
  for (int i = 0; i < 7; ++i)
    if (!(f[i] = GetProcAddress(m, kZrtNames[i]))) {
      FreeLibrary(m);
      return;
    }
  CmsEngine &e = s->engine;
  e.load = reinterpret_cast<ZrtLoad>(f[0]);
  e.free = reinterpret_cast<ZrtFree>(f[1]);
  e.begin = reinterpret_cast<ZrtBegin>(f[2]);
  e.param = reinterpret_cast<ZrtParam>(f[3]);
  e.end = reinterpret_cast<ZrtEnd>(f[4]);
  e.remove = reinterpret_cast<ZrtDelete>(f[5]);
  e.convert = reinterpret_cast<ZrtConvert>(f[6]);
  e.handle = e.load(parameters);
  if (!e.handle) {
    FreeLibrary(m);
    e = CmsEngine{};
    return;
  }
  e.library = m;
  e.mode = mode;
}

}  // namespace

WORD cms_ReadSettings(const CmsItemReader *items) {
  WORD f = 0;
  const INT32 mode = Item(items, 270), i273 = Item(items, 273);
  const bool perKind = Item(items, 1314) == 1, colourJob = mode != 1;
  if (perKind) {
    if ((i273 & 1) && AnyOf(items, 275, 279, 283)) {
      f |= kCmsTextMatrix;
      if (colourJob && Item(items, 1326) == 1) f |= kCmsTextGray;
    }
    if ((i273 & 2) && AnyOf(items, 276, 280, 284)) {
      f |= kCmsGraphicsMatrix;
      if (colourJob && Item(items, 1327) == 1) f |= kCmsGraphicsGray;
    }
    if ((i273 & 4) && AnyOf(items, 277, 281, 285)) f |= kCmsImageMatrix;
  } else if ((i273 & 7) && AnyOf(items, 274, 278, 282)) {
    f |= kCmsCommonMatrix;
    if (colourJob && (Item(items, 1326) == 1 || Item(items, 1327) == 1)) f |= kCmsCommonGray;
  }
  const INT32 i286 = Item(items, 286);
  if (i286 == 1 && Item(items, 287) < 6 && Item(items, 288) < 10) f |= kCmsMonitorModel;
  const WCHAR *p1 = Text(items, 1832), *p2 = Text(items, 1833);
  if (i286 == 2 && Item(items, 1303) == 1 && p1) f |= kCmsIcc1;
  const INT32 i1305 = Item(items, 1305);
  if (i286 == 2 && Item(items, 1304) == 1 && ((i1305 == 1 && p1) || (i1305 == 0 && p2))) f |= kCmsIcc2;
  if (Item(items, 291) != 0) f |= kCmsEngine;
  return f;
}

int cms_OpenWith(ColorJobState **out, const CmsItemReader *items, HMODULE resources, const CmsFiles *files) {
  if (!out) return kCmsBadArgs;
  *out = nullptr;
  if (!items) return kCmsBadArgs;
  ColorJobState *s = new (std::nothrow) ColorJobState{};
  if (!s) return kCmsNoMemory;
  for (ColorProfile &p : s->profiles) p.mode = kProfileCopy;
  const WORD f = s->settingFlags = cms_ReadSettings(items);
  auto matrix = [&](ColorAdjustMatrix *m, WORD b, WORD sat, WORD c) -> ColorAdjustMatrix * {
    return clr_BuildAdjustMatrix(m, Item(items, b), Item(items, sat), Item(items, c)) == 0 ? m : nullptr;
  };
  auto gray = [&](GrayAdjust *g, WORD b, WORD c) {
    cpe_BuildGrayAdjust(g, Item(items, b), Item(items, c));
    return g;
  };
  if (f & kCmsTextMatrix) s->textMatrix = matrix(&s->matrices[0], 275, 279, 283);
  if (f & kCmsTextGray) s->textGray = gray(&s->grays[0], 275, 283);
  if (f & kCmsGraphicsMatrix) s->graphicsMatrix = matrix(&s->matrices[1], 276, 280, 284);
  if (f & kCmsGraphicsGray) s->graphicsGray = gray(&s->grays[1], 276, 284);
  if (f & kCmsImageMatrix) s->imageMatrix = matrix(&s->matrices[2], 277, 281, 285);
  if (f & kCmsCommonMatrix)
    s->textMatrix = s->graphicsMatrix = s->imageMatrix = matrix(&s->matrices[0], 274, 278, 282);
  if (f & kCmsCommonGray) s->textGray = s->graphicsGray = gray(&s->grays[0], 274, 282);
  if (f & kCmsMonitorModel) {
    const INT32 w = Item(items, 287), g = Item(items, 288);
    if (w >= 0 && w < 3 && g >= 0 && g < 5 && cpe_BuildMonitorProfile(&s->profiles[0], kKelvin[w], kGammaCode[g]) == 0)
      s->profileA = &s->profiles[0];
  }
  int result = kCmsOk;
  bool skipSecond = false;
  if (f & kCmsIcc1) {
    const WCHAR *name = Text(items, 1832);
    if (LoadProfile(&s->profiles[0], name) == 0) {
      s->icc1 = &s->profiles[0];
    } else {
      skipSecond = true;
      if (!WarnProfile(resources, name)) result = kCmsIcc1Refused;
    }
  }
  if ((f & kCmsIcc2) && !skipSecond && result == kCmsOk) {
    const bool same = Item(items, 1305) == 1;
    if (same && s->icc1) {
      s->icc2 = s->icc1;
    } else {
      const WCHAR *name = Text(items, same ? 1832 : 1833);
      if (LoadProfile(&s->profiles[1], name) == 0)
        s->icc2 = &s->profiles[1];
      else if (!WarnProfile(resources, name))
        result = kCmsIcc2Refused;
    }
  }
  if (result != kCmsOk) {
    cms_Close(&s);
    return result;
  }
  if (f & kCmsEngine) BindEngine(s, files, WORD(Item(items, 291)));
  *out = s;
  return kCmsOk;
}

void cms_Close(ColorJobState **state) {
  if (!state || !*state) return;
  ColorJobState *s = *state;
  for (ColorProfile &p : s->profiles) cpe_FreeProfile(&p);
  CmsEngine &e = s->engine;
  if (e.handle) {
    const ZrtImageInfo info{0, 0, 0, 24};
    e.remove(e.handle, nullptr, &info);
    e.free(e.handle);
  }
  if (e.library) FreeLibrary(e.library);
  delete[] s->scratch;
  delete s;
  *state = nullptr;
}

int cms_RunStages(ColorJobState *state, WORD stages, int kind, const BYTE *source, BYTE *target, size_t count) {
  if (!state || !source || !target) return -1;
  if (count > kStageLimit) return -5;
  const int r = Run(state, stages, kind, false, source, target, count);
  return r < 0 ? r : 0;
}

WORD cms_BuildStageFlags(const ColorJobState *s, int kind, INT32 colourMode, INT32 item454, INT32 item455,
                         BOOL allGray, BOOL overlay) {
  if (!s || overlay) return 0;
  const bool colourJob = colourMode != 1;
  const INT32 bit = kind == 0 ? 1 : 2;
  const bool grayWanted = colourJob && (item455 & 3 & bit) != 0 && item455 >= 1 && item455 <= 3;
  const bool black = item454 >= 1 && item454 <= 3 && (item454 & bit) != 0;
  const GrayAdjust *gray = kind == 0 ? s->textGray : s->graphicsGray;
  const ColorAdjustMatrix *matrix = kind == 0 ? s->textMatrix : s->graphicsMatrix;
  WORD f = 0;
  if (grayWanted && allGray) {
    f |= kStageGray;
    if (gray) f |= kStageGrayAdjust;
  }
  if (colourJob ? (!grayWanted || !allGray) : !black) {
    if (matrix) f |= kStageMatrix;
    if (s->profileA) f |= kStageProfileA;
    if (s->icc1) f |= kStageIcc;
  }
  if (black) f |= kStageBlack;
  return f;
}

int cms_ConvertColors(ColorJobState *state, const CmsItemReader *items, const BYTE *source, BYTE *target, int count,
                      int kind, BOOL overlay) {
  if (!state || !items || !items->number || !source || !target || count < 0 || (kind != 0 && kind != 1)) return -1;
  INT32 mode = 0, i455 = 0, i454 = 0;
  if (!items->number(items->context, 270, &mode) || !items->number(items->context, 455, &i455)) return -1;
  if (!items->number(items->context, 454, &i454)) {
    memmove(target, source, size_t(count) * 3);
    return 1;
  }
  const bool allGray = count > 0 && img_IsGrayRun(nullptr, source, UINT32(count), 1, 4, 24, FALSE) == kGrayExact;
  const WORD stages = cms_BuildStageFlags(state, kind, mode, i454, i455, allGray, overlay);
  WORD &flags = kind == 0 ? state->textFlags : state->graphicsFlags;
  flags = stages;
  const int bpp = Run(state, stages, kind, false, source, target, size_t(count));
  if (bpp < 0) return 1; /* no scratch memory: copied unchanged */
  return bpp == 1 ? 2 : 1;
}

int cms_ConvertImagePixels(ColorJobState *state, const BYTE *source, BYTE *target, UINT32 width, UINT32 height,
                           const BYTE *sourcePalette, BYTE *targetPalette, UINT32 entries, int format,
                           int bitsPerPixel, BOOL forceGray) {
  if (!state) return -1;
  if (width > kStageLimit || height > kStageLimit) return -5;
  WORD stages = WORD(state->imageFlags & (kStageMatrix | kStageProfileA | kStageIcc | kStageBlack));
  if (forceGray) stages |= kStageBlack;
  int bpp;
  if (format == 4 && bitsPerPixel == 24) {
    if (!source || !target) return -1;
    bpp = Run(state, stages, 0, true, source, target, size_t(width) * height);
  } else if (format == 11 && (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8)) {
    if (!sourcePalette || !targetPalette || entries > 256) return -1;
    bpp = Run(state, stages, 0, true, sourcePalette, targetPalette, entries);
  } else {
    return -1;
  }
  if (bpp < 0) return -1;
  return bpp == 1 ? 2 : 1;
}

/* The grouping: an image of 16, 24 or 32 bits drawn as a source copy
 * (mode 2, operand 204) joins the cached group when its identity and
 * depth are the key's and its x or its y still is; when both were kept
 * and one no longer matches, that one leaves the key.  Another such
 * image starts a new group and becomes the key; any other image clears
 * the key. */
int cms_CheckImageGroup(ColorJobState *s, UINT64 identity, int bitsPerPixel, INT32 x, INT32 y, int ropMode,
                        int ropOperand) {
  if (!s) return 8;
  CmsGroupKey &k = s->groupKey;
  const bool candidate =
      (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) && ropMode == 2 && ropOperand == 204;
  if (!candidate) {
    k = CmsGroupKey{};
    return 8;
  }
  if (k.valid && k.identity == identity && k.bitsPerPixel == bitsPerPixel) {
    const bool sameX = k.xKept && k.x == x, sameY = k.yKept && k.y == y;
    if (sameX || sameY) {
      if (k.xKept && k.yKept) {
        if (!sameX) k.xKept = FALSE;
        if (!sameY) k.yKept = FALSE;
      }
      return 7;
    }
  }
  k = CmsGroupKey{identity, bitsPerPixel, x, y, TRUE, TRUE, TRUE};
  return 6;
}

int cms_GetComponentCount(const ColorJobState *state) {
  if (!state) return -1;
  return (state->imageFlags & kStageEngine) ? 4 : 3;
}

namespace {

/* One queued image while it is converted: its header, its locked memory
 * and the colours the stages work on (an RGB image's pixels, a palette
 * image's palette, which follows the pixels; none for gray). */
struct QueuedImage {
  PendingImage *entry = nullptr;
  ColourImageParams header{};
  void *locked = nullptr;
  HGLOBAL handle = nullptr;
  BYTE *colours = nullptr;
  size_t count = 0;
  bool rgb = false;
};

/* Locks the entry and finds its colours: false (nothing left locked)
 * when its header or memory cannot be read or do not agree. */
bool OpenQueued(PendingImage *e, QueuedImage *q) {
  q->entry = e;
  if (icache_GetHeader(e, &q->header) != 0 || icache_LockData(e, &q->locked, &q->handle) != 0) return false;
  const ColourImageParams &h = q->header;
  const UINT64 size = GlobalSize(q->handle);
  BYTE *base = static_cast<BYTE *>(q->locked);
  bool fits = true;
  if (h.pixelFormat == 4) {
    const UINT64 n = UINT64(h.width) * h.height;
    fits = n * 3 == h.pixelLength && h.pixelLength <= size;
    q->colours = base, q->count = size_t(n), q->rgb = true;
  } else if (h.pixelFormat == 11) {
    fits = h.paletteCount <= 256 && h.paletteBytes == h.paletteCount * 3u &&
           UINT64(h.pixelLength) + h.paletteBytes <= size;
    q->colours = base + h.pixelLength, q->count = h.paletteCount;
  }
  if (!fits) icache_UnlockData(e, q->locked, q->handle);
  return fits;
}

void CloseQueued(QueuedImage *q) { icache_UnlockData(q->entry, q->locked, q->handle); }

/* B, G, R colours to the back end's R, G, B, in place. */
void ToDeviceOrder(BYTE *c, size_t count) {
  for (size_t i = 0; i < count; ++i, c += 3) {
    const BYTE b = c[0];
    c[0] = c[2], c[2] = b;
  }
}

ZrtImageInfo InfoOf(const QueuedImage &q, DWORD images) {
  return ZrtImageInfo{q.header.width, q.header.height, INT32(images), 24};
}

}  // namespace

int cms_ConvertQueuedImages(ColorJobState *s, PendingImageList *list, int engineSwitch) {
  if (!s || !list) return kCmsBadArgs;
  if (!engineSwitch) s->imageFlags = WORD(s->imageFlags & ~kStageEngine);
  PendingImage *first = nullptr;
  if (icache_GetEnd(list, 1, &first) != 0) return kCmsOk;
  const CmsEngine &e = s->engine;
  bool engine = (s->imageFlags & kStageEngine) && e.handle;
  const bool engineOnEntry = engine;
  const WORD profiles = WORD(s->imageFlags & (kStageProfileA | kStageIcc));
  const bool matrix = (s->imageFlags & kStageMatrix) && s->imageMatrix;
  if (engine) {
    QueuedImage q;
    if (!OpenQueued(first, &q)) return kCmsBadArgs;
    CloseQueued(&q);
    const ZrtImageInfo info = InfoOf(q, list->count);
    if (e.begin(e.handle, e.mode, &info) != 0) return kCmsEngineFailed;
  }
  if (profiles || engine) {
    for (PendingImage *at = first; at; at = at->next) {
      QueuedImage q;
      if (!OpenQueued(at, &q)) return kCmsBadArgs;
      int r = kCmsOk;
      if (profiles && q.colours && Run(s, profiles, 0, true, q.colours, q.colours, q.count) < 0) r = kCmsNoMemory;
      if (r == kCmsOk && engine && q.rgb && e.param(e.handle, q.colours, q.header.width, q.header.height) != 0)
        r = kCmsEngineFailed;
      if (r == kCmsOk && engine && !at->next) {
        const ZrtImageInfo info = InfoOf(q, list->count);
        const int answer = e.end(e.handle, q.colours, &info);
        if (answer == 1) {
          engine = false; /* declined: the group goes on without it */
          s->imageFlags = WORD(s->imageFlags & ~kStageEngine);
        } else if (answer != 0) {
          r = kCmsEngineFailed;
        }
      }
      CloseQueued(&q);
      if (r != kCmsOk) return r;
    }
  }
  for (PendingImage *at = first; at; at = at->next) {
    QueuedImage q;
    if (!OpenQueued(at, &q)) return kCmsBadArgs;
    int r = kCmsOk;
    if (engine && q.rgb) {
      BYTE *target = Scratch(s, q.count ? q.count * 3 : 3);
      if (!target) r = kCmsNoMemory;
      else if (e.convert(e.handle, q.colours, target, q.header.width, q.header.height) != 0) r = kCmsEngineFailed;
      else memcpy(q.colours, target, q.count * 3);
    }
    if (r == kCmsOk && matrix && q.colours && Run(s, kStageMatrix, 0, true, q.colours, q.colours, q.count) < 0)
      r = kCmsNoMemory;
    if (r == kCmsOk && q.colours) ToDeviceOrder(q.colours, q.count);
    if (r == kCmsOk && engineOnEntry && !at->next) {
      const ZrtImageInfo info = InfoOf(q, list->count);
      if (e.remove(e.handle, q.colours, &info) != 0) r = kCmsEngineFailed;
    }
    CloseQueued(&q);
    if (r != kCmsOk) return r;
  }
  return kCmsOk;
}

}  // namespace pdrv
