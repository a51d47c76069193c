/*
 * paper_match.cpp - a wanted paper against the system forms and the
 * description file, and the DME adjustments of a merge (paper_match.h).
 */
#include "paper_match.h"

#include "dctx_papers.h"
#include "devm_items.h"
#include "devm_merge.h"
#include "dme.h"
#include "paper_table.h"

namespace pdrv {

using devm::SameText;

using devm::Get;
using devm::PutLike;
using devm::Read;

namespace {

constexpr WORD kItemPaperSize = 8;        /* dmPaperSize                */
constexpr WORD kFirstCustomName = 5929;   /* names of the user papers   */
constexpr WORD kCustomPapers = 20;        /* user-defined paper slots   */


/* The description file's paper of item 8 named `name`. */
BOOL DddPaperNamed(DriverContext *context, const WCHAR *name) {
  if (!name || !name[0]) return FALSE;
  DctxPaperOption wanted{0, 0, 0, const_cast<WCHAR *>(name)}, found{};
  if (!dctx_FindPaperOption(context, kItemPaperSize, kPaperByName, &wanted, &found, nullptr)) return FALSE;
  dctx_FreePaperOption(&found);
  return TRUE;
}

/* A choice from system form `index` (0-based). */
void FromForm(const FORM_INFO_1W &f, DWORD index, PaperChoice *out) {
  out->paperId = WORD(index + 1);
  out->width = WORD(f.Size.cx / 100);
  out->length = WORD(f.Size.cy / 100);
  ddm_SetChoiceName(out, f.pName);
}

}  // namespace

void ddm_SetChoiceName(PaperChoice *choice, const WCHAR *name) {
  if (!choice) return;
  size_t n = 0;
  if (name)
    for (; n + 1 < kPaperChoiceUnits && name[n]; ++n) choice->name[n] = name[n];
  for (; n < kPaperChoiceUnits; ++n) choice->name[n] = 0;
}

int ddm_IsCustomPaperName(const DEVMODEW *devmode, const BYTE *printerData, const WCHAR *name) {
  if (!name) return 0;
  for (WORD i = 0; i < kCustomPapers; ++i) {
    Read r;
    if (!Get(WORD(kFirstCustomName + i), devmode, printerData, &r) || r.type != kTypeText) return 0;
    const WCHAR *stored = (const WCHAR *)(ULONG_PTR)r.value;
    const size_t room = size_t(r.size) / sizeof(WCHAR); /* never past the field */
    size_t n = 0;
    while (n < room && stored[n] && name[n] == stored[n]) ++n;
    if (n == room || !stored[n]) return 1;
  }
  return 0;
}

int ddm_MatchFormByName(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData,
                        const FORM_INFO_1W *forms, const DWORD *candidates, DWORD count, int mode,
                        const PaperChoice *wanted, PaperChoice *answer) {
  if (!context || !forms || !candidates || !wanted || !answer) return 0;
  if (mode != kMatchByName && mode != kMatchByNumber) return 0;
  if (mode == kMatchByName && ddm_IsCustomPaperName(devmode, printerData, wanted->name)) return 0;
  for (DWORD c = 0; c < count; ++c) {
    const DWORD index = candidates[c];
    const FORM_INFO_1W &f = forms[index];
    const BOOL accepted = mode == kMatchByName ? SameText(f.pName, wanted->name) : index + 1 == wanted->paperId;
    if (!accepted) continue;
    if (DddPaperNamed(context, f.pName)) {
      FromForm(f, index, answer);
      return 1;
    }
    if (mode == kMatchByNumber) break;
  }
  return 0;
}

int ddm_ResolvePaper(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                     PaperChoice *wanted) {
  if (!context || !wanted) return 0;
  if (fdb_IsBuiltinForm(printer, wanted->paperId)) return 1;
  if (DddPaperNamed(context, wanted->name)) return 1;
  DctxPaperOption size{0, wanted->width, wanted->length, nullptr}, found{};
  if (!dctx_FindPaperOption(context, kItemPaperSize, kPaperBySize, &size, &found, nullptr)) return 0;
  PaperChoice byName{};
  ddm_SetChoiceName(&byName, found.name);
  dctx_FreePaperOption(&found);
  if (!byName.name[0]) return 0;
  PaperChoice form{};
  if (!devm_FindFormByNameOrNumber(context, devmode, printerData, printer, &byName, TRUE, &form)) return 0;
  *wanted = form;
  return 1;
}

int ddm_SyncColorFromDme(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData) {
  if (!context || !output || !input) return 0;
  SHORT mode = 0;
  if (dme_GetModeSetting((const DmeDefaults *)context->dme, kDmeColor, &mode) != kDmeOk) return 0;
  if (mode == 0) return 1;
  Read colour;
  if (!Get(15, input, printerData, &colour)) return 0;
  const UINT64 v = colour.Int() == 2 ? (mode == 2 ? 0 : 2) : 1;
  return PutLike(270, output, printerData, v);
}

int ddm_SyncMediaTypeFromDme(DriverContext *context, DEVMODEW *devmode, BYTE *printerData) {
  if (!context || !devmode) return 0;
  SHORT merge = 0;
  if (dme_GetMergeSetting((const DmeDefaults *)context->dme, kDmeMedia, &merge) != kDmeOk) return 0;
  if (merge == 0) return 1;
  Read media;
  if (!Get(24, devmode, printerData, &media)) return 0;
  const UINT64 low = media.value & 0xFFFF;
  return PutLike(388, devmode, printerData, low) && PutLike(453, devmode, printerData, low);
}

}  // namespace pdrv
