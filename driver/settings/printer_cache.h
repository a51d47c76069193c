/*
 * printer_cache.h - a printer's prepared settings, kept per process and
 * used again while nothing they were made from has changed.
 *
 * Preparing a printer (its driver context: the description pair, the
 * Special1 and DME sections; its own DEVMODE in the current layout; its
 * PrinterDataBlock with the user's own part; its paper table) costs a
 * dozen spooler calls and a parse of the description files, and a print
 * dialog asks DeviceCapabilities a dozen times in a row.  An entry holds
 * what one preparation made and what it was made from:
 *
 *   - the spooler's change identifier of the printer ("ChangeID": the
 *     printer's DEVMODE and printer data, the forms, the drivers, every
 *     change made through the spooler);
 *   - the size and last-write time of the description pair and of the
 *     model configuration file;
 *   - the last-write time of the printer's PrinterDriverData key (an
 *     installer edits the chunked PrinterData there directly);
 *   - the bytes of the user's own settings record under the printer's
 *     per-user key, which any of the user's processes may write.
 *
 * An entry is used again only when every source reads as it did before
 * the preparation began (a key that did not exist still does not); a
 * source that cannot be read, or a spooler without change identifiers,
 * means preparing again, and nothing of it is kept.  Nothing is stored on disk; a process keeps
 * at most kPrinterCacheEntries printers, the least recently used going
 * first.
 *
 * An entry is shared by the threads of the process.  Its state is read
 * only; the driver context is not (reads move the description files'
 * positions), so a call holds the entry's `use` lock while it works
 * through the context, and points the context at its own printer handle.
 */
#ifndef PDRV_PRINTER_CACHE_H
#define PDRV_PRINTER_CACHE_H

#include <memory>
#include <mutex>
#include <vector>

#include "driver_context.h"
#include "paper_list.h"
#include "paper_table.h"
#include "gdi/structs.h"

namespace pdrv {

/* Printers one process keeps prepared. */
inline constexpr size_t kPrinterCacheEntries = 8;

/* What a preparation made. */
struct PreparedPrinter {
  DriverContext *context = nullptr; /* the open context (owned), or null           */
  std::vector<BYTE> settings;       /* the printer's own SettingsBlock             */
  std::vector<BYTE> printerData;    /* its PrinterDataBlock                        */
  bool loaded = false;              /* both blocks were made                       */
  int papers = 0;                   /* fdb_Load's result on printerData (the table,
                                       when enabled, in context->papers)           */
  KeptForms forms;                  /* the system forms (context->forms)           */
  /* The paper rows (ddd_BuildPaperList) of the printer's own settings,
   * without and with the user size, once a call has built them. */
  std::vector<DddPaperRow> rows[2];
  bool rowsBuilt[2] = {false, false};
  std::mutex use;                   /* held by a call working through the context  */
  ~PreparedPrinter();
};

/* pcache_Acquire: the prepared state of `printer`, as kept when every
 * source is unchanged, else made now (and kept when it may be).  Never
 * null; its context is null when the printer's driver context cannot be
 * opened.  The caller holds the answer (and its `use` lock while it reads
 * through the context) for the length of one call. */
std::shared_ptr<PreparedPrinter> pcache_Acquire(HANDLE printer);

/* pcache_Flush: forgets every kept printer (tests, benchmarks). */
void pcache_Flush();

}  // namespace pdrv

#endif /* PDRV_PRINTER_CACHE_H */
