/*
 * msgbox.h - the driver's one message-box call.
 */
#ifndef PDRV_CORE_MSGBOX_H
#define PDRV_CORE_MSGBOX_H

#include "wintypes.h"

namespace pdrv {

/* util_MessageBox: MessageBoxW(owner, text, caption, style), with
 * MB_RTLREADING and MB_RIGHT added under a right-to-left user-interface
 * language (Arabic, Hebrew, Farsi, Urdu).  Answers the box's answer (0
 * when no box could be shown). */
int util_MessageBox(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style);
/* util_IsRightToLeftLanguage: true for those languages (primary ids). */
bool util_IsRightToLeftLanguage(LANGID language);

}  // namespace pdrv

#endif /* PDRV_CORE_MSGBOX_H */
