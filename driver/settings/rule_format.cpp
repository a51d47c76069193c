/*
 * rule_format.cpp - the texts the settings pages show for settings: plain
 * and decimal numbers, custom paper sizes, the user-size range of a
 * source or bin, formatted resource strings and the display texts of
 * items and their values.
 */
#include <string.h>

#include "ddd_query.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "rule_checks.h"
#include "rule_messages.h"
#include "text_format.h"
#include "units.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* Resource strings of the texts. */
constexpr UINT kIdsSizeMm = 703;      /* custom size, metric            */
constexpr UINT kIdsSizeInch = 9247;   /* custom size, inch              */
constexpr UINT kIdsRange = 704;       /* user-size range                */
constexpr UINT kIdsDecimal = 9241;    /* the decimal separator          */
constexpr UINT kIdsGroupName = 2001;  /* the group 1296-1301            */
constexpr UINT kIdsGroupOn = 2002;    /* its value when its byte is 1   */
constexpr UINT kIdsGroupOff = 2003;   /* its value otherwise            */
constexpr UINT kIdsItem286 = 2004;    /* name of item 286               */
constexpr UINT kIdsNameSuffix = 305;  /* after the names of 327 and 328 */
constexpr UINT kIdsEmpty5129 = 306;   /* an empty item 5129             */
/* Default room of rule_LoadFormattedString. */
constexpr int kDefaultRoom = 1024;

/* Digits of a power of ten (1: 0), -1 for anything else. */
int DecimalDigits(LONG divisor) {
  if (divisor < 1) return -1;
  int digits = 0;
  for (; divisor > 1; divisor /= 10, ++digits)
    if (divisor % 10) return -1;
  return digits;
}

/* The value as a 64-bit number by its type; false for other types. */
bool NumberOf(WORD type, const void *value, INT64 *out) {
  switch (type) {
    case 2: case 4: case 10: *out = ddm_ValueToInt(type, value); return true;
    case 3: case 5: case 8: *out = ddm_ValueToUInt(type, value); return true;
    default: return false;
  }
}

WCHAR *FormatWith(const WCHAR *sep, BOOL integer, WCHAR *text, LONG divisor, WORD type, const void *value) {
  if (!text || !value) return nullptr;
  if (type == 6) {
    lstrcpynW(text, (const WCHAR *)value, kRuleTextUnits);
    return text;
  }
  INT64 v = 0;
  int digits = DecimalDigits(divisor);
  if (!NumberOf(type, value, &v) || digits < 0) return nullptr;
  if (digits == 0) {
    _snwprintf(text, kRuleTextUnits, u"%lld", (long long)v);
  } else if (integer) {
    _snwprintf(text, kRuleTextUnits, u"%lld", (long long)(v / divisor));
  } else {
    UINT64 mag = v < 0 ? UINT64(-v) : UINT64(v);
    _snwprintf(text, kRuleTextUnits, u"%s%llu%s%0*llu", v < 0 ? u"-" : u"", (unsigned long long)(mag / divisor), sep,
               digits, (unsigned long long)(mag % divisor));
  }
  text[kRuleTextUnits - 1] = 0;
  return text;
}

/* The first character of string 9241, or ".". */
void Separator(HMODULE module, WCHAR sep[2]) {
  WCHAR s[8];
  sep[0] = txt_LoadString(module, kIdsDecimal, s, 8) ? s[0] : u'.';
  sep[1] = 0;
}

/* One length (0.1 mm) by the units: whole mm, or inches with 2 or 1 decimals. */
void LengthText(HMODULE module, LONG tenthMm, DWORD unitFlags, WCHAR *text) {
  if (!(unitFlags & kUnitInch)) {
    rule_FormatDecimal(module, TRUE, text, 10, 4, &tenthMm);
    return;
  }
  LONG h = util_TenthMmToHundredthInch(tenthMm);
  if (unitFlags & kUnitOneDecimal) {
    LONG tenths = h / 10;
    rule_FormatDecimal(module, FALSE, text, 10, 4, &tenths);
  } else {
    rule_FormatDecimal(module, FALSE, text, 100, 4, &h);
  }
}

/* The item's type in the item table (its shown type where it has one);
 * 0 for an item the table does not list.  No blocks are passed, so the
 * answer is not 0 even when the row is found: the types tell. */
WORD ItemType(WORD ddmid) {
  WORD stored = 0, iface = 0;
  ddm_FindItem(ddmid, &stored, &iface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return iface ? iface : stored;
}

/* Appends `more` to text (kRuleTextUnits), cut to fit. */
void Append(WCHAR *text, const WCHAR *more) {
  int n = lstrlenW(text);
  if (n < kRuleTextUnits - 1) lstrcpynW(text + n, more, kRuleTextUnits - n);
}

/* The description file's text of the item (value null) or of its value. */
bool DddText(const RuleContext *rc, WORD ddmid, WORD type, const void *value, WCHAR *text) {
  const void *v = value;
  if (value && type == 6) v = *(const WCHAR *const *)value;
  WCHAR *t = nullptr;
  if (ddd_GetValueText(&rc->context->primary, &rc->context->chained, ddmid, v, &t) != kDddOk || !t) return false;
  lstrcpynW(text, t, kRuleTextUnits);
  ddd_MemFree(t);
  return true;
}

bool IsNumberItem(WORD ddmid) {
  return ddmid == 12 || ddmid == 263 || (ddmid >= 274 && ddmid <= 285) || ddmid == 323;
}

/* The value text of a paper id as item 262 shows it. */
bool PaperText(HMODULE module, const RuleContext *rc, WORD ddmid, WORD type, const void *value, WCHAR *text,
               DWORD unitFlags) {
  UINT32 paper = ddm_ValueToUInt(type, value);
  int slot = rule_CustomPaperSlot(paper);
  if (paper == 267 || slot < 0) return DddText(rc, ddmid, type, value, text);
  WORD t = 0;
  INT32 size = 0;
  INT_PTR name = 0;
  WORD w = 0, l = 0;
  if (ddm_GetItem(WORD(5929 + slot), rc->settings, rc->printerData, &t, &size, &name) != 0 || t != 6 || !name ||
      !rule_GetCustomPaperSize(rc, paper, &w, &l))
    return false;
  lstrcpynW(text, (const WCHAR *)name, kRuleTextUnits);
  WCHAR sizeText[kRuleTextUnits];
  if (!rule_FormatCustomSize(module, sizeText, w, l, unitFlags)) return false;
  Append(text, sizeText);
  return true;
}

}  // namespace

WCHAR *rule_FormatNumber(BOOL integer, WCHAR *text, LONG divisor, WORD type, const void *value) {
  return FormatWith(u".", integer, text, divisor, type, value);
}

WCHAR *rule_FormatDecimal(HMODULE module, BOOL integer, WCHAR *text, LONG divisor, WORD type, const void *value) {
  WCHAR sep[2];
  Separator(module, sep);
  return FormatWith(sep, integer, text, divisor, type, value);
}

bool rule_FormatCustomSize(HMODULE module, WCHAR *text, WORD width, WORD length, DWORD unitFlags) {
  if (!text) return false;
  text[0] = 0;
  WCHAR format[kRuleTextUnits], w[kRuleTextUnits], l[kRuleTextUnits];
  if (!txt_LoadString(module, (unitFlags & kUnitInch) ? kIdsSizeInch : kIdsSizeMm, format, kRuleTextUnits))
    return false;
  LengthText(module, width, unitFlags, w);
  LengthText(module, length, unitFlags, l);
  const WCHAR *sides[2] = {w, l};
  return txt_ApplyFormat(format, sides, 2, text, kRuleTextUnits);
}

bool rule_FormatSourceRange(HMODULE module, WCHAR *text, DriverContext *context, WORD kind, WORD id,
                            DWORD unitFlags) {
  if (!text) return false;
  text[0] = 0;
  WORD minW = 0, minL = 0, maxW = 0, maxL = 0;
  if (rule_GetSourceSizeLimits(context, kind, id, &minW, &minL, &maxW, &maxL) != 0) return false;
  WCHAR format[kRuleTextUnits], t[4][kRuleTextUnits];
  if (!txt_LoadString(module, kIdsRange, format, kRuleTextUnits)) return false;
  const WORD values[4] = {minW, maxW, minL, maxL};
  for (int k = 0; k < 4; ++k) LengthText(module, values[k], unitFlags, t[k]);
  const WCHAR *texts[4] = {t[0], t[1], t[2], t[3]};
  if (!txt_ApplyFormat(format, texts, 4, text, kRuleTextUnits)) {
    text[0] = 0;
    return false;
  }
  return true;
}

bool rule_LoadFormattedString(HMODULE module, WCHAR **out, int room, UINT id, int n, const WCHAR *const *inserts) {
  if (!out) return false;
  *out = nullptr;
  if (room <= 0) room = kDefaultRoom;
  auto *format = (WCHAR *)GlobalAlloc(GMEM_FIXED, size_t(room) * sizeof(WCHAR));
  auto *result = (WCHAR *)GlobalAlloc(GMEM_FIXED, size_t(room) * sizeof(WCHAR));
  bool ok = format && result && txt_LoadString(module, id, format, room) &&
            txt_ApplyPositional(format, inserts, n, result, room);
  GlobalFree(format);
  if (!ok) {
    GlobalFree(result);
    return false;
  }
  *out = result;
  return true;
}

bool rule_FormatItemValue(BOOL withRanges, HMODULE module, const RuleContext *rc, WCHAR *text, WORD ddmid,
                          const void *value, DWORD unitFlags) {
  if (!text || !rc || !rc->context) return false;
  text[0] = 0;
  const bool group = ddmid >= 1296 && ddmid <= 1301;
  bool ok = false;
  if (!value) {
    if (group) ok = txt_LoadString(module, kIdsGroupName, text, kRuleTextUnits);
    else if (ddmid == 286) ok = txt_LoadString(module, kIdsItem286, text, kRuleTextUnits);
    else ok = DddText(rc, ddmid, 0, nullptr, text);
    if (ok && (ddmid == 327 || ddmid == 328)) {
      WCHAR suffix[kRuleTextUnits];
      if (txt_LoadString(module, kIdsNameSuffix, suffix, kRuleTextUnits)) Append(text, suffix);
    }
  } else {
    const WORD type = ItemType(ddmid);
    const UINT32 number = ddm_ValueToUInt(type, value);
    WORD rangeKind = 0;
    if (group) {
      ok = txt_LoadString(module, *(const BYTE *)value == 1 ? kIdsGroupOn : kIdsGroupOff, text, kRuleTextUnits);
    } else if (ddmid == 8 || ddmid == 262) {
      ok = PaperText(module, rc, ddmid, type, value, text, unitFlags);
    } else if (IsNumberItem(ddmid)) {
      ok = rule_FormatNumber(FALSE, text, 1, type, value) != nullptr;
    } else if (ddmid == 268 || ddmid == 269) {
      ok = rule_FormatNumber(FALSE, text, 10, type, value) != nullptr;
    } else if (ddmid == 5129) {
      const WCHAR *s = type == 6 ? *(const WCHAR *const *)value : nullptr;
      if (s && *s) {
        lstrcpynW(text, s, kRuleTextUnits);
        ok = true;
      } else {
        ok = txt_LoadString(module, kIdsEmpty5129, text, kRuleTextUnits);
      }
    } else {
      ok = DddText(rc, ddmid, type, value, text);
      if ((ddmid == 13 && number != 15) || (ddmid == 265 && number != 258 && number != 15) || ddmid == 389)
        rangeKind = 5;
      else if (ddmid == 266)
        rangeKind = 6;
    }
    if (ok && withRanges && rangeKind && number <= 0xFFFF) {
      WCHAR range[kRuleTextUnits];
      if (rule_FormatSourceRange(module, range, rc->context, rangeKind, WORD(number), unitFlags)) Append(text, range);
    }
  }
  for (WCHAR *p = text; *p; ++p)
    if (*p == u'\n' || *p == u'\r') {
      *p = 0;
      break;
    }
  return ok;
}

int rule_AppendUniqueId(WORD value, WORD *list, int room) {
  if (!list || room < 1) return 0;
  int n = 0;
  while (n < room && list[n]) {
    if (list[n] == value) return 0;
    ++n;
  }
  if (n + 1 >= room) return 0;
  list[n] = value;
  list[n + 1] = 0;
  return 1;
}

}  // namespace pdrv
