/*
 * rule_texts.cpp - the fix-up notice, the layout confirmation and the
 * conflict text (rule_texts.h).
 *
 * Every text comes from the resource module's strings with positional
 * inserts (rule_LoadFormattedString); the lines of items are the engine's
 * (rule_ListItems).  Nothing here changes a setting or shows a box.
 */
#include "rule_texts.h"

#include <string.h>

#include "kernel32.h"
#include "rule_checks.h"
#include "rule_messages.h"

namespace pdrv {
namespace {

/* Strings of the layout confirmation by form 0..3. */
constexpr UINT kIdsConfirmByForm[] = {716, 715, 714, 713};
/* Confirmation forms asked for by the layout check's answers. */
constexpr WORD kFormNoFitWide = 19; /* answer 13: form 3 (bit 4: OK only) */
constexpr WORD kFormNoFitTall = 18; /* answer 14: form 2                  */
/* Room of the texts, in units. */
constexpr int kTextRoom = 1024;

}  // namespace

int rule_FormatFixUpText(HMODULE module, const RuleContext *rc, const FixUpMessage *message, const WORD *ids,
                         WORD count, WCHAR **text) {
  if (!rc || !text) return -1;
  WCHAR *list = nullptr;
  if (!rule_ListItems(module, rc, ids, count, message ? message->unitFlags : 0, &list)) return -1;
  if (!list || !list[0] || list[0] == u'\r' || list[0] == u'\n') {
    GlobalFree(list);
    return 0;
  }
  if (!message || message->stringId == kFixUpBareList) {
    *text = list;
    return 1;
  }
  const WCHAR *inserts[1] = {list};
  WCHAR *out = nullptr;
  const bool ok = rule_LoadFormattedString(module, &out, kTextRoom, UINT(message->stringId), 1, inserts);
  GlobalFree(list);
  if (!ok || !out) return -1;
  if (!out[0]) {
    GlobalFree(out);
    return 0;
  }
  *text = out;
  return 1;
}

bool rule_FormatConfirmText(HMODULE module, const RuleContext *rc, WORD flags, const ItemChange *change,
                            const WORD *others, DWORD unitFlags, int room, WCHAR **text) {
  if (!rc || !text) return false;
  const WORD form = flags & 0xF;
  if (form > 3) return false;
  const bool named = form < 2;
  if (named && !change) return false;
  WCHAR name[kRuleTextUnits] = {}, value[kRuleTextUnits] = {};
  if (named && (!rule_FormatItemValue(FALSE, module, rc, name, change->ddmid, nullptr, unitFlags) ||
                (change->value &&
                 !rule_FormatItemValue(FALSE, module, rc, value, change->ddmid, change->value, unitFlags))))
    return false;
  static const WORD kNone[1] = {0};
  WCHAR *list = nullptr;
  if (!rule_ListItems(module, rc, others ? others : kNone, 0, unitFlags, &list)) return false;
  const WCHAR *inserts[3] = {name, value, list};
  const WCHAR *listOnly[1] = {list};
  WCHAR *out = nullptr;
  const bool ok = named ? rule_LoadFormattedString(module, &out, room, kIdsConfirmByForm[form], 3, inserts)
                        : rule_LoadFormattedString(module, &out, room, kIdsConfirmByForm[form], 1, listOnly);
  GlobalFree(list);
  if (!ok || !out) return false;
  *text = out;
  return true;
}

int rule_GetConflictText(HMODULE module, HANDLE /*printer*/, DriverContext *context, DEVMODEW *settings,
                         BYTE *printerData, const FixUpMessage *message, WCHAR **text) {
  if (!context || !settings || !printerData || !text) return kConflictTextError;
  const RuleContext rc{context, settings, printerData};
  WORD *others = nullptr;
  const WORD fit = rule_CheckLayoutFit(&rc, nullptr, &others);
  if (fit == 0) {
    GlobalFree(others);
    return kConflictTextNone;
  }
  if (fit != 13 && fit != 14) {
    GlobalFree(others);
    return kConflictTextError;
  }
  WCHAR *built = nullptr;
  const bool ok = rule_FormatConfirmText(module, &rc, fit == 13 ? kFormNoFitWide : kFormNoFitTall, nullptr, others,
                                         message ? message->unitFlags : 0, int(kConflictTextBytes / sizeof(WCHAR)),
                                         &built);
  GlobalFree(others);
  if (!ok) return kConflictTextError;
  auto *buffer = (WCHAR *)GlobalAlloc(GPTR, kConflictTextBytes);
  if (!buffer) {
    GlobalFree(built);
    return kConflictTextError;
  }
  const int n = lstrlenW(built);
  memcpy(buffer, built, size_t(n) * sizeof(WCHAR)); /* shorter than the room: terminated by the zeroed tail */
  GlobalFree(built);
  *text = buffer;
  return kConflictTextFound;
}

}  // namespace pdrv
