/*
 * windows_versions.h - one table of Windows versions as the machine
 * profile reports them, with what each installer deliverable's own
 * classifier makes of them.  The classifiers' tests read it; each
 * deliverable that gets a classifier adds its column.
 */
#ifndef SETUP_COMMON_WINDOWS_VERSIONS_H
#define SETUP_COMMON_WINDOWS_VERSIONS_H

#include "windows.h"

namespace setupcommon {

struct WindowsVersion {
  const char *name;     /* what Windows it is                              */
  DWORD platform;       /* 0 Win32s, 1 Windows 9x, 2 NT                    */
  DWORD major, minor;   /* version                                         */
  BYTE productType;     /* 1 workstation, 2 domain controller, 3 server    */
  WORD suiteMask;       /* VER_SUITE_* (0x200 personal)                    */
  WORD spMajor;         /* service pack                                    */
  bool system64;        /* a 64-bit Windows: a 32-bit process runs under WOW64 */
  /* pfinder: classifier A, B, and C in a 32-bit process (the installer's
   * width) and in a process without WOW64. */
  int pfinderA, pfinderB, pfinderC32, pfinderC;
};

inline constexpr WindowsVersion kWindowsVersions[] = {
    /* name                  plat maj min prod suite sp   64    A    B    C32  C */
    {"Windows 95",             1, 4, 0, 0, 0, 0, false,      1,   1,   1,   1},
    {"Windows 98",             1, 4, 10, 0, 0, 0, false,     2,   2,   2,   2},
    {"Windows Me",             1, 4, 90, 0, 0, 0, false,     3,   3,   3,   3},
    {"9x 4.20",                1, 4, 20, 0, 0, 0, false,     0,   0,   0,   0},
    {"9x 5.0",                 1, 5, 0, 0, 0, 0, false,      0,   0,   0,   0},
    {"Win32s",                 0, 3, 10, 0, 0, 0, false,     0,   0,   0,   0},
    {"NT 3.51",                2, 3, 51, 1, 0, 0, false,     11,  11,  11,  11},
    {"NT 3.50",                2, 3, 50, 1, 0, 0, false,     0,   0,   0,   0},
    {"NT 4 workstation",       2, 4, 0, 1, 0, 6, false,      12,  12,  12,  12},
    {"NT 4.1",                 2, 4, 1, 3, 0, 0, false,      12,  12,  12,  12},
    {"2000 Professional",      2, 5, 0, 1, 0, 4, false,      13,  13,  13,  13},
    {"2000 Server",            2, 5, 0, 3, 0, 4, false,      14,  14,  14,  14},
    {"XP Home",                2, 5, 1, 1, 0x200, 3, false,  15,  15,  15,  15},
    {"XP Professional",        2, 5, 1, 1, 0, 3, false,      16,  16,  16,  16},
    {"5.2 workstation, personal", 2, 5, 2, 1, 0x200, 0, true, 15,  15,  101, 17},
    {"XP Professional x64",    2, 5, 2, 1, 0, 2, true,       16,  16,  102, 17},
    {"Server 2003",            2, 5, 2, 3, 0, 2, false,      17,  17,  17,  17},
    {"Server 2003 x64",        2, 5, 2, 3, 0, 2, true,       17,  17,  103, 17},
    {"5.3",                    2, 5, 3, 1, 0, 0, false,      255, 255, 12,  12},
    {"Vista",                  2, 6, 0, 1, 0x300, 2, true,   18,  18,  107, 107},
    {"Server 2008",            2, 6, 0, 3, 0, 2, true,       19,  19,  108, 108},
    {"Windows 7",              2, 6, 1, 1, 0x300, 1, true,   18,  20,  109, 109},
    {"Server 2008 R2",         2, 6, 1, 3, 0, 1, true,       19,  21,  110, 110},
    {"Windows 8",              2, 6, 2, 1, 0x300, 0, true,   18,  22,  111, 111},
    {"Server 2012",            2, 6, 2, 3, 0, 0, true,       19,  23,  112, 112},
    {"Windows 8.1",            2, 6, 3, 1, 0x300, 0, true,   18,  18,  0,   0},
    {"Windows 10",             2, 10, 0, 1, 0x100, 0, true,  0,   0,   0,   0},
};

}  // namespace setupcommon

#endif /* SETUP_COMMON_WINDOWS_VERSIONS_H */
