/*
 * fax.cpp - fax destination list and destination lines (fax.h).
 */
#include "fax.h"

#include <string.h>

#include <string>
#include <vector>

#include "chunked.h"
#include "datahelp.h"
#include "fields.h"
#include "kernel32.h"
#include "pjltext.h"
#include "pl/le.h"
#include "textconv.h"
#include "util.h"

namespace pdrv {
namespace {

inline constexpr int kMaxFields04 = 128;   /* characters of fields 0-4          */
inline constexpr int kMaxFields56 = 46;    /* characters of fields 5 and 6      */
inline constexpr size_t kMaxGroups = 80;   /* characters of the 4-digit groups  */

/* Offsets of a destination's fields. */
inline constexpr DWORD kOffKind = 0, kOffNumber = 2, kOffPrefixKind = 260, kOffMode = 510, kOffAddressKind = 512,
                       kOffSubNumber = 514, kOffSubText = 516, kOffGroupNumber = 534, kOffGroupFlag = 536,
                       kOffGroupList = 538, kOffField5 = 658, kOffPassword = 700;

/* The UTF-16 text of a field of `units` units (ends at its first zero). */
std::u16string FieldText(const BYTE *entry, DWORD offset, DWORD units) {
  const DWORD n = rec_TextUnits(entry + offset, units);
  std::u16string s(n, 0);
  for (DWORD i = 0; i < n; ++i) s[i] = pl_get16(entry + offset + 2 * i);
  return s;
}

/* True when a PJL text may carry `s` (pjltext.h). */
bool SafeForPjl(const std::u16string &s) { return util_IsPjlSafeWide(s.c_str()) != FALSE; }

bool ToAnsi(const std::u16string &s, std::string *out) {
  char *a = nullptr;
  const int n = fax_WideToAnsi(s.c_str(), &a);
  if (n < 0) return false;
  out->assign(a, size_t(n));
  GlobalFree(a);
  return true;
}

/* The scrambled form of a secret text, as ANSI. */
bool Scrambled(const std::u16string &s, std::string *out) {
  WCHAR *w = nullptr;
  if (!util_ObscureText(1, s.c_str(), &w)) return false;
  const bool ok = ToAnsi(w, out);
  GlobalFree(w);
  return ok;
}

/* "1,23" -> "00010023"; false for a number of other than 1-2 digits or
 * a result above 80 characters. */
bool Groups(const std::u16string &list, std::string *out) {
  out->clear();
  size_t at = 0;
  while (at <= list.size() && !list.empty()) {
    size_t end = list.find(u',', at);
    if (end == std::u16string::npos) end = list.size();
    const std::u16string n = list.substr(at, end - at);
    if (n.empty() || n.size() > 2) return false;
    for (char16_t c : n)
      if (c < u'0' || c > u'9') return false;
    out->append(4 - n.size(), '0');
    for (char16_t c : n) out->push_back(char(c));
    if (out->size() > kMaxGroups) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

/* ---- the list ---- */

BYTE *fax_LoadDestinationList(HANDLE printer, void *, DWORD bytes, const BYTE *source, WORD *count) {
  BYTE *copy = nullptr;
  DWORD size = bytes;
  if (source) {
    if (bytes < kFaxListHeaderSize) return nullptr;
    copy = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
    if (!copy) return nullptr;
    memcpy(copy, source, bytes);
  } else if (!store_ReadChunkedValue(printer, &copy, &size, u"FaxSendList", u"FaxSendListSize")) {
    return nullptr;
  }
  const WORD n = size >= kFaxListHeaderSize ? pl_get16(copy + kFaxCountOffset) : 0;
  if (size < kFaxListHeaderSize || !rec_TagEquals(copy, kFaxTag) || n > kFaxMaxDestinations ||
      size < fax_ListBytes(n)) {
    GlobalFree(copy);
    return nullptr;
  }
  if (count) *count = n;
  return copy;
}

void fax_FreeDestinationList(BYTE *list) {
  if (list) GlobalFree(list);
}

BOOL fax_BuildDestinationList(int count, const FaxDestinationSet *set, BYTE *out) {
  if (!set || !out || count > int(kFaxMaxDestinations)) return FALSE;
  const DWORD n = count > 0 ? DWORD(count) : 0;
  memset(out, 0, fax_ListBytes(n));
  rec_PutTag(out, kFaxTag);
  pl_put16(out + kFaxCountOffset, WORD(n));
  const DWORD u1 = rec_TextUnits(reinterpret_cast<const BYTE *>(set->text1), kFaxText1Units - 1);
  const DWORD u2 = rec_TextUnits(reinterpret_cast<const BYTE *>(set->text2), kFaxText2Units - 1);
  for (DWORD i = 0; i < u1; ++i) pl_put16(out + kFaxText1Offset + 2 * i, set->text1[i]);
  for (DWORD i = 0; i < u2; ++i) pl_put16(out + kFaxText2Offset + 2 * i, set->text2[i]);
  if (n == 0) return TRUE;
  std::vector<const BYTE *> entries;
  UiListEntry *next = nullptr;
  for (void *d = ulist_First(set->list, &next); d && entries.size() < n; d = ulist_Next(next, &next))
    entries.push_back(static_cast<const BYTE *>(d));
  if (entries.size() < n) return FALSE;
  for (DWORD i = 0; i < n; ++i)
    memcpy(out + kFaxListHeaderSize + kFaxDestinationSize * i, entries[n - 1 - i], kFaxDestinationSize);
  return TRUE;
}

BOOL fax_ParseDestinationList(const BYTE *list, FaxDestinationSet *set) {
  if (!list || !set || !set->list) return FALSE;
  const WORD n = pl_get16(list + kFaxCountOffset);
  const DWORD u1 = rec_TextUnits(list + kFaxText1Offset, kFaxText1Units - 1);
  const DWORD u2 = rec_TextUnits(list + kFaxText2Offset, kFaxText2Units - 1);
  for (DWORD i = 0; i < kFaxText1Units; ++i) set->text1[i] = i < u1 ? pl_get16(list + kFaxText1Offset + 2 * i) : 0;
  for (DWORD i = 0; i < kFaxText2Units; ++i) set->text2[i] = i < u2 ? pl_get16(list + kFaxText2Offset + 2 * i) : 0;
  for (WORD i = 0; i < n; ++i) {
    BYTE *e = static_cast<BYTE *>(GlobalAlloc(GPTR, kFaxDestinationSize));
    if (!e || !fax_CopyDestination(list, i, e) || !ulist_Add(set->list, 0, kAnyKey2, e)) {
      if (e) GlobalFree(e);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL fax_CopyListHeader(const BYTE *list, BYTE out[kFaxListHeaderSize]) {
  if (!list || !out) return FALSE;
  memcpy(out, list, kFaxListHeaderSize);
  return TRUE;
}

BOOL fax_CopyDestination(const BYTE *list, DWORD n, BYTE out[kFaxDestinationSize]) {
  if (!list || !out || n >= pl_get16(list + kFaxCountOffset)) return FALSE;
  memcpy(out, list + kFaxListHeaderSize + kFaxDestinationSize * n, kFaxDestinationSize);
  return TRUE;
}

/* ---- conversions ---- */

int fax_WideToAnsi(const WCHAR *text, char **out) {
  if (!out) return -1;
  int n = 0;
  return util_WideToMultiByte(text, out, &n, CP_ACP) ? n : -1;
}

int fax_AnsiToWide(const char *text, WCHAR **out) {
  if (!out) return -1;
  int n = 0;
  return util_MultiByteToWide(text, out, &n, CP_ACP) ? n - 1 : -1;
}

/* ---- the destination line ---- */

BOOL fax_FormatDestinationLine(int lineKind, const BYTE *entry, const FaxPrefixRecord *prefix, int size,
                               BOOL jobattr, int scrambleMode, char *buffer, int *outSize) {
  if (!entry || !outSize || (lineKind != kFaxLinePlain && lineKind != kFaxLineProtected)) return FALSE;
  *outSize = 0;
  if (scrambleMode != 0) return FALSE;
  const bool protect = lineKind == kFaxLineProtected;
  const std::u16string number = FieldText(entry, kOffNumber, 129);
  std::string fields, number8;
  int length04 = 0, length56 = 0;
  size_t clearExtra = 0, scrambledExtra = 0;  // sub-address text, clear and as written
  auto refuse = [&] {
    *outSize = -1;
    return FALSE;
  };
  if (!SafeForPjl(number) || !ToAnsi(number, &number8)) return refuse();
  if (pl_get16(entry + kOffKind) == 1) {
    fields = "'" + number8 + "'";
    length04 = int(fields.size());
  } else {
    const WORD prefixKind = pl_get16(entry + kOffPrefixKind);
    std::u16string pre;
    WORD g = prefix ? prefix->flagNone : 0;
    if (prefix && prefixKind == 2) {
      pre.assign(prefix->prefixA, util_WcsNLen(prefix->prefixA, 6));
      g = prefix->flagA;
    } else if (prefix && prefixKind == 1) {
      pre.assign(prefix->prefixB, util_WcsNLen(prefix->prefixB, 6));
      g = prefix->flagB;
    }
    std::string pre8;
    if (!SafeForPjl(pre) || !ToAnsi(pre, &pre8)) return refuse();
    fields = pre8 + number8;
    const WORD addressKind = pl_get16(entry + kOffAddressKind);
    char num[32];
    if (addressKind == 2) {
      std::string groups;
      if (!Groups(FieldText(entry, kOffGroupList, 60), &groups)) return refuse();
      snprintf(num, sizeof num, "{1%04u%u", unsigned(pl_get16(entry + kOffGroupNumber)) % 10000,
               pl_get16(entry + kOffGroupFlag) == 1 ? 1u : 0u);
      fields += num + groups + "}";
    } else if (addressKind == 1) {
      const std::u16string sub = FieldText(entry, kOffSubText, 9);
      if (!SafeForPjl(sub)) return refuse();
      std::string sub8;
      if (!ToAnsi(sub, &sub8)) return refuse();
      snprintf(num, sizeof num, "{4%04u", unsigned(pl_get16(entry + kOffSubNumber)) % 10000);
      clearExtra = sub8.size();  // the limit counts the clear text
      if (!sub.empty() && protect && !Scrambled(sub, &sub8)) return FALSE;
      scrambledExtra = sub8.size();
      fields += num + sub8 + "}";
    }
    snprintf(num, sizeof num, "{2%u}", g ? 1u : 0u);
    fields += num;
    const WORD mode = pl_get16(entry + kOffMode);
    if (mode > 2) return FALSE;
    snprintf(num, sizeof num, "{3%u}", unsigned(mode * 2));
    fields += num;
    length04 = int(fields.size() - scrambledExtra + clearExtra);
  }
  if (length04 > kMaxFields04) return refuse();
  const std::u16string field5 = FieldText(entry, kOffField5, 21), password = FieldText(entry, kOffPassword, 21);
  if (!SafeForPjl(field5) || !SafeForPjl(password)) return refuse();
  std::string f5, pw;
  if (!ToAnsi(field5, &f5) || !ToAnsi(password, &pw)) return refuse();
  std::string tail;
  if (!field5.empty()) tail += "{5" + f5 + "}";
  if (!password.empty()) tail += "{6" + pw + "}";
  length56 = int(tail.size());
  if (length56 > kMaxFields56) return refuse();
  if (!password.empty() && protect) {
    if (!Scrambled(password, &pw)) return FALSE;
    tail = field5.empty() ? std::string() : "{5" + f5 + "}";
    tail += "{6" + pw + "}";
  }
  fields += tail;
  if (!buffer) {
    *outSize = int(fields.size());
    return TRUE;
  }
  std::string line;
  if (jobattr) line = "@PJL SET JOBATTR=\"";
  line += protect ? "@FAEN=" : "@FANU=";
  line += fields;
  if (jobattr) line += "\"";
  line += "\r\n";
  if (size <= 0 || line.size() + 1 > size_t(size)) {  // the JOBATTR wrapping counts too
    *outSize = 0;
    return FALSE;
  }
  memcpy(buffer, line.c_str(), line.size() + 1);
  *outSize = int(line.size());
  return TRUE;
}

}  // namespace pdrv
