/*
 * dme.cpp - the DEVMODE defaults of the model configuration (dme.h).
 *
 * The section is read through the configuration reader (config.h); each
 * key is "<field>.<word>=" compared without case.  The six records start
 * from the initial table below and each key that is present and numeric
 * overrides its part.
 */
#include "dme.h"

#include <string>

#include "config.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel/file.h"
#include "kernel/memory.h"
#include "util.h"

namespace pdrv {

namespace {

/* Key-word bits of a field's mask. */
constexpr BYTE kKeyMerge = 1;   /* "<field>.merge="        */
constexpr BYTE kKeyMode = 2;    /* "<field>.mode="         */
constexpr BYTE kKeyDefault = 4; /* "<field>.default="      */
constexpr BYTE kKeyWindows = 8; /* "<field>.WindowsValue=" */

/* A value name of a field and the driver value the line is about. */
struct ValueName {
  const WCHAR *name; /* the name in the key        */
  DWORD number;      /* the driver value it names  */
};

// In this record the pair's Windows value is an action rather than a setting: dme_AdjustFields
// clears the bit for 1, sets it for 2 and leaves it alone for any other number.
constexpr ValueName kFieldNames[] = {
    {u"ORIENTATION", 0x1},       {u"PAPERSIZE", 0x2},        {u"PAPERLENGTH", 0x4},
    {u"PAPERWIDTH", 0x8},        {u"SCALE", 0x10},           {u"COPIES", 0x100},
    {u"DEFAULTSOURCE", 0x200},   {u"PRINTQUALITY", 0x400},   {u"COLOR", 0x800},
    {u"DUPLEX", 0x1000},         {u"YRESOLUTION", 0x2000},   {u"TTOPTION", 0x4000},
    {u"COLLATE", 0x8000},        {u"FORMNAME", 0x10000},     {u"ICMMETHOD", 0x800000},
    {u"ICMINTENT", 0x1000000},   {u"MEDIATYPE", 0x2000000},  {u"DITHERTYPE", 0x4000000}};
constexpr ValueName kCollateNames[] = {{u"COLLATE_TRUE", 1}, {u"COLLATE_FALSE", 0}};
constexpr ValueName kBinNames[] = {
    {u"AUTO", 7},           {u"TRAY1", 1},           {u"TRAY2", 3},           {u"TRAY3", 2},
    {u"TRAY4", 257},        {u"PRINTER", 259},       {u"MANUAL", 4},          {u"MANUAL_CONFIRM", 260},
    {u"LARGECAPACITY", 11}, {u"LARGECAPACITY2", 268}, {u"TRAY3_LARGE", 261},  {u"TRAY4_LARGE", 262},
    {u"INTERPORSER", 264},  {u"TRAY2-1", 265},       {u"TRAY2-2", 266},       {u"TRAY2-3", 267},
    {u"TRAY1_LCASSETTE", 269}, {u"TRAY2_LCASSETTE", 270}, {u"TRAY1_LARGE", 272}, {u"TRAY2_LARGE", 271}};
constexpr ValueName kMediaNames[] = {{u"PAPER_NORMAL", 0},   {u"PAPER_THICK", 1},   {u"PAPER_SUPERTHICK", 2},
                                     {u"PAPER_OHP", 3},      {u"PAPER_DEFINE1", 13}, {u"PAPER_DEFINE2", 14},
                                     {u"PAPER_DEFINE3", 15}, {u"PAPER_DEFINE4", 16}, {u"PAPER_DEFINE5", 17}};

/* Built-in Windows value maps ({driver value, Windows value}). */
constexpr DWORD kBinMap[][2] = {{7, 7},     {1, 14},    {1, 8},     {1, 9},     {3, 3},     {2, 2},
                                {257, 257}, {259, 259}, {4, 4},     {4, 5},     {4, 6},     {4, 11},
                                {4, 10},    {260, 260}, {11, 11},   {268, 268}, {261, 261}, {262, 262},
                                {264, 264}, {265, 265}, {266, 266}, {267, 267}, {269, 269}, {270, 270},
                                {272, 272}, {271, 271}};
// Windows value 2 stands in two pairs here. dme_MapWindowsValue prefers a pair whose numbers
// differ, so 2 gives driver value 3 through {3, 2}, although {2, 2} comes first.
constexpr DWORD kMediaMap[][2] = {{0, 1}, {1, 3}, {2, 2}, {3, 2}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}};

/* How the initial pairs of a record are made. */
enum InitialPairs : BYTE {
  // InitRecord does not test for this value; such a record stays without pairs because its rule
  // has no value names.
  kPairsNone,     /* no pairs                                 */
  kPairsFields,   /* one per DM_ bit, Windows value 0         */
  kPairsIdentity  /* one identity pair per value name         */
};

/* The initial state and reading rules of one field. */
struct FieldRule {
  WORD ddmid;               /* the field's item                       */
  const WCHAR *key;         /* field name in the keys                 */
  BYTE mask;                /* kKey* bits read                        */
  SHORT merge;              /* initial merge                          */
  WORD defaultValue;        /* initial default                        */
  SHORT mode;               /* initial mode                           */
  SHORT windowsValue;       /* initial WindowsValue                   */
  InitialPairs pairs;       /* initial pairs                          */
  const ValueName *names;   /* value names                            */
  size_t nameCount;         /* their count                            */
  // This also selects what a line is matched by: the driver value when FALSE, the Windows value
  // when TRUE (see ReadValueNames).
  BOOL everyLine;           /* value names on every line (bin, media) */
  const DWORD (*map)[2];    /* built-in Windows value map, or null    */
  size_t mapCount;          /* its pairs                              */
};

// The rows must stand in the order of the kDme record indexes, because dme_Load fills record i
// from row i and the accessors then pick records by those constants. A part whose key is not in
// the mask starts as -1, or 0xFFFF for the default, and keeps that value.
constexpr FieldRule kFieldRules[kDmeRecordCount] = {
    {6, u"fields", 0, -1, 0xFFFF, -1, -1, kPairsFields, kFieldNames, std::size(kFieldNames), FALSE, nullptr, 0},
    {18, u"collate", kKeyMerge | kKeyDefault, 1, 0, -1, -1, kPairsIdentity, kCollateNames, std::size(kCollateNames),
     FALSE, nullptr, 0},
    {14, u"resolution", kKeyMerge | kKeyMode | kKeyDefault, 1, 0, 0, -1, kPairsNone, nullptr, 0, FALSE, nullptr, 0},
    {13, u"bin", kKeyMerge | kKeyDefault | kKeyWindows, 1, 0, -1, 0, kPairsIdentity, kBinNames, std::size(kBinNames),
     TRUE, kBinMap, std::size(kBinMap)},
    {24, u"media", kKeyMerge | kKeyDefault | kKeyWindows, 0, 0, -1, 0, kPairsIdentity, kMediaNames,
     std::size(kMediaNames), TRUE, kMediaMap, std::size(kMediaMap)},
    {15, u"color", kKeyMode, -1, 0xFFFF, 0, -1, kPairsNone, nullptr, 0, FALSE, nullptr, 0}};

/* Appends a pair; FALSE when memory runs out. */
BOOL AddPair(DmeField *f, DWORD driverValue, DWORD windowsValue) {
  // The room grows 8, 16, 32 and so on. The old array is released only after the new one is
  // filled, so a failed allocation leaves the record with its earlier pairs intact.
  if (f->pairCount == f->pairRoom) {
    const WORD room = WORD(f->pairRoom ? f->pairRoom * 2 : 8);
    auto *grown = (DmePair *)GlobalAlloc(GPTR, room * sizeof(DmePair));
    if (!grown) return FALSE;
    for (WORD i = 0; i < f->pairCount; ++i) grown[i] = f->pairs[i];
    if (f->pairs) GlobalFree(f->pairs);
    f->pairs = grown;
    f->pairRoom = room;
  }
  f->pairs[f->pairCount++] = DmePair{driverValue, windowsValue, BYTE(driverValue != windowsValue)};
  return TRUE;
}

// Keeps the array and its room for reuse; dme_Free still releases it.
void ClearPairs(DmeField *f) { f->pairCount = 0; }

/* Fills record `i` with its initial state. */
BOOL InitRecord(DmeField *f, const FieldRule &s) {
  // The pair array, count and room are not set here: the record must come zeroed, as GPTR delivers
  // it, or AddPair would work on stray values.
  f->ddmid = s.ddmid;
  f->found = 0;
  f->merge = s.merge;
  f->defaultValue = s.defaultValue;
  f->mode = s.mode;
  f->windowsValue = s.windowsValue;
  for (size_t n = 0; n < s.nameCount; ++n) {
    // Zero is neither of the two actions of dme_AdjustFields, so a field bit without a key passes
    // through unchanged.
    const DWORD windows = s.pairs == kPairsFields ? 0 : s.names[n].number;
    if (!AddPair(f, s.names[n].number, windows)) return FALSE;
  }
  return TRUE;
}

/* The key "<field>.<word>=". */
std::u16string Key(const WCHAR *field, const WCHAR *word) {
  return std::u16string(field) + u"." + word + u"=";
}

/* The value of the last line with `key`, parsed; FALSE when absent or not
 * a number. */
BOOL LastNumber(const WCHAR *lines, const std::u16string &key, DWORD *value) {
  // The found text belongs to this function and is freed whether or not it parses. Callers must go
  // by the result and not by *value.
  WCHAR *text = nullptr;
  if (!cfg_FindNthKey(1, TRUE, lines, key.c_str(), &text)) return FALSE;
  const BOOL ok = util_ParseNumber(text, value);
  GlobalFree(text);
  return ok;
}

/* Reads the value names of one record. */
void ReadValueNames(DmeField *f, const FieldRule &s, const WCHAR *lines) {
  // For fields and collate, a line changes the Windows value of the pair holding the name's driver
  // value. For bin and media it works the other way round: the line claims a Windows value for the
  // name. With the identity pairs, "bin.TRAY2=1" turns {1, 1} into {3, 1}, and "bin.TRAY1=14"
  // finds no pair for 14 and appends {1, 14}. Names are taken in table order, so when two names
  // claim the same Windows value the later one in the table wins, wherever its line stands in the
  // section.
  for (size_t n = 0; n < s.nameCount; ++n) {
    const std::u16string key = Key(s.key, s.names[n].name);
    const DWORD number = s.names[n].number;
    if (!s.everyLine) {
      DWORD v = 0;
      if (!LastNumber(lines, key, &v)) continue;
      f->found = 1;
      for (WORD p = 0; p < f->pairCount; ++p)
        if (f->pairs[p].driverValue == number) {
          f->pairs[p].windowsValue = v;
          f->pairs[p].differs = BYTE(number != v);
        }
      continue;
    }
    /* bin and media: every line with the key, in file order. */
    for (int line = 1;;) {
      WCHAR *text = nullptr;
      const int at = cfg_FindNthKey(line, FALSE, lines, key.c_str(), &text);
      if (!at) break;
      // Advanced before the number is checked, so that a line without a valid number is passed
      // over and not found again forever.
      line = at + 1;
      DWORD v = 0;
      const BOOL numeric = util_ParseNumber(text, &v);
      GlobalFree(text);
      if (!numeric) continue;
      f->found = 1;
      BOOL matched = FALSE;
      for (WORD p = 0; p < f->pairCount; ++p)
        if (f->pairs[p].windowsValue == v) {
          f->pairs[p].driverValue = number;
          f->pairs[p].differs = BYTE(number != v);
          matched = TRUE;
          break;
        }
      if (!matched && !AddPair(f, number, v)) break; /* out of memory: the rest of this name is lost */
    }
  }
}

/* Reads the keys of one record from the section's lines. */
void ReadRecord(DmeField *f, const FieldRule &s, const WCHAR *lines) {
  static constexpr struct {
    BYTE bit;
    const WCHAR *word;
  } kWords[] = {{kKeyMerge, u"merge"}, {kKeyMode, u"mode"}, {kKeyDefault, u"default"}, {kKeyWindows, u"WindowsValue"}};
  // The numbers are cut to 16 bits when stored. A key that is absent or not numeric leaves the
  // initial value of its part.
  for (const auto &w : kWords) {
    if (!(s.mask & w.bit)) continue;
    DWORD v = 0;
    if (!LastNumber(lines, Key(s.key, w.word), &v)) continue;
    f->found = 1;
    if (w.bit == kKeyMerge) f->merge = SHORT(v);
    else if (w.bit == kKeyMode) f->mode = SHORT(v);
    else if (w.bit == kKeyDefault) f->defaultValue = WORD(v);
    else f->windowsValue = SHORT(v);
  }
  // Must come after the loop, which may have just read the 1, and before ReadValueNames, so that
  // the lines of the section can still override the built-in map. Only bin and media have a map.
  // Their identity pairs have already grown the array to 32 and 16 places, enough for the 26 and 9
  // pairs of the maps.
  if (f->windowsValue == 1 && s.map) {
    ClearPairs(f);
    for (size_t n = 0; n < s.mapCount; ++n)
      if (!AddPair(f, s.map[n][0], s.map[n][1])) break;
  }
  ReadValueNames(f, s, lines);
}

BOOL ValidRecord(const DmeDefaults *dme, WORD index) { return dme && dme->fields && index < dme->count; }

}  // namespace

// Null means that the path is null, the file is missing or memory ran out. In other cases the
// caller gets a block to release with dme_Free or dme_Destroy, even when the section is absent;
// the records then hold their initial values. The block must be zeroed, since the form mode and
// the section flag are not set on every path.
DmeDefaults *dme_Load(const WCHAR *path, int section) {
  if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return nullptr;
  auto *dme = (DmeDefaults *)GlobalAlloc(GPTR, sizeof(DmeDefaults));
  if (!dme) return nullptr;
  dme->fields = (DmeField *)GlobalAlloc(GPTR, kDmeRecordCount * sizeof(DmeField));
  dme->count = kDmeRecordCount;
  if (!dme->fields) {
    dme_Free(dme);
    return nullptr;
  }
  for (WORD i = 0; i < kDmeRecordCount; ++i)
    if (!InitRecord(&dme->fields[i], kFieldRules[i])) {
      // Records not yet reached still have null pair arrays, so dme_Free can release the partly
      // built block.
      dme_Free(dme);
      return nullptr;
    }
  // Section 12 gives "DME,12" and -3 gives "DME,-3". Widening to long long lets the smallest int
  // be negated without overflow, and the do loop yields a digit for 0 as well.
  const std::u16string name = u"DME," + [&] {
    std::u16string digits;
    long long n = section;
    const bool negative = n < 0;
    if (negative) n = -n;
    do {
      digits.insert(digits.begin(), char16_t(u'0' + n % 10));
      n /= 10;
    } while (n);
    return negative ? u"-" + digits : digits;
  }();
  dme->sectionFound = cfg_HasSection(path, name.c_str()) ? 1 : 0;
  if (!dme->sectionFound) return dme;
  WCHAR *lines = cfg_ReadSection(path, name.c_str());
  // The section flag stays 1 here, so dme_IsPresent answers TRUE although no key was read.
  if (!lines) return dme;
  for (WORD i = 0; i < kDmeRecordCount; ++i) ReadRecord(&dme->fields[i], kFieldRules[i], lines);
  DWORD mode = 0;
  // Only the low byte is kept: 257 becomes 1 and therefore turns on dme_GetFormDbMode.
  if (LastNumber(lines, Key(u"formdb", u"mode"), &mode)) dme->formDbMode = INT32(mode & 0xFF);
  cfg_FreeSectionData(lines);
  return dme;
}

// Also accepts a block that dme_Load could not finish; count is used only when the record array
// exists.
int dme_Free(DmeDefaults *dme) {
  if (!dme) return kDmeNull;
  if (dme->fields) {
    for (WORD i = 0; i < dme->count; ++i)
      if (dme->fields[i].pairs) GlobalFree(dme->fields[i].pairs);
    GlobalFree(dme->fields);
  }
  GlobalFree(dme);
  return kDmeOk;
}

BOOL dme_Destroy(DmeDefaults *dme) { return dme_Free(dme) == kDmeOk; }

BOOL dme_IsPresent(const DmeDefaults *dme) { return dme && dme->sectionFound; }

BOOL dme_GetFormDbMode(const DmeDefaults *dme) { return dme && dme->formDbMode == 1; }

int dme_GetMergeSetting(const DmeDefaults *dme, WORD index, SHORT *value) {
  if (!ValidRecord(dme, index) || !value) return kDmeNull;
  // Relies on collate, resolution, bin and media having consecutive indexes; the fields and colour
  // records have no merge setting.
  if (index < kDmeCollate || index > kDmeMedia) return kDmeBadIndex;
  *value = dme->fields[index].merge;
  return kDmeOk;
}

int dme_GetModeSetting(const DmeDefaults *dme, WORD index, SHORT *value) {
  if (!ValidRecord(dme, index) || !value) return kDmeNull;
  if (index != kDmeResolution && index != kDmeColor) return kDmeBadIndex;
  *value = dme->fields[index].mode;
  return kDmeOk;
}

// A pair whose numbers differ wins at once over an identity pair, wherever it stands. Otherwise
// the first matching pair counts. Without a match the answer is the record's default, or the value
// itself when that default is 0: an unknown 300 stays 300 with default 0 but becomes 7 with
// default 7.
int dme_MapWindowsValue(const DmeField *record, DWORD value, DWORD *driverValue) {
  if (!record || !driverValue) return kDmeNull;
  const DmePair *any = nullptr;
  for (WORD p = 0; p < record->pairCount; ++p) {
    const DmePair &pair = record->pairs[p];
    if (pair.windowsValue != value) continue;
    if (pair.differs) {
      *driverValue = pair.driverValue;
      return kDmeOk;
    }
    if (!any) any = &pair;
  }
  if (any) *driverValue = any->driverValue;
  else *driverValue = record->defaultValue ? record->defaultValue : value;
  return kDmeOk;
}

// Rewrites the three items in place, one after another. A failure stops the loop, and the items
// already converted keep their new values.
int dme_ConvertWindowsValues(const DmeDefaults *dme, DEVMODEW *devmode) {
  if (!dme || !dme->fields || !devmode) return kDmeNull;
  for (WORD index : {kDmeCollate, kDmeBin, kDmeMedia}) {
    const DmeField &f = dme->fields[index];
    WORD type = 0;
    INT32 size = 0;
    UINT64 value = 0;
    // The type and size found here are passed back to ddm_SetItem, so the item is written in the
    // form in which it was read.
    if (ddm_GetItem(f.ddmid, devmode, nullptr, &type, &size, &value) != kItemOk) return kDmeFieldFailed;
    DWORD mapped = 0;
    const int rc = dme_MapWindowsValue(&f, DWORD(value), &mapped);
    if (rc != kDmeOk) return rc;
    UINT64 out = mapped; /* little-endian: the low bytes are the value in any width */
    if (ddm_SetItem(f.ddmid, devmode, nullptr, type, size, &out) != kItemOk) return kDmeFieldFailed;
  }
  return kDmeOk;
}

// With ORIENTATION at 1 and COPIES at 2, fields 0x3 loses 0x1 and gains 0x100, giving 0x102.
int dme_AdjustFields(const DmeDefaults *dme, DWORD fields, DWORD *out) {
  if (!ValidRecord(dme, kDmeFields) || !out) return kDmeNull;
  const DmeField &f = dme->fields[kDmeFields];
  for (WORD p = 0; p < f.pairCount; ++p) {
    if (f.pairs[p].windowsValue == 1) fields &= ~f.pairs[p].driverValue;
    else if (f.pairs[p].windowsValue == 2) fields |= f.pairs[p].driverValue;
  }
  *out = fields;
  return kDmeOk;
}

// The merge settings are applied after dme_AdjustFields and so override what it did to the same
// bits. *out is written only on success.
int dme_ComputeMergeFields(const DmeDefaults *dme, DWORD fields, DWORD collate, DWORD *out) {
  if (!dme || !dme->fields || !out) return kDmeNull;
  DWORD f = 0;
  int rc = dme_AdjustFields(dme, fields, &f);
  if (rc != kDmeOk) return rc;
  SHORT merge = 0;
  if ((rc = dme_GetMergeSetting(dme, kDmeCollate, &merge)) != kDmeOk) return rc;
  // A merge value other than 0, 1 or 2 leaves DM_COLLATE as dme_AdjustFields returned it.
  if (merge == 0) {
    f &= ~DWORD(DM_COLLATE);
  } else if (merge == 1) {
    f |= DM_COLLATE;
  } else if (merge == 2) {
    DWORD mapped = 0;
    if ((rc = dme_MapWindowsValue(&dme->fields[kDmeCollate], collate, &mapped)) != kDmeOk) return rc;
    // With the initial identity pairs, collate 0 maps to 0 and sets the bit, while 1 maps to 1 and
    // clears it.
    if (mapped == 0) f |= DM_COLLATE;
    else f &= ~DWORD(DM_COLLATE);
  }
  static constexpr struct {
    WORD index;
    DWORD bits;
  } kGroups[] = {{kDmeResolution, DM_PRINTQUALITY | DM_YRESOLUTION},
                 {kDmeBin, DM_DEFAULTSOURCE},
                 {kDmeMedia, DM_MEDIATYPE}};
  for (const auto &g : kGroups) {
    if ((rc = dme_GetMergeSetting(dme, g.index, &merge)) != kDmeOk) return rc;
    // Unlike collate, these groups have no third case: anything but 1 clears the bits. With the
    // initial settings the resolution and bin bits are set and DM_MEDIATYPE is cleared, whatever
    // the caller passed in.
    if (merge == 1) f |= g.bits;
    else f &= ~g.bits;
  }
  *out = f;
  return kDmeOk;
}

}  // namespace pdrv
