/*
 * fax.h - the fax destination list (FaxDestinationList: a 1442-byte
 * header tagged "DFAX001" and 742 bytes per destination, records.h), the
 * property sheets' FaxDestinationSet, and the PJL line of one destination.
 *
 * A list holds at most 86 destinations: every length of a list is a
 * 16-bit number, so a larger set is refused rather than wrapped.  Lists
 * handed out are GlobalAlloc blocks; fax_FreeDestinationList frees them.
 */
#ifndef PDRV_CORE_FAX_H
#define PDRV_CORE_FAX_H

#include "records.h"
#include "ulist.h"

namespace pdrv {

/* The property sheets' form of a list: its two texts and the entries
 * (UiList data: 742-byte FaxDestination records, newest first). */
struct FaxDestinationSet {
  WCHAR text1[kFaxText1Units]; /* first list text           */
  WCHAR text2[kFaxText2Units]; /* second list text          */
  UiList *list;                /* the destinations          */
};

/* Bytes of a list of `count` destinations. */
inline constexpr DWORD fax_ListBytes(DWORD count) { return kFaxListHeaderSize + kFaxDestinationSize * count; }

/* fax_LoadDestinationList: a new copy of `source` (`bytes` bytes), or of
 * the printer's value FaxSendList when `source` is null.  Null for a
 * wrong tag, more than 86 destinations, fewer bytes than the count needs
 * or no memory.  *count gets the count when asked. */
BYTE *fax_LoadDestinationList(HANDLE printer, void *unused, DWORD bytes, const BYTE *source, WORD *count);
void fax_FreeDestinationList(BYTE *list);
/* fax_BuildDestinationList: a list of `count` entries of `set` into `out`
 * (fax_ListBytes(count) bytes), the entries in reverse of the set's
 * order.  0 for more than 86, a set with fewer entries or a bad argument. */
BOOL fax_BuildDestinationList(int count, const FaxDestinationSet *set, BYTE *out);
/* fax_ParseDestinationList: the list's texts into `set` and its entries
 * pushed at the head of its list (so the set's order comes back). */
BOOL fax_ParseDestinationList(const BYTE *list, FaxDestinationSet *set);
/* Header and entry `n` of a checked list (fax_LoadDestinationList). */
BOOL fax_CopyListHeader(const BYTE *list, BYTE out[kFaxListHeaderSize]);
BOOL fax_CopyDestination(const BYTE *list, DWORD n, BYTE out[kFaxDestinationSize]);

/* CP_ACP conversions into new blocks; answer the length (-1 on failure;
 * the narrow length without its terminator). */
int fax_WideToAnsi(const WCHAR *text, char **out);
int fax_AnsiToWide(const char *text, WCHAR **out);

/* Outside-line prefixes of a job (settings items). */
struct FaxPrefixRecord {
  WORD item4111;      /* item 4111                        */
  WCHAR prefixA[7];   /* item 5141                        */
  WORD flagA;         /* item 5142                        */
  WCHAR prefixB[7];   /* item 5143                        */
  WORD flagB;         /* item 5144                        */
  WORD flagNone;      /* item 5145                        */
};

inline constexpr int kFaxLinePlain = 1;      /* "@FANU="                          */
inline constexpr int kFaxLineProtected = 2;  /* "@FAEN=", secrets scrambled       */

/* fax_FormatDestinationLine: the PJL line of one destination (742 bytes
 * at `entry`) into `buffer` of `size` bytes, terminated; *outSize its
 * length.  Without a buffer only the fields text's length is reported.
 * *outSize -1: limits exceeded, or a text holds a control character or
 * a double quote; 0: the buffer is too small.  Answers 1 or 0. */
BOOL fax_FormatDestinationLine(int lineKind, const BYTE *entry, const FaxPrefixRecord *prefix, int size,
                               BOOL jobattr, int scrambleMode, char *buffer, int *outSize);

}  // namespace pdrv

#endif /* PDRV_CORE_FAX_H */
