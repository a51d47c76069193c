/*
 * winhlp32.cpp - the help program as a module of resources only: programs
 * load "winhlp32.exe" with LoadLibrary for its hand cursor (106) where
 * the system has no IDC_HAND.  It runs nothing; WinHelp itself is
 * recorded by user32.
 */
#include "kernel32.h"

/* The module has no calls of its own; the loader needs one symbol. */
PLAPI DWORD WINAPI WinHelpResourcesVersion(void) { return 1; }
