/*
 * labels.cpp - paper-item and label helpers (options.h): the custom
 * paper table, the tray and media-name items, the installable-option
 * test, label texts shortened or joined, and the ellipsis drawing.
 */
#include <string.h>

#include <atomic>
#include <string>

#include "helpers.h"
#include "item_access.h"
#include "kernel32.h"
#include "options.h"
#include "user32.h"

namespace pdrv {
namespace {

constexpr WORD kCustomPapers = 20;

/* Custom paper n (1-20): its id and the first width, height and name item. */
WORD CustomPaperId(WORD n) { return n <= 5 ? WORD(261 + n) : WORD(281 + n); }

int RealDrawText(HDC dc, const WCHAR *text, int count, RECT *rect, UINT format) {
  using Fn = int(WINAPI *)(HDC, const WCHAR *, int, RECT *, UINT);
  static const Fn fn = [] {
    HMODULE user = GetModuleHandleW(u"user32.dll");
    return user ? reinterpret_cast<Fn>(GetProcAddress(user, "DrawTextW")) : nullptr;
  }();
  return fn ? fn(dc, text, count, rect, format) : 0;
}
const EllipsisTextOps kRealOps = {RealDrawText};
std::atomic<const EllipsisTextOps *> g_ellipsisOps{&kRealOps};

WCHAR *Copy(const std::u16string &s) {
  WCHAR *p = static_cast<WCHAR *>(GlobalAlloc(GPTR, (s.size() + 1) * sizeof(WCHAR)));
  if (p) memcpy(p, s.data(), s.size() * sizeof(WCHAR));
  return p;
}

}  // namespace

BOOL util_GetCustomPaper(WORD *entry, const BYTE *printerData, WORD *paperId, WORD *width, WORD *height,
                         const WCHAR **name) {
  if (!entry) return FALSE;
  if (*entry == 0) {
    if (paperId || width || height || name) return FALSE;
    *entry = kCustomPapers;
    return TRUE;
  }
  if (*entry > kCustomPapers || !printerData) return FALSE;
  const WORD k = WORD(*entry - 1);
  const WORD items[3] = {WORD(5889 + k), WORD(5909 + k), WORD(5929 + k)};
  UINT64 v[3] = {};
  for (int i = 0; i < 3; ++i) {
    WORD type = 0;
    INT32 size = 0;
    if (ddm_GetItem(items[i], nullptr, printerData, &type, &size, &v[i]) != 0) return FALSE;
  }
  if (paperId) *paperId = CustomPaperId(*entry);
  if (width) *width = WORD(v[0]);
  if (height) *height = WORD(v[1]);
  if (name) *name = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(v[2]));
  return TRUE;
}

BOOL util_GetTrayItems(WORD binId, WORD *paperItem, WORD *directionItem, WORD *mediaItem) {
  WORD items[5] = {};
  if (!util_GetTrayItemIds(binId, items)) return FALSE;
  if (paperItem) *paperItem = items[0];
  if (directionItem) *directionItem = items[1];
  if (mediaItem) *mediaItem = items[2];
  return TRUE;
}

BOOL util_GetMediaNameItem(WORD mediaType, WORD *item) {
  if (mediaType < 13 || mediaType > 17) return FALSE;
  if (item) *item = WORD(6401 + (mediaType - 13));
  return TRUE;
}

BOOL util_HasOptionItem(const WORD *items) {
  static constexpr WORD kRanges[][2] = {{4097, 4368}, {6145, 6159}, {6160, 6174}, {6175, 6189}, {6401, 6410},
                                        {6220, 6234}, {6235, 6249}, {6250, 6264}};
  for (const WORD *p = items; p && *p; ++p)
    for (const auto &r : kRanges)
      if (*p >= r[0] && *p <= r[1]) return TRUE;
  return FALSE;
}

BOOL util_DupDisplayText(const WCHAR *text, BOOL strip, WCHAR **copy) {
  if (!text || !copy) return FALSE;
  WCHAR *c = Copy(text);
  if (!c) return FALSE;
  if (strip) uik_StripParenthesis(c, 2);
  *copy = c;
  return TRUE;
}

BOOL util_JoinLabelText(const WCHAR *label, const WCHAR *value, BOOL inner, WCHAR **text) {
  if (!label || !value || !text) return FALSE;
  std::u16string part;
  if (inner) {
    WCHAR *between = nullptr;
    INT32 n = 0;
    if (!uik_ExtractBetween(&between, &n, label, u'(', u')')) return FALSE;
    part.assign(between, size_t(n));
    GlobalFree(between);
  } else {
    WCHAR *cut = Copy(label);
    if (!cut) return FALSE;
    uik_StripParenthesis(cut, 0);
    part = cut;
    GlobalFree(cut);
  }
  if (part.empty() || part.back() != u' ') part += u' ';
  WCHAR *t = Copy(part + value);
  if (!t) return FALSE;
  *text = t;
  return TRUE;
}

BOOL util_GetControlItemText(const DialogContext *context, WORD item, BOOL *hasText, WCHAR **text) {
  if (!hasText || !text) return FALSE;
  *hasText = FALSE;
  *text = nullptr;
  UINT64 v = 0;
  if (!uictx_GetItem(context, item, &v)) return FALSE;
  WORD nameItem = 0;
  if (v > 0xFFFF || !util_GetMediaNameItem(WORD(v), &nameItem)) return TRUE;
  UINT64 t = 0;
  if (!uictx_GetItem(context, nameItem, &t)) return FALSE;
  const WCHAR *name = reinterpret_cast<const WCHAR *>(static_cast<ULONG_PTR>(t));
  if (name && *name) {
    *text = Copy(name);
    *hasText = *text != nullptr;
  }
  return TRUE;
}

const EllipsisTextOps *util_SetEllipsisTextOps(const EllipsisTextOps *ops) {
  return g_ellipsisOps.exchange(ops ? ops : &kRealOps);
}

BOOL util_DrawEllipsisText(HDC dc, HMODULE resources, INT32 left, INT32 top, INT32 right, const WCHAR *text) {
  if (!text) return TRUE;
  const EllipsisTextOps *ops = g_ellipsisOps.load();
  WCHAR dots[8] = {};
  if (!resources || LoadStringW(resources, 477, dots, 8) <= 0) memcpy(dots, u"...", 4 * sizeof(WCHAR));
  std::u16string full(text);
  if (full.size() > 255) full.resize(255);
  auto wide = [&](const std::u16string &s) {
    RECT r{LONG(left), LONG(top), LONG(right), LONG(top)};
    ops->drawText(dc, s.c_str(), int(s.size()), &r, kDtCalcRect | kDtNoPrefix);
    return r.right > right;
  };
  std::u16string shown = full;
  if (wide(shown)) {
    size_t keep = full.size();
    do {
      --keep;
      shown = full.substr(0, keep) + dots;
    } while (keep > 0 && wide(shown));
  }
  RECT box{LONG(left), LONG(top), LONG(right), LONG(top)};
  ops->drawText(dc, shown.c_str(), int(shown.size()), &box, kDtCalcRect | kDtNoPrefix);
  box.left = LONG(left);
  box.right = LONG(right);
  ops->drawText(dc, shown.c_str(), int(shown.size()), &box, kDtNoPrefix);
  return TRUE;
}

}  // namespace pdrv
