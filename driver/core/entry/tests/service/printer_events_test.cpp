// The printer events and the upgrade as the real spooler service drives
// them: the sample driver added over RPC, its configuration module loaded
// by spoolsv from the driver folder (its platform libraries found in the
// system folder, where the machine keeps them), a printer added, the
// driver added again, the printer deleted; what the module stored, as a
// client reads it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample_files.h"
#include "service_fixture.h"
#include "tool_sample.h"
#include "windows.h"
#include "winspool.h"

namespace {

namespace fs = std::filesystem;

/* The layer's libraries the driver's modules import, installed in the
 * system folder as `machine init` installs a build: spoolsv's loader
 * finds a module's imports there (its program's folder). */
constexpr const char *kSystemLibraries[] = {"ole32.so", "user32.so", "gdi32.so"};

class PrinterEventsInSpoolsv : public svctest::SpoolerService {
 protected:
  void SetUp() override {
    SpoolerService::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    for (const char *f : kSystemLibraries)
      fs::copy_file(roadtest::BinDir() / f, roadtest::SystemDir() / f, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(AddSampleDriver());
  }
  /* Copies the sample driver's files into the driver folder the service
   * names, as `machine init` does, and adds the driver over them; true
   * when added. */
  static bool AddSampleDriver() {
    BYTE buf[1024];
    DWORD need = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need))
      return false;
    const fs::path folder = roadtest::HostPath(reinterpret_cast<const WCHAR *>(buf));
    fs::create_directories(folder);
    for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
      const std::u16string name = f.name;
      fs::copy_file(roadtest::BinDir() / f.built, folder / std::string(name.begin(), name.end()),
                    fs::copy_options::overwrite_existing);
    }
    return tool::AddSampleDriver("test", qvsample::kDriverName, qvsample::kDriverFileName);
  }
  /* A printer value's bytes, "" when there is none. */
  static std::string Value(HANDLE h, const char16_t *name) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, nullptr, 0, &needed);
    std::string b(needed, '\0');
    if (!needed || GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(b.data()), needed,
                                   &needed) != ERROR_SUCCESS)
      return "";
    return b;
  }
  /* The printer's own forms (FORM_PRINTER). */
  static std::vector<std::u16string> PrinterForms(HANDLE h) {
    DWORD needed = 0, count = 0;
    EnumFormsW(h, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> b(needed);
    std::vector<std::u16string> out;
    if (!EnumFormsW(h, 1, b.data(), needed, &needed, &count))
      return out;
    for (DWORD i = 0; i < count; ++i) {
      const auto &f = reinterpret_cast<const FORM_INFO_1W *>(b.data())[i];
      if (f.Flags == FORM_PRINTER)
        out.push_back(f.pName);
    }
    return out;
  }
};

TEST_F(PrinterEventsInSpoolsv, InitializeUpgradeAndDeleteKeepThePrintersValues) {
  HANDLE h = tool::SamplePrinter("test", u"QV Sample");
  ASSERT_NE(h, nullptr) << GetLastError();
  /* INITIALIZE: the printer id, the printer values, the model's forms,
   * and the driver's own default DEVMODE from DrvConvertDevMode */
  const std::string id = Value(h, u"PRNID");
  EXPECT_EQ(id.size(), 16u) << "the module ran in the service";
  EXPECT_EQ(Value(h, u"PrinterDataSize").size(), 4u);
  EXPECT_FALSE(Value(h, u"FontSubTableSize").empty());
  const std::vector<std::u16string> forms = PrinterForms(h);
  EXPECT_FALSE(forms.empty());
  for (const std::u16string &f : forms)
    EXPECT_NE(f, u"A4") << "never over a system form";
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed)) << GetLastError();
  const DEVMODEW *dm = reinterpret_cast<const PRINTER_INFO_2W *>(info.data())->pDevMode;
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(size_t(dm->dmSize) + dm->dmDriverExtra, 1576u) << "the driver's own DEVMODE";
  /* the driver added again: DrvUpgradePrinter keeps the id and adds no
   * form twice */
  ASSERT_TRUE(AddSampleDriver()) << GetLastError();
  EXPECT_EQ(Value(h, u"PRNID"), id);
  EXPECT_EQ(PrinterForms(h), forms);
  EXPECT_EQ(Value(h, u"PrinterDataSize").size(), 4u);
  /* DELETE reaches the module before the printer goes */
  EXPECT_TRUE(DeletePrinter(h)) << GetLastError();
  ClosePrinter(h);
}

}  // namespace
