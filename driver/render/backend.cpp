/*
 * backend.cpp - the render back end's binding at the job level
 * (backend.h): the six initialisation blocks built from the job's
 * settings, the library found by name and bound export by export,
 * KR_Initialize, and the close that gives everything back.
 *
 * The file names of name-table strings 12 (the library) and 13 (its data
 * file) are plain names in the driver folder: a separator, a drive or a
 * dots-only name fails the job's start, and so does a path that does not
 * convert to the ANSI code page in at most 259 bytes.
 */
#include "backend.h"

#include <string.h>

#include <vector>

#include "ddd_query.h"
#include "dmalink.h"
#include "kernel32.h"
#include "log.h"
#include "pdev.h"
#include "printer_level.h"
#include "util.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* Longest narrow path a block takes (bytes without the terminator). */
constexpr int kMaxNarrowPath = 259;
/* The engine's resolution of the device block. */
constexpr WORD kEngineDpi = 600;
/* Name-table strings of the back end and its data file. */
constexpr WORD kLibraryString = 12;
constexpr WORD kDataFileString = 13;
/* The colour block's 24-entry table. */
constexpr DWORD kColourTable[24] = {5000, 6500, 9300, 0, 10, 14, 18, 22, 26};

/* The state of a channel, or null. */
BackEndState *StateOf(const OutputChannel *c) { return c ? c->backEnd : nullptr; }

// The block comes back zeroed, and the builders rely on that for the fields they do not set. Null
// when the allocation fails.
template <class T>
T *Counted(OutputChannel *c) {
  return static_cast<T *>(be_AllocCounted(c, &c->backEndAllocations, sizeof(T)));
}
// Takes the pointer by reference and clears it, so freeing the same field again does nothing.
template <class T>
void Free(OutputChannel *c, T *&p) {
  be_FreeCounted(c, &c->backEndAllocations, p);
  p = nullptr;
}

/* `wide` in the ANSI code page into `out` (room `bytes`); false when a
 * character does not convert or the result exceeds 259 bytes. */
bool ToNarrowPath(const WCHAR *wide, char *out, int bytes) {
  if (!wide) return false;
  BOOL lossy = FALSE;
  char buf[2 * MAX_PATH + 8] = {};
  // With a length of -1 the count n includes the terminator, so n - 1 is the path's length and n
  // bytes are copied. Best-fit replacement is turned off, so a character without an exact match
  // sets lossy instead of silently naming another file.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, buf, sizeof buf, nullptr, &lossy);
  if (n <= 0 || lossy || n - 1 > kMaxNarrowPath || n > bytes) return false;
  memcpy(out, buf, size_t(n));
  return true;
}

/* Name-table string n of the PDEV's description, checked to be a plain
 * file name; a new text (ddd_MemFree) or null. */
WCHAR *PlainName(const RenderPdev *pdev, WORD n) {
  WCHAR *name = nullptr;
  if (!pdev->context || ddd_GetNamedString(&pdev->context->primary, n, &name) != kDddOk || !name) return nullptr;
  if (!ddd_IsPlainFileName(name)) {
    log_Printf(u"Render back end: name-table string %d is not a plain file name", int(n));
    ddd_MemFree(name);
    return nullptr;
  }
  return name;
}

WORD Item(const RenderPdev *p, WORD id) { return pdev_GetItem(p, id); }

}  // namespace

/* ---- counted memory ---- */

namespace {
// Only a successful allocation is counted, which lets be_Close compare the counter with 0 at the
// end.
void *CountedAlloc(DWORD *counter, UINT flags, SIZE_T size) {
  if (size == 0) return nullptr;
  void *p = GlobalAlloc(flags, size);
  if (p && counter) ++*counter;
  return p;
}
}  // namespace

void *be_AllocCounted(OutputChannel *, DWORD *counter, SIZE_T size) { return CountedAlloc(counter, GPTR, size); }

void *be_AllocCountedUncleared(OutputChannel *, DWORD *counter, SIZE_T size) {
  return CountedAlloc(counter, GMEM_FIXED, size);
}

// A null block leaves the counter alone. A null counter is for a block that was never counted.
void be_FreeCounted(OutputChannel *owner, DWORD *counter, void *block) {
  (void)owner;
  if (!block) return;
  GlobalFree(block);
  if (counter) --*counter;
}

/* ---- helpers ---- */

INT32 be_MulDivRound(INT32 a, INT32 b, INT32 c) {
  if (c == 0) return 0;
  const INT64 p = INT64(a) * b;
  INT64 q = p / c;
  // The first decimal digit of the fraction decides: 9000 * 600 / 254 leaves 21259 with remainder
  // 214, 2140 / 254 is 8, and the result is 21260. The product is kept in 64 bits because two
  // 32-bit factors can exceed 32.
  if ((p % c) * 10 / c > 4) ++q;
  return INT32(q);
}

// Either output may be null. The float keeps the fraction that the 16-bit result rounds away; a
// divisor of 0 gives 0 in both.
void be_ScaleRounded(INT32 a, INT32 b, INT32 c, SHORT *out16, FLOAT *outFloat) {
  if (outFloat) *outFloat = c ? FLOAT(a) * FLOAT(b) / FLOAT(c) : 0.0f;
  if (out16) *out16 = SHORT(be_MulDivRound(a, b, c));
}

void be_MapLevelCode(const RenderPdev *pdev, WORD ddmid, signed char *out) {
  if (!out) return;
  const DWORD v = DWORD(pdev_GetItemInt(pdev, ddmid));
  signed char code = 0;
  // The same level bit is recognised in any of the three low bytes: 16, 4096 (16 << 8) and
  // 0x100000 (16 << 16) all give 1. Values not listed, combined bits included, give 0.
  switch (v) {
    case 1: case 256: case 65536: code = -3; break;
    case 2: case 512: case 0x20000: code = -2; break;
    case 4: case 1024: case 0x40000: code = -1; break;
    case 16: case 4096: case 0x100000: code = 1; break;
    case 32: case 8192: case 0x200000: code = 2; break;
    case 64: case 0x4000: case 0x400000: code = 3; break;
    default: code = 0; break;
  }
  *out = code;
}

// Each node's list holds pairs of value, then key. Within a node the first match wins, but the
// search goes on, so a match in a later node replaces it. A result of 0 also means that nothing
// was found.
DWORD be_LookupDddPair(const RenderPdev *pdev, WORD key) {
  if (!pdev || !pdev->context) return 0;
  DWORD found = 0;
  for (WORD i = 1;; ++i) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(1, &pdev->context->primary, &pdev->context->chained, 22, i, &node) != kDddOk) break;
    WORD count = 0;
    // A list of odd length, or one with an entry of another type, is passed over whole, so a value
    // is never paired with the wrong key.
    bool ok = ddd_GetTypedListCount(node, &count) == kDddOk && count % 2 == 0;
    std::vector<INT32> values;
    for (WORD n = 1; ok && n <= count; ++n) {
      WORD type = 0;
      const void *value = nullptr;
      ok = ddd_GetTypedListEntry(node, n, nullptr, &type, &value) == kDddOk && value &&
           ((type >= 1 && type <= 5) || type == 8);
      if (ok) values.push_back(ddm_ValueToInt(type, value));
    }
    if (ok) {
      for (size_t k = 0; k + 1 < values.size(); k += 2)
        if (WORD(values[k + 1]) == key) {
          found = DWORD(values[k]);
          break;
        }
    }
    ddd_FreeNode(&node);
  }
  return found;
}

void be_LibraryNameRule(WCHAR *name) {
  if (!name) return;
  const int n = lstrlenW(name);
  // The scan runs backwards from the fourth character from the end and stops at the first question
  // mark, changed or not: "AB?S.DLL" becomes "ABzd.DLL". Index 0 is not examined.
  for (int i = n < 4 ? n - 1 : n - 4; i >= 1; --i) {
    if (name[i] != u'?') continue;
    if (name[i + 1] == u'S' || name[i + 1] == u's') {
      name[i] = u'z';
      name[i + 1] = u'd';
    }
    return;
  }
}

void be_PathBlockNameRule(WCHAR *name) {
  if (!name) return;
  // Only the last question mark changes, so "AB?S.DLL" gives "ABIS.DLL" here, a different name
  // from the one be_LibraryNameRule makes for loading.
  for (int i = lstrlenW(name) - 1; i >= 1; --i)
    if (name[i] == u'?') {
      name[i] = u'I';
      return;
    }
}

/* ---- the blocks ---- */

int be_BuildJobParameterBlock(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  auto *b = Counted<KrJobParameterBlock>(c);
  if (!b) return -1;
  // Each builder hands its block to the state before filling it, so be_Close can free it when a
  // later line fails.
  s->jobParameters = b;
  static constexpr DWORD kFixed[24] = {236, 0, 1, 1, 0, 0, 4, 4, 1, 3, 8, 0, 1, 1, 0, 0, 8, 0, 4, 4, 1, 3, 0x6200, 0};
  memcpy(b->words, kFixed, sizeof kFixed);
  int n = 0;
  // Ids and values sit in two parallel runs, kKrParameterSlots words apart. Entries are packed in
  // the order they are added, at most four here, and unused slots stay 0.
  auto add = [&](DWORD id, DWORD value) {
    b->words[kKrParameterIdWord + n] = id;
    b->words[kKrParameterIdWord + kKrParameterSlots + n] = value;
    ++n;
  };
  if (Item(pdev, 1325)) add(0x3001, 5);
  if (Item(pdev, 1319)) {
    // Item 270 equal to 1 selects 7 to 10, other modes 1 to 6. For example, tone 2 gives 8 in the
    // first case and 5 in the second; item 390 matters only when the tone is 0 outside mode 1.
    const WORD mode = Item(pdev, 270), tone = Item(pdev, 471);
    DWORD v;
    if (mode == 1) v = tone == 0 ? 10 : tone == 1 ? 7 : tone == 2 ? 8 : 9;
    else if (tone != 0) v = tone == 1 ? 4 : tone == 2 ? 5 : 6;
    else v = Item(pdev, 390) == 2 ? 2 : 1;
    add(0x3002, v);
  }
  if (const WORD v = Item(pdev, 1861)) add(0x3004, v == 1 ? 0x104 : v == 2 ? 0x205 : 0x306);
  // Both settings use the same id, so item 1318 takes precedence and only one entry is written.
  if (Item(pdev, 1318)) add(0x3003, 35);
  else if (Item(pdev, 1320)) add(0x3003, 70);
  b->words[56] = 0x2001;
  b->words[57] = 5;
  // Only the low 16 bits of item 4355 serve as the key; 64 stands in when no pair matches.
  const DWORD pair = be_LookupDddPair(pdev, WORD(pdev_GetItemInt(pdev, 4355)));
  b->words[58] = pair ? pair : 64;
  return 0;
}

int be_BuildPathBlock(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  auto *b = Counted<KrPathBlock>(c);
  if (!b) return -1;
  s->path = b;
  b->size = sizeof(KrPathBlock);
  b->printer = c->printer;
  WCHAR dir[MAX_PATH + 1] = {};
  WCHAR *name = PlainName(pdev, kLibraryString);
  bool ok = name && util_GetDriverDirectory(dir, sizeof dir);
  if (ok) {
    WCHAR path[2 * MAX_PATH + 2] = {};
    lstrcpyW(path, dir);
    // The name is appended directly, so the directory has to end in a separator. The name rule
    // then gets only the part after the directory and cannot alter a folder.
    util_WcsNCat(path, 2 * MAX_PATH + 2, name);
    be_PathBlockNameRule(path + lstrlenW(dir));
    ok = ToNarrowPath(path, b->libraryPath, sizeof b->libraryPath);
  }
  ddd_MemFree(name);
  return ok ? 0 : -1;
}

int be_BindLibrary(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  // The name is fetched only to check that it is plain; the path is then made from the same string
  // number.
  WCHAR *name = PlainName(pdev, kLibraryString);
  WCHAR *path = name ? pset_GetCompanionFilePath(c->printer, kLibraryString) : nullptr;
  ddd_MemFree(name);
  if (!path) return -1;
  be_LibraryNameRule(path);
  auto *table = Counted<KrFunctionTable>(c);
  HMODULE m = table ? LoadLibraryW(path) : nullptr;
  bool ok = m != nullptr;
  if (ok) {
    table->module = m;
    // The exports are written as an array right behind the module handle. KrFunctionTable must
    // therefore keep the handle first and its pointers in the order of kKrFunctionNames.
    auto *slots = reinterpret_cast<FARPROC *>(reinterpret_cast<BYTE *>(table) + sizeof(HMODULE));
    for (int i = 0; i < kKrFunctionCount && ok; ++i) {
      slots[i] = GetProcAddress(m, kKrFunctionNames[i]);
      if (!slots[i]) {
        log_Printf(u"Render back end: export %d of the table is missing", i + 1);
        ok = false;
      }
    }
  }
  GlobalFree(path);
  // A partly bound table never reaches the state: the library is unloaded and the table freed
  // here, so s->functions is either complete or null.
  if (!ok) {
    if (m) FreeLibrary(m);
    Free(c, table);
    return -1;
  }
  s->functions = table;
  return 0;
}

int be_BuildColorBlock(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  auto *b = Counted<KrColorBlock>(c);
  if (!b) return -1;
  s->colour = b;
  DWORD *w = b->kindFlags;
  const WORD objects = Item(pdev, 273);
  // With item 1314 at 1, each bit of item 273 enables its own kind. Otherwise any of the three
  // bits enables all kinds, and items 1309 and 1306 set their flags even when no bit is set.
  if (Item(pdev, 1314) == 1) {
    if (objects & 1) w[0] = Item(pdev, 1309) == 1 ? 3 : 1;
    if (objects & 2) w[1] = Item(pdev, 1306) == 1 ? 3 : 1;
    if (objects & 4) w[2] = 1;
  } else {
    if (objects & 7) w[0] = w[1] = w[2] = 1;
    if (Item(pdev, 1309) == 1) w[0] |= 0x3;
    if (Item(pdev, 1306) == 1) w[1] |= 0x3;
  }
  bool tableFailed = false;
  if (Item(pdev, 286) == 1) {
    const SHORT i287 = SHORT(Item(pdev, 287)), i288 = SHORT(Item(pdev, 288));
    // The ranges keep both lookups inside the 24 entries, as 4 + 19 is 23. Indexes 1 and 2, for
    // example, give the pair 6500 and 18. An index out of range only sets a flag here; the failure
    // is returned after the block is filled.
    if (i287 >= 0 && i287 <= 11 && i288 >= 0 && i288 <= 19) {
      for (int k = 0; k < 3; ++k) {
        w[k] |= 0x1;
        b->pairs[k][0] = kColourTable[i287];
        b->pairs[k][1] = kColourTable[4 + i288];
      }
    } else {
      tableFailed = true;
    }
  }
  // Bits 3 to 9 are cleared and bits 10 and 11 set, while the low bits chosen above survive: 3
  // becomes 0xC03.
  for (int k = 0; k < 3; ++k) w[k] = (w[k] & ~DWORD(0x3F8)) | 0xC00;
  b->one = 1;
  const bool mono = Item(pdev, 270) == 1;
  b->colourCode = s->colourCodeAtOpen = mono ? 4 : 3;
  DWORD sc[3];
  bool defaultBranch = false;
  auto set = [&](DWORD a, DWORD b2, DWORD c3) { sc[0] = a, sc[1] = b2, sc[2] = c3; };
  if (mono) {
    set(1, 1, 2);
  } else {
    switch (Item(pdev, 293)) {
      case 1: set(13, 13, 14); break;
      case 2:
        switch (Item(pdev, 390)) {
          case 1: case 4: set(5, 5, 6); break;
          case 2: set(3, 3, 4); break;
          case 6: set(7, 7, 8); break;
          case 9: set(9, 9, 10); break;
          default: set(1, 1, 2); break;
        }
        break;
      case 3:
        switch (Item(pdev, 23)) {
          case 2: set(15, 15, 16); break;
          case 3: set(17, 17, 18); break;
          default: set(19, 19, 20); break;
        }
        break;
      default: set(21, 21, 21); defaultBranch = true; break;
    }
    // Item 1355 replaces whatever the switch chose, but defaultBranch stays as it was, so the
    // 0x1000 flag below still follows item 293.
    if (Item(pdev, 1355)) set(23, 23, 24);
  }
  if (defaultBranch)
    for (int k = 0; k < 3; ++k) w[k] |= 0x1000;
  b->screen[0] = sc[0];
  b->screen[1] = sc[1];
  b->screen[2] = sc[2];
  if (Item(pdev, 1320) == 1) memset(b->levels, 0x80, sizeof b->levels);
  // This has to come after the fill above: with both items set, these three entries end as 77 and
  // the rest keep the fill.
  if (Item(pdev, 1318) == 1) b->levels[0] = b->levels[4] = b->levels[8] = 77;
  static constexpr WORD kLevelItems[12] = {401, 402, 403, 398, 399, 400, 395, 396, 397, 392, 393, 394};
  signed char kind[16] = {};
  // Four groups of three levels go into rows of four, and the fourth byte of each row stays 0.
  // Item 400, at g = 1 and k = 2, lands in kind[6]. All three kinds then receive the same table.
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 3; ++k) be_MapLevelCode(pdev, kLevelItems[3 * g + k], &kind[4 * g + k]);
  for (int k = 0; k < 3; ++k) memcpy(b->kindLevels[k], kind, sizeof kind);
  if (tableFailed) {
    log_Printf(u"Render back end: colour table index out of range");
    return -1;
  }
  return 0;
}

int be_BuildDeviceBlock(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  auto *b = Counted<KrDeviceBlock>(c);
  if (!b) return -1;
  s->device = b;
  b->size = sizeof(KrDeviceBlock);
  b->engineX = b->engineY = kEngineDpi;
  b->jobX = SHORT(Item(pdev, 20));
  b->jobY = SHORT(Item(pdev, 21));
  b->rasterX = b->rasterY = Item(pdev, 1302) == 1 ? 200 : 600;
  // 3048 * 600 / 254 is exactly 7200 and the length comes to 21260, so both fit a WORD.
  b->maxWidth = WORD(be_MulDivRound(3048, b->engineX, 254));
  b->maxLength = WORD(be_MulDivRound(9000, b->engineY, 254));
  const WORD duplex = Item(pdev, 16);
  // Duplex 2 gives kind 2, or 3 when item 321 is 2; duplex 3 gives 3, and anything else 1.
  b->duplexKind = duplex == 2 ? (Item(pdev, 321) == 2 ? 3 : 2) : duplex == 3 ? 3 : 1;
  WCHAR temp[MAX_PATH] = {};
  if (spool_MakeTempName(temp) != 0) return -1;
  const bool ok = ToNarrowPath(temp, b->tempPath, sizeof b->tempPath);
  // Only the name goes into the block, so the file is removed whether or not the name converted.
  DeleteFileW(temp);
  return ok ? 0 : -1;
}

int be_BuildDiagnosticBlock(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  auto *b = Counted<KrDiagnosticBlock>(c);
  if (!b) return -1;
  s->diagnostic = b;
  b->size = sizeof(KrDiagnosticBlock);
  WCHAR path[2 * MAX_PATH] = {};
  if (!GetSystemDirectoryW(path, MAX_PATH)) return -1;
  util_WcsNCat(path, 2 * MAX_PATH, u"\\Spool\\Drivers\\x64\\3\\QVDBG.tmp");
  return ToNarrowPath(path, b->path, sizeof b->path) ? 0 : -1;
}

int be_Initialize(RenderPdev *pdev) {
  OutputChannel *c = pdev->channel;
  BackEndState *s = StateOf(c);
  // This block is local and ends with the call, unlike the five in the state, which last until
  // be_Close.
  KrDataPathBlock data{};
  data.size = sizeof data;
  WCHAR *name = PlainName(pdev, kDataFileString);
  WCHAR *path = name ? pset_GetCompanionFilePath(c->printer, kDataFileString) : nullptr;
  ddd_MemFree(name);
  const bool ok = path && ToNarrowPath(path, data.path, sizeof data.path);
  GlobalFree(path);
  if (!ok || !s->functions) return -1;
  s->handle = s->functions->KR_Initialize(s->device, s->path, s->jobParameters, s->colour, s->diagnostic, &data);
  // A null handle counts as failure, and be_Finalize then skips KR_Finalize.
  return s->handle ? 0 : -1;
}

/* ---- open and close ---- */

int be_Open(RenderPdev *pdev) {
  if (!pdev || !pdev->channel || !pdev->channel->printer) return -1;
  OutputChannel *c = pdev->channel;
  if (c->backEnd) return -1; /* one back end per job */
  // The counter is reset before the first allocation because the state block itself is counted.
  c->backEndAllocations = 0;
  c->backEnd = Counted<BackEndState>(c);
  if (!c->backEnd) return -1;
  using Step = int (*)(RenderPdev *);
  static constexpr Step kSteps[] = {be_BuildJobParameterBlock, be_BuildPathBlock,       be_BindLibrary,
                                    be_BuildColorBlock,        be_BuildDeviceBlock,     be_BuildDiagnosticBlock,
                                    be_Initialize};
  // The order matters: be_Initialize needs the blocks and the bound functions. A failing step
  // leaves the partly built state on the channel, where be_Close frees it and a further be_Open is
  // refused until then.
  for (Step step : kSteps)
    if (step(pdev) != 0) return -1;
  return 0;
}

// Answers 0 when the back end was never initialised. The handle is left set; be_Close clears it
// after this call.
int be_Finalize(OutputChannel *channel) {
  BackEndState *s = StateOf(channel);
  if (!s || !s->functions || !s->handle) return 0;
  return s->functions->KR_Finalize(s->handle);
}

int be_Close(OutputChannel *channel) {
  BackEndState *s = StateOf(channel);
  if (!s) return 0;
  // Finalising comes first, while the library is still loaded and the blocks passed to
  // KR_Initialize still exist.
  const int result = be_Finalize(channel);
  s->handle = nullptr;
  Free(channel, s->colour);
  Free(channel, s->jobParameters);
  Free(channel, s->path);
  Free(channel, s->device);
  Free(channel, s->pageInfo);
  Free(channel, s->header);
  Free(channel, s->diagnostic);
  /* An image whose data never came whole. */
  if (s->imageKind == kImageColour && s->image) {
    // The palette is a counted block reached only through the image, so it has to be freed before
    // the image.
    auto *p = static_cast<ColourImageParams *>(s->image);
    be_FreeCounted(channel, &channel->backEndAllocations, const_cast<BYTE *>(p->palette));
  }
  Free(channel, s->image);
  Free(channel, s->imageData);
  be_FreeCounted(channel, nullptr, s->spareImageData); /* not counted */
  s->spareImageData = nullptr;
  if (s->functions) {
    // The module handle is stored in the table, so the library is unloaded before the table is
    // freed.
    if (s->functions->module) FreeLibrary(s->functions->module);
    Free(channel, s->functions);
  }
  // The channel lets go of the state before it is freed. The state is itself counted, so the check
  // for leftovers can only follow its release.
  channel->backEnd = nullptr;
  be_FreeCounted(channel, &channel->backEndAllocations, s);
  if (channel->backEndAllocations != 0)
    log_Printf(u"Render back end: %d allocations left after the close", int(channel->backEndAllocations));
  return result;
}

// Answers 0 when there is no back end or its parameter block has not been built.
DWORD be_GetLanguageCode(const OutputChannel *channel) {
  const BackEndState *s = StateOf(channel);
  return s && s->jobParameters ? s->jobParameters->words[kKrLanguageWord] : 0;
}

}  // namespace pdrv
