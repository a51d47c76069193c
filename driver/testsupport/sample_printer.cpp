/*
 * sample_printer.cpp - the sample printer test fixture (sample_printer.h).
 */
#include "sample_printer.h"

#include <filesystem>
#include <string>
#include <vector>

#include "pl/path.h"
#include "sample_model.h"
#include "pl/spoolhook.h"
#include "util.h"
#include "winspool.h"

namespace fs = std::filesystem;

namespace qvtest {

namespace {

/* The printers of these tests live in the test process's own spooler,
 * not in a spooler service. */
const bool kSpoolerInProcess = (pl::SpoolerUseInProcess(), true);

std::string Narrow(const std::u16string &s) {
  return std::string(s.begin(), s.end());
}

bool Fail(std::string *error, const std::string &what) {
  if (error)
    *error = what;
  return false;
}

}  // namespace

std::string BinFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

std::u16string DriverFolder() {
  WCHAR buf[MAX_PATH + 1] = {};
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(buf), sizeof buf, &need))
    return u"";
  return buf;
}

std::u16string VersionFolder() {
  return DriverFolder() + u"\\3";
}

bool InstallSampleDriver(std::string *error, const DriverOverride *replace, const char16_t *skip) {
  if (!replace)
    return InstallSampleDriver(error, std::initializer_list<DriverOverride>{}, skip);
  return InstallSampleDriver(error, {*replace}, skip);
}

bool InstallSampleDriver(std::string *error, std::initializer_list<DriverOverride> replace, const char16_t *skip) {
  std::string host;
  DWORD err = 0;
  const std::u16string folder = DriverFolder();
  if (folder.empty() || !pl::WindowsToHost(folder, &host, &err))
    return Fail(error, "no driver folder");
  std::error_code ec;
  fs::create_directories(host, ec);
  const fs::path bin = BinFolder();
  std::u16string data;
  std::vector<std::u16string> dependents;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    if (skip && f.name == std::u16string(skip))
      continue;
    fs::path source = bin / f.built;
    for (const DriverOverride &r : replace)
      if (r.name == f.name)
        source = r.source;
    fs::copy_file(source, fs::path(host) / Narrow(f.name), fs::copy_options::overwrite_existing, ec);
    if (ec)
      return Fail(error, "cannot copy " + source.string() + ": " + ec.message());
    if (f.role == qvsample::DriverRole::kData)
      data = f.name;
    else if (f.role == qvsample::DriverRole::kDependent)
      dependents.push_back(f.name);
  }
  /* The dependent files as a list of strings ending with an empty one. */
  std::u16string multi;
  for (const std::u16string &d : dependents)
    multi += d + u'\0';
  multi += u'\0';
  if (!AddDriver(qvsample::kDriverName, data, multi.c_str()))
    return Fail(error, "AddPrinterDriverW failed: " + std::to_string(GetLastError()));
  return true;
}

std::u16string SampleDependents() {
  std::u16string multi;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles)
    if (f.role == qvsample::DriverRole::kDependent)
      multi += std::u16string(f.name) + u'\0';
  return multi + u'\0';
}

bool AddDriver(const std::u16string &name, const std::u16string &data, const char16_t *dependents,
               const char16_t *monitor) {
  DRIVER_INFO_3W d{};
  d.pMonitorName = const_cast<LPWSTR>(monitor);
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(name.c_str());
  d.pDriverPath = const_cast<LPWSTR>(qvsample::kDriverFileName);
  d.pDataFile = const_cast<LPWSTR>(data.c_str());
  d.pConfigFile = const_cast<LPWSTR>(qvsample::kConfigFileName);
  d.pDependentFiles = const_cast<LPWSTR>(dependents);
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d));
}

HANDLE AddSamplePrinter(const std::u16string &name, const std::u16string &driver, const std::u16string &port) {
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name.c_str());
  p.pPortName = const_cast<LPWSTR>(port.c_str());
  p.pDriverName = const_cast<LPWSTR>(driver.c_str());
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!added)
    return nullptr;
  ClosePrinter(added);
  PRINTER_DEFAULTSW defaults{};
  defaults.DesiredAccess = PRINTER_ALL_ACCESS;
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, &defaults))
    return nullptr;
  return h;
}

bool UseDriverModule() {
  /* The system libraries the driver module imports, from the program's
   * folder as Windows finds them there first (kept for the process). */
  for (const char16_t *name : {u"gdi32.dll", u"user32.dll", u"winspool.drv"})
    if (!LoadLibraryW(name)) return false;
  const std::u16string path = VersionFolder() + u"\\" + qvsample::kConfigFileName;
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m)
    return false;
  pdrv::util_SetModuleHandle(m);
  return true;
}

SamplePrinter::SamplePrinter(const std::u16string &name) : name_(name), handle_(nullptr) {
  if (!InstallSampleDriver(&error_))
    return;
  handle_ = AddSamplePrinter(name_);
  if (!handle_) {
    error_ = "cannot add printer: " + std::to_string(GetLastError());
    return;
  }
  if (!UseDriverModule()) {
    error_ = "cannot load the installed driver module: " + std::to_string(GetLastError());
    ClosePrinter(handle_);
    handle_ = nullptr;
  }
}

SamplePrinter::~SamplePrinter() {
  if (handle_)
    ClosePrinter(handle_);
}

void ForgetInstallValues(HANDLE printer, bool keepId) {
  if (!keepId)
    DeletePrinterDataW(printer, const_cast<LPWSTR>(u"PRNID"));
  for (const char16_t *chunked : {u"N_Dev", u"TMBInfo", u"FontSubTable"}) {
    DeletePrinterDataW(printer, const_cast<LPWSTR>((std::u16string(chunked) + u"Size").c_str()));
    for (int n = 1; n <= 99; ++n) {
      const std::string d = std::to_string(n);
      if (DeletePrinterDataW(
              printer, const_cast<LPWSTR>((std::u16string(chunked) + std::u16string(d.begin(), d.end())).c_str())) !=
          ERROR_SUCCESS)
        break;
    }
  }
}

bool WriteModelPair(const dddb::Model &model, const std::u16string &folder) {
  const dddb::Built b = dddb::Build(model);
  if (!b.error.empty()) return false;
  for (auto [name, bytes] : {std::pair{qvsample::kPrimaryName, &b.primary}, {qvsample::kChainedName, &b.chained}}) {
    const std::string n = name;
    const std::u16string path = folder + u"\\" + std::u16string(n.begin(), n.end());
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(f, bytes->data(), DWORD(bytes->size()), &put, nullptr) && put == bytes->size();
    CloseHandle(f);
    if (!ok) return false;
  }
  return true;
}

}  // namespace qvtest
