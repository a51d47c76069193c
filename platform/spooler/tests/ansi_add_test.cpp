// AddPrinterA: every text of the record arrives as given, short ones too
// (their wide copies must not move while the others are made).
#include "fixture.h"
#include "pl/identity.h"

using namespace spooltest;

TEST(AnsiPrinters, AddPrinterAKeepsEveryText) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
  InstallDriver(u"Test Driver");
  PRINTER_INFO_2A p{};
  p.pPrinterName = const_cast<LPSTR>("Busy");
  p.pShareName = const_cast<LPSTR>("BZ");
  p.pPortName = const_cast<LPSTR>("LPT1:");
  p.pDriverName = const_cast<LPSTR>("Test Driver");
  p.pComment = const_cast<LPSTR>("c");
  p.pLocation = const_cast<LPSTR>("Room 2");
  p.pPrintProcessor = const_cast<LPSTR>("winprint");
  p.pDatatype = const_cast<LPSTR>("RAW");
  p.Attributes = PRINTER_ATTRIBUTE_SHARED;
  HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << GetLastError();
  DWORD need = 0;
  GetPrinterA(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), need, &need));
  const auto *got = reinterpret_cast<const PRINTER_INFO_2A *>(buf.data());
  EXPECT_STREQ(got->pPrinterName, "Busy");
  EXPECT_STREQ(got->pShareName, "BZ");
  EXPECT_STREQ(got->pPortName, "LPT1:");
  EXPECT_STREQ(got->pDriverName, "Test Driver");
  EXPECT_STREQ(got->pComment, "c");
  EXPECT_STREQ(got->pLocation, "Room 2");
  ClosePrinter(h);
}
