/*
 * ddd_query.h - queries on a model description pair.
 *
 * They turn the node store of ddd_file.h into answers about settings
 * items: the node that describes a DDMID, its options, texts, values and
 * pictures, an item's default, the installable options, paper geometry,
 * header entries and the strings that name the model's companion files.
 * Results are the reader's codes (0, 1, 2, 4); returned strings, buffers
 * and records are the caller's, released with ddd_MemFree or ddd_FreeNode.
 * Fields that depend on the format version are judged by the format
 * version of the pair the node was read from.
 */
#ifndef PDRV_DDD_QUERY_H
#define PDRV_DDD_QUERY_H

#include "ddd_file.h"

namespace pdrv {

/* Pseudo-items whose value names a node. */
inline constexpr WORD kDdmPaperNode = 0x8001;  /* kind 10 */
inline constexpr WORD kDdmSourceNode = 0x8002; /* kind 5  */
inline constexpr WORD kDdmBinNode = 0x8003;    /* kind 6  */
inline constexpr WORD kDdmKind19Node = 0x800B; /* kind 19 */

/* ddd_MapItemToNode: the node kind and id (key) describing `ddmid`; for
 * the pseudo-items the key is the uint16 at `value` (0 without one). */
void ddd_MapItemToNode(WORD ddmid, const void *value, WORD *kind, WORD *key);

/* ---- Header entries ---- */

/* Element count of an entry; 0 when missing or unreadable. */
WORD ddd_GetHeaderCount(DddFile *file, WORD entry);
/* Element n (0-based) of a number entry, `size` bytes, into destination;
 * 1 for n at or past the count or a string entry. */
WORD ddd_ReadHeaderValue(DddFile *file, WORD entry, WORD size, WORD n, void *destination);
/* The same as a 32-bit number; 0 on any failure. */
DWORD ddd_GetHeaderValue(DddFile *file, WORD entry, WORD size, WORD n);
/* All elements of a number entry into a new array of *count x size bytes. */
WORD ddd_ReadHeaderArray(DddFile *file, WORD entry, WORD size, WORD *count, BYTE **array);
/* Element n of a string entry as a new string; 1 past the count. */
WORD ddd_ReadHeaderString(DddFile *file, WORD entry, WORD n, WCHAR **string);
WCHAR *ddd_GetHeaderStringAlloc(DddFile *file, WORD entry, WORD n);
/* Name-table string: selectors 0-5 entries 17-22, 6-13 entry 36 elements
 * 0-7, 16-24 entry 36 elements 8-16; others 1. */
WORD ddd_GetNamedString(DddFile *file, WORD selector, WCHAR **string);
/* Registry root paths: selector 0 entry 30, 1 entry 33; others 1. */
WORD ddd_GetHeaderText(DddFile *file, WORD selector, WCHAR **string);
/* Bit of an installable option (DDMIDs 4097-4160: (d - 4097) mod 32). */
DWORD ddd_OptionIdToBit(WORD ddmid);
/* 0 when the option's bit is set in header entry 12; 1 when clear, when
 * it has no bit or on any failure. */
WORD ddd_TestOptionMask(DddFile *primary, DddFile *chained, WORD ddmid);

/* ---- Sections and nodes ---- */

WORD ddd_GetSectionCount(DddFile *file, WORD kind);
/* The text of a node (or of option n of an item) alone, as a new string;
 * kinds 3-6, 10, 11, 13, 14 (1 otherwise); an empty text gives 2. */
WORD ddd_ReadNodeText(DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, WCHAR **text);
/* The node an option node links (its linked kind and id); *kind gets it. */
WORD ddd_ReadLinkedNode(int full, DddFile *primary, DddFile *chained, const DddNode *option, WORD *kind,
                        DddNode **node);
/* The node's own text (kinds 3-6, 10, 11, 13, 14), not a copy; else null. */
const WCHAR *ddd_GetNodeText(const DddNode *node);

/* ---- Field accessors (no file access; wrong kind 1) ---- */

WORD ddd_GetRangeMin(const DddNode *node, SHORT *x, SHORT *y);
WORD ddd_GetRangeMax(const DddNode *node, SHORT *x, SHORT *y);
WORD ddd_GetListEntry(const DddNode *node, WORD n, WORD *entry);
WORD ddd_GetListId(const DddNode *node, WORD n, WORD *id);
WORD ddd_GetPaperMinSize(const DddNode *node, SHORT *x, SHORT *y);
WORD ddd_GetPaperMaxSize(const DddNode *node, SHORT *x, SHORT *y);
/* Both margin pairs (limits B): (x1, y1) and (x2, y2). */
WORD ddd_GetPaperMargins(const DddNode *node, DddLimits *margins);
WORD ddd_GetPaperMinPrintable(const DddNode *node, SHORT *x, SHORT *y);
WORD ddd_GetPaperMaxPrintable(const DddNode *node, SHORT *x, SHORT *y);
WORD ddd_GetNodeString(const DddNode *node, WORD n, const WCHAR **string);
const BYTE *ddd_GetNodeData(const DddNode *node);
/* Bytes of the raw data block of a kind-11 node (0 for none). */
DWORD ddd_GetNodeDataSize(const DddNode *node);
WORD ddd_GetTypedListCount(const DddNode *node, WORD *count);
WORD ddd_GetTypedListEntry(const DddNode *node, WORD n, DWORD *length, WORD *type, const void **value);
WORD ddd_GetCommandName(const DddNode *node, const WCHAR **text);
WORD ddd_GetCommandValue(const DddNode *node, const WCHAR **text);
WORD ddd_GetStringListEntry(const DddNode *node, WORD n, const WCHAR **string);
/* Kind 9: its two uint16 fields and the picture of the kind-12 node it
 * names (a new blob). */
WORD ddd_GetLinkedText(DddFile *primary, DddFile *chained, const DddNode *node, WORD *first, WORD *second,
                       DddBlob **picture);
/* The kind-12 picture whose id header entry `entry` holds (entry 1: the
 * model picture): a new blob and its two uint16 fields. */
WORD ddd_ReadLinkedBlob(DddFile *primary, DddFile *chained, WORD entry, WORD *first, WORD *second,
                        DddBlob **picture);

/* Format-gated accessors: 1 below the version of the field. */
WORD ddd_GetVersionedField(const DddNode *node, WORD *value);
WORD ddd_GetKind19Flag(const DddNode *node, BYTE *flag);
WORD ddd_GetPresetCount(const DddNode *node, WORD *count);
WORD ddd_GetPresetEntry(const DddNode *node, WORD n, WORD *ddmid, WORD *type, DWORD *size, const void **value);

/* ---- Items and options ---- */

/* ddd_FindItemNode: the node describing (ddmid, value).  DDMIDs 1 and 259
 * give a new copy of the model name in *node with *kind 1; items of kind 3
 * or 4 with a value give the option whose value equals it (kind 13/14;
 * none equal: 2).  `value` points to the number in its type's width, for
 * texts to the UTF-16 text. */
WORD ddd_FindItemNode(int full, DddFile *primary, DddFile *chained, WORD ddmid, const void *value, WORD *kind,
                      void **node);
/* Option n (1-based) of an item: kinds 3/4 their option node; 5, 6, 10
 * the node at position n of that section; others 2. */
WORD ddd_GetItemOption(int full, DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WORD *kind,
                       DddNode **node);
WORD ddd_GetValueText(DddFile *primary, DddFile *chained, WORD ddmid, const void *value, WCHAR **text);
/* What the fixed overrides of item defaults ask of the host library: the
 * user locale's paper answers, the interface language of the resource
 * file and the device-feature test of the driver utilities.  Without
 * ops (the default) no override applies. */
struct DddDefaultOps {
  int (*localePaperSystem)();          /* 1 inch paper, 2 metric, 254 unknown */
  BYTE (*localePaperSeries)(BOOL flag); /* Paper_Setting, 254 unknown          */
  BYTE (*locale8K16KSwitch)();         /* 8K/16K switch, 254 unknown          */
  LANGID (*uiLanguage)();              /* 0 when it cannot be read            */
  BOOL (*testFeature)(const DWORD words[3], DWORD code); /* device feature  */
};
/* Installs ops (null: none) and answers the previous ones. */
const DddDefaultOps *ddd_SetDefaultOps(const DddDefaultOps *ops);
/* The model's three device-feature words (header entry 26, then the two
 * elements of entry 39; 0 where missing). */
void ddd_GetFeatureWords(DddFile *primary, DWORD words[3]);

/* The item's default value as a new buffer and its type, with the fixed
 * overrides: items 8, 327, 1824 and 1883 under an inch-paper locale when
 * bit 22 of header entry 26 is set (327 -> 3, the others -> 1); 4356 and
 * 4358 from the locale when the model has features 0xFFFF0020 and
 * 0xFFFF0021 (flag from 0xFFFF0027), unless the answer is 254; 1804 -> 1
 * when the interface language can be read and is not 1041. */
WORD ddd_GetItemDefault(DddFile *primary, DddFile *chained, WORD ddmid, void **value, WORD *type);
WORD ddd_GetItemOptionInfo(DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WORD *kind,
                           DddOptionInfo **record);
WORD ddd_GetItemOptionValue(DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WCHAR **text, void **value,
                            WORD *type);
WORD ddd_CopyNodeTextAndValue(const DddNode *node, WCHAR **text, void **value, WORD *type);
WORD ddd_ReadNodePicture(DddFile *primary, DddFile *chained, const DddNode *node, DddBlob **blob);

/* ---- Device capability lists ---- */

/* Number of paper rows of item 8: the options whose linked paper is the
 * user size (256) are left out unless `all`.  0 on failure. */
WORD ddd_CountPaperRows(DddFile *primary, DddFile *chained, BOOL all);
/* Options of item 14 and, when `pairs` is given, their low and high
 * 16 bits as two LONGs each; 0 on failure. */
WORD ddd_GetResolutionList(DddFile *primary, DddFile *chained, LONG *pairs);
/* A (text, value) record of an option list. */
struct DddOptionText {
  WCHAR *text;  /* owned text     */
  DWORD value;  /* option value   */
};
void ddd_FreeOptionTextList(WORD count, DddOptionText *list);

}  // namespace pdrv

#endif /* PDRV_DDD_QUERY_H */
