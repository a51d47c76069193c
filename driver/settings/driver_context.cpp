/*
 * driver_context.cpp - the driver context over a description pair.
 */
#include "driver_context.h"

#include "ddd_query.h"

namespace pdrv {

DriverContext *dctx_OpenFile(const WCHAR *path, HANDLE printer) {
  if (!path) return nullptr;
  auto *c = (DriverContext *)ddd_MemAlloc(sizeof(DriverContext));
  if (!c) return nullptr;
  if (ddd_Open(path, &c->primary, &c->chained) != kDddOk) {
    ddd_MemFree(c);
    return nullptr;
  }
  c->printer = printer;
  return c;
}

int dctx_Close(DriverContext *context) {
  if (!context) return 0;
  int both = context->primary.isLoaded && context->chained.isLoaded;
  if (context->releaseParts) context->releaseParts(context);
  if (context->primary.isLoaded) ddd_ClosePair(&context->primary, &context->chained);
  ddd_MemFree(context);
  return both;
}

int dctx_MapError(WORD dddCode) {
  if (dddCode == kDddOk) return kDctxNone;
  if (dddCode == kDddNotFound) return kDctxNotFound;
  if (dddCode == kDddNoMemory) return kDctxNoMemory;
  return kDctxFailed;
}

namespace {
int Fail(int *error, int code) {
  if (error) *error = code;
  return 0;
}
}  // namespace

int dctx_FindItem(DriverContext *context, WORD ddmid, BYTE *controlKind, WORD *optionCount, const WCHAR **name,
                  DddNode **node, int *error) {
  if (node) *node = nullptr;
  if (!context || !node) return Fail(error, kDctxFailed);
  WORD kind = 0;
  void *found = nullptr;
  WORD rc = ddd_FindItemNode(1, &context->primary, &context->chained, ddmid, nullptr, &kind, &found);
  if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
  if (kind != 3 && kind != 4) {
    /* Not an item with options (the model name, or a paper/source node). */
    if (kind == 1) ddd_MemFree(found);
    else ddd_FreeNode((void **)&found, -1);
    return Fail(error, kDctxFailed);
  }
  auto *n = (DddNode *)found;
  if (controlKind) *controlKind = n->b[0];
  if (optionCount) *optionCount = n->arr[0].count;
  if (name) *name = n->text;
  *node = n;
  if (error) *error = kDctxNone;
  return 1;
}

void dctx_FreeNode(DddNode *node) {
  if (node) ddd_FreeNode(&node);
}

int dctx_GetItemDefault(DriverContext *context, WORD ddmid, void *value, WORD *type, int *error) {
  if (!context || !value || !type) return Fail(error, kDctxFailed);
  void *buffer = nullptr;
  WORD t = 0;
  WORD rc = ddd_GetItemDefault(&context->primary, &context->chained, ddmid, &buffer, &t);
  if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
  *type = t;
  if (t == 6) {
    *(WCHAR **)value = (WCHAR *)buffer;
  } else {
    const BYTE *b = (const BYTE *)buffer;
    DWORD word = 0;
    /* The buffer holds the value in its type's width; widen it. */
    if (t == 2 || t == 3) word = b[0] | (DWORD(b[1]) << 8);
    else if (t == 8) word = b[0];
    else word = b[0] | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
    *(DWORD *)value = word;
    ddd_MemFree(buffer);
  }
  if (error) *error = kDctxNone;
  return 1;
}

int dctx_FreeValue(void *value, WORD type) {
  if (type == 6 && value) ddd_MemFree(value);
  return 1;
}

int dctx_GetItemOption(DriverContext *context, WORD ddmid, WORD n, DddOptionInfo **record, int *error) {
  if (record) *record = nullptr;
  if (!context || !record) return Fail(error, kDctxFailed);
  WORD kind = 0;
  WORD rc = ddd_GetItemOptionInfo(&context->primary, &context->chained, ddmid, n, &kind, record);
  if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
  if (error) *error = kDctxNone;
  return 1;
}

void dctx_FreeOption(DddOptionInfo *record) {
  if (record) ddd_FreeNode((void **)&record, kDddOptionRecord);
}

int dctx_GetOptionFields(const DddOptionInfo *record, const void **value, const WCHAR **text, WORD *type,
                         const DddBlob **picture) {
  if (!record) return 0;
  if (value) *value = record->value;
  if (text) *text = record->text;
  if (type) *type = record->type;
  if (picture) *picture = record->picture;
  return 1;
}

namespace {

/* Releases what ddd_FindItemNode handed out (a model-name copy for kind 1). */
void FreeFound(void *found, WORD kind) {
  if (!found) return;
  if (kind == 1) ddd_MemFree(found);
  else ddd_FreeNode(&found, -1);
}

}  // namespace

BOOL dctx_HasValue(DriverContext *context, WORD ddmid, const void *value) {
  if (!context) return FALSE;
  WORD kind = 0;
  void *found = nullptr;
  if (ddd_FindItemNode(0, &context->primary, &context->chained, ddmid, value, &kind, &found) != kDddOk) return FALSE;
  FreeFound(found, kind);
  return TRUE;
}

DddNode *dctx_FindLinkedNode(DriverContext *context, WORD ddmid, const void *value, WORD *kind, int *error) {
  if (kind) *kind = 0;
  if (!context) {
    Fail(error, kDctxFailed);
    return nullptr;
  }
  WORD k = 0;
  void *found = nullptr;
  WORD rc = ddd_FindItemNode(1, &context->primary, &context->chained, ddmid, value, &k, &found);
  if (rc != kDddOk) {
    Fail(error, dctx_MapError(rc));
    return nullptr;
  }
  if (k == 1) {
    FreeFound(found, k);
    Fail(error, kDctxFailed);
    return nullptr;
  }
  auto *node = (DddNode *)found;
  if (k == 13 || k == 14) {
    DddNode *linked = nullptr;
    WORD lk = 0;
    rc = ddd_ReadLinkedNode(1, &context->primary, &context->chained, node, &lk, &linked);
    ddd_FreeNode(&node);
    if (rc != kDddOk) {
      Fail(error, dctx_MapError(rc));
      return nullptr;
    }
    node = linked;
    k = lk;
  }
  if (kind) *kind = k;
  if (error) *error = kDctxNone;
  return node;
}

BOOL dctx_GetItemDefaultRaw(DriverContext *context, WORD ddmid, void **value, int *error) {
  if (value) *value = nullptr;
  if (!context || !value) return Fail(error, kDctxFailed);
  WORD type = 0;
  WORD rc = ddd_GetItemDefault(&context->primary, &context->chained, ddmid, value, &type);
  if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
  if (error) *error = kDctxNone;
  return TRUE;
}

namespace {

/* The kind-10 paper node linked to option `value` of ddmid, or null. */
DddNode *LinkedPaper(DriverContext *context, WORD ddmid, const void *value, int *error) {
  WORD kind = 0;
  DddNode *n = dctx_FindLinkedNode(context, ddmid, value, &kind, error);
  if (n && kind != 10) {
    ddd_FreeNode(&n);
    Fail(error, kDctxFailed);
    return nullptr;
  }
  return n;
}

}  // namespace

int dctx_GetPaperSizeOfValue(DriverContext *context, WORD ddmid, const void *value, SHORT *width, SHORT *length,
                             SHORT *maxWidth, SHORT *maxLength, int *error) {
  SHORT w = 0, l = 0, mw = 0, ml = 0;
  DddNode *paper = LinkedPaper(context, ddmid, value, error);
  int ok = 0;
  if (paper) {
    ok = ddd_GetPaperMinSize(paper, &w, &l) == kDddOk && ddd_GetPaperMaxSize(paper, &mw, &ml) == kDddOk;
    ddd_FreeNode(&paper);
    if (!ok) Fail(error, kDctxFailed);
  }
  if (width) *width = ok ? w : 0;
  if (length) *length = ok ? l : 0;
  if (maxWidth) *maxWidth = ok ? mw : 0;
  if (maxLength) *maxLength = ok ? ml : 0;
  if (ok && error) *error = kDctxNone;
  return ok;
}

WCHAR *dctx_GetDefaultLinkedText(DriverContext *context, WORD ddmid, int *error) {
  void *value = nullptr;
  if (!dctx_GetItemDefaultRaw(context, ddmid, &value, error)) return nullptr;
  WORD kind = 0;
  DddNode *n = dctx_FindLinkedNode(context, ddmid, value, &kind, error);
  ddd_MemFree(value);
  if (!n) return nullptr;
  const WCHAR *text = ddd_GetNodeText(n);
  WCHAR *copy = text ? ddd_CopyText(text) : nullptr;
  ddd_FreeNode(&n);
  if (!copy) Fail(error, text ? kDctxNoMemory : kDctxFailed);
  else if (error) *error = kDctxNone;
  return copy;
}

WCHAR *dctx_GetModelName(DriverContext *context, int *error) {
  if (!context) {
    Fail(error, kDctxFailed);
    return nullptr;
  }
  WORD kind = 0;
  void *found = nullptr;
  WORD rc = ddd_FindItemNode(0, &context->primary, &context->chained, 1, nullptr, &kind, &found);
  if (rc != kDddOk || kind != 1) {
    if (rc == kDddOk) FreeFound(found, kind);
    Fail(error, rc == kDddOk ? kDctxFailed : dctx_MapError(rc));
    return nullptr;
  }
  if (error) *error = kDctxNone;
  return (WCHAR *)found;
}

BOOL dctx_SizesMatch(int a, int b, int c, int d) {
  int x1 = a, y1 = b;
  if ((a > b && c > d) || (a < b && c < d)) {
    x1 = a;
    y1 = b;
  } else {
    x1 = b;
    y1 = a;
  }
  int dx = x1 - c, dy = y1 - d;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  return dx <= 10 && dy <= 10;
}

WORD dctx_GetHeaderByte5(DriverContext *context) {
  if (!context) return 0xFFFF;
  BYTE v = 0;
  if (ddd_ReadHeaderValue(&context->primary, 5, 1, 0, &v) != kDddOk || v == 0) return 0xFFFF;
  return v == 2 ? 2 : 1;
}

WORD dctx_GetHeaderByte7(DriverContext *context) {
  if (!context) return 0xFFFF;
  BYTE v = 0;
  if (ddd_ReadHeaderValue(&context->primary, 7, 1, 0, &v) != kDddOk) return 0xFFFF;
  return v;
}

WORD dctx_GetCopyLimit(DriverContext *context) {
  if (!context) return 0;
  return (WORD)ddd_GetHeaderValue(&context->primary, 4, 2, 0);
}

}  // namespace pdrv
