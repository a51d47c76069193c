/*
 * pdrvui_caps.cpp - the export DrvDeviceCapabilities of the
 * user-interface library: the entry and exit lines and one reference on
 * the resource file around the settings model's answer (device_caps.h).
 */
#include "device_caps.h"
#include "kernel32.h"
#include "log.h"
#include "resfile.h"

/* DrvDeviceCapabilities: the answer to DC_ index `capability` for the
 * printer (the device name is not used); -1 for an index not answered
 * or a capability that cannot be computed. */
PLAPI DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void *output,
                                         const DEVMODEW *devmode) {
  (void)deviceName;
  pdrv::log_Enter(u"DrvDeviceCapabilities");
  pdrv::util_AcquireResourceModule();
  const LONG result = pdrv::dcap_Capabilities(printer, capability, output, devmode);
  pdrv::util_ReleaseResourceModule();
  pdrv::log_Leave(u"DrvDeviceCapabilities RetValue = 0x%08lX", (unsigned long)DWORD(result));
  return DWORD(result);
}
