/*
 * config.cpp - configuration files (config.h): reading primitives over
 * the profile API, the Special1 tables, reader, lookups and applying.
 */
#include "config.h"

#include <string.h>

#include <vector>

#include "kernel32.h"
#include "pl/le.h"
#include "log.h"
#include "util.h"

namespace pdrv {
namespace {

/* A Special1 key: a name used in the file and its item. */
struct KeyRow {
  const WCHAR *name; /* at most 32 characters */
  WORD ddmid;        /* the item              */
};
constexpr KeyRow kKeys[] = {
    {u"Special1", 5153},
    {u"ColorMode", 270},
    {u"JobType", 334},
    {u"duplex", 16},
    {u"banner", 332},
    {u"staple", 320},
    {u"punch", 341},
    {u"fonttype", 1335},
    {u"font_subst", 292},
    {u"AccountMode", 5163},
    {u"popup_admin", 5164},
    {u"popup_user", 5165},
    {u"Option_HiCapacityTray", 4097},
    {u"Option_SideTray", 4108},
    {u"Option_FoldedPaperTray", 4121},
    {u"Option_BookletTray", 4122},
    {u"Option_Interposer", 4110},
    {u"Punch_Hole", 4363},
    {u"Option_Duplex", 4103},
    {u"Option_OCT", 4098},
    {u"Option_HardDisk", 4099},
    {u"Option_MemorySelect", 4355},
    {u"Option_FaxKit", 4125},
    {u"Paper_Setting", 4356},
    {u"Paper_Switch_8K16K", 4358},
    {u"Option_Glossy", 4127},
    {u"Option_Exit2", 4126},
    {u"Option_PBExp", 4113},
    {u"Option_InTray", 4357},
    {u"Option_Finisher", 4359},
};
static_assert(sizeof kKeys / sizeof kKeys[0] == 30, "30 keys");

/* An item a switch turns on. */
struct SwitchItem {
  WORD ddmid;  /* the item  */
  INT32 value; /* its value */
  WORD flags;  /* its flags */
};
constexpr SwitchItem kSpecial1Items[] = {{5153, 1, 0x12}, {0, 0, 0}};
constexpr SwitchItem kMonoItems[] = {{270, 1, 0x0A}, {4129, 0, 0x02}, {0, 0, 0}};
constexpr SwitchItem kSecureItems[] = {{334, 1, 0x0A}, {4099, 1, 0x02}, {0, 0, 0}};

struct SwitchRowDef {
  const WCHAR *name;        /* switch name                   */
  WORD id;                  /* switch id                     */
  const SwitchItem *items;  /* items it turns on, or null    */
};
constexpr SwitchRowDef kSwitches[] = {
    {u"USE_SPECIAL1", 0, kSpecial1Items},
    {u"MONOCOLOR_PRINT", 1, kMonoItems},
    {u"SECURE_PRINT", 2, kSecureItems},
    {u"LOG", 999, nullptr},
};

struct ValueWord {
  const WCHAR *word; /* at most 33 characters */
  INT32 value;       /* its value             */
};
constexpr ValueWord kWords[] = {
    {u"on", 1},           {u"off", 0},           {u"true", 1},           {u"false", 0},
    {u"auto_color", 0},   {u"gray", 1},          {u"color", 2},          {u"hide", 0},
    {u"dimout", 1},       {u"show", 2},          {u"normal_print", 0},   {u"secure_print", 1},
    {u"sample_print", 2}, {u"box_print", 3},     {u"delay_print", 4},    {u"hole2", 0},
    {u"hole3", 1},        {u"ab13in_series", 0}, {u"ab_series", 1},      {u"ab8k16k_series", 2},
    {u"ab13in14in_series", 3}, {u"inch_series", 4}, {u"trad", 0},        {u"simp", 1},
    {u"option0", 0},      {u"option1", 1},       {u"option2", 2},        {u"option3", 3},
    {u"option4", 4},      {u"option5", 5},       {u"option6", 6},        {u"option7", 7},
    {u"option8", 8},      {u"option9", 9},       {u"LightFinisher", 1},  {u"FinisherA", 10},
    {u"FinisherB", 2},    {u"FinisherC", 3},     {u"FinisherD", 4},
};
static_assert(sizeof kWords / sizeof kWords[0] == 39, "39 value words");

/* A value map: configuration values 0..last as they are, plus pairs. */
struct ValueMap {
  WORD ddmid;                 /* the item                                    */
  INT32 identityLast;         /* 0..identityLast map to themselves (-1 none)  */
  INT32 pairs[4][2];          /* further {from, to} pairs ({-1, -1} unused)   */
};
constexpr ValueMap kMaps[] = {
    {5153, 1, {{-1, -1}}}, {4129, 1, {{-1, -1}}}, {1335, 1, {{-1, -1}}}, {5163, 1, {{-1, -1}}},
    {5164, 1, {{-1, -1}}}, {5165, 1, {{-1, -1}}}, {4358, 1, {{-1, -1}}}, {4097, 1, {{-1, -1}}},
    {4098, 1, {{-1, -1}}}, {4099, 1, {{-1, -1}}}, {4103, 1, {{-1, -1}}}, {4108, 1, {{-1, -1}}},
    {4110, 1, {{-1, -1}}}, {4113, 1, {{-1, -1}}}, {4121, 1, {{-1, -1}}}, {4122, 1, {{-1, -1}}},
    {4125, 1, {{-1, -1}}}, {4126, 1, {{-1, -1}}}, {4127, 1, {{-1, -1}}}, {270, 2, {{-1, -1}}},
    {332, 2, {{-1, -1}}},  {334, 4, {{-1, -1}}},  {341, 5, {{-1, -1}}},  {4357, 5, {{-1, -1}}},
    {4356, 4, {{-1, -1}}}, {4355, 9, {{-1, -1}}}, {4363, 3, {{-1, -1}}}, {4359, 4, {{10, 10}, {-1, -1}}},
    {320, 8, {{11, 11}, {9, 10}, {10, 9}, {-1, -1}}},
    {16, -1, {{0, 1}, {1, 2}, {2, 3}, {-1, -1}}},
    {292, -1, {{0, 2}, {1, 1}, {2, 0}, {-1, -1}}},
};
static_assert(sizeof kMaps / sizeof kMaps[0] == 31, "31 value maps");

inline constexpr size_t kMaxSearchUnits = 46; /* longer search texts find nothing */
inline constexpr size_t kMaxValueUnits = 32;  /* a value copied whole             */

WCHAR *AllocText(const WCHAR *s, size_t n) {
  WCHAR *t = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (!t) return nullptr;
  memcpy(t, s, n * sizeof(WCHAR));
  t[n] = 0;
  return t;
}

/* Case-insensitive compare of the first n units (ASCII folding). */
bool PrefixEqualsNoCase(const WCHAR *line, const WCHAR *prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    WCHAR a = line[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = WCHAR(a + 32);
    if (b >= u'A' && b <= u'Z') b = WCHAR(b + 32);
    if (a != b || a == 0) return false;
  }
  return true;
}

std::u16string KeyWith(const WCHAR *key, const WCHAR *suffix) {
  std::u16string s(key);
  s += suffix;
  return s;
}

}  // namespace

/* ---- reading primitives ---- */

DWORD cfg_GetFileSize(const WCHAR *path) {
  if (!path) return 0;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  if (data.nFileSizeHigh != 0) return 0x7FFFFFFF;
  return data.nFileSizeLow;
}

BOOL cfg_HasSection(const WCHAR *path, const WCHAR *name) {
  const DWORD size = cfg_GetFileSize(path);
  if (!size || !name || size > 0x3FFFFFFE) return FALSE;
  const DWORD units = size + 1;
  std::vector<WCHAR> names(units + 1, 0);
  const DWORD got = GetPrivateProfileSectionNamesW(names.data(), units, path);
  for (DWORD i = 0; i < got && names[i];) {
    const WCHAR *n = &names[i];
    if (lstrcmpiW(n, name) == 0) return TRUE;
    i += DWORD(util_WcsNLen(n, got - i)) + 1;
  }
  return FALSE;
}

WCHAR *cfg_ResolveSectionName(const WCHAR *path, const WCHAR *modelName) {
  if (!modelName) return nullptr;
  std::u16string s(modelName);
  for (char16_t &c : s)
    if (c == u' ' || c == u'/' || c == u'-') c = u'_';
  if (!cfg_HasSection(path, s.c_str())) s = u"default";
  return AllocText(s.c_str(), s.size());
}

WCHAR *cfg_ReadSection(const WCHAR *path, const WCHAR *section) {
  const DWORD size = cfg_GetFileSize(path);
  if (!size || !section || size > 0x3FFFFFFE) return nullptr;
  const DWORD units = size + 1;
  WCHAR *buf = static_cast<WCHAR *>(GlobalAlloc(GPTR, (size_t(units) + 1) * sizeof(WCHAR)));
  if (!buf) return nullptr;
  const DWORD got = GetPrivateProfileSectionW(section, buf, units, path);
  if (got == 0) {
    GlobalFree(buf);
    return nullptr;
  }
  buf[units] = 0;  // the list always ends in two zeros inside the block
  return buf;
}

void cfg_FreeSectionData(void *p) {
  if (p) GlobalFree(p);
}

BOOL cfg_FindKeyInSection(const WCHAR *section, const WCHAR *search, WCHAR value[33]) {
  if (!section || !search || !value) return FALSE;
  const size_t n = util_WcsNLen(search, kMaxSearchUnits + 1);
  if (n > kMaxSearchUnits || n == 0) return FALSE;
  for (const WCHAR *line = section; *line;) {
    const size_t len = util_WcsNLen(line, 0x7FFFFFFF);
    if (len > n && PrefixEqualsNoCase(line, search, n)) {
      const WCHAR *rest = line + n;
      size_t r = len - n;
      if (r > kMaxValueUnits) r = kMaxValueUnits - 1;
      memcpy(value, rest, r * sizeof(WCHAR));
      value[r] = 0;
      return TRUE;
    }
    line += len + 1;
  }
  return FALSE;
}

int cfg_FindNthKey(int n, BOOL last, const WCHAR *section, const WCHAR *prefix, WCHAR **out) {
  if (!section || !prefix || !out || *out) return 0;
  const size_t p = util_WcsNLen(prefix, 0x7FFFFFFF);
  int number = 0, found = 0;
  const WCHAR *hit = nullptr;
  for (const WCHAR *line = section; *line;) {
    ++number;
    const size_t len = util_WcsNLen(line, 0x7FFFFFFF);
    if (number >= n && len > p && PrefixEqualsNoCase(line, prefix, p)) {
      found = number;
      hit = line + p;
      if (!last) break;
    }
    line += len + 1;
  }
  if (!hit) return 0;
  *out = AllocText(hit, util_WcsNLen(hit, 0x7FFFFFFF));
  return *out ? found : 0;
}

BOOL cfg_ParseValueWord(const WCHAR *text, INT32 *value) {
  if (!text || !value) return FALSE;
  for (const ValueWord &w : kWords)
    if (lstrcmpiW(text, w.word) == 0) {
      *value = w.value;
      return TRUE;
    }
  if (text[0] < u'0' || text[0] > u'9') return FALSE;
  INT32 v = 0;
  for (const WCHAR *p = text; *p >= u'0' && *p <= u'9'; ++p) v = INT32(DWORD(v) * 10 + DWORD(*p - u'0'));
  *value = v;
  return TRUE;
}

WCHAR *cfg_ReadModelString(const WCHAR *modelName, const WCHAR *path, const WCHAR *key) {
  if (!key) return nullptr;
  WCHAR *section = cfg_ResolveSectionName(path, modelName);
  if (!section) return nullptr;
  WCHAR *lines = cfg_ReadSection(path, section);
  GlobalFree(section);
  if (!lines) return nullptr;
  WCHAR *out = nullptr;
  cfg_FindNthKey(1, FALSE, lines, KeyWith(key, u"=").c_str(), &out);
  GlobalFree(lines);
  return out;
}

WCHAR *cfg_GetCommentText(const WCHAR *modelName, const WCHAR *path) {
  return cfg_ReadModelString(modelName, path, u"COMMENT");
}

/* ---- the model configuration file ---- */

WCHAR *cfg_BuildModelConfigPath(const WCHAR *driverDir, const WCHAR *chainedName) {
  if (!driverDir || !chainedName || !chainedName[0]) return nullptr;
  std::u16string name(chainedName);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) name += u".cfg";
  else name = name.substr(0, dot + 1) + u"cfg";
  const std::u16string path = std::u16string(driverDir) + name;
  if (path.size() > MAX_PATH) return nullptr;
  return AllocText(path.c_str(), path.size());
}

SpecialSettings *cfg_ReadSpecialSection(const WCHAR *path, const WCHAR *modelName) {
  WCHAR *section = cfg_ResolveSectionName(path, modelName);
  if (!section) return nullptr;
  WCHAR *lines = cfg_ReadSection(path, section);
  GlobalFree(section);
  if (!lines) return nullptr;
  std::vector<SpecialItemRow> items;
  std::vector<SpecialSwitchRow> switches;
  WCHAR value[33];
  for (const KeyRow &k : kKeys) {
    WORD flags = 0;
    INT32 v = 0;
    if (cfg_FindKeyInSection(lines, KeyWith(k.name, u".enforced=").c_str(), value)) {
      flags = kSpecialEnforced;
      if (!cfg_ParseValueWord(value, &v)) v = 0;
    } else if (cfg_FindKeyInSection(lines, KeyWith(k.name, u".default=").c_str(), value)) {
      flags = kSpecialDefault;
      if (!cfg_ParseValueWord(value, &v)) v = 0;
    }
    INT32 d = -1;
    if (cfg_FindKeyInSection(lines, KeyWith(k.name, u".display=").c_str(), value) && cfg_ParseValueWord(value, &d)) {
      if (d == 0) flags |= kSpecialHide;
      else if (d == 1) flags |= kSpecialDimout;
      else if (d == 2) flags |= kSpecialShow;
    }
    if (flags) items.push_back(SpecialItemRow{k.ddmid, 0, v, flags, 0});
  }
  for (const SwitchRowDef &s : kSwitches) {
    INT32 v = 0;
    if (cfg_FindKeyInSection(lines, KeyWith(s.name, u"=").c_str(), value) && cfg_ParseValueWord(value, &v))
      switches.push_back(SpecialSwitchRow{s.id, 0, v});
  }
  GlobalFree(lines);
  const size_t bytes = sizeof(SpecialSettings) + items.size() * sizeof(SpecialItemRow) +
                       switches.size() * sizeof(SpecialSwitchRow);
  BYTE *block = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
  if (!block) return nullptr;
  SpecialSettings *out = reinterpret_cast<SpecialSettings *>(block);
  out->itemCount = WORD(items.size());
  out->switchCount = WORD(switches.size());
  out->items = reinterpret_cast<SpecialItemRow *>(block + sizeof(SpecialSettings));
  out->switches = reinterpret_cast<SpecialSwitchRow *>(block + sizeof(SpecialSettings) +
                                                       items.size() * sizeof(SpecialItemRow));
  for (size_t i = 0; i < items.size(); ++i) out->items[i] = items[items.size() - 1 - i];
  for (size_t i = 0; i < switches.size(); ++i) out->switches[i] = switches[switches.size() - 1 - i];
  return out;
}

SpecialSettings *cfg_LoadSpecialSettings(const WCHAR *modelName, const WCHAR *path) {
  if (!cfg_GetFileSize(path)) return nullptr;
  SpecialSettings *s = cfg_ReadSpecialSection(path, modelName);
  log_Initialize();
  return s;
}

void cfg_FreeSpecialSettings(SpecialSettings *s) {
  if (s) GlobalFree(s);
}

/* ---- lookups and applying ---- */

namespace {

const SwitchItem *FindSwitchItems(WORD id) {
  for (const SwitchRowDef &s : kSwitches)
    if (s.id == id) return s.items;
  return nullptr;
}

}  // namespace

BOOL cfg_FindItemEntry(const SpecialSettings *s, WORD ddmid, INT32 *value, WORD *flags) {
  if (!s) return FALSE;
  for (WORD i = 0; i < s->itemCount; ++i)
    if (s->items[i].ddmid == ddmid) {
      if (value) *value = s->items[i].value;
      if (flags) *flags = s->items[i].flags;
      return TRUE;
    }
  return FALSE;
}

BOOL cfg_FindSwitchEntry(const SpecialSettings *s, WORD ddmid, INT32 *value, WORD *flags) {
  if (!s) return FALSE;
  for (WORD i = 0; i < s->switchCount; ++i) {
    if (s->switches[i].value != 1) continue;
    for (const SwitchItem *it = FindSwitchItems(s->switches[i].id); it && it->ddmid; ++it)
      if (it->ddmid == ddmid) {
        if (value) *value = it->value;
        if (flags) *flags = it->flags;
        return TRUE;
      }
  }
  return FALSE;
}

BOOL cfg_MapConfigValue(int mode, WORD ddmid, WORD flags, INT32 value, INT32 *out) {
  if (mode == 0 && !(flags & (kSpecialDefault | kSpecialEnforced))) return FALSE;
  if (mode == 1 && !(flags & kSpecialEnforced)) return FALSE;
  if (mode != 0 && mode != 1) return FALSE;
  for (const ValueMap &m : kMaps) {
    if (m.ddmid != ddmid) continue;
    if (value >= 0 && value <= m.identityLast) {
      if (out) *out = value;
      return TRUE;
    }
    for (const auto &p : m.pairs) {
      if (p[0] < 0) break;
      if (p[0] == value) {
        if (out) *out = p[1];
        return TRUE;
      }
    }
    return FALSE;
  }
  return FALSE;
}

WORD cfg_GetSpecialFlags(WORD ddmid, const SpecialSettings *s) {
  WORD flags = 0;
  if (cfg_FindSwitchEntry(s, ddmid, nullptr, &flags)) return flags;
  if (cfg_FindItemEntry(s, ddmid, nullptr, &flags)) return flags;
  return 0;
}

BOOL cfg_IsSpecialEnforced(WORD ddmid, const SpecialSettings *s) {
  return (cfg_GetSpecialFlags(ddmid, s) & kSpecialEnforced) != 0;
}

UINT cfg_SetItemValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, INT32 value) {
  WORD type = 0;
  INT32 size = 0;
  BYTE current[8] = {};
  const UINT rc = dma_GetValue(ddmid, devmode, printerData, &type, &size, current, nullptr);
  if (rc != kItemOk) return rc;
  if (type == kTypeText || type == kTypeLogFont) return kItemFailed;
  BYTE v[8] = {};
  switch (size) {
    case 1: v[0] = BYTE(value); break;
    case 2: pl_put16(v, WORD(value)); break;
    default: pl_put32(v, DWORD(value)); break;
  }
  return dma_SetValue(ddmid, devmode, printerData, type, size, v);
}

int cfg_ApplySpecialSettings(const SpecialSettings *s, DEVMODEW *devmode, BYTE *printerData, int mode) {
  if (!s) return 0;
  int written = 0;
  INT32 v = 0;
  for (WORD i = 0; i < s->itemCount; ++i) {
    const SpecialItemRow &r = s->items[i];
    if (cfg_MapConfigValue(mode, r.ddmid, r.flags, r.value, &v) &&
        cfg_SetItemValue(r.ddmid, devmode, printerData, v) == kItemOk)
      ++written;
  }
  for (WORD i = 0; i < s->switchCount; ++i) {
    if (s->switches[i].value != 1) continue;
    for (const SwitchItem *it = FindSwitchItems(s->switches[i].id); it && it->ddmid; ++it)
      if (cfg_MapConfigValue(mode, it->ddmid, it->flags, it->value, &v) &&
          cfg_SetItemValue(it->ddmid, devmode, printerData, v) == kItemOk)
        ++written;
  }
  return written;
}

}  // namespace pdrv
