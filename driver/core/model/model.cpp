/*
 * model.cpp - the core's reads of the model description (model.h).
 */
#include "model.h"

#include <string.h>

#include <string>

#include "datahelp.h"
#include "ddd_query.h"
#include "kernel32.h"
#include "textconv.h"
#include "util.h"
#include "value_helpers.h"

namespace pdrv {

namespace {
inline constexpr WORD kFeatureEntry = 26;     /* header entry of feature word 0       */
inline constexpr WORD kFeatureListEntry = 39; /* header entry of feature words 1 and 2 */
inline constexpr WORD kFontNodeKind = 11;     /* node kind of a device font           */
inline constexpr DWORD kChainedNameBytes = 64; /* ANSI field of the chained name       */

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

}  // namespace pdrv
