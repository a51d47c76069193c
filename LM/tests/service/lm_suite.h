/*
 * lm_suite.h - the status suite in a road test's machine root, as its
 * installation leaves it: the suite's key with DIRPATH naming its folder,
 * the database server there as PSTATDB.EXE (the build's modules beside
 * it), the request manager PSTATREQ.DLL in the system folder where the
 * spooler finds it by name; the server's service registered and started
 * under the machine's service control manager; and reads of a printer's
 * items straight from the server, as any second process makes them.
 */
#ifndef LM_TESTS_SERVICE_LM_SUITE_H
#define LM_TESTS_SERVICE_LM_SUITE_H

#include <string>

#include "lm_fixture.h"

namespace lmtest {

/* The suite's folder (DIRPATH). */
inline constexpr const char *kSuiteDir = "C:\\Program Files\\Statvane\\";

/* The key, the folder with the server, PSTATREQ.DLL in the system folder. */
void InstallStatusSuite();
/* Registers the server's service and starts it (the service manager
 * runs); waits (bounded) until it answers calls. */
void StartStatusServer();
/* Stops the registered server's service; waits (bounded) until it has
 * stopped.  ResumeStatusServer starts it again and waits until it
 * answers. */
void StopStatusServer();
void ResumeStatusServer();
/* The database the request manager made for `printer` ("" when none). */
std::string DatabaseOf(const std::string &printer);
/* An item's bytes read from the server ("" when it cannot be read). */
std::string ReadItem(const std::string &database, const char *item, LONG size);
/* The name of an item's event of the server's build ("Global\" first). */
std::string ItemEvent(const std::string &database, const char *item, const char *suffix);

}  // namespace lmtest

#endif /* LM_TESTS_SERVICE_LM_SUITE_H */
