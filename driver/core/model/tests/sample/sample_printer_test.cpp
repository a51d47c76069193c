// The core's model reads on the sample printer: the printer's driver
// context gives the default font table when none is stored, and the
// table once stored is what the printer answers.
#include <gtest/gtest.h>

#include <string>

#include "chunked.h"
#include "datahelp.h"
#include "model.h"
#include "sample_printer.h"
#include "util.h"

using namespace pdrv;

namespace {
std::u16string Table(const WCHAR *t) {
  const DWORD n =
      util_FontSubTableBytes(reinterpret_cast<const BYTE *>(t), DWORD(GlobalSize(const_cast<WCHAR *>(t))));
  return std::u16string(t, n / 2);
}
}  // namespace

TEST(SamplePrinterModel, FontTableFromThePrintersContext) {
  util_InitAllLocks();
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  qvtest::ForgetInstallValues(printer.handle());
  const std::u16string want(u"Helvetica\0Arial\0Arial MT\0Arial\0\0", 32);
  WCHAR *t = util_GetFontSubTable(printer.handle());  // nothing stored
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(t), want);
  GlobalFree(t);
  DWORD size = 0;
  EXPECT_FALSE(store_ReadChunkedKind(printer.handle(), kKindFontSubTable, nullptr, &size));

  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  DWORD words[3];
  ASSERT_TRUE(util_ReadDeviceFeatures(&c->primary, words));
  EXPECT_EQ(words[1], 0x801u);
  ASSERT_TRUE(util_EnsureFontSubTable(printer.handle(), c));
  dctx_Close(c);
  ASSERT_TRUE(store_ReadChunkedKind(printer.handle(), kKindFontSubTable, nullptr, &size));
  EXPECT_EQ(size, want.size() * 2);
  const std::u16string mine(u"A\0B\0\0", 5);
  ASSERT_TRUE(util_WriteFontSubTable(printer.handle(), mine.c_str()));
  t = util_GetFontSubTable(printer.handle());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(t), mine);
  GlobalFree(t);
  EXPECT_EQ(util_GetFontSubTable(nullptr), nullptr);
  util_DeleteAllLocks();
}
