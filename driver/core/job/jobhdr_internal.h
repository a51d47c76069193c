/*
 * jobhdr_internal.h - what the job header's modules share: the bounded
 * writer of one header, the builder's state, item reads, and the entry,
 * rule, job-string and fax writers the builder calls.
 */
#ifndef PDRV_CORE_JOBHDR_INTERNAL_H
#define PDRV_CORE_JOBHDR_INTERNAL_H

#include <string>

#include "ddd_file.h"
#include "jobhdr.h"

namespace pdrv {

/* Model flags (feature word 0, header entry 26) the header reads. */
inline constexpr DWORD kJhFlagDoubleByteName = 0x2;     /* DBCS document names, 24 bytes   */
inline constexpr DWORD kJhFlagLayoutLine = 0x4;         /* job-string layout line          */
inline constexpr DWORD kJhFlagHostAddress = 0x8;        /* job-string host-address line    */
inline constexpr DWORD kJhFlagTrayFromItem13 = 0x10;    /* tray code source order          */
inline constexpr DWORD kJhFlagItem12A = 0x10000;        /* entry 12's "1" (with 0x20000)   */
inline constexpr DWORD kJhFlagItem12B = 0x20000;
inline constexpr DWORD kJhFlagJobattr = 0x40000;        /* "@PJL SET JOBATTR=" form        */
inline constexpr DWORD kJhFlagHostName = 0x200000;      /* job-string host-name line       */
inline constexpr DWORD kJhFlagOwnerInput = 0x2000000;   /* owner text from the prompt      */
inline constexpr DWORD kJhFlagBktp = 0x4000000;         /* the model takes @BKTP           */
inline constexpr DWORD kJhFlagProtectedFax = 0x40000000; /* "@FAEN=" fax lines             */

/* Device features the header reads (util_HasDeviceFeature). */
inline constexpr DWORD kJhFeatureNoBoxBktp = 0xFFFF002A;  /* box jobs carry no @BKTP  */
inline constexpr DWORD kJhFeatureBktpBy465 = 0xFFFF002D;  /* @BKTP enabled by 465     */
inline constexpr DWORD kJhFeatureSide2 = 0xFFFF0037;      /* the side-2 start line    */

inline constexpr const WCHAR *kJhJobattr = u"@PJL SET JOBATTR=";
inline constexpr int kJhTrackerUnits = 128; /* characters a tracker copy keeps */

/* Bounded writer of one header: appends at the end, keeps a terminator
 * behind the text, never writes past its room.  A text that does not
 * fit sets `overflow`, which fails the header with -310 whatever the
 * caller does with the code. */
class JhWriter {
 public:
  JhWriter(char *base, DWORD room) : base_(base), room_(room) {
    if (base_ && room_) base_[0] = 0;
  }
  DWORD Length() const { return used_; }
  char *Base() const { return base_; }
  bool Overflow() const { return overflow_; }
  /* Appends `n` bytes as they are: n, or -310 without room. */
  INT32 Raw(const char *bytes, size_t n);
  INT32 Raw(const std::string &s) { return Raw(s.data(), s.size()); }
  /* jobhdr_PutText / jobhdr_PutWideText at the end. */
  INT32 Text(const char *ansi);
  INT32 Wide(const WCHAR *text);
  INT32 LineEnd() { return Raw("\n", 1); }
  /* Drops what was written after `length`. */
  void Truncate(DWORD length);

 private:
  char *base_;            /* the header's first byte            */
  DWORD room_;            /* bytes for text and terminator      */
  DWORD used_ = 0;        /* bytes of text written              */
  bool overflow_ = false; /* a text did not fit                 */
};

/* Output form of texts: ANSI, or UTF-8 in UTF-8 mode.  0, or -340. */
INT32 jh_EncodeWide(const WCHAR *text, std::string *out);
INT32 jh_EncodeAnsi(const char *text, std::string *out);
/* The ANSI (CP_ACP) form of a UTF-16 text: 0, or -340. */
INT32 jh_ToAnsi(const WCHAR *text, std::string *out);

/* Duplicate tracking of one header. */
struct JhTracker {
  DWORD marked;                         /* an identity was remembered      */
  WCHAR lastCommand[kJhTrackerUnits + 1];   /* the remembered command      */
  WCHAR lastAttribute[kJhTrackerUnits + 1]; /* the remembered attribute    */
  BYTE reducedHeader;                   /* bit 0: item 336 is 1            */
};

/* The builder of one header. */
struct JhBuilder {
  JobHeaderContext *context;   /* the caller's context                      */
  DddFile *model;              /* the model description                     */
  DddFile *chained;            /* its chained description                   */
  HMODULE jobStrings;          /* the job-string library, loaded on demand  */
  DWORD modelFlags;            /* feature word 0                            */
  DWORD features[3];           /* the device feature words                  */
  JhTracker tracker;           /* duplicate tracking                        */
  int modelClass;              /* ddd_GetModelClassOf                       */
  bool libraryTried;           /* the library's load was attempted          */
  BOOL HasFeature(DWORD code) const;
  bool Jobattr() const { return (modelFlags & kJhFlagJobattr) != 0; }
  /* A fax model for the computed values: class 2, or class 4 with item 334 = 5. */
  INT32 IsFaxModel(bool *fax) const;
};

/* ---- items ---- */

struct JhItem {
  WORD type;     /* shown type           */
  INT32 size;    /* bytes                */
  UINT64 value;  /* number or pointer    */
};
/* Reads item `ddmid` of the context's blocks: 0, -410 unknown, -210 other. */
INT32 jh_ReadItem(const JobHeaderContext *c, WORD ddmid, JhItem *out);
/* A numeric item as an unsigned number: 0, the read codes, -220 for a
 * text or LOGFONT. */
INT32 jh_ReadNumber(const JobHeaderContext *c, WORD ddmid, UINT32 *out);
/* The UTF-16 text of a text item within its size. */
std::u16string jh_ItemText(const JhItem &item);

/* ---- entries and rules (jobhdr_rules.cpp, jobhdr_entries.cpp) ---- */

/* 1 skip, 0 write. */
int jobhdr_SkipDuplicateAttr(const DddNode *entry, JhTracker *tracker, DWORD modelFlags);
/* 1 write, 0 skip, negative error. */
INT32 jobhdr_EvalRule(const DddNode *entry, const JobHeaderContext *context);
/* Compares item `ddmid` with one value of `type` (`bytes` of `size`):
 * 0 equal, 1 different (jobhdr_CompareItem), negative read codes. */
INT32 jobhdr_CompareItem(WORD ddmid, const JobHeaderContext *context, WORD type, const BYTE *bytes, WORD size);
/* The rule comparison of item `ddmid` by `code` with `count` values of
 * `elemSize` bytes: 1 true, 0 false, negative error. */
INT32 jh_CompareRule(const JobHeaderContext *c, WORD ddmid, BYTE code, WORD type, const BYTE *values, WORD count,
                     WORD elemSize);
/* Composes one entry at the writer's end: bytes or error. */
INT32 jobhdr_PutEntryNode(const DddNode *entry, JhBuilder *b, JhWriter *w);
/* The item writers: key then value, bytes (0: nothing) or error. */
INT32 jobhdr_PutEntry(const WCHAR *key, WORD item, JhBuilder *b, JhWriter *w);
INT32 jobhdr_PutItemValue(const WCHAR *key, WORD item, const JobHeaderContext *c, JhWriter *w);

/* ---- the insertion point (jobstr.cpp, jobhdr_build.cpp) ---- */

INT32 jobhdr_PutJobStrings(JhBuilder *b, JhWriter *w);
/* Frees the builder's job-string library. */
void jobhdr_FreeJobStrings(JhBuilder *b);
INT32 jobhdr_PutFaxSection(JhBuilder *b, JhWriter *w);
INT32 jobhdr_PutFaxDestinations(JhBuilder *b, JhWriter *w);

/* The trace line of a text left out because it failed the PJL check. */
void jh_TraceRefused(WORD item);

}  // namespace pdrv

#endif /* PDRV_CORE_JOBHDR_INTERNAL_H */
