/*
 * srm_printerdb.h - the master and printer databases as the open, the
 * close and the rename use them: registration of a printer in the master
 * list, its ownership by the first watcher handle, the driver name and the
 * kind-1 check, the handle's merged item table with the driver's Status
 * Variables rows, and the filling of a new printer database.
 */
#ifndef SRM_PRINTERDB_H
#define SRM_PRINTERDB_H

#include <string>
#include <vector>

#include "srm_internal.h"

namespace srm {

/* The records a master list value holds: at most its count, and only as
 * many whole records as its bytes (and its length word) carry; text cut
 * at its field's end. */
std::vector<PrinterEntry> ParsePrinterList(const std::vector<BYTE> &value);

/* The driver of printer: its key's "Printer Driver", or (no key) the
 * spooler's level-2 information.  False when neither gives one. */
bool DriverNameOf(const char *printer, std::string *driver);

/* The kind-1 check: false when the printer's driver is not the suite's. */
bool KindOneAllowed(const char *printer);

/* Opens (or creates) the master database and finds or registers h's
 * printer (caller holds the database mutex); sets h's master session,
 * index, owner, database and driver names and the owner flag.  Answers 0,
 * or the failing call's code (-16 for a kind that may not register). */
LONG RegisterPrinter(SrmManager *h);

/* Builds h's merged item table from the built-in rows and the driver's
 * Status Variables rows.  -33 when the driver name is unknown. */
LONG BuildItemTable(SrmManager *h);

/* Creates h's printer database and fills it, or opens the existing one
 * (waiting, bounded, while the server initialises it); sets h's session
 * and the created flag.  0, or -16. */
LONG OpenPrinterDatabase(SrmManager *h);

/* Gives up h's ownership of its printer: takes the database mutex
 * (bounded; on a time-out nothing changes), clears the owner of the
 * record with h's printer and owner id, writes the list back. */
void GiveUpOwnership(SrmManager *h);
/* The same for a caller that already holds the database mutex. */
void GiveUpOwnershipLocked(SrmManager *h);

/* The value of a Status Variables row as imported: false when the data
 * is not a valid row (too short, or its length does not match). */
bool ImportRow(const std::string &name, const BYTE *data, DWORD len, RegistryRow *out);

}  // namespace srm

#endif /* SRM_PRINTERDB_H */
