/*
 * defaults.cpp - the item handler table and the defaults engine.
 *
 * The handler table has one group per item range; its rows are every
 * item of the range that has a row, in DDMID order (group 3 starts with
 * 8201-8207).  The rows are derived once from the item table and never
 * change afterwards.  Built-in defaults and value checks are given by
 * one callback per kind of item; everything else takes the description
 * file's default and option list.
 */
#include "defaults.h"

#include <mutex>
#include <string.h>
#include <vector>

#include "config.h"
#include "dctx_papers.h"
#include "ddd_query.h"
#include "dme.h"
#include "datahelp.h"
#include "resfile.h"
#include "userstores.h"
#include "util.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "model.h"
#include "paper_table.h"
#include "rule_engine.h"
#include "settings_blocks.h"
#include "text_format.h"
#include "user32.h"
#include "vlist_finish.h"

namespace pdrv {
namespace {

/* Items with no row at all, as inclusive ranges. */
constexpr WORD kNoRow[][2] = {{20, 21},     {304, 304},   {309, 310},   {312, 319},   {329, 329},
                              {362, 372},   {442, 442},   {1295, 1295}, {5633, 5654}, {6190, 6219},
                              {6265, 6294}};
/* The groups: number, bounds, location. */
struct GroupDef {
  WORD number, first, last, location;
};
constexpr GroupDef kGroups[kHandlerGroupCount] = {
    {0, 4097, 4368, 2}, {1, 4609, 4640, 2}, {2, 5121, 5207, 2}, {3, 5633, 8214, 2},
    {4, 1, 25, 0},      {5, 257, 303, 0},   {6, 304, 351, 0},   {7, 352, 399, 0},
    {8, 400, 447, 0},   {9, 448, 471, 0},   {10, 1281, 1376, 0}, {11, 1793, 1887, 1}};
/* Group 3 opens with these. */
constexpr WORD kGroup3First = 8201, kGroup3FirstLast = 8207;

/* Text buffers of the built-in defaults, in bytes. */
constexpr INT32 kNameBuffer = 64;       /* items 1, 19, 259, 305, 358 */
constexpr INT32 kStampNameBuffer = 66;  /* item 298                   */
constexpr INT32 kPaperNameBuffer = 30;  /* items 5929-5948            */
constexpr int kDeviceNameUnits = 31;    /* units of the device name kept */
/* Paper of the user paper slots' default size (A4). */
constexpr WORD kSlotDefaultPaper = 9;
/* Room of the conflict message's resource text, in units. */
constexpr int kMessageRoom = 256;

int BuiltinCallback(DriverContext *context, WORD operation, WORD ddmid, void *argument);
int CheckCallback(DriverContext *context, WORD operation, WORD ddmid, void *argument);

constexpr FixedDefault kFixVersion = {1, kTypeUInt16, -1, kLayoutVersion};
constexpr FixedDefault kFixPdSize = {1, kTypeUInt16, -1, kPrinterDataSizeMark};
constexpr FixedDefault kFixByteZero = {1, kTypeByte, -1, 0};

constexpr VlistHandlerSpec kSpecVersion = {&kFixVersion, nullptr, 0xFF};
constexpr VlistHandlerSpec kSpecPdSize = {&kFixPdSize, nullptr, 0xFF};
constexpr VlistHandlerSpec kSpecByteZero = {&kFixByteZero, nullptr, 0};
constexpr VlistHandlerSpec kSpecBuiltin = {nullptr, BuiltinCallback, 0xFF};
constexpr VlistHandlerSpec kSpecCheckBoth = {nullptr, CheckCallback, kHandlerCheck | kHandlerCheck16};
constexpr VlistHandlerSpec kSpecCheck16 = {nullptr, CheckCallback, kHandlerCheck16};

bool HasRow(WORD ddmid) {
  for (const auto &r : kNoRow)
    if (ddmid >= r[0] && ddmid <= r[1]) return false;
  WORD stored = 0;
  ddm_FindItem(ddmid, &stored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return stored != 0;
}

const VlistHandlerSpec *SpecOf(WORD id) {
  switch (id) {
    case 3: case 257: case 1793: case 8204: return &kSpecVersion;
    case 8202: return &kSpecPdSize;
    case 439: case 463: return &kSpecByteZero;
    case 1: case 2: case 4: case 5: case 6: case 9: case 10: case 12: case 15: case 19: case 22:
    case 258: case 8203: case 259: case 298: case 305: case 357: case 358:
      return &kSpecBuiltin;
    case 7: case 11: case 13: case 17: case 18: case 23: return &kSpecCheckBoth;
    case 16: case 24: case 25: return &kSpecCheck16;
    default: break;
  }
  if (id >= 5889 && id <= 5948) return &kSpecBuiltin;
  return nullptr;
}

/* The table, derived once. */
struct Table {
  std::vector<VlistHandlerRow> rows[kHandlerGroupCount];
  HandlerGroup groups[kHandlerGroupCount + 1];
  Table() {
    for (int g = 0; g < kHandlerGroupCount; ++g) {
      const GroupDef &d = kGroups[g];
      auto add = [&](WORD id) {
        if (HasRow(id)) rows[g].push_back(VlistHandlerRow{id, 0, SpecOf(id)});
      };
      if (d.number == 3)
        for (WORD id = kGroup3First; id <= kGroup3FirstLast; ++id) add(id);
      for (DWORD id = d.first; id <= d.last; ++id)
        if (d.number != 3 || id < kGroup3First || id > kGroup3FirstLast) add(WORD(id));
      groups[g] = HandlerGroup{d.number, d.first, d.last, d.location, WORD(rows[g].size()), rows[g].data()};
    }
    groups[kHandlerGroupCount] = HandlerGroup{kHandlerGroupCount, 0, 0, 0, 0, nullptr};
  }
};

const Table &TheTable() {
  static const Table table;
  return table;
}

/* The item's shown type. */
WORD ShownType(WORD ddmid) {
  WORD stored = 0, iface = 0;
  ddm_FindItem(ddmid, &stored, &iface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return iface ? iface : stored;
}

/* A new zeroed text buffer of `bytes` holding at most its room of `text`. */
WCHAR *NewText(const WCHAR *text, INT32 bytes, int maxUnits) {
  auto *buf = (WCHAR *)GlobalAlloc(GPTR, size_t(bytes));
  if (!buf) return nullptr;
  const int room = bytes / 2 - 1;
  const int limit = maxUnits < room ? maxUnits : room;
  for (int i = 0; text && i < limit && text[i]; ++i) buf[i] = text[i];
  return buf;
}

BOOL SetNumber(DefaultArgs *a, WORD type, INT32 v) {
  a->type = type;
  a->value = 0;
  ddm_IntToValue(type, &a->value, v);
  a->size = ddm_GetValueSize(&a->value, type, -1);
  return TRUE;
}

BOOL SetText(DefaultArgs *a, const WCHAR *text, INT32 bytes, int maxUnits) {
  WCHAR *buf = NewText(text, bytes, maxUnits);
  if (!buf) return FALSE;
  a->type = kTypeText;
  a->value = (INT_PTR)buf;
  a->size = bytes;
  return TRUE;
}

/* The description file's default of an item as a 32-bit number. */
bool DddNumber(DriverContext *context, WORD ddmid, INT32 *out) {
  INT_PTR slot = 0;
  WORD type = 0;
  int error = 0;
  if (dctx_GetItemDefault(context, ddmid, &slot, &type, &error) != 1) return false;
  if (type == kTypeText) {
    dctx_FreeValue((void *)slot, type);
    return false;
  }
  *out = ddm_ValueToInt(type, &slot);
  return true;
}

/* The description file's default paper option of item 8. */
bool DefaultPaper(DriverContext *context, WORD code, DctxPaperOption *paper) {
  DctxPaperOption wanted{code, 0, 0, nullptr};
  int error = 0;
  return dctx_FindPaperOption(context, 8, kPaperByCode, &wanted, paper, &error) == 1;
}

/* Operation 1 of the built-in defaults. */
BOOL BuiltinDefault(DriverContext *context, WORD ddmid, DefaultArgs *a) {
  const WORD shown = ShownType(ddmid);
  if (ddmid >= 5889 && ddmid <= 5928) {
    DctxPaperOption a4{};
    if (!DefaultPaper(context, kSlotDefaultPaper, &a4)) return FALSE;
    dctx_FreePaperOption(&a4);
    return SetNumber(a, shown, ddmid < 5909 ? a4.width : a4.length);
  }
  if (ddmid >= 5929 && ddmid <= 5948) {
    WCHAR name[kPaperNameBuffer / 2] = {};
    util_GetCustomPaperName(ddmid - 5929, name, kPaperNameBuffer / 2);
    return SetText(a, name, kPaperNameBuffer, kPaperNameBuffer / 2 - 1);
  }
  switch (ddmid) {
    case 1: return SetText(a, a->deviceName, kNameBuffer, kDeviceNameUnits);
    case 2: return SetNumber(a, shown, kDevmodeSpecVersion);
    case 4: return SetNumber(a, shown, kPublicDevmodeSize);
    case 5: return SetNumber(a, shown, kDriverExtra);
    case 6: {
      DWORD fields = 0;
      return dctx_GetDevmodeFields(context, &fields, 1) == 1 && SetNumber(a, shown, INT32(fields));
    }
    case 9: case 10: {
      WORD w = 0, l = 0;
      int error = 0;
      if (dctx_GetDefaultPaperSize(context, 8, &w, &l, &error) != 1) return FALSE;
      return SetNumber(a, shown, ddmid == 9 ? l : w);
    }
    case 12: return SetNumber(a, kTypeInt16, 1);
    case 15: {
      INT32 v270 = 0, v345 = 0;
      const bool mono = DddNumber(context, 270, &v270) && DddNumber(context, 345, &v345) && v270 == 1 && v345 == 1;
      return SetNumber(a, shown, mono ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
    }
    case 19: {
      INT32 code = 0;
      if (!DddNumber(context, 8, &code)) return FALSE;
      DctxPaperOption paper{};
      if (!DefaultPaper(context, WORD(code), &paper)) return FALSE;
      const BOOL ok = SetText(a, paper.name, kNameBuffer, kNameBuffer / 2 - 1);
      dctx_FreePaperOption(&paper);
      return ok;
    }
    case 22: return SetNumber(a, kTypeUInt32, 1);
    case 258: case 8203: return SetNumber(a, shown, kLayoutRevision);
    case 259: {
      WORD kind = 0;
      void *name = nullptr;
      if (!context || ddd_FindItemNode(1, &context->primary, &context->chained, 259, nullptr, &kind, &name) != kDddOk)
        return FALSE;
      const BOOL ok = SetText(a, (const WCHAR *)name, kNameBuffer, kNameBuffer / 2 - 1);
      ddd_MemFree(name);
      return ok;
    }
    case 298: return SetText(a, u"", kStampNameBuffer, 0);
    case 305: return SetText(a, u"", kNameBuffer, 0);
    case 357: {
      auto *font = (LOGFONTW *)GlobalAlloc(GPTR, sizeof(LOGFONTW));
      if (!font) return FALSE;
      if (!store_LoadDefaultStampFont(font)) {
        GlobalFree(font);
        return FALSE;
      }
      a->type = kTypeLogFont;
      a->value = (INT_PTR)font;
      a->size = sizeof(LOGFONTW);
      return TRUE;
    }
    case 358: {
      LOGFONTW font{};
      if (!store_LoadDefaultStampFont(&font)) return FALSE;
      return SetText(a, font.lfFaceName, kNameBuffer, LF_FACESIZE - 1);
    }
    default: return FALSE;
  }
}

/* True when the DME section lets item 13 or 18 take any value: present,
 * item 5201 set and the field's merge setting 1. */
bool DmeTakesAny(DriverContext *context, WORD field, const CheckArgs *c) {
  if (!context || !dme_IsPresent((const DmeDefaults *)context->dme)) return false;
  WORD type = 0;
  INT32 size = 0;
  UINT64 v5201 = 0;
  if (ddm_GetItem(5201, c->devmode, c->printerData, &type, &size, &v5201) != kItemOk || v5201 == 0) return false;
  SHORT merge = 0;
  return dme_GetMergeSetting((const DmeDefaults *)context->dme, field, &merge) == 1 && merge == 1;
}

/* The item's value is one of the description file's options. */
int InOptionList(DriverContext *context, WORD ddmid, const void *value) {
  if (!context || !value) return 0;
  WORD kind = 0;
  void *node = nullptr;
  const WORD r = ddd_FindItemNode(1, &context->primary, &context->chained, ddmid, value, &kind, &node);
  if (node) {
    if (kind == 1) ddd_MemFree(node);
    else ddd_FreeNode(&node, -1);
  }
  return r == kDddOk ? 1 : 0;
}

/* True on Windows 9x 4.x and Windows NT 4. */
bool OldWindows() {
  WORD code = 0;
  return util_GetWindowsVersionCode(&code) == 1 && (code == 257 || code == 513);
}

/* Operations 2 and 16 of the built-in checks. */
int CheckValue(DriverContext *context, WORD operation, WORD ddmid, const CheckArgs *c) {
  if (!c || !c->value) return 0;
  const INT32 v = ddm_ValueToInt(c->type, c->value);
  const bool op2 = operation == kOpCheck;
  switch (ddmid) {
    case 2: return !op2 || v == kDevmodeSpecVersion;
    case 4: return !op2 || v == 220 || v == 212 || v == 1576;
    case 5: return !op2 || v == kDriverExtra || v == kDriverExtraWithTrailer;
    case 7: return v == DMORIENT_PORTRAIT || v == DMORIENT_LANDSCAPE;
    case 11: return v > 0;
    case 12: return op2 ? (v >= 1 && v <= INT32(dctx_GetCopyLimit(context))) : v > 0;
    case 13:
      if (DmeTakesAny(context, kDmeBin, c)) return 1;
      return op2 ? InOptionList(context, ddmid, c->value) : v > 0;
    case 15: return v == DMCOLOR_MONOCHROME || v == DMCOLOR_COLOR;
    case 16: return op2 ? InOptionList(context, ddmid, c->value) : (v >= 1 && v <= 3);
    case 17: return v >= 1 && v <= 4;
    case 18: return DmeTakesAny(context, kDmeCollate, c) || v == 0 || v == 1;
    case 22: case 23: return OldWindows() || (v >= 1 && v <= 4);
    case 24: case 25: return op2 ? InOptionList(context, ddmid, c->value) : 1;
    case 258: case 8203: return !op2 || v == kLayoutRevision;
    case 259: {
      if (!op2) return 1;
      WORD kind = 0;
      void *name = nullptr;
      if (!context || ddd_FindItemNode(1, &context->primary, &context->chained, 259, nullptr, &kind, &name) != kDddOk)
        return 0;
      const int same = c->type == kTypeText && lstrcmpW((const WCHAR *)c->value, (const WCHAR *)name) == 0;
      ddd_MemFree(name);
      return same;
    }
    default: return op2 ? InOptionList(context, ddmid, c->value) : 1;
  }
}

/* Item 12's own list: a range of three entries 1, the copy limit, 1. */
int CopiesList(DriverContext *context, WORD operation, void *argument) {
  auto *rec = (VlistEntryRecord *)argument;
  if (!rec) return 0;
  if (operation == kOpOwnList) {
    if (!rec->list) return 0;
    rec->list->controlKind = 4;
    rec->list->valueType = kTypeInt16;
    rec->list->count = 3;
    return 1;
  }
  if (rec->n < 0 || rec->n > 2) return 0;
  static thread_local SHORT value;
  value = SHORT(rec->n == 1 ? dctx_GetCopyLimit(context) : 1);
  rec->text = nullptr;
  rec->value = &value;
  rec->type = kTypeInt16;
  return 1;
}

int BuiltinCallback(DriverContext *context, WORD operation, WORD ddmid, void *argument) {
  switch (operation) {
    case kOpDefault: return argument && BuiltinDefault(context, ddmid, (DefaultArgs *)argument) ? 1 : 0;
    case kOpCheck: case kOpCheckAny: return CheckValue(context, operation, ddmid, (const CheckArgs *)argument);
    case kOpOwnList: case kOpEntry:
      if (ddmid == 12) return CopiesList(context, operation, argument);
      if (ddmid == 298) return vlist_StampNameEntries(context, operation, ddmid, argument);
      if (ddmid == 305) return vlist_StringArrayEntries(context, operation, ddmid, argument);
      return 0;
    default: return 0;
  }
}

int CheckCallback(DriverContext *context, WORD operation, WORD ddmid, void *argument) {
  if (operation != kOpCheck && operation != kOpCheckAny) return 0;
  return CheckValue(context, operation, ddmid, (const CheckArgs *)argument);
}

}  // namespace

const HandlerGroup *devm_FindHandlerGroup(WORD number) {
  for (const HandlerGroup *g = TheTable().groups; g->number != kHandlerGroupCount; ++g)
    if (g->number == number) return g;
  return nullptr;
}

const VlistHandlerRow *devm_FindItemHandler(WORD ddmid) {
  for (const HandlerGroup &g : TheTable().groups) {
    if (g.number == kHandlerGroupCount) break;
    if (ddmid < g.first || ddmid > g.last) continue;
    for (WORD i = 0; i < g.count; ++i)
      if (g.rows[i].ddmid == ddmid) return &g.rows[i];
    return nullptr;
  }
  return nullptr;
}

BOOL ddm_SetItemValue(WORD ddmid, DEVMODEW *settings, BYTE *printerData, INT32 size, WORD type, const void *value) {
  if (!value) return FALSE;
  if (size == -1) size = type == kTypeLogFont ? INT32(sizeof(LOGFONTW)) : ddm_GetValueSize(value, type, -1);
  const void *arg = value;
  if (type == kTypeText || type == kTypeLogFont) arg = &value;
  return ddm_SetItem(ddmid, settings, printerData, type, size, arg) == kItemOk;
}

int devm_ComputeDefault(DriverContext *context, const BYTE *printerData, const WCHAR *deviceName,
                        const VlistHandlerRow *row, INT_PTR *value, WORD *type, INT32 *size, int *status) {
  if (status) *status = kDefaultFailed;
  if (!row || !value || !type || !size || !status) return 0;
  const VlistHandlerSpec *spec = row->spec;
  INT_PTR v = 0;
  WORD t = 0;
  INT32 s = 0;
  int st = kDefaultFailed;
  if (spec && (spec->flags & kHandlerDefault)) {
    const auto *fixed = (const FixedDefault *)spec->fixedDefault;
    if (fixed && (fixed->flags & 1)) {
      t = fixed->type;
      if (t == kTypeText) {
        const INT32 length = fixed->length < 0 ? 0 : fixed->length;
        WCHAR *buf = NewText((const WCHAR *)fixed->value, length * 2 + 2, length);
        if (!buf) st = kDefaultNoMemory;
        else v = (INT_PTR)buf, s = length * 2 + 2, st = kDefaultOk;
      } else {
        ddm_IntToValue(t, &v, fixed->value);
        s = fixed->length < 0 ? ddm_GetValueSize(&v, t, -1) : fixed->length;
        st = kDefaultOk;
      }
    } else if (spec->callback) {
      DefaultArgs a{printerData, deviceName, 0, 0, 0};
      if (spec->callback(context, kOpDefault, row->ddmid, &a)) v = a.value, t = a.type, s = a.size, st = kDefaultOk;
    }
  } else {
    int error = 0;
    if (dctx_GetItemDefault(context, row->ddmid, &v, &t, &error) == 1) {
      /* A number is written in the item's own type, whatever type the
       * description file stored it in. */
      const WORD shown = ShownType(row->ddmid);
      if (t != kTypeText && shown && shown != kTypeText && shown != kTypeLogFont && shown != t) {
        const INT32 n = ddm_ValueToInt(t, &v);
        v = 0;
        ddm_IntToValue(shown, &v, n);
        t = shown;
      }
      s = ddm_GetValueSize(t == kTypeText ? (const void *)v : &v, t, -1);
      st = kDefaultOk;
    } else {
      st = error == kDctxNotFound ? kDefaultNone : error == kDctxNoMemory ? kDefaultNoMemory : kDefaultFailed;
    }
  }
  /* Special1's default or enforced value replaces a number. */
  const auto *special = context ? (const SpecialSettings *)context->special : nullptr;
  const WORD numType = st == kDefaultOk ? t : ShownType(row->ddmid);
  if (special && numType != kTypeText && numType != kTypeLogFont && (st == kDefaultOk || st == kDefaultNone)) {
    INT_PTR sv = 0;
    if (cfg_GetSpecialValueName(row->ddmid, special, &sv, numType)) {
      v = sv, t = numType, s = ddm_GetValueSize(&sv, numType, -1), st = kDefaultOk;
    }
  }
  *status = st;
  if (st != kDefaultOk) return 0;
  *value = v, *type = t, *size = s;
  return 1;
}

int devm_FreeDefaultValue(const VlistHandlerRow *row, INT_PTR value, WORD type) {
  if (type != kTypeText && type != kTypeLogFont) return 1;
  if (!value) return 1;
  const VlistHandlerSpec *spec = row ? row->spec : nullptr;
  if (spec && (spec->flags & kHandlerDefault)) return GlobalFree((HGLOBAL)value) == nullptr;
  return dctx_FreeValue((void *)value, type);
}

int devm_BuildDefaults(DriverContext *context, DEVMODEW *settings, BYTE *printerData, const WCHAR *deviceName) {
  if (settings) memset(settings, 0, kSettingsBlockSize);
  if (printerData) memset(printerData, 0, kPrinterDataBlockSize);
  int result = 1;
  for (WORD n = 0; n < kHandlerGroupCount; ++n) {
    const HandlerGroup *g = devm_FindHandlerGroup(n);
    if (!g) return 0;
    if ((g->location == 2 && !printerData) || (g->location != 2 && !settings)) continue;
    for (WORD i = 0; i < g->count; ++i) {
      const VlistHandlerRow *row = &g->rows[i];
      INT_PTR v = 0;
      WORD t = 0;
      INT32 s = 0;
      int status = 0;
      if (!devm_ComputeDefault(context, printerData, deviceName, row, &v, &t, &s, &status)) {
        if (status == kDefaultNone) {
          result = 1;
          continue;
        }
        result = 0;
        break;
      }
      const void *p = (t == kTypeText || t == kTypeLogFont) ? (const void *)v : &v;
      const BOOL written = ddm_SetItemValue(row->ddmid, settings, printerData, s, t, p);
      const int freed = devm_FreeDefaultValue(row, v, t);
      result = written && freed ? 1 : 0;
      if (!result) break;
    }
  }
  return result;
}

int devm_GetItemDefault(DriverContext *context, WORD ddmid, WORD *type, INT32 *size, INT_PTR *value) {
  const VlistHandlerRow *row = devm_FindItemHandler(ddmid);
  if (!row) return -1;
  int status = 0;
  if (devm_ComputeDefault(context, nullptr, nullptr, row, value, type, size, &status)) return 1;
  return status == kDefaultNone ? 2 : -1;
}

int devm_FreeItemDefault(WORD ddmid, INT_PTR value, WORD type) {
  return devm_FreeDefaultValue(devm_FindItemHandler(ddmid), value, type);
}

int devm_ResetItemToDefault(DriverContext *context, DEVMODEW *settings, WORD ddmid, BYTE *printerData) {
  const VlistHandlerRow *row = devm_FindItemHandler(ddmid);
  if (!row) return 1;
  INT_PTR v = 0;
  WORD t = 0;
  INT32 s = 0;
  int status = 0;
  if (!devm_ComputeDefault(context, printerData, nullptr, row, &v, &t, &s, &status))
    return status == kDefaultNone ? 1 : 0;
  const void *p = (t == kTypeText || t == kTypeLogFont) ? (const void *)v : &v;
  const BOOL written = ddm_SetItemValue(ddmid, settings, printerData, s, t, p);
  devm_FreeDefaultValue(row, v, t);
  return written ? 1 : 0;
}

int devm_CheckItemValue(DriverContext *context, WORD ddmid, DEVMODEW *devmode, BYTE *printerData, int operation) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 slot = 0;
  if (ddm_GetItem(ddmid, devmode, printerData, &type, &size, &slot) != kItemOk) return 0;
  const VlistHandlerRow *row = devm_FindItemHandler(ddmid);
  if (!row) return 0;
  const void *value = (type == kTypeText || type == kTypeLogFont) ? (const void *)(ULONG_PTR)slot : &slot;
  const VlistHandlerSpec *spec = row->spec;
  if (!spec || !spec->callback || (operation == kOpCheck && !(spec->flags & kHandlerCheck)))
    return InOptionList(context, ddmid, value);
  CheckArgs c{value, type, devmode, printerData};
  return spec->callback(context, WORD(operation), ddmid, &c) ? 1 : 0;
}

namespace {

/* Item 298: the stamp names. */
constexpr WORD kItemStampName = 298;
/* Header entries of the description file: the per-user and machine roots. */
constexpr WORD kUserRootEntry = 33, kMachineRootEntry = 30;

/* The names of a double-NUL list whose buffer ends in two zeros past
 * what it was given (so the walk never leaves it). */
WORD CountNames(const WCHAR *names) {
  WORD n = 0;
  for (const WCHAR *s = names; s && *s; s += lstrlenW(s) + 1) ++n;
  return n;
}

/* The stamp names of the printer's user as a new double-NUL list
 * (GlobalAlloc'd) with `arg` describing it; false when they cannot be
 * listed. */
bool ListStampNames(HANDLE printer, DriverContext *context, WCHAR **names, VlistArgument *arg) {
  if (!printer || !context) return false;
  WCHAR *root = nullptr, *machineRoot = nullptr;
  bool ok = ddd_ReadHeaderString(&context->primary, kUserRootEntry, 0, &root) == kDddOk && root &&
            ddd_ReadHeaderString(&context->primary, kMachineRootEntry, 0, &machineRoot) == kDddOk && machineRoot;
  DWORD count = 0, bytes = 0;
  WCHAR *buffer = nullptr;
  if (ok) {
    store_ListStampNames(printer, root, machineRoot, nullptr, &count, &bytes);
    ok = bytes >= 2 * sizeof(WCHAR) && (buffer = (WCHAR *)GlobalAlloc(GPTR, bytes + 2 * sizeof(WCHAR))) != nullptr;
  }
  if (ok) {
    DWORD got = bytes;
    const WORD r = store_ListStampNames(printer, root, machineRoot, buffer, &count, &got);
    ok = r == 1 || r == 9;
  }
  ddd_MemFree(root);
  ddd_MemFree(machineRoot);
  if (!ok) {
    if (buffer) GlobalFree(buffer);
    return false;
  }
  *names = buffer;
  *arg = VlistArgument{CountNames(buffer), buffer};
  return true;
}

}  // namespace

ValueList *vlist_NewHeader(HANDLE printer, DriverContext *context, WORD ddmid, HMODULE module, DWORD flags,
                           const DEVMODEW *settings, const BYTE *printerData, const VlistHandlerRow **row,
                           WCHAR **stampNames) {
  (void)flags, (void)settings, (void)printerData;
  if (row) *row = nullptr;
  if (stampNames) *stampNames = nullptr;
  const VlistHandlerRow *r = devm_FindItemHandler(ddmid);
  if (!r) return nullptr;
  /* Item 298 lists the stamp names of the per-user store. */
  WCHAR *names = nullptr;
  VlistArgument stamps{0, nullptr};
  if (ddmid == kItemStampName) {
    if (!stampNames || !ListStampNames(printer, context, &names, &stamps)) return nullptr;
  }
  ValueList *list = vlist_New();
  VlistEntryRecord record{module, list, nullptr, 0, nullptr, nullptr, 0};
  if (!list || vlist_FillHeader(context, ddmid, names ? &stamps : nullptr, list, r, nullptr, &record) != 1) {
    vlist_Free(list);
    if (names) GlobalFree(names);
    return nullptr;
  }
  if (row) *row = r;
  if (stampNames) *stampNames = names;
  return list;
}

namespace {

/* A GlobalAlloc'd copy of a text (null for null). */
WCHAR *CopyText(const WCHAR *text) {
  if (!text) return nullptr;
  const int n = lstrlenW(text);
  auto *out = (WCHAR *)GlobalAlloc(GPTR, size_t(n + 1) * sizeof(WCHAR));
  if (out) memcpy(out, text, size_t(n) * sizeof(WCHAR));
  return out;
}

/* Fills entry n from a value and text in the list's type. */
bool FillEntry(ValueList *list, INT32 n, const void *value, WORD type, const WCHAR *text) {
  ValueListEntry *e = vlist_GetEntryAt(list, n);
  if (!e) return false;
  if (text && !(e->text = CopyText(text))) return false;
  if (list->controlKind == 6 && n == 2) return true;
  if (!value) return true;
  /* The list's type also tells vlist_Free that text values are owned. */
  if (!list->valueType) list->valueType = type;
  if (type == kTypeText) {
    WCHAR *copy = CopyText((const WCHAR *)value);
    if (!copy) return false;
    e->value = (INT_PTR)copy;
    return true;
  }
  return ddm_IntToValue(type, &e->value, ddm_ValueToInt(type, value)) == 1;
}

/* An option's picture as entry n's icon and palette.  A picture the icon
 * cannot be made of leaves the entry without one (a palette made for it
 * is still the entry's). */
void SetPicture(HMODULE module, ValueList *list, INT32 n, const DddBlob *picture) {
  ValueListEntry *e = vlist_GetEntryAt(list, n);
  if (!e) return;
  HICON icon = nullptr;
  HPALETTE palette = nullptr;
  vlist_CreateIconFromDib(module, picture->data, picture->size ? picture->size : picture->length, &icon, &palette);
  e->icon = icon;
  e->palette = palette;
}

/* The paper lists finished after their entries: items 8 and 1883 without
 * a paper table, 1824, 262, and the trays' 6145-6159 and 6220-6234. */
bool IsPaperList(WORD ddmid, DriverContext *context) {
  if (ddmid == 8 || ddmid == 1883) return !fdb_IsLoaded(context);
  return ddmid == 1824 || ddmid == 262 || (ddmid >= 6145 && ddmid <= 6159) || (ddmid >= 6220 && ddmid <= 6234);
}

}  // namespace

ValueList *vlist_Build(HANDLE printer, DriverContext *context, WORD ddmid, HMODULE module, DWORD flags,
                       const VlistUnits *units, const DEVMODEW *settings, const BYTE *printerData,
                       const void *extra) {
  (void)extra;
  const VlistHandlerRow *row = nullptr;
  WCHAR *names = nullptr;
  ValueList *list = vlist_NewHeader(printer, context, ddmid, module, flags, settings, printerData, &row, &names);
  if (!list || !row) {
    vlist_Free(list);
    if (names) GlobalFree(names);
    return nullptr;
  }
  /* The stamp names stay while the entries are filled from them. */
  const VlistArgument stamps{CountNames(names), names};
  bool ok = list->count <= 0 || vlist_SetEntryCount(list, list->count) == 1;
  const VlistHandlerSpec *spec = row->spec;
  for (INT32 n = 0; ok && n < list->count; ++n) {
    if (spec && spec->callback && (spec->flags & kHandlerEntries)) {
      VlistEntryRecord record{module, list, names ? &stamps : nullptr, n, nullptr, nullptr, 0};
      ok = spec->callback(context, kOpEntry, ddmid, &record) == 1 &&
           FillEntry(list, n, record.value, record.type, record.text);
      continue;
    }
    DddOptionInfo *option = nullptr;
    int error = 0;
    if (dctx_GetItemOption(context, ddmid, WORD(n + 1), &option, &error) != 1) {
      ok = false;
      break;
    }
    const void *value = nullptr;
    const WCHAR *text = nullptr;
    WORD type = 0;
    const DddBlob *picture = nullptr;
    ok = dctx_GetOptionFields(option, &value, &text, &type, &picture) == 1 && FillEntry(list, n, value, type, text);
    if (ok && picture && picture->data) SetPicture(module, list, n, picture);
    dctx_FreeOption(option);
  }
  if (names) GlobalFree(names);
  if (ok && IsPaperList(ddmid, context)) {
    if (ddmid == 8 || ddmid == 1883 || ddmid == 1824)
      ok = vlist_SetCustomPaperText(module, list, settings, printerData, units) == 1;
    ok = ok && vlist_SetSlotPaperTexts(module, list, settings, printerData, units) == 1 &&
         vlist_SetTrayCustomPaperText(module, list->valueType, list, settings, printerData, units) == 1;
  }
  if (!ok) {
    vlist_Free(list);
    return nullptr;
  }
  return list;
}

int devm_ApplyDefaultsWithRules(HMODULE module, HANDLE printer, DriverContext *context, DEVMODEW *settings,
                                BYTE *printerData, WORD **changed, HWND window, ConflictEntry *table,
                                WORD *lastConflict) {
  if (changed) *changed = nullptr;
  if (!table || !lastConflict || !settings || !printerData) return kApplyFailed;
  for (int i = 0; i < kConflictTableRows; ++i) table[i].flag = 0;
  RuleResult *result = rule_NewResult();
  if (!result) return kApplyFailed;
  int answer = kApplyDone;
  for (WORD n = 0; n < kHandlerGroupCount && answer == kApplyDone; ++n) {
    const HandlerGroup *g = devm_FindHandlerGroup(n);
    if (!g) {
      answer = kApplyFailed;
      break;
    }
    for (WORD i = 0; i < g->count && answer == kApplyDone; ++i) {
      const WORD c = g->rows[i].ddmid;
      const VlistHandlerRow *row = nullptr;
      WCHAR *names = nullptr;
      ValueList *header = vlist_NewHeader(printer, context, c, module, 0, settings, printerData, &row, &names);
      if (!header) continue;
      const WORD kind = header->controlKind;
      vlist_Free(header);
      if (names) GlobalFree(names);
      WORD type = 0;
      INT32 size = 0;
      UINT64 slot = 0;
      if (ddm_GetItem(c, settings, printerData, &type, &size, &slot) != kItemOk || kind == 0) {
        answer = kApplyFailed;
        break;
      }
      if (kind == 4 || kind == 6) continue;
      rule_ResetResult(result);
      WORD *list = nullptr;
      const void *value = type == kTypeText ? (const void *)&slot : (const void *)&slot;
      if (rule_ChangeItem(kModeDefaults, printer, context, settings, printerData, nullptr, c, type, value, result,
                          &list, 0) != kRuleDone) {
        if (list) GlobalFree(list);
        answer = kApplyFailed;
        break;
      }
      const WORD k = result->kind;
      if (k == 0 || k == 4 || k == 9) {
        if (list) GlobalFree(list);
        continue;
      }
      int at = -1;
      for (int e = 0; e < kConflictTableRows; ++e)
        if (table[e].ddmid == c) at = e;
      if (at >= 0) {
        table[at].flag = 1;
        if (list) GlobalFree(list);
        continue;
      }
      if (c == *lastConflict) {
        int free = -1;
        for (int e = 0; e < kConflictTableRows && free < 0; ++e)
          if (table[e].ddmid == 0) free = e;
        if (free < 0) {
          if (list) GlobalFree(list);
          answer = kApplyFailed;
          break;
        }
        table[free].ddmid = c;
        table[free].flag = 1;
      }
      *lastConflict = c;
      if (changed) *changed = list;
      else if (list) GlobalFree(list);
      answer = kApplyConflict;
    }
  }
  rule_FreeResult(result);
  if (answer != kApplyDone) return answer;
  for (int e = 0; e < kConflictTableRows; ++e) {
    if (!table[e].flag) continue;
    WCHAR text[kMessageRoom] = {}, message[kMessageRoom + 32] = {};
    txt_LoadString(module, kIdsDefaultConflict, text, kMessageRoom);
    wsprintfW(message, u"DDMID = 0x%0x%s", unsigned(table[e].ddmid), text);
    util_MessageBox(window, message, u"Default Set Err", MB_ICONERROR);
    return kApplyFailed;
  }
  return kApplyDone;
}

}  // namespace pdrv
