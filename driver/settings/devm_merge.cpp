/*
 * devm_merge.cpp - merge of an application's DEVMODE and paper
 * resolution (devm_merge.h).
 *
 * The caller's DEVMODE is copied first, at most its declared length and
 * at most a SettingsBlock, into a zeroed block: every read, the trace
 * dumps and the DME conversion work on that copy, so the caller's bytes
 * are never written, never read past their end, and merging the same
 * input twice gives the same output.
 */
#include "devm_merge.h"

#include <string.h>

#include "config.h"
#include "dctx_papers.h"
#include "devm_items.h"
#include "devm_sync.h"
#include "dme.h"
#include "kernel/memory.h"
#include "log.h"
#include "paper_table.h"
#include "settings_blocks.h"

namespace pdrv {

using devm::SameText;

using devm::Get;
using devm::Put;
using devm::Read;

namespace {

constexpr DWORD kPaperBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;
constexpr DWORD kSizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
constexpr WORD kUserSize = DMPAPER_USER;
constexpr WORD kLimitsPaper = 262;      /* the user paper whose limits a user size must keep */
constexpr WORD kFormNameUnits = 31;     /* dmFormName without its terminator */

/* The public fields merged one by one, in this order. */
constexpr struct {
  DWORD bit;   /* dmFields bit */
  WORD ddmid;  /* its item     */
} kMergedFields[] = {{DM_ORIENTATION, 7}, {DM_SCALE, 11},      {DM_COPIES, 12},     {DM_DEFAULTSOURCE, 13},
                     {DM_DUPLEX, 16},     {DM_TTOPTION, 17},   {DM_COLLATE, 18},    {DM_ICMINTENT, 23},
                     {DM_MEDIATYPE, 24},  {DM_DITHERTYPE, 25}};

/* The private item groups the trace dumps show. */
constexpr WORD kDumpGroups[] = {270, 388, 453};

/* The caller's DEVMODE copied into a zeroed SettingsBlock (at most its
 * declared dmSize + dmDriverExtra bytes). */
struct InputCopy {
  SettingsBlock *block = nullptr;
  DWORD declared = 0; /* dmSize + dmDriverExtra of the caller */
  explicit InputCopy(const DEVMODEW *input) {
    block = (SettingsBlock *)GlobalAlloc(GPTR, sizeof(SettingsBlock));
    if (!block) return;
    declared = DWORD(input->dmSize) + input->dmDriverExtra;
    memcpy(block, input, declared < sizeof(SettingsBlock) ? declared : sizeof(SettingsBlock));
  }
  ~InputCopy() {
    if (block) GlobalFree(block);
  }
  InputCopy(const InputCopy &) = delete;
  InputCopy &operator=(const InputCopy &) = delete;
  DEVMODEW *dm() { return &block->dm.pub; }
};

BOOL DmeApplies(const DriverContext *context) {
  return context && dme_IsPresent((const DmeDefaults *)context->dme);
}

/* The trace dumps of one DEVMODE under "Input" or "Output". */
void Dump(const WCHAR *publicTitle, const WCHAR *fieldsTitle, const WCHAR *privateFirst, const WCHAR *privateNext,
          const DEVMODEW *dm) {
  log_DumpPublicDevmode(publicTitle, dm);
  log_DumpDevmodeFields(fieldsTitle, dm);
  for (size_t g = 0; g < std::size(kDumpGroups); ++g)
    log_DumpPrivateDevmode(g == 0 ? privateFirst : privateNext, dm, kDumpGroups[g]);
}

/* Sets bits of dmFields. */
BOOL OrFields(DEVMODEW *dm, DWORD set, DWORD clear) {
  Read f;
  if (!Get(6, dm, nullptr, &f)) return FALSE;
  return Put(6, dm, nullptr, f.type, f.size, (DWORD(f.value) | set) & ~clear);
}

/* The merge on the copied input. */
int MergeCore(DriverContext *context, DEVMODEW *output, DEVMODEW *input, DWORD declared, BYTE *printerData,
              HANDLE printer, int operation, BOOL dme) {
  /* Step 2: the private part, only when the input holds all of it. */
  BOOL privateTaken = FALSE;
  if (declared >= kPrivateDevmodeSize && devm_CheckHeader(context, input, printerData)) {
    memcpy((BYTE *)output + kPublicDevmodeSize, (const BYTE *)input + kPublicDevmodeSize, kPrivatePartSize);
    privateTaken = TRUE;
  }
  /* Step 3: fields to merge and fields supported. */
  DWORD fields = input->dmFields;
  const DmeDefaults *rules = (const DmeDefaults *)context->dme;
  if (dme && dme_ComputeMergeFields(rules, input->dmFields, DWORD(WORD(input->dmCollate)), &fields) != kDmeOk)
    return 0;
  DWORD supported = 0;
  if (!dctx_GetDevmodeFields(context, &supported, 1)) return 0;
  if (privateTaken) {
    Read scaling;
    if (!Get(1324, input, printerData, &scaling)) return 0;
    if (scaling.value == 0) supported &= ~DWORD(DM_SCALE);
  }
  /* Step 4: the public fields one by one. */
  Read outFields;
  if (!Get(6, output, nullptr, &outFields)) return 0;
  DWORD merged = DWORD(outFields.value);
  for (const auto &f : kMergedFields) {
    if (!(fields & supported & f.bit)) continue;
    if (!devm_CheckPublicField(context, input, printerData, f.ddmid, operation)) continue;
    Read v;
    if (!Get(f.ddmid, input, printerData, &v) || !Put(f.ddmid, output, printerData, v.type, v.size, v.value))
      return 0;
    merged |= f.bit;
  }
  /* Step 5. */
  if (!Put(6, output, nullptr, outFields.type, outFields.size, merged)) return 0;
  /* Step 6: the tail. */
  const DWORD m = fields & supported;
  if ((m & kPaperBits) && !devm_ApplyPaper(context, output, input, printerData, printer, fields)) return 0;
  if (m & (DM_PRINTQUALITY | DM_YRESOLUTION)) {
    int op = operation;
    SHORT merge = 0, mode = 0;
    if (dme && dme_GetMergeSetting(rules, kDmeResolution, &merge) == kDmeOk &&
        dme_GetModeSetting(rules, kDmeResolution, &mode) == kDmeOk && merge == 1 && mode == 1)
      op = kOpCheckAny;
    if (!devm_CopyPrintQuality(context, output, input, printerData, op)) return 0;
  }
  if (!devm_SyncTrueTypeOption(output, printerData, kTrueTypeFromPublic)) return 0;
  if (dme && !ddm_SyncColorFromDme(context, output, input, printerData)) return 0;
  if (!devm_SyncColor(output, printerData) || !devm_SyncScaleField(output) ||
      !devm_CopyItemUnless(output, printerData, 15, 13, 265))
    return 0;
  if (!devm_SyncIcmMethod(output, printerData)) return 0;
  if (dme && (m & DM_MEDIATYPE) && !ddm_SyncMediaTypeFromDme(context, output, printerData)) return 0;
  return TRUE;
}

/* Both entry points: checks, the copy, the merge, the enforced values. */
int Merge(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData, HANDLE printer,
          int operation, BOOL withLog) {
  if (!output || !printerData) return 0;
  if (!input || input->dmSize < kMergeMinDmSize) return 1;
  if (!context) return 0;
  InputCopy copy(input);
  if (!copy.block) return 0;
  int result = 0;
  const BOOL dme = withLog && DmeApplies(context);
  if (withLog) Dump(u"\nInput DEVMODE(Public)", u"\nInput DEVMODE(dmFields)", u"\nInput DEVMODE(Private)",
                    u"Input DEVMODE(Private)", copy.dm());
  BOOL converted = TRUE;
  if (dme) {
    Read table;
    if (Get(5201, output, printerData, &table) && table.value != 0)
      converted = dme_ConvertWindowsValues((const DmeDefaults *)context->dme, copy.dm()) == kDmeOk;
  }
  if (converted) result = MergeCore(context, output, copy.dm(), copy.declared, printerData, printer, operation, dme);
  cfg_ApplySpecialSettings((const SpecialSettings *)context->special, output, printerData, 1);
  if (withLog) Dump(u"\nOutput DEVMODE(Public)", u"\nOutput DEVMODE(dmFields)", u"\nOutput DEVMODE(Private)",
                    u"Output DEVMODE(Private)", output);
  return result;
}

/* Reads the paper fields of `dm` into a choice. */
BOOL ReadPaper(const DEVMODEW *dm, PaperChoice *c, Read reads[4]) {
  static constexpr WORD kIds[] = {9, 10, 8, 19};
  for (int i = 0; i < 4; ++i)
    if (!Get(kIds[i], dm, nullptr, &reads[i])) return FALSE;
  c->length = WORD(reads[0].value);
  c->width = WORD(reads[1].value);
  c->paperId = WORD(reads[2].value);
  const WCHAR *name = (const WCHAR *)(ULONG_PTR)reads[3].value;
  PaperChoice tmp{};
  const size_t room = size_t(reads[3].size) / sizeof(WCHAR);
  size_t n = 0;
  while (n < room && n < kFormNameUnits && name[n]) tmp.name[n] = name[n], ++n;
  memcpy(c->name, tmp.name, sizeof c->name);
  return TRUE;
}

/* The user size within the limits of paper 262. */
BOOL UserSizeFits(DriverContext *context, WORD width, WORD length) {
  WORD minW = 0, minL = 0, maxW = 0, maxL = 0;
  if (!dctx_GetPaperExtents(context, kLimitsPaper, &minW, &minL, &maxW, &maxL)) return FALSE;
  return width >= minW && width <= maxW && length >= minL && length <= maxL;
}

void UserSize(WORD width, WORD length, PaperChoice *out) {
  *out = PaperChoice{};
  out->paperId = kUserSize;
  out->width = width;
  out->length = length;
}

/* Depth of the mutual calls of the form search and ddm_ResolvePaper. */
thread_local int resolveDepth = 0;

}  // namespace

int devm_Merge(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData, HANDLE printer,
               int operation) {
  return Merge(context, output, input, printerData, printer, operation, FALSE);
}

int devm_MergeWithLog(DriverContext *context, DEVMODEW *output, const DEVMODEW *input, BYTE *printerData,
                      HANDLE printer, int operation) {
  return Merge(context, output, input, printerData, printer, operation, TRUE);
}

BOOL devm_FindFormByNameOrNumber(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData,
                                 HANDLE printer, const PaperChoice *in, BOOL byName, PaperChoice *out) {
  if (!context || !in || !out || resolveDepth > 2) return FALSE;
  SystemForms forms(printer);
  if (!forms.ok()) return FALSE;
  for (DWORD i = 0; i < forms.count; ++i) {
    const FORM_INFO_1W &f = forms.list[i];
    if (byName ? !SameText(f.pName, in->name) : i + 1 != in->paperId) continue;
    PaperChoice found{};
    found.paperId = WORD(i + 1);
    found.width = WORD(f.Size.cx / 100);
    found.length = WORD(f.Size.cy / 100);
    ddm_SetChoiceName(&found, f.pName);
    ++resolveDepth;
    const BOOL accepted = fdb_IsEnabled(context, printerData) ||
                          ddm_ResolvePaper(context, devmode, printerData, printer, &found);
    --resolveDepth;
    if (accepted) {
      *out = found;
      return TRUE;
    }
    if (UserSizeFits(context, WORD(f.Size.cx / 100), WORD(f.Size.cy / 100))) {
      UserSize(WORD(f.Size.cx / 100), WORD(f.Size.cy / 100), out);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

BOOL devm_FindFormBySize(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                         const PaperChoice *in, BOOL byNumber, BOOL byName, PaperChoice *out) {
  if (!context || !in || !out) return FALSE;
  SystemForms forms(printer);
  if (!forms.ok()) return FALSE;
  DWORD *candidates = (DWORD *)GlobalAlloc(GPTR, (forms.count + 1) * sizeof(DWORD));
  if (!candidates) return FALSE;
  DWORD n = 0;
  for (DWORD i = 0; i < forms.count; ++i)
    if (dctx_SizesMatch(forms.list[i].Size.cx / 100, forms.list[i].Size.cy / 100, in->width, in->length))
      candidates[n++] = i;
  BOOL found = FALSE;
  if (n) {
    found = (byNumber && ddm_MatchFormByName(context, devmode, printerData, forms.list, candidates, n,
                                             kMatchByNumber, in, out)) ||
            (byName && in->name[0] &&
             ddm_MatchFormByName(context, devmode, printerData, forms.list, candidates, n, kMatchByName, in, out));
    for (DWORD c = 0; c < n && !found; ++c) {
      const FORM_INFO_1W &f = forms.list[candidates[c]];
      DctxPaperOption wanted{0, 0, 0, f.pName}, option{};
      if (f.pName && dctx_FindPaperOption(context, 8, kPaperByName, &wanted, &option, nullptr)) {
        dctx_FreePaperOption(&option);
        out->paperId = WORD(candidates[c] + 1);
        out->width = WORD(f.Size.cx / 100);
        out->length = WORD(f.Size.cy / 100);
        ddm_SetChoiceName(out, f.pName);
        found = TRUE;
      }
    }
  }
  GlobalFree(candidates);
  if (found) return TRUE;
  if (!UserSizeFits(context, in->width, in->length)) return FALSE;
  UserSize(in->width, in->length, out);
  return TRUE;
}

BOOL devm_ChoosePaper(DriverContext *context, const DEVMODEW *devmode, const BYTE *printerData, HANDLE printer,
                      const PaperChoice *in, PaperChoice *out, DWORD fields, BOOL dimensionFlag) {
  if (!context || !in || !out || !(fields & kPaperBits)) return FALSE;
  const BOOL hasSize = in->width != 0 && in->length != 0;
  const INT32 userFlag = ddm_GetUserSizeFlag(devmode, printerData);
  enum Criterion { kSize, kNumber, kName };
  Criterion order[3] = {kSize, kNumber, kName};
  if (in->paperId == kUserSize) {
    if (userFlag == 0) {
      if (hasSize) fields = kSizeBits;
    } else if ((fields & kSizeBits) == kSizeBits) {
      *out = *in;
      return TRUE;
    } else {
      fields = DM_PAPERSIZE;
    }
  } else if (dimensionFlag) {
    order[0] = kNumber;
    order[1] = kName;
    order[2] = kSize;
  }
  const BOOL byNumber = (fields & DM_PAPERSIZE) != 0;
  const BOOL byName = (fields & DM_FORMNAME) != 0;
  const BOOL bySize = (fields & kSizeBits) && hasSize;
  for (Criterion c : order) {
    if (c == kSize && bySize) return devm_FindFormBySize(context, devmode, printerData, printer, in, byNumber, byName, out);
    if (c == kNumber && byNumber) {
      if (devm_FindFormByNameOrNumber(context, devmode, printerData, printer, in, FALSE, out)) return TRUE;
      if (in->paperId == kUserSize && userFlag) {
        *out = *in;
        return TRUE;
      }
    }
    if (c == kName && byName && devm_FindFormByNameOrNumber(context, devmode, printerData, printer, in, TRUE, out))
      return TRUE;
  }
  return FALSE;
}

BOOL devm_ApplyPaper(DriverContext *context, DEVMODEW *destination, DEVMODEW *paper, BYTE *printerData,
                     HANDLE printer, DWORD fields) {
  if (!context || !paper) return FALSE;
  PaperChoice in{}, out{};
  Read reads[4];
  if (!ReadPaper(paper, &in, reads)) return FALSE;
  DEVMODEW *w = destination ? destination : paper;
  /* The flags come from the DEVMODE that carries the driver's header. */
  DEVMODEW *flags = devm_CheckHeader(context, paper, printerData) ? paper
                    : devm_CheckHeader(context, w, printerData)   ? w
                                                                  : nullptr;
  BOOL dimension = FALSE;
  if (flags) {
    Read r;
    if (Get(1353, flags, printerData, &r) && r.value) dimension = TRUE;
    else if (Get(1331, flags, printerData, &r) && r.value) dimension = TRUE;
  }
  if (!devm_ChoosePaper(context, w, printerData, printer, &in, &out, fields, dimension)) {
    if (destination) return TRUE;
    return devm_CopyPaperFromPrinter(context, paper, printerData, printer);
  }
  if (!Put(9, w, nullptr, reads[0].type, reads[0].size, out.length) ||
      !Put(10, w, nullptr, reads[1].type, reads[1].size, out.width) ||
      !Put(8, w, nullptr, reads[2].type, reads[2].size, out.paperId))
    return FALSE;
  if (out.name[0] && !devm::PutText(19, w, nullptr, out.name, kFormNameUnits)) return FALSE;
  DWORD set = paper->dmFields & (DM_FORMNAME | DM_PAPERSIZE), clear = 0;
  if (dimension) set |= kSizeBits;
  if (out.paperId == kUserSize) {
    set |= kSizeBits;
    set &= ~DWORD(DM_FORMNAME);
    clear = DM_FORMNAME;
  }
  return OrFields(w, set, clear);
}

BOOL devm_SyncFormName(DriverContext *context, HANDLE printer, DEVMODEW *devmode, BYTE *printerData) {
  if (!context || !devmode) return FALSE;
  Read size;
  if (!Get(8, devmode, printerData, &size)) return FALSE;
  const WORD id = WORD(size.value);
  if (id == kUserSize) return devm_ApplyPaper(context, nullptr, devmode, printerData, printer, devmode->dmFields);
  DWORD fields = DM_FORMNAME;
  WCHAR name[kPaperChoiceUnits] = {};
  const WCHAR *tableName = nullptr;
  DctxPaperOption wanted{id, 0, 0, nullptr}, option{};
  if (devm_FindCustomPaperSlot(&id, kTypeUInt16, nullptr, nullptr, nullptr, name, kFormNameUnits + 1)) {
  } else if (fdb_IsLoaded(context)) {
    if (fdb_Lookup(context, kPaperId, &id, kPaperName, &tableName) != kFdbOk) return FALSE;
    for (size_t n = 0; n + 1 < kPaperChoiceUnits && tableName[n]; ++n) name[n] = tableName[n];
  } else if (fdb_IsBuiltinForm(printer, id)) {
    fields = DM_PAPERSIZE;
  } else if (dctx_FindPaperOption(context, 8, kPaperByCode, &wanted, &option, nullptr)) {
    for (size_t n = 0; option.name && n + 1 < kPaperChoiceUnits && option.name[n]; ++n) name[n] = option.name[n];
    dctx_FreePaperOption(&option);
  } else {
    return FALSE;
  }
  if (fields == DM_FORMNAME && !devm::PutText(19, devmode, printerData, name, kFormNameUnits)) return FALSE;
  return devm_ApplyPaper(context, nullptr, devmode, printerData, printer, fields);
}

}  // namespace pdrv
