/*
 * records.h - byte layouts of the records the driver stores and hands
 * over: the user settings record, stamps, the five-text record, paper
 * margins, the fax destination list and the section headers of the
 * settings hand-over.
 *
 * Every record is little-endian and reached through the byte helpers
 * (pl/le.h) at the offsets below; the structures only fix and check the
 * layout (they hold no pointers, so both widths share it) and are never
 * cast onto a caller's bytes.  A RecordField row moves one settings item
 * to or from one field of a record.
 */
#ifndef PDRV_CORE_RECORDS_H
#define PDRV_CORE_RECORDS_H

#include <stddef.h>

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* One field of a record that mirrors one settings item. */
struct RecordField {
  WORD ddmid;  /* the item                                          */
  WORD type;   /* ItemValueType the item is read and written as     */
  WORD offset; /* byte offset of the field in the record            */
  WORD size;   /* bytes of the field (a text's with its zero)        */
};

/* ---- UserSettingInfo: the per-user settings record ---------------- */

struct UserSettingInfo {
  WORD version;          /* record version, 3                              */
  WORD item8203;         /* item 8203                                      */
  WORD item8204;         /* item 8204                                      */
  WORD item5137;         /* item 5137                                      */
  WCHAR name[32];        /* model (or printer) name                        */
  WORD partALength;      /* 354                                            */
  BYTE partA[354];       /* items 5129, 5130, 5146, 5147, 5159             */
  WORD partBLength;      /* 548                                            */
  WORD zero;             /* 0                                              */
  BYTE partB[548];       /* items 5150 ... 5185                            */
};
inline constexpr DWORD kUsiSize = 980;           /* bytes of the record      */
inline constexpr WORD kUsiVersion = 3;           /* current version          */
inline constexpr DWORD kUsiV2Size = 556;         /* bytes a version 2 holds  */
inline constexpr DWORD kUsiNameOffset = 8;       /* 32 UTF-16 units          */
inline constexpr DWORD kUsiNameUnits = 32;       /* room of the name         */
inline constexpr DWORD kUsiPartALengthOffset = 72; /* uint16 354            */
inline constexpr DWORD kUsiPartAOffset = 74;     /* part A                   */
inline constexpr WORD kUsiPartALength = 354;     /* bytes of part A          */
inline constexpr DWORD kUsiPartBLengthOffset = 428; /* uint16 548            */
inline constexpr DWORD kUsiPartBOffset = 432;    /* part B                   */
inline constexpr WORD kUsiPartBLength = 548;     /* bytes of part B          */
inline constexpr DWORD kUsiItem5178Offset = 640; /* set to 7 by an upgrade   */
static_assert(sizeof(UserSettingInfo) == kUsiSize, "UserSettingInfo");
static_assert(offsetof(UserSettingInfo, name) == kUsiNameOffset, "name");
static_assert(offsetof(UserSettingInfo, partALength) == kUsiPartALengthOffset, "part A length");
static_assert(offsetof(UserSettingInfo, partA) == kUsiPartAOffset, "part A");
static_assert(offsetof(UserSettingInfo, partBLength) == kUsiPartBLengthOffset, "part B length");
static_assert(offsetof(UserSettingInfo, partB) == kUsiPartBOffset, "part B");

/* ---- StampRecord (list kind 2) ------------------------------------ */

struct StampRecord {
  WCHAR name[33];  /* item 297, 33 units with the zero   */
  WCHAR text[65];  /* item 299, 65 units                 */
  INT32 item301;   /* item 301                           */
  BYTE item300;    /* item 300                           */
  BYTE pad1[3];    /* not used                           */
  INT32 item1287;  /* item 1287                          */
  BYTE item302;    /* item 302                           */
  BYTE pad2;       /* not used                           */
  WORD item303;    /* item 303                           */
  INT32 item1288;  /* item 1288                          */
  LOGFONTW font;   /* item 304                           */
};
inline constexpr DWORD kStampRecordSize = 308;
static_assert(sizeof(StampRecord) == kStampRecordSize, "StampRecord");
static_assert(offsetof(StampRecord, text) == 66 && offsetof(StampRecord, item301) == 196, "StampRecord texts");
static_assert(offsetof(StampRecord, item300) == 200 && offsetof(StampRecord, item1287) == 204, "StampRecord 200");
static_assert(offsetof(StampRecord, item302) == 208 && offsetof(StampRecord, item303) == 210, "StampRecord 208");
static_assert(offsetof(StampRecord, item1288) == 212 && offsetof(StampRecord, font) == 216, "StampRecord font");

/* ---- The five-text record (list kind 3) --------------------------- */

struct TextRecord5 {
  WCHAR text1[41];  /* item 1819, the entry's name */
  WCHAR text2[41];  /* item 1820                   */
  WCHAR text3[209]; /* item 1821                   */
  WCHAR text4[31];  /* item 1822                   */
  WCHAR text5[31];  /* item 1823                   */
};
inline constexpr DWORD kTextRecord5Size = 706;
static_assert(sizeof(TextRecord5) == kTextRecord5Size, "TextRecord5");
static_assert(offsetof(TextRecord5, text3) == 164 && offsetof(TextRecord5, text4) == 582 &&
                  offsetof(TextRecord5, text5) == 644, "TextRecord5 fields");

/* ---- MarginEntry (list kind 4, the printer's MarginTable) ---------- */

struct MarginEntry {
  WORD paperId;     /* paper id                                 */
  WORD reserved;    /* 0                                        */
  INT32 margins[4]; /* four margins in the stored order         */
};
inline constexpr DWORD kMarginEntrySize = 20;
inline constexpr DWORD kMarginValuesOffset = 4; /* the 16 margin bytes */
inline constexpr INT32 kDefaultMargin = 46;     /* every side          */
static_assert(sizeof(MarginEntry) == kMarginEntrySize && offsetof(MarginEntry, margins) == 4, "MarginEntry");

/* ---- Fax destination list ------------------------------------------ */

struct FaxListHeader {
  WCHAR tag[8];     /* "DFAX001" and a zero                   */
  WORD count;       /* destinations that follow               */
  WCHAR text1[41];  /* first list text, 40 characters         */
  WCHAR text2[671]; /* second list text, 670 characters       */
};
inline constexpr DWORD kFaxListHeaderSize = 1442;
inline constexpr DWORD kFaxCountOffset = 16;     /* uint16                      */
inline constexpr DWORD kFaxText1Offset = 18;     /* 82 bytes                    */
inline constexpr DWORD kFaxText1Units = 41;      /* 40 characters and the zero  */
inline constexpr DWORD kFaxText2Offset = 100;    /* 1342 bytes                  */
inline constexpr DWORD kFaxText2Units = 671;     /* 670 characters and the zero */
inline constexpr DWORD kFaxMaxDestinations = 86; /* 16-bit list lengths          */
static_assert(sizeof(FaxListHeader) == kFaxListHeaderSize, "FaxListHeader");
static_assert(offsetof(FaxListHeader, count) == kFaxCountOffset && offsetof(FaxListHeader, text1) == kFaxText1Offset &&
                  offsetof(FaxListHeader, text2) == kFaxText2Offset, "FaxListHeader fields");

struct FaxDestination {
  WORD kind;            /* item 1794                 */
  WCHAR number[129];    /* item 1795                 */
  WORD prefixKind;      /* item 1796                 */
  WCHAR name[41];       /* item 1797                 */
  WCHAR further[83];    /* item 1798                 */
  WORD mode;            /* item 1810                 */
  WORD addressKind;     /* item 1811                 */
  WORD subNumber;       /* item 1812                 */
  WCHAR subText[9];     /* item 1813                 */
  WORD groupNumber;     /* item 1814                 */
  WORD groupFlag;       /* item 1815                 */
  WCHAR groupList[60];  /* item 1816                 */
  WCHAR field5[21];     /* item 1817                 */
  WCHAR password[21];   /* item 1818                 */
};
inline constexpr DWORD kFaxDestinationSize = 742;
static_assert(sizeof(FaxDestination) == kFaxDestinationSize, "FaxDestination");
static_assert(offsetof(FaxDestination, prefixKind) == 260 && offsetof(FaxDestination, name) == 262 &&
                  offsetof(FaxDestination, further) == 344 && offsetof(FaxDestination, mode) == 510,
              "FaxDestination 260-510");
static_assert(offsetof(FaxDestination, subText) == 516 && offsetof(FaxDestination, groupNumber) == 534 &&
                  offsetof(FaxDestination, groupList) == 538 && offsetof(FaxDestination, field5) == 658 &&
                  offsetof(FaxDestination, password) == 700, "FaxDestination 516-700");

/* The tag of a fax list: "DFAX001" as 8 UTF-16 units with the zero. */
inline constexpr WCHAR kFaxTag[8] = u"DFAX001";

/* ---- Section headers of the settings hand-over --------------------- */

struct DevSectionHeader {
  WCHAR tag[8];  /* "NDEV001" and a zero          */
  DWORD version; /* format version, 21048         */
  DWORD length;  /* bytes of data that follow     */
};
struct TmbSectionHeader {
  WCHAR tag[8];  /* "TMBINFO" and a zero          */
  DWORD length;  /* bytes of data that follow     */
};
inline constexpr DWORD kDevHeaderSize = 24;
inline constexpr DWORD kTmbHeaderSize = 20;
inline constexpr DWORD kSectionVersionOffset = 16;  /* NDEV001 version   */
inline constexpr DWORD kDevLengthOffset = 20;       /* NDEV001 length    */
inline constexpr DWORD kTmbLengthOffset = 16;       /* TMBINFO length    */
inline constexpr DWORD kDevSectionVersion = 21048;  /* the current one   */
inline constexpr WCHAR kDevTag[8] = u"NDEV001";
inline constexpr WCHAR kTmbTag[8] = u"TMBINFO";
static_assert(sizeof(DevSectionHeader) == kDevHeaderSize && offsetof(DevSectionHeader, length) == 20, "NDEV001");
static_assert(sizeof(TmbSectionHeader) == kTmbHeaderSize && offsetof(TmbSectionHeader, length) == 16, "TMBINFO");

/* True when the 16 bytes at `p` hold `tag` (8 UTF-16 units, zero included). */
BOOL rec_TagEquals(const BYTE *p, const WCHAR (&tag)[8]);
/* Writes `tag` as 8 UTF-16 units at `p`. */
void rec_PutTag(BYTE *p, const WCHAR (&tag)[8]);

}  // namespace pdrv

#endif /* PDRV_CORE_RECORDS_H */
