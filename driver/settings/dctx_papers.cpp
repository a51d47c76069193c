/*
 * dctx_papers.cpp - the driver context's paper answers (dctx_papers.h).
 */
#include "dctx_papers.h"

#include "ddd_query.h"
#include "gdi/structs.h"
#include "util.h"

namespace pdrv {

namespace {

int Fail(int *error, int code) {
  if (error) *error = code;
  return 0;
}

/* The kind-10 node of paper `code` read in full, or null. */
DddNode *PaperNode(DriverContext *context, WORD code) {
  DddNode *node = nullptr;
  if (ddd_FindNode(1, &context->primary, &context->chained, 10, code, 0, &node) != kDddOk) return nullptr;
  return node;
}

BOOL SameText(const WCHAR *a, const WCHAR *b) {
  if (!a || !b) return FALSE;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

int dctx_FindPaperOption(DriverContext *context, WORD ddmid, int criterion, const DctxPaperOption *wanted,
                         DctxPaperOption *result, int *error) {
  if (!context || !wanted || !result || criterion < kPaperByCode || criterion > kPaperByName ||
      (criterion == kPaperByName && !wanted->name))
    return Fail(error, kDctxFailed);
  *result = DctxPaperOption{};
  WORD count = 0;
  DddNode *item = nullptr;
  if (!dctx_FindItem(context, ddmid, nullptr, &count, nullptr, &item, error)) return 0;
  dctx_FreeNode(item);
  for (WORD i = 1; i <= count; ++i) {
    WORD kind = 0;
    DddNode *option = nullptr;
    WORD rc = ddd_GetItemOption(1, &context->primary, &context->chained, ddmid, i, &kind, &option);
    if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
    DddNode *paper = nullptr;
    WORD linkedKind = 0;
    rc = ddd_ReadLinkedNode(1, &context->primary, &context->chained, option, &linkedKind, &paper);
    ddd_FreeNode(&option);
    if (rc != kDddOk || !paper) continue; /* an option without a paper matches nothing */
    if (paper->kind == 10) {
      SHORT w = 0, l = 0;
      ddd_GetPaperMinSize(paper, &w, &l);
      const WCHAR *name = ddd_GetNodeText(paper);
      BOOL match = criterion == kPaperByCode   ? paper->id == wanted->code
                   : criterion == kPaperBySize ? dctx_SizesMatch(w, l, wanted->width, wanted->length)
                                               : SameText(name, wanted->name);
      if (match) {
        result->code = paper->id;
        result->width = WORD(w);
        result->length = WORD(l);
        result->name = name ? ddd_CopyText(name) : nullptr;
        ddd_FreeNode(&paper);
        if (name && !result->name) return Fail(error, kDctxNoMemory);
        if (error) *error = kDctxNone;
        return 1;
      }
    }
    ddd_FreeNode(&paper);
  }
  return Fail(error, kDctxNotFound);
}

void dctx_FreePaperOption(DctxPaperOption *option) {
  if (!option) return;
  ddd_MemFree(option->name);
  option->name = nullptr;
}

BOOL dctx_GetPaperExtents(DriverContext *context, WORD code, WORD *minWidth, WORD *minLength, WORD *maxWidth,
                          WORD *maxLength) {
  if (!context || !minWidth || !minLength || !maxWidth || !maxLength) return FALSE;
  DddNode *node = PaperNode(context, code);
  if (!node) return FALSE;
  DddLimits m{};
  SHORT minX = 0, minY = 0, maxX = 0, maxY = 0;
  const BOOL ok = ddd_GetPaperMargins(node, &m) == kDddOk && ddd_GetPaperMinPrintable(node, &minX, &minY) == kDddOk &&
                  ddd_GetPaperMaxPrintable(node, &maxX, &maxY) == kDddOk;
  ddd_FreeNode(&node);
  if (!ok) return FALSE;
  *minWidth = WORD(minX + m.x1 + m.x2);
  *minLength = WORD(minY + m.y1 + m.y2);
  *maxWidth = WORD(maxX + m.x1 + m.x2);
  *maxLength = WORD(maxY + m.y1 + m.y2);
  return TRUE;
}

int dctx_GetDefaultPaperSize(DriverContext *context, WORD ddmid, WORD *width, WORD *length, int *error) {
  if (!context || !width || !length) return Fail(error, kDctxFailed);
  DWORD code = 0;
  WORD type = 0;
  if (!dctx_GetItemDefault(context, ddmid, &code, &type, error)) return 0;
  if (type == 6 || code > 0xFFFF) return Fail(error, kDctxFailed);
  DddNode *node = PaperNode(context, WORD(code));
  if (!node) return Fail(error, kDctxNotFound);
  SHORT w = 0, l = 0;
  const WORD rc = ddd_GetPaperMinSize(node, &w, &l);
  ddd_FreeNode(&node);
  if (rc != kDddOk) return Fail(error, dctx_MapError(rc));
  *width = WORD(w);
  *length = WORD(l);
  if (error) *error = kDctxNone;
  return 1;
}

namespace {
/* One row of the supported-fields table: the bit and its masks for the
 * version columns 257, 258, 513, 514. */
struct FieldRow {
  DWORD bit;     /* DM_ bit         */
  BYTE mask[4];  /* column masks    */
};
constexpr FieldRow kFieldRows[] = {
    {DM_ORIENTATION, {3, 3, 3, 3}}, {DM_PAPERSIZE, {3, 3, 3, 3}},   {DM_SCALE, {3, 3, 3, 3}},
    {DM_COPIES, {3, 3, 3, 3}},      {DM_DEFAULTSOURCE, {3, 3, 3, 3}}, {DM_PRINTQUALITY, {3, 3, 3, 3}},
    {DM_COLOR, {3, 3, 3, 3}},       {DM_DUPLEX, {3, 3, 3, 3}},      {DM_YRESOLUTION, {3, 3, 3, 3}},
    {DM_TTOPTION, {3, 3, 3, 3}},    {DM_COLLATE, {3, 3, 3, 3}},     {DM_FORMNAME, {0, 0, 3, 3}},
    {DM_ICMMETHOD, {7, 7, 7, 7}},   {DM_ICMINTENT, {7, 7, 7, 7}},   {DM_MEDIATYPE, {7, 7, 7, 7}},
    {DM_DITHERTYPE, {7, 7, 7, 7}}};
}  // namespace

int dctx_GetDevmodeFields(DriverContext *context, DWORD *fields, DWORD selector) {
  if (!fields) return 0;
  *fields = 0;
  WORD code = 0;
  if (util_GetWindowsVersionCode(&code) != 1) return 0;
  int column = code == 257 ? 0 : code == 258 ? 1 : code == 513 ? 2 : code == 514 ? 3 : -1;
  if (column < 0) return 0;
  DWORD modern = 0;
  const int isModern = util_IsModernWindows(&modern);
  if (isModern < 0) return 0;
  const WORD byte7 = dctx_GetHeaderByte7(context);
  const BOOL extra = byte7 != 0 && byte7 != 0xFFFF && isModern == 1;
  DWORD out = 0;
  for (const FieldRow &r : kFieldRows) {
    const BYTE m = r.mask[column];
    if (!(m & selector)) continue;
    if ((m & 4) && !extra) continue;
    out |= r.bit;
  }
  *fields = out;
  return 1;
}

}  // namespace pdrv
