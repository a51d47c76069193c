/*
 * sample_printer.h - test fixture: the sample model's driver and a
 * printer of it, installed through the winspool API of the in-process
 * spooler in the test's fresh machine root.
 *
 *   qvtest::SamplePrinter printer;          // driver + printer "QV Sample"
 *   ASSERT_TRUE(printer.ok()) << printer.error();
 *   pdrv::DriverContext *c = pdrv::dctx_Open(printer.handle());
 *
 * The driver's files (outside/sample/sample_files.h) are copied from the
 * test program's bin folder into the driver folder and the driver is
 * added with the primary description file as its data file and pdrvui as
 * its configuration file; AddPrinterDriverW places them in the version
 * folder.  The printer is opened with PRINTER_ALL_ACCESS.
 *
 * The driver code linked into a test finds its folder through the module
 * handle of util.h; UseDriverModule loads the installed pdrvui as data and
 * hands its handle to util_SetModuleHandle, so the driver directory, the
 * model configuration file and the resource file are the installed ones,
 * as they are for pdrvui itself.
 */
#ifndef PDRV_TESTSUPPORT_SAMPLE_PRINTER_H
#define PDRV_TESTSUPPORT_SAMPLE_PRINTER_H

#include <initializer_list>
#include <string>

#include "dddbuild.h"
#include "sample_files.h"
#include "windows.h"

namespace qvtest {

/* The build's bin folder (the test program's own folder), host path. */
std::string BinFolder();
/* The native driver folder (GetPrinterDriverDirectoryW) and its version
 * folder "...\3", Windows paths without a trailing separator. */
std::u16string DriverFolder();
std::u16string VersionFolder();

/* Copies the sample driver's files into the driver folder and adds the
 * driver.  `replace` maps an installed file name to another built file
 * (host path) to install in its place, e.g. a damaged description file;
 * `skip` names one file not to copy (e.g. u"QV4200X.cfg").  True on
 * success; *error (optional) says what failed. */
struct DriverOverride {
  std::u16string name;  /* installed file name                 */
  std::string source;   /* host path of the file to use instead */
};
bool InstallSampleDriver(std::string *error = nullptr, const DriverOverride *replace = nullptr,
                         const char16_t *skip = nullptr);
/* The same with several files replaced. */
bool InstallSampleDriver(std::string *error, std::initializer_list<DriverOverride> replace,
                         const char16_t *skip = nullptr);
/* Adds driver `name` over files already in the driver folder: the data
 * file `data`, pdrvui as driver and configuration file, the dependent
 * files of `dependents` (a list of strings ending with an empty one, or
 * null) and the language monitor `monitor` (or none).  True on success. */
bool AddDriver(const std::u16string &name, const std::u16string &data, const char16_t *dependents = nullptr,
               const char16_t *monitor = nullptr);
/* The sample driver's dependent files as AddDriver takes them. */
std::u16string SampleDependents();
/* Adds printer `name` of the driver on port "LPT1:" (or `port`) and
 * answers its PRINTER_ALL_ACCESS handle; null on failure. */
HANDLE AddSamplePrinter(const std::u16string &name, const std::u16string &driver = qvsample::kDriverName,
                        const std::u16string &port = u"LPT1:");
/* Loads the installed pdrvui as data and makes it the driver code's
 * module (util_SetModuleHandle); the system libraries it imports (gdi32,
 * user32, winspool) are loaded first from the program's folder, since
 * the layer's loader resolves a module's imports among loaded modules.
 * True when loaded. */
bool UseDriverModule();

/* Deletes the values the driver's printer event stored when the printer
 * was added (its id unless `keepId`, the transfer data, the TMB data, the
 * font substitution table), for tests that start from a printer without
 * them. */
void ForgetInstallValues(HANDLE printer, bool keepId = false);

/* Builds a variant of the sample model and writes its description pair
 * under the sample's file names into `folder` (a Windows path, e.g.
 * VersionFolder() to replace the installed pair).  True when written. */
bool WriteModelPair(const dddb::Model &model, const std::u16string &folder);

/* The whole fixture: driver, printer "QV Sample" and the driver module. */
class SamplePrinter {
 public:
  explicit SamplePrinter(const std::u16string &name = u"QV Sample");
  ~SamplePrinter();
  SamplePrinter(const SamplePrinter &) = delete;
  SamplePrinter &operator=(const SamplePrinter &) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string &error() const { return error_; }
  HANDLE handle() const { return handle_; }
  const std::u16string &name() const { return name_; }

 private:
  std::u16string name_; /* the printer's name           */
  HANDLE handle_;       /* its handle, null on failure  */
  std::string error_;   /* what failed                  */
};

}  // namespace qvtest

#endif /* PDRV_TESTSUPPORT_SAMPLE_PRINTER_H */
