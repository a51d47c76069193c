/*
 * item_table.cpp - the settings item table, its flag masks and its lookup.
 *
 * The 12 item lists are built at compile time from the rules that place
 * them: a run of consecutive DDMIDs at consecutive offsets, a run sharing
 * one offset, a run at a fixed step, and the two record groups of the
 * PrinterDataBlock (the 30 five-field records and the 20 user paper
 * slots).  The builder refuses, at compile time, a run whose end offset
 * does not follow from its start and width, and a list whose row count
 * differs from its range's count.  A direct index from DDMID to row makes
 * every lookup O(1) while answering exactly what the ordered scan of the
 * ranges and lists would answer.
 */
#include "item_table.h"

#include <array>
#include <stddef.h>

#include "settings_blocks.h"

namespace pdrv {
namespace {

/* Stored type, shown type and capacity of the rows of one run. */
struct Ty {
  WORD stored; /* ItemValueType in the block           */
  WORD iface;  /* shown type, 0 = as stored            */
  DWORD cap;   /* room of a text or LOGFONTW, else 0   */
};
constexpr Ty kFlag{kTypeFlag, 0, 0};
constexpr Ty kFlagU32{kTypeFlag, kTypeUInt32, 0};
constexpr Ty kFlagU8{kTypeFlag, kTypeByte, 0};
constexpr Ty kFlagU16{kTypeFlag, kTypeUInt16, 0};
constexpr Ty kI16{kTypeInt16, 0, 0};
constexpr Ty kU16{kTypeUInt16, 0, 0};
constexpr Ty kI32{kTypeInt32, 0, 0};
constexpr Ty kU32{kTypeUInt32, 0, 0};
constexpr Ty kU8{kTypeByte, 0, 0};
constexpr Ty kU8U16{kTypeByte, kTypeUInt16, 0};
constexpr Ty kLf32{kTypeLogFontField, 0, 0};
constexpr Ty kLogFont{kTypeLogFont, 0, sizeof(LOGFONTW)};
constexpr Ty WStr(DWORD bytes) { return Ty{kTypeText, 0, bytes}; }

/* Bytes one stored value occupies in its block. */
constexpr DWORD StoredWidth(const Ty &t) {
  switch (t.stored) {
    case kTypeByte: return 1;
    case kTypeInt16:
    case kTypeUInt16: return 2;
    case kTypeText:
    case kTypeLogFont: return t.cap;
    default: return 4;
  }
}

/* Collects the N rows of one item list and its terminating row. */
template <size_t N>
struct ListBuilder {
  std::array<SettingItemDesc, N + 1> rows{}; /* rows, then the 0 row */
  size_t n = 0;                              /* rows added so far    */

  constexpr void One(DDMID id, Ty t, DWORD off) {
    if (n >= N) throw "more rows than the range lists";
    rows[n++] = SettingItemDesc{id, t.stored, t.iface, off, t.cap};
  }
  /* a-b at x-y: one item per DDMID at consecutive offsets of the width. */
  constexpr void Run(DDMID a, DDMID b, Ty t, DWORD x, DWORD y) {
    if (b <= a || y - x != DWORD(b - a) * StoredWidth(t)) throw "run end does not follow from its width";
    for (DWORD id = a; id <= b; ++id) One(DDMID(id), t, x + (id - a) * StoredWidth(t));
  }
  /* a-b at x, shared: every item at the same offset. */
  constexpr void Shared(DDMID a, DDMID b, Ty t, DWORD x) {
    for (DWORD id = a; id <= b; ++id) One(DDMID(id), t, x);
  }
  /* a-b at x+Nk. */
  constexpr void Step(DDMID a, DDMID b, Ty t, DWORD x, DWORD step) {
    for (DWORD id = a; id <= b; ++id) One(DDMID(id), t, x + (id - a) * step);
  }
  constexpr std::array<SettingItemDesc, N + 1> Done() const {
    if (n != N) throw "fewer rows than the range lists";
    return rows;
  }
};

/* Range 1 (DEVMODE): the private header, flag words, layout and stamp. */
constexpr auto kRange1 = [] {
  ListBuilder<45> b;
  b.Run(257, 258, kU16, 220, 222);
  b.One(259, WStr(64), 224);
  b.Run(260, 261, kU32, 288, 292);
  b.Run(262, 263, kU16, 296, 298);
  b.One(264, kU8U16, 300);
  b.Run(265, 266, kU16, 302, 304);
  b.One(267, kU8U16, 308);
  b.Run(268, 269, kU16, 310, 312);
  b.One(270, kU8U16, 316);
  b.One(271, kU16, 318);
  b.One(272, kU8U16, 321);
  b.One(273, kU32, 324);
  b.Run(274, 285, kI16, 328, 350);
  b.Run(286, 288, kU8U16, 372, 374);
  b.Run(291, 295, kU8U16, 375, 379);
  b.One(296, kU16, 380);
  b.Shared(297, 298, WStr(66), 382);
  b.One(299, WStr(130), 448);
  b.One(300, kU8U16, 578);
  b.One(301, kU32, 580);
  b.One(302, kU8U16, 584);
  b.One(303, kU16, 586);
  return b.Done();
}();

/* Range 2 (DEVMODE): the first LOGFONTW and its fields, page layout. */
constexpr auto kRange2 = [] {
  ListBuilder<46> b;
  b.One(304, kLogFont, 588);
  b.One(305, WStr(64), 616);
  b.One(306, kLf32, 588);
  b.One(307, kLf32, 604);
  b.One(308, kU8, 608);
  b.Run(309, 310, kLf32, 596, 600);
  b.One(311, kLf32, 596);
  b.Run(312, 318, kU8, 609, 615);
  b.One(319, kLf32, 592);
  b.Run(320, 323, kU8U16, 680, 683);
  b.One(324, kU16, 684);
  b.One(325, kU8U16, 686);
  b.Run(326, 327, kU16, 688, 690);
  b.One(328, kU8U16, 692);
  b.One(329, WStr(49), 693);
  b.Run(330, 332, kU8U16, 742, 744);
  b.One(333, kU16, 746);
  b.Run(334, 336, kU8U16, 748, 750);
  b.One(338, WStr(18), 752);
  b.One(339, kU8U16, 770);
  b.One(340, WStr(18), 772);
  b.Run(341, 343, kU8U16, 790, 792);
  b.One(344, kU16, 794);
  b.One(345, kU8U16, 796);
  b.One(346, kU8, 797);
  b.Run(348, 351, kU16, 798, 804);
  return b.Done();
}();

/* Range 3 (DEVMODE): the second LOGFONTW, transfer paths, fax, words. */
constexpr auto kRange3 = [] {
  ListBuilder<47> b;
  b.Run(352, 356, kU16, 806, 814);
  b.One(357, kLogFont, 816);
  b.One(358, WStr(64), 844);
  b.One(359, kLf32, 816);
  b.One(360, kLf32, 832);
  b.One(361, kU8, 836);
  b.Run(362, 363, kLf32, 824, 828);
  b.One(364, kLf32, 824);
  b.Run(365, 371, kU8, 837, 843);
  b.One(372, kLf32, 820);
  b.One(373, kU32, 908);
  b.Run(374, 375, WStr(258), 930, 1188);
  b.Run(376, 377, kU8U16, 1446, 1447);
  b.One(379, kU8U16, 1448);
  b.One(380, kU16, 1450);
  b.Run(381, 383, kU8U16, 1452, 1454);
  b.Run(384, 385, kU16, 1456, 1458);
  b.Run(386, 387, kU8U16, 1460, 1461);
  b.One(388, kU16, 306);
  b.One(389, kU16, 314);
  b.One(390, kU8U16, 320);
  b.One(391, kU8U16, 352);
  b.Shared(392, 394, kU32, 356);
  b.Shared(395, 397, kU32, 360);
  b.Shared(398, 399, kU32, 364);
  return b.Done();
}();

/* Range 4 (DEVMODE). */
constexpr auto kRange4 = [] {
  ListBuilder<28> b;
  b.One(400, kU32, 364);
  b.Shared(401, 403, kU32, 368);
  b.Run(404, 406, kU8U16, 912, 914);
  b.Run(407, 410, kU16, 916, 922);
  b.One(411, kU16, 926);
  b.Run(412, 413, kU8U16, 924, 925);
  b.One(414, kU16, 928);
  b.Run(435, 436, WStr(10), 1462, 1472);
  b.Run(437, 447, kU8, 1482, 1492);
  return b.Done();
}();

/* Range 5 (DEVMODE). */
constexpr auto kRange5 = [] {
  ListBuilder<24> b;
  b.Run(448, 450, kU8, 1493, 1495);
  b.Run(451, 452, kU8, 1500, 1501);
  b.One(453, kU16, 1502);
  b.Run(454, 455, kU8, 1506, 1507);
  b.One(456, kU8U16, 1504);
  b.One(457, kU8, 1505);
  b.One(458, kU8, 1508);
  b.One(459, kU8, 1509);
  b.Run(460, 461, kI16, 1510, 1512);
  b.One(462, kU32, 1516);
  b.Step(463, 466, kU8, 1524, 8);
  b.One(467, kU8, 1549);
  b.Run(468, 470, kU16, 1556, 1560);
  b.One(471, kU8, 1568);
  return b.Done();
}();

/* Range 6 (DEVMODE flag bits of the words at 288, 292 and 1516). */
constexpr auto kRange6 = [] {
  ListBuilder<96> b;
  b.Shared(1281, 1283, kFlag, 288);
  b.One(1284, kFlagU32, 288);
  b.Shared(1285, 1295, kFlag, 288);
  b.Shared(1296, 1302, kFlagU8, 288);
  b.Shared(1303, 1312, kFlag, 288);
  b.Shared(1313, 1321, kFlag, 292);
  b.One(1322, kFlagU16, 292);
  b.Shared(1323, 1331, kFlag, 292);
  b.One(1332, kFlagU16, 292);
  b.Shared(1333, 1344, kFlag, 292);
  b.Shared(1345, 1376, kFlag, 1516);
  return b.Done();
}();

/* Range 7 (ExtensionBlock). */
constexpr auto kRange7 = [] {
  ListBuilder<82> b;
  b.Run(1793, 1794, kU16, 0, 2);
  b.One(1795, WStr(258), 4);
  b.One(1796, kU16, 262);
  b.One(1797, WStr(82), 264);
  b.One(1798, WStr(166), 346);
  b.One(1799, WStr(522), 512);
  b.Run(1800, 1804, kU16, 1034, 1042);
  b.One(1805, WStr(10), 1044);
  b.One(1806, WStr(58), 1054);
  b.Run(1807, 1812, kU16, 1112, 1122);
  b.One(1813, WStr(10), 1124);
  b.Run(1814, 1815, kU16, 1134, 1136);
  b.One(1816, WStr(120), 1138);
  b.Run(1817, 1818, WStr(42), 1258, 1300);
  b.Run(1819, 1820, WStr(82), 1342, 1424);
  b.One(1821, WStr(418), 1506);
  b.Run(1822, 1823, WStr(62), 1924, 1986);
  b.One(1824, kU16, 2048);
  b.Run(1825, 1828, kI32, 2052, 2064);
  b.One(1829, WStr(256), 2072);
  b.One(1830, WStr(258), 2328);
  b.One(1831, WStr(50), 2586);
  b.Run(1832, 1833, WStr(258), 2636, 2894);
  b.Run(1834, 1853, kU16, 3152, 3190);
  b.One(1854, WStr(2), 3196);
  b.One(1855, kU32, 3200);
  b.One(1856, kU16, 3204);
  b.One(1857, WStr(522), 3206);
  b.One(1858, WStr(58), 3732);
  b.Run(1859, 1860, kU16, 3790, 3792);
  b.One(1861, kU8, 3800);
  b.One(1862, kU8, 3808);
  b.Run(1863, 1864, kI16, 3816, 3818);
  b.One(1865, WStr(58), 3824);
  b.Run(1866, 1867, kU16, 3888, 3890);
  b.One(1868, WStr(62), 3892);
  b.Run(1882, 1887, kU16, 3960, 3970);
  return b.Done();
}();

/* Range 8 (PrinterDataBlock): flag bits of the words at 8 and 4444, bytes. */
constexpr auto kRange8 = [] {
  ListBuilder<80> b;
  b.Shared(4097, 4128, kFlag, 8);
  b.Shared(4129, 4160, kFlag, 4444);
  b.Run(4353, 4355, kU8, 3048, 3050);
  b.Run(4356, 4358, kU8, 4428, 4430);
  b.One(4359, kU8, 4436);
  b.One(4360, kU8, 4448);
  b.One(4361, kU8, 4449);
  b.One(4362, kU8, 4460);
  b.One(4363, kU8, 3032);
  b.One(4364, kU16, 3040);
  b.One(4365, kU16, 888);
  b.One(4366, kU16, 4736);
  b.One(4367, kU8, 4738);
  b.One(4368, kU8, 5304);
  return b.Done();
}();

/* Range 9 (PrinterDataBlock flag bits of the word at 2988). */
constexpr auto kRange9 = [] {
  ListBuilder<32> b;
  b.Shared(4609, 4640, kFlag, 2988);
  return b.Done();
}();

/* Range 10 (PrinterDataBlock). */
constexpr auto kRange10 = [] {
  ListBuilder<77> b;
  b.One(5121, WStr(66), 18);
  b.One(5123, kU16, 884);
  b.One(5126, kU16, 890);
  b.One(5127, kU16, 16);
  b.One(5129, WStr(50), 1134);
  b.One(5130, WStr(10), 1098);
  b.Run(5131, 5132, kU16, 1108, 1110);
  b.Run(5134, 5135, kU16, 1120, 1122);
  b.One(5136, kU16, 1132);
  b.One(5137, kU16, 1188);
  b.One(5138, kU8, 1196);
  b.One(5141, WStr(12), 1208);
  b.One(5142, kU16, 1220);
  b.One(5143, WStr(12), 1222);
  b.Run(5144, 5145, kU16, 1234, 1236);
  b.One(5146, kU16, 1244);
  b.One(5147, WStr(258), 1246);
  b.One(5148, WStr(26), 1508);
  b.One(5149, kU8, 1534);
  b.One(5150, WStr(66), 1536);
  b.One(5152, WStr(26), 2992);
  b.One(5153, kU8, 3024);
  b.Run(5155, 5157, kU16, 3034, 3038);
  b.Run(5159, 5161, WStr(34), 3052, 3120);
  b.One(5162, kU8, 3836);
  b.One(5163, kU8, 3844);
  b.Run(5164, 5165, kU8, 3845, 3846);
  b.Run(5166, 5167, WStr(66), 3848, 3914);
  b.Run(5168, 5173, kFlag, 3980, 4000); /* whole 32-bit 0/1 values */
  b.One(5174, WStr(66), 4004);
  b.One(5175, WStr(34), 4070);
  b.One(5176, WStr(66), 4104);
  b.One(5177, kU8, 4170);
  b.One(5178, kU16, 4172);
  b.Run(5179, 5180, WStr(50), 4174, 4224);
  b.Run(5181, 5182, WStr(34), 4274, 4308);
  b.One(5183, kU8, 4342);
  b.One(5184, WStr(50), 4344);
  b.One(5185, WStr(34), 4394);
  b.One(5186, kFlag, 4452);
  b.Run(5187, 5198, kU16, 4462, 4484);
  b.Run(5199, 5201, kFlag, 4560, 4568);
  b.One(5202, kU8, 4572);
  b.One(5203, kFlag, 4728);
  b.One(5204, kU8, 4739);
  b.One(5205, kU8, 5397);
  b.One(5206, kU8, 5398);
  b.One(5207, WStr(26), 5400);
  return b.Done();
}();

/* Range 11 (PrinterDataBlock), in list order. */
constexpr auto kRange11 = [] {
  ListBuilder<296> b;
  b.Run(5633, 5642, kU16, 896, 914);
  b.Run(5643, 5647, WStr(30), 916, 1036);
  b.One(5648, kFlag, 880);
  b.One(5649, kU16, 886);
  b.One(5650, kFlag, 1072);
  b.One(5651, kU16, 1112);
  b.One(5652, kU8, 1602);
  b.Run(5653, 5654, kU16, 1204, 1206);
  b.One(8201, kFlag, 892);
  b.One(8202, kU16, 0);
  b.One(8203, kU16, 4);
  b.One(8204, kU16, 2);
  b.One(8205, kU32, 1124);
  b.One(8206, kFlag, 12);
  b.One(8207, kU32, 1504);
  /* 30 records of five uint16 fields, 10 bytes each: records 0-14 at
   * 1608 + 10k, 15-29 at 4574 + 10(k - 15); field f of record k is DDMID
   * 6145 + 15f + k (k < 15) or 6220 + 15f + (k - 15). */
  for (DWORD id = 6145; id <= 6294; ++id) {
    const bool low = id < 6220;
    const DWORD d = id - (low ? 6145 : 6220);
    const DWORD f = d / 15, k = d % 15;
    b.One(DDMID(id), kU16, (low ? 1608 : 4574) + 10 * k + 2 * f);
  }
  b.Run(6295, 6324, kU16, 4744, 4802);
  b.Run(6401, 6410, WStr(50), 2484, 2934);
  b.Run(6411, 6420, WStr(50), 4804, 5254);
  /* 20 user paper slots of 68 bytes: slots 0-9 at 1758 + 68n, 10-19 at
   * 3156 + 68(n - 10); width 5889 + n at +0, length 5909 + n at +2,
   * name 5929 + n (64 bytes) at +4. */
  for (DWORD id = 5889; id <= 5948; ++id) {
    const DWORD field = (id - 5889) / 20, n = (id - 5889) % 20;
    const DWORD slot = n < 10 ? 1758 + 68 * n : 3156 + 68 * (n - 10);
    if (field < 2) b.One(DDMID(id), kU16, slot + 2 * field);
    else b.One(DDMID(id), WStr(64), slot + 4);
  }
  b.One(8208, kU16, 2438);
  b.One(8209, WStr(44), 2440);
  b.One(8210, kU16, 2984);
  b.One(8211, kU8, 3154);
  b.One(8212, WStr(66), 4492);
  b.One(8213, WStr(84), 5312);
  b.One(8214, kU8, 5396);
  return b.Done();
}();

/* Range 12 (the public DEVMODEW fields). */
constexpr auto kRange12 = [] {
  ListBuilder<25> b;
  b.One(1, WStr(64), 0);           /* dmDeviceName                  */
  b.Run(2, 5, kU16, 64, 70);       /* dmSpecVersion .. dmDriverExtra */
  b.One(6, kU32, 72);              /* dmFields                      */
  b.Run(7, 13, kI16, 76, 88);      /* dmOrientation .. dmDefaultSource */
  b.One(14, kU32, 90);             /* dmPrintQuality x 65536 + dmYResolution */
  b.Run(15, 16, kI16, 92, 94);     /* dmColor, dmDuplex             */
  b.Run(17, 18, kI16, 98, 100);    /* dmTTOption, dmCollate         */
  b.One(19, WStr(64), 102);        /* dmFormName                    */
  b.One(20, kI16, 90);             /* dmPrintQuality                */
  b.One(21, kI16, 96);             /* dmYResolution                 */
  b.Run(22, 25, kU32, 188, 200);   /* dmICMMethod .. dmDitherType   */
  return b.Done();
}();

/* Offset of `id` in a list (compile-time checks only). */
template <size_t N>
constexpr ULONG_PTR OffsetOf(const std::array<SettingItemDesc, N> &list, DDMID id) {
  for (const auto &r : list)
    if (r.ddmid == id) return r.offset;
  throw "not listed";
}
static_assert(OffsetOf(kRange12, 1) == offsetof(DEVMODEW, dmDeviceName));
static_assert(OffsetOf(kRange12, 2) == offsetof(DEVMODEW, dmSpecVersion));
static_assert(OffsetOf(kRange12, 3) == offsetof(DEVMODEW, dmDriverVersion));
static_assert(OffsetOf(kRange12, 4) == offsetof(DEVMODEW, dmSize));
static_assert(OffsetOf(kRange12, 5) == offsetof(DEVMODEW, dmDriverExtra));
static_assert(OffsetOf(kRange12, 6) == offsetof(DEVMODEW, dmFields));
static_assert(OffsetOf(kRange12, 7) == offsetof(DEVMODEW, dmOrientation));
static_assert(OffsetOf(kRange12, 8) == offsetof(DEVMODEW, dmPaperSize));
static_assert(OffsetOf(kRange12, 9) == offsetof(DEVMODEW, dmPaperLength));
static_assert(OffsetOf(kRange12, 10) == offsetof(DEVMODEW, dmPaperWidth));
static_assert(OffsetOf(kRange12, 11) == offsetof(DEVMODEW, dmScale));
static_assert(OffsetOf(kRange12, 12) == offsetof(DEVMODEW, dmCopies));
static_assert(OffsetOf(kRange12, 13) == offsetof(DEVMODEW, dmDefaultSource));
static_assert(OffsetOf(kRange12, 14) == offsetof(DEVMODEW, dmPrintQuality));
static_assert(OffsetOf(kRange12, 15) == offsetof(DEVMODEW, dmColor));
static_assert(OffsetOf(kRange12, 16) == offsetof(DEVMODEW, dmDuplex));
static_assert(OffsetOf(kRange12, 17) == offsetof(DEVMODEW, dmTTOption));
static_assert(OffsetOf(kRange12, 18) == offsetof(DEVMODEW, dmCollate));
static_assert(OffsetOf(kRange12, 19) == offsetof(DEVMODEW, dmFormName));
static_assert(OffsetOf(kRange12, 20) == offsetof(DEVMODEW, dmPrintQuality));
static_assert(OffsetOf(kRange12, 21) == offsetof(DEVMODEW, dmYResolution));
static_assert(OffsetOf(kRange12, 22) == offsetof(DEVMODEW, dmICMMethod));
static_assert(OffsetOf(kRange12, 23) == offsetof(DEVMODEW, dmICMIntent));
static_assert(OffsetOf(kRange12, 24) == offsetof(DEVMODEW, dmMediaType));
static_assert(OffsetOf(kRange12, 25) == offsetof(DEVMODEW, dmDitherType));
/* The private header and the block header words sit where the blocks say. */
static_assert(OffsetOf(kRange1, 257) == kPrivVersionOffset && OffsetOf(kRange1, 258) == kPrivRevisionOffset);
static_assert(OffsetOf(kRange1, 259) == kPrivModelNameOffset && OffsetOf(kRange7, 1793) == kExtVersionOffset);
static_assert(OffsetOf(kRange11, 8202) == kPdSizeOffset && OffsetOf(kRange11, 8204) == kPdVersionOffset);
static_assert(OffsetOf(kRange11, 8203) == kPdRevisionOffset);
static_assert(kRange1.size() - 1 + kRange2.size() - 1 + kRange3.size() - 1 + kRange4.size() - 1 +
                      kRange5.size() - 1 + kRange6.size() - 1 + kRange7.size() - 1 + kRange8.size() - 1 +
                      kRange9.size() - 1 + kRange10.size() - 1 + kRange11.size() - 1 + kRange12.size() - 1 ==
                  kSettingItemCount,
              "878 items in all");

/* The three flag-mask tables {DDMID, mask}, ended by DDMID 0. */
struct FlagMaskRow {
  DDMID ddmid; /* flag-bit item; 0 ends the table */
  DWORD mask;  /* its bit in the flag word        */
};
template <size_t N>
constexpr std::array<FlagMaskRow, N + 1> MaskTable(DDMID first) {
  std::array<FlagMaskRow, N + 1> t{};
  for (size_t i = 0; i < N; ++i) t[i] = FlagMaskRow{DDMID(first + i), DWORD(1) << (i % 32)};
  return t;
}
constexpr auto kMasksDevmode = MaskTable<96>(1281);     /* words at DEVMODE 288, 292, 1516 */
constexpr auto kMasksPrinterA = MaskTable<64>(4097);    /* words at PrinterDataBlock 8, 4444 */
constexpr auto kMasksPrinterB = MaskTable<32>(4609);    /* word at PrinterDataBlock 2988     */

/* Direct index: for each DDMID up to kMaxIndexed, (range + 1) << 12 |
 * (row + 1); 0 = no range, row part 0 = in a range but not listed. */
constexpr DDMID kMaxIndexed = 8214;
constexpr WORD kRowBits = 0x0FFF;

}  // namespace

constexpr SettingItemRange kSettingItemTable[13] = {
    {kLocDevmode, 257, 303, kRange1.data()},      {kLocDevmode, 304, 351, kRange2.data()},
    {kLocDevmode, 352, 399, kRange3.data()},      {kLocDevmode, 400, 447, kRange4.data()},
    {kLocDevmode, 448, 471, kRange5.data()},      {kLocDevmode, 1281, 1376, kRange6.data()},
    {kLocExtension, 1793, 1887, kRange7.data()},  {kLocPrinterData, 4097, 4368, kRange8.data()},
    {kLocPrinterData, 4609, 4640, kRange9.data()}, {kLocPrinterData, 5121, 5207, kRange10.data()},
    {kLocPrinterData, 5633, 8214, kRange11.data()}, {kLocDevmode, 1, 25, kRange12.data()},
    {0, 0, 0, nullptr}};

namespace {

/* Block size of each location, for the compile-time bounds check. */
constexpr DWORD LocationSize(WORD loc) {
  return loc == kLocDevmode ? kPrivateDevmodeSize : loc == kLocExtension ? kExtensionBlockSize : kPrinterDataBlockSize;
}

constexpr std::array<WORD, kMaxIndexed + 1> BuildIndex() {
  std::array<WORD, kMaxIndexed + 1> idx{};
  for (int r = 0; kSettingItemTable[r].items; ++r) {
    const SettingItemRange &rg = kSettingItemTable[r];
    if (rg.last > kMaxIndexed) throw "range beyond the index";
    for (DWORD id = rg.first; id <= rg.last; ++id)
      if (idx[id] == 0) idx[id] = WORD((r + 1) << 12); /* first range wins */
    for (int i = 0; rg.items[i].ddmid; ++i) {
      const SettingItemDesc &row = rg.items[i];
      if (row.ddmid < rg.first || row.ddmid > rg.last) throw "row outside its range";
      if (row.offset + StoredWidth(Ty{row.storedType, row.ifaceType, DWORD(row.capacity)}) > LocationSize(rg.location))
        throw "row outside its block";
      if ((idx[row.ddmid] >> 12) != r + 1) throw "row shadowed by an earlier range";
      if ((idx[row.ddmid] & kRowBits) == 0) idx[row.ddmid] = WORD(idx[row.ddmid] | (i + 1)); /* first row wins */
    }
  }
  return idx;
}
constexpr auto kIndex = BuildIndex();

/* The table row of `ddmid` without any block: the row, or null with
 * *result 1 (no range) or 16 (in a range but not listed); *location gets
 * the range's location when one holds the DDMID.  O(1). */
const SettingItemDesc *LookupRow(DDMID ddmid, WORD *location, UINT *result) {
  const WORD e = ddmid <= kMaxIndexed ? kIndex[ddmid] : 0;
  if (e == 0) {
    if (result) *result = kItemNoRange;
    return nullptr;
  }
  const SettingItemRange &rg = kSettingItemTable[(e >> 12) - 1];
  if (location) *location = rg.location;
  if ((e & kRowBits) == 0) {
    if (result) *result = kItemFailed;
    return nullptr;
  }
  if (result) *result = kItemOk;
  return &rg.items[(e & kRowBits) - 1];
}

}  // namespace

BOOL ddm_GetTypeSize(DDMID /*ddmid*/, WORD type, DWORD *size) {
  DWORD n;
  switch (type) {
    case kTypeFlag:
    case kTypeInt32:
    case kTypeUInt32:
    case kTypeLogFontField: n = 4; break;
    case kTypeInt16:
    case kTypeUInt16: n = 2; break;
    case kTypeByte: n = 1; break;
    case kTypeText:
    case kTypeLogFont: n = sizeof(void *); break;
    default: return FALSE;
  }
  if (size) *size = n;
  return TRUE;
}

BOOL ddm_IsFlagBitItem(DDMID ddmid) {
  return (ddmid >= 1281 && ddmid <= 1376) || (ddmid >= 4097 && ddmid <= 4160) || (ddmid >= 4609 && ddmid <= 4640);
}

BOOL ddm_GetFlagMask(DDMID ddmid, DWORD *mask) {
  const FlagMaskRow *row = nullptr;
  if (ddmid >= 1281 && ddmid <= 1376) row = &kMasksDevmode[ddmid - 1281];
  else if (ddmid >= 4097 && ddmid <= 4160) row = &kMasksPrinterA[ddmid - 4097];
  else if (ddmid >= 4609 && ddmid <= 4640) row = &kMasksPrinterB[ddmid - 4609];
  if (!row || row->ddmid != ddmid) return FALSE;
  if (mask) *mask = row->mask;
  return TRUE;
}

UINT ddm_FindItem(DDMID ddmid, WORD *storedType, WORD *ifaceType, DWORD *naturalSize, DWORD *capacity,
                  const DEVMODEW *devmode, const BYTE *printerData, const BYTE **address, ULONG_PTR *offset,
                  WORD *location) {
  WORD loc = 0;
  UINT rc = kItemOk;
  const SettingItemDesc *row = LookupRow(ddmid, &loc, &rc);
  if (rc != kItemNoRange && location) *location = loc;
  if (!row) return rc;
  if (storedType) *storedType = row->storedType;
  if (ifaceType) *ifaceType = row->ifaceType;
  if (capacity) *capacity = DWORD(row->capacity);
  if (offset) *offset = row->offset;
  /* base + offset as a number, so a null base gives an address without
   * any pointer arithmetic on null */
  const ULONG_PTR base = loc == kLocPrinterData ? reinterpret_cast<ULONG_PTR>(printerData)
                         : loc == kLocExtension ? reinterpret_cast<ULONG_PTR>(devmode) + kExtensionBlockOffset
                                                : reinterpret_cast<ULONG_PTR>(devmode);
  if (address) *address = reinterpret_cast<const BYTE *>(base + row->offset);
  if ((loc == kLocPrinterData ? static_cast<const void *>(printerData) : static_cast<const void *>(devmode)) == nullptr)
    return kItemFailed;
  DWORD n = 0;
  if (!ddm_GetTypeSize(ddmid, row->storedType, &n)) return kItemFailed;
  if (naturalSize) *naturalSize = n;
  return kItemOk;
}

}  // namespace pdrv
