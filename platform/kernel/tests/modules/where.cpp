/*
 * where.cpp - test modules plt_order and plt_where: one export naming the
 * copy that was loaded (PLT_WHERE, set per build).
 */
#include "windows.h"

PLAPI const char *WINAPI Where(void) { return PLT_WHERE; }
