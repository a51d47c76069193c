/*
 * needs.cpp - test module plt_needs: it needs advapi32, which the test
 * program itself does not load, so loading it from a folder of its own
 * shows whether the loader finds the layer's libraries for it.
 */
#include "windows.h"

/* Closing no key: advapi32's answer (ERROR_INVALID_HANDLE). */
PLAPI LONG WINAPI CloseNoKey(void) { return RegCloseKey(nullptr); }
