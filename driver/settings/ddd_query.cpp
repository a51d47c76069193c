/*
 * ddd_query.cpp - queries on a model description pair (see ddd_query.h).
 */
#include "ddd_query.h"

#include <string.h>

#include <atomic>

#include "pl/le.h"

namespace pdrv {

namespace {

#define TRY(expr)                  \
  do {                             \
    WORD rc_ = (expr);             \
    if (rc_ != kDddOk) return rc_; \
  } while (0)

bool IsItemKind(WORD k) { return k == 3 || k == 4; }
bool IsOptionKind(WORD k) { return k == 13 || k == 14; }
bool HasText(WORD k) { return (k >= 3 && k <= 6) || k == 10 || k == 11 || IsOptionKind(k); }

/* Skips n elements of a header entry of element size `size` (0: strings). */
WORD SkipElements(DddFile *f, WORD size, WORD n) {
  for (WORD i = 0; i < n; ++i) {
    WORD sz = size;
    if (sz == 0) {
      BYTE b[2];
      TRY(ddd_ReadBytes(f, b, 2));
      sz = pl_get16(b);
    }
    TRY(ddd_Seek(f, 1, sz));
  }
  return kDddOk;
}

/* A new buffer with a copy of a value's bytes, zero-padded to at least 8:
 * callers hand it back to the queries, which read a number at the width
 * of the option it is compared with, and a damaged file may give the
 * option a wider type than the value. */
WORD CopyValue(const DddValue &v, void **out, DWORD *length) {
  *out = nullptr;
  const BYTE *src = ddd_ValueBytes(&v);
  DWORD n = src ? v.length : 0;
  BYTE *b = (BYTE *)ddd_MemAlloc(n < 8 ? 8 : n);
  if (!b) return kDddNoMemory;
  if (n) memcpy(b, src, n);
  *out = b;
  if (length) *length = n;
  return kDddOk;
}

/* Compares an option's value with a caller's by the option's type. */
bool ValueEquals(const DddValue &v, const void *given) {
  const BYTE *a = ddd_ValueBytes(&v);
  if (!a || !given) return false;
  switch (v.type) {
    case 1:
    case 4:
    case 5:
    case 10:
      return v.length >= 4 && pl_get32(a) == pl_get32(given);
    case 2:
    case 3:
      return v.length >= 2 && pl_get16(a) == pl_get16(given);
    case 8:
      return *a == *(const BYTE *)given;
    case 7: {
      if (v.length < 4) return false;
      float x, y;
      memcpy(&x, a, 4);
      memcpy(&y, given, 4);
      return x == y;  // unordered (NaN) is never equal
    }
    case 6: {
      const WCHAR *s = (const WCHAR *)a, *t = (const WCHAR *)given;
      size_t i = 0;
      for (; s[i] && s[i] == t[i]; ++i) {
      }
      return s[i] == t[i];
    }
    default:
      return false;
  }
}

/* A copy of a blob's bytes as a new blob record. */
WORD MakeBlob(DddFile *file, const BYTE *data, DWORD size, DddBlob **out) {
  DddBlob *b = (DddBlob *)ddd_AllocNode(file, kDddBlobRecord);
  if (!b) return kDddNoMemory;
  b->data = (BYTE *)ddd_MemAlloc(size ? size : 1);
  if (!b->data) {
    ddd_FreeNode((void **)&b, kDddBlobRecord);
    return kDddNoMemory;
  }
  if (size) memcpy(b->data, data, size);
  b->size = size;
  b->length = (WORD)(size > 0xFFFF ? 0xFFFF : size);
  *out = b;
  return kDddOk;
}

/* The full kind-12 picture `id` as a new blob and its two fields. */
WORD ReadPicture12(DddFile *primary, DddFile *chained, WORD id, WORD *first, WORD *second, DddBlob **out) {
  DddNode *p = nullptr;
  TRY(ddd_FindNode(1, primary, chained, 12, id, 0, &p));
  WORD rc = MakeBlob(p->file, p->data, p->dataSize, out);
  if (rc == kDddOk) {
    if (first) *first = p->w[0];
    if (second) *second = p->w[1];
  }
  ddd_FreeNode(&p);
  return rc;
}

/* Version gate of a node's fields: the format of the node's own pair. */
bool Present(const DddNode *node, DWORD from) { return ddd_PairFormatVersion(node->file) >= from; }

}  // namespace

void ddd_MapItemToNode(WORD ddmid, const void *value, WORD *kind, WORD *key) {
  WORD k = 4, id = ddmid;
  /* Only the pseudo-items' values are uint16 node ids: any other value may
   * be a single byte, so it is not read. */
  bool pseudo = ddmid == kDdmPaperNode || ddmid == kDdmSourceNode || ddmid == kDdmBinNode || ddmid == kDdmKind19Node;
  WORD given = pseudo && value ? pl_get16(value) : 0;
  if (ddmid == 1 || ddmid == 259) {
    k = 1;
  } else if (ddmid >= 274 && ddmid <= 285) {
    id = (WORD)(274 + (ddmid - 274) / 4 * 4);
  } else if ((ddmid >= 4097 && ddmid <= 4128) || (ddmid >= 4130 && ddmid <= 4362) ||
             (ddmid >= 4366 && ddmid <= 4368)) {
    k = 3;
  } else if (ddmid == kDdmPaperNode) {
    k = 10, id = given;
  } else if (ddmid == kDdmSourceNode) {
    k = 5, id = given;
  } else if (ddmid == kDdmBinNode) {
    k = 6, id = given;
  } else if (ddmid == kDdmKind19Node) {
    k = 19, id = given;
  }
  if (kind) *kind = k;
  if (key) *key = id;
}

/* ---- Header entries ---- */

WORD ddd_GetHeaderCount(DddFile *file, WORD entry) {
  WORD count = 0, size;
  if (ddd_SeekHeaderEntry(file, entry, &count, &size) != kDddOk) return 0;
  return count;
}

WORD ddd_ReadHeaderValue(DddFile *file, WORD entry, WORD size, WORD n, void *destination) {
  if (!destination || size == 0) return kDddBad;
  WORD count, layoutSize;
  TRY(ddd_SeekHeaderEntry(file, entry, &count, &layoutSize));
  if (layoutSize == 0 || n >= count) return kDddBad;
  TRY(ddd_Seek(file, 1, (INT32)size * n));
  return ddd_ReadBytes(file, destination, size);
}

DWORD ddd_GetHeaderValue(DddFile *file, WORD entry, WORD size, WORD n) {
  BYTE b[4] = {};
  if (size > 4 || ddd_ReadHeaderValue(file, entry, size, n, b) != kDddOk) return 0;
  return pl_get32(b);
}

WORD ddd_ReadHeaderArray(DddFile *file, WORD entry, WORD size, WORD *count, BYTE **array) {
  if (!count || !array || size == 0) return kDddBad;
  *count = 0;
  *array = nullptr;
  WORD n, layoutSize;
  TRY(ddd_SeekHeaderEntry(file, entry, &n, &layoutSize));
  if (layoutSize == 0) return kDddBad;
  BYTE *a = (BYTE *)ddd_MemAlloc((size_t)n * size);
  if (!a) return kDddNoMemory;
  WORD rc = ddd_ReadBytes(file, a, (DWORD)n * size);
  if (rc != kDddOk) {
    ddd_MemFree(a);
    return rc;
  }
  *count = n;
  *array = a;
  return kDddOk;
}

WORD ddd_ReadHeaderString(DddFile *file, WORD entry, WORD n, WCHAR **string) {
  if (!string) return kDddBad;
  *string = nullptr;
  WORD count, size;
  TRY(ddd_SeekHeaderEntry(file, entry, &count, &size));
  if (size != 0 || n >= count) return kDddBad;
  TRY(SkipElements(file, 0, n));
  BYTE b[2];
  TRY(ddd_ReadBytes(file, b, 2));
  return ddd_ReadString(file, string, pl_get16(b));
}

WCHAR *ddd_GetHeaderStringAlloc(DddFile *file, WORD entry, WORD n) {
  WCHAR *s = nullptr;
  return ddd_ReadHeaderString(file, entry, n, &s) == kDddOk ? s : nullptr;
}

WORD ddd_GetNamedString(DddFile *file, WORD selector, WCHAR **string) {
  if (!string) return kDddBad;
  *string = nullptr;
  if (selector <= 5) return ddd_ReadHeaderString(file, (WORD)(17 + selector), 0, string);
  if (selector <= 13) return ddd_ReadHeaderString(file, 36, (WORD)(selector - 6), string);
  if (selector >= 16 && selector <= 24) return ddd_ReadHeaderString(file, 36, (WORD)(selector - 8), string);
  return kDddBad;
}

WORD ddd_GetHeaderText(DddFile *file, WORD selector, WCHAR **string) {
  if (!string) return kDddBad;
  *string = nullptr;
  if (selector > 1) return kDddBad;
  return ddd_ReadHeaderString(file, selector == 0 ? 30 : 33, 0, string);
}

DWORD ddd_OptionIdToBit(WORD ddmid) {
  if (ddmid < 4097 || ddmid > 4160) return 0;
  return (DWORD)(ddmid - 4097) % 32;
}

WORD ddd_TestOptionMask(DddFile *primary, DddFile *chained, WORD ddmid) {
  (void)chained;
  if (ddmid < 4097 || ddmid > 4160) return 1;
  BYTE b[4];
  if (ddd_ReadHeaderValue(primary, 12, 4, 0, b) != kDddOk) return 1;
  return (pl_get32(b) >> ddd_OptionIdToBit(ddmid)) & 1 ? 0 : 1;
}

/* ---- Sections and nodes ---- */

WORD ddd_ReadNodeText(DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, WCHAR **text) {
  if (!text) return kDddBad;
  *text = nullptr;
  if (!HasText(kind)) return kDddBad;
  DddFile *holder;
  WORD nodeKind, fileByte;
  TRY(ddd_LocateNode(primary, chained, kind, id, n, &holder, &nodeKind, &fileByte));
  TRY(ddd_Seek(holder, 1, 6));
  BYTE b[2];
  TRY(ddd_ReadBytes(holder, b, 2));
  WORD len = pl_get16(b);
  if (len == 0) return kDddNotFound;
  return ddd_ReadString(holder, text, len);
}

WORD ddd_ReadLinkedNode(int full, DddFile *primary, DddFile *chained, const DddNode *option, WORD *kind,
                        DddNode **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  if (!option || !IsOptionKind(option->kind)) return kDddBad;
  TRY(ddd_FindNode(full, primary, chained, option->w[0], option->e[0].a, 0, node));
  if (kind) *kind = option->w[0];
  return kDddOk;
}

const WCHAR *ddd_GetNodeText(const DddNode *node) {
  return node && HasText(node->kind) ? node->text : nullptr;
}

/* ---- Field accessors ---- */

namespace {
WORD Pair(const DddNode *node, WORD kindA, WORD kindB, int lim, bool second, SHORT *x, SHORT *y) {
  if (!node || (node->kind != kindA && node->kind != kindB) || !x || !y) return kDddBad;
  const DddLimits &l = node->lim[lim];
  *x = second ? l.x2 : l.x1;
  *y = second ? l.y2 : l.y1;
  return kDddOk;
}
WORD ListValue(const DddNode *node, int which, WORD n, WORD *out) {
  if (!node || (node->kind != 5 && node->kind != 6) || !out) return kDddBad;
  const DddArray &a = node->arr[which];
  if (n == 0 || n > a.count) return kDddNotFound;
  *out = a.items[n - 1].a;
  return kDddOk;
}
}  // namespace

WORD ddd_GetRangeMin(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 5, 6, 0, false, x, y); }
WORD ddd_GetRangeMax(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 5, 6, 0, true, x, y); }
WORD ddd_GetListEntry(const DddNode *node, WORD n, WORD *entry) { return ListValue(node, 0, n, entry); }
WORD ddd_GetListId(const DddNode *node, WORD n, WORD *id) { return ListValue(node, 1, n, id); }
WORD ddd_GetPaperMinSize(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 10, 10, 0, false, x, y); }
WORD ddd_GetPaperMaxSize(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 10, 10, 0, true, x, y); }
WORD ddd_GetPaperMargins(const DddNode *node, DddLimits *margins) {
  if (!node || node->kind != 10 || !margins) return kDddBad;
  *margins = node->lim[1];
  return kDddOk;
}
WORD ddd_GetPaperMinPrintable(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 10, 10, 2, false, x, y); }
WORD ddd_GetPaperMaxPrintable(const DddNode *node, SHORT *x, SHORT *y) { return Pair(node, 10, 10, 2, true, x, y); }

WORD ddd_GetNodeString(const DddNode *node, WORD n, const WCHAR **string) {
  if (!node || node->kind != 11 || !string) return kDddBad;
  if (n == 0 || n > node->strACount) return kDddNotFound;
  *string = node->strA[n - 1];
  return kDddOk;
}

const BYTE *ddd_GetNodeData(const DddNode *node) { return node && node->kind == 11 ? node->data : nullptr; }
DWORD ddd_GetNodeDataSize(const DddNode *node) { return node && node->kind == 11 ? node->dataSize : 0; }

WORD ddd_GetTypedListCount(const DddNode *node, WORD *count) {
  if (!node || !count) return kDddBad;
  if (node->kind == 11) *count = node->valueCount;
  else if (node->kind == 22) *count = node->arr[1].count;
  else return kDddBad;
  return kDddOk;
}

WORD ddd_GetTypedListEntry(const DddNode *node, WORD n, DWORD *length, WORD *type, const void **value) {
  WORD count;
  TRY(ddd_GetTypedListCount(node, &count));
  if (n == 0 || n > count) return kDddNotFound;
  const DddValue &v = node->kind == 11 ? node->values[n - 1] : node->arr[1].items[n - 1].value;
  if (length) *length = v.length;
  if (type) *type = v.type;
  if (value) *value = ddd_ValueBytes(&v);
  return kDddOk;
}

WORD ddd_GetCommandName(const DddNode *node, const WCHAR **text) {
  if (!node || node->kind != 15 || !text) return kDddBad;
  *text = node->text;
  return kDddOk;
}
WORD ddd_GetCommandValue(const DddNode *node, const WCHAR **text) {
  if (!node || node->kind != 15 || !text) return kDddBad;
  *text = node->text2;
  return kDddOk;
}

WORD ddd_GetStringListEntry(const DddNode *node, WORD n, const WCHAR **string) {
  if (!node || node->kind != 22 || !string) return kDddBad;
  if (n == 0 || n > node->arr[0].count) return kDddBad;
  *string = node->arr[0].items[n - 1].text;
  return kDddOk;
}

WORD ddd_GetLinkedText(DddFile *primary, DddFile *chained, const DddNode *node, WORD *first, WORD *second,
                       DddBlob **picture) {
  if (!node || node->kind != 9 || !picture) return kDddBad;
  *picture = nullptr;
  TRY(ReadPicture12(primary, chained, node->e[0].c, nullptr, nullptr, picture));
  if (first) *first = node->e[0].a;
  if (second) *second = node->e[0].b;
  return kDddOk;
}

WORD ddd_ReadLinkedBlob(DddFile *primary, DddFile *chained, WORD entry, WORD *first, WORD *second,
                        DddBlob **picture) {
  if (!picture) return kDddBad;
  *picture = nullptr;
  BYTE id[2];
  TRY(ddd_ReadHeaderValue(primary, entry, 2, 0, id));
  return ReadPicture12(primary, chained, pl_get16(id), first, second, picture);
}

WORD ddd_GetVersionedField(const DddNode *node, WORD *value) {
  if (!node || !value) return kDddBad;
  switch (node->kind) {
    case 10:
      if (!Present(node, kDddFormat500)) return kDddBad;
      *value = node->w[6];
      return kDddOk;
    case 11:
      if (!Present(node, kDddFormat100)) return kDddBad;
      *value = node->w[0];
      return kDddOk;
    case 15:
      if (!Present(node, kDddFormat500)) return kDddBad;
      *value = node->w[1];
      return kDddOk;
    case 22:
      if (!Present(node, kDddFormat1000)) return kDddBad;
      *value = node->w[3];
      return kDddOk;
    default:
      return kDddBad;
  }
}

WORD ddd_GetKind19Flag(const DddNode *node, BYTE *flag) {
  if (!node || node->kind != 19 || !flag || !Present(node, kDddFormat200)) return kDddBad;
  *flag = node->b[0];
  return kDddOk;
}

WORD ddd_GetPresetCount(const DddNode *node, WORD *count) {
  if (!node || node->kind != 21 || !count || !Present(node, kDddFormat300)) return kDddBad;
  *count = node->valueCount;
  return kDddOk;
}

WORD ddd_GetPresetEntry(const DddNode *node, WORD n, WORD *ddmid, WORD *type, DWORD *size, const void **value) {
  WORD count;
  TRY(ddd_GetPresetCount(node, &count));
  if (n == 0 || n > count) return kDddNotFound;
  const DddValue &v = node->values[n - 1];
  if (ddmid) *ddmid = node->valueIds[n - 1];
  if (type) *type = v.type;
  if (size) *size = v.length;
  if (value) *value = ddd_ValueBytes(&v);
  return kDddOk;
}

/* ---- Items and options ---- */

WORD ddd_FindItemNode(int full, DddFile *primary, DddFile *chained, WORD ddmid, const void *value, WORD *kind,
                      void **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  WORD k, key;
  ddd_MapItemToNode(ddmid, value, &k, &key);
  if (k == 1) {
    DddNode *h = nullptr;
    TRY(ddd_ReadFileHeader(primary, &h));
    WCHAR *name = h->text3;
    h->text3 = nullptr;
    ddd_FreeNode(&h);
    *node = name;
    if (kind) *kind = 1;
    return kDddOk;
  }
  if (IsItemKind(k) && value) {
    DddNode *item = nullptr;
    TRY(ddd_FindNode(1, primary, chained, k, key, 0, &item));
    /* Options are read by position in the sections of the item's file. */
    DddFile *indexFile = item->fileMarker == kDddInPrimary ? primary : chained;
    WORD optionKind = k == 3 ? 13 : 14;
    WORD rc = kDddNotFound;
    for (WORD i = 0; i < item->arr[0].count; ++i) {
      DddNode *opt = nullptr;
      WORD r = ddd_ReadNodeByIndexIn(full, indexFile, primary, chained, optionKind, item->arr[0].items[i].a, &opt);
      if (r != kDddOk) {
        rc = r;
        break;
      }
      if (ValueEquals(opt->value, value)) {
        *node = opt;
        if (kind) *kind = optionKind;
        rc = kDddOk;
        break;
      }
      ddd_FreeNode(&opt);
    }
    ddd_FreeNode(&item);
    return rc;
  }
  DddNode *n = nullptr;
  TRY(ddd_FindNode(full, primary, chained, k, key, 0, &n));
  *node = n;
  if (kind) *kind = k;
  return kDddOk;
}

WORD ddd_GetItemOption(int full, DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WORD *kind,
                       DddNode **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  WORD k, key;
  ddd_MapItemToNode(ddmid, nullptr, &k, &key);
  if (ddmid == kDdmPaperNode) k = 10;
  if (k == 5 || k == 6 || k == 10) {
    TRY(ddd_ReadNodeByIndex(full, primary, chained, k, n, node));
    if (kind) *kind = k;
    return kDddOk;
  }
  if (!IsItemKind(k)) return kDddNotFound;
  DddNode *item = nullptr;
  TRY(ddd_FindNode(1, primary, chained, k, key, 0, &item));
  WORD rc = kDddNotFound;
  if (n >= 1 && n <= item->arr[0].count) {
    DddFile *indexFile = item->fileMarker == kDddInPrimary ? primary : chained;
    WORD optionKind = k == 3 ? 13 : 14;
    rc = ddd_ReadNodeByIndexIn(full, indexFile, primary, chained, optionKind, item->arr[0].items[n - 1].a, node);
    if (rc == kDddOk && kind) *kind = optionKind;
  }
  ddd_FreeNode(&item);
  return rc;
}

WORD ddd_GetValueText(DddFile *primary, DddFile *chained, WORD ddmid, const void *value, WCHAR **text) {
  if (!text) return kDddBad;
  *text = nullptr;
  WORD kind;
  void *node = nullptr;
  TRY(ddd_FindItemNode(0, primary, chained, ddmid, value, &kind, &node));
  if (kind == 1) {
    *text = (WCHAR *)node;
    return kDddOk;
  }
  DddNode *n = (DddNode *)node;
  const WCHAR *t = ddd_GetNodeText(n);
  WORD rc = kDddOk;
  if (!t) rc = kDddBad;
  else if (!(*text = ddd_CopyText(t))) rc = kDddNoMemory;
  ddd_FreeNode(&n);
  return rc;
}

namespace {

std::atomic<const DddDefaultOps *> gDefaultOps{nullptr};

/* Writes the first unit of a default value: 16 bits or a byte, as far as
 * the buffer of `length` bytes holds it. */
void PutFirstUnit(void *value, DWORD length, int width, DWORD v) {
  BYTE *b = (BYTE *)value;
  if (width == 2 && length >= 2) pl_put16(b, (WORD)v);
  else if (width == 1 && length >= 1) b[0] = (BYTE)v;
}

/* The fixed overrides of ddd_GetItemDefault on a found default. */
void ApplyDefaultOverrides(DddFile *primary, WORD ddmid, void *value, DWORD length) {
  const DddDefaultOps *ops = gDefaultOps.load();
  if (!ops) return;
  DWORD words[3];
  ddd_GetFeatureWords(primary, words);
  switch (ddmid) {
    case 8:
    case 327:
    case 1824:
    case 1883:
      if ((words[0] & (1u << 22)) && ops->localePaperSystem && ops->localePaperSystem() == 1)
        PutFirstUnit(value, length, 2, ddmid == 327 ? 3 : 1);
      break;
    case 4356:
      if (ops->testFeature && ops->localePaperSeries && ops->testFeature(words, 0xFFFF0020)) {
        BYTE v = ops->localePaperSeries(ops->testFeature(words, 0xFFFF0027));
        if (v != 254) PutFirstUnit(value, length, 1, v);
      }
      break;
    case 4358:
      if (ops->testFeature && ops->locale8K16KSwitch && ops->testFeature(words, 0xFFFF0021)) {
        BYTE v = ops->locale8K16KSwitch();
        if (v != 254) PutFirstUnit(value, length, 1, v);
      }
      break;
    case 1804:
      if (ops->uiLanguage) {
        LANGID id = ops->uiLanguage();
        if (id != 0 && id != 1041) PutFirstUnit(value, length, 1, 1);
      }
      break;
    default:
      break;
  }
}

}  // namespace

const DddDefaultOps *ddd_SetDefaultOps(const DddDefaultOps *ops) { return gDefaultOps.exchange(ops); }

void ddd_GetFeatureWords(DddFile *primary, DWORD words[3]) {
  words[0] = ddd_GetHeaderValue(primary, 26, 4, 0);
  words[1] = ddd_GetHeaderValue(primary, 39, 4, 0);
  words[2] = ddd_GetHeaderValue(primary, 39, 4, 1);
}

WORD ddd_GetItemDefault(DddFile *primary, DddFile *chained, WORD ddmid, void **value, WORD *type) {
  if (!value || !type) return kDddBad;
  *value = nullptr;
  *type = 0;
  WORD k, key;
  ddd_MapItemToNode(ddmid, nullptr, &k, &key);
  if (!IsItemKind(k)) return kDddBad;
  if (key == 0) return kDddNotFound;
  DddFile *holder;
  WORD nodeKind, fileByte;
  TRY(ddd_LocateNode(primary, chained, k, key, 0, &holder, &nodeKind, &fileByte));
  BYTE b[2];
  TRY(ddd_Seek(holder, 1, 6));
  TRY(ddd_ReadBytes(holder, b, 2));
  TRY(ddd_Seek(holder, 1, pl_get16(b) + 1));
  TRY(ddd_ReadBytes(holder, b, 2));
  WORD d = pl_get16(b);
  TRY(ddd_Seek(holder, 1, 2 + 4));
  TRY(ddd_ReadBytes(holder, b, 2));
  WORD c = pl_get16(b);
  if (d == 0 || d > c) return kDddBad;
  TRY(ddd_Seek(holder, 1, 2 * (d - 1)));
  TRY(ddd_ReadBytes(holder, b, 2));
  /* The option node is located through the primary's index. */
  WORD optionKind = k == 3 ? 13 : 14;
  TRY(ddd_LocateNode(primary, chained, optionKind, pl_get16(b), 0, &holder, &nodeKind, &fileByte));
  TRY(ddd_Seek(holder, 1, 6));
  TRY(ddd_ReadBytes(holder, b, 2));
  TRY(ddd_Seek(holder, 1, pl_get16(b) + 6));
  for (int i = 0; i < 2; ++i) {
    BYTE l[4];
    TRY(ddd_ReadBytes(holder, l, 4));
    TRY(ddd_Seek(holder, 1, (INT32)pl_get32(l)));
  }
  DddValue v{};
  TRY(ddd_ReadTypedValue(holder, &v));
  DWORD length = 0;
  WORD rc = CopyValue(v, value, &length);
  if (rc == kDddOk) {
    *type = v.type;
    if (v.type != 6) ApplyDefaultOverrides(primary, ddmid, *value, length);
  }
  ddd_FreeValue(&v);
  return rc;
}

WORD ddd_CopyNodeTextAndValue(const DddNode *node, WCHAR **text, void **value, WORD *type) {
  if (!node || !text || !value || !type) return kDddBad;
  *text = nullptr;
  *value = nullptr;
  *type = 0;
  if (!HasText(node->kind) || node->kind == 11) return kDddBad;
  if (node->text && !(*text = ddd_CopyText(node->text))) return kDddNoMemory;
  WORD rc = kDddOk;
  if (node->kind == 5 || node->kind == 6 || node->kind == 10) {
    BYTE *b = (BYTE *)ddd_MemAlloc(2);
    if (!b) rc = kDddNoMemory;
    else {
      pl_put16(b, node->id);
      *value = b;
      *type = 3;
    }
  } else if (IsOptionKind(node->kind)) {
    rc = CopyValue(node->value, value, nullptr);
    if (rc == kDddOk) *type = node->value.type;
  }
  if (rc != kDddOk) {
    ddd_MemFree(*text);
    *text = nullptr;
  }
  return rc;
}

WORD ddd_ReadNodePicture(DddFile *primary, DddFile *chained, const DddNode *node, DddBlob **blob) {
  if (!node || !blob) return kDddBad;
  *blob = nullptr;
  WORD id;
  if (IsItemKind(node->kind)) id = node->e[1].a;
  else if (IsOptionKind(node->kind)) id = node->e[2].a;
  else return kDddBad;
  if (id == 0) return kDddNotFound;
  DddNode *p = nullptr;
  TRY(ddd_FindNode(1, primary, chained, 18, id, 0, &p));
  WORD rc = MakeBlob(p->file, p->data, p->dataSize, blob);
  ddd_FreeNode(&p);
  return rc;
}

WORD ddd_GetItemOptionInfo(DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WORD *kind,
                           DddOptionInfo **record) {
  if (!record) return kDddBad;
  *record = nullptr;
  DddNode *node = nullptr;
  WORD k = 0;
  if (n == 0) {
    void *found = nullptr;
    TRY(ddd_FindItemNode(0, primary, chained, ddmid, nullptr, &k, &found));
    if (k == 1) {
      ddd_MemFree(found);
      return kDddBad;
    }
    node = (DddNode *)found;
  } else {
    TRY(ddd_GetItemOption(0, primary, chained, ddmid, n, &k, &node));
  }
  DddOptionInfo *o = (DddOptionInfo *)ddd_AllocNode(primary, kDddOptionRecord);
  WORD rc = o ? kDddOk : kDddNoMemory;
  if (rc == kDddOk) {
    void *value = nullptr;
    rc = ddd_CopyNodeTextAndValue(node, &o->text, &value, &o->type);
    o->value = (BYTE *)value;
    if (rc == kDddOk && value) {
      if (IsOptionKind(node->kind)) o->valueLength = node->value.length;
      else if (node->kind == 5 || node->kind == 6 || node->kind == 10) o->valueLength = 2;
    }
  }
  if (rc == kDddOk && (IsItemKind(node->kind) || IsOptionKind(node->kind))) {
    WORD p = ddd_ReadNodePicture(primary, chained, node, &o->picture);
    if (p != kDddOk && p != kDddNotFound) rc = p;
  }
  ddd_FreeNode(&node);
  if (rc != kDddOk) {
    ddd_FreeNode((void **)&o, kDddOptionRecord);
    return rc;
  }
  if (kind) *kind = k;
  *record = o;
  return kDddOk;
}

WORD ddd_GetItemOptionValue(DddFile *primary, DddFile *chained, WORD ddmid, WORD n, WCHAR **text, void **value,
                            WORD *type) {
  if (!text || !value || !type) return kDddBad;
  *text = nullptr;
  *value = nullptr;
  if (n == 0) return kDddBad;
  DddNode *node = nullptr;
  TRY(ddd_GetItemOption(0, primary, chained, ddmid, n, nullptr, &node));
  WORD rc = ddd_CopyNodeTextAndValue(node, text, value, type);
  ddd_FreeNode(&node);
  return rc;
}

/* ---- Device capability lists ---- */

WORD ddd_CountPaperRows(DddFile *primary, DddFile *chained, BOOL all) {
  DddNode *item = nullptr;
  if (ddd_FindNode(1, primary, chained, 4, 8, 0, &item) != kDddOk) return 0;
  WORD options = item->arr[0].count;
  ddd_FreeNode(&item);
  /* Exactly the rows a fill writes: user-size options are skipped, not
   * an end of the list, wherever they stand. */
  WORD rows = 0;
  for (WORD j = 1; j <= options; ++j) {
    DddNode *opt = nullptr;
    if (ddd_GetItemOption(0, primary, chained, 8, j, nullptr, &opt) != kDddOk) return 0;
    bool userSize = opt->w[0] == 10 && opt->e[0].a == 256;
    ddd_FreeNode(&opt);
    if (all || !userSize) ++rows;
  }
  return rows;
}

WORD ddd_GetResolutionList(DddFile *primary, DddFile *chained, LONG *pairs) {
  DddNode *item = nullptr;
  if (ddd_FindNode(1, primary, chained, 4, 14, 0, &item) != kDddOk) return 0;
  WORD count = item->arr[0].count;
  ddd_FreeNode(&item);
  if (!pairs) return count;
  for (WORD j = 1; j <= count; ++j) {
    DddNode *opt = nullptr;
    if (ddd_GetItemOption(0, primary, chained, 14, j, nullptr, &opt) != kDddOk) return 0;
    const BYTE *v = ddd_ValueBytes(&opt->value);
    DWORD x = v && opt->value.length >= 4 ? pl_get32(v) : 0;
    ddd_FreeNode(&opt);
    pairs[2 * (j - 1)] = (LONG)(x & 0xFFFF);
    pairs[2 * (j - 1) + 1] = (LONG)(x >> 16);
  }
  return count;
}

void ddd_FreeOptionTextList(WORD count, DddOptionText *list) {
  if (!list) return;
  for (WORD i = 0; i < count; ++i) ddd_MemFree(list[i].text);
  ddd_MemFree(list);
}

}  // namespace pdrv
