/*
 * fontnames.h - the list of TrueType face names that a settings page
 * fills with EnumFontFamiliesW: the family callback enumerates each
 * TrueType family's faces with the face callback, which keeps every
 * full face name once, in the order met.
 *
 * The list begins with the device context, as the page's enumeration
 * record does; its nodes and names are GlobalAlloc blocks that
 * util_FreeFontNameList frees.
 */
#ifndef PDRV_CORE_FONTNAMES_H
#define PDRV_CORE_FONTNAMES_H

#include "gdi32.h"

namespace pdrv {

/* One name of the list. */
struct FontNameNode {
  FontNameNode *next;  /* the next name, or null */
  WCHAR *name;         /* the face's full name   */
};

/* The enumeration's record (the page's context record starts the same). */
struct FontNameList {
  HDC dc;              /* the device whose fonts are listed             */
  FontNameNode *head;  /* the names in the order met                    */
  DWORD totalBytes;    /* sum of (length + 1) x 2 of the names          */
  DWORD count;         /* names                                         */
  BOOL ok;             /* cleared when memory ran out (the walk stopped) */
};

/* The family callback (lParam: the FontNameList): TrueType families only,
 * their faces enumerated with util_FontFaceCallback.  Answers 0 to stop
 * once memory ran out. */
int CALLBACK util_FontFamilyCallback(const LOGFONTW *font, const TEXTMETRICW *metrics, DWORD type, LPARAM list);
/* The face callback: a TrueType face's elfFullName appended unless the
 * same name (exact) is listed. */
int CALLBACK util_FontFaceCallback(const LOGFONTW *font, const TEXTMETRICW *metrics, DWORD type, LPARAM list);
/* Frees the nodes and names and clears the list (null is harmless). */
void util_FreeFontNameList(FontNameList *list);

}  // namespace pdrv

#endif /* PDRV_CORE_FONTNAMES_H */
