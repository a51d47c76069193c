/*
 * text_format.cpp - loading resource strings and applying the ones whose
 * inserts are texts.
 */
#include "text_format.h"

#include <string.h>

#include "kernel32.h"

namespace pdrv {

namespace {
/* Appends to a bounded output; false once it is full. */
struct Out {
  // The room includes the closing zero: a room of 4 takes 3 characters. This keeps a unit free for
  // end(), provided room is at least 1, which both callers check first.
  WCHAR *buf;
  int room, used = 0;
  bool put(WCHAR c) {
    if (used + 1 >= room) return false;
    buf[used++] = c;
    return true;
  }
  // A null text adds nothing and counts as success.
  bool put(const WCHAR *s) {
    for (; s && *s; ++s)
      if (!put(*s)) return false;
    return true;
  }
  bool end() {
    buf[used] = 0;
    return true;
  }
};
}  // namespace

bool txt_LoadString(HMODULE module, UINT id, WCHAR *out, int room) {
  if (!out || room < 1) return false;
  out[0] = 0;
  const WCHAR *text = nullptr;
  // With a size of 0, LoadStringW returns the length and a pointer into the resource itself. That
  // text need not end in a zero, hence the counted copy and the added terminator.
  int n = LoadStringW(module, id, (LPWSTR)&text, 0);
  if (n <= 0 || !text || n >= room) return false;
  memcpy(out, text, size_t(n) * sizeof(WCHAR));
  out[n] = 0;
  return true;
}

bool txt_ApplyFormat(const WCHAR *format, const WCHAR *const *texts, int n, WCHAR *out, int room) {
  if (!format || !out || room < 1) return false;
  Out o{out, room};
  int next = 0;
  for (const WCHAR *p = format; *p; ++p) {
    if (p[0] == u'%' && p[1] == u's') {
      // Texts that run out become empty: "%s: %s" with the single text "A4" gives "A4: ".
      if (!o.put(next < n ? texts[next] : u"")) return false;
      ++next;
      ++p;
    } else if (p[0] == u'%' && p[1] == u'%') {
      if (!o.put(u'%')) return false;
      ++p;
    } else if (!o.put(*p)) {
      return false;
    }
  }
  return o.end();
}

bool txt_ApplyPositional(const WCHAR *format, const WCHAR *const *texts, int n, WCHAR *out, int room) {
  if (!format || !out || room < 1) return false;
  Out o{out, room};
  for (const WCHAR *p = format; *p; ++p) {
    if (*p != u'%') {
      if (!o.put(*p)) return false;
      continue;
    }
    WCHAR c = p[1];
    if (c == u'%') {
      if (!o.put(u'%')) return false;
      ++p;
    } else if (c >= u'1' && c <= u'9') {
      int k = c - u'0';
      // Must come before the read of texts[k - 1], which would otherwise pass the end of the
      // array.
      if (k > n) return false;
      if (!o.put(texts[k - 1])) return false;
      ++p;
      // p now stands on the digit. For "%1!s!" the step of 3 reaches the last "!", and the loop
      // moves past it.
      if (p[1] == u'!') {
        if (p[2] != u's' || p[3] != u'!') return false;
        p += 3;
      }
    } else {
      return false;
    }
  }
  return o.end();
}

}  // namespace pdrv
