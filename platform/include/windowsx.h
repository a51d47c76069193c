/*
 * windowsx.h - the message-cracking helpers programs use with mouse
 * messages.
 */
#ifndef PL_WINDOWSX_H
#define PL_WINDOWSX_H

#include "windows.h"

#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

#endif /* PL_WINDOWSX_H */
