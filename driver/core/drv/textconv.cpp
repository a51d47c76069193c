/*
 * textconv.cpp - text conversions of the settings data (textconv.h), over
 * the layer's MultiByteToWideChar and WideCharToMultiByte.
 */
#include "textconv.h"

#include "kernel32.h"

namespace pdrv {
namespace {

/* Bytes of `text` in `codePage` with its terminator; 0 when it cannot be
 * converted.  UTF-8 takes no default character. */
int MultiByteSize(UINT codePage, const WCHAR *text) {
  return WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
}

}  // namespace

UINT util_ResolveCodePage(UINT codePage) {
  if (codePage == CP_UTF8) return codePage;
  CPINFO info;
  if (codePage != 0 && GetCPInfo(codePage, &info)) return codePage;
  return GetACP();
}

BOOL util_WideToMultiByte(const WCHAR *text, char **out, int *outLength, UINT codePage) {
  if (!out || !outLength) return FALSE;
  *out = nullptr;
  *outLength = 0;
  if (!text) return FALSE;
  const UINT cp = util_ResolveCodePage(codePage);
  const int need = MultiByteSize(cp, text);
  if (need <= 0) return FALSE;
  char *b = static_cast<char *>(GlobalAlloc(GPTR, size_t(need)));
  if (!b) return FALSE;
  if (WideCharToMultiByte(cp, 0, text, -1, b, need, nullptr, nullptr) != need) {
    GlobalFree(b);
    return FALSE;
  }
  *out = b;
  *outLength = need - 1;
  return TRUE;
}

BOOL util_MultiByteToWide(const char *text, WCHAR **out, int *outLength, UINT codePage) {
  if (!out || !outLength) return FALSE;
  *out = nullptr;
  *outLength = 0;
  if (!text) return FALSE;
  const UINT cp = util_ResolveCodePage(codePage);
  const int need = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
  if (need <= 0) return FALSE;
  WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, size_t(need) * sizeof(WCHAR)));
  if (!w) return FALSE;
  if (MultiByteToWideChar(cp, 0, text, -1, w, need) != need) {
    GlobalFree(w);
    return FALSE;
  }
  *out = w;
  *outLength = need;
  return TRUE;
}

int util_MultiByteToWideChars(UINT codePage, WCHAR *out, const char *text, int capacity) {
  if (!text) return 0;
  WCHAR *all = nullptr;
  int units = 0;
  if (!util_MultiByteToWide(text, &all, &units, codePage == 0 ? GetACP() : codePage)) return 0;
  const int count = units - 1;
  if (out && capacity > 0) {
    int n = count < capacity - 1 ? count : capacity - 1;
    if (n > 0 && n < count && all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) --n;  // keep a pair whole
    for (int i = 0; i < n; ++i) out[i] = all[i];
    out[n] = 0;
  }
  GlobalFree(all);
  return count;
}

WCHAR *util_MultiByteToWideAlloc(UINT codePage, const char *text, int *count) {
  if (count) *count = 0;
  const int n = util_MultiByteToWideChars(codePage, nullptr, text, 0);
  if (!text || (n == 0 && text[0])) return nullptr;
  WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, size_t(n + 1) * sizeof(WCHAR)));
  if (!w) return nullptr;
  util_MultiByteToWideChars(codePage, w, text, n + 1);
  if (count) *count = n;
  return w;
}

int util_WideToMultiByteChars(UINT codePage, const WCHAR *text, char *out, int capacity) {
  if (!text || capacity < 0 || (capacity > 0 && !out)) return 0;
  const UINT cp = codePage == 0 ? GetACP() : codePage;
  const int need = MultiByteSize(cp, text);
  if (need <= 0) return 0;
  if (capacity == 0) return need;
  if (need > capacity || WideCharToMultiByte(cp, 0, text, -1, out, capacity, nullptr, nullptr) != need) {
    out[0] = 0;
    return 0;
  }
  return need;
}

char *util_WideToMultiByteAlloc(UINT codePage, const WCHAR *text) {
  const int need = util_WideToMultiByteChars(codePage, text, nullptr, 0);
  if (need <= 0) return nullptr;
  char *b = static_cast<char *>(GlobalAlloc(GPTR, size_t(need) + 1));
  if (!b) return nullptr;
  if (util_WideToMultiByteChars(codePage, text, b, need + 1) != need) {
    GlobalFree(b);
    return nullptr;
  }
  return b;
}

int util_WideToUtf8(const WCHAR *text, char *out, int capacity) {
  return util_WideToMultiByteChars(CP_UTF8, text, out, capacity);
}

char *util_WideToUtf8Alloc(const WCHAR *text, int *bytes) {
  char *b = nullptr;
  int n = 0;
  if (bytes) *bytes = 0;
  if (!util_WideToMultiByte(text, &b, &n, CP_UTF8)) return nullptr;
  if (bytes) *bytes = n;
  return b;
}

char *util_AnsiToUtf8Alloc(const char *text, int *bytes) {
  if (bytes) *bytes = 0;
  WCHAR *w = nullptr;
  int units = 0;
  if (!util_MultiByteToWide(text, &w, &units, CP_ACP)) return nullptr;
  char *u = util_WideToUtf8Alloc(w, bytes);
  GlobalFree(w);
  return u;
}

bool util_WideToAnsiString(const WCHAR *text, std::string *out) {
  out->clear();
  if (!text || !*text) return true;
  char *a = nullptr;
  int n = 0;
  if (!util_WideToMultiByte(text, &a, &n, CP_ACP)) return false;
  out->assign(a, size_t(n));
  GlobalFree(a);
  return true;
}

}  // namespace pdrv
