/*
 * options.cpp - the installed-options query (options.h).
 *
 * Settings are collected in growing lists and handed over as
 * GlobalAlloc'd arrays; every text value is its own allocation.  Any
 * failure frees everything made so far.  The number of reported trays is
 * checked (0-255) before it sizes anything, and sizes are computed in 64
 * bits.
 */
#include <string.h>

#include <string>
#include <vector>

#include "ddd_query.h"
#include "devinfo.h"
#include "helpers.h"
#include "item_table.h"
#include "item_value.h"
#include "jobhdr.h"
#include "kernel32.h"
#include "model.h"
#include "options.h"
#include "pl/le.h"
#include "textconv.h"

namespace pdrv {
namespace {

/* Flags of the option query entries (kind 22). */
constexpr WORD kFlagIndex = 0x1, kFlagZero = 0x8, kFlagVersion = 0x40, kFlagExact = 0x80, kFlagThreshold = 0x100,
               kFlagExactByte = 0x200, kFlagBits = 0x400, kFlagTyped = 0x800;
constexpr BYTE kKindTable = 129;

/* What the query works with: its channel and its lists. */
struct Query {
  HANDLE printer = nullptr;               /* the monitor's channel         */
  HANDLE session = nullptr;               /* or the device library's       */
  std::vector<OptionSetting> options;     /* group 3                       */
  std::vector<OptionSetting> others;      /* the other groups              */
  std::vector<OptionSetting> trays;       /* six per reported tray         */
  OptionSetting address{}, community{}, snmp{};
  bool haveAddress = false, haveCommunity = false, haveSnmp = false;
};

void FreeSetting(OptionSetting &s) {
  if (s.type == kTypeText && s.value.text) GlobalFree(s.value.text);
  s.value.text = nullptr;
}
void FreeAll(std::vector<OptionSetting> &v) {
  for (OptionSetting &s : v) FreeSetting(s);
  v.clear();
}

OptionSetting Number(WORD item, WORD type, DWORD size, UINT64 value) {
  OptionSetting s{};
  s.item = item;
  s.type = type;
  s.size = size;
  s.value.number = value;
  return s;
}
/* A text setting: a new copy of `text`, size twice its length plus 2. */
bool Text(WORD item, const WCHAR *text, OptionSetting *out) {
  const size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
  WCHAR *t = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (!t) return false;
  if (n) memcpy(t, text, n * sizeof(WCHAR));
  *out = OptionSetting{};
  out->item = item;
  out->type = kTypeText;
  out->size = DWORD(n * 2 + 2);
  out->value.text = t;
  return true;
}

bool Ask(Query &q, int kind, const WCHAR *key, WORD index, void *out) {
  return devq_QueryValue(kind, q.printer, q.session, key, index, out) != FALSE;
}

/* A number of a typed value (types 1-5, 8, 10); false for others. */
bool ValueNumber(const DddValue &v, INT64 *out) {
  const BYTE *b = ddd_ValueBytes(&v);
  if (!b) return false;
  switch (v.type) {
    case kTypeFlag:
    case kTypeInt32:
    case kTypeLogFontField: *out = INT32(pl_get32(b)); return v.length >= 4;
    case kTypeUInt32: *out = pl_get32(b); return v.length >= 4;
    case kTypeInt16: *out = SHORT(pl_get16(b)); return v.length >= 2;
    case kTypeUInt16: *out = pl_get16(b); return v.length >= 2;
    case kTypeByte: *out = b[0]; return v.length >= 1;
    default: return false;
  }
}

/* One option query entry; a setting into *out, false when it gives none
 * (or fails). */
bool QueryEntry(Query &q, const DddNode *e, OptionSetting *out) {
  WORD flags = 0;
  if (ddd_GetVersionedField(e, &flags) != kDddOk) return false;
  const WORD item = e->w[1], size = e->w[2], index = (flags & kFlagIndex) ? e->w[4] : 0;
  const BYTE type = e->b[0], kind = e->b[1];
  const DddArray &keys = e->arr[0], &table = e->arr[1];
  auto key = [&](WORD n) -> const WCHAR * { return n < keys.count ? keys.items[n].text : nullptr; };
  if (kind == kDevqBoolean || kind == kDevqInteger || kind == kDevqUInteger || kind == kDevqText) {
    if (keys.count != 1 || !key(0)) return false;
    if (kind == kDevqText) {
      WCHAR text[kDevqTextUnits] = {};
      return Ask(q, kind, key(0), index, text) && Text(item, (flags & kFlagZero) ? u"" : text, out);
    }
    DWORD v = 0;
    if (!Ask(q, kind, key(0), index, &v)) return false;
    *out = Number(item, type, size, (flags & kFlagZero) ? 0 : v);
    return true;
  }
  if (kind != kKindTable || (table.count % 2) != 0) return false;
  const WORD pairs = WORD(table.count / 2);
  auto answerOf = [&](WORD p, INT64 *v) { return ValueNumber(table.items[2 * p].value, v); };
  auto targetOf = [&](WORD p) {
    INT64 t = 0;
    ValueNumber(table.items[2 * p + 1].value, &t);
    return UINT64(t);
  };
  if (pairs == 0) return false;
  if (flags & kFlagVersion) {
    if (keys.count != 3) return false;
    DWORD part[3] = {};
    for (WORD k = 0; k < 3; ++k)
      if (!key(k) || !Ask(q, kDevqInteger, key(k), index, &part[k])) return false;
    const INT64 version = INT64(part[0]) * 65536 + INT64(part[1]) * 256 + part[2];
    WORD pick = WORD(pairs - 1);
    for (WORD p = 0; p < pairs; ++p) {
      INT64 a = 0;
      if (answerOf(p, &a) && a > version) {
        pick = p;
        break;
      }
    }
    *out = Number(item, type, size, WORD(targetOf(pick)));
    return true;
  }
  if (flags & (kFlagExact | kFlagThreshold)) {
    DWORD v = 0;
    if (keys.count != 1 || !key(0) || !Ask(q, kDevqInteger, key(0), index, &v)) return false;
    const INT64 answer = INT32(v);
    for (WORD p = 0; p < pairs; ++p) {
      INT64 a = 0;
      if (!answerOf(p, &a)) continue;
      if ((flags & kFlagExact) ? a == answer : a >= answer) {
        *out = Number(item, type, size, WORD(targetOf(p)));
        return true;
      }
    }
    if (flags & kFlagExact) return false;
    *out = Number(item, type, size, WORD(targetOf(WORD(pairs - 1))));
    return true;
  }
  if (flags & kFlagBits) {
    if (keys.count == 0 || keys.count > 32) return false;
    UINT64 bits = 0;
    for (WORD k = 0; k < keys.count; ++k) {
      DWORD v = 0;
      if (!key(k) || !Ask(q, kDevqBoolean, key(k), index, &v)) return false;
      if (v) bits |= UINT64(1) << k;
    }
    BYTE target = 0;
    for (WORD p = 0; p < pairs; ++p) {
      INT64 a = 0;
      if (answerOf(p, &a) && UINT64(a) == bits) {
        target = BYTE(targetOf(p));
        break;
      }
    }
    *out = Number(item, type, size, target);
    return true;
  }
  if (flags & kFlagExactByte) {
    DWORD v = 0;
    if (keys.count != 1 || !key(0) || !Ask(q, kDevqInteger, key(0), index, &v)) return false;
    for (WORD p = 0; p < pairs; ++p) {
      INT64 a = 0;
      if (answerOf(p, &a) && a == INT32(v)) {
        *out = Number(item, type, size, BYTE(targetOf(p)));
        return true;
      }
    }
    return false;
  }
  if (flags & kFlagTyped) {
    const WORD answerType = table.items[0].value.type;
    if (keys.count != 1 || !key(0) || (answerType != kTypeFlag && answerType != kTypeInt32 && answerType != kTypeUInt32))
      return false;
    DWORD v = 0;
    if (!Ask(q, answerType, key(0), index, &v)) return false;
    for (WORD p = 0; p < pairs; ++p) {
      const DddValue &a = table.items[2 * p].value;
      const BYTE *ab = ddd_ValueBytes(&a);
      if (a.type != answerType || !ab || a.length < 4) continue;
      if (ddm_CompareValue(answerType, ab, &v) == 0) {
        const DddValue &t = table.items[2 * p + 1].value;
        UINT64 target = 0;
        if (const BYTE *tb = ddd_ValueBytes(&t)) memcpy(&target, tb, t.length < 8 ? t.length : 8);
        *out = Number(item, type, size, target);
        return true;
      }
    }
    return false;
  }
  return false;
}

/* The model's papers, media types, tray descriptions and tray rules. */
struct Paper {
  WORD id;
  INT32 width, height;
};
struct Media {
  WORD id;
  std::u16string name;
};
struct Tray {
  WORD id;                    /* bin id                          */
  INT32 minW, minH, maxW, maxH; /* custom-size range              */
  std::vector<WORD> papers;   /* paper ids it takes              */
  DWORD reported = 0;         /* its reported tray number         */
};

bool IsCustomId(WORD id) { return (id >= 262 && id <= 266) || (id >= 287 && id <= 301); }

/* Reads every node of `kind`; false when the kind has no section or a
 * node cannot be read. */
template <typename F>
bool EachNode(DriverContext *c, WORD kind, F f) {
  const WORD n = ddd_GetSectionCount(&c->primary, kind);
  if (n == 0) return false;
  for (WORD pos = 1; pos <= n; ++pos) {
    DddNode *node = nullptr;
    if (ddd_ReadNodeByIndex(1, &c->primary, &c->chained, kind, pos, &node) != kDddOk) return false;
    const bool ok = f(node);
    ddd_FreeNode(&node);
    if (!ok) return false;
  }
  return true;
}

/* The paper id of a tray's dimensions a <= b (device units). */
WORD MatchPaper(INT32 a, INT32 b, const std::vector<Paper> &papers, const Tray &tray, DWORD customCount,
                const CustomPaperSize *custom) {
  auto takes = [&](WORD id) {
    for (WORD p : tray.papers)
      if (p == id) return true;
    return false;
  };
  auto near = [](INT64 x, INT64 y) { return (x > y ? x - y : y - x) <= kTrayTolerance; };
  /* The first exact match, else the first within the tolerance; it
   * counts only when the tray takes it. */
  const Paper *hit = nullptr;
  for (int pass = 0; pass < 2 && !hit; ++pass)
    for (const Paper &p : papers) {
      if (IsCustomId(p.id)) continue;
      const INT64 w = INT64(p.width) * kTrayUnitFactor, h = INT64(p.height) * kTrayUnitFactor;
      if (pass == 0 ? (w == a && h == b) : (near(w, a) && near(h, b))) {
        hit = &p;
        break;
      }
    }
  if (hit && takes(hit->id)) return hit->id;
  for (DWORD k = 0; custom && k < customCount; ++k)
    if (near(INT64(custom[k].width) * kTrayUnitFactor, a) && near(INT64(custom[k].height) * kTrayUnitFactor, b))
      return custom[k].paperId;
  const INT32 aa = a / kTrayUnitFactor, bb = b / kTrayUnitFactor;
  return (aa >= tray.minW && aa <= tray.maxW && bb >= tray.minH && bb <= tray.maxH) ? 275 : 273;
}

/* The media type of a reported name; *custom the custom name (13-17). */
WORD MatchMedia(const std::u16string &name, const std::vector<Media> &media, std::u16string *custom) {
  for (const Media &m : media) {
    if (m.id >= 13 && m.id <= 17) {
      if (name.size() > m.name.size() && name.compare(0, m.name.size(), m.name) == 0 && name[m.name.size()] == u'(') {
        const size_t close = name.rfind(u')');
        if (close == std::u16string::npos || close <= m.name.size()) return 28;
        *custom = name.substr(m.name.size() + 1, close - m.name.size() - 1);
        return m.id;
      }
    } else if (name == m.name) {
      return m.id;
    }
  }
  return 28;
}

WORD DirectionCode(DWORD direction, INT32 feed, INT32 cross, bool bit31) {
  if (direction == 1) return bit31 ? (feed >= cross ? 2 : 1) : (feed <= cross ? 2 : 1);
  return (bit31 ? direction == 3 : direction == 2) ? 2 : 1;
}

/* Step 3: the tray settings. */
bool TraySettings(Query &q, DriverContext *c, DWORD customCount, const CustomPaperSize *custom) {
  std::vector<Paper> papers;
  std::vector<Media> media;
  std::vector<Tray> trays;
  if (!EachNode(c, 10, [&](DddNode *n) {
        papers.push_back({n->id, n->lim[0].x1, n->lim[0].y1});
        return true;
      }) ||
      !EachNode(c, 19, [&](DddNode *n) {
        media.push_back({n->id, n->text ? n->text : u""});
        return true;
      }) ||
      !EachNode(c, 5, [&](DddNode *n) {
        Tray t{n->id, n->lim[0].x1, n->lim[0].y1, n->lim[0].x2, n->lim[0].y2, {}, 0};
        for (WORD k = 0; k < n->arr[0].count; ++k) t.papers.push_back(n->arr[0].items[k].a);
        trays.push_back(t);
        return true;
      }))
    return false;
  /* The tray rules: the first whose rules hold and whose table names a
   * description gives it its reported number. */
  std::vector<bool> decided(trays.size(), false);
  const WORD rules = ddd_GetSectionCount(&c->primary, 23);
  for (WORD pos = 1; pos <= rules; ++pos) {
    DddNode *n = nullptr;
    if (ddd_ReadNodeByIndex(1, &c->primary, &c->chained, 23, pos, &n) != kDddOk) continue;
    const int holds = devq_EvalTrayRules(n->arr[0], q.options.data(), DWORD(q.options.size()));
    for (size_t t = 0; t < trays.size(); ++t) {
      for (WORD k = 0; k < n->arr[1].count && !decided[t]; ++k) {
        if (n->arr[1].items[k].a != trays[t].id) continue;
        if (holds < 0) decided[t] = true; /* an error gives the description 0 */
        else if (holds) {
          trays[t].reported = n->arr[1].items[k].b;
          decided[t] = true;
        }
      }
    }
    ddd_FreeNode(&n);
  }
  DWORD count = 0;
  if (!Ask(q, kDevqInteger, u"NumberOfInputTray", 0, &count) || INT32(count) < 0 || count > kMaxReportedTrays)
    return false;
  const bool bit31 = (ddd_GetHeaderValue(&c->primary, 26, 4, 0) & 0x80000000u) != 0;
  q.trays.assign(size_t(count) * 6, OptionSetting{});
  for (DWORD n = 0; n < count; ++n) {
    DWORD number = 0, direction = 0, feed = 0, cross = 0;
    WCHAR name[kDevqTextUnits] = {};
    if (!Ask(q, kDevqInteger, u"InputTrayIndex", WORD(n), &number) ||
        !Ask(q, kDevqInteger, u"InputTrayMediaDirection", WORD(n), &direction) ||
        !Ask(q, kDevqInteger, u"InputTrayMediaDimFeedDirChosen", WORD(n), &feed) ||
        !Ask(q, kDevqInteger, u"InputTrayMediaDimXFeedDirChosen", WORD(n), &cross) ||
        !Ask(q, kDevqText, u"InputTrayMediaType", WORD(n), name))
      return false;
    INT64 f = INT32(feed), x = INT32(cross);
    if (q.printer) {
      f *= kTrayUnitFactor;
      x *= kTrayUnitFactor;
    }
    const Tray *tray = nullptr;
    for (const Tray &t : trays)
      if (t.reported && t.reported == number) {
        tray = &t;
        break;
      }
    WORD items[5] = {};
    if (!tray || !util_GetTrayItemIds(tray->id, items)) continue;
    const INT64 a = f < x ? f : x, b = f < x ? x : f;
    WORD paper = 273;
    INT32 w = 0, h = 0;
    if (a >= 0 && a <= 0x7FFFFFFF && b <= 0x7FFFFFFF) {
      paper = MatchPaper(INT32(a), INT32(b), papers, *tray, customCount, custom);
      w = INT32(a / kTrayUnitFactor);
      h = INT32(b / kTrayUnitFactor);
    }
    std::u16string customName;
    const WORD mediaId = MatchMedia(name, media, &customName);
    OptionSetting *slot = &q.trays[size_t(n) * 6];
    slot[0] = Number(items[0], kTypeUInt16, 2, paper);
    slot[1] = Number(items[3], kTypeUInt16, 2, WORD(w));
    slot[2] = Number(items[4], kTypeUInt16, 2, WORD(h));
    slot[3] = Number(items[1], kTypeUInt16, 2, DirectionCode(direction, INT32(f), INT32(x), bit31));
    slot[4] = Number(items[2], kTypeUInt16, 2, mediaId);
    WORD nameItem = 0;
    if (!customName.empty() && util_GetMediaNameItem(mediaId, &nameItem) && !Text(nameItem, customName.c_str(), &slot[5]))
      return false;
  }
  return true;
}

/* An array of the list's settings (the list left empty); false when
 * memory runs out. */
bool Hand(std::vector<OptionSetting> &list, DWORD *count, OptionSetting **array) {
  *count = 0;
  *array = nullptr;
  if (list.empty()) return true;
  auto *a = static_cast<OptionSetting *>(GlobalAlloc(GPTR, list.size() * sizeof(OptionSetting)));
  if (!a) return false;
  memcpy(a, list.data(), list.size() * sizeof(OptionSetting));
  *count = DWORD(list.size());
  *array = a;
  list.clear();
  return true;
}
bool HandOne(bool have, OptionSetting &s, OptionSetting **out) {
  *out = nullptr;
  if (!have) return true;
  *out = static_cast<OptionSetting *>(GlobalAlloc(GPTR, sizeof(OptionSetting)));
  if (!*out) return false;
  **out = s;
  s = OptionSetting{};
  return true;
}

}  // namespace

int devq_EvalTrayRules(const DddArray &rules, const OptionSetting *answers, DWORD count) {
  if (rules.count == 0) return 1;
  DWORD hits = 0;
  DWORD i = 0;
  auto endsTerm = [&](DWORD k) { return rules.items[k].connector == 3 || rules.items[k].connector == 4; };
  while (i < rules.count) {
    const DddElement &r = rules.items[i];
    const OptionSetting *a = nullptr;
    for (DWORD k = 0; k < count; ++k)
      if (answers[k].item == r.a) a = &answers[k];
    if (!a) return -1;
    /* A value-list reference is resolved in a copy. */
    DddElement v = r;
    const bool list = r.value.type == kDddValueArrayRef;
    if (list && ddd_ResolveValueArray(r.file, &v) != kDddOk) return -1;
    const BYTE *bytes = ddd_ValueBytes(&v.value);
    const WORD elem = list ? v.value.elemSize : WORD(v.value.length);
    const void *value = a->type == kTypeText ? static_cast<const void *>(a->value.text)
                                             : static_cast<const void *>(a->value.bytes);
    const INT32 t = bytes && v.value.count
                        ? jobhdr_CompareValues(a->type, INT32(a->size), value, r.op, v.value.type, bytes, v.value.count,
                                               elem)
                        : -1;
    if (list) ddd_FreeValue(&v.value);
    if (t < 0) return -1;
    if (t) {
      ++hits;
      if (endsTerm(i)) return 1;
      if (r.connector == 2) {
        DWORD j = i + 1;
        while (j < rules.count && rules.items[j].connector == 2) ++j;
        if (j < rules.count && endsTerm(j)) return 1;
        i = j;
        continue;
      }
      ++i;
    } else if (r.connector == 2) {
      ++i;
    } else {
      hits = 0;
      DWORD k = i;
      while (k < rules.count && !endsTerm(k)) ++k;
      i = k < rules.count ? k + 1 : i + 1;
    }
  }
  return hits ? 1 : 0;
}

void devq_FreeOptionResult(OptionQueryResult *r) {
  if (!r) return;
  for (OptionSetting *one : {r->address, r->community, r->snmpVersion})
    if (one) {
      FreeSetting(*one);
      GlobalFree(one);
    }
  const std::pair<DWORD, OptionSetting *> lists[] = {{r->optionCount, r->options}, {r->trayCount, r->trays},
                                                     {r->otherCount, r->others}};
  for (const auto &[n, list] : lists) {
    if (!list) continue;
    for (DWORD k = 0; k < n; ++k) FreeSetting(list[k]);
    GlobalFree(list);
  }
  GlobalFree(r);
}

BOOL devq_QueryInstalledOptions(HWND window, DriverContext *context, const WCHAR *port, const WCHAR *item259,
                                const WCHAR *item1, DWORD customCount, const CustomPaperSize *custom,
                                OptionQueryResult **result) {
  if (!result || !context) return FALSE;
  *result = nullptr;
  Query q;
  auto cleanup = [&]() {
    FreeAll(q.options);
    FreeAll(q.others);
    FreeAll(q.trays);
    for (OptionSetting *s : {&q.address, &q.community, &q.snmp}) FreeSetting(*s);
    if (q.session) devq_CloseDevice(q.session);
    return FALSE;
  };
  /* 1. The channel. */
  const HANDLE printer = uik_GetDialogPrinter(window);
  if (printer && devq_IsBidiPort(printer, context)) {
    q.printer = printer;
  } else {
    DeviceQueryParams *p = devq_BuildDeviceParams(window, context, port, item259, item1);
    if (!p) return FALSE;
    q.session = devq_OpenDeviceSession(window, p, kDevqModeOptions, nullptr);
    devq_FreeDeviceParams(p);
    if (!q.session) return FALSE;
    WCHAR address[kDevqTextUnits] = {};
    if (!Ask(q, kDevqText, u"_QVWOLB_NetworkAddress", 0, address) || !Text(8213, address, &q.address)) return cleanup();
    q.haveAddress = true;
  }
  /* 2. The option queries, in description order. */
  const WORD entries = ddd_GetSectionCount(&context->primary, 22);
  for (WORD pos = 1; pos <= entries; ++pos) {
    DddNode *e = nullptr;
    if (ddd_ReadNodeByIndex(1, &context->primary, &context->chained, 22, pos, &e) != kDddOk) continue;
    OptionSetting s{};
    if (QueryEntry(q, e, &s)) (e->w[0] == 3 ? q.options : q.others).push_back(s);
    ddd_FreeNode(&e);
  }
  /* 3. The trays. */
  if (!TraySettings(q, context, customCount, custom)) return cleanup();
  /* 4, 5. Community and SNMP version. */
  if (util_HasDeviceFeature(&context->primary, 0xFFFF0031)) {
    WCHAR name[kDevqTextUnits] = {};
    if (q.session && !Ask(q, kDevqText, u"_QVWOLB_CommunityName", 0, name)) return cleanup();
    if (!Text(8212, q.session ? name : u"", &q.community)) return cleanup();
    q.haveCommunity = true;
  }
  if (util_HasDeviceFeature(&context->primary, 0xFFFF003C)) {
    DWORD v = 255;
    if (q.session && !Ask(q, kDevqInteger, u"_QVWOLB_SNMPVersion", 0, &v)) return cleanup();
    q.snmp = Number(8214, kTypeByte, 1, BYTE(v));
    q.haveSnmp = true;
  }
  /* 6. The result. */
  auto *r = static_cast<OptionQueryResult *>(GlobalAlloc(GPTR, sizeof(OptionQueryResult)));
  if (!r) return cleanup();
  if (!HandOne(q.haveAddress, q.address, &r->address) || !HandOne(q.haveCommunity, q.community, &r->community) ||
      !HandOne(q.haveSnmp, q.snmp, &r->snmpVersion) || !Hand(q.options, &r->optionCount, &r->options) ||
      !Hand(q.trays, &r->trayCount, &r->trays) || !Hand(q.others, &r->otherCount, &r->others)) {
    devq_FreeOptionResult(r);
    return cleanup();
  }
  if (q.session) devq_CloseDevice(q.session);
  *result = r;
  return TRUE;
}

}  // namespace pdrv
