// The sample printer fixture: the driver's files land in the version
// folder, the printer runs on the driver with the primary description file
// as its data file, and the driver code's folder is the installed one.
#include <gtest/gtest.h>

#include <vector>

#include "sample_printer.h"
#include "util.h"
#include "winspool.h"

namespace {

std::u16string Text(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

TEST(SamplePrinter, InstallsTheDriverAndAPrinterOfIt) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer.handle(), nullptr, 2, nullptr, 0, &need));
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterDriverW(printer.handle(), nullptr, 2, buf.data(), need, &need)) << GetLastError();
  const auto *d = reinterpret_cast<const DRIVER_INFO_2W *>(buf.data());
  const std::u16string dir = qvtest::VersionFolder() + u"\\";
  EXPECT_EQ(Text(d->pName), qvsample::kDriverName);
  EXPECT_EQ(Text(d->pDataFile), dir + u"QV4200.DDD");
  EXPECT_EQ(Text(d->pDriverPath), dir + u"pdrvgr.dll");
  EXPECT_EQ(Text(d->pConfigFile), dir + u"pdrvui.dll");
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles)
    EXPECT_NE(GetFileAttributesW((dir + f.name).c_str()), INVALID_FILE_ATTRIBUTES) << (const char *)f.built;

  // The driver code works from the version folder.
  WCHAR folder[MAX_PATH + 1] = {};
  ASSERT_TRUE(pdrv::util_GetDriverDirectory(folder, sizeof folder));
  EXPECT_EQ(Text(folder), dir);

  // The handle carries every right: printer data can be written.
  DWORD v = 7;
  EXPECT_EQ(SetPrinterDataW(printer.handle(), const_cast<LPWSTR>(u"Probe"), REG_DWORD, reinterpret_cast<BYTE *>(&v),
                            sizeof v),
            static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(SamplePrinter, ASecondPrinterAndAFileLeftOut) {
  std::string error;
  ASSERT_TRUE(qvtest::InstallSampleDriver(&error, nullptr, u"QV4200X.cfg")) << error;
  EXPECT_EQ(GetFileAttributesW((qvtest::VersionFolder() + u"\\QV4200X.cfg").c_str()), INVALID_FILE_ATTRIBUTES);
  HANDLE a = qvtest::AddSamplePrinter(u"First"), b = qvtest::AddSamplePrinter(u"Second");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ClosePrinter(a);
  ClosePrinter(b);
}

}  // namespace
