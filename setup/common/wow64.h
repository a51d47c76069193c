/*
 * wow64.h - the installer set's probe of WOW64: is this 32-bit process
 * running on a 64-bit Windows?
 */
#ifndef SETUP_COMMON_WOW64_H
#define SETUP_COMMON_WOW64_H

#include "windows.h"

namespace setupcommon {

/* TRUE when IsWow64Process (looked up in kernel32 at run time, since old
 * Windows lacks it) says the process runs under WOW64; FALSE when the
 * function is missing or its call fails. */
BOOL IsWow64();

}  // namespace setupcommon

#endif /* SETUP_COMMON_WOW64_H */
