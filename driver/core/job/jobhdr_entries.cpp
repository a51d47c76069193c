/*
 * jobhdr_entries.cpp - one job-command entry as a header line: the key
 * (command, JOBATTR wrapping) and the value its item gives: the item's
 * own value by type, or one of the writers of items that need more
 * (paper names, feed edges, page lists, names, the delayed-print moment,
 * the fax model's computed values).
 *
 * A writer first makes its value, then writes key and value together,
 * so a value that is left out (refused by the PJL check, empty, not
 * applicable) leaves no key behind either.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "datahelp.h"
#include "item_access.h"
#include "item_table.h"
#include "jobhdr_internal.h"
#include "kernel32.h"
#include "model_class.h"
#include "pjltext.h"
#include "util.h"
#include "value_helpers.h"
#include "winspool.h"

namespace pdrv {
namespace {

/* A value made by a writer: nothing, or bytes in the output form. */
struct Val {
  bool has = false;  /* false: the entry writes nothing */
  std::string bytes; /* the value as written            */
};

Val Ascii(const std::string &s) { return Val{true, s}; }

template <typename... A>
std::string Format(const char *f, A... a) {
  char buf[64];
  const int n = snprintf(buf, sizeof buf, f, a...);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

/* An outside UTF-16 text as a value: converted, then checked as written.
 * A refused text gives no value (traced with its item). */
INT32 CheckedWide(const std::u16string &t, WORD item, Val *v) {
  if (INT32 rc = jh_EncodeWide(t.c_str(), &v->bytes)) return rc;
  v->has = util_IsPjlSafeBytes(v->bytes.data(), v->bytes.size()) != FALSE;
  if (!v->has) jh_TraceRefused(item);
  return 0;
}
INT32 CheckedAnsi(const std::string &t, WORD item, Val *v) {
  if (INT32 rc = jh_EncodeAnsi(t.c_str(), &v->bytes)) return rc;
  v->has = util_IsPjlSafeBytes(v->bytes.data(), v->bytes.size()) != FALSE;
  if (!v->has) jh_TraceRefused(item);
  return 0;
}

/* Writes key and value together (nothing without a value). */
INT32 PutKeyAnd(const WCHAR *key, const Val &v, JhWriter *w) {
  if (!v.has) return 0;
  const DWORD start = w->Length();
  const INT32 k = w->Wide(key);
  if (k < 0) return k;
  const INT32 r = w->Raw(v.bytes);
  if (r < 0) {
    w->Truncate(start);
    return r;
  }
  return k + r;
}

/* The characters of an ANSI text: single bytes, or lead and trail. */
struct AnsiChar {
  unsigned code; /* the byte, or lead << 8 | trail */
  bool dbcs;     /* a double-byte character        */
};
std::vector<AnsiChar> Chars(const std::string &a) {
  std::vector<AnsiChar> out;
  for (size_t i = 0; i < a.size(); ++i) {
    const BYTE c = BYTE(a[i]);
    if (IsDBCSLeadByte(c) && i + 1 < a.size()) {
      out.push_back({unsigned(c) << 8 | BYTE(a[i + 1]), true});
      ++i;
    } else {
      out.push_back({c, false});
    }
  }
  return out;
}
bool SingleOk(unsigned c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }
bool BlanksOnly(const std::vector<AnsiChar> &cs) {
  for (const AnsiChar &c : cs)
    if (c.code != 0x20 && c.code != 0x8140) return false;
  return true;
}
/* The first `limit` bytes of `a` without splitting a double-byte character. */
std::string CutAnsi(const std::string &a, size_t limit) {
  size_t n = 0;
  for (const AnsiChar &c : Chars(a)) {
    const size_t w = c.dbcs ? 2 : 1;
    if (n + w > limit) break;
    n += w;
  }
  return a.substr(0, n);
}

/* ---- the document name of entry 0x9026 ---- */

INT32 DocumentNameValue(const JhBuilder *b, WORD item, Val *v) {
  std::string a;
  if (INT32 rc = jh_ToAnsi(b->context->documentName, &a)) return rc;
  const bool dbcsAllowed = (b->modelFlags & kJhFlagDoubleByteName) != 0;
  const std::vector<AnsiChar> cs = Chars(a);
  if (cs.empty() || BlanksOnly(cs)) return 0;
  for (const AnsiChar &c : cs) {
    if (c.dbcs ? !(dbcsAllowed && c.code >= 0x8140 && c.code <= 0xFCFC) : !SingleOk(c.code)) return 0;
  }
  const size_t whole = dbcsAllowed ? 24 : 12;
  if (a.size() > whole) {
    if (!dbcsAllowed) return 0;
    a = CutAnsi(a, 24);
  }
  return CheckedAnsi(a, item, v);
}

/* ---- the user name of entry 8193 ---- */

bool UserNamePasses(const std::string &a) {
  const std::vector<AnsiChar> cs = Chars(a);
  if (cs.empty() || BlanksOnly(cs)) return false;
  for (const AnsiChar &c : cs) {
    if (!c.dbcs) {
      if (!SingleOk(c.code)) return false;
      continue;
    }
    const unsigned lead = c.code >> 8, trail = c.code & 0xFF;
    if (lead < 0x81 || lead > 0xFC || trail < 0x40 || trail > 0xFC) return false;
  }
  return true;
}

INT32 UserNameValue(const JhBuilder *b, WORD item, Val *v) {
  UINT32 v5203 = 0, v1333 = 0;
  if (INT32 rc = jh_ReadNumber(b->context, 5203, &v5203)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 1333, &v1333)) return rc;
  if (!(v5203 == 1 || v1333 != 1)) return 0;
  WCHAR name[260] = {};
  util_GetUserName(name, 260);
  std::string a;
  if (INT32 rc = jh_ToAnsi(name, &a)) return rc;
  a = CutAnsi(a, 255);
  if (UserNamePasses(a)) {
    if (INT32 rc = CheckedAnsi(a, item, v)) return rc;
    if (v->has) return 0;
  } else {
    jh_TraceRefused(item);
  }
  *v = Ascii("UnknownUser");
  return 0;
}

/* ---- paper names of entries 410 and 411 ---- */

struct PaperName {
  WORD id;           /* paper id */
  const char *name;  /* its name */
};
constexpr PaperName kPaperNames[] = {
    {8, "A3"},           {9, "A4"},           {11, "A5"},          {70, "A6"},        {12, "B4"},
    {13, "B5"},          {1, "INCH85_11"},    {14, "INCH85_13"},   {5, "INCH85_14"},  {3, "INCH11_17"},
    {6, "INCH55_85"},    {259, "INCH8_10"},   {260, "INCH12_18"},  {261, "SRA3"},     {257, "8KAI"},
    {258, "16KAI"},      {43, "HAGAKI"},
};

INT32 PaperNameValue(const JhBuilder *b, WORD item, Val *v) {
  const JobHeaderContext *c = b->context;
  UINT32 id = 0;
  if (INT32 rc = jh_ReadNumber(c, item, &id)) return rc;
  for (const PaperName &p : kPaperNames)
    if (p.id == id) {
      *v = Ascii(p.name);
      return 0;
    }
  const WORD slot = id <= 0xFFFF ? util_CustomPaperIdToIndex(WORD(id)) : WORD(0xFFFF);
  if (slot == 0xFFFF) return kJhErrBuild;
  UINT32 v409 = 0;
  if (INT32 rc = jh_ReadNumber(c, 409, &v409)) return rc;
  const WORD directionItem = v409 == 4 ? 412 : (v409 == 264 ? 413 : 0);
  if (!directionItem) return kJhErrBuild;
  UINT32 direction = 0;
  if (INT32 rc = jh_ReadNumber(c, directionItem, &direction)) return rc;
  JhItem name;
  if (jh_ReadItem(c, WORD(5929 + slot), &name) || name.type != kTypeText) return kJhErrBuild;
  std::u16string formName = jh_ItemText(name);
  DWORD needed = 0;
  BYTE buf[512];
  if (formName.empty() || !c->printer ||
      !GetFormW(c->printer, formName.data(), 1, buf, sizeof buf, &needed))
    return kJhErrBuild;
  const FORM_INFO_1W *form = reinterpret_cast<const FORM_INFO_1W *>(buf);
  auto mm = [](LONG thousandths) { return unsigned((thousandths / 100 + 5) / 10); };
  const unsigned w = mm(form->Size.cx), h = mm(form->Size.cy);
  *v = direction == 2 ? Ascii(Format("UNFIXED:%hu:%hu", w, h)) : Ascii(Format("UNFIXED:%hu:%hu", h, w));
  return 0;
}

/* ---- feed edge of entries 412 and 438 ---- */

INT32 FeedEdgeValue(const JhBuilder *b, WORD item, Val *v) {
  WORD source = item;
  if (item == 412) {
    source = 438;
    const WORD pairs[3][2] = {{404, 407}, {405, 408}, {406, 409}};
    for (const auto &p : pairs) {
      UINT32 x = 0, y = 0;
      if (INT32 rc = jh_ReadNumber(b->context, p[0], &x)) return rc;
      if (INT32 rc = jh_ReadNumber(b->context, p[1], &y)) return rc;
      if (x == 1 && y == 4) {
        source = 412;
        break;
      }
    }
  }
  UINT32 edge = 0;
  if (INT32 rc = jh_ReadNumber(b->context, source, &edge)) return rc;
  *v = Ascii(edge == 2 ? "SEF" : "LEF");
  return 0;
}

/* ---- the page list of entry 1834 ---- */

INT32 PageListValue(const JhBuilder *b, Val *v) {
  std::vector<unsigned> pages;
  for (WORD id = 1834; id <= 1853; ++id) {
    UINT32 p = 0;
    if (INT32 rc = jh_ReadNumber(b->context, id, &p)) return rc;
    if (p >= 2 && p <= 9998) pages.push_back(p);
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  if (pages.empty()) return 0;
  std::string s;
  for (unsigned p : pages) s += (s.empty() ? "" : ":") + Format("%hu", p);
  *v = Ascii(s);
  return 0;
}

/* ---- the delayed-print moment of entry 0x8010 ---- */

INT32 DelayedMomentValue(const JhBuilder *b, Val *v) {
  UINT32 hour = 0, minute = 0;
  if (INT32 rc = jh_ReadNumber(b->context, 451, &hour)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 452, &minute)) return rc;
  SlotGuard guard(kSlotTime);
  SYSTEMTIME now;
  GetLocalTime(&now);
  SYSTEMTIME day = now;
  if (hour * 100 + minute < UINT32(now.wHour) * 100 + now.wMinute) {
    SYSTEMTIME midnight = now;
    midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
    FILETIME ft;
    if (!SystemTimeToFileTime(&midnight, &ft)) return 0;
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart += 864000000000ull; /* one day in 100 ns */
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    if (!FileTimeToSystemTime(&ft, &day)) return 0;
  }
  *v = Ascii(Format("%04d:%02d:%02d:%02d:%02d", int(day.wYear), int(day.wMonth), int(day.wDay), int(hour),
                    int(minute)));
  return 0;
}

/* ---- item 12 ---- */

INT32 Item12Special(const JhBuilder *b, bool *one) {
  *one = false;
  if ((b->modelFlags & (kJhFlagItem12A | kJhFlagItem12B)) != (kJhFlagItem12A | kJhFlagItem12B)) return 0;
  UINT32 a = 0, c = 0, d = 0, e = 0;
  if (INT32 rc = jh_ReadNumber(b->context, 4099, &a)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 8211, &c)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 8205, &d)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 18, &e)) return rc;
  *one = a == 0 && c == 0 && d >= 0x01010903 && e == 1;
  return 0;
}

/* The value of an item by its type: the number's text or the text. */
INT32 ItemValue(const JobHeaderContext *c, WORD item, Val *v) {
  JhItem it;
  if (INT32 rc = jh_ReadItem(c, item, &it)) return rc;
  const BYTE *p = reinterpret_cast<const BYTE *>(&it.value);
  auto need = [&](INT32 size) { return it.size == size; };
  switch (it.type) {
    case kTypeFlag:
      if (!need(4)) return kJhErrItemSize;
      *v = Ascii(ddm_ValueToUInt(it.type, p) == 1 ? "ON" : "OFF");
      return 0;
    case kTypeInt16:
      if (!need(2)) return kJhErrItemSize;
      *v = Ascii(Format("%hd", short(ddm_ValueToInt(it.type, p))));
      return 0;
    case kTypeUInt16:
      if (!need(2)) return kJhErrItemSize;
      *v = Ascii(Format("%hu", (unsigned short)ddm_ValueToUInt(it.type, p)));
      return 0;
    case kTypeInt32:
      if (!need(4)) return kJhErrItemSize;
      *v = Ascii(Format("%ld", long(ddm_ValueToInt(it.type, p))));
      return 0;
    case kTypeUInt32:
      if (!need(4)) return kJhErrItemSize;
      *v = Ascii(Format("%lu", (unsigned long)ddm_ValueToUInt(it.type, p)));
      return 0;
    case kTypeText:
      return CheckedWide(jh_ItemText(it), item, v);
    case kTypeByte:
      if (!need(1)) return kJhErrItemSize;
      *v = Ascii(Format("%hd", short(p[0])));
      return 0;
    case kTypeLogFontField:
      if (!need(4)) return kJhErrItemSize;
      *v = Ascii(Format("%d", int(ddm_ValueToInt(it.type, p))));
      return 0;
    case 7:
      return kJhErrValueType;
    default:
      return kJhErrItemType;
  }
}

/* The text of item 329 (narrow, at most 48 bytes), when item 1321 is 0;
 * the item is cleared once it was taken. */
INT32 Item329Value(const JhBuilder *b, Val *v) {
  UINT32 v1321 = 0;
  if (INT32 rc = jh_ReadNumber(b->context, 1321, &v1321)) return rc;
  if (v1321 != 0) return 0;
  JhItem it;
  if (INT32 rc = jh_ReadItem(b->context, 329, &it)) return rc;
  const char *t = reinterpret_cast<const char *>(static_cast<ULONG_PTR>(it.value));
  if (!t || it.type != kTypeText) return kJhErrItemType;
  const std::string text(t, strnlen(t, 48));
  if (text.empty()) return 0;
  if (INT32 rc = CheckedAnsi(text, 329, v)) return rc;
  const WCHAR *empty = u"";
  ddm_SetItem(329, reinterpret_cast<DEVMODEW *>(b->context->settings), b->context->printerData, kTypeText, 2,
              &empty);
  return 0;
}

/* Item 435 without its leading zeros; an empty or all-zero text gives
 * no value. */
INT32 Item435Value(const JhBuilder *b, Val *v) {
  JhItem it;
  if (INT32 rc = jh_ReadItem(b->context, 435, &it)) return rc;
  if (it.type != kTypeText) return kJhErrItemType;
  std::u16string t = jh_ItemText(it);
  const size_t first = t.find_first_not_of(u'0');
  if (first == std::u16string::npos) return 0;
  return CheckedWide(t.substr(first), 435, v);
}

/* The fax model's computed values of items 1800 and 1865; *done when
 * the item was one of them and its value decided. */
INT32 FaxComputedValue(const JhBuilder *b, WORD item, Val *v, bool *done) {
  *done = false;
  if (item != 1800 && item != 1865) return 0;
  bool fax = false;
  if (INT32 rc = b->IsFaxModel(&fax)) return rc;
  if (!fax) return 0;
  if (item == 1800) {
    UINT32 on = 0, h = 0, m = 0;
    if (INT32 rc = jh_ReadNumber(b->context, 1800, &on)) return rc;
    if (on != 1) return 0;
    if (INT32 rc = jh_ReadNumber(b->context, 1801, &h)) return rc;
    if (INT32 rc = jh_ReadNumber(b->context, 1802, &m)) return rc;
    *v = Ascii(Format("%02d:%02d", int(h), int(m)));
    *done = true;
    return 0;
  }
  /* 1865 is a secret: its scrambled form, or nothing. */
  *done = true;
  JhItem it;
  if (INT32 rc = jh_ReadItem(b->context, 1865, &it)) return rc;
  if (it.type != kTypeText) return kJhErrItemType;
  WCHAR *scrambled = nullptr;
  const std::u16string clear = jh_ItemText(it);
  if (!util_ObscureText(1, clear.c_str(), &scrambled) || !scrambled) return 0;
  const INT32 rc = CheckedWide(scrambled, 1865, v);
  GlobalFree(scrambled);
  return rc;
}

}  // namespace

BOOL JhBuilder::HasFeature(DWORD code) const { return util_TestFeatureBit(features, code); }

INT32 JhBuilder::IsFaxModel(bool *fax) const {
  *fax = modelClass == 2;
  if (modelClass != 4) return 0;
  UINT32 v334 = 0;
  if (INT32 rc = jh_ReadNumber(context, 334, &v334)) return rc;
  *fax = v334 == 5;
  return 0;
}

INT32 jobhdr_PutItemValue(const WCHAR *key, WORD item, const JobHeaderContext *c, JhWriter *w) {
  if (!key || !c || !w) return kJhErrNoContext;
  Val v;
  if (INT32 rc = ItemValue(c, item, &v)) return rc;
  return PutKeyAnd(key, v, w);
}

INT32 jobhdr_PutEntry(const WCHAR *key, WORD item, JhBuilder *b, JhWriter *w) {
  if (!key || !b || !b->context || !w) return kJhErrNoContext;
  Val v;
  INT32 rc = 0;
  switch (item) {
    case 12: {
      bool one = false;
      rc = Item12Special(b, &one);
      if (rc == 0) {
        if (one) v = Ascii("1");
        else rc = ItemValue(b->context, item, &v);
      }
      break;
    }
    case 329: rc = Item329Value(b, &v); break;
    case 410:
    case 411: rc = PaperNameValue(b, item, &v); break;
    case 412:
    case 438: rc = FeedEdgeValue(b, item, &v); break;
    case 435: rc = Item435Value(b, &v); break;
    case 1831: {
      UINT32 v335 = 0;
      rc = jh_ReadNumber(b->context, 335, &v335);
      if (rc) break;
      if (v335 == 0) {
        JhItem probe;
        if (jh_ReadItem(b->context, 1831, &probe)) return kJhErrBuild;
        rc = ItemValue(b->context, 1831, &v);
      } else if (v335 == 1) {
        rc = DocumentNameValue(b, 1831, &v);
      } else {
        rc = kJhErrItem335;
      }
      break;
    }
    case 0x9026: rc = DocumentNameValue(b, item, &v); break;
    case 1834: rc = PageListValue(b, &v); break;
    case 8193: rc = UserNameValue(b, item, &v); break;
    case 8201:
      if (b->context->monitorAvailable == 1)
        rc = CheckedAnsi(std::string(b->context->monitorJobId, strnlen(b->context->monitorJobId, kJobIdField)), item,
                         &v);
      break;
    case 0x8010: rc = DelayedMomentValue(b, &v); break;
    default: {
      bool done = false;
      rc = FaxComputedValue(b, item, &v, &done);
      if (rc == 0 && !done) rc = ItemValue(b->context, item, &v);
      break;
    }
  }
  if (rc) return rc;
  return PutKeyAnd(key, v, w);
}

INT32 jobhdr_PutEntryNode(const DddNode *entry, JhBuilder *b, JhWriter *w) {
  const WCHAR *command = entry->text;
  if (!command || !*command) return kJhErrNoCommand;
  const WCHAR *fixed = entry->text2 && *entry->text2 ? entry->text2 : nullptr;
  const WORD item = entry->w[0];
  const DWORD start = w->Length();
  if (!item) {
    if (!fixed) return kJhErrNoValue;
    const INT32 k = w->Wide(command);
    if (k < 0) return k;
    const INT32 f = w->Wide(fixed);
    if (f < 0) {
      w->Truncate(start);
      return f;
    }
    return k + f;
  }
  if (!b->Jobattr()) return jobhdr_PutEntry(command, item, b, w);
  /* JOBATTR form: the attribute in quotes; a value that is left out or
   * fails leaves the entry out, without an error. */
  std::u16string key = command;
  bool quoted = false;
  if (fixed) {
    key += u'"';
    key += fixed;
    quoted = true;
  } else {
    JhItem probe;
    if (item != 435 && jh_ReadItem(b->context, item, &probe) == 0 && probe.type == kTypeText) {
      key += u'"';
      quoted = true;
    }
  }
  const INT32 r = jobhdr_PutEntry(key.c_str(), item, b, w);
  if (r <= 0) {
    w->Truncate(start);
    return 0;
  }
  if (!quoted) return r;
  const INT32 q = w->Raw("\"", 1);
  if (q < 0) {
    w->Truncate(start);
    return 0;
  }
  return r + q;
}

}  // namespace pdrv
