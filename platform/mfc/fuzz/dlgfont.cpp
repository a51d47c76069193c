/*
 * dlgfont.cpp - fuzz entry of the framework's template copy with another
 * font (CDialogTemplate): each input is a template's bytes; a template
 * it accepts gets a new font, which must read back, and the copy must
 * still be accepted.  Seeds: its own folder and the dialog manager's
 * template corpus.
 */
#include <stddef.h>
#include <stdint.h>

#include "afxwin.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CDialogTemplate t;
  if (!t.SetTemplate(data, size)) return 0;
  CString face;
  WORD points = 0;
  t.GetFont(face, points);
  if (!t.SetFont(u"MS UI Gothic", 9) || !t.GetFont(face, points) || face != u"MS UI Gothic" || points != 9) {
    __builtin_trap();
  }
  CDialogTemplate copy;
  if (!copy.SetTemplate(t.Template(), t.Size())) __builtin_trap();
  return 0;
}
