/*
 * ui_stamp.cpp - the first form of the stamp drawing (ui_forms.h): it
 * draws nothing and fails, so a job that asks for marks fails visibly
 * until the settings pages draw them.
 */
#include "ui_forms.h"

namespace pdrv {

int uik_DrawStampText(HDC, const BYTE *, WORD, SHORT, const LOGFONTW *, const WCHAR *, COLORREF, WORD, void *, WORD,
                      SHORT) {
  return -1;
}

}  // namespace pdrv
