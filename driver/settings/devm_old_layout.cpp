/*
 * devm_old_layout.cpp - the oldest DEVMODE layouts and the printer-value
 * steps (devm_old_layout.h).
 *
 * An old block is read only within the bytes its header says it holds
 * (and the caller holds): a read beyond them is a failed read, which
 * ends the conversion.  Old texts are copied as at most their listed
 * bytes and always terminated.
 */
#include "devm_old_layout.h"

#include <string.h>

#include <vector>

#include "defaults.h"
#include "devq.h"
#include "fax.h"
#include "handover.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printer_level.h"
#include "settings_blocks.h"
#include "value_helpers.h"
#include "winspool.h"

namespace pdrv {

namespace {

/* One run of items in an old layout: DDMIDs first..last at consecutive
 * offsets of the type's width (or all at `offset` when shared). */
struct OldItems {
  WORD first;   /* first DDMID of the run                              */
  WORD last;    /* last DDMID of the run                               */
  BYTE type;    /* ItemValueType of the run                            */
  WORD offset;  /* byte offset in the old DEVMODE, public part included */
  WORD bytes;   /* type 6: the listed byte size; others 0               */
  bool shared;  /* every item of the run reads `offset`                */
};

/* A step of a family: the items from driver version `from` on. */
struct OldStep {
  WORD from;             /* first driver version of the step */
  const OldItems *items; /* its runs                         */
  size_t count;          /* number of runs                   */
};

/* The family of driver versions 256-16391. */
constexpr OldItems kFamily1From256[] = {
    {1, 1, 6, 0, 64, false},      {2, 5, 3, 64, 0, false},      {6, 6, 5, 72, 0, false},
    {7, 13, 2, 76, 0, false},     {14, 14, 5, 90, 0, false},    {15, 16, 2, 92, 0, false},
    {17, 18, 2, 98, 0, false},    {19, 19, 6, 102, 64, false},  {20, 20, 2, 90, 0, false},
    {21, 21, 2, 96, 0, false},    {22, 25, 5, 188, 0, false},   {257, 258, 3, 220, 0, false},
    {259, 259, 6, 224, 64, false}, {1323, 1323, 1, 288, 0, false}, {262, 262, 3, 292, 0, false},
    {1281, 1281, 1, 296, 0, false}, {263, 263, 3, 300, 0, false}, {1282, 1282, 1, 304, 0, false},
    {264, 266, 3, 308, 0, false}, {388, 388, 3, 320, 0, false}, {267, 269, 3, 322, 0, false},
    {1283, 1283, 1, 328, 0, false}, {1313, 1313, 1, 336, 0, false}, {389, 389, 3, 340, 0, false},
    {270, 271, 3, 342, 0, false}, {390, 390, 3, 346, 0, false}, {1314, 1314, 1, 348, 0, false},
    {272, 272, 3, 352, 0, false}, {273, 273, 5, 356, 0, false}, {274, 285, 2, 360, 0, false},
    {1315, 1315, 1, 384, 0, false}, {391, 391, 3, 388, 0, false}, {392, 394, 5, 392, 0, true},
    {395, 397, 5, 396, 0, true},  {398, 400, 5, 400, 0, true},  {401, 403, 5, 404, 0, true},
    {286, 288, 3, 408, 0, false}, {1832, 1832, 6, 414, 258, false}, {1303, 1303, 1, 672, 0, false},
    {1833, 1833, 6, 676, 258, false}, {1304, 1311, 1, 936, 0, false}, {291, 291, 3, 968, 0, false},
    {1316, 1320, 1, 972, 0, false}, {1324, 1324, 1, 992, 0, false}, {292, 294, 3, 996, 0, false},
    {1321, 1321, 1, 1004, 0, false},
};
constexpr OldItems kFamily1From8192[] = {
    {1284, 1284, 5, 1008, 0, false}, {295, 296, 3, 1012, 0, false},  {1285, 1285, 1, 1016, 0, false},
    {297, 297, 6, 1020, 66, false},  {298, 298, 6, 1020, 66, false}, {1286, 1286, 1, 1088, 0, false},
    {299, 299, 6, 1092, 130, false}, {300, 300, 3, 1222, 0, false},  {301, 301, 5, 1224, 0, false},
    {1287, 1287, 1, 1228, 0, false}, {302, 303, 3, 1232, 0, false},  {304, 304, 9, 1236, 0, false},
    {1288, 1289, 1, 1328, 0, false},
};
constexpr OldItems kFamily1From12288[] = {
    {320, 322, 3, 1340, 0, false},   {1290, 1290, 1, 1348, 0, false}, {323, 323, 3, 1352, 0, false},
    {1291, 1292, 1, 1356, 0, false}, {324, 328, 3, 1364, 0, false},   {329, 329, 6, 1374, 49, false},
    {330, 330, 3, 1424, 0, false},   {1293, 1295, 1, 1428, 0, false},
};
constexpr OldItems kFamily1From12290[] = {
    {1322, 1322, 3, 1444, 0, false}, {331, 335, 3, 1446, 0, false},  {336, 336, 3, 1482, 0, false},
    {1829, 1829, 6, 1484, 256, false}, {338, 338, 6, 1740, 18, false}, {339, 339, 3, 1758, 0, false},
    {340, 340, 6, 1760, 18, false},  {341, 345, 3, 1784, 0, false},
};
constexpr OldItems kFamily1From16384[] = {
    {346, 346, 8, 1800, 0, false}, {1831, 1831, 6, 1802, 50, false}, {348, 348, 3, 1852, 0, false}};
constexpr OldItems kFamily1From16385[] = {{349, 349, 3, 1860, 0, false}};
constexpr OldItems kFamily1From16386[] = {{1302, 1302, 8, 1868, 0, false}, {350, 350, 3, 1870, 0, false}};
constexpr OldItems kFamily1From16387[] = {{404, 414, 3, 1992, 0, false}, {1834, 1853, 3, 2014, 0, false}};
constexpr OldItems kFamily1From16388[] = {
    {1296, 1301, 8, 1876, 0, false}, {351, 356, 3, 1882, 0, false},    {357, 357, 9, 1896, 0, false},
    {373, 373, 5, 1988, 0, false},   {1794, 1794, 3, 2060, 0, false},  {1795, 1795, 6, 2062, 258, false},
    {1796, 1796, 3, 2320, 0, false}, {1797, 1797, 6, 2322, 82, false}, {1798, 1798, 6, 2404, 166, false},
    {1799, 1799, 6, 2570, 522, false}, {1800, 1803, 3, 3092, 0, false}, {376, 377, 3, 3100, 0, false},
    {1830, 1830, 6, 3104, 258, false}, {1804, 1804, 3, 3362, 0, false}, {1805, 1805, 6, 3364, 10, false},
    {379, 379, 3, 3374, 0, false},   {1806, 1806, 6, 3376, 58, false}, {1807, 1812, 3, 3434, 0, false},
    {1813, 1813, 6, 3446, 10, false}, {1814, 1815, 3, 3456, 0, false}, {1816, 1816, 6, 3460, 120, false},
    {1817, 1817, 6, 3580, 42, false}, {1818, 1818, 6, 3622, 42, false}, {1819, 1819, 6, 3664, 82, false},
    {1820, 1820, 6, 3746, 82, false}, {1821, 1821, 6, 3828, 418, false}, {1822, 1822, 6, 4246, 62, false},
    {1823, 1823, 6, 4308, 62, false}, {374, 374, 6, 4370, 258, false}, {375, 375, 6, 4628, 258, false},
    {380, 383, 3, 4886, 0, false},   {1824, 1824, 3, 4894, 0, false},  {1825, 1828, 4, 4896, 0, false},
    {384, 387, 3, 4912, 0, false},
};
constexpr OldItems kFamily1From16389[] = {{435, 435, 6, 4924, 10, false}, {436, 436, 6, 4934, 10, false}};

constexpr OldStep kFamily1[] = {
    {256, kFamily1From256, std::size(kFamily1From256)},       {8192, kFamily1From8192, std::size(kFamily1From8192)},
    {12288, kFamily1From12288, std::size(kFamily1From12288)}, {12290, kFamily1From12290, std::size(kFamily1From12290)},
    {16384, kFamily1From16384, std::size(kFamily1From16384)}, {16385, kFamily1From16385, std::size(kFamily1From16385)},
    {16386, kFamily1From16386, std::size(kFamily1From16386)}, {16387, kFamily1From16387, std::size(kFamily1From16387)},
    {16388, kFamily1From16388, std::size(kFamily1From16388)}, {16389, kFamily1From16389, std::size(kFamily1From16389)},
};

/* The family of driver versions 20480-20482. */
constexpr OldItems kFamily2From20480[] = {
    {1, 1, 6, 0, 64, false},       {2, 5, 3, 64, 0, false},        {6, 6, 5, 72, 0, false},
    {7, 13, 2, 76, 0, false},      {14, 14, 5, 90, 0, false},      {15, 16, 2, 92, 0, false},
    {17, 18, 2, 98, 0, false},     {19, 19, 6, 102, 64, false},    {20, 20, 2, 90, 0, false},
    {21, 21, 2, 96, 0, false},     {22, 25, 5, 188, 0, false},     {257, 258, 3, 220, 0, false},
    {259, 259, 6, 224, 64, false}, {260, 261, 5, 288, 0, false},   {262, 266, 3, 296, 0, false},
    {267, 269, 3, 308, 0, false},  {270, 271, 3, 316, 0, false},   {272, 272, 3, 321, 0, false},
    {273, 273, 5, 324, 0, false},  {274, 285, 2, 328, 0, false},   {286, 286, 3, 372, 0, false},
    {287, 287, 3, 373, 0, false},  {288, 288, 3, 374, 0, false},   {1832, 1832, 6, 376, 258, false},
    {1833, 1833, 6, 634, 258, false}, {291, 291, 3, 892, 0, false}, {292, 292, 3, 893, 0, false},
    {293, 293, 3, 894, 0, false},  {294, 294, 3, 895, 0, false},   {295, 296, 3, 896, 0, false},
    {297, 297, 6, 900, 66, false}, {298, 298, 6, 900, 66, false},  {299, 299, 6, 966, 130, false},
    {300, 300, 3, 1096, 0, false}, {301, 301, 5, 1100, 0, false},  {302, 303, 3, 1104, 0, false},
    {304, 304, 9, 1108, 0, false}, {320, 320, 3, 1200, 0, false},  {321, 321, 3, 1201, 0, false},
    {322, 322, 3, 1202, 0, false}, {323, 323, 3, 1203, 0, false},  {324, 328, 3, 1204, 0, false},
    {329, 329, 6, 1213, 49, false}, {330, 330, 3, 1262, 0, false}, {331, 331, 3, 1263, 0, false},
    {332, 334, 3, 1264, 0, false}, {335, 335, 3, 1269, 0, false},  {336, 336, 3, 1270, 0, false},
    {1829, 1829, 6, 1272, 256, false}, {338, 338, 6, 1528, 18, false}, {339, 339, 3, 1546, 0, false},
    {340, 340, 6, 1548, 18, false}, {341, 341, 3, 1566, 0, false}, {342, 342, 3, 1567, 0, false},
    {343, 345, 3, 1568, 0, false}, {346, 346, 8, 1573, 0, false},  {1831, 1831, 6, 1574, 50, false},
    {348, 356, 3, 1624, 0, false}, {357, 357, 9, 1644, 0, false},  {373, 373, 5, 1736, 0, false},
    {374, 374, 6, 1798, 258, false}, {375, 375, 6, 2056, 258, false}, {376, 376, 3, 2314, 0, false},
    {377, 377, 3, 2315, 0, false}, {1830, 1830, 6, 2316, 258, false}, {379, 381, 3, 2574, 0, false},
    {382, 382, 3, 2579, 0, false}, {383, 386, 3, 2580, 0, false},  {387, 387, 3, 2587, 0, false},
    {388, 388, 3, 306, 0, false},  {389, 389, 3, 314, 0, false},   {390, 390, 3, 320, 0, false},
    {391, 391, 3, 352, 0, false},  {392, 394, 5, 356, 0, true},    {395, 397, 5, 360, 0, true},
    {398, 400, 5, 364, 0, true},   {401, 403, 5, 368, 0, true},    {404, 404, 3, 1740, 0, false},
    {405, 405, 3, 1741, 0, false}, {406, 410, 3, 1742, 0, false},  {411, 411, 3, 1754, 0, false},
    {412, 412, 3, 1752, 0, false}, {413, 413, 3, 1753, 0, false},  {414, 414, 3, 1756, 0, false},
    {1834, 1853, 3, 1758, 0, false}, {435, 435, 6, 2588, 10, false}, {436, 436, 6, 2598, 10, false},
    {437, 443, 8, 2608, 0, false},
};
constexpr OldItems kFamily2From20482[] = {{444, 450, 8, 2620, 0, false}};

constexpr OldStep kFamily2[] = {
    {20480, kFamily2From20480, std::size(kFamily2From20480)},
    {20482, kFamily2From20482, std::size(kFamily2From20482)},
};

/* The two families by their version ranges. */
struct OldFamily {
  WORD low, high;       /* driver versions the family covers */
  const OldStep *steps; /* its steps in order                */
  size_t count;         /* number of steps                   */
};
constexpr OldFamily kFamilies[] = {
    {256, 16391, kFamily1, std::size(kFamily1)},
    {20480, 20482, kFamily2, std::size(kFamily2)},
};

/* Old item 266's values and what item 444 becomes of them. */
constexpr struct {
  WORD from;
  BYTE to;
} kItem444Map[] = {{2, 3},  {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},  {8, 9}, {9, 10},
                   {10, 11}, {11, 12}, {12, 15}, {13, 16}, {15, 2}, {18, 17}, {19, 1}};

/* The PrinterData items the printer-value step moves, and their places. */
constexpr struct {
  WORD from, to;
} kMovedItems[] = {{5651, 456}, {5652, 457}, {5649, 1332}, {5648, 1333}, {5650, 1334}, {5653, 1859}, {5654, 1860}};

/* The old block as held: reads within `bytes` only. */
struct OldBlock {
  const BYTE *p; /* its bytes             */
  DWORD bytes;   /* how many may be read  */
  bool Has(DWORD offset, DWORD n) const { return offset <= bytes && n <= bytes - offset; }
  bool U8(DWORD o, UINT32 *v) const { return Has(o, 1) && ((*v = p[o]), true); }
  bool U16(DWORD o, UINT32 *v) const { return Has(o, 2) && ((*v = pl_get16(p + o)), true); }
  bool U32(DWORD o, UINT32 *v) const { return Has(o, 4) && ((*v = pl_get32(p + o)), true); }
};

/* Width in the old block of a number of `type`; 0 for other types. */
DWORD Width(BYTE type) {
  switch (type) {
    case 1: case 4: case 5: return 4;
    case 2: case 3: return 2;
    case 8: return 1;
    default: return 0;
  }
}

bool SetNumber(BYTE *block, WORD ddmid, WORD type, UINT32 value) {
  const DWORD w = Width(BYTE(type));
  BYTE slot[8] = {};
  pl_put32(slot, value);
  return w && ddm_SetItem(ddmid, reinterpret_cast<DEVMODEW *>(block), nullptr, type, INT32(w), slot) == 0;
}
bool Reset(DriverContext *c, BYTE *block, WORD ddmid) {
  return devm_ResetItemToDefault(c, reinterpret_cast<DEVMODEW *>(block), ddmid, nullptr) == 1;
}

/* One old item read from `old` at `offset` and written to `block`. */
bool CopyOldItem(const OldBlock &old, const OldItems &run, WORD ddmid, DWORD offset, BYTE *block) {
  auto *dm = reinterpret_cast<DEVMODEW *>(block);
  if (run.type == 6) {
    /* At most the listed bytes, the last whole character forced to 0. */
    const DWORD n = run.bytes & ~1u;
    if (n < 2 || !old.Has(offset, run.bytes)) return false;
    std::vector<BYTE> text(n);
    memcpy(text.data(), old.p + offset, n);
    text[n - 2] = text[n - 1] = 0;
    const WCHAR *ptr = reinterpret_cast<const WCHAR *>(text.data());
    return ddm_SetItem(ddmid, dm, nullptr, 6, INT32(n), &ptr) == 0;
  }
  if (run.type == 9) {
    LOGFONTW font;
    if (!old.Has(offset, sizeof font)) return false;
    memcpy(&font, old.p + offset, sizeof font);
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    const LOGFONTW *ptr = &font;
    return ddm_SetItem(ddmid, dm, nullptr, 9, INT32(sizeof font), &ptr) == 0;
  }
  UINT32 v = 0;
  const DWORD w = Width(run.type);
  const bool read = w == 4 ? old.U32(offset, &v) : w == 2 ? old.U16(offset, &v) : w == 1 && old.U8(offset, &v);
  if (!read) return false;
  /* A byte field read as 16 bits keeps its low byte: pass only that, so
   * what the item's write derives from it sees the stored value. */
  WORD stored = 0, iface = 0;
  DWORD natural = 0, capacity = 0;
  const BYTE *address = nullptr;
  if (run.type == 3 && ddm_FindItem(ddmid, &stored, &iface, &natural, &capacity, dm, nullptr, &address, nullptr,
                                    nullptr) == 0 && natural == 1)
    v &= 0xFF;
  return SetNumber(block, ddmid, run.type, v);
}

/* Every item of the family's steps up to `version`. */
bool CopyOldLayoutItems(const OldFamily &family, const OldBlock &old, WORD version, BYTE *block) {
  for (size_t s = 0; s < family.count; ++s) {
    const OldStep &step = family.steps[s];
    if (step.from > version) break;
    for (size_t r = 0; r < step.count; ++r) {
      const OldItems &run = step.items[r];
      for (WORD id = run.first; id <= run.last; ++id) {
        const DWORD offset = run.shared ? run.offset : run.offset + Width(run.type) * (id - run.first);
        if (!CopyOldItem(old, run, id, offset, block)) return false;
      }
    }
  }
  return true;
}

/* The printer by its name, opened with PRINTER_ALL_ACCESS. */
struct Printer {
  HANDLE h = nullptr;
  explicit Printer(const WCHAR *name) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string n = name ? name : u"";
    if (!name || !OpenPrinterW(n.data(), &h, &defaults)) h = nullptr;
  }
  ~Printer() {
    if (h) ClosePrinter(h);
  }
  Printer(const Printer &) = delete;
  Printer &operator=(const Printer &) = delete;
};

/* Bytes of a fax list, from its count at offset 16; 0 when it would not
 * fit the hand-over's 16-bit length. */
WORD FaxListBytes(const BYTE *list) {
  const DWORD n = fax_ListBytes(pl_get16(list + 16));
  return n <= 0xFFFF ? WORD(n) : 0;
}

/* The printer's PrinterDataBlock items 5135 and 5132 into items 440 and
 * 438 of the intermediate block. */
bool CopyPrinterBytes(DriverContext *c, const WCHAR *device, BYTE *block) {
  Printer printer(device);
  std::vector<BYTE> pd(kPrinterDataBlockSize);
  if (!printer.h || !pset_LoadPrinterData(printer.h, pd.data(), c)) return false;
  UINT32 a = 0, b = 0;
  return ddm_ReadItemNumber(5135, nullptr, pd.data(), &a) && ddm_ReadItemNumber(5132, nullptr, pd.data(), &b) &&
         SetNumber(block, 440, 8, a & 0xFF) && SetNumber(block, 438, 8, b & 0xFF);
}

/* The fix steps of the family of versions 256-16391. */
bool FixOldestLayout(DriverContext *c, const OldBlock &old, const DevmodeLayoutInfo &in, UINT32 model, BYTE *block,
                     const WCHAR *device) {
  const WORD v = in.version;
  UINT32 x = 0;
  const UINT32 family = model & 0xFFF0;
  if (v == 256) {
    if (!old.U16(308, &x) || !SetNumber(block, 295, 3, x >= 1 && x <= 2 ? 2 : x >= 3 && x <= 6 ? 4 : 1)) return false;
    if (!old.U16(342, &x) || (x == 2 && !SetNumber(block, 270, 3, 0))) return false;
  }
  if (v == 8192) {
    if (!old.U16(1014, &x)) return false;
    if (!SetNumber(block, 296, 3, x ? x : 514) || !SetNumber(block, 321, 3, x ? 1 : 0)) return false;
  }
  if (v <= 12290) {
    const struct {
      WORD item, offset;
    } tens[] = {{268, 324}, {269, 326}, {324, 1364}};
    for (auto t : tens) {
      if (t.item == 324 && v < 12288) continue;
      if (!old.U16(t.offset, &x) || !SetNumber(block, t.item, 3, (x + 5) / 10 * 10)) return false;
    }
    if (!old.U32(316, &x) || !SetNumber(block, 331, 3, x ? 1 : 0)) return false;
    if (!SetNumber(block, 291, 3, 0)) return false;
    if (!old.U16(346, &x) || !SetNumber(block, 390, 3, x == 3 || x == 5 ? 0 : x)) return false;
    if (!old.U16(344, &x) || (x != 1 && x != 8) || !SetNumber(block, 348, 3, x == 1 ? 150 : 200)) return false;
  }
  if (v >= 16384 && v <= 16387) {
    if (!old.U16(88, &x) || (x == 263 && !SetNumber(block, 13, 2, 15))) return false;
  }
  if (v < 16389) {
    if (!old.U32(304, &x) || !SetNumber(block, 18, 2, x ? 1 : 0)) return false;
  }
  if (v >= 16384 && v <= 16386) {
    if (!old.U16(342, &x) || !SetNumber(block, 270, 3, x == 3 ? 0 : x) || !SetNumber(block, 1289, 1, 0)) return false;
  }
  if ((v == 16388 && in.revision < 6154) || (v < 16391 && v != 16388)) {
    if (!Reset(c, block, 1324)) return false;
  }
  if (v < 16384 || v == 16387) {
    if (!Reset(c, block, 13) || !old.U16(310, &x) || (x == 258 && !Reset(c, block, 265))) return false;
  }
  if (family == 0x10 && !Reset(c, block, 1302)) return false;
  if (family == 0x30) {
    if (!old.U16(344, &x) || (x == 257 && !SetNumber(block, 271, 3, 1))) return false;
  }
  return CopyPrinterBytes(c, device, block);
}

/* The steps of both families up to 20481, then the transfer data saved. */
bool FixOldLayout(int familyIndex, const OldBlock &old, const DevmodeLayoutInfo &in, const DevmodeLayoutInfo &mid,
                  BYTE *block, const WCHAR *device) {
  const WORD v = in.version;
  const bool first = familyIndex == 0;
  UINT32 x = 0;
  if (v <= 20480 && !SetNumber(block, 3, 3, mid.version)) return false;
  if (v <= 20481) {
    if (first ? !old.U32(1348, &x) : !old.U32(288, &x)) return false;
    const bool flag = first ? x != 0 : (x & 0x200) != 0;
    if (!SetNumber(block, 446, 8, flag ? 2 : 0)) return false;
    if (first ? !old.U16(1352, &x) : !old.U8(1203, &x)) return false;
    if (x >= 21 && !SetNumber(block, 323, 3, 20)) return false;
    if (!old.U16(first ? 312 : 304, &x)) return false;
    if (!first) x &= 0xFF; /* a byte field in the second family */
    for (auto m : kItem444Map)
      if (m.from == x && !SetNumber(block, 444, 8, m.to)) return false;
  }
  Printer printer(device);
  if (!printer.h) return false;
  BYTE *list = nullptr;
  DWORD size = 0;
  WORD length = 0;
  if (store_ReadFaxSendList(printer.h, &list, &size) && list) {
    length = size >= kFaxListHeaderSize ? FaxListBytes(list) : 0;
    if (length == 0 || length > size) {
      GlobalFree(list);
      return false;
    }
  } else {
    list = nullptr; /* no list: the transfer data are saved without one */
  }
  const BOOL saved = store_SaveTransferData(printer.h, nullptr, nullptr, kHandOverPrinter, list, length,
                                            block + kExtensionBlockOffset, nullptr, 0);
  if (list) GlobalFree(list);
  return saved != 0;
}

}  // namespace

bool devm_ConvertOldestLayout(DriverContext *context, const BYTE *input, DWORD held, const DevmodeLayoutInfo &in,
                              const DevmodeLayoutInfo &mid, BYTE *intermediate, const WCHAR *deviceName) {
  if (!context || !input || !intermediate) return false;
  std::vector<BYTE> pd(kPrinterDataBlockSize);
  if (!devm_BuildDefaults(context, reinterpret_cast<DEVMODEW *>(intermediate), pd.data(), deviceName)) return false;
  int index = -1;
  for (size_t i = 0; i < std::size(kFamilies); ++i)
    if (in.version >= kFamilies[i].low && in.version <= kFamilies[i].high) index = int(i);
  if (index < 0) return false;
  const OldBlock old{input, held};
  if (!CopyOldLayoutItems(kFamilies[index], old, in.version, intermediate)) return false;
  if (!SetNumber(intermediate, 4, 3, mid.publicSize) || !SetNumber(intermediate, 5, 3, mid.privateSize)) return false;
  if (index == 0) {
    UINT32 model = 0;
    if (!ddm_ReadItemNumber(5137, nullptr, pd.data(), &model) ||
        !FixOldestLayout(context, old, in, model, intermediate, deviceName))
      return false;
  } else if (in.version == 20480) {
    UINT32 q = 0, b = 0, r = 0;
    if (!old.U32(90, &q) || !old.U8(2614, &b) || !old.U16(318, &r)) return false;
    if (q == 0x012C012C && b == 0 && r == 776 && !SetNumber(intermediate, 14, 5, 0x02580258)) return false;
  }
  return FixOldLayout(index, old, in, mid, intermediate, deviceName);
}

bool devm_MovePrinterValues(DriverContext *context, const WCHAR *deviceName, DEVMODEW *output) {
  if (!context || !output) return false;
  Printer printer(deviceName);
  if (!printer.h) return false;
  std::vector<BYTE> pd(kPrinterDataBlockSize), block(kSettingsBlockSize);
  if (!pset_LoadPrinterData(printer.h, pd.data(), context)) return false;
  memcpy(block.data(), output, kPrivateDevmodeSize);
  BYTE *ext = block.data() + kExtensionBlockOffset;
  BYTE *list = nullptr;
  if (!store_LoadTransferData(printer.h, nullptr, nullptr, kHandOverPrinter, &list, ext, nullptr, nullptr,
                              store_GetDefaultExtension)) {
    list = nullptr;
    if (!store_GetDefaultExtension(printer.h, ext)) return false;
  }
  bool ok = true;
  auto *dm = reinterpret_cast<DEVMODEW *>(block.data());
  for (auto m : kMovedItems) {
    WORD type = 0;
    INT32 size = 0;
    INT_PTR value = 0;
    if (ddm_GetItem(m.from, nullptr, pd.data(), &type, &size, &value) != 0 ||
        ddm_SetItem(m.to, dm, nullptr, type, size, &value) != 0) {
      ok = false;
      break;
    }
  }
  const WORD length = list ? FaxListBytes(list) : 0;
  if (ok && list && length == 0) ok = false;
  ok = ok && store_SaveTransferData(printer.h, nullptr, nullptr, kHandOverPrinter, list, length, ext, nullptr, 0);
  if (list) GlobalFree(list);
  if (!ok) return false;
  memcpy(output, block.data(), kPrivateDevmodeSize);
  return true;
}

}  // namespace pdrv
