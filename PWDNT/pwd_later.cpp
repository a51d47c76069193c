/*
 * pwd_later.cpp - the port roles and the monitor duty in their first,
 * plain form: every bidirectional printer carries
 * its own port's status (role 1) and may reach its device (SpoolerStatus
 * bit 4); the LM flags follow the LMStatus and CompulsivePolling items;
 * the shared-port table, wake-ups, partner statuses, the carrier's status
 * change and the monitor verbs are not followed yet.  Group printers
 * are discovered but not watched.
 */
#include "pwd.h"

namespace pwd {

int pwd_UpdatePortEntry(PrinterWatch *) { return -2; }

void pwd_AssignPortRoles() {
  ForEachWatch([](size_t, PrinterWatch *w) {
    const bool bidi = (w->flags & kFlagBidi) != 0;
    w->portRole = bidi ? 1 : 0;
    DWORD v = 0;
    if (w->handle && pwd_ReadDword(w, "SpoolerStatus", &v) == SRM_OK && ((v & kSpoolPortAccess) != 0) != bidi) {
      pwd_WriteDword(w, "SpoolerStatus", bidi ? (v | kSpoolPortAccess) : (v & ~kSpoolPortAccess));
    }
  });
}

void pwd_SetUpLmFlags(PrinterWatch *w) {
  w->lmFlags = 0;
  DWORD v = 0;
  if (pwd_ReadDword(w, "LMStatus", &v) == SRM_OK && v) {
    w->lmFlags |= 1;
  }
  if (pwd_ReadDword(w, "CompulsivePolling", &v) == SRM_OK && v) {
    w->lmFlags |= 2;
  }
}

void pwd_ApplyLmFlag(PrinterWatch *w, int which, bool) {
  DWORD v = 0;
  const DWORD bit = which ? 2u : 1u;
  if (pwd_ReadDword(w, which ? "CompulsivePolling" : "LMStatus", &v) == SRM_OK) {
    w->lmFlags = v ? (w->lmFlags | bit) : (w->lmFlags & ~bit);
  }
}

void pwd_WakePort(PrinterWatch *, DWORD, bool, bool) {}
void pwd_ReportPartnerStatus(PrinterWatch *) {}
void pwd_RefreshPartnerStatus(PrinterWatch *) {}
void pwd_CarrierStatusChanged(PrinterWatch *) {}
DWORD pwd_QuerySuspend() { return 0; }
void pwd_ResumePorts() {}

void pwd_HandleGroupChange() {}

}  // namespace pwd
