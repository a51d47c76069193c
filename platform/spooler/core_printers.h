/*
 * core_printers.h - the spooler core's printers (core_printers.cpp): their
 * records in the registry, and the local printer names.
 */
#ifndef SPOOL_CORE_PRINTERS_H
#define SPOOL_CORE_PRINTERS_H

#include "core_state.h"

namespace spool {

/* Reads the printers' keys into s.printers. */
void LoadPrinters(State &s);
/* The printer named so (without case), or nullptr.  Call with s.mu held. */
PrinterRecord *FindPrinter(State &s, const std::u16string &name);
/* HKLM path of a printer's key. */
std::u16string PrinterKeyPath(const std::u16string &name);
/* A printer name with a local "\\computer\" stripped; false for another
 * machine's. */
bool LocalPrinterName(const std::u16string &in, std::u16string *out);

}  // namespace spool

#endif /* SPOOL_CORE_PRINTERS_H */
