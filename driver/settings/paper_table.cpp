/*
 * paper_table.cpp - the paper table and the system forms (paper_table.h).
 */
#include "paper_table.h"

#include <string.h>

#include "dctx_papers.h"
#include "ddd_query.h"
#include "devm_items.h"
#include "datahelp.h"
#include "dme.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel/base.h"
#include "kernel/memory.h"
#include "kernel/text.h"
#include "kernel/memory.h"
#include "value_helpers.h"

namespace pdrv {

using devm::SameText;

namespace {

constexpr WORD kItemPaperTableOn = 5201; /* paper table in use (PrinterDataBlock flag) */
constexpr WORD kItemPaperSize = 8;       /* dmPaperSize                                */
constexpr WORD kUserSizeId = 256;        /* DMPAPER_USER                               */
constexpr WORD kUserPaperLimitsId = 262; /* the paper whose limits bound appended forms */
constexpr WORD kHeaderPaperCapacity = 41; /* header entry: room of the table          */

const PaperTable *TableOf(const DriverContext *c) { return c ? (const PaperTable *)c->papers : nullptr; }

/* Copies `text` cut to 63 units into an entry's name. */
void SetName(PaperEntry *e, const WCHAR *text) {
  size_t n = 0;
  if (text)
    for (; n + 1 < kPaperNameUnits && text[n]; ++n) e->name[n] = text[n];
  for (; n < kPaperNameUnits; ++n) e->name[n] = 0;
}


/* An entry from system form `index` (0-based). */
void FromForm(PaperEntry *e, const FORM_INFO_1W &f, DWORD index, WORD paperId) {
  e->formNumber = WORD(index + 1);
  SetName(e, f.pName);
  e->width = DWORD(f.Size.cx);
  e->length = DWORD(f.Size.cy);
  e->paperId = paperId;
  e->area[0] = DWORD(f.ImageableArea.left);
  e->area[1] = DWORD(f.ImageableArea.top);
  e->area[2] = DWORD(f.ImageableArea.right);
  e->area[3] = DWORD(f.ImageableArea.bottom);
}

/* Fills the description file's papers (entries 0 .. count - 1). */
BOOL AddDddPapers(DriverContext *context, const SystemForms &forms, PaperEntry *entries, WORD count) {
  for (WORD i = 1; i <= count; ++i) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(1, &context->primary, &context->chained, 10, i, &node) != kDddOk) return FALSE;
    PaperEntry *e = &entries[i - 1];
    const WORD id = node->id;
    const WCHAR *name = ddd_GetNodeText(node);
    BOOL ok = TRUE;
    if (id == kUserSizeId) {
      DddLimits m{};
      WORD w = 0, l = 0;
      ok = ddd_GetPaperMargins(node, &m) == kDddOk && dctx_GetDefaultPaperSize(context, kItemPaperSize, &w, &l, nullptr);
      if (ok) {
        e->formNumber = 0;
        SetName(e, name);
        e->width = DWORD(w) * 100;
        e->length = DWORD(l) * 100;
        e->area[0] = DWORD(m.x1) * 100;
        e->area[1] = DWORD(m.y1) * 100;
        e->area[2] = DWORD(LONG(w) - m.x2) * 100;
        e->area[3] = DWORD(LONG(l) - m.y2) * 100;
      }
    } else if (id >= 1 && id <= forms.count && (forms.list[id - 1].Flags & FORM_BUILTIN)) {
      FromForm(e, forms.list[id - 1], id - 1, id);
    } else {
      ok = FALSE;
      for (DWORD f = 0; f < forms.count && !ok; ++f)
        if (SameText(forms.list[f].pName, name)) {
          FromForm(e, forms.list[f], f, id);
          ok = TRUE;
        }
    }
    e->paperId = id;
    ddd_FreeNode(&node);
    if (!ok) return FALSE;
  }
  return TRUE;
}

/* Appends the system forms within the user-defined paper's limits. */
WORD AddSystemForms(DriverContext *context, const SystemForms &forms, PaperEntry *entries, WORD dddCount,
                    WORD capacity) {
  WORD minW = 0, minL = 0, maxW = 0, maxL = 0;
  /* A model without the limits paper appends no forms. */
  if (!dctx_GetPaperExtents(context, kUserPaperLimitsId, &minW, &minL, &maxW, &maxL)) return 0;
  WORD appended = 0;
  for (DWORD f = 0; f < forms.count && dddCount + appended < capacity; ++f) {
    const FORM_INFO_1W &form = forms.list[f];
    BOOL known = FALSE;
    for (WORD i = 0; i < dddCount && !known; ++i) known = SameText(entries[i].name, form.pName);
    if (known) continue;
    const LONG w = form.Size.cx, l = form.Size.cy;
    if (w < LONG(minW) * 100 || w > LONG(maxW) * 100 || l < LONG(minL) * 100 || l > LONG(maxL) * 100) continue;
    FromForm(&entries[dddCount + appended], form, f, WORD(kFirstFormPaperId + appended));
    ++appended;
  }
  return appended;
}

/* Writes result `kind` of entry `e`. */
int Result(const PaperEntry &e, int kind, void *result) {
  if (!result) return kFdbFailed;
  switch (kind) {
    case kPaperId: *(WORD *)result = e.paperId; return kFdbOk;
    case kFormNumber: *(WORD *)result = e.formNumber; return kFdbOk;
    case kPaperName: *(const WCHAR **)result = e.name; return kFdbOk;
    case kPaperSize: *(UINT64 *)result = (UINT64(e.length / 100) << 32) | (e.width / 100); return kFdbOk;
    default: return kFdbFailed;
  }
}

/* Common checks of the lookups: the table, or the failure code. */
int Table(const DriverContext *context, const PaperTable **table) {
  if (!context) return kFdbNoContext;
  *table = TableOf(context);
  return *table ? kFdbOk : kFdbNoTable;
}

}  // namespace

int fdb_Load(HANDLE printer, DriverContext *context, const BYTE *printerData) {
  if (!context) return kFdbNoContext;
  fdb_Free(context);
  if (!printer || !printerData) return kFdbFailed;
  if (!fdb_IsEnabled(context, printerData)) return kFdbOk;
  const WORD capacity = WORD(ddd_GetHeaderValue(&context->primary, kHeaderPaperCapacity, 2, 0));
  const WORD papers = ddd_GetSectionCount(&context->primary, 10);
  if (capacity < papers || capacity == 0) return kFdbFailed;
  auto *table = (PaperTable *)GlobalAlloc(GPTR, sizeof(PaperTable));
  auto *entries = (PaperEntry *)GlobalAlloc(GPTR, size_t(capacity) * sizeof(PaperEntry));
  SystemForms forms(printer, context);
  if (!table || !entries || !forms.ok() || !AddDddPapers(context, forms, entries, papers)) {
    if (table) GlobalFree(table);
    if (entries) GlobalFree(entries);
    return kFdbFailed;
  }
  table->entries = entries;
  table->dddCount = papers;
  table->formCount = AddSystemForms(context, forms, entries, papers, capacity);
  context->papers = table;
  return kFdbOk;
}

int fdb_Free(DriverContext *context) {
  if (!context) return kFdbNoContext;
  auto *table = (PaperTable *)context->papers;
  if (table) {
    if (table->entries) GlobalFree(table->entries);
    GlobalFree(table);
  }
  context->papers = nullptr;
  return kFdbOk;
}

BOOL fdb_IsLoaded(const DriverContext *context) { return TableOf(context) != nullptr; }

BOOL fdb_IsEnabled(const DriverContext *context, const BYTE *printerData) {
  if (!context || !printerData || !dme_GetFormDbMode((const DmeDefaults *)context->dme)) return FALSE;
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(kItemPaperTableOn, nullptr, printerData, &type, &size, &value) != kItemOk) return FALSE;
  return value != 0;
}

int fdb_GetCount(const DriverContext *context, WORD *count, int kind) {
  const PaperTable *t = nullptr;
  const int rc = Table(context, &t);
  if (rc != kFdbOk) return rc;
  if (!count) return kFdbFailed;
  const WORD all = WORD(t->dddCount + t->formCount);
  switch (kind) {
    case kCountDdd: *count = t->dddCount; return kFdbOk;
    case kCountForms: *count = t->formCount; return kFdbOk;
    case kCountAll: *count = all; return kFdbOk;
    case kCountNoUserSize: {
      BOOL user = FALSE;
      for (WORD i = 0; i < all && !user; ++i) user = t->entries[i].formNumber == 0;
      *count = WORD(all - (user ? 1 : 0));
      return kFdbOk;
    }
    default: return kFdbFailed;
  }
}

int fdb_Lookup(const DriverContext *context, int keyKind, const void *key, int resultKind, void *result) {
  const PaperTable *t = nullptr;
  const int rc = Table(context, &t);
  if (rc != kFdbOk) return rc;
  if (!key || !result || keyKind < kPaperId || keyKind > kPaperName || resultKind < kPaperId ||
      resultKind > kPaperSize)
    return kFdbFailed;
  for (WORD i = 0; i < t->dddCount + t->formCount; ++i) {
    const PaperEntry &e = t->entries[i];
    const BOOL match = keyKind == kPaperId      ? e.paperId == *(const WORD *)key
                       : keyKind == kFormNumber ? e.formNumber == *(const WORD *)key
                                                : SameText(e.name, (const WCHAR *)key);
    if (match) return Result(e, resultKind, result);
  }
  return kFdbNotFound;
}

int fdb_GetEntry(const DriverContext *context, int index, int resultKind, void *result) {
  const PaperTable *t = nullptr;
  const int rc = Table(context, &t);
  if (rc != kFdbOk) return rc;
  if (!result) return kFdbFailed;
  if (index < 0 || index >= t->dddCount + t->formCount) return kFdbNotFound;
  return Result(t->entries[index], resultKind, result);
}

int fdb_GetList(const DriverContext *context, int kind, void **buffer, DWORD *bytes, int include,
                void **userSize) {
  const PaperTable *t = nullptr;
  const int rc = Table(context, &t);
  if (rc != kFdbOk) return rc;
  static constexpr DWORD kElement[] = {0, sizeof(WORD), sizeof(WORD), kPaperNameUnits * sizeof(WCHAR),
                                       2 * sizeof(INT32)};
  if (!buffer || !bytes || kind < kPaperId || kind > kPaperSize) return kFdbFailed;
  *buffer = nullptr;
  *bytes = 0;
  if (userSize) *userSize = nullptr;
  const WORD all = WORD(t->dddCount + t->formCount);
  WORD n = 0;
  for (WORD i = 0; i < all; ++i)
    if (include || t->entries[i].formNumber != 0) ++n;
  const DWORD size = n * kElement[kind];
  BYTE *out = (BYTE *)GlobalAlloc(GPTR, size ? size : 1);
  if (!out) return kFdbFailed;
  BYTE *at = out;
  for (WORD i = 0; i < all; ++i) {
    const PaperEntry &e = t->entries[i];
    if (!include && e.formNumber == 0) continue;
    if (include && e.formNumber == 0 && userSize && !*userSize) *userSize = at;
    if (kind == kPaperId) *(WORD *)at = e.paperId;
    else if (kind == kFormNumber) *(WORD *)at = e.formNumber;
    else if (kind == kPaperName) memcpy(at, e.name, sizeof e.name);
    else {
      const INT32 wl[2] = {INT32(e.width / 100), INT32(e.length / 100)};
      memcpy(at, wl, sizeof wl);
    }
    at += kElement[kind];
  }
  *buffer = out;
  *bytes = size;
  return kFdbOk;
}

int fdb_GetPaperGeometry(const DriverContext *context, WORD paperId, LONG size[2], LONG printable[2],
                         LONG marginsA[2], LONG marginsB[2]) {
  const PaperTable *t = nullptr;
  const int rc = Table(context, &t);
  if (rc != kFdbOk) return rc;
  if (!size || !printable || !marginsA || !marginsB) return kFdbFailed;
  for (WORD i = 0; i < t->dddCount + t->formCount; ++i) {
    const PaperEntry &e = t->entries[i];
    if (e.paperId != paperId) continue;
    const LONG w = LONG(e.width), l = LONG(e.length);
    const LONG left = LONG(e.area[0]), top = LONG(e.area[1]), right = LONG(e.area[2]), bottom = LONG(e.area[3]);
    size[0] = w / 100;
    size[1] = l / 100;
    printable[0] = (right - left) / 100;
    printable[1] = (bottom - top) / 100;
    marginsA[0] = left / 100;
    marginsA[1] = (l - bottom) / 100;
    marginsB[0] = (w - right) / 100;
    marginsB[1] = top / 100;
    return kFdbOk;
  }
  return kFdbNotFound;
}

BOOL fdb_IsDddPaperOf(DriverContext *context, WORD paperId) {
  if (!context) return FALSE;
  DctxPaperOption wanted{paperId, 0, 0, nullptr}, found{};
  if (!dctx_FindPaperOption(context, kItemPaperSize, kPaperByCode, &wanted, &found, nullptr)) return FALSE;
  dctx_FreePaperOption(&found);
  return TRUE;
}

int fdb_FormToPaperIdOf(HANDLE printer, DriverContext *context, WORD number, WORD *paperId) {
  if (!context || !paperId) return kFormNoMemory;
  if (fdb_IsBuiltinForm(printer, number) && fdb_IsDddPaperOf(context, number)) {
    *paperId = number;
    return kFormOk;
  }
  WCHAR *name = fdb_GetFormName(printer, number);
  if (!name) return kFormNoMemory;
  DctxPaperOption wanted{0, 0, 0, name}, found{};
  int error = 0;
  const int ok = dctx_FindPaperOption(context, kItemPaperSize, kPaperByName, &wanted, &found, &error);
  GlobalFree(name);
  if (!ok) return error ? error : kDctxFailed;
  *paperId = found.code;
  dctx_FreePaperOption(&found);
  return kFormOk;
}

BOOL fdb_IsDddPaper(HANDLE printer, WORD paperId) {
  DriverContext *context = dctx_Open(printer);
  if (!context) return FALSE;
  const BOOL found = fdb_IsDddPaperOf(context, paperId);
  dctx_Close(context);
  return found;
}

int fdb_FormToPaperId(HANDLE printer, WORD number, WORD *paperId) {
  DriverContext *context = dctx_Open(printer);
  if (!context) return kFormNoMemory;
  const int rc = fdb_FormToPaperIdOf(printer, context, number, paperId);
  dctx_Close(context);
  return rc;
}

BOOL devm_FindCustomPaperSlot(const void *value, WORD type, WORD *widthId, WORD *lengthId, WORD *nameId,
                              WCHAR *name, size_t cchName) {
  if (!value) return FALSE;
  const UINT32 id = ddm_ValueToUInt(type, value);
  if (id > 0xFFFF) return FALSE;
  const WORD slot = util_CustomPaperIdToIndex(WORD(id));
  if (slot == 0xFFFF) return FALSE;
  if (widthId) *widthId = WORD(5889 + slot);
  if (lengthId) *lengthId = WORD(5909 + slot);
  if (nameId) *nameId = WORD(5929 + slot);
  if (name && cchName) util_GetCustomPaperName(slot, name, cchName);
  return TRUE;
}

BOOL devm_ReadCustomPaper(const DEVMODEW *devmode, const BYTE *printerData, const void *value, WORD type,
                          PaperRecord *record, WCHAR *name, size_t cchName) {
  WORD ids[3] = {};
  if (!record || !devm_FindCustomPaperSlot(value, type, &ids[0], &ids[1], &ids[2], name, cchName)) return FALSE;
  WORD types[3] = {};
  UINT64 values[3] = {};
  for (int i = 0; i < 3; ++i) {
    INT32 size = 0;
    if (ddm_GetItem(ids[i], devmode, printerData, &types[i], &size, &values[i]) != kItemOk) return FALSE;
  }
  record->paperId = WORD(ddm_ValueToUInt(type, value));
  record->width = WORD(values[0]);
  record->length = WORD(values[1]);
  record->name = (const WCHAR *)(ULONG_PTR)values[2];
  record->widthType = types[0];
  record->lengthType = types[1];
  record->nameType = types[2];
  return TRUE;
}

}  // namespace pdrv
