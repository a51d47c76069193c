/*
 * pdrvui.cpp - the user-interface driver library's entry point.
 *
 * DllInitialize creates the lock slots, keeps the module handle and
 * binds the constraint engine's document-monitor link at attach, and
 * deletes the slots at detach.  The layer's loader calls a
 * module's DllMain, which hands over to DllInitialize.
 *
 * GetUpgradedPrinterData hands out the printer's PrinterDataBlock,
 * upgraded and completed (printer_level.h), with the size protocol of a
 * query without buffer.
 */
#include "jobmon.h"
#include "kernel32.h"
#include "log.h"
#include "printer_level.h"
#include "resfile.h"
#include "rule_checks.h"
#include "util.h"

PLAPI BOOL WINAPI DllInitialize(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    pdrv::util_InitAllLocks();
    pdrv::util_SetModuleHandle(module);
    pdrv::rule_SetLinkServices(pdrv::jobmon_EngineLinkServices());
  } else if (reason == DLL_PROCESS_DETACH) {
    pdrv::log_Reset();
    pdrv::util_DeleteAllLocks();
  }
  return TRUE;
}

PLAPI BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return DllInitialize(module, reason, reserved);
}

PLAPI BOOL WINAPI GetUpgradedPrinterData(HANDLE printer, LPBYTE buffer, LPDWORD size) {
  pdrv::log_Enter(u"GetUpgradedPrinterData");
  pdrv::util_AcquireResourceModule();
  const BOOL r = pdrv::pset_GetUpgradedPrinterData(printer, buffer, size);
  pdrv::util_ReleaseResourceModule();
  pdrv::log_Leave(u"GetUpgradedPrinterData RetValue = %d", r);
  return r;
}
