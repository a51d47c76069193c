/*
 * jobstr.cpp - the lines the job-string library makes: layout, host
 * address, job owner and host name, asked at the header's insertion
 * point.
 *
 * The library is name-table string 3 of the model description, a plain
 * file name in the driver folder; it is loaded on the first request of a
 * header and freed with the header.  An answer counts only when the call
 * succeeds and the text ends within its buffer; a missing library,
 * export or answer fails the header with -510.  Answers are outside
 * input: one that fails the PJL check is written as an empty answer.
 */
#include <string.h>

#include "ddd_query.h"
#include "jobhdr_internal.h"
#include "kernel32.h"
#include "pjltext.h"
#include "textconv.h"
#include "util.h"

namespace pdrv {
namespace {

using NupFn = BOOL(WINAPI *)(WORD layout, char *buffer, WORD *size, DWORD *out);
using HostAddressFn = BOOL(WINAPI *)(char *buffer, WORD *size, void *out);
using OwnerFromHostFn = BOOL(WINAPI *)(WORD owner, WORD layout, WORD tray, char *buffer, WORD *size, void *out);
using OwnerFromInputFn = BOOL(WINAPI *)(WORD owner, const char *text, WORD layout, WORD tray, char *buffer,
                                        WORD *size, void *out);
using HostNameFn = BOOL(WINAPI *)(DWORD kind, char *buffer, WORD *size, void *reserved, void *out);

constexpr WORD kNupBytes = 18, kHostAddressBytes = 48, kOwnerBytes = 47, kHostNameBytes = 47;
constexpr DWORD kHostNameKind = 32;
constexpr WORD kNameTableJobStrings = 3;

/* The export `name` of the builder's library, loading it first. */
FARPROC JobStringFunction(JhBuilder *b, const char *name) {
  if (!b->jobStrings && !b->libraryTried) {
    b->libraryTried = true;
    WCHAR *file = nullptr;
    WCHAR path[MAX_PATH];
    if (ddd_GetNamedString(b->model, kNameTableJobStrings, &file) == kDddOk && ddd_IsPlainFileName(file) &&
        util_GetDriverDirectory(path, sizeof path) && util_WcsNCat(path, MAX_PATH, file))
      b->jobStrings = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ddd_MemFree(file);
  }
  return b->jobStrings ? GetProcAddress(b->jobStrings, name) : nullptr;
}

/* An answer in `buffer` of `size` bytes: -510 unless terminated inside. */
INT32 Answer(BOOL ok, const char *buffer, WORD size, std::string *out) {
  if (!ok) return kJhErrJobStrings;
  const size_t n = strnlen(buffer, size);
  if (n >= size) return kJhErrJobStrings;
  out->assign(buffer, n);
  return 0;
}

/* Writes one answer: its UTF-16 form, JOBATTR-wrapped; an answer that
 * fails the PJL check, or an empty one, writes nothing.  Bytes or error. */
INT32 PutAnswer(JhBuilder *b, JhWriter *w, const std::string &answer) {
  if (answer.empty()) return 0;
  WCHAR *wide = nullptr;
  int units = 0;
  if (!util_MultiByteToWide(answer.c_str(), &wide, &units, CP_ACP)) return kJhErrMemory;
  std::string bytes;
  const INT32 rc = jh_EncodeWide(wide, &bytes);
  GlobalFree(wide);
  if (rc) return rc;
  if (!util_IsPjlSafeBytes(bytes.data(), bytes.size())) {
    jh_TraceRefused(0);
    return 0;
  }
  const DWORD start = w->Length();
  INT32 total = 0;
  for (const std::string &part : {b->Jobattr() ? std::string("@PJL SET JOBATTR=\"") : std::string(), bytes,
                                  b->Jobattr() ? std::string("\"") : std::string()}) {
    const INT32 n = w->Raw(part);
    if (n < 0) {
      w->Truncate(start);
      return n;
    }
    total += n;
  }
  return total;
}

/* A number of the job's settings, or the read error. */
#define READ(item, var)                                        \
  UINT32 var = 0;                                              \
  do {                                                         \
    if (INT32 rc_ = jh_ReadNumber(b->context, item, &var)) return rc_; \
  } while (0)

INT32 IsBoxJob(JhBuilder *b, bool *box) {
  *box = false;
  if (!b->HasFeature(kJhFeatureNoBoxBktp)) return 0;
  READ(334, v334);
  *box = v334 == 3;
  return 0;
}

/* The layout code of the Nup answer; -1 when none applies. */
INT32 LayoutCode(JhBuilder *b, int *code) {
  *code = -1;
  bool box = false;
  if (INT32 rc = IsBoxJob(b, &box)) return rc;
  READ(321, v321);
  if (v321 == 2 && !box) {
    *code = 1;
    return 0;
  }
  if (v321 == 1) {
    READ(296, v296);
    const struct { UINT32 from; int to; } m[] = {{258, 7}, {259, 13}, {260, 8}, {514, 8}, {771, 10}, {1028, 11}};
    for (const auto &r : m)
      if (r.from == v296) {
        *code = r.to;
        return 0;
      }
  }
  READ(295, v295);
  const struct { UINT32 from; int to; } m[] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}, {16, 6}, {32, 12}};
  for (const auto &r : m)
    if (r.from == v295) *code = r.to;
  return 0;
}

/* The tray code of the owner answer. */
INT32 TrayCode(JhBuilder *b, WORD *code) {
  READ(13, v13);
  READ(265, v265);
  UINT32 source;
  if (b->modelFlags & kJhFlagTrayFromItem13) source = v13 == 15 ? v265 : v13;
  else source = v265 == 258 ? v13 : v265;
  if (source == 4 || source == 260) {
    READ(388, v388);
    *code = v388 == 3 ? 9 : ((v388 == 1 || v388 == 2 || v388 == 7 || v388 == 8) ? 10 : 8);
    return 0;
  }
  const struct { UINT32 from; WORD to; } m[] = {{7, 0},   {1, 1},   {3, 2}, {265, 3}, {266, 4},
                                                {267, 5}, {2, 6},   {257, 7}};
  *code = 11;
  for (const auto &r : m)
    if (r.from == source) *code = r.to;
  return 0;
}

/* An owner text from a text item, as ANSI. */
INT32 OwnerItemText(JhBuilder *b, WORD item, std::string *out) {
  JhItem it;
  if (INT32 rc = jh_ReadItem(b->context, item, &it)) return rc;
  if (it.type != 6) return kJhErrItemType;
  return jh_ToAnsi(jh_ItemText(it).c_str(), out);
}

/* The owner answer; *none when no line applies. */
INT32 OwnerAnswer(JhBuilder *b, std::string *answer, bool *none) {
  *none = true;
  READ(5163, account);
  const WORD kindItem = account ? 5178 : 5127, switchItem = account ? 5165 : 5164;
  std::string ownerText;
  bool haveText = false;
  if (b->modelFlags & kJhFlagOwnerInput) {
    READ(switchItem, sw);
    if (sw == 1) {
      READ(5183, unknown);
      if (unknown == 1) {
        ownerText = "UnknownUser";
      } else if (INT32 rc = OwnerItemText(b, 5174, &ownerText)) {
        return rc;
      }
      haveText = true;
    }
  }
  READ(kindItem, kind);
  WORD ownerCode = 0, layout = 0, tray = 0;
  if (b->modelFlags & (kJhFlagLayoutLine | kJhFlagHostAddress)) {
    ownerCode = (b->modelFlags & kJhFlagHostName) ? 5 : 1;
  } else {
    READ(295, v295);
    READ(321, v321);
    bool box = false;
    if (INT32 rc = IsBoxJob(b, &box)) return rc;
    layout = WORD(v295);
    if (v295 == 1 && v321 == 1) layout = 100;
    if (v295 == 1 && v321 == 2 && !box) layout = 2;
    if (INT32 rc = TrayCode(b, &tray)) return rc;
    if (kind == 0 || kind == 1 || kind == 5 || kind == 7) ownerCode = 3;
    else if (kind == 3 || kind == 4 || kind == 6) ownerCode = 4;
    else return 0;
  }
  char buf[kOwnerBytes] = {};
  WORD size = kOwnerBytes;
  DWORD out = 0;
  bool fromInput = haveText;
  if (!haveText) {
    WORD textItem = 0;
    if (kind == 1 || kind == 4) textItem = 5121;
    else if (kind == 5 || kind == 6) textItem = 5150;
    else if (kind == 7) textItem = account ? 5150 : 5121;
    else if (kind != 0 && kind != 3) return 0;
    if (textItem) {
      if (INT32 rc = OwnerItemText(b, textItem, &ownerText)) return rc;
      fromInput = true;
    }
  }
  *none = false;
  if (fromInput) {
    auto fn = reinterpret_cast<OwnerFromInputFn>(JobStringFunction(b, "DHGetVJCLStringOfJobOwnerFromInputA"));
    if (!fn) return kJhErrJobStrings;
    return Answer(fn(ownerCode, ownerText.c_str(), layout, tray, buf, &size, &out), buf, kOwnerBytes, answer);
  }
  auto fn = reinterpret_cast<OwnerFromHostFn>(JobStringFunction(b, "DHGetVJCLStringOfJobOwnerStringFromUserHostName"));
  if (!fn) return kJhErrJobStrings;
  return Answer(fn(ownerCode, layout, tray, buf, &size, &out), buf, kOwnerBytes, answer);
}

/* Appends the line end after a line that produced bytes (or always). */
INT32 EndLine(JhWriter *w, INT32 bytes, bool always) {
  if (bytes < 0) return bytes;
  if (!bytes && !always) return 0;
  const INT32 e = w->LineEnd();
  return e < 0 ? e : bytes + e;
}

#undef READ

}  // namespace

void jobhdr_FreeJobStrings(JhBuilder *b) {
  if (b->jobStrings) FreeLibrary(b->jobStrings);
  b->jobStrings = nullptr;
}

INT32 jobhdr_PutJobStrings(JhBuilder *b, JhWriter *w) {
  INT32 total = 0;
  UINT32 v5203 = 0, v1333 = 0;
  if (INT32 rc = jh_ReadNumber(b->context, 5203, &v5203)) return rc;
  if (INT32 rc = jh_ReadNumber(b->context, 1333, &v1333)) return rc;
  const bool hostLines = v5203 == 1 || v1333 != 1;
  /* 1. The layout line, always ended. */
  if (b->modelFlags & kJhFlagLayoutLine) {
    int code = -1;
    if (INT32 rc = LayoutCode(b, &code)) return rc;
    INT32 n = 0;
    if (code >= 0) {
      auto fn = reinterpret_cast<NupFn>(JobStringFunction(b, "DHGetVJCLStringOfNup"));
      if (!fn) return kJhErrJobStrings;
      char buf[kNupBytes] = {};
      WORD size = kNupBytes;
      DWORD out = 0;
      std::string answer;
      if (INT32 rc = Answer(fn(WORD(code), buf, &size, &out), buf, kNupBytes, &answer)) return rc;
      n = PutAnswer(b, w, answer);
    }
    const INT32 r = EndLine(w, n, true);
    if (r < 0) return r;
    total += r;
  }
  /* 2. The host address. */
  if ((b->modelFlags & kJhFlagHostAddress) && hostLines) {
    auto fn = reinterpret_cast<HostAddressFn>(JobStringFunction(b, "DHGetVJCLStringOfHostAddress"));
    if (!fn) return kJhErrJobStrings;
    char buf[kHostAddressBytes] = {};
    WORD size = kHostAddressBytes;
    DWORD out = 0;
    std::string answer;
    if (INT32 rc = Answer(fn(buf, &size, &out), buf, kHostAddressBytes, &answer)) return rc;
    const INT32 r = EndLine(w, PutAnswer(b, w, answer), false);
    if (r < 0) return r;
    total += r;
  }
  /* 3. The owner. */
  if (v5203 == 1) {
    std::string answer;
    bool none = true;
    if (INT32 rc = OwnerAnswer(b, &answer, &none)) return rc;
    if (!none) {
      const INT32 r = EndLine(w, PutAnswer(b, w, answer), false);
      if (r < 0) return r;
      total += r;
    }
  }
  /* 4. The host name. */
  if ((b->modelFlags & kJhFlagHostName) && hostLines) {
    auto fn = reinterpret_cast<HostNameFn>(JobStringFunction(b, "DHGetVJCLStringOfHostNameEx"));
    if (!fn) return kJhErrJobStrings;
    char buf[kHostNameBytes] = {};
    WORD size = kHostNameBytes;
    DWORD out = 0;
    std::string answer;
    if (INT32 rc = Answer(fn(kHostNameKind, buf, &size, nullptr, &out), buf, kHostNameBytes, &answer)) return rc;
    const INT32 r = EndLine(w, PutAnswer(b, w, answer), false);
    if (r < 0) return r;
    total += r;
  }
  return total;
}

}  // namespace pdrv
