/*
 * srm_printerdb.cpp - the master and printer databases, the Status
 * Variables import, ownership of a printer and its rename.
 *
 * srm2 fills this.
 */
#include "srm_internal.h"

namespace srm {

LONG RenamePrinter(SrmManager *, const char *) { return SRM_E_NOT_FOUND; }

}  // namespace srm
