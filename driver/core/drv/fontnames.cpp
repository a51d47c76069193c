/*
 * fontnames.cpp - the TrueType face names of a device (fontnames.h).
 */
#include "fontnames.h"

#include <string.h>

#include "kernel32.h"

namespace pdrv {

int CALLBACK util_FontFamilyCallback(const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM list) {
  auto *l = reinterpret_cast<FontNameList *>(list);
  if (!font || !l || !(type & TRUETYPE_FONTTYPE)) return 1;
  EnumFontFamiliesW(l->dc, font->lfFaceName, &util_FontFaceCallback, list);
  return l->ok ? 1 : 0;
}

int CALLBACK util_FontFaceCallback(const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM list) {
  auto *l = reinterpret_cast<FontNameList *>(list);
  if (!font || !l || !(type & TRUETYPE_FONTTYPE)) return 1;
  const WCHAR *full = reinterpret_cast<const ENUMLOGFONTW *>(font)->elfFullName;
  size_t n = 0;
  while (n < LF_FULLFACESIZE && full[n]) ++n;
  FontNameNode **tail = &l->head;
  for (; *tail; tail = &(*tail)->next) {
    const WCHAR *name = (*tail)->name;
    if (lstrlenW(name) == int(n) && memcmp(name, full, n * sizeof(WCHAR)) == 0) return 1;
  }
  auto *node = static_cast<FontNameNode *>(GlobalAlloc(GPTR, sizeof(FontNameNode)));
  WCHAR *copy = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (!node || !copy) {
    if (node) GlobalFree(node);
    if (copy) GlobalFree(copy);
    l->ok = FALSE;
    return 0;
  }
  memcpy(copy, full, n * sizeof(WCHAR));
  node->name = copy;
  *tail = node;
  l->totalBytes += DWORD((n + 1) * 2);
  ++l->count;
  return 1;
}

void util_FreeFontNameList(FontNameList *list) {
  if (!list) return;
  for (FontNameNode *n = list->head; n;) {
    FontNameNode *next = n->next;
    if (n->name) GlobalFree(n->name);
    GlobalFree(n);
    n = next;
  }
  list->head = nullptr;
  list->totalBytes = 0;
  list->count = 0;
}

}  // namespace pdrv
