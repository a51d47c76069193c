// Helpers of the DEVMODE-side tests: text files of the machine root, and
// a printer of the sample model on the layer's spooler (its description
// pair in the driver folder, the model configuration beside it).
#ifndef PDRV_DEVM_FIXTURE_H
#define PDRV_DEVM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dddbuild.h"
#include "devm_items.h"
#include "dme.h"
#include "driver_context.h"
#include "kernel32.h"
#include "module_stub.h"
#include "pl/spoolhook.h"
#include "sample_model.h"
#include "settings_blocks.h"
#include "winspool.h"

namespace devmtest {

/* The printers of these tests live in the test process's own spooler,
 * not in a spooler service. */
inline const bool kSpoolerInProcess = (pl::SpoolerUseInProcess(), true);

/* Writes `bytes` to `path` (its folder created). */
inline void WriteBytes(const std::u16string &path, const void *bytes, size_t n) {
  const size_t slash = path.rfind(u'\\');
  if (slash != std::u16string::npos) CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, bytes, DWORD(n), &done, nullptr));
  CloseHandle(h);
}
inline void WriteText(const std::u16string &path, const std::string &text) {
  WriteBytes(path, text.data(), text.size());
}

/* Sets and reads a numeric item in its own type and size. */
inline void SetNum(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, UINT64 value) {
  ASSERT_TRUE(pdrv::devm::PutLike(ddmid, devmode, printerData, value)) << ddmid;
}
inline INT32 GetNum(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData) {
  pdrv::devm::Read r;
  EXPECT_TRUE(pdrv::devm::Get(ddmid, devmode, printerData, &r)) << ddmid;
  return r.Int();
}

/* The driver folder of the native environment (with its final "\"). */
inline std::u16string DriverDir() {
  BYTE buf[1024];
  DWORD need = 0;
  EXPECT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need));
  return std::u16string(reinterpret_cast<const WCHAR *>(buf)) + u"\\";
}

/* A form of the spooler's list, by 1-based number. */
struct Form {
  std::u16string name;
  DWORD flags = 0;
  LONG width = 0, length = 0;             /* 1/1000 mm */
  RECTL area{};                           /* 1/1000 mm */
};
inline std::vector<Form> Forms(HANDLE printer) {
  DWORD need = 0, count = 0;
  EnumFormsW(printer, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  std::vector<Form> out;
  if (!EnumFormsW(printer, 1, buf.data(), need, &need, &count)) return out;
  auto *f = reinterpret_cast<FORM_INFO_1W *>(buf.data());
  for (DWORD i = 0; i < count; ++i)
    out.push_back({f[i].pName, f[i].Flags, f[i].Size.cx, f[i].Size.cy, f[i].ImageableArea});
  return out;
}

/* Adds a user form of `width` x `length` (1/1000 mm), no margins. */
inline void AddUserForm(HANDLE printer, const std::u16string &name, LONG width, LONG length) {
  FORM_INFO_1W f{};
  f.Flags = FORM_USER;
  f.pName = const_cast<LPWSTR>(name.c_str());
  f.Size = {width, length};
  f.ImageableArea = {0, 0, width, length};
  ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&f))) << GetLastError();
}

/* A printer of a model: its description pair written into the driver
 * folder, a driver with the primary as data file, a printer of it. */
struct SamplePrinter {
  HANDLE printer = nullptr;          /* opened with PRINTER_ALL_ACCESS */
  pdrv::DriverContext *context = nullptr;
  std::u16string dataFile;           /* the primary's path             */
  std::u16string configFile;         /* the model configuration's path */

  /* Installs `model` (default: the sample) with configuration text `cfg`
   * (empty: none) and opens a context with its DME rules. */
  void Install(const dddb::Model &model = qvsample::SampleModel(), const std::string &cfg = std::string()) {
    dddb::Built built = dddb::Build(model);
    ASSERT_TRUE(built.error.empty()) << built.error;
    const std::u16string dir = DriverDir();
    dataFile = dir + u"QV4200.DDD";
    configFile = dir + u"QV4200X.cfg";
    WriteBytes(dataFile, built.primary.data(), built.primary.size());
    WriteBytes(dir + u"QV4200X.DDD", built.chained.data(), built.chained.size());
    if (!cfg.empty()) WriteText(configFile, cfg);
    for (const char16_t *f : {u"PDRVGR.DLL", u"PDRVUI.DLL"}) WriteText(dir + f, pl::test::ModuleStub());
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(u"QV Sample Driver");
    d.pDriverPath = const_cast<LPWSTR>(u"PDRVGR.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"QV4200.DDD");
    d.pConfigFile = const_cast<LPWSTR>(u"PDRVUI.DLL");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(u"QV Sample");
    p.pPortName = const_cast<LPWSTR>(u"LPT1:");
    p.pDriverName = d.pName;
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(printer, nullptr) << GetLastError();
    context = pdrv::dctx_OpenFile(dataFile.c_str(), printer);
    ASSERT_NE(context, nullptr);
    if (!cfg.empty()) context->dme = pdrv::dme_Load(configFile.c_str(), 1);
  }
  ~SamplePrinter() {
    if (context) {
      if (context->dme) pdrv::dme_Free((pdrv::DmeDefaults *)context->dme);
      context->dme = nullptr;
      pdrv::dctx_Close(context);
    }
    if (printer) ClosePrinter(printer);
  }
};

}  // namespace devmtest

#endif /* PDRV_DEVM_FIXTURE_H */
