/*
 * pdrvui_events.cpp - the export DrvDocumentEvent of the user-interface
 * library: its entry and exit lines and one reference on the resource
 * file around the document events (docevent.h).
 */
#include "docevent.h"
#include "kernel32.h"
#include "log.h"
#include "resfile.h"

/* DrvDocumentEvent: event `iEsc` of a printer DC; 1 success, 0 not
 * handled, -1 failure (also for a null printer handle). */
PLAPI int WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                  PVOID pvOut) {
  pdrv::log_Enter(u"DrvDocumentEvent");
  if (!hPrinter) {
    pdrv::log_Leave(u"DrvDocumentEvent RetValue = %d", -1);
    return -1;
  }
  pdrv::util_AcquireResourceModule();
  const int r = pdrv::ddi_DispatchDocumentEvent(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
  pdrv::util_ReleaseResourceModule();
  pdrv::log_Leave(u"DrvDocumentEvent RetValue = %d", r);
  return r;
}
