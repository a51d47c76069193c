/*
 * windows.h - the whole Win32-style interface of the platform layer.
 *
 * The system's code includes this (or one library's header) and nothing of
 * the operating system below it.
 */
#ifndef PL_WINDOWS_H
#define PL_WINDOWS_H

#include "wintypes.h"
#include "winerror.h"
#include "kernel32.h"
#include "advapi32.h"
#include "rpc.h"
#include "user32.h"
#include "gdi/structs.h"
#include "gdi32.h"
#include "kernel/winver.h"

#endif /* PL_WINDOWS_H */
