/*
 * jobhdr_rules.cpp - whether a job-command entry is written: the
 * duplicate tracker and the entry's output rules.
 *
 * Rules are read in order with a position; each compares one settings
 * item with the rule's values by its comparison code and joins the next
 * by its connector: 1 and, 2 or, 3 ends a term that writes when true, 4
 * ends the list with its own result, 5 and 6 the same with the result
 * inverted (5 going on to the next term when false).  A skip runs
 * forward from the current rule to the end of the term it decides.
 */
#include <string.h>

#include <string_view>

#include "ddd_query.h"
#include "item_table.h"
#include "jobhdr_internal.h"
#include "pl/le.h"

namespace pdrv {
namespace {

constexpr BYTE kConnAnd = 1, kConnOr = 2, kConnTerm = 3, kConnEnd = 4, kConnNotAnd = 5, kConnNotEnd = 6;

/* Natural width of an ordered type; 0 for the others. */
int OrderedWidth(WORD type) {
  switch (type) {
    case kTypeInt16:
    case kTypeUInt16: return 2;
    case kTypeInt32:
    case kTypeUInt32:
    case kTypeLogFontField: return 4;
    case kTypeByte: return 1;
    default: return 0;
  }
}

/* A number of an ordered type at `p`, widened for comparison. */
INT64 OrderedValue(WORD type, const BYTE *p) {
  switch (type) {
    case kTypeInt16: return SHORT(pl_get16(p));
    case kTypeUInt16: return pl_get16(p);
    case kTypeInt32:
    case kTypeLogFontField: return INT32(pl_get32(p));
    case kTypeUInt32: return pl_get32(p);
    case kTypeByte: return p[0];
    default: return 0;
  }
}

/* A text value of `bytes` bytes (UTF-16, ends at its first zero). */
std::u16string ValueText(const BYTE *p, WORD bytes) {
  std::u16string s;
  for (WORD i = 0; i + 1 < bytes; i += 2) {
    const WCHAR c = pl_get16(p + i);
    if (!c) break;
    s += c;
  }
  return s;
}

/* Does "item <code> value" hold for an ordered comparison (ord = item
 * compared with value: -1, 0, 1)?  Codes 7, 8, 10-12 act as equal. */
bool Holds(BYTE code, int ord) {
  switch (code) {
    case 2: return ord != 0;
    case 3: return ord < 0;
    case 4: return ord <= 0;
    case 5: return ord > 0;
    case 6: return ord >= 0;
    default: return ord == 0; /* 1, 7, 8, 10, 11, 12 */
  }
}

bool ValidCode(BYTE code) { return (code >= 1 && code <= 8) || (code >= 10 && code <= 12); }

/* The first rule from `pos` on that ends a term (connector 3, 4 or 6);
 * the count when none does. */
DWORD TermEnd(const DddArray &rules, DWORD pos) {
  DWORD k = pos;
  while (k < rules.count && rules.items[k].connector != kConnTerm && rules.items[k].connector != kConnEnd &&
         rules.items[k].connector != kConnNotEnd)
    ++k;
  return k;
}

/* Skips forward from rule `pos` (exclusive) with `status` and stop code
 * `stop` (0 none): the answer, and in *next the rule evaluation goes on
 * with when the answer is 0 (the one after where the skip ended). */
int SkipForward(const DddArray &rules, DWORD pos, bool status, BYTE stop, DWORD *next) {
  for (DWORD j = pos + 1; j < rules.count; ++j) {
    const BYTE c = rules.items[j].connector;
    if (c == kConnTerm || c == kConnEnd) {
      *next = j + 1;
      return status ? 1 : 0;
    }
    if (c == kConnNotAnd) {
      *next = (status ? TermEnd(rules, j) : j) + 1;
      return 0;
    }
    if (c == kConnNotEnd) {
      *next = j + 1;
      return status ? 0 : 1;
    }
    if (stop && c == stop) {
      *next = j + 1;
      return 0;
    }
  }
  *next = rules.count;
  return status ? 1 : 0;
}

}  // namespace

/* ---- duplicates ---- */

int jobhdr_SkipDuplicateAttr(const DddNode *entry, JhTracker *t, DWORD modelFlags) {
  /* Nothing remembered and a full header: every entry is written. */
  if (!t->marked && !(t->reducedHeader & 1)) return 0;
  const std::u16string_view command = entry->text ? entry->text : u"";
  const std::u16string_view fixed = entry->text2 ? entry->text2 : u"";
  const bool jobattr = (modelFlags & kJhFlagJobattr) != 0;
  const WORD item = entry->w[0];
  WCHAR *field = t->lastCommand;
  std::u16string_view identity = command;
  bool inside = false; /* the key is looked for inside the remembered text */
  if (jobattr && !fixed.empty() && item) {
    field = t->lastAttribute;
    identity = fixed;
  } else if (jobattr && !fixed.empty() && !item && command == kJhJobattr) {
    const size_t eq = fixed.find(u'=');
    if (eq == std::u16string_view::npos) return 0;
    identity = fixed.substr(0, eq + 1);
    if (!identity.empty() && identity[0] == u'"') identity.remove_prefix(1);
    field = t->lastAttribute;
    inside = true;
  }
  const std::u16string_view remembered = field;
  const bool match = inside ? remembered.find(identity) != std::u16string_view::npos : remembered == identity;
  if (match && t->marked) return 1;
  if (!(t->reducedHeader & 1)) return 0;
  WORD flags = 0;
  if (ddd_GetVersionedField(entry, &flags) == kDddOk && (flags & 1)) return 0;
  const size_t n = identity.size() < size_t(kJhTrackerUnits) ? identity.size() : size_t(kJhTrackerUnits);
  memcpy(field, identity.data(), n * sizeof(WCHAR));
  field[n] = 0;
  t->marked = 1;
  return 1;
}

/* ---- comparison ---- */

INT32 jobhdr_CompareValues(WORD itemType, INT32 itemSize, const void *itemValue, BYTE code, WORD type,
                           const BYTE *values, WORD count, WORD elemSize) {
  if (type != itemType) return kJhErrRuleType;
  const bool equalityOnly = type == kTypeFlag || type == kTypeText;
  const int width = OrderedWidth(type);
  if (!equalityOnly && !width) return kJhErrValueType;
  if (equalityOnly && code != 1 && code != 2) return kJhErrEqualityOnly;
  if (!ValidCode(code)) return kJhErrCompareCode;
  if (!equalityOnly && (itemSize != width || elemSize != width)) return kJhErrItemSize;
  if (type == kTypeFlag && (itemSize != 4 || elemSize != 4)) return kJhErrItemSize;
  if (!values || count == 0) return code == 2 ? 1 : 0;
  std::u16string text;
  if (type == kTypeText) {
    const WCHAR *t = static_cast<const WCHAR *>(itemValue);
    for (INT32 i = 0; t && i * 2 + 1 < itemSize && t[i]; ++i) text += t[i];
  }
  const BYTE *itemBytes = static_cast<const BYTE *>(itemValue);
  for (WORD k = 0; k < count; ++k) {
    const BYTE *v = values + size_t(k) * elemSize;
    int ord;
    if (type == kTypeText) {
      ord = text == ValueText(v, elemSize) ? 0 : 1;
    } else if (type == kTypeFlag) {
      ord = (pl_get32(itemBytes) != 0) == (pl_get32(v) != 0) ? 0 : 1;
    } else {
      const INT64 a = OrderedValue(type, itemBytes), b = OrderedValue(type, v);
      ord = a < b ? -1 : (a > b ? 1 : 0);
    }
    if (code == 2) {
      if (ord == 0) return 0; /* equal to one: not different from all */
      continue;
    }
    if (Holds(code, ord)) return 1;
  }
  return code == 2 ? 1 : 0;
}

INT32 jh_CompareRule(const JobHeaderContext *c, WORD ddmid, BYTE code, WORD type, const BYTE *values, WORD count,
                     WORD elemSize) {
  JhItem it;
  if (INT32 rc = jh_ReadItem(c, ddmid, &it)) return rc;
  const void *item = it.type == kTypeText ? reinterpret_cast<const void *>(static_cast<ULONG_PTR>(it.value))
                                          : static_cast<const void *>(&it.value);
  return jobhdr_CompareValues(it.type, it.size, item, code, type, values, count, elemSize);
}

INT32 jobhdr_CompareItem(WORD ddmid, const JobHeaderContext *context, WORD type, const BYTE *bytes, WORD size) {
  const INT32 r = jh_CompareRule(context, ddmid, 1, type, bytes, 1, size);
  return r < 0 ? r : (r ? 0 : 1);
}

/* ---- rules ---- */

INT32 jobhdr_EvalRule(const DddNode *entry, const JobHeaderContext *context) {
  const DddArray &rules = entry->arr[0];
  if (rules.count == 0 || !rules.items) return 1;
  DWORD pos = 0;
  while (pos < rules.count) {
    const DddElement &rule = rules.items[pos];
    bool truth = false;
    if (rule.value.count != 0 && rule.value.type != 0) {
      /* The item is read before a value list is resolved (its read
       * errors come first); the comparison reads it itself. */
      JhItem probe;
      if (rule.value.type == kDddValueArrayRef)
        if (INT32 rc = jh_ReadItem(context, rule.a, &probe)) return rc;
      /* A value-list reference is resolved in a copy: the entry keeps
       * its own record for the next header. */
      DddElement copy = rule;
      if (rule.value.type == kDddValueArrayRef && ddd_ResolveValueArray(rule.file, &copy) != kDddOk)
        return kJhErrValueList;
      const BYTE *bytes = ddd_ValueBytes(&copy.value);
      const WORD count = bytes ? copy.value.count : 0;
      const WORD elem = rule.value.type == kDddValueArrayRef ? copy.value.elemSize : WORD(copy.value.length);
      INT32 r;
      if (count == 0) {
        r = rule.op == 1 ? 0 : (rule.op == 2 ? 1 : kJhErrValueList);
      } else {
        r = jh_CompareRule(context, rule.a, rule.op, copy.value.type, bytes, count, elem);
      }
      if (rule.value.type == kDddValueArrayRef) ddd_FreeValue(&copy.value);
      if (r < 0) return r;
      truth = r != 0;
    }
    bool result = truth;
    if (rule.connector == kConnNotAnd || rule.connector == kConnNotEnd) result = !result;
    int outcome = 0;
    DWORD next = pos + 1;
    switch (rule.connector) {
      case kConnAnd:
        if (!result) outcome = SkipForward(rules, pos, false, 0, &next);
        break;
      case kConnOr:
        if (result) outcome = SkipForward(rules, pos, true, kConnAnd, &next);
        break;
      case kConnTerm:
        if (result) return 1;
        break;
      case kConnEnd:
      case kConnNotEnd:
        return result ? 1 : 0;
      case kConnNotAnd:
        if (!result) next = TermEnd(rules, pos) + 1;
        break;
      default:
        return kJhErrConnector;
    }
    if (outcome) return outcome;
    pos = next;
  }
  return 0;
}

}  // namespace pdrv
