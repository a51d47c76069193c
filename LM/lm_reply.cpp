/*
 * lm_reply.cpp - the printer's PJL replies: unsolicited status, job
 * progress and the answers to the monitor's INFO, INQUIRE and DINQUIRE
 * requests, parsed into the port's items.
 *
 * A reply is a header line ("@PJL USTATUS DEVICE", ...) recognised by
 * the keyword table, value lines, and a form feed.  The read loop hands
 * the parser text reply by reply; a handler that needs more text than has
 * arrived stops where it stands, the parser saves the text from there,
 * and the next read continues the same handler on that text, so a reply
 * split over reads costs no more than one fed whole.  A reply that never
 * completes is abandoned when the same text comes back a second time
 * after the repeat mark was set, or when the text it carries grows past
 * kLmReplyLimit; the parser then discards up to the next form feed and
 * the next reply is parsed.  Text that is not a reply is discarded up to
 * the next form feed.
 *
 * Printer text is outside input: no handler reads past its line (or its
 * logical line: a line and the TAB-indented lines after it) or the text;
 * every number is range-checked before it becomes a bit, an index or an
 * item.  Everything runs under the port lock.
 */
#include <cstring>

#include "lm.h"
#include "pl/le.h"

/* A keyword row: the reply's header and its handler (answers kLmReplyDone
 * with the cursor on the form feed, or kLmReplyMore with the cursor where
 * the text ran out). */
struct LmKeywordRow {
  const char *keyword;                                             /* compared over its length */
  int (*handler)(LmPortContext *ctx, const char *text, const char **out); /* the body's handler */
  bool inquire;                                                    /* the text starts on the header line */
};

/* ---- text (shared with the job progress) ---- */

/* lm_TextEnd: where a line's text ends: before the carriage return in
 * front of its line feed `lf`. */
const char *lm_TextEnd(const char *line, const char *lf) { return lf > line && lf[-1] == '\r' ? lf - 1 : lf; }

/* lm_Begins: the text at p (before end) begins with `word`. */
bool lm_Begins(const char *p, const char *end, const char *word) {
  const size_t n = std::strlen(word);
  return size_t(end - p) >= n && std::memcmp(p, word, n) == 0;
}

/* lm_Decimal: a decimal number at p (before end), stopping at the first
 * non-digit, within 32 bits; false without digits or when it does not
 * fit. */
bool lm_Decimal(const char *p, const char *end, DWORD *out) {
  uint64_t v = 0;
  const char *q = p;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    v = v * 10 + DWORD(*q - '0');
    if (v > 0xFFFFFFFFull) {
      return false;
    }
  }
  *out = DWORD(v);
  return q > p;
}

namespace {

const char *LineFeed(const char *p) { return lm_FindChar(p, '\n'); }
const char *TextEnd(const char *line, const char *lf) { return lm_TextEnd(line, lf); }
bool Begins(const char *p, const char *end, const char *word) { return lm_Begins(p, end, word); }
bool Decimal(const char *p, const char *end, DWORD *out) { return lm_Decimal(p, end, out); }

/* The line feed that ends the logical line at p (a line and the lines
 * after it that begin with a TAB), or NULL while it is not complete. */
const char *LogicalEnd(const char *p) {
  const char *lf = LineFeed(p);
  while (lf) {
    if (lf[1] == '\t') {
      lf = LineFeed(lf + 1);
    } else if (lf[1] == 0) {
      return nullptr; /* the next line is not here yet: it may be a TAB line */
    } else {
      return lf;
    }
  }
  return nullptr;
}

/* The cursor on the next form feed (kLmReplyDone), or, when it has not
 * arrived, the parser skips to it (kLmReplyMore, the cursor at the end). */
int ToFormFeed(LmPortContext *ctx, const char *p, const char **out) {
  if (const char *ff = lm_FindChar(p, '\f')) {
    *out = ff;
    return kLmReplyDone;
  }
  ctx->reply.skipping = 1;
  *out = p + std::strlen(p);
  return kLmReplyMore;
}

/* ---- field lists (status, end-of-job and job replies) ---- */

using Action = int (*)(LmPortContext *ctx, const char *text, const char **out); /* 0: not complete */
struct FieldRow {
  const char *name; /* compared with the line's start over its length */
  Action action;    /* what the line does                              */
};

/* CODE, ONLINE, PAGE, END of an end-of-job reply: the line is passed over. */
int SkipLine(LmPortContext *, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  *out = lf + 1;
  return 1;
}

/* DISPLAY="...": the panel's text into PrinterDisplay: UTF-8 up to the
 * carriage return (the closing quote included), U+2713 as "V", the first
 * 32 characters as UTF-16 after the word 16; the two end marks U+E001 at
 * 23 and U+E002 at 31 make 23 to 31 blanks. */
int Display(LmPortContext *ctx, const char *text, const char **out) {
  const char *lf = LineFeed(text);
  if (!lf) {
    return 0;
  }
  *out = lf + 1;
  const char *end = TextEnd(text, lf);
  if (!Begins(text, end, "=\"")) {
    return 1;
  }
  constexpr size_t kChars = 32;     /* characters the item holds               */
  constexpr size_t kBytes = 4 * 64; /* UTF-8 bytes read at most (64 characters) */
  const char *v = text + 2;
  const size_t n = size_t(end - v) < kBytes ? size_t(end - v) : kBytes;
  WCHAR wide[kBytes] = {};
  const int chars = n ? MultiByteToWideChar(CP_UTF8, 0, v, int(n), wide, int(kBytes)) : 0;
  BYTE value[sizeof(LmDisplay)] = {};
  pl_put32(value, 16);
  WCHAR shown[kChars] = {};
  for (size_t i = 0; i < kChars && int(i) < chars; ++i) {
    shown[i] = wide[i] == u'\u2713' ? u'V' : wide[i];
  }
  if (shown[23] == u'\uE001' && shown[31] == u'\uE002') {
    for (size_t i = 23; i <= 31; ++i) {
      shown[i] = u' ';
    }
  }
  for (size_t i = 0; i < kChars; ++i) {
    pl_put16(value + offsetof(LmDisplay, text) + 2 * i, shown[i]);
  }
  lm_SetItem(ctx, "PrinterDisplay", value, true);
  return 1;
}

constexpr FieldRow kStatusFields[] = {{"CODE", SkipLine}, {"DISPLAY", Display}, {"ONLINE", SkipLine}};
constexpr FieldRow kEndOfJobFields[] = {{"END", SkipLine}, {"NAME", lm_JobName}, {"PAGE", SkipLine}};
constexpr FieldRow kJobFields[] = {{"START", lm_JobStart},       {"END", lm_JobEnd},       {"NAME", lm_JobName},
                                   {"PAGE", SkipLine},           {"DISPLAY", Display},     {"CANCELED", lm_JobCanceled},
                                   {"RESULT", lm_JobCanceled}};

/* Walks the field lines to the form feed; a line no row names, or a row
 * whose line is not complete, stops the walk there. */
template <size_t N>
int FieldList(LmPortContext *ctx, const FieldRow (&rows)[N], const char *text, const char **out) {
  const char *p = text;
  for (;;) {
    if (*p == '\f') {
      *out = p;
      return kLmReplyDone;
    }
    const FieldRow *row = nullptr;
    for (const FieldRow &r : rows) {
      if (std::strncmp(p, r.name, std::strlen(r.name)) == 0) {
        row = &r;
        break;
      }
    }
    const char *next = nullptr;
    if (!row || !row->action(ctx, p + std::strlen(row->name), &next)) {
      *out = p;
      return kLmReplyMore;
    }
    p = next;
  }
}

int StatusReply(LmPortContext *ctx, const char *t, const char **o) { return FieldList(ctx, kStatusFields, t, o); }
int EndOfJobReply(LmPortContext *ctx, const char *t, const char **o) { return FieldList(ctx, kEndOfJobFields, t, o); }
int JobReply(LmPortContext *ctx, const char *t, const char **o) { return FieldList(ctx, kJobFields, t, o); }

/* ---- logical-line walks (configuration and variables) ---- */

/* What a logical line holds after its row's name: `at` (the rest of its
 * first line up to `lineEnd`) and the whole logical line up to `end`. */
struct Line {
  const char *at;      /* after the row's name             */
  const char *lineEnd; /* end of the first line (no CR LF) */
  const char *end;     /* the logical line's line feed     */
};
using LineAction = void (*)(LmPortContext *ctx, const Line &line);
struct LineRow {
  const char *name;  /* compared with the line's start over its length */
  LineAction action; /* NULL: the line is passed over                   */
};

/* Walks the logical lines to the form feed, handing each complete one to
 * `line` (its start, the end of its first line without CR LF, its last
 * line feed); stops where a logical line is not complete yet. */
int LineWalk(LmPortContext *ctx, const char *text, const char **out,
             void (*line)(LmPortContext *ctx, const char *p, const char *lineEnd, const char *end)) {
  const char *p = text;
  for (;;) {
    if (*p == '\f') {
      *out = p;
      return kLmReplyDone;
    }
    const char *end = LogicalEnd(p);
    if (!end) {
      *out = p;
      return kLmReplyMore;
    }
    line(ctx, p, TextEnd(p, LineFeed(p)), end);
    ctx->reply.partialSaved = 0;
    p = end + 1;
  }
}

/* INTRAYn TYPE=LARGE|NORMAL: the kind of the PrinterBinConfig entry whose
 * bin id is n (one digit). */
void TrayKind(LmPortContext *ctx, const Line &l) {
  const char *p = l.at;
  if (p >= l.lineEnd || *p < '1' || *p > '9') {
    return;
  }
  const WORD tray = WORD(*p++ - '0');
  auto blanks = [&] {
    while (p < l.lineEnd && *p == ' ') ++p;
  };
  blanks();
  if (!Begins(p, l.lineEnd, "TYPE")) {
    return;
  }
  p += 4;
  blanks();
  if (p >= l.lineEnd || *p != '=') {
    return;
  }
  ++p;
  blanks();
  WORD kind = 0;
  if (Begins(p, l.lineEnd, "LARGE")) {
    kind = 3;
  } else if (Begins(p, l.lineEnd, "NORMAL")) {
    kind = 2;
  } else {
    return;
  }
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc("PrinterBinConfig", ctx->items, ctx);
  const DWORD size = r && r->value ? lm_ItemSize(r) : 0;
  for (DWORD at = 4; at + sizeof(LmBinEntry) <= size; at += sizeof(LmBinEntry)) {
    if (pl_get16(r->value + at) == tray && pl_get16(r->value + at + offsetof(LmBinEntry, kind)) != kind) {
      pl_put16(r->value + at + offsetof(LmBinEntry, kind), kind);
      r->changed = 1;
    }
  }
  lm_Unlock(ctx);
}

void Duplex(LmPortContext *ctx, const Line &) { lm_AddOption(ctx, 1, 1, 0); }

/* OUT TRAYS: a second output tray is an enumeration line (TAB-indented)
 * whose first word is OUTTRAY2. */
void OutTrays(LmPortContext *ctx, const Line &l) {
  for (const char *lf = LineFeed(l.at); lf && lf < l.end; lf = LineFeed(lf + 1)) {
    const char *p = lf + 1;
    if (*p != '\t') {
      break;
    }
    while (*p == '\t' || *p == ' ') ++p;
    const char *lineEnd = TextEnd(p, LineFeed(p));
    if (Begins(p, lineEnd, "OUTTRAY2") && (p + 8 == lineEnd || p[8] == ' ')) {
      lm_AddOption(ctx, 6001, 6001, 0);
      return;
    }
  }
}

constexpr LineRow kConfigRows[] = {{"INTRAY", TrayKind}, {"DUPLEX", Duplex}, {"OUT TRAYS", OutTrays},
                                   {"PAPER", nullptr},   {"LANGUAGES", nullptr}, {"USTATUS", nullptr},
                                   {"MEMORY", nullptr}};

/* One configuration line: the action of its row (a line without one is
 * passed over). */
void ConfigLine(LmPortContext *ctx, const char *p, const char *lineEnd, const char *end) {
  for (const LineRow &r : kConfigRows) {
    if (std::strncmp(p, r.name, std::strlen(r.name)) == 0) {
      if (r.action) {
        r.action(ctx, Line{p + std::strlen(r.name), lineEnd, end});
      }
      return;
    }
  }
}

/* "@PJL INFO CONFIG": a new reply first removes the duplex and option
 * entries it may list again. */
int ConfigReply(LmPortContext *ctx, const char *text, const char **out) {
  if (ctx->reply.lastResult == kLmReplyDone) {
    lm_RemoveOption(ctx, 1001, 1001);
    lm_RemoveOption(ctx, 1, 1);
  }
  return LineWalk(ctx, text, out, ConfigLine);
}

/* ---- variables (INFO VARIABLES and INQUIRE) ---- */

/* One value word of a variable. */
struct Word {
  const char *word; /* compared with the value's start over its length */
  DWORD value;      /* what it stores                                   */
};
constexpr Word kOnOff[] = {{"ON", 1}, {"OFF", 0}};
constexpr Word kOffOn[] = {{"OFF", 0}, {"ON", 1}};
constexpr Word kOrientation[] = {{"PORTRAIT", 0}, {"PORTLAIT", 0}, {"LANDSCAPE", 1}};
constexpr Word kRet[] = {{"MEDIUM", 1}, {"OFF", 0}};
constexpr Word kTrayDirection[] = {{"SHORT", 0}, {"LONG", 1}};
constexpr Word kPaperTypes[] = {{"NORMAL", 16},   {"HEAVY", 18},  {"OHP", 2},     {"CARD", 3},    {"RECYCLE", 16},
                                {"COATED", 17},   {"LABEL", 6},   {"ENVELOPE", 7}, {"MLIGHT", 11}, {"COATED2", 17},
                                {"SHEAVY", 18},   {"NOSEL", 14},  {"USER", 19}};
constexpr Word kBindPositions[] = {{"LONGEDGE1", 0}, {"SHORTEDGE1", 1}, {"LONGEDGE2", 2}, {"SHORTEDGE2", 3}};
constexpr Word kOutBins[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}};
constexpr const char *kPaperTypeItems[] = {"OppPaperType",  "OppPaperType1", "OppPaperType2",
                                           "OppPaperType3", "OppPaperType4", "OppPaperType5"};
constexpr DWORD kMaxBitNumber = 32; /* tray and feeder numbers of the bit sets: 1 to 32 */

/* What follows a variable's name: the suffix up to the separator and the
 * value after it (both bounded by their line). */
struct Variable {
  const char *suffix, *suffixEnd; /* between the row's name and the separator */
  const char *value, *valueEnd;   /* after the separator, to its line's end    */
};
using VariableAction = void (*)(LmPortContext *ctx, const Variable &v);

template <size_t N>
bool WordValue(const Variable &v, const Word (&words)[N], DWORD *out) {
  for (const Word &w : words) {
    if (Begins(v.value, v.valueEnd, w.word)) {
      *out = w.value;
      return true;
    }
  }
  return false;
}

bool SuffixIs(const Variable &v, const char *s) {
  return size_t(v.suffixEnd - v.suffix) == std::strlen(s) && std::memcmp(v.suffix, s, std::strlen(s)) == 0;
}

/* Stores a variable's value into its item (no item here: dropped). */
void Store(LmPortContext *ctx, const char *item, DWORD value) { lm_SetItem(ctx, item, &value, true); }

template <size_t N>
void StoreWord(LmPortContext *ctx, const Variable &v, const Word (&words)[N], const char *item) {
  DWORD value = 0;
  if (WordValue(v, words, &value)) {
    Store(ctx, item, value);
  }
}

/* A bit set of numbered trays or feeders, one line each in order: number
 * 1 starts it, each next number must follow (else the set is dropped),
 * and it is stored when the count of trays (feeders: one more) is
 * reached.  The manual feeder, the last one, is bit 31. */
void BitSetLine(LmPortContext *ctx, DWORD number, bool set, bool feeders, const char *item) {
  DWORD &bits = feeders ? ctx->reply.feedBits : ctx->reply.trayBits;
  DWORD &next = feeders ? ctx->reply.feedNext : ctx->reply.trayNext;
  if (number < 1 || number > kMaxBitNumber) {
    next = 0;
    return;
  }
  if (number == 1) {
    bits = 0;
  } else if (number != next) {
    next = 0; /* out of order: dropped */
    return;
  }
  const DWORD trays = lm_CountInputTrays(ctx, ctx->currentNode ? ctx->currentNode : ctx->nodes);
  const DWORD count = feeders ? trays + 1 : trays;
  if (set) {
    bits |= feeders && number == count ? 0x80000000u : DWORD(1) << (number - 1);
  }
  next = number + 1;
  if (number == count) {
    Store(ctx, item, bits);
    next = 0;
  }
}

/* A suffix "n" + `tail` (n decimal); false when it is not one. */
bool NumberedSuffix(const Variable &v, const char *tail, DWORD *n) {
  const char *p = v.suffix;
  const char *digits = p;
  while (p < v.suffixEnd && *p >= '0' && *p <= '9') ++p;
  const size_t t = std::strlen(tail);
  return p > digits && size_t(v.suffixEnd - p) == t && std::memcmp(p, tail, t) == 0 && Decimal(digits, p, n);
}

void Copies(LmPortContext *ctx, const Variable &v) {
  DWORD n = 0;
  if (Decimal(v.value, v.valueEnd, &n) && n >= 1 && n <= 999) {
    Store(ctx, "OppCopies", n);
  }
}
void Orientation(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kOrientation, "OppOrientation"); }
void Ret(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kRet, "OppRet"); }
void EconoMode(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kOnOff, "OppEconoMode"); }

void Intray(LmPortContext *ctx, const Variable &v) {
  DWORD n = 0;
  if (SuffixIs(v, "MTDIR")) {
    StoreWord(ctx, v, kTrayDirection, "OppIntrayMTDir");
  } else if (SuffixIs(v, "MTSIZE")) {
    /* OppIntrayMTSize: no such item here; nothing to store. */
  } else if (NumberedSuffix(v, "FIXED", &n)) {
    if (Begins(v.value, v.valueEnd, "LETTER")) {
      BitSetLine(ctx, n, true, false, "OppIntrayFixed");
    } else if (Begins(v.value, v.valueEnd, "AUTO")) {
      BitSetLine(ctx, n, false, false, "OppIntrayFixed");
    }
  } else if (SuffixIs(v, "") && Begins(v.value, v.valueEnd, "INTRAY") &&
             Decimal(v.value + 6, v.valueEnd, &n) && n >= 1 && n <= kMaxBitNumber) {
    Store(ctx, "OppIntray", n);
  }
}

void PowerSave(LmPortContext *ctx, const Variable &v) {
  if (SuffixIs(v, "")) {
    StoreWord(ctx, v, kOnOff, "OppPowerSave");
  } else if (SuffixIs(v, "2")) {
    StoreWord(ctx, v, kOnOff, "OppPowerSave2");
  }
}

void Paper(LmPortContext *ctx, const Variable &v) {
  DWORD n = 0;
  Variable rest = v;
  if (Begins(v.suffix, v.suffixEnd, "FEED")) {
    rest.suffix += 4;
    if (NumberedSuffix(rest, "", &n)) {
      if (Begins(v.value, v.valueEnd, "ON")) {
        BitSetLine(ctx, n, true, true, "OppPaperFeed");
      } else if (Begins(v.value, v.valueEnd, "OFF")) {
        BitSetLine(ctx, n, false, true, "OppPaperFeed");
      }
    }
  } else if (SuffixIs(v, "SORT")) {
    StoreWord(ctx, v, kOnOff, "OppPaperSort");
  } else if (SuffixIs(v, "TYPE")) {
    StoreWord(ctx, v, kPaperTypes, kPaperTypeItems[0]);
  } else if (Begins(v.suffix, v.suffixEnd, "TYPE")) {
    rest.suffix += 4;
    if (NumberedSuffix(rest, "", &n) && n >= 1 && n <= 5) {
      StoreWord(ctx, v, kPaperTypes, kPaperTypeItems[n]);
    }
  }
}

void Timeout(LmPortContext *ctx, const Variable &v) {
  DWORD n = 0;
  if (Decimal(v.value, v.valueEnd, &n)) {
    Store(ctx, "OppTimeout", n);
  }
}
void DuplexSetting(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kOffOn, "OppDuplex"); }
void BindPosition(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kBindPositions, "OppBindPosition"); }

void PowerSaveTime(LmPortContext *ctx, const Variable &v) {
  DWORD n = 0;
  const char *item = SuffixIs(v, "") ? "OppPowerSaveTime" : SuffixIs(v, "2") ? "OppPowerSaveTime2" : nullptr;
  if (item && Decimal(v.value, v.valueEnd, &n)) {
    Store(ctx, item, n);
  }
}
void OutBin(LmPortContext *ctx, const Variable &v) { StoreWord(ctx, v, kOutBins, "OppOuttray"); }

struct VariableRow {
  const char *name;      /* the variable's name        */
  VariableAction action; /* what its value stores      */
};
constexpr VariableRow kVariables[] = {
    {"COPIES", Copies},       {"ORIENTATION", Orientation}, {"RET", Ret},         {"ECONOMODE", EconoMode},
    {"INTRAY", Intray},       {"POWERSAVE", PowerSave},     {"PAPER", Paper},     {"TIMEOUT", Timeout},
    {"DUPLEX", DuplexSetting}, {"BINDPOSITION", BindPosition}, {"POWERSAVETIME", PowerSaveTime},
    {"OUTBIN", OutBin},
};

/* The row of the longest variable name that starts p (before end). */
const VariableRow *VariableOf(const char *p, const char *end) {
  const VariableRow *best = nullptr;
  for (const VariableRow &r : kVariables) {
    if (Begins(p, end, r.name) && (!best || std::strlen(r.name) > std::strlen(best->name))) {
      best = &r;
    }
  }
  return best;
}

/* One INFO VARIABLES logical line: NAME[suffix]=value. */
void VariableLine(LmPortContext *ctx, const char *p, const char *lineEnd, const char *) {
  const VariableRow *row = VariableOf(p, lineEnd);
  if (!row) {
    return;
  }
  const char *suffix = p + std::strlen(row->name);
  const char *eq = suffix;
  while (eq < lineEnd && *eq != '=') ++eq;
  if (eq >= lineEnd) {
    return;
  }
  row->action(ctx, Variable{suffix, eq, eq + 1, lineEnd});
}

/* "@PJL INFO VARIABLES": every logical line a variable. */
int VariablesReply(LmPortContext *ctx, const char *text, const char **out) {
  return LineWalk(ctx, text, out, VariableLine);
}

/* "@PJL INQUIRE NAME" CR LF value CR LF FF: the value of one variable,
 * on the line after its name. */
int InquireReply(LmPortContext *ctx, const char *text, const char **out) {
  const char *ff = lm_FindChar(text, '\f');
  if (!ff) {
    *out = text;
    return kLmReplyMore;
  }
  ctx->reply.mode |= kLmModeInquire;
  const char *lf = LineFeed(text);
  if (lf && lf < ff) {
    const char *nameEnd = TextEnd(text, lf);
    const char *value = lf + 1;
    const char *valueLf = LineFeed(value);
    const char *valueEnd = valueLf && valueLf < ff ? TextEnd(value, valueLf) : ff;
    if (const VariableRow *row = VariableOf(text, nameEnd)) {
      row->action(ctx, Variable{text + std::strlen(row->name), nameEnd, value, valueEnd});
    }
  }
  ctx->reply.mode &= ~kLmModeInquire;
  *out = ff;
  return kLmReplyDone;
}

/* ---- single-line answers ---- */

/* "@PJL INFO PAGECOUNT": the number after the first 10 characters of the
 * line (PAGECOUNT=) becomes PageCount, marked even when equal; the line
 * must be complete with the form feed right after it. */
int PageCountReply(LmPortContext *ctx, const char *text, const char **out) {
  *out = text;
  const char *lf = LineFeed(text);
  if (!lf || lf[1] != '\f') {
    return kLmReplyMore;
  }
  constexpr size_t kLabel = 10; /* "PAGECOUNT=" */
  const char *end = TextEnd(text, lf);
  DWORD count = 0;
  if (size_t(end - text) > kLabel && Decimal(text + kLabel, end, &count)) {
    lm_Lock(ctx);
    if (LmItemDef *r = lm_FindItem("PageCount", ctx->items, ctx, true)) {
      lm_SetItemValue(r, &count);
      r->changed = 1;
    }
    lm_Unlock(ctx);
  }
  *out = lf + 1;
  return kLmReplyDone;
}

/* "@PJL INFO SERVICETAG": the line's first 7 characters are the service
 * tag (and, when a command asked, the start of ServiceTag). */
int ServiceTagReply(LmPortContext *ctx, const char *text, const char **out) {
  if (*text == '\f') {
    *out = text;
    return kLmReplyDone;
  }
  const char *lf = LineFeed(text);
  if (!lf) {
    *out = text;
    return kLmReplyMore;
  }
  const char *end = TextEnd(text, lf);
  const size_t n = size_t(end - text) < 7 ? size_t(end - text) : 7;
  lm_Lock(ctx);
  std::memset(ctx->serviceTag, 0, sizeof ctx->serviceTag);
  std::memcpy(ctx->serviceTag, text, n);
  if (ctx->onDemandQuery) {
    if (LmItemDef *r = lm_FindItem("ServiceTag", ctx->items, ctx, true)) {
      BYTE v[32] = {};
      std::memcpy(v, r->value, sizeof v);
      std::memcpy(v, ctx->serviceTag, sizeof ctx->serviceTag);
      if (lm_SetItemValue(r, v) == 1) {
        r->changed = 1;
      }
    }
  }
  lm_Unlock(ctx);
  return ToFormFeed(ctx, lf + 1, out);
}

/* The display languages of "@PJL DINQUIRE LANG". */
constexpr Word kLanguages[] = {
    {"ENGLISH", 1},  {"FRENCH", 2},     {"GERMAN", 3},   {"ITALIAN", 4},    {"SPANISH", 5},
    {"DANISH", 6},   {"DUTCH", 7},      {"FINNISH", 8},  {"NORWEGIAN", 9},  {"POLISH", 10},
    {"PORTUGUESE", 11}, {"SWEDISH", 12}, {"CHINESE", 13}, {"JAPANESE", 14}, {"BRAZILIAN", 15},
    {"RUSSIAN", 16}, {"TURKISH", 17},   {"CZECH", 18},   {"HUNGARIAN", 19},
};
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 19, "19 display languages");

/* "@PJL DINQUIRE LANG": the first 16 bytes of the line name the panel's
 * language (0 when none is named). */
int DisplayLangReply(LmPortContext *ctx, const char *text, const char **out) {
  if (*text == '\f') {
    *out = text;
    return kLmReplyDone;
  }
  const char *lf = LineFeed(text);
  if (!lf) {
    *out = text;
    return kLmReplyMore;
  }
  constexpr size_t kCompared = 16;
  const char *end = TextEnd(text, lf);
  Variable v{nullptr, nullptr, text, size_t(end - text) < kCompared ? end : text + kCompared};
  DWORD code = 0;
  WordValue(v, kLanguages, &code);
  lm_Lock(ctx);
  ctx->displayLang = WORD(code);
  if (ctx->onDemandQuery) {
    lm_SetItem(ctx, "DisplayLang", &code, true);
  }
  lm_Unlock(ctx);
  return ToFormFeed(ctx, lf + 1, out);
}

int PageReply(LmPortContext *ctx, const char *t, const char **o) { return lm_JobPage(ctx, t, o); }

/* The keyword table, in the order it is tried. */
constexpr LmKeywordRow kKeywords[] = {
    {"@PJL INFO STATUS", StatusReply, false},       {"@PJL USTATUS EOJ", EndOfJobReply, false},
    {"@PJL USTATUS DEVICE", StatusReply, false},    {"@PJL USTATUS JOB", JobReply, false},
    {"@PJL USTATUS PAGE", PageReply, false},        {"@PJL INFO PAGECOUNT", PageCountReply, false},
    {"@PJL INFO VARIABLES", VariablesReply, false}, {"@PJL INQUIRE", InquireReply, true},
    {"@PJL INFO CONFIG", ConfigReply, false},       {"@PJL INFO SERVICETAG", ServiceTagReply, false},
    {"@PJL DINQUIRE LANG", DisplayLangReply, false},
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 11, "11 keyword rows");

/* One reply: kLmReplyDone (cursor on its form feed, or where the text
 * ended for an empty one), kLmReplyMore (cursor where more is needed). */
int Dispatch(LmPortContext *ctx, const char *text, const char **out) {
  LmReplyState &st = ctx->reply;
  if (!st.skipping) {
    if (st.lastResult == kLmReplyMore && st.row && st.row->handler) {
      return st.row->handler(ctx, text, out);
    }
    for (const LmKeywordRow &k : kKeywords) {
      const size_t n = std::strlen(k.keyword);
      if (std::strncmp(text, k.keyword, n) != 0) {
        continue;
      }
      const char *lf = LineFeed(text);
      if (!lf) {
        break; /* the header line is not complete */
      }
      st.row = &k;
      st.lastResult = kLmReplyDone; /* a new reply */
      return k.handler(ctx, k.inquire ? text + n + 1 : lf + 1, out);
    }
    if (text[0] == '@' && !LineFeed(text)) {
      *out = text;
      return kLmReplyMore;
    }
    st.skipping = 1;
  }
  if (!*text) {
    *out = text;
    return kLmReplyDone;
  }
  return ToFormFeed(ctx, text, out);
}

}  // namespace

/* lm_ResetReplyState: the parser starts again: no saved text, last result
 * "done", no skipping, no mode, no current row, no repeat mark, no job
 * flags; with dropJobBuffer the work buffer goes too (it is always the
 * parser's own). */
void lm_ResetReplyState(LmPortContext *ctx, bool dropJobBuffer) {
  LmReplyState &st = ctx->reply;
  lm_Free(st.savedText);
  st.savedText = nullptr;
  st.partialSaved = 0;
  st.row = nullptr;
  st.lastResult = kLmReplyDone;
  st.skipping = 0;
  st.mode = 0;
  st.repeatMark = 0;
  st.jobFlags = 0;
  st.trayBits = st.trayNext = st.feedBits = st.feedNext = 0;
  if (dropJobBuffer) {
    lm_Free(st.jobBuffer);
    st.jobBuffer = nullptr;
    st.jobBufferSize = 0;
  }
}

/* lm_ParseReply: parses the reply at `text` (zero-terminated); *rest is
 * where the caller goes on.  0: a complete reply was consumed (*rest
 * after its form feed); 1: it is not complete, and the caller keeps the
 * text from *rest for the next read; 6: the parser skips to a form feed
 * that has not arrived (*rest at the end); 2: nothing more to parse.
 * With `push` a complete reply's changes go out to the request manager
 * and the spooler's port status. */
int lm_ParseReply(LmPortContext *ctx, char *text, char **rest, bool push) {
  if (!ctx || !text || !rest) {
    return 2;
  }
  lm_Lock(ctx);
  LmReplyState &st = ctx->reply;
  const char *cur = text;
  const int r = Dispatch(ctx, text, &cur);
  st.lastResult = r;
  int result = 2;
  if (r == kLmReplyDone) {
    if (push) {
      lm_PushChanged(ctx);
      lm_ResetErrorItems(ctx, true);
      lm_UpdatePortStatus(ctx);
    }
    lm_ResetReplyState(ctx, push);
    if (*cur == '\f') {
      ++cur;
    }
    result = 0;
  } else if (r == kLmReplyMore && !st.skipping) {
    const size_t n = std::strlen(cur);
    const bool again = st.savedText && std::strlen(st.savedText) == n && std::memcmp(st.savedText, cur, n) == 0;
    if ((again && st.repeatMark) || n > kLmReplyLimit) {
      /* The reply cannot complete: it is abandoned up to its form feed. */
      lm_ResetReplyState(ctx, push);
      if (const char *ff = lm_FindChar(cur, '\f')) {
        cur = ff + 1;
        result = 0;
      } else {
        st.skipping = 1;
        cur += n;
        result = 1;
      }
    } else {
      st.repeatMark = st.savedText ? 1 : 0;
      lm_Free(st.savedText);
      st.savedText = lm_DupA(cur);
      st.partialSaved = 1;
      result = 1;
    }
  } else if (r == kLmReplyMore) {
    result = 6;
  }
  lm_Unlock(ctx);
  *rest = const_cast<char *>(cur);
  return result;
}
