/*
 * pl/spoolhook.h - a test hook of the print spooler client: the next n
 * calls of a named winspool function ("EnumPrintersW", "GetPrinterDataA",
 * ...) fail with a chosen error, as a busy or restarting spooler would
 * answer, so that callers' retry loops can be tested; and the choice
 * between the spooler service and the core in process.
 */
#ifndef PL_SPOOLHOOK_H
#define PL_SPOOLHOOK_H

#include <string_view>

#include "wintypes.h"

namespace pl {

/* The next `times` calls of `api` fail with `error` (0 times: the hook of
 * that name is removed).  Calls that answer a BOOL or a handle fail with
 * it as last error; printer-data calls answer it. */
PL_INTERNAL void SpoolerFailNext(std::string_view api, DWORD times, DWORD error);
/* True (with the error in *error) when a call of `api` is to fail now;
 * counts the failure. */
PL_INTERNAL bool SpoolerHookFails(std::string_view api, DWORD *error);
/* The same for calls that answer a BOOL or a handle: true with the error
 * set as the last error. */
PL_INTERNAL bool SpoolerHookFailsWithLastError(std::string_view api);

/* Where this process's spooler client sends its calls.  By default to the
 * spooler service over local RPC; SpoolerUseInProcess binds the client
 * straight to the spooler core in this process (the service itself, and
 * tests: one call before the first spooler call), SpoolerUseService back
 * to the service. */
PL_INTERNAL void SpoolerUseInProcess();
PL_INTERNAL void SpoolerUseService();

}  // namespace pl

#endif /* PL_SPOOLHOOK_H */
