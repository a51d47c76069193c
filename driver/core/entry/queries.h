/*
 * queries.h - the DEVMODE queries of the user-interface library that
 * show nothing: the document-properties query (size, defaults, an
 * application's DEVMODE merged in), the conversion the spooler asks for,
 * and the check of a job's DEVMODE before it is sent; and the printer
 * events, the upgrade and the colour profile (printer_events.cpp).
 */
#ifndef PDRV_ENTRY_QUERIES_H
#define PDRV_ENTRY_QUERIES_H

#include <initializer_list>

#include "driver_context.h"
#include "winddiui.h"
#include "winspool.h"

namespace pdrv {

/* ddi_QueryDocumentProperties: 1576 for a size query (fMode 0 or no
 * output), 1 on success, -1 on failure.  A GlobalAlloc output block under
 * 1576 bytes gets the 220-byte public part with dmDriverExtra 0.  The
 * printer's settings come from the process's kept preparation
 * (printer_cache.h), made again whenever a source of it changed. */
LONG ddi_QueryDocumentProperties(DOCUMENTPROPERTYHEADER *header);
/* ddi_CopyColorRequest: the input's colour choice (dmColor, when its
 * dmFields has DM_COLOR) into `out`, from Windows 8 on; 1, or 0 when the
 * item cannot be written. */
int ddi_CopyColorRequest(const DEVMODEW *in, DEVMODEW *out);

/* One typed insert of devq_FormatError. */
struct DevqArg {
  enum Kind : BYTE { kText, kChar, kNumber } kind; /* which member holds it */
  const WCHAR *text;                               /* kText ("%s")          */
  INT64 number;                                    /* kChar, kNumber        */
};
/* devq_FormatError: `format` into `buffer` of `capacity` units, "%!"
 * a string resource of `module` by the next number (at most 256 units),
 * "%s" a text, "%c" a character, "%d" "%u" "%x" "%X" a number, "%" before
 * anything else that character.  At most capacity - 1 units and the
 * terminator; with no buffer or capacity 0 nothing is written.  *needed
 * (when given) gets the units the whole text needs with its terminator.
 * Answers the units written (terminator not counted). */
int devq_FormatError(HMODULE module, WCHAR *buffer, DWORD capacity, DWORD *needed, const WCHAR *format,
                     std::initializer_list<DevqArg> args = {});

/* ---- printer level ---- */

/* ddi_AddForm: the paper node as a printer form named `name` (AddFormW's
 * result).  `userDefined` papers are A4-sized. */
BOOL ddi_AddForm(HANDLE printer, const struct DddNode *paper, const WCHAR *name, bool userDefined);
/* ddi_AddMissingForms: the model's papers that are no system form and
 * have no form yet added; 1, or 0 when one could not be added. */
int ddi_AddMissingForms(HANDLE printer, DriverContext *context);
/* upg_RefreshPrinterValues: PrinterData lifted and written back, the
 * extension values saved again, SupportJobOwnerTool, the font
 * substitution table; true on success. */
bool upg_RefreshPrinterValues(HANDLE printer, DriverContext *context);
/* ddi_EnsurePrinterId: a printer id made and stored when there is none. */
void ddi_EnsurePrinterId(HANDLE printer);

}  // namespace pdrv

#endif /* PDRV_ENTRY_QUERIES_H */
