/*
 * uisample.cpp - the sample UI resources as a module of their own
 * (uisample.rc: a dialog of every control kind, a two-page sheet, a
 * three-step wizard, in English and Japanese), which `machine snap` and
 * the demo draw.  The module holds resources only.
 */
#include "windows.h"

/* The module's one export: the count of its sample dialogs. */
extern "C" PLAPI int WINAPI UiSampleDialogs(void) { return 6; }
