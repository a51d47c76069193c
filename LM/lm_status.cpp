/*
 * lm_status.cpp - the printer's device ID and the status block of its
 * "STS:" field: manufacturer, model and command sets, and from the block
 * the printer's state, icon, errors, consumables, trays, options, memory
 * and receive buffer, written into the port's items and cache.
 *
 * The device ID is text a device sends: every field is read up to its ';'
 * or the end of the text, the Base64 decode never looks past the value,
 * and the block is read through big-endian accessors at named offsets of
 * a zero-filled 69-byte buffer, so a short or odd block reads as zeros.
 * Every number taken from the block goes through a table or a bounded
 * rule before it becomes an item.
 *
 * Everything here changes one port's items and fields under that port's
 * lock; the pushes that follow take the lock themselves (lm_push.cpp).
 * Each port keeps its own answer table bound to its own cache, so an
 * "LM_" answer always reads the port that was asked.
 */
#include <cstring>

#include "lm.h"
#include "pl/le.h"

namespace {

/* ---- the status block: offsets (bytes) ---- */
constexpr DWORD kAtFirmware = 0;    /* uint32: firmware status code                    */
constexpr DWORD kAtHwHigh = 4;      /* uint16: hardware error, high half               */
constexpr DWORD kAtHwLow = 6;       /* uint16: hardware error, low half                */
constexpr DWORD kAtHwDetail = 8;    /* uint32: hardware error detail                   */
constexpr DWORD kAtPhase = 12;      /* uint8: phase byte                               */
constexpr DWORD kAtMemory = 13;     /* uint8: installed memory in 32 MB units          */
constexpr DWORD kAtCover = 14;      /* uint16: cover word                              */
constexpr DWORD kAtSupply = 16;     /* 4 x uint16: supply words 1-4                    */
constexpr DWORD kAtState54 = 24;    /* uint8: 1 = the state 40 means state 54          */
constexpr DWORD kAtExtConfig = 25;  /* uint8: 1 with state 52 = extended configuration */
constexpr DWORD kAtPeriodic = 28;   /* uint16: periodic-replacement parts word         */
constexpr DWORD kAtTray1 = 30;      /* uint16: tray 1 word                             */
constexpr DWORD kAtFeed = 48;       /* uint16: feed word                               */
constexpr DWORD kAtJam = 52;        /* uint32: paper jam code                          */
constexpr DWORD kAtBlockKB = 56;    /* uint8: receive buffer block size (KB)           */
constexpr DWORD kAtFreeBlocks = 57; /* uint8: receive buffer free blocks               */

WORD Be16(const BYTE *b, DWORD at) { return WORD((b[at] << 8) | b[at + 1]); }
DWORD Be32(const BYTE *b, DWORD at) { return (DWORD(Be16(b, at)) << 16) | Be16(b, at + 2); }

/* ---- FirmwareStatusMap: 132 codes, as ranges of codes of one state ---- */
struct FirmwareRange {
  DWORD first, last; /* codes first..last */
  int state;         /* their state       */
};
constexpr FirmwareRange kFirmwareMap[] = {
    {2048, 2049, 4},
    {258, 258, 7},   {262, 262, 7},   {264, 264, 7},   {266, 266, 7},   {268, 269, 7},
    {272, 272, 7},   {282, 284, 7},   {286, 286, 7},   {768, 778, 7},
    {2304, 2307, 9}, {2311, 2316, 9},
    {3840, 3840, 10},
    {3329, 3332, 12},
    {3333, 3336, 13}, {3345, 3348, 13},
    {3072, 3072, 18}, {3074, 3079, 18},
    {3337, 3344, 19}, {3353, 3356, 19},
    {4098, 4098, 22}, {4100, 4100, 22},
    {4097, 4097, 23},
    {3357, 3357, 25},
    {2816, 2816, 27},
    {2818, 2819, 29},
    {0, 1, 35},      {9, 9, 35},      {1792, 1803, 35}, {2561, 2565, 35}, {2567, 2569, 35},
    {4352, 4352, 35}, {4354, 4354, 35},
    {4355, 4355, 38}, {4358, 4359, 38}, {5632, 5632, 38},
    {4101, 4101, 40}, {4608, 4611, 40},
    {4872, 4875, 43},
    {4864, 4871, 45},
    {4356, 4357, 50},
    {2051, 2053, 52}, {4876, 4877, 52}, {4880, 4880, 52}, {5120, 5121, 52}, {5376, 5376, 52},
    {5633, 5633, 52},
    {4878, 4878, 54},
};
constexpr DWORD FirmwareCodes() {
  DWORD n = 0;
  for (const FirmwareRange &r : kFirmwareMap) n += r.last - r.first + 1;
  return n;
}
static_assert(FirmwareCodes() == 132, "FirmwareStatusMap has 132 codes");
constexpr bool FirmwareCodesUnique() {
  for (const FirmwareRange &a : kFirmwareMap) {
    for (const FirmwareRange &b : kFirmwareMap) {
      if (&a != &b && a.first <= b.last && b.first <= a.last) return false;
    }
  }
  return true;
}
static_assert(FirmwareCodesUnique(), "each firmware code occurs once");

/* ---- DeviceStateTable: 42 rows ---- */
struct DeviceState {
  int state;      /* state number              */
  DWORD icon;     /* IconState                 */
  DWORD word[3];  /* PrinterStatus words 0..2  */
};
constexpr DeviceState kDeviceStates[] = {
    {7, 1, {0, 0x80, 0}},       {9, 1, {0, 0, 0x8000000}},  {10, 1, {0, 0, 0x8000}},
    {11, 1, {0x200, 0, 0}},     {12, 1, {0, 0, 0x2000}},    {13, 1, {0x8000, 0, 0}},
    {14, 1, {0, 0x80000000, 0}}, {15, 1, {0x4000, 0, 0}},   {16, 1, {0, 0x4, 0}},
    {17, 1, {0, 0x8, 0}},       {18, 1, {0, 0, 0x10000}},   {19, 1, {0, 0, 0x4000}},
    {44, 2, {0, 0, 0x3}},       {47, 2, {0, 0x800000, 0x1}}, {24, 2, {0, 0x1000000, 0}},
    {20, 1, {0, 0, 0x4000}},    {22, 1, {0, 0, 0x4000000}}, {23, 1, {0, 0, 0x40000}},
    {54, 2, {0x100, 0, 0x1}},   {25, 1, {0x20, 0, 0}},      {27, 1, {0, 0, 0x200000}},
    {28, 1, {0x1000, 0, 0}},    {29, 1, {0x2000, 0, 0}},    {30, 1, {0x40, 0, 0}},
    {21, 1, {0, 0x200000, 0}},  {32, 1, {0, 0, 0x1000000}}, {33, 1, {0, 0, 0x40000000}},
    {34, 1, {0, 0, 0x800000}},  {35, 1, {0, 0, 0x1000}},    {37, 2, {0, 0, 0x201}},
    {38, 0, {0, 0, 0x11}},      {39, 0, {0, 0, 0x11}},      {40, 0, {0, 0, 0x9}},
    {42, 2, {0, 0, 0x801}},     {43, 2, {0, 0, 0x3}},       {45, 2, {0, 0, 0x20001}},
    {46, 2, {0, 0, 0x20001}},   {48, 2, {0, 0x20000, 0x1}}, {49, 0, {0, 0, 0x1}},
    {50, 0, {0, 0, 0x41}},      {4, 0, {0, 0, 0x1}},        {52, 0, {0, 0, 0x1}},
};
static_assert(sizeof kDeviceStates / sizeof kDeviceStates[0] == 42, "DeviceStateTable has 42 rows");

/* ---- PaperSizeMap: 34 rows (paper size code -> paper id, feed bits) ---- */
struct PaperRow {
  BYTE code;      /* paper size code of the feed word */
  WORD paper;     /* DEVMODE paper number             */
  WORD feedBits;  /* feed bits                        */
};
constexpr PaperRow kPaperSizes[] = {
    {1, 8, 3},     {2, 9, 3},     {3, 11, 3},    {4, 12, 3},    {5, 13, 3},    {6, 1, 3},     {7, 4, 3},
    {8, 41, 3},    {9, 5, 3},     {10, 1234, 3}, {11, 58, 3},   {12, 1236, 3}, {13, 7, 3},    {14, 6, 3},
    {15, 43, 3},   {16, 69, 3},   {17, 20, 3},   {18, 37, 3},   {19, 28, 3},   {20, 27, 3},   {21, 31, 3},
    {22, 1237, 3}, {23, 91, 3},   {24, 1239, 3}, {25, 256, 1},  {26, 1238, 1}, {27, 73, 3},   {28, 9, 2},
    {29, 1, 2},    {30, 37, 2},   {31, 27, 2},   {32, 31, 2},   {33, 1237, 2}, {34, 43, 2},
};
static_assert(sizeof kPaperSizes / sizeof kPaperSizes[0] == 34, "PaperSizeMap has 34 rows");
constexpr WORD kUnknownPaper = 0xFFFF; /* paper id of a code not listed */
constexpr WORD kUnknownFeedBits = 3;   /* its feed bits                 */

/* ---- MediaTypeMap: 37 rows (media code -> media value) ---- */
struct MediaRow {
  BYTE code;  /* media code of the feed word */
  BYTE media; /* media value                 */
};
constexpr MediaRow kMediaTypes[] = {
    {1, 0},   {2, 2},   {3, 6},   {4, 1},   {5, 39},  {6, 4},   {7, 5},   {8, 23},  {9, 10},  {10, 13},
    {11, 12}, {12, 24}, {13, 19}, {14, 3},  {15, 7},  {16, 27}, {17, 29}, {18, 25}, {19, 26}, {20, 33},
    {21, 28}, {22, 31}, {23, 35}, {24, 32}, {25, 41}, {26, 34}, {27, 36}, {28, 37}, {29, 51}, {30, 38},
    {31, 40}, {32, 43}, {33, 44}, {34, 42}, {35, 52}, {36, 46}, {37, 45},
};
static_assert(sizeof kMediaTypes / sizeof kMediaTypes[0] == 37, "MediaTypeMap has 37 rows");
constexpr BYTE kUnknownMedia = 15; /* media value of a code not listed */

/* ---- item layouts (little-endian, as stored and pushed) ---- */
constexpr DWORD kBinEntryBytes = sizeof(LmBinEntry); /* PrinterBinConfig entry */
constexpr DWORD kOptEntryBytes = sizeof(LmOptEntry); /* PrinterOptConfig entry */
constexpr DWORD kNoPaperBytes = sizeof(LmNoPaper);   /* ErrNoPaper2            */
constexpr DWORD kMaxOptions = 64;      /* option entries a list may hold (this monitor adds at most 7 kinds)             */
constexpr WORD kTrayBin = 2001;        /* the bin id of the printer's tray                                                */
constexpr DWORD kMaxEmulations = 32;   /* emulation codes one CMD: field may give                                         */

/* Feeders by the feeder index of the feed word (others: no known feeder). */
constexpr WORD kFeeders[] = {2001, 1, 2};
/* Tray kinds by bits 14-15 of the tray word (0: no tray). */
constexpr WORD kTrayKinds[] = {0, 2001, 1, 3};

/* The command-set names of the CMD: field and their emulation codes (the
 * table has no entries: EmulationInfo is always the empty list). */
struct Emulation {
  const char *name; /* NULL ends the table */
  DWORD code;       /* emulation code      */
};
constexpr Emulation kEmulations[] = {{nullptr, 0}};

/* The keys of the device ID, compared over their length (colon
 * included). */
enum IdField { kFieldMfg, kFieldModel, kFieldCmd, kFieldSts };
struct IdKey {
  const char *key; /* "MFG:" ...         */
  IdField field;   /* what its value is  */
};
constexpr IdKey kFullKeys[] = {
    {"MANUFACTURER:", kFieldMfg}, {"MFG:", kFieldMfg}, {"MDL:", kFieldModel}, {"CMD:", kFieldCmd}, {"STS:", kFieldSts}};
constexpr IdKey kNameKeys[] = {
    {"MFG:", kFieldMfg}, {"MANUFACTURER:", kFieldMfg}, {"MDL:", kFieldModel}, {"MODEL:", kFieldModel}};

/* The answer table's rows: names and sizes. */
struct AnswerName {
  const char *name; /* command name   */
  DWORD size;       /* answer size    */
};
constexpr AnswerName kAnswerNames[kLmAnswerRows] = {
    {"GetTime", 4},        {"LM_SysName", kLmSysNameBytes}, {"LM_MemorySizeInKByte", 4}, {"LM_MemorySizeInMByte", 4},
    {"LM_HardDisk", 2},    {"LM_RamDisk", 2},               {"LM_DuplexModule", 2},      {"LM_Finisher", 2},
    {"LM_InputTray", sizeof(LmTrayTable)},
};

/* The row a tray of the cache's input-tray table gets. */
constexpr DWORD kTrayRow[8] = {1, 3, 1, 0, 10000, 0xFFFFFFFF, 0xFFFFFFFF, 3};

/* Length of a device-ID value: up to its ';' or the end of the text. */
size_t ValueLength(const char *v) {
  const char *semi = lm_FindChar(v, ';');
  return semi ? size_t(semi - v) : std::strlen(v);
}

/* lm_SetItem with marking: true when the value changed. */
bool Set(LmPortContext *ctx, const char *name, const void *bytes) { return lm_SetItem(ctx, name, bytes, true); }

/* A text item (PrinterManufacturer, PrinterModel): a 64-byte value with at
 * most 63 characters, replaced and marked when its bytes differ.  Only
 * this module gives these rows a value, always of 64 bytes; the push
 * sends the row's own size of it. */
bool SetTextItem(LmPortContext *ctx, const char *name, const char *text, size_t n) {
  char buf[kLmTextItemBytes] = {};
  std::memcpy(buf, text, n < kLmTextItemBytes - 1 ? n : kLmTextItemBytes - 1);
  lm_Lock(ctx);
  bool changed = false;
  LmItemDef *r = lm_FindItemNoAlloc(name, ctx->items, ctx);
  if (r && (!r->value || std::memcmp(r->value, buf, sizeof buf) != 0)) {
    BYTE *v = r->value ? r->value : static_cast<BYTE *>(lm_Alloc(sizeof buf));
    if (v) {
      std::memcpy(v, buf, sizeof buf);
      r->value = v;
      r->changed = 1;
      changed = true;
    }
  }
  lm_Unlock(ctx);
  return changed;
}

/* The model text also names the system in the cache (32 bytes, cut and
 * zero-filled). */
bool SetModel(LmPortContext *ctx, const char *text, size_t n) {
  lm_Lock(ctx);
  std::memset(ctx->cache.sysName, 0, sizeof ctx->cache.sysName);
  std::memcpy(ctx->cache.sysName, text, n < sizeof ctx->cache.sysName ? n : sizeof ctx->cache.sysName);
  lm_Unlock(ctx);
  return SetTextItem(ctx, "PrinterModel", text, n);
}

/* EmulationInfo from a CMD: value: the codes of the command sets it names,
 * ascending; replaced and marked when count or bytes differ. */
bool SetEmulations(LmPortContext *ctx, const char *v, size_t n) {
  DWORD codes[kMaxEmulations] = {};
  DWORD count = 0;
  for (size_t pos = 0; pos < n;) {
    if (v[pos] == ',') {
      ++pos;
      continue;
    }
    const Emulation *hit = nullptr;
    for (const Emulation *e = kEmulations; e->name; ++e) {
      const size_t len = std::strlen(e->name);
      if (len <= n - pos && std::memcmp(v + pos, e->name, len) == 0) {
        hit = e;
        break;
      }
    }
    if (!hit) {
      ++pos;
      continue;
    }
    pos += std::strlen(hit->name);
    if (count < kMaxEmulations) {
      DWORD at = count++;
      while (at > 0 && codes[at - 1] > hit->code) {
        codes[at] = codes[at - 1];
        --at;
      }
      codes[at] = hit->code;
    }
  }
  BYTE list[4 + 4 * kMaxEmulations] = {};
  pl_put32(list, count);
  for (DWORD i = 0; i < count; ++i) {
    pl_put32(list + 4 + 4 * i, codes[i]);
  }
  return Set(ctx, "EmulationInfo", list);
}

/* Walks the device ID's fields with `keys`: each field whose key matches
 * is handed to the field's handler; the walk ends at the end of the text
 * or when no ';' follows.  Answers whether a name item changed. */
template <size_t N>
bool WalkFields(LmPortContext *ctx, const char *text, const IdKey (&keys)[N], bool *stsChanged) {
  bool names = false;
  for (const char *field = text; field && *field;) {
    for (const IdKey &k : keys) {
      const size_t len = std::strlen(k.key);
      if (std::strncmp(field, k.key, len) != 0) {
        continue;
      }
      const char *v = field + len;
      const size_t n = ValueLength(v);
      if (k.field == kFieldMfg) {
        names |= SetTextItem(ctx, "PrinterManufacturer", v, n);
      } else if (k.field == kFieldModel) {
        names |= SetModel(ctx, v, n);
      } else if (k.field == kFieldCmd) {
        SetEmulations(ctx, v, n);
      } else if (k.field == kFieldSts && stsChanged) {
        BYTE *block = nullptr;
        if (lm_DecodeStatusField(v, &block)) {
          *stsChanged |= lm_ApplyStatusBlock(ctx, block) != 0;
          lm_Free(block);
        }
      }
      break;
    }
    const char *semi = lm_FindChar(field, ';');
    field = semi ? semi + 1 : nullptr;
  }
  return names;
}

/* A Base64 character's value, "=" counting as 0; -1 outside the alphabet. */
int Sextet(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

/* ---- the option list (PrinterOptConfig) ---- */
struct Option {
  WORD code, code2; /* its two codes */
  DWORD value;      /* its value     */
};

/* The port's PrinterOptConfig row (visible for every model), found by its
 * place in the table: the job path asks for options at every write. */
LmItemDef *OptionRow(LmPortContext *ctx) {
  static const ptrdiff_t at = [] {
    ptrdiff_t i = 0;
    while (g_lmItemTable[i].name && std::strcmp(g_lmItemTable[i].name, "PrinterOptConfig") != 0) ++i;
    return i;
  }();
  return ctx->items[at].name ? &ctx->items[at] : nullptr;
}

/* The list's entries (at most kMaxOptions, and never past the value). */
DWORD ReadOptions(LmItemDef *r, Option *out) {
  if (!r || !r->value) {
    return 0;
  }
  DWORD count = pl_get32(r->value);
  count = count < kMaxOptions ? count : kMaxOptions;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE *e = r->value + 4 + kOptEntryBytes * i;
    out[i] = {pl_get16(e), pl_get16(e + offsetof(LmOptEntry, code2)), pl_get32(e + offsetof(LmOptEntry, value))};
  }
  return count;
}

/* Stores the entries as the list's value; 1 when count or bytes changed. */
int WriteOptions(LmItemDef *r, const Option *opts, DWORD count) {
  BYTE list[4 + kOptEntryBytes * kMaxOptions] = {};
  pl_put32(list, count);
  for (DWORD i = 0; i < count; ++i) {
    BYTE *e = list + 4 + kOptEntryBytes * i;
    pl_put16(e, opts[i].code);
    pl_put16(e + offsetof(LmOptEntry, code2), opts[i].code2);
    pl_put32(e + offsetof(LmOptEntry, value), opts[i].value);
  }
  if (lm_SetItemValue(r, list) == 1) {
    r->changed = 1;
    return 1;
  }
  return 0;
}

}  // namespace

/* lm_FirmwareState: the state of a firmware status code (the code itself
 * when the map does not list it). */
int lm_FirmwareState(DWORD code) {
  for (const FirmwareRange &r : kFirmwareMap) {
    if (code >= r.first && code <= r.last) {
      return r.state;
    }
  }
  return int(code);
}

/* lm_StateRow: the IconState and PrinterStatus words of a state; false
 * (icon 0, words 0) when the table has no row for it. */
bool lm_StateRow(int state, DWORD *icon, LmPrinterStatus *words) {
  *icon = 0;
  *words = LmPrinterStatus{};
  for (const DeviceState &d : kDeviceStates) {
    if (d.state == state) {
      *icon = d.icon;
      *words = LmPrinterStatus{{d.word[0], d.word[1], d.word[2]}};
      return true;
    }
  }
  return false;
}

/* lm_PaperOfSizeCode: the paper id and feed bits of a paper size code
 * (0xFFFF and 3 for a code not listed). */
void lm_PaperOfSizeCode(DWORD code, WORD *paper, WORD *feedBits) {
  *paper = kUnknownPaper;
  *feedBits = kUnknownFeedBits;
  for (const PaperRow &p : kPaperSizes) {
    if (p.code == code) {
      *paper = p.paper;
      *feedBits = p.feedBits;
      return;
    }
  }
}

/* lm_MediaOfCode: the media value of a media code (15 when not listed). */
BYTE lm_MediaOfCode(DWORD code) {
  for (const MediaRow &m : kMediaTypes) {
    if (m.code == code) {
      return m.media;
    }
  }
  return kUnknownMedia;
}

/* lm_SupplyCode: the ErrSupplies code of one supply word. */
BYTE lm_SupplyCode(WORD w) {
  static constexpr BYTE kByLowBits[] = {1, 10, 0xFF, 0};
  static constexpr struct {
    WORD bit;  /* supply bit   */
    BYTE code; /* its code     */
  } kByBit[] = {{1 << 3, 11}, {1 << 4, 4}, {1 << 6, 7}, {1 << 7, 8}, {1 << 15, 14}};
  BYTE code = kByLowBits[w & 0x3];
  if ((w & 0x4) && code != 10) {
    code = 3;
  } else {
    for (const auto &b : kByBit) {
      if (w & b.bit) {
        code = b.code;
        break;
      }
    }
  }
  if ((w & 0x7F03) == 0x7703) {
    code = 6;
  } else if ((w & 0x7F03) == 0x7701) {
    code = 17;
  }
  return code;
}

/* lm_PeriodicCode: the ErrPeriodicChange value of the periodic word
 * (0x00FF0200 + code). */
DWORD lm_PeriodicCode(WORD w) {
  static constexpr BYTE kByLowBits[] = {1, 2, 0xFF, 0};
  BYTE code = kByLowBits[w & 0x3];
  if (code == 0xFF) {
    if (w & 0x4) {
      code = 3;
    } else if (w & 0x40) {
      code = 7;
    } else if (w & 0x80) {
      code = 5;
    }
  }
  return 0x00FF0200u + code;
}

/* lm_BindAnswers: the port's answer table pointed at its own cache; with
 * `stamp` the "GetTime" row is stamped with the tick count now. */
void lm_BindAnswers(LmPortContext *ctx, bool stamp) {
  const void *data[kLmAnswerRows] = {&ctx->answerTick,       ctx->cache.sysName,      &ctx->cache.memoryKB,
                                     &ctx->cache.memoryMB,   &ctx->cache.hardDisk,    &ctx->cache.ramDisk,
                                     &ctx->cache.duplexModule, &ctx->cache.finisher,  &ctx->cache.trays};
  const bool stamped = ctx->answers[0].size == 4;
  for (DWORD i = 0; i < kLmAnswerRows; ++i) {
    ctx->answers[i] = {kAnswerNames[i].name, data[i], kAnswerNames[i].size};
  }
  if (stamp) {
    ctx->answerTick = GetTickCount();
  }
  if (!stamp && !stamped) {
    ctx->answers[0].size = kLmUnbound;
  }
}

/* lm_DecodeStatusField: decodes the "STS:" value at `value` (82
 * characters up to its ';' or the end of the text) into a new 69-byte
 * block (*block, freed by the caller); 1 on success, 0 (nothing made) for
 * another length, a broken four-character group or no memory.  A
 * character outside the alphabet is passed over alone; a group never
 * looks past the value. */
int lm_DecodeStatusField(const char *value, BYTE **block) {
  if (!block) {
    return 0;
  }
  *block = nullptr;
  if (!value) {
    return 0;
  }
  DWORD n = 0;
  while (n <= kLmStatusChars && value[n] && value[n] != ';') {
    ++n;
  }
  if (n != kLmStatusChars) {
    return 0;
  }
  auto *out = static_cast<BYTE *>(lm_Alloc(kLmStatusBlockBytes));
  if (!out) {
    return 0;
  }
  DWORD at = 0;
  for (DWORD pos = 0; pos < kLmStatusChars;) {
    if (Sextet(value[pos]) < 0) {
      ++pos;
      continue;
    }
    int v[4] = {};
    bool whole = pos + 3 < kLmStatusChars && at + 3 <= kLmStatusBlockBytes;
    for (DWORD k = 0; whole && k < 4; ++k) {
      v[k] = Sextet(value[pos + k]);
      whole = v[k] >= 0;
    }
    if (!whole) {
      lm_Free(out);
      return 0;
    }
    const DWORD bits = (DWORD(v[0]) << 18) | (DWORD(v[1]) << 12) | (DWORD(v[2]) << 6) | DWORD(v[3]);
    out[at++] = BYTE(bits >> 16);
    out[at++] = BYTE(bits >> 8);
    out[at++] = BYTE(bits);
    pos += 4;
  }
  *block = out;
  return 1;
}

/* lm_ApplyStatusBlock: the items and port fields of one status block (69
 * bytes as lm_DecodeStatusField makes them); nonzero when an item was
 * marked changed (FWStatus always is). */
int lm_ApplyStatusBlock(LmPortContext *ctx, const BYTE *b) {
  if (!ctx || !b) {
    return 0;
  }
  lm_Lock(ctx);
  bool changed = false;
  /* 1. The firmware status, every time. */
  const DWORD firmware = Be32(b, kAtFirmware);
  if (LmItemDef *r = lm_FindItemNoAlloc("FWStatus", ctx->items, ctx)) {
    lm_SetItemValue(r, &firmware);
    r->changed = 1;
    changed = true;
  }
  /* 2. The state, and whether the printer is ready. */
  int state = lm_FirmwareState(firmware);
  ctx->deviceReady = state == 19 || state == 43 || state == 45;
  /* 3. Memory. */
  const DWORD mb = DWORD(b[kAtMemory]) * 32;
  ctx->cache.memoryMB = mb;
  ctx->cache.memoryKB = mb * 1024;
  if (b[kAtMemory]) {
    changed |= Set(ctx, "PrinterMemory", &ctx->cache.memoryKB);
  }
  /* 4. The cover. */
  const DWORD cover = DWORD(Be16(b, kAtCover)) ^ 0xFF;
  changed |= Set(ctx, "ErrCoverOpen", &cover);
  /* 5. The four supply levels. */
  BYTE toner[4];
  for (DWORD i = 0; i < 4; ++i) {
    const BYTE level = BYTE((Be16(b, kAtSupply + 2 * i) >> 8) & 0x7F);
    toner[i] = level == 0x77 ? 0xFE : level == 0x7F ? 0xFF : level;
  }
  changed |= Set(ctx, "TonerRemain", toner);
  /* 6. The jam. */
  const DWORD jam = Be32(b, kAtJam);
  changed |= Set(ctx, "ErrPaperJam", &jam);
  /* 7. Trays, the feeder and the paper. */
  const WORD tray = Be16(b, kAtTray1);
  BYTE bins[4 + kBinEntryBytes] = {};
  DWORD entries = 0;
  BYTE level = 0;
  if (const WORD kind = kTrayKinds[(tray >> 14) & 0x3]) {
    entries = 1;
    level = (tray & 0x1000) ? 0xFE : 0x00;
    BYTE *e = bins + 4;
    pl_put16(e, kTrayBin);
    pl_put16(e + offsetof(LmBinEntry, kind), kind);
    pl_put16(e + offsetof(LmBinEntry, capacity), 0xFFFF);
    e[offsetof(LmBinEntry, level)] = level;
    e[offsetof(LmBinEntry, mark)] = 0x0F;
    std::memcpy(ctx->cache.trays.rows[0], kTrayRow, sizeof kTrayRow);
  }
  pl_put32(bins, entries);
  ctx->cache.trays.count = entries;
  changed |= Set(ctx, "PrinterBinConfig", bins);
  const WORD feed = Be16(b, kAtFeed);
  const DWORD feederIndex = feed >> 13;
  const WORD feeder = feederIndex < sizeof kFeeders / sizeof kFeeders[0] ? kFeeders[feederIndex] : 0;
  const bool tracked = lm_JobsTracked(ctx);
  if (tracked) {
    if (LmItemDef *r = lm_FindItemNoAlloc("CurrentFeeder", ctx->items, ctx)) {
      const DWORD bin = entries ? kTrayBin : 0;
      lm_SetItemValue(r, &bin);
      r->changed = 1;
      changed = true;
    }
  }
  BYTE noPaper[kNoPaperBytes] = {};
  WORD paper = 0, feedBits = 0;
  lm_PaperOfSizeCode(feed & 0x3F, &paper, &feedBits);
  pl_put16(noPaper, feeder);
  pl_put16(noPaper + offsetof(LmNoPaper, paper), paper);
  noPaper[offsetof(LmNoPaper, media)] = lm_MediaOfCode((feed >> 7) & 0x3F);
  pl_put16(noPaper + offsetof(LmNoPaper, feedBits), feedBits);
  changed |= Set(ctx, "ErrNoPaper2", noPaper);
  const bool outOfPaper = state == 22 && entries && level == 0;
  ctx->noPaperIdle = !tracked && outOfPaper;
  if (tracked && outOfPaper) {
    state = 34;
  }
  /* 8. Options present in the supply words. */
  for (DWORD i = 0; i < 4; ++i) {
    const DWORD code = 8001 + i;
    if (Be16(b, kAtSupply + 2 * i) & 0x20) {
      changed |= lm_AddOption(ctx, code, code, 1) != 0;
    } else {
      changed |= lm_RemoveOption(ctx, code, code) != 0;
    }
  }
  /* 9. Errors, and the receive buffer. */
  const DWORD hw = (DWORD(Be16(b, kAtHwHigh)) << 16) + Be16(b, kAtHwLow);
  const DWORD hwDetail = Be32(b, kAtHwDetail);
  changed |= Set(ctx, "ErrHWError", &hw);
  changed |= Set(ctx, "ErrHWErrorDetail", &hwDetail);
  BYTE supplies[4];
  for (DWORD i = 0; i < 4; ++i) {
    supplies[i] = lm_SupplyCode(Be16(b, kAtSupply + 2 * i));
  }
  changed |= Set(ctx, "ErrSupplies", supplies);
  const DWORD periodic = lm_PeriodicCode(Be16(b, kAtPeriodic));
  changed |= Set(ctx, "ErrPeriodicChange", &periodic);
  ctx->blockSize = b[kAtBlockKB];
  ctx->freeBlocks = b[kAtFreeBlocks];
  ctx->receiveBudget = DWORD(b[kAtBlockKB]) * b[kAtFreeBlocks] * 1024;
  ctx->receiveBufferKnown = 1;
  /* 10. What the state means for the port and its jobs. */
  lm_BindAnswers(ctx, true);
  const bool sending = lm_Has(ctx, kLmJobActive);
  const bool cancelling = lm_Has(ctx, kLmCancelling);
  if (state == 43 || state == 45 || state == 49 || state == 50 || state == 52) {
    if (!sending || cancelling) {
      ctx->endOfJobSeen = 1;
    }
    if (lm_JobAwaitsCompletion(ctx)) {
      if (!lm_Has(ctx, kLmStatusThreadStarted)) {
        lm_CompleteAllJobs(ctx);
      } else if (ctx->completionHold) {
        ctx->completionHold = 0;
      } else if (lm_TimerPassed(&ctx->lastJobEnd, 3000)) {
        lm_CompleteAllJobs(ctx);
      }
    }
    if (lm_JobsTracked(ctx) && !sending && ++ctx->idleReports >= 3) {
      ctx->idleReports = 0;
      lm_EndJobTracking(ctx, false);
    }
  } else {
    ctx->idleReports = 0; /* the idle reports count in a row */
  }
  if (!lm_JobsTracked(ctx)) {
    ctx->idleReports = 0;
  }
  if (state == 7 || (b[kAtPhase] == 2 && !lm_JobsTracked(ctx) && state != 40)) {
    ctx->endOfJobSeen = 1;
  }
  if (state == 4) {
    lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
  } else if (!cancelling) {
    lm_SetJobStatusBits(ctx, 0, kLmJobCancel);
  }
  if (state == 40 && b[kAtState54] == 1) {
    state = 54;
  }
  const DWORD extConfig = b[kAtExtConfig] == 1 && state == 52 ? 2 : 0;
  changed |= Set(ctx, "PrinterExtConfig", &extConfig);
  DWORD icon = 0;
  LmPrinterStatus words{};
  lm_StateRow(state, &icon, &words);
  if (LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)) {
    lm_SetItemValue(r, &words);
    r->changed = 1;
    changed = true;
  }
  changed |= Set(ctx, "IconState", &icon);
  lm_Unlock(ctx);
  return changed ? 1 : 0;
}

/* lm_ParseDeviceId: the full parse of a device ID: manufacturer, model
 * (and the system name), command sets, and the status block, which is
 * applied, pushed and mirrored into the spooler's port status.  The name
 * changes go out with that push or the next one. */
void lm_ParseDeviceId(LmPortContext *ctx, const char *deviceId) {
  if (!ctx || !deviceId) {
    return;
  }
  bool stsChanged = false;
  WalkFields(ctx, deviceId, kFullKeys, &stsChanged);
  if (stsChanged) {
    lm_PushChanged(ctx);
    lm_UpdatePortStatus(ctx);
  }
}

/* lm_ParseDeviceIdNames: manufacturer and model only (MODEL: as well as
 * MDL:); pushes when either changed. */
void lm_ParseDeviceIdNames(LmPortContext *ctx, const char *deviceId) {
  if (!ctx || !deviceId) {
    return;
  }
  if (WalkFields(ctx, deviceId, kNameKeys, nullptr)) {
    lm_PushChanged(ctx);
  }
}

/* lm_HasOption: 1 when PrinterOptConfig holds an entry with both codes. */
int lm_HasOption(LmPortContext *ctx, DWORD code, DWORD code2) {
  if (!ctx || !ctx->items) {
    return 0;
  }
  lm_Lock(ctx);
  Option opts[kMaxOptions];
  const DWORD n = ReadOptions(OptionRow(ctx), opts);
  int has = 0;
  for (DWORD i = 0; i < n && !has; ++i) {
    has = opts[i].code == code && opts[i].code2 == code2;
  }
  lm_Unlock(ctx);
  return has;
}

/* lm_AddOption: adds {code, code 2, value} to PrinterOptConfig unless an
 * entry with both codes is there: after the first entry whose code is at
 * least the new code while the next entry's code is smaller, else at the
 * end.  1 when the list changed (it is marked changed). */
int lm_AddOption(LmPortContext *ctx, DWORD code, DWORD code2, DWORD value) {
  lm_Lock(ctx);
  LmItemDef *r = OptionRow(ctx);
  Option opts[kMaxOptions + 1];
  const DWORD n = ReadOptions(r, opts);
  int result = 0;
  bool present = false;
  for (DWORD i = 0; i < n && !present; ++i) {
    present = opts[i].code == code && opts[i].code2 == code2;
  }
  if (r && !present && n < kMaxOptions) {
    DWORD at = n;
    for (DWORD i = 0; i + 1 < n; ++i) {
      if (opts[i].code >= code && opts[i + 1].code < code) {
        at = i + 1;
        break;
      }
    }
    for (DWORD i = n; i > at; --i) {
      opts[i] = opts[i - 1];
    }
    opts[at] = {WORD(code), WORD(code2), value};
    result = WriteOptions(r, opts, n + 1);
  }
  lm_Unlock(ctx);
  return result;
}

/* lm_RemoveOption: removes the entries with both codes from
 * PrinterOptConfig (a list without a value becomes the empty list).  1
 * when the list changed (it is marked changed). */
int lm_RemoveOption(LmPortContext *ctx, DWORD code, DWORD code2) {
  lm_Lock(ctx);
  LmItemDef *r = OptionRow(ctx);
  Option opts[kMaxOptions];
  const DWORD n = ReadOptions(r, opts);
  DWORD kept = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (!(opts[i].code == code && opts[i].code2 == code2)) {
      opts[kept++] = opts[i];
    }
  }
  const int result = r ? WriteOptions(r, opts, kept) : 0;
  lm_Unlock(ctx);
  return result;
}
