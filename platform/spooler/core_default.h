/*
 * core_default.h - the default printer (core_default.cpp), kept in
 * win.ini's [windows] device entry.
 */
#ifndef SPOOL_CORE_DEFAULT_H
#define SPOOL_CORE_DEFAULT_H

#include <string>

#include "core.h"

namespace spool {

/* The default printer's name, or "". */
std::u16string DefaultPrinterName();
/* Makes p the default printer (NULL: none). */
void WriteDefaultPrinter(const PrinterRecord *p);

}  // namespace spool

#endif /* SPOOL_CORE_DEFAULT_H */
