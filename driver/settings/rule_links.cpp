/*
 * rule_links.cpp - the built-in links between settings items that no
 * rule node of the description file expresses.
 */
#include <atomic>

#include "driver_context.h"
#include "item_access.h"
#include "rule_checks.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

// Null until rule_SetLinkServices binds a table. Users load the pointer once and keep that copy,
// so the null test and the call that follows it see the same table even if another is bound
// meanwhile.
std::atomic<const RuleLinkServices *> g_services{nullptr}; /* bound driver-core services */

/* Stamp command identifiers outside every item range. */
constexpr WORD kStampAdd = 36865;
constexpr WORD kStampEdit = 36866;
constexpr WORD kStampDelete = 36867;
/* Stamps that fill the store. */
constexpr int kStampLimit = 32;

// Answers -1 when no table or no function is bound, which keeps "cannot tell" apart from the 0 of
// a system that is not modern.
int IsModern() {
  const RuleLinkServices *s = g_services.load();
  return s && s->isModernWindows ? s->isModernWindows() : -1;
}

/* Reads an item's number; false when it cannot be read. */
bool Number(const RuleContext *rc, WORD ddmid, UINT32 *out) { return rule_ReadNumber(rc, nullptr, ddmid, out); }

/* Reads the stamp name (item 297): *empty set; false when unreadable. */
bool StampName(const RuleContext *rc, const WCHAR **name, bool *empty) {
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR slot = 0;
  // The slot is read as a text pointer only once the type has proved to be 6. A null pointer and a
  // zero-length text both count as empty, which is a successful read.
  if (ddm_GetItem(297, rc->settings, rc->printerData, &type, &size, &slot) != 0 || type != 6) return false;
  *name = (const WCHAR *)slot;
  *empty = !*name || !(*name)[0];
  return true;
}

}  // namespace

const RuleLinkServices *rule_GetLinkServices(void) { return g_services.load(); }

const RuleLinkServices *rule_SetLinkServices(const RuleLinkServices *services) {
  // The exchange hands back the table bound before, so a caller can restore it later. Nothing here
  // copies or frees a table, so it must outlive its binding.
  return g_services.exchange(services);
}

BOOL rule_IsJobMonitorEnabled(DriverContext *context) {
  union {
    DWORD number;  /* a numeric default          */
    WCHAR *text;   /* a text default (released)  */
  } value{};
  WORD type = 0;
  int error = 0;
  bool byDefault =
      context && dctx_GetItemDefault(context, 8201, &value, &type, &error) && type == 1 && value.number != 0;
  // Tests the type rather than byDefault: a text default makes byDefault false but still has to be
  // released. With a null context the type stays 0 and nothing is freed.
  if (type == 6) dctx_FreeValue(value.text, type);
  const RuleLinkServices *s = g_services.load();
  /* The availability check runs even when the default decides. */
  bool available = s && s->isJobMonitorAvailable && s->isJobMonitorAvailable() != 0;
  return byDefault && available;
}

WORD rule_AddDependentItems(WORD ddmid, RuleResult *result) {
  if (!result) return kRuleError;
  WORD deps[2] = {0, 0};
  // The range test relies on the three stamp commands having consecutive numbers, 36865 to 36867.
  if (ddmid == 1286 || (ddmid >= kStampAdd && ddmid <= kStampDelete)) {
    deps[0] = 296;
    deps[1] = 297;
  } else if (ddmid == 1333) {
    deps[0] = 1321;
  } else if (ddmid == 5163) {
    deps[0] = 5186;
  }
  auto &inv = result->itemsInvolved;
  for (WORD d : deps) {
    if (!d) break;
    WORD r = rule_AddIdToList(d, kRoomInvolved, &inv.ids, &inv.count);
    // An id added before the failing one stays in the list.
    if (r != kRuleDone) return r;
  }
  return kRuleDone;
}

// The first switch only proves that a partner can be read; the second picks a kind and up to two
// linked ids. Early returns leave the result untouched. A case that breaks with kind 0 still
// counts as handled and goes on to the lists, unlike kRuleNotApplicable.
WORD rule_GetLinkedItems(HANDLE printer, const RuleContext *rc, const ItemChange *change,
                         const RuleResult *previous, RuleResult *result, WORD **changedList, WORD *changedCount) {
  if (!rc || !change || !result || !previous) return kRuleError;
  if (changedList && !changedCount) return kRuleError;
  const WORD id = change->ddmid;
  const bool given = change->value != nullptr;
  const RuleLinkServices *svc = g_services.load();
  UINT32 v = 0;
  /* Items read for their partners only; they have no link of their own. */
  switch (id) {
    case 298: {
      const WCHAR *n;
      bool e;
      return Number(rc, 321, &v) && StampName(rc, &n, &e) ? kRuleNotApplicable : kRuleError;
    }
    case 301: return Number(rc, 300, &v) ? kRuleNotApplicable : kRuleError;
    case 303: return Number(rc, 1288, &v) ? kRuleNotApplicable : kRuleError;
    case 1321: return Number(rc, 1333, &v) ? kRuleNotApplicable : kRuleError;
    default: break;
  }
  WORD kind = 0;
  WORD linked[2] = {0, 0};
  switch (id) {
    case 8: {
      const WCHAR *n;
      bool empty;
      if (!StampName(rc, &n, &empty)) return kRuleError;
      UINT32 paper = given ? ddm_ValueToUInt(change->type, change->value) : 0;
      // With a stamp name set, paper 308 gives kind 3 and links 297; paper 311 leaves kind 0.
      if (given && !empty && paper >= 307 && paper <= 310) {
        kind = 3;
        linked[0] = 297;
      }
      break;
    }
    case 293:
      // A value of another type is let in on purpose so that the next line can refuse it. Type 3
      // with a value other than 3 skips the block and keeps kind 0.
      if (given && (change->type != 3 ? true : ddm_ValueToUInt(3, change->value) == 3)) {
        if (change->type != 3) return kRuleError;
        int modern = IsModern();
        if (modern < 0) return kRuleError;
        if (modern == 0) kind = 1;
      }
      break;
    case 321: {
      const WCHAR *n;
      bool empty;
      if (!StampName(rc, &n, &empty)) return kRuleError;
      if (given && !empty && ddm_ValueToUInt(change->type, change->value) == 1) {
        kind = 3;
        linked[0] = 297;
      }
      break;
    }
    case 1284: kind = 6; break;
    case 1286:
    case kStampEdit:
    case kStampDelete: {
      const WCHAR *n;
      bool empty;
      if (!Number(rc, 321, &v) || !StampName(rc, &n, &empty)) return kRuleError;
      bool conflict = !given && (v == 1 || empty);
      // Deleting also needs the named stamp to be found in the store. Without a findStamp service
      // it counts as not found, hence as a conflict.
      if (!conflict && !given && id == kStampDelete)
        conflict = !(svc && svc->findStamp && svc->findStamp(n) == 1);
      if (conflict) {
        kind = 1;
        linked[0] = 296;
        linked[1] = 297;
      }
      break;
    }
    case kStampAdd: {
      if (!Number(rc, 321, &v)) return kRuleError;
      int stored = 0;
      if (!(svc && svc->countStamps && svc->countStamps(&stored) == 1)) return kRuleError;
      // Tested before the limit, so it wins when both hold. Otherwise 31 stored stamps leave kind
      // 0 and 32 give kind 8.
      if (!given && v == 1) {
        kind = 1;
        linked[0] = 296;
      } else if (stored >= kStampLimit) {
        kind = 8;
        linked[0] = 297;
      }
      break;
    }
    case 1333: {
      if (given) {
        UINT32 other = 0;
        if (!Number(rc, 1321, &other)) return kRuleError;
        // The job monitor is asked last, only when both partners are nonzero.
        if (ddm_ValueToUInt(change->type, change->value) != 0 && other != 0 && rule_IsJobMonitorEnabled(rc->context)) {
          kind = 3;
          linked[0] = 1321;
          break;
        }
        return kRuleNotApplicable;
      }
      WORD special = 0;
      if (svc && svc->special334 && svc->special334(rc->context, &special) == 1 && special != 0) {
        kind = 15;
        linked[0] = 334;
        break;
      }
      return kRuleNotApplicable;
    }
    // Handled with kind 0 and no links, where the default would answer kRuleNotApplicable.
    case 5138: break;
    case 5163:
    case 5186: {
      if (!svc || !svc->isComServerAvailable) return kRuleError;
      int available = svc->isComServerAvailable(printer);
      if (available < 0) return kRuleError;
      if (id == 5163) {
        UINT32 flag = 0;
        if (!Number(rc, 5186, &flag)) return kRuleError;
        if (given || flag == 0 || !available) return kRuleNotApplicable;
        kind = 1;
        linked[0] = 5186;
      } else {
        if (given || available) return kRuleNotApplicable;
        kind = 6;
      }
      break;
    }
    default:
      return kRuleNotApplicable;
  }
  // Set before the lists grow, so a failed append returns its error with the kind already stored.
  result->kind = kind;
  if (changedList) {
    for (WORD l : linked) {
      if (!l) break;
      WORD r = rule_AddIdToList(l, kRoomChanged, changedList, changedCount);
      if (r != kRuleDone) return r;
    }
  }
  return rule_AddDependentItems(id, result);
}

}  // namespace pdrv
