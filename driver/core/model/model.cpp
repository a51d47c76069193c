/*
 * model.cpp - the core's reads of the model description (model.h).
 */
#include "model.h"

#include <string.h>

#include <string>

#include "datahelp.h"
#include "ddd_query.h"
#include "kernel32.h"
#include "margins.h"
#include "textconv.h"
#include "userstores.h"
#include "util.h"
#include "value_helpers.h"

namespace pdrv {

namespace {
inline constexpr WORD kFeatureEntry = 26;     /* header entry of feature word 0       */
inline constexpr WORD kFeatureListEntry = 39; /* header entry of feature words 1 and 2 */
inline constexpr WORD kFontNodeKind = 11;     /* node kind of a device font           */
inline constexpr DWORD kChainedNameBytes = 64; /* ANSI field of the chained name       */
inline constexpr WORD kPaperNodeKind = 10;     /* node kind of a paper                 */

bool Loaded(const DddFile *f) { return f && f->isLoaded && f->image; }
}  // namespace

BOOL util_ReadDeviceFeatures(DddFile *model, DWORD words[3]) {
  if (!words) return FALSE;
  words[0] = words[1] = words[2] = 0;
  if (!Loaded(model)) return FALSE;
  words[0] = ddd_GetHeaderValue(model, kFeatureEntry, 4, 0);
  if (ddd_PairFormatVersion(model) >= kFeatureListFormat) {
    const WORD n = ddd_GetHeaderCount(model, kFeatureListEntry);
    if (n > 0) words[1] = ddd_GetHeaderValue(model, kFeatureListEntry, 4, 0);
    if (n > 1) words[2] = ddd_GetHeaderValue(model, kFeatureListEntry, 4, 1);
  }
  return TRUE;
}

BOOL util_HasDeviceFeature(DddFile *model, DWORD code) {
  DWORD words[3];
  return util_ReadDeviceFeatures(model, words) && util_TestFeatureBit(words, code);
}

WCHAR *cfg_GetModelConfigPath(DriverContext *context) {
  if (!context || !Loaded(&context->primary) || context->primary.size < kDddChainedNameOffset + kChainedNameBytes)
    return nullptr;
  char ansi[kChainedNameBytes + 1] = {};
  memcpy(ansi, context->primary.image + kDddChainedNameOffset, kChainedNameBytes);
  WCHAR *chained = nullptr;
  int units = 0;
  if (!util_MultiByteToWide(ansi, &chained, &units, CP_ACP)) return nullptr;
  WCHAR dir[MAX_PATH + 1];
  WCHAR *path = util_GetDriverDirectory(dir, sizeof dir) ? cfg_BuildModelConfigPath(dir, chained) : nullptr;
  GlobalFree(chained);
  return path;
}

BOOL cfg_GetSpecialValueName(WORD ddmid, const SpecialSettings *s, void *value, WORD type) {
  if (!s || !value) return FALSE;
  INT32 v = 0, mapped = 0;
  WORD flags = 0;
  if (!cfg_FindSwitchEntry(s, ddmid, &v, &flags) && !cfg_FindItemEntry(s, ddmid, &v, &flags)) return FALSE;
  if (!cfg_MapConfigValue(0, ddmid, flags, v, &mapped)) return FALSE;
  return ddm_IntToValue(type, value, mapped) ? TRUE : FALSE;
}

WCHAR *util_BuildDefaultFontSubTable(DriverContext *context) {
  if (!context || !Loaded(&context->primary)) return nullptr;
  std::u16string table;
  for (WORD position = 1;; ++position) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(1, &context->primary, &context->chained, kFontNodeKind, position, &node) != kDddOk ||
        !node)
      break;
    const WCHAR *substitute = ddd_GetNodeText(node);
    const WCHAR *font = nullptr;
    for (WORD n = 1; substitute && ddd_GetNodeString(node, n, &font) == kDddOk && font; ++n) {
      table.append(font).push_back(0);
      table.append(substitute).push_back(0);
    }
    ddd_FreeNode(&node);
  }
  table.push_back(0);
  WCHAR *out = static_cast<WCHAR *>(GlobalAlloc(GPTR, table.size() * sizeof(WCHAR)));
  if (out) memcpy(out, table.data(), table.size() * sizeof(WCHAR));
  return out;
}

WCHAR *util_GetFontSubTable(HANDLE printer, DriverContext *context) {
  WCHAR *stored = util_ReadFontSubTable(printer);
  return stored ? stored : util_BuildDefaultFontSubTable(context);
}

BOOL util_EnsureFontSubTable(HANDLE printer, DriverContext *context) {
  if (WCHAR *stored = util_ReadFontSubTable(printer)) {
    GlobalFree(stored);
    return TRUE;
  }
  WCHAR *table = util_BuildDefaultFontSubTable(context);
  if (!table) return FALSE;
  const BOOL ok = util_WriteFontSubTable(printer, table);
  GlobalFree(table);
  return ok;
}

namespace {
/* Header text `selector` (0 machine root, 1 per-user root) of the model. */
std::u16string RootText(DriverContext *context, WORD selector) {
  WCHAR *text = nullptr;
  std::u16string s;
  if (ddd_GetHeaderText(&context->primary, selector, &text) == kDddOk && text) s = text;
  ddd_MemFree(text);
  return s;
}
}  // namespace

BOOL store_SaveFavoriteMargins(HANDLE printer, DriverContext *context, BOOL userFirst, int n, int orientation) {
  if (!context || !Loaded(&context->primary)) return FALSE;
  const INT32 defaults[4] = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
  INT32 caller[4];
  if (store_ConvertMargins(kMarginToCaller, orientation, const_cast<INT32 *>(defaults), caller) != kMarginDone)
    return FALSE;
  const std::u16string root = RootText(context, 1), machineRoot = RootText(context, 0);
  if (root.empty() || machineRoot.empty()) return FALSE;
  MarginTable *table = store_LoadMarginTable(printer);
  if (!table) return FALSE;
  BOOL ok = store_DeleteFavoriteMargins(printer, root.c_str(), n);
  DWORD written = 0;
  const WORD papers = ddd_GetSectionCount(&context->primary, kPaperNodeKind);
  for (WORD position = 1; ok && position <= papers; ++position) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(0, &context->primary, &context->chained, kPaperNodeKind, position, &node) != kDddOk ||
        !node) {
      ok = FALSE;
      break;
    }
    const WORD paperId = node->id;
    ddd_FreeNode(&node);
    INT32 margins[4];
    if (store_GetEffectiveMargin(printer, root.c_str(), machineRoot.c_str(), paperId, margins, table, userFirst,
                                 orientation) != kMarginDone) {
      ok = FALSE;
      break;
    }
    if (memcmp(margins, caller, sizeof margins) == 0) continue;
    WCHAR name[8];
    swprintf(name, 8, u"%u", unsigned(paperId));
    ok = store_WriteFavoriteMargin(printer, root.c_str(), n, orientation, name, margins);
    written += ok ? 1 : 0;
  }
  store_FreeMarginTable(table);
  return ok && store_WriteFavoriteMarginCount(printer, root.c_str(), n, written);
}

}  // namespace pdrv
