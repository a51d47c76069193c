/*
 * jobhdr_text.cpp - the job header's text output: the bounded writer,
 * the output primitives, the process-wide UTF-8 switch, the conversions
 * into the output form, and the item reads every writer uses.
 *
 * The switch is one atomic word: 0 undecided (off), 1 on.  The builder
 * only ever stores 1 into it, so a header never sees it go off.
 */
#include <string.h>

#include <atomic>

#include "item_access.h"
#include "item_table.h"
#include "jobhdr_internal.h"
#include "kernel32.h"
#include "log.h"
#include "textconv.h"
#include "value_helpers.h"

namespace pdrv {
namespace {

std::atomic<int> g_utf8{0}; /* 1 once a header turned UTF-8 on */

constexpr char kUel[] = "\x1b%-12345X";

/* Copies `n` bytes and a terminator into `destination` (`room` bytes). */
INT32 CopyOut(const char *bytes, size_t n, char *destination, DWORD room) {
  if (!destination) return kJhErrCopy;
  if (n > 0x7FFFFFFF) return kJhErrLength;
  if (n + 1 > room) {
    if (room) destination[0] = 0;
    return kJhErrCopy;
  }
  if (n) memcpy(destination, bytes, n);
  destination[n] = 0;
  return INT32(n);
}

}  // namespace

/* ---- output form ---- */

INT32 jh_ToAnsi(const WCHAR *text, std::string *out) { return util_WideToAnsiString(text, out) ? 0 : kJhErrMemory; }

INT32 jh_EncodeWide(const WCHAR *text, std::string *out) {
  out->clear();
  if (!text || !*text) return 0;
  /* ASCII is the same in every output form: no conversion. */
  size_t ascii = 0;
  while (text[ascii] && text[ascii] < 0x80) ++ascii;
  if (!text[ascii]) {
    out->resize(ascii);
    for (size_t i = 0; i < ascii; ++i) (*out)[i] = char(text[i]);
    return 0;
  }
  if (!jobhdr_IsUtf8Mode()) return jh_ToAnsi(text, out);
  int n = 0;
  char *u = util_WideToUtf8Alloc(text, &n);
  if (!u) return kJhErrMemory;
  out->assign(u, size_t(n));
  GlobalFree(u);
  return 0;
}

INT32 jh_EncodeAnsi(const char *text, std::string *out) {
  out->clear();
  if (!text || !*text) return 0;
  bool ascii = true;
  for (const char *p = text; *p && ascii; ++p) ascii = static_cast<unsigned char>(*p) < 0x80;
  if (ascii || !jobhdr_IsUtf8Mode()) {
    out->assign(text);
    return 0;
  }
  int n = 0;
  char *u = util_AnsiToUtf8Alloc(text, &n);
  if (!u) return kJhErrMemory;
  out->assign(u, size_t(n));
  GlobalFree(u);
  return 0;
}

/* ---- primitives ---- */

INT32 jobhdr_PutText(const char *text, char *destination, DWORD room) {
  std::string s;
  if (INT32 rc = jh_EncodeAnsi(text, &s)) return rc;
  return CopyOut(s.data(), s.size(), destination, room);
}

INT32 jobhdr_PutWideText(const WCHAR *text, char *destination, DWORD room) {
  std::string s;
  if (INT32 rc = jh_EncodeWide(text, &s)) return rc;
  return CopyOut(s.data(), s.size(), destination, room);
}

INT32 jobhdr_PutKeyValue(const WCHAR *key, const WCHAR *value, char *destination, DWORD room) {
  const INT32 k = jobhdr_PutWideText(key, destination, room);
  if (k < 0) return k;
  const INT32 v = jobhdr_PutWideText(value, destination + k, room - DWORD(k));
  return v < 0 ? v : k + v;
}

const char *jobhdr_GetLineEnd() { return "\n"; }

INT32 jobhdr_PutUel(char *destination, DWORD room) { return CopyOut(kUel, sizeof kUel - 1, destination, room); }

/* ---- the writer ---- */

INT32 JhWriter::Raw(const char *bytes, size_t n) {
  const INT32 rc = CopyOut(bytes, n, base_ ? base_ + used_ : nullptr, room_ - used_);
  if (rc < 0) {
    if (rc == kJhErrCopy) overflow_ = true;
    if (base_ && used_ < room_) base_[used_] = 0;
    return rc;
  }
  used_ += DWORD(rc);
  return rc;
}

INT32 JhWriter::Text(const char *ansi) {
  std::string s;
  if (INT32 rc = jh_EncodeAnsi(ansi, &s)) return rc;
  return Raw(s);
}

INT32 JhWriter::Wide(const WCHAR *text) {
  std::string s;
  if (INT32 rc = jh_EncodeWide(text, &s)) return rc;
  return Raw(s);
}

void JhWriter::Truncate(DWORD length) {
  if (length >= used_) return;
  used_ = length;
  if (base_) base_[used_] = 0;
}

/* ---- the switch ---- */

BOOL jobhdr_IsUtf8Mode() { return g_utf8.load(std::memory_order_acquire) == 1; }
void jobhdr_ResetUtf8ModeForTest() { g_utf8.store(0, std::memory_order_release); }
/* Turns the switch on (never off); called by the builder. */
void jh_SetUtf8Mode() { g_utf8.store(1, std::memory_order_release); }

/* ---- items ---- */

INT32 jh_ReadItem(const JobHeaderContext *c, WORD ddmid, JhItem *out) {
  *out = JhItem{};
  if (!c || !c->settings) return kJhErrItemRead;
  const UINT rc = ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(c->settings), c->printerData, &out->type,
                              &out->size, &out->value);
  if (rc == kItemOk) return 0;
  if (rc == kItemNoRange || rc == kItemFailed) return kJhErrUnknownItem;
  return kJhErrItemRead;
}

INT32 jh_ReadNumber(const JobHeaderContext *c, WORD ddmid, UINT32 *out) {
  JhItem it;
  if (INT32 rc = jh_ReadItem(c, ddmid, &it)) return rc;
  if (it.type == kTypeText || it.type == kTypeLogFont) return kJhErrItemType;
  *out = ddm_ValueToUInt(it.type, &it.value);
  return 0;
}

std::u16string jh_ItemText(const JhItem &item) {
  const WCHAR *t = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(item.value));
  std::u16string s;
  if (!t) return s;
  for (INT32 i = 0; i * 2 + 1 < item.size && t[i]; ++i) s += t[i];
  return s;
}

void jh_TraceRefused(WORD item) {
  if (log_IsEnabled()) log_Printf(u"jobhdr: text of item %d refused (control character or quote)", int(item));
}

}  // namespace pdrv
