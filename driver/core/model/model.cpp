/*
 * model.cpp - the core's reads of the model description (model.h).
 */
#include "model.h"

#include <string.h>

#include <string>
#include <vector>

#include "datahelp.h"
#include "ddd_query.h"
#include "item_access.h"
#include "settings_blocks.h"
#include "kernel32.h"
#include "margins.h"
#include "pl/le.h"
#include "usersetting.h"
#include "userstores.h"
#include "util.h"
#include "value_helpers.h"

namespace pdrv {

namespace {
inline constexpr WORD kFeatureEntry = 26;     /* header entry of feature word 0       */
inline constexpr WORD kFeatureListEntry = 39; /* header entry of feature words 1 and 2 */
inline constexpr WORD kFontNodeKind = 11;     /* node kind of a device font           */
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

WCHAR *util_GetFontSubTable(HANDLE printer) {
  if (WCHAR *stored = util_ReadFontSubTable(printer)) return stored;
  DriverContext *context = dctx_Open(printer);
  WCHAR *table = util_BuildDefaultFontSubTable(context);
  dctx_Close(context);
  return table;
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

std::u16string store_GetRootText(DriverContext *context, WORD selector) {
  WCHAR *text = nullptr;
  std::u16string s;
  if (context && ddd_GetHeaderText(&context->primary, selector, &text) == kDddOk && text) s = text;
  ddd_MemFree(text);
  return s;
}

BOOL store_BuildUserSettingInfo(DriverContext *context, const BYTE *printerData, BYTE *record) {
  if (!context || !printerData || !record) return FALSE;
  memset(record, 0, kUsiSize);
  pl_put16(record, kUsiVersion);
  pl_put16(record + kUsiPartALengthOffset, kUsiPartALength);
  pl_put16(record + kUsiPartBLengthOffset, kUsiPartBLength);
  if (!store_ReadUserSettingItems(printerData, record)) return FALSE;
  int error = 0;
  WCHAR *name = dctx_GetModelName(context, &error);
  for (DWORD i = 0; name && name[i] && i + 1 < kUsiNameUnits; ++i) pl_put16(record + kUsiNameOffset + 2 * i, name[i]);
  ddd_MemFree(name);
  return TRUE;
}

BOOL store_SaveFavoriteMargins(HANDLE printer, DriverContext *context, BOOL userFirst, int n, int orientation) {
  if (!context || !Loaded(&context->primary)) return FALSE;
  const INT32 defaults[4] = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
  INT32 caller[4];
  if (store_ConvertMargins(kMarginToCaller, orientation, const_cast<INT32 *>(defaults), caller) != kMarginDone)
    return FALSE;
  const std::u16string root = store_GetRootText(context, 1), machineRoot = store_GetRootText(context, 0);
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

namespace {
inline constexpr WORD kPresetNodeKind = 21; /* node kind of a preset */

/* Applies one preset setting to `block`: numbers in the item's own width,
 * texts as they are. */
bool ApplyPresetSetting(BYTE *block, WORD ddmid, WORD type, const void *value) {
  DEVMODEW *dm = reinterpret_cast<DEVMODEW *>(block);
  if (!value) return false;
  if (type == kTypeText) {
    const WCHAR *text = static_cast<const WCHAR *>(value);
    return ddm_SetItem(ddmid, dm, nullptr, type, 0, &text) == kItemOk;
  }
  return cfg_SetItemValue(ddmid, dm, nullptr, ddm_ValueToInt(type, value)) == kItemOk;
}

/* Applies preset node `id` to `block`. */
bool ApplyPreset(DriverContext *context, WORD id, BYTE *block) {
  DddNode *node = nullptr;
  if (ddd_ReadNodeById(1, &context->primary, &context->chained, kPresetNodeKind, id, 0, &node) != kDddOk || !node)
    return false;
  WORD count = 0;
  bool ok = ddd_GetPresetCount(node, &count) == kDddOk;
  for (WORD n = 1; ok && n <= count; ++n) {
    WORD ddmid = 0, type = 0;
    DWORD size = 0;
    const void *value = nullptr;
    ok = ddd_GetPresetEntry(node, n, &ddmid, &type, &size, &value) == kDddOk &&
         ApplyPresetSetting(block, ddmid, type, value);
  }
  ddd_FreeNode(&node);
  return ok;
}
}  // namespace

BOOL store_AddPresetFavorites(HANDLE printer, DriverContext *context, const BYTE *defaults, WORD *list,
                              DWORD capacity) {
  if (!context || !Loaded(&context->primary) || !defaults || !list || capacity == 0) return FALSE;
  const std::u16string root = store_GetRootText(context, 1);
  if (root.empty()) return FALSE;
  DWORD used = 0;
  while (used < capacity && list[used]) ++used;

  BYTE kind = 0;
  WORD options = 0;
  DddNode *item = nullptr;
  int error = 0;
  if (!dctx_FindItem(context, kPresetSelectorItem, &kind, &options, nullptr, &item, &error)) return TRUE;
  dctx_FreeNode(item);
  if (options < 2) return TRUE;

  std::vector<BYTE> block(kSettingsBlockSize);
  const DWORD flag = 0;
  for (WORD j = 2; j <= options; ++j) {
    WCHAR *text = nullptr;
    void *value = nullptr;
    WORD type = 0;
    if (ddd_GetItemOptionValue(&context->primary, &context->chained, kPresetSelectorItem, j, &text, &value, &type) !=
        kDddOk) {
      ddd_MemFree(text);
      ddd_MemFree(value);
      return FALSE;
    }
    const WORD presetId = WORD(ddm_ValueToInt(type, value));
    std::u16string name = text ? text : u"", comment;
    ddd_MemFree(text);
    ddd_MemFree(value);
    if (const size_t cr = name.rfind(u'\r'); cr != std::u16string::npos) {
      comment = name.substr(cr + 1);
      name.resize(cr);
    }
    memcpy(block.data(), defaults, kSettingsBlockSize);
    if (!ApplyPreset(context, presetId, block.data())) return FALSE;
    int number = store_FindFavoriteByName(printer, root.c_str(), list, capacity, name.c_str(), flag);
    if (number < 0) {
      number = used < capacity ? store_FindFreeFavoriteNumber(list, capacity) : -1;
      if (number < 0) return FALSE;
      list[used++] = WORD(number);
      if (used < capacity) list[used] = 0;
    }
    if (!store_WriteFavorite(printer, root.c_str(), number, block.data(), name.c_str(), comment.c_str(), &flag))
      return FALSE;
  }
  if (used < capacity) list[used] = 0;
  return store_WriteFavoriteIndex(printer, root.c_str(), list, capacity);
}

}  // namespace pdrv
