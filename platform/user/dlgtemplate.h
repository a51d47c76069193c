/*
 * dlgtemplate.h - a dialog template (DLGTEMPLATE or DLGTEMPLATEEX with its
 * items) read into plain values by a bounded parser (dlgtemplate.cpp),
 * and the dialog units of a font.
 */
#ifndef PL_USER_DLGTEMPLATE_H
#define PL_USER_DLGTEMPLATE_H

#include <cstddef>
#include <string>
#include <vector>

#include "user32.h"

namespace pl::user {

/* A name or an ordinal of a template (sz_Or_Ord). */
struct SzOrd {
  bool isOrd = false;   /* an ordinal                                    */
  WORD ord = 0;         /* its value                                     */
  std::u16string text;  /* else the text (empty: none)                   */
  bool Empty() const { return !isOrd && text.empty(); }
};

struct DlgItem {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0; /* dialog units                  */
  DWORD id = 0;                       /* 16 bits in a DLGTEMPLATE      */
  SzOrd cls;                          /* ordinal 0x80..0x85 or a name  */
  SzOrd title;
  std::vector<BYTE> data;             /* creation data, its size WORD first */
};

struct DlgTemplate {
  bool ex = false;            /* DLGTEMPLATEEX                           */
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  SzOrd menu;
  SzOrd cls;
  std::u16string title;
  bool hasFont = false;       /* DS_SETFONT: the fields below            */
  WORD points = 0;
  WORD weight = 0;            /* FW_*, 0 for a DLGTEMPLATE                */
  BYTE italic = 0;
  BYTE charset = 1;           /* DEFAULT_CHARSET for a DLGTEMPLATE        */
  std::u16string face;
  std::vector<DlgItem> items;
};

/* Reads a template of `size` bytes (SIZE_MAX when the caller cannot tell:
 * an indirect template in the caller's memory).  Every field is read
 * inside the bytes; texts end at their terminator within them.  False
 * (ERROR_INVALID_DATA) when the template does not hold what it claims. */
PL_INTERNAL bool ParseDialogTemplate(const BYTE *p, size_t size, DlgTemplate *out);

/* The class name of a control ordinal (0x80 Button .. 0x85 ComboBox), or
 * null. */
const char16_t *ControlClassOfOrdinal(WORD ord);

/* A font's dialog base units: the average width of the alphabet and the
 * character height, in pixels. */
SIZE DialogBaseUnits(HFONT font);

}  // namespace pl::user

#endif /* PL_USER_DLGTEMPLATE_H */
