/*
 * paper_list.cpp - the paper rows of item 8 (paper_list.h).
 */
#include "paper_list.h"

#include "datahelp.h"
#include "dctx_papers.h"
#include "ddd_query.h"
#include "kernel32.h"
#include "paper_table.h"
#include "resfile.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

namespace {

constexpr WORD kUserSize = 256;              /* the user-size paper code        */
constexpr UINT kPaperNameFormat = 5174;      /* "name (w x l mm)" of user papers */
constexpr WORD kNoForm = 0xFFFF;             /* a user paper matching no form   */

/* Bounded copy of a text into a row's name. */
void CopyName(WCHAR (&out)[64], const WCHAR *text) {
  size_t i = 0;
  for (; text && text[i] && i < 63; ++i) out[i] = text[i];
  out[i] = 0;
}

/* The 1-based position of the form named `name`, or 0. */
WORD FormByName(const FORM_INFO_1W *forms, DWORD count, const WCHAR *name) {
  if (!name) return 0;
  for (DWORD i = 0; i < count; ++i) {
    const WCHAR *a = forms[i].pName ? forms[i].pName : u"", *b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return WORD(i + 1);
  }
  return 0;
}

/* Fills the row of a user-defined paper from its slot; false when the
 * slot cannot be read. */
bool FillUserPaper(DddPaperRow &row, WORD code, const DEVMODEW *devmode, const BYTE *printerData,
                   const FORM_INFO_1W *forms, DWORD count) {
  PaperRecord paper{};
  WCHAR name[64] = {};
  if (!devm_ReadCustomPaper(devmode, printerData, &code, 3, &paper, name, 64) || !paper.name) return false;
  WORD form = FormByName(forms, count, paper.name);
  if (form) {
    row.code = form;
    row.width = DWORD(forms[form - 1].Size.cx) / 100;
    row.length = DWORD(forms[form - 1].Size.cy) / 100;
  } else {
    row.code = kNoForm;
    row.width = paper.width;
    row.length = paper.length;
  }
  WCHAR format[128] = {}, text[64] = {};
  if (util_LoadResString(kPaperNameFormat, format, 128) > 0) {
    util_FormatMessage(text, 64, format, paper.name, int(row.width / 10), int(row.length / 10));
    CopyName(row.name, text);
  } else {
    CopyName(row.name, paper.name);
  }
  return true;
}

}  // namespace

WORD ddd_BuildPaperList(HANDLE printer, const DEVMODEW *devmode, const BYTE *printerData, DriverContext *context,
                        DddPaperRow *rows, BOOL all) {
  if (!context) return 0;
  WORD count = ddd_CountPaperRows(&context->primary, &context->chained, all);
  if (!rows || count == 0) return count;
  FORM_INFO_1W *forms = nullptr;
  DWORD needed = 0, formCount = 0;
  if (fdb_EnumSystemFormsOf(printer, context, &forms, &needed, &formCount) != 1) return 0;
  WORD written = 0;
  bool ok = util_GetResourceModule() != nullptr;
  DddNode *item = nullptr;
  WORD options = 0;
  int error = 0;
  if (ok) ok = dctx_FindItem(context, 8, nullptr, &options, nullptr, &item, &error) == 1;
  dctx_FreeNode(item);
  for (WORD j = 1; ok && j <= options; ++j) {
    DddNode *option = nullptr, *paper = nullptr;
    ok = ddd_GetItemOption(1, &context->primary, &context->chained, 8, j, nullptr, &option) == kDddOk &&
         ddd_ReadLinkedNode(1, &context->primary, &context->chained, option, nullptr, &paper) == kDddOk &&
         paper->kind == 10;
    const WORD code = ok ? paper->id : 0;
    if (ok && (all || code != kUserSize)) {
      if (written >= count) {
        ok = false;  // never more rows than counted
      } else if (util_CustomPaperIdToIndex(code) != 0xFFFF) {
        ok = FillUserPaper(rows[written], code, devmode, printerData, forms, formCount);
      } else {
        DddPaperRow &row = rows[written];
        SHORT w = 0, l = 0;
        ddd_GetPaperMinSize(paper, &w, &l);
        row.width = DWORD(w);
        row.length = DWORD(l);
        WORD dw = 0, dl = 0;
        if (code == kUserSize && dctx_GetDefaultPaperSize(context, 8, &dw, &dl, &error)) {
          row.width = dw;
          row.length = dl;
        }
        CopyName(row.name, ddd_GetNodeText(option));
        if (code == kUserSize) row.code = kUserSize;
        else if (code >= 1 && code <= formCount && (forms[code - 1].Flags & FORM_BUILTIN)) row.code = code;
        else row.code = FormByName(forms, formCount, ddd_GetNodeText(paper));
      }
      if (ok) ++written;
    }
    ddd_FreeNode(&option);
    ddd_FreeNode(&paper);
  }
  GlobalFree(forms);
  return ok ? written : 0;
}

}  // namespace pdrv
