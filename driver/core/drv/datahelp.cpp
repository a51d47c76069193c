/*
 * datahelp.cpp - settings data helpers (datahelp.h).
 */
#include "datahelp.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "b64.h"
#include "chunked.h"
#include "kernel32.h"
#include "resfile.h"
#include "util.h"

namespace pdrv {
namespace {

/* ---- key map ---- */

/* A run of file keys mapped one to one onto a run of DDMIDs. */
struct KeyRun {
  WORD keyLow;   /* first key          */
  WORD keyHigh;  /* last key           */
  WORD idLow;    /* DDMID of keyLow    */
};
/* A row: a key range and its runs. */
struct KeyRow {
  WORD low, high;        /* the key range the row decides     */
  const KeyRun *runs;    /* its runs                          */
  size_t count;          /* number of runs                    */
};

constexpr KeyRun kSpecial20482[] = {{448, 450, 448}, {1281, 1330, 1281}};
constexpr KeyRun kRow1[] = {{1, 25, 1}};
constexpr KeyRun kRow257[] = {{257, 288, 257}, {289, 290, 1832}, {291, 303, 291}};
constexpr KeyRun kRow304[] = {{304, 336, 304}, {337, 337, 1829}, {338, 346, 338}, {347, 347, 1831}, {348, 351, 348}};
constexpr KeyRun kRow352[] = {{352, 377, 352}, {378, 378, 1830}, {379, 399, 379}};
constexpr KeyRun kRow400[] = {{400, 414, 400}, {415, 434, 1834}, {435, 447, 435}};
constexpr KeyRun kRow4097[] = {{4097, 4104, 448}, {4105, 4118, 458}};
constexpr KeyRun kRow449[] = {{449, 462, 1281}, {463, 463, 4129}, {464, 499, 1296}, {500, 512, 1335}};
constexpr KeyRun kRow961[] = {{961, 971, 1348}, {984, 984, 1371}};
constexpr KeyRun kRow513[] = {{513, 548, 1793}, {549, 552, 1855}, {553, 560, 1861}, {573, 578, 1882}};
constexpr KeyRun kRow769[] = {{769, 800, 4097}, {801, 810, 4353}, {811, 812, 4366}, {813, 822, 4130},
                              {823, 823, 4368}, {824, 825, 4140}};
constexpr KeyRun kRow897[] = {{897, 928, 4609}};
constexpr KeyRun kRow1025[] = {{1025, 1025, 5121}, {1026, 1026, 1333}, {1027, 1027, 5123}, {1028, 1028, 1332},
                               {1029, 1029, 4365}, {1030, 1031, 5126}, {1032, 1032, 1334}, {1033, 1036, 5129},
                               {1037, 1037, 456},  {1038, 1042, 5134}, {1043, 1044, 1859}, {1045, 1054, 5141},
                               {1055, 1055, 457},  {1056, 1057, 5152}, {1058, 1058, 4363}, {1059, 1061, 5155},
                               {1062, 1062, 4364}, {1063, 1111, 5159}};
constexpr KeyRun kRow1281[] = {{1281, 1281, 8201}, {1297, 1298, 8202}, {1307, 1310, 8204}, {1311, 1320, 5889},
                               {1321, 1330, 5909}, {1331, 1340, 5929}, {1341, 1415, 6145}, {1416, 1425, 6401},
                               {1426, 1429, 8208}, {1430, 1439, 5899}, {1536, 1545, 5919}, {1546, 1555, 5939},
                               {1556, 1556, 8212}, {1557, 1661, 6220}, {1662, 1671, 6411}, {1672, 1673, 8213}};

#define PDRV_ROW(lo, hi, runs) {lo, hi, runs, sizeof runs / sizeof runs[0]}
constexpr KeyRow kKeyRows[] = {
    PDRV_ROW(1, 25, kRow1),         PDRV_ROW(257, 303, kRow257),   PDRV_ROW(304, 351, kRow304),
    PDRV_ROW(352, 399, kRow352),    PDRV_ROW(400, 447, kRow400),   PDRV_ROW(4097, 4118, kRow4097),
    PDRV_ROW(449, 512, kRow449),    PDRV_ROW(961, 984, kRow961),   PDRV_ROW(513, 578, kRow513),
    PDRV_ROW(769, 825, kRow769),    PDRV_ROW(897, 928, kRow897),   PDRV_ROW(1025, 1111, kRow1025),
    PDRV_ROW(1281, 1673, kRow1281),
};
#undef PDRV_ROW

inline constexpr WORD kSpecialFileVersion = 20482; /* file version with its own list */

bool KeyOfRuns(const KeyRun *runs, size_t n, WORD key, WORD *ddmid) {
  for (size_t i = 0; i < n; ++i)
    if (key >= runs[i].keyLow && key <= runs[i].keyHigh) {
      *ddmid = WORD(runs[i].idLow + (key - runs[i].keyLow));
      return true;
    }
  return false;
}

/* ---- font table ---- */

inline constexpr size_t kMaxAppendedPair = 74; /* characters of an appended pair */

size_t Units(const WCHAR *s) { return util_WcsNLen(s, 0x7FFFFFFF); }

WCHAR *CopyUnits(const std::u16string &s) {
  WCHAR *t = static_cast<WCHAR *>(GlobalAlloc(GMEM_FIXED, (s.size() + 1) * sizeof(WCHAR)));
  if (!t) return nullptr;
  memcpy(t, s.data(), s.size() * sizeof(WCHAR));
  t[s.size()] = 0;
  return t;
}

inline constexpr int kNoMemory = -10; /* out of memory while obscuring */

}  // namespace

/* ---- units and papers ---- */

/* util_TenthMmToHundredthInch, util_HundredthInchToTenthMm and
 * util_SplitHundredths are in units.cpp (drvcore_base). */

BOOL util_IsCustomPaperSizeItem(WORD ddmid) { return ddmid >= 5889 && ddmid <= 5928; }

WORD util_CustomPaperIdToIndex(WORD id) {
  if (id >= 262 && id <= 266) return WORD(id - 262);
  if (id >= 287 && id <= 301) return WORD(id - 287 + 5);
  return 0xFFFF;
}

int util_CustomPaperIndexToId(int index) {
  if (index >= 0 && index <= 4) return 262 + index;
  if (index >= 5 && index <= 19) return 287 + index - 5;
  return -1;
}

int util_GetCustomPaperName(int index, WCHAR *out, size_t cchOut) {
  WCHAR base[kPaperNameBaseMax + 1];
  util_LoadResString(16, base, kPaperNameBaseMax + 1);
  return util_FormatCustomPaperName(base, index + 1, out, cchOut);
}

/* ---- key map ---- */

BOOL util_FileKeyToItemId(WORD key, WORD *ddmid, WORD fileVersion) {
  if (!ddmid) return FALSE;
  if (fileVersion == kSpecialFileVersion &&
      KeyOfRuns(kSpecial20482, sizeof kSpecial20482 / sizeof kSpecial20482[0], key, ddmid))
    return TRUE;
  for (const KeyRow &r : kKeyRows)
    if (key >= r.low && key <= r.high) return KeyOfRuns(r.runs, r.count, key, ddmid);
  return FALSE;
}

BOOL util_ItemIdToFileKey(WORD ddmid, WORD *key) {
  if (!key) return FALSE;
  for (const KeyRow &r : kKeyRows)
    for (size_t i = 0; i < r.count; ++i) {
      const KeyRun &run = r.runs[i];
      const WORD idHigh = WORD(run.idLow + (run.keyHigh - run.keyLow));
      if (ddmid >= run.idLow && ddmid <= idHigh) {
        *key = WORD(run.keyLow + (ddmid - run.idLow));
        return TRUE;
      }
    }
  return FALSE;
}

/* ---- placement transform ---- */

INT32 util_BuildPlacementTransform(const float area[2], const float mark[2], SHORT angle, int rotationMode,
                                   WORD alignment, PlacementTransform *out) {
  if (!area || !mark || !out) return -1;
  const float kPi = 3.1415926536f;
  const float r = float(angle) * kPi / 180.0f;
  const float c = cosf(r), s = sinf(r);
  const float w = mark[0], h = mark[1];
  *out = PlacementTransform{c, s, -s, c, 0, 0, 0, 0, 0, 0};
  float bw = w, bh = h;
  if (rotationMode == 2) {
    out->dx = -(w / 2 * c + h / 2 * s - w / 2);
    out->dy = -(-w / 2 * s + h / 2 * c - h / 2);
  } else {
    const float a = angle < 0 ? -r : r;
    const float ca = cosf(a), sa = sinf(a);
    if (angle < 0) out->dx = sa * h;
    else out->dy = sa * w;
    bw = w * ca + h * sa;
    bh = w * sa + h * ca;
  }
  if (alignment != 0) {
    switch (alignment & 0xF00) {
      case 0x200: out->dx += area[0] / 2 - bw / 2; break;
      case 0x300: out->dx += area[0] - bw; break;
      default: break;
    }
    switch (alignment & 0xF) {
      case 2: out->dy += area[1] / 2 - bh / 2; break;
      case 3: out->dy += area[1] - bh; break;
      default: break;
    }
    return 1;
  }
  out->tileWidth = bw;
  out->tileHeight = bh;
  if (!(bw > 0) || !(bh > 0)) return 0;  // a tile of no size (NaN too) makes no grid
  auto count = [](double extent, double tile) -> WORD {
    if (!(extent > 0)) return 0;
    const double n = ceil(extent / tile);
    return n >= 65535.0 ? WORD(0xFFFF) : WORD(n);
  };
  out->columns = count(area[0], bw);
  out->rows = count(area[1], bh);
  const int64_t tiles = int64_t(out->columns) * int64_t(out->rows);
  return INT32(tiles > kMaxTiles ? kMaxTiles : tiles);
}

int util_TransformPoint(const PlacementTransform *t, const float point[2], DWORD tile, float out[2]) {
  if (!t || !point || !out) return -1;
  float ox = 0, oy = 0;
  if (t->columns || t->rows) {
    if (uint64_t(tile) >= uint64_t(t->columns) * t->rows) return -1;
    ox = t->tileWidth * float(tile % t->columns);
    oy = t->tileHeight * float(tile / t->columns);
  } else if (tile != 0) {
    return -1;
  }
  const float x = point[0], y = point[1];
  out[0] = x * t->m11 + y * t->m12 + t->dx + ox;
  out[1] = x * t->m21 + y * t->m22 + t->dy + oy;
  return 0;
}

/* ---- font substitution table ---- */

DWORD util_FontSubTableBytes(const BYTE *table, DWORD bytes) {
  if (!table) return 0;
  const DWORD units = bytes / 2;
  DWORD i = 0;
  while (i < units) {
    const WORD first = WORD(table[2 * i] | (table[2 * i + 1] << 8));
    if (first == 0) return (i + 1) * 2;  // the final empty string
    while (i < units && (table[2 * i] | table[2 * i + 1]) != 0) ++i;
    ++i;  // past the string's zero
  }
  return 0;
}

WCHAR *util_ReadFontSubTable(HANDLE printer) {
  DWORD size = 0;
  if (!store_ReadChunkedKind(printer, kKindFontSubTable, nullptr, &size)) return nullptr;
  BYTE *b = static_cast<BYTE *>(GlobalAlloc(GPTR, size + 4));  // two zero units beyond, never read as data
  if (!b) return nullptr;
  if (!store_ReadChunkedKind(printer, kKindFontSubTable, b, &size) || util_FontSubTableBytes(b, size) == 0) {
    GlobalFree(b);
    return nullptr;
  }
  return reinterpret_cast<WCHAR *>(b);
}

BOOL util_WriteFontSubTable(HANDLE printer, const WCHAR *table) {
  if (!table) return FALSE;
  DWORD units = 0;
  while (table[units]) units += DWORD(Units(table + units)) + 1;
  return store_WriteChunkedKind(printer, reinterpret_cast<const BYTE *>(table), (units + 1) * 2, kKindFontSubTable);
}

const WCHAR *util_FindFontSubstitute(const WCHAR *table, const WCHAR *name) {
  if (!table || !name) return nullptr;
  for (const WCHAR *p = table; *p;) {
    const WCHAR *sub = p + Units(p) + 1;
    if (wcscmp(p, name) == 0) return sub;
    if (!*sub) return nullptr;  // a pair without its substitute ends the table
    p = sub + Units(sub) + 1;
  }
  return nullptr;
}

WCHAR *util_ReplaceFontSubstitute(const WCHAR *table, const WCHAR *name, const WCHAR *substitute) {
  if (!table || !name) return nullptr;
  std::u16string out;
  bool found = false;
  for (const WCHAR *p = table; *p;) {
    const WCHAR *sub = p + Units(p) + 1;
    const bool hit = !found && wcscmp(p, name) == 0;
    if (hit) {
      found = true;
      if (substitute) {
        out.append(p).push_back(0);
        out.append(substitute).push_back(0);
      }
    } else {
      out.append(p).push_back(0);
      out.append(sub).push_back(0);
    }
    if (!*sub) break;
    p = sub + Units(sub) + 1;
  }
  if (!found && substitute) {
    if (Units(name) + Units(substitute) > kMaxAppendedPair) return nullptr;
    out.append(name).push_back(0);
    out.append(substitute).push_back(0);
  }
  return CopyUnits(out);  // the terminator of the copy is the final empty string
}

/* ---- obscured texts ---- */

int util_Base64EncodedSize(int n) { return n < 0 ? kNoMemory : (n + 2) / 3 * 4 + 1; }

int util_ObscureBytes(const BYTE *data, int length, char *out, int *outLength, int capacity) {
  if (!data || !out || !outLength) return kB64NullPointer;
  if (length <= 0 || capacity <= 0) return kB64BadLength;
  BYTE *work = static_cast<BYTE *>(GlobalAlloc(GMEM_FIXED, size_t(length)));
  if (!work) return kNoMemory;
  int n = 0;
  int rc = b64_Scramble(data, length, work, &n, length);
  if (rc == kB64Ok) rc = b64_Encode(work, n, out, outLength, capacity);
  b64_Wipe(work, size_t(length));
  GlobalFree(work);
  return rc;
}

int util_RevealBytes(const char *data, int length, BYTE *out, int *outLength, int capacity) {
  if (!data || !out || !outLength) return kB64NullPointer;
  if (length <= 0 || capacity <= 0) return kB64BadLength;
  const int room = 3 * ((length + 3) / 4);
  BYTE *work = static_cast<BYTE *>(GlobalAlloc(GMEM_FIXED, size_t(room)));
  if (!work) return kNoMemory;
  int n = 0;
  int rc = b64_Decode(data, length, work, &n, room);
  if (rc == kB64Ok) rc = b64_Scramble(work, n, out, outLength, capacity);
  b64_Wipe(work, size_t(room));
  GlobalFree(work);
  return rc;
}

BOOL util_ObscureText(int mode, const WCHAR *text, WCHAR **out) {
  if (!text || !out || !text[0]) return FALSE;
  *out = nullptr;
  const int need = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 1) return FALSE;
  std::vector<char> ansi(size_t(need), 0);
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), need, nullptr, nullptr);
  const int n = need - 1;
  const int cap = mode == 1 ? util_Base64EncodedSize(n) : n / 4 * 3 + 1;
  std::vector<char> result(size_t(cap) + 1, 0);
  int got = 0;
  const int rc = mode == 1 ? util_ObscureBytes(reinterpret_cast<const BYTE *>(ansi.data()), n, result.data(), &got, cap)
                           : util_RevealBytes(ansi.data(), n, reinterpret_cast<BYTE *>(result.data()), &got, cap);
  BOOL ok = FALSE;
  if (rc == kB64Ok && got >= 0 && got < cap + 1) {
    result[size_t(got)] = 0;
    const int units = MultiByteToWideChar(CP_ACP, 0, result.data(), got + 1, nullptr, 0);
    if (units > 0) {
      WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, size_t(units) * sizeof(WCHAR)));
      if (w && MultiByteToWideChar(CP_ACP, 0, result.data(), got + 1, w, units) == units) {
        *out = w;
        ok = TRUE;
      } else if (w) {
        GlobalFree(w);
      }
    }
  }
  b64_Wipe(ansi.data(), ansi.size());      // clear text when obscuring
  b64_Wipe(result.data(), result.size());  // clear text when revealing
  return ok;
}

}  // namespace pdrv
