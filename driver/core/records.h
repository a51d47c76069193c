/*
 * records.h - byte layouts of the records the driver stores and hands
 * over: the user settings record, stamps, the five-text record, paper
 * margins, the fax destination list, the section headers of the
 * settings hand-over, the job headers (JobHeaderSet), the document
 * monitor's job announcement (JobNotification, both layouts), the
 * printer's tray table, the records of the installed-options query, the
 * private escapes between the two driver libraries with their payloads,
 * and the direct-fax temporary-file record.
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

/* ---- JobHeaderSet: the headers of one job, one slot per destination -- */

/* Head: five uint32 at these offsets, then count slots of b bytes (a
 * uint32 text length and the text), then table 1 (count uint32: the
 * @BKTP field's offset in each text, 0 = none) and table 2 (count
 * uint32: the side-2 line's offset, 0 = none).  Offsets in the tables
 * count from the text's first byte (slot + 4). */
inline constexpr DWORD kJhsCountOffset = 0;     /* number of headers          */
inline constexpr DWORD kJhsSlotSizeOffset = 4;  /* b, bytes per slot          */
inline constexpr DWORD kJhsSlotsOffset = 8;     /* offset of slot 0: 20       */
inline constexpr DWORD kJhsTable1Offset = 12;   /* 20 + b x count             */
inline constexpr DWORD kJhsTable2Offset = 16;   /* table 1 + 4 x count        */
inline constexpr DWORD kJhsHeadSize = 20;       /* bytes of the head          */
inline constexpr DWORD kJhsSlotTextOffset = 4;  /* text after the uint32 length */

struct JobHeaderSetHead {
  DWORD count;    /* headers                 */
  DWORD slotSize; /* b                       */
  DWORD slots;    /* 20                      */
  DWORD table1;   /* 20 + b x count          */
  DWORD table2;   /* table 1 + 4 x count     */
};
static_assert(sizeof(JobHeaderSetHead) == kJhsHeadSize && offsetof(JobHeaderSetHead, slotSize) == kJhsSlotSizeOffset &&
                  offsetof(JobHeaderSetHead, slots) == kJhsSlotsOffset &&
                  offsetof(JobHeaderSetHead, table1) == kJhsTable1Offset &&
                  offsetof(JobHeaderSetHead, table2) == kJhsTable2Offset, "JobHeaderSet head");

/* Where slot i and the tables of a set of `count` slots of `b` bytes lie
 * (64-bit arithmetic; the set's writer refuses sizes beyond 32 bits). */
inline constexpr UINT64 jhs_SlotOffset(UINT64 b, UINT64 i) { return kJhsHeadSize + b * i; }
inline constexpr UINT64 jhs_Table1Offset(UINT64 b, UINT64 count) { return kJhsHeadSize + b * count; }
inline constexpr UINT64 jhs_Table2Offset(UINT64 b, UINT64 count) { return jhs_Table1Offset(b, count) + 4 * count; }
/* Bytes sent ((b + 8) x count + 20) and allocated (4 x count more). */
inline constexpr UINT64 jhs_PayloadBytes(UINT64 b, UINT64 count) { return (b + 8) * count + kJhsHeadSize; }
inline constexpr UINT64 jhs_AllocBytes(UINT64 b, UINT64 count) { return (b + 12) * count + kJhsHeadSize; }
static_assert(jhs_SlotOffset(100, 2) == 220 && jhs_Table1Offset(100, 3) == 320 && jhs_Table2Offset(100, 3) == 332,
              "JobHeaderSet offsets");

/* Error codes of the job header builder (negative results; the first
 * error ends the header). */
enum JobHeaderError : INT32 {
  kJhErrValueList = -1,       /* a rule's value list cannot be resolved        */
  kJhErrEntryRead = -110,     /* reading or freeing a job-command entry failed */
  kJhErrNoCommand = -120,     /* an entry without command text                 */
  kJhErrNoValue = -130,       /* neither item nor fixed value                  */
  kJhErrSizeBound = -140,     /* header entries 2, 24, 25 unusable             */
  kJhErrCompareCode = -160,   /* comparison code outside 1-8, 10-12            */
  kJhErrValueType = -170,     /* unknown value type                            */
  kJhErrEqualityOnly = -175,  /* on/off or text compared by order              */
  kJhErrItemRead = -210,      /* a settings item could not be read             */
  kJhErrItemType = -220,      /* an item type the writer does not know         */
  kJhErrItemSize = -230,      /* stored size does not fit the type             */
  kJhErrCopy = -310,          /* a text does not fit (or cannot be copied)     */
  kJhErrLength = -320,        /* a text length came out negative               */
  kJhErrMemory = -340,        /* memory for a conversion ran out               */
  kJhErrUnknownItem = -410,   /* a settings item is unknown                    */
  kJhErrRuleType = -420,      /* a rule's type differs from the item's         */
  kJhErrNoContext = -440,     /* a computed-value writer without arguments     */
  kJhErrConnector = -450,     /* unknown connector                             */
  kJhErrJobStrings = -510,    /* job-string library, export or answer missing  */
  kJhErrBuild = -610,         /* fax range, paper name, form, job mode, 1831   */
  kJhErrItem335 = -620        /* item 335 neither 0 nor 1 for entry 1831       */
};

/* ---- JobNotification: a job announced to the document monitor ------ */

/* Job part (608 bytes).  The pointer to the destination part is kept in
 * an 8-byte slot in both widths (zero-extended), so the layout is one. */
inline constexpr DWORD kJnJobSize = 608;
inline constexpr DWORD kJnJobPortOffset = 16;       /* 260 bytes */
inline constexpr DWORD kJnJobPrinterOffset = 276;   /* 256 bytes */
inline constexpr DWORD kJnJobOwnerOffset = 532;     /* 64 bytes  */
inline constexpr DWORD kJnJobPointerOffset = 600;   /* 8 bytes   */
inline constexpr DWORD kJnPortBytes = 260, kJnPrinterBytes = 256, kJnOwnerBytes = 64;
struct JobNotificationJob {
  DWORD size;               /* 608                          */
  DWORD destinations;       /* 1                            */
  DWORD word3;              /* 3                            */
  DWORD word4;              /* 11                           */
  char port[260];           /* port name                    */
  char printer[256];        /* printer name                 */
  char owner[64];           /* job owner                    */
  DWORD pad;                /* not used                     */
  UINT64 destination;       /* the destination part         */
};
static_assert(sizeof(JobNotificationJob) == kJnJobSize && offsetof(JobNotificationJob, port) == kJnJobPortOffset &&
                  offsetof(JobNotificationJob, printer) == kJnJobPrinterOffset &&
                  offsetof(JobNotificationJob, owner) == kJnJobOwnerOffset &&
                  offsetof(JobNotificationJob, destination) == kJnJobPointerOffset, "JobNotification job part");

/* Destination part (812 bytes). */
inline constexpr DWORD kJnDestSize = 812;
struct JobNotificationDest {
  DWORD size;            /* 812                                        */
  DWORD jobKind;         /* job kind code                              */
  DWORD time;            /* announced at: seconds since 1970, low 32   */
  char port[260];        /* port name                                  */
  char jobId[64];        /* client id "." job id                       */
  char document[260];    /* document name                              */
  char faxName[32];      /* fax: destination name                      */
  char faxNumber[32];    /* fax: destination number                    */
  DWORD flag;            /* print jobs: the request's flag, fax: 0     */
  DWORD delay;           /* job kind 5: seconds until the delayed time */
  BYTE reserved[64];     /* not used                                   */
  char destination[80];  /* print jobs: the destination text           */
};
static_assert(sizeof(JobNotificationDest) == kJnDestSize && offsetof(JobNotificationDest, port) == 12 &&
                  offsetof(JobNotificationDest, jobId) == 272 && offsetof(JobNotificationDest, document) == 336 &&
                  offsetof(JobNotificationDest, faxName) == 596 && offsetof(JobNotificationDest, faxNumber) == 628 &&
                  offsetof(JobNotificationDest, flag) == 660 && offsetof(JobNotificationDest, delay) == 664 &&
                  offsetof(JobNotificationDest, destination) == 732, "JobNotification destination part");

/* The older layout: a 536-byte head and 660-byte destinations. */
inline constexpr DWORD kJnOldHeadSize = 536;
inline constexpr DWORD kJnOldDestSize = 660;
struct JobNotificationOldHead {
  DWORD destinations;    /* destination count                          */
  DWORD word2;           /* 2 when the new head's third word is 3      */
  DWORD word3;           /* the new head's fourth word                 */
  char port[260];        /* port name                                  */
  char printer[256];     /* printer name                               */
  UINT64 destination;    /* the destinations (8-byte slot)             */
};
struct JobNotificationOldDest {
  DWORD size;            /* 660                                        */
  DWORD faxDelayed;      /* 1 for job kind 6, else 0                   */
  DWORD time;            /* announced at                               */
  char port[260];        /* port name                                  */
  char jobId[64];        /* job identifier                             */
  char document[260];    /* document name                              */
  char faxName[32];      /* fax: destination name                      */
  char faxNumber[32];    /* fax: destination number                    */
};
static_assert(sizeof(JobNotificationOldHead) == kJnOldHeadSize && offsetof(JobNotificationOldHead, port) == 12 &&
                  offsetof(JobNotificationOldHead, printer) == 272 &&
                  offsetof(JobNotificationOldHead, destination) == 528, "JobNotification older head");
static_assert(sizeof(JobNotificationOldDest) == kJnOldDestSize && offsetof(JobNotificationOldDest, jobId) == 272 &&
                  offsetof(JobNotificationOldDest, document) == 336 && offsetof(JobNotificationOldDest, faxNumber) == 628,
              "JobNotification older destination");

/* ---- The printer's tray table ("LM_InputTray") ---------------------- */

inline constexpr DWORD kTrayTableCountSize = 4;   /* uint32 count (0xFFFFFFFF: no data) */
inline constexpr DWORD kTrayTableRowSize = 32;    /* eight uint32 per tray              */
inline constexpr DWORD kTrayTableNoData = 0xFFFFFFFF;
/* Fields of a row (uint32 index within the row). */
inline constexpr DWORD kTrayRowNumber = 0;        /* tray number from 1          */
inline constexpr DWORD kTrayRowClass = 1;         /* capacity class: 3 or 4      */
inline constexpr DWORD kTrayRowVariant = 2;       /* capacity variant, 1 large   */
inline constexpr DWORD kTrayRowMedia = 3;         /* media type code             */
inline constexpr DWORD kTrayRowFeed = 5;          /* dimension in feed direction */
inline constexpr DWORD kTrayRowCross = 6;         /* dimension across it         */
inline constexpr DWORD kTrayRowDirection = 7;     /* media direction             */
struct InputTrayRow {
  DWORD field[8]; /* the row's uint32 fields */
};
static_assert(sizeof(InputTrayRow) == kTrayTableRowSize, "InputTrayTable row");

/* ---- The installed-options query's records -------------------------- */

/* One setting the query found: item, type, size and the value (the
 * number, or for type 6 a GlobalAlloc'd UTF-16 text). */
struct OptionSetting {
  WORD item;        /* DDMID                          */
  WORD type;        /* ItemValueType                  */
  DWORD size;       /* bytes of the value             */
  union {
    UINT64 number;  /* the number, zero-extended      */
    WCHAR *text;    /* type 6: an allocated text      */
    BYTE bytes[8];  /* the value as stored            */
  } value;
};
inline constexpr DWORD kOptionSettingSize = 16;
static_assert(sizeof(OptionSetting) == kOptionSettingSize && offsetof(OptionSetting, size) == 4 &&
                  offsetof(OptionSetting, value) == 8, "OptionSetting");

/* What the query hands back (devq_FreeOptionResult frees all of it). */
struct OptionQueryResult {
  OptionSetting *address;     /* item 8213, or null                      */
  OptionSetting *community;   /* item 8212, or null                      */
  OptionSetting *snmpVersion; /* item 8214, or null                      */
  DWORD optionCount;          /* settings of group-3 option queries      */
  OptionSetting *options;
  DWORD trayCount;            /* tray settings: six slots per tray       */
  OptionSetting *trays;
  DWORD otherCount;           /* settings of the other option queries    */
  OptionSetting *others;
};
static_assert(sizeof(void *) != 8 || sizeof(OptionQueryResult) == 72, "OptionQueryResult");

/* The device library's parameters: seven narrow texts, each its own
 * allocation (devq_FreeDeviceParams). */
struct DeviceQueryParams {
  char *port;       /* port name                                     */
  char *item259;    /* text of item 259                              */
  char *item1;      /* text of item 1                                */
  char *library;    /* driver directory + name-table string 24 (6)   */
  char *name7;      /* name-table string 7                           */
  char *name8;      /* name-table string 8                           */
  char *header37;   /* header string 37                              */
};
static_assert(sizeof(void *) != 8 || sizeof(DeviceQueryParams) == 56, "DeviceQueryParams");


/* ---- Private escapes between the user-interface and rendering libraries -- */

/* The escape numbers (ExtEscape on the printer DC).  "in" is what the
 * user-interface library sends, "out" what it expects back; a result of
 * 0 or less is a failure.  Sizes are exact on both sides. */
enum DrvEscapeCode : INT32 {
  DRVESC_GET_PAGE_MARKS = 20481,       /* in uint32 0 page / 1 document; out PageMarks (44)  */
  DRVESC_GET_SETTINGS = 20482,         /* out SettingsBlock (5552)                            */
  DRVESC_OVERLAY_DRAWING = 20483,      /* in uint32 1 begin / 0 end; out uint32 state         */
  DRVESC_UI_DRAW_POSITION = 20484,     /* in DrawOffset (8)                                   */
  DRVESC_SET_SETTINGS = 20485,         /* in SettingsBlock (5552)                             */
  DRVESC_GET_ANNOTATION = 20486,       /* out AnnotationData (768)                            */
  DRVESC_SET_ANNOTATION = 20487,       /* in AnnotationData (768)                             */
  DRVESC_ANNOTATION_DRAWING = 20488,   /* in uint32 1 begin / 0 end; out uint32 state         */
  DRVESC_IS_FAX_JOB = 20489,           /* out uint32                                          */
  DRVESC_GET_PAGE_COUNT = 20490,       /* out uint32 (never sent by the user interface)       */
  DRVESC_SET_PRINTER_SETTINGS = 20491, /* in PrinterDataBlock (5432)                          */
  DRVESC_SET_PAGE_MARGINS = 20496,     /* in PageMargins (10)                                 */
  DRVESC_MARK_UI_EVENTS = 20512,       /* in uint32 1                                         */
  DRVESC_SETTINGS_BATCH = 20513,       /* in uint16 0 begins / 1 ends                         */
  DRVESC_SET_DOCUMENT_NAME = 20515,    /* in 261 UTF-16 units (522)                           */
  DRVESC_SET_FAX_LIST = 20516,         /* in FaxDestinationList (its size)                    */
  DRVESC_SET_JOB_HEADERS = 20517,      /* in JobHeaderSet ((b + 8) x count + 20)              */
  DRVESC_GET_JOB_STATE = 20520,        /* out JobState (12)                                   */
  DRVESC_SET_JOB_STATE = 20521,        /* in JobState (12)                                    */
  DRVESC_QUERY_JOB_STARTED = 20522,    /* out uint32                                          */
  DRVESC_SET_JOB_FLAG = 20523,         /* in uint32 (the UI-events word)                      */
  DRVESC_SET_JOB_IDENTITY = 20524,     /* in JobIdentity (2112)                               */
  DRVESC_SET_TRANSFER_FAX = 20525,     /* in the transfer fax list (its size)                 */
  DRVESC_GET_JOB_BLOB = 20526,         /* in uint16 selector; out uint32 size (0) or blob (1) */
  DRVESC_SET_JOB_MARKER = 20527,       /* in monitor rows (68 each)                           */
  DRVESC_SET_JOB_PAIR = 20528,         /* in two uint32 (8)                                   */
  DRVESC_SET_JOB_BLOB = 20529,         /* in the blob (its size)                              */
  DRVESC_SET_PAPER_SYSTEM = 20736      /* in uint16 1 inch / 2 metric                         */
};

/* Small payloads. */
inline constexpr DWORD kEscFlagSize = 4;       /* a uint32 in or out            */
inline constexpr DWORD kEscSelectorSize = 2;   /* a uint16 in                   */
inline constexpr DWORD kEscPairSize = 8;       /* DRVESC_SET_JOB_PAIR           */
inline constexpr WORD kBatchBegins = 0;        /* DRVESC_SETTINGS_BATCH         */
inline constexpr WORD kBatchEnds = 1;
inline constexpr WORD kBlobSizeQuery = 0;      /* DRVESC_GET_JOB_BLOB selectors */
inline constexpr WORD kBlobFetch = 1;
inline constexpr DWORD kMarksEndOfPage = 0;    /* DRVESC_GET_PAGE_MARKS input   */
inline constexpr DWORD kMarksEndOfDocument = 1;
inline constexpr DWORD kDocumentNameUnits = 261;  /* DRVESC_SET_DOCUMENT_NAME: 260 and the zero */
inline constexpr DWORD kDocumentNameBytes = 522;

/* PageMarks (44, out of DRVESC_GET_PAGE_MARKS). */
struct PageMarks {
  DWORD sheetOverlay;   /* the overlay text is due on the sheet (an added page at the end) */
  DWORD pageOverlay;    /* the overlay text is due on the current page                     */
  DWORD annotation;     /* the annotation line is due                                      */
  float markArea[4];    /* left, top, right, bottom in device dots                         */
  float paperArea[4];   /* the physical paper's imageable area in device dots              */
};
inline constexpr DWORD kPageMarksSize = 44;
static_assert(sizeof(PageMarks) == kPageMarksSize && offsetof(PageMarks, markArea) == 12 &&
                  offsetof(PageMarks, paperArea) == 28, "PageMarks");

/* DrawOffset (8, in of DRVESC_UI_DRAW_POSITION): the next copy's offset. */
struct DrawOffset {
  INT32 dx; /* device dots */
  INT32 dy; /* device dots */
};
inline constexpr DWORD kDrawOffsetSize = 8;
static_assert(sizeof(DrawOffset) == kDrawOffsetSize, "DrawOffset");

/* PageMargins (10, in of DRVESC_SET_PAGE_MARGINS). */
struct PageMargins {
  WORD paperId;     /* 256 when the form's paper id is unknown           */
  WORD margins[4];  /* 0.1 mm, in the order of the paper-margin lookup    */
};
inline constexpr DWORD kPageMarginsSize = 10;
inline constexpr WORD kUnknownPaperId = 256;
static_assert(sizeof(PageMargins) == kPageMarginsSize && offsetof(PageMargins, margins) == 2, "PageMargins");

/* JobState (12): the rendering library's application-escape state. */
struct JobState {
  DWORD enabled;   /* application escapes enabled */
  DWORD mode;      /* mode flag                   */
  WORD variant;    /* mode variant                */
  WORD reserved;   /* 0                           */
};
inline constexpr DWORD kJobStateSize = 12;
static_assert(sizeof(JobState) == kJobStateSize && offsetof(JobState, variant) == 8, "JobState");

/* AnnotationData (768): the annotation line's fields. */
struct AnnotationData {
  DWORD flag;              /* any annotation item on; the rendering side's flag word  */
  WORD fieldCodes[6];      /* the rendering side's answer: 0xFFFF = field off         */
  WCHAR userName[64];      /* field 0: at most 63 characters                          */
  WCHAR userAndHost[32];   /* field 1: user "\" computer, at most 31 characters        */
  WCHAR documentName[261]; /* field 2: at most 260 characters and the zero            */
  WORD pageNumber;         /* field 3 (the rendering side's answer)                   */
  WCHAR date[11];          /* field 4: at most 10 characters                          */
  WCHAR time[6];           /* field 5: at most 5 characters                           */
  WORD reserved;           /* 0                                                       */
};
inline constexpr DWORD kAnnotationDataSize = 768;
inline constexpr WORD kFieldOff = 0xFFFF;        /* a field code: not shown           */
inline constexpr DWORD kAnnotationFields = 6;
inline constexpr DWORD kAnnotationUserUnits = 64, kAnnotationHostUnits = 32, kAnnotationDocUnits = 261,
                       kAnnotationDateUnits = 11, kAnnotationTimeUnits = 6;
static_assert(sizeof(AnnotationData) == kAnnotationDataSize && offsetof(AnnotationData, fieldCodes) == 4 &&
                  offsetof(AnnotationData, userName) == 16 && offsetof(AnnotationData, userAndHost) == 144 &&
                  offsetof(AnnotationData, documentName) == 208 && offsetof(AnnotationData, pageNumber) == 730 &&
                  offsetof(AnnotationData, date) == 732 && offsetof(AnnotationData, time) == 754,
              "AnnotationData");

/* JobIdentity (2112): computer, document, user and printer names. */
struct JobIdentity {
  WCHAR computer[261];  /* the computer name                                   */
  WCHAR document[277];  /* at most 260 units and the zero (554 bytes of room)  */
  WCHAR user[257];      /* the user name                                       */
  WCHAR printer[261];   /* at most 260 units and the zero                      */
};
inline constexpr DWORD kJobIdentitySize = 2112;
inline constexpr DWORD kIdentityComputerUnits = 261, kIdentityNameUnits = 261, kIdentityUserUnits = 257;
static_assert(sizeof(JobIdentity) == kJobIdentitySize && offsetof(JobIdentity, document) == 522 &&
                  offsetof(JobIdentity, user) == 1076 && offsetof(JobIdentity, printer) == 1590,
              "JobIdentity");

/* One document-monitor destination row (68, DRVESC_SET_JOB_MARKER). */
struct MonitorRow {
  DWORD number;      /* destination number from 1             */
  char jobId[64];    /* the document monitor's job identifier */
};
inline constexpr DWORD kMonitorRowSize = 68;
inline constexpr DWORD kMonitorJobIdBytes = 64;
static_assert(sizeof(MonitorRow) == kMonitorRowSize && offsetof(MonitorRow, jobId) == 4, "MonitorRow");

/* ---- Direct-fax temporary-file record (DFaxInfo_<n>, REG_BINARY) ----- */

/* The window and instance are kept in 8-byte slots in both widths. */
struct DFaxInfo {
  WCHAR path[264];    /* the file, zero-terminated and zero-padded        */
  UINT64 window;      /* the owner's top-level window                     */
  UINT64 instance;    /* that window's module instance (GWLP_HINSTANCE)   */
};
inline constexpr DWORD kDFaxInfoSize = 544;
inline constexpr DWORD kDFaxPathUnits = 264;
inline constexpr DWORD kDFaxWindowOffset = 528;
inline constexpr DWORD kDFaxInstanceOffset = 536;
static_assert(sizeof(DFaxInfo) == kDFaxInfoSize && offsetof(DFaxInfo, window) == kDFaxWindowOffset &&
                  offsetof(DFaxInfo, instance) == kDFaxInstanceOffset, "DFaxInfo");

/* True when the 16 bytes at `p` hold `tag` (8 UTF-16 units, zero included). */
BOOL rec_TagEquals(const BYTE *p, const WCHAR (&tag)[8]);
/* Writes `tag` as 8 UTF-16 units at `p`. */
void rec_PutTag(BYTE *p, const WCHAR (&tag)[8]);

}  // namespace pdrv

#endif /* PDRV_CORE_RECORDS_H */
