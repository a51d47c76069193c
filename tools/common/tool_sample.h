/*
 * tool_sample.h - the printer of the sample model that the demo's tools
 * (printdialog, settingsdemo) show: the sample driver added over the files
 * `machine init` put into the driver folder, and a printer of it, made on
 * the first run and reused on the next ones.
 */
#ifndef TOOLS_COMMON_TOOL_SAMPLE_H
#define TOOLS_COMMON_TOOL_SAMPLE_H

#include <string>

#include "windows.h"

namespace tool {

/* Adds (or adds again) the sample driver and the printer `name` of it on
 * LPT1:; a printer of that name that exists already is reused when it is
 * of the sample driver.  Answers the printer's PRINTER_ALL_ACCESS handle,
 * or nullptr after printing why (as `tool`) to stderr. */
HANDLE SamplePrinter(const char *tool, const std::u16string &name);

/* Adds (or adds again) a driver `name` of the sample model's files in the
 * driver folder with `driverFile` (a file there) as its driver file; false
 * after printing why. */
bool AddSampleDriver(const char *tool, const char16_t *name, const char16_t *driverFile);

}  // namespace tool

#endif /* TOOLS_COMMON_TOOL_SAMPLE_H */
