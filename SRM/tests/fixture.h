/*
 * fixture.h - what the request manager's tests share: a fresh machine
 * root set up as the suite's installation would leave it (the suite key
 * with DIRPATH naming a folder that holds the database server as
 * PSTATDB.EXE and the stand-in provider as PSTATPRV.EXE), the real server
 * process under the machine's service control manager (started, stopped,
 * restarted), printers and jobs on the layer's spooler, and the library
 * loaded by name with its exports bound by GetProcAddress, as its callers
 * bind them.
 */
#ifndef SRM_TESTS_FIXTURE_H
#define SRM_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pstatreq.h"
#include "windows.h"
#include "winspool.h"

namespace srmtest {

/* The suite's key under HKEY_LOCAL_MACHINE. */
inline constexpr const char *kSuiteKey = "SOFTWARE\\Orvanex\\Statvane-JP";
/* The suite's folder (DIRPATH, with its trailing backslash). */
inline constexpr const char *kSuiteDir = "C:\\Program Files\\Statvane\\";
/* The driver every suite printer of the tests uses. */
inline constexpr const char *kSuiteDriver = "QV Test Driver";
/* The watcher's ready event. */
inline constexpr const char *kWatcherReady = "Global\\QVSVJPPWD:INITIALIZED";

/* The library in this process. */
struct Srm {
  HMODULE module = nullptr;
  PFN_OpenManagerExA OpenManagerExA = nullptr;
  PFN_OpenManagerExW OpenManagerExW = nullptr;
  PFN_OpenManagerA OpenManagerA = nullptr;
  PFN_OpenManagerW OpenManagerW = nullptr;
  PFN_CloseManager CloseManager = nullptr;
  PFN_GetPrinterStatusA GetPrinterStatusA = nullptr;
  PFN_GetPrinterStatusW GetPrinterStatusW = nullptr;
  PFN_UpdatePrinterStatusA UpdatePrinterStatusA = nullptr;
  PFN_UpdatePrinterStatusW UpdatePrinterStatusW = nullptr;
  PFN_GetPrinterStatusInfoA GetPrinterStatusInfoA = nullptr;
  PFN_GetPrinterStatusInfoW GetPrinterStatusInfoW = nullptr;
  PFN_RegSetValueHKLM RegSetValueHKLM = nullptr;
  PFN_GetPrinterStatusDirectA GetPrinterStatusDirectA = nullptr;
  PFN_GetPrinterStatusDirectW GetPrinterStatusDirectW = nullptr;
  PFN_SetPrinterStatusDirectA SetPrinterStatusDirectA = nullptr;
  PFN_SetPrinterStatusDirectW SetPrinterStatusDirectW = nullptr;
  PFN_GetReqPrinterStatusEventA GetReqPrinterStatusEventA = nullptr;
  PFN_GetReqPrinterStatusEventW GetReqPrinterStatusEventW = nullptr;
  PFN_GetReqPrinterStatusMsgA GetReqPrinterStatusMsgA = nullptr;
  PFN_GetReqPrinterStatusMsgW GetReqPrinterStatusMsgW = nullptr;
  PFN_SetReqPrinterStatusEventA SetReqPrinterStatusEventA = nullptr;
  PFN_SetReqPrinterStatusEventW SetReqPrinterStatusEventW = nullptr;
  PFN_SetReqPrinterStatusMsgA SetReqPrinterStatusMsgA = nullptr;
  PFN_SetReqPrinterStatusMsgW SetReqPrinterStatusMsgW = nullptr;
  PFN_ResSetPrinterStatus ResSetPrinterStatus = nullptr;
  PFN_SetNotificationEventA SetNotificationEventA = nullptr;
  PFN_SetNotificationEventW SetNotificationEventW = nullptr;
  PFN_SetNotificationEventExA SetNotificationEventExA = nullptr;
  PFN_SetNotificationEventExW SetNotificationEventExW = nullptr;
  PFN_KillNotificationEvent KillNotificationEvent = nullptr;
  PFN_SetNotificationMsgA SetNotificationMsgA = nullptr;
  PFN_SetNotificationMsgW SetNotificationMsgW = nullptr;
  PFN_SetNotificationMsgExA SetNotificationMsgExA = nullptr;
  PFN_SetNotificationMsgExW SetNotificationMsgExW = nullptr;
  PFN_KillNotificationMsg KillNotificationMsg = nullptr;
  PFN_SetNotificationCallbackA SetNotificationCallbackA = nullptr;
  PFN_SetNotificationCallbackExA SetNotificationCallbackExA = nullptr;
  PFN_KillNotificationCallback KillNotificationCallback = nullptr;

  /* Every export of the library. */
  static constexpr int kExports = 38;
  /* LoadLibraryW("PSTATREQ.DLL") and every export bound; false (with the
   * last error kept) when the load fails or an export is missing. */
  bool Load();
  /* FreeLibrary (nothing when not loaded). */
  void Unload();
  /* Number of exports bound by the last Load (kExports when all). */
  int bound = 0;

  /* Reads a DWORD item (the result; the value in *v). */
  LONG ReadDword(ManagerHandle h, const char *item, DWORD *v) const;
  /* Reads an item into bytes (size question first). */
  LONG ReadBytes(ManagerHandle h, const char *item, std::vector<BYTE> *out) const;
  /* Writes a DWORD item. */
  LONG WriteDword(ManagerHandle h, const char *item, DWORD v) const;
};

/* Sets up the suite in this test's machine root. */
struct SuiteOptions {
  bool suiteKey = true;    /* the suite's key exists                 */
  bool dirPath = true;     /* it holds DIRPATH                        */
  bool server = true;      /* PSTATDB.EXE is installed and registered */
  bool provider = true;    /* PSTATPRV.EXE is installed               */
  std::string dirPathValue = kSuiteDir; /* the value of DIRPATH       */
};
void InstallSuite(const SuiteOptions &opt = {});

/* Boots the machine's service control manager (once) and starts the
 * server's service; waits until it answers calls (bounded). */
void StartServer();
/* Stops the server's service and waits until it is stopped. */
void StopServer();
/* Stop, then start again: a fresh server with no databases. */
void RestartServer();
/* Ends the service control manager (test tear-down). */
void ShutdownMachine();

/* The watcher's ready event, created and set (or reset). */
void SetWatcherReady(bool ready = true);

/* Installs the test driver `driver` on the spooler (once per name),
 * naming language monitor `monitor` when given. */
void InstallDriver(const std::string &driver = kSuiteDriver, const char16_t *monitor = nullptr);
/* Marks `driver` as one of the suite's: its key under the suite's
 * Printers key with a "Status Variables" subkey. */
void MakeSuiteDriver(const std::string &driver = kSuiteDriver);
/* One "Status Variables" row of a driver (REG_BINARY, raw bytes). */
void SetStatusVariable(const std::string &driver, const std::string &item, const std::vector<BYTE> &data);
/* A row {size, flags, initial} as the installation writes it. */
std::vector<BYTE> StatusVariable(DWORD size, DWORD flags, const std::vector<BYTE> &initial);
/* Adds printer `name` with `driver` on `port` (installing the driver);
 * answers an open spooler handle (closed by the caller). */
HANDLE AddPrinter(const std::string &name, const std::string &driver = kSuiteDriver,
                  const std::string &port = "LPT1:", DWORD attributes = 0);
/* Copies build output `buildName` into the suite's folder as `name`,
 * with the build's libraries beside it. */
void PutSuiteProgram(const std::string &buildName, const std::string &name);
/* Copies build outputs (paths below the bin folder) into the system
 * folder, under their file names. */
void InstallSystemFiles(std::initializer_list<const char *> files);
/* The Spooler service: spoolsv and its modules in the system folder,
 * registered with the machine's manager (booted by InstallSuite) and
 * started; waits until it runs. */
void StartSpoolerService();
/* Starts one job on printer h (document `doc`); answers its id. */
DWORD StartJob(HANDLE h, const std::string &doc);
/* The status of job `id` of printer h (JOB_INFO_1 Status; ~0u if gone). */
DWORD JobStatus(HANDLE h, DWORD id);
/* The printer's driver-data value "SRM_"+item (bytes; false if absent). */
bool DriverData(const std::string &printer, const std::string &item, std::vector<BYTE> *out, DWORD *type = nullptr);
/* Writes the printer's driver-data value "SRM_"+item. */
void SetDriverData(const std::string &printer, const std::string &item, DWORD type, const std::vector<BYTE> &data);

/* The stand-in provider's log: one command line per start. */
std::vector<std::string> ProviderStarts();
/* The provider never sets its event (true) or does (false). */
void SetProviderSilent(bool silent);

/* Installs this test program in the machine root under `exeName` (in the
 * suite's folder) and runs its child `child` from there through
 * CreateProcess, so that the child's main module carries that name;
 * answers the child's exit code (-1 when it could not be started, -2 on
 * time-out). */
int RunChildAs(const std::string &exeName, const std::string &child, const std::vector<std::string> &args = {},
               DWORD timeoutMs = 120000);

/* A fresh root: the suite installed, the server running, the library
 * loaded; tear-down unloads the library and ends the machine. */
class SuiteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /* The suite's driver marked and printers added on it. */
  void AddSuitePrinters(std::initializer_list<const char *> names);
  /* Opens printer with kind, expecting success; the handle. */
  ManagerHandle Open(const char *printer, DWORD kind = 2);
  Srm srm;
};

/* The master list as the server holds it: {index, owner, printer,
 * database, driver} per record (read with the bare client, in its own
 * session, so the test sees what every process sees). */
struct MasterRecord {
  DWORD index = 0;
  DWORD owner = 0;
  std::string printer, database, driver;
};
std::vector<MasterRecord> MasterList();

}  // namespace srmtest

#endif /* SRM_TESTS_FIXTURE_H */
