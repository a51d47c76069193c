/*
 * docevent.h - the document events of the user-interface library: what
 * DrvDocumentEvent does for every stage of a printer DC in the
 * application's process.
 *
 *   CREATEDCPRE / RESETDCPRE  the driver's 5576-byte DEVMODE (SettingsBlock
 *                             and DevmodeTrailer) completed for the DC,
 *                             unless the application's already is one
 *   STARTDOC                  the job's settings read from the rendering
 *                             library, completed (names, transfer data,
 *                             the print-time prompts) and sent back
 *   STARTDOCPOST, RESETDCPOST the settings batch (escapes.h)
 *   STARTPAGE                 the page margins
 *   ENDPAGE / ENDDOC          the marks the rendering library asks for
 *   DELETEDC                  the DC's record freed
 *
 * One DocumentEventRecord per DC, found by the printer handle GDI passes
 * with each event; the list of records is guarded by the document-events
 * lock slot, a record's contents only by GDI delivering its DC's events
 * on one thread in order.  Results: 1 success, 0 not handled, -1 failure
 * (GDI then fails the call).
 */
#ifndef PDRV_ENTRY_DOCEVENT_H
#define PDRV_ENTRY_DOCEVENT_H

#include <string>
#include <vector>

#include "driver_context.h"
#include "gdi32.h"
#include "records.h"

namespace pdrv {

/* ddi_DispatchDocumentEvent: the body of DrvDocumentEvent after its
 * entry line and with the resource file held: event `event` of the DC's
 * printer handle `printer` (not null). */
int ddi_DispatchDocumentEvent(HANDLE printer, HDC dc, int event, ULONG cbIn, void *in, ULONG cbOut, void *out);

/* Records alive now (tests: every DELETEDC frees its record). */
int ddi_DocEventRecordCount();

/* ---- pieces of the completion, shared with the queries ---- */

/* util_FitResolutionToPaper: lowers dmPrintQuality and dmYResolution to
 * 600, 300 or 200 when the long side of the paper (items 9, 10, 0.1 mm)
 * limits them to fewer than 28000 dots (7112000 / side); 1 when the
 * resolution fits or was lowered, 0 (nothing written) for a limit of
 * 200 or less, a zero side or an unreadable item. */
BOOL util_FitResolutionToPaper(DEVMODEW *devmode);
/* ddi_ResolveJobMonitoring: job monitoring (item 1333) switched off for
 * the jobs it cannot follow, and its companions adjusted. */
void ddi_ResolveJobMonitoring(DriverContext *context, DEVMODEW *devmode, BYTE *printerData);
/* ddi_GetPaperMargins: the four margins (0.1 mm) of a paper: the user's
 * own (with `userMargins`, item 463), else the printer's margin table,
 * else 46 each; 0, -1 without a context. */
int ddi_GetPaperMargins(HANDLE printer, DriverContext *context, WORD paperId, BOOL userMargins, WORD out[4]);

/* ---- outside answers, parsed within their bounds ---- */

/* ddi_ApplyAccountAnswer: the companion's answer (at most `bytes` bytes,
 * never more than 1024: zero-separated ANSI "name=value" strings; the end
 * of the buffer ends the last string) into items 5174, 5176 and 5175 of
 * `printerData` (the third obscured with device feature 0x40000000 of
 * `features`).  1 when all three were stored, else -1. */
int ddi_ApplyAccountAnswer(const BYTE *answer, DWORD bytes, const DWORD features[3], BYTE *printerData);

/* One line of the annotation mark: its placement code and its text. */
struct AnnotationLine {
  WORD code;            /* the field code shared by the line's fields */
  std::u16string text;  /* the fields joined by " : "                 */
};
/* ddi_BuildAnnotationLines: the lines of the rendering library's 768-byte
 * answer of DRVESC_GET_ANNOTATION, each text field read within its room;
 * `pageSuffix` follows the page number. */
std::vector<AnnotationLine> ddi_BuildAnnotationLines(const BYTE answer[kAnnotationDataSize],
                                                     const WCHAR *pageSuffix);

/* ddi_BuildRangeText: the character-range text of the companion's
 * prompt from the ANSI texts of a list of resource strings (`second`: the
 * second list of a range text). */
std::string ddi_BuildRangeText(const std::vector<std::string> &texts, bool second);

/* ddi_QuoteArgument: a command-line argument by Windows' rules: as it is
 * when it holds no blank, tab or quote (and is not empty), else quoted
 * with its quotes and the backslashes before them escaped. */
std::u16string ddi_QuoteArgument(const std::u16string &argument);

}  // namespace pdrv

#endif /* PDRV_ENTRY_DOCEVENT_H */
