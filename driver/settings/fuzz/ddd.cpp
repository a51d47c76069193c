/*
 * ddd.cpp - fuzz entry of the description-file reader and its queries.
 *
 * Input: a 4-byte little-endian length n, then n bytes of the primary file
 * and the rest as its chained file (dddbuild --fuzz-seed writes the sample
 * pair in this form).  Both are written into the machine root as
 * QV4200.DDD and QV4200X.DDD; the pair is opened as the driver opens it and
 * every header entry, every node of every section, and the item and option
 * queries over them are read, then everything is released: a leak shows as
 * a nonzero ddd_LiveBlocks or in the leak checker.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ddd_file.h"
#include "ddd_query.h"
#include "fuzz.h"
#include "windows.h"

using namespace pdrv;

namespace {

const WCHAR kFolder[] = u"C:\\fuzzddd";
const WCHAR kPrimary[] = u"C:\\fuzzddd\\QV4200.DDD";
const WCHAR kChained[] = u"C:\\fuzzddd\\QV4200X.DDD";
/* Bounds of the walk, so one input runs in milliseconds. */
constexpr WORD kMaxPerSection = 48;
constexpr WORD kMaxOptions = 8;

/* Every accessor over one node (each checks the kind itself). */
void Accessors(DddFile *p, DddFile *c, const DddNode *n) {
  SHORT x, y;
  WORD w;
  BYTE b;
  DWORD len;
  const void *v;
  const WCHAR *s;
  DddLimits lim;
  ddd_GetNodeText(n);
  ddd_GetRangeMin(n, &x, &y);
  ddd_GetRangeMax(n, &x, &y);
  ddd_GetPaperMinSize(n, &x, &y);
  ddd_GetPaperMaxSize(n, &x, &y);
  ddd_GetPaperMargins(n, &lim);
  ddd_GetPaperMinPrintable(n, &x, &y);
  ddd_GetPaperMaxPrintable(n, &x, &y);
  ddd_GetNodeData(n);
  ddd_GetNodeDataSize(n);
  ddd_GetCommandName(n, &s);
  ddd_GetCommandValue(n, &s);
  ddd_GetVersionedField(n, &w);
  ddd_GetKind19Flag(n, &b);
  for (WORD i = 0; i < 4; i++) {
    ddd_GetListEntry(n, i, &w);
    ddd_GetListId(n, i, &w);
    ddd_GetNodeString(n, i, &s);
    ddd_GetStringListEntry(n, i, &s);
  }
  WORD count = 0;
  if (ddd_GetTypedListCount(n, &count) == kDddOk) {
    for (WORD i = 0; i < count && i < kMaxPerSection; i++) ddd_GetTypedListEntry(n, i, &len, &w, &v);
  }
  if (ddd_GetPresetCount(n, &count) == kDddOk) {
    for (WORD i = 0; i < count && i < kMaxPerSection; i++) {
      WORD id, type;
      ddd_GetPresetEntry(n, i, &id, &type, &len, &v);
    }
  }
  WORD first, second;
  DddBlob *pic = nullptr;
  if (ddd_GetLinkedText(p, c, n, &first, &second, &pic) == kDddOk && pic) {
    void *pv = pic;
    ddd_FreeNode(&pv, -1);
  }
  WORD kind = 0;
  DddNode *linked = nullptr;
  if (ddd_ReadLinkedNode(1, p, c, n, &kind, &linked) == kDddOk) ddd_FreeNode(&linked);
}

void Header(DddFile *p, DddFile *c) {
  DddNode *h = nullptr;
  if (ddd_ReadFileHeader(p, &h) == kDddOk) ddd_FreeNode(&h);
  for (WORD e = 0; e <= kDddHeaderEntryEnd; e++) {
    WORD n = ddd_GetHeaderCount(p, e);
    for (WORD size : {1, 2, 4}) {
      WORD count = 0;
      BYTE *arr = nullptr;
      if (ddd_ReadHeaderArray(p, e, size, &count, &arr) == kDddOk) ddd_MemFree(arr);
      ddd_GetHeaderValue(p, e, size, 0);
    }
    for (WORD i = 0; i < n && i < 4; i++) {
      WCHAR *s = nullptr;
      if (ddd_ReadHeaderString(p, e, i, &s) == kDddOk) ddd_MemFree(s);
    }
    WORD first, second;
    DddBlob *pic = nullptr;
    if (ddd_ReadLinkedBlob(p, c, e, &first, &second, &pic) == kDddOk && pic) {
      void *pv = pic;
      ddd_FreeNode(&pv, -1);
    }
  }
  for (WORD sel = 0; sel < 26; sel++) {
    WCHAR *s = nullptr;
    if (ddd_GetNamedString(p, sel, &s) == kDddOk) ddd_MemFree(s);
    s = nullptr;
    if (sel < 2 && ddd_GetHeaderText(p, sel, &s) == kDddOk) ddd_MemFree(s);
  }
  DWORD words[3];
  ddd_GetFeatureWords(p, words);
  ddd_TestOptionMask(p, c, 4097);
}

/* Items: the node, the options and the default of every item id met. */
void Item(DddFile *p, DddFile *c, WORD ddmid) {
  for (WORD n = 1; n <= kMaxOptions; n++) {
    WORD kind = 0;
    DddNode *opt = nullptr;
    if (ddd_GetItemOption(1, p, c, ddmid, n, &kind, &opt) != kDddOk) break;
    Accessors(p, c, opt);
    ddd_FreeNode(&opt);
  }
  void *value = nullptr;
  WORD type = 0;
  if (ddd_GetItemDefault(p, c, ddmid, &value, &type) == kDddOk && value) {
    WCHAR *text = nullptr;
    if (ddd_GetValueText(p, c, ddmid, value, &text) == kDddOk) ddd_MemFree(text);
    WORD kind = 0;
    void *node = nullptr;
    if (ddd_FindItemNode(1, p, c, ddmid, value, &kind, &node) == kDddOk && node) ddd_FreeNode(&node, -1);
    ddd_MemFree(value);
  }
}

void Sections(DddFile *p, DddFile *c) {
  for (WORD kind = 1; kind <= 23; kind++) {
    WORD count = ddd_GetSectionCount(p, kind);
    for (WORD pos = 1; pos <= count && pos <= kMaxPerSection; pos++) {
      for (int full = 0; full < 2; full++) {
        DddNode *n = nullptr;
        if (ddd_ReadNodeByIndex(full, p, c, kind, pos, &n) != kDddOk) continue;
        WORD id = n->id;
        Accessors(p, c, n);
        ddd_FreeNode(&n);
        DddNode *again = nullptr;
        if (ddd_FindNode(full, p, c, kind, id, 0, &again) == kDddOk) ddd_FreeNode(&again);
        WCHAR *t = nullptr;
        if (ddd_ReadNodeText(p, c, kind, id, 0, &t) == kDddOk) ddd_MemFree(t);
        if (full && (kind == 3 || kind == 4)) Item(p, c, id);
      }
    }
  }
}

}  // namespace

extern "C" int PlFuzzSetUp(void) { return CreateDirectoryW(kFolder, nullptr) ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  data += 4;
  size -= 4;
  if (n > size) n = uint32_t(size);
  if (!pl::test::FuzzPutFile(kPrimary, data, n) || !pl::test::FuzzPutFile(kChained, data + n, size - n)) return 0;
  long before = ddd_LiveBlocks();
  DddFile p{}, c{};
  if (ddd_Open(kPrimary, &p, &c) == kDddOk) {
    Header(&p, &c);
    Sections(&p, &c);
    ddd_ClosePair(&p, &c);
  }
  if (ddd_LiveBlocks() != before) abort(); /* a block the reader did not release */
  return 0;
}
