// Printer connections: a user's connection to this machine's shared
// printer, listed under PRINTER_ENUM_CONNECTIONS with SHARED and NETWORK
// (beside the local printers), removed by DeletePrinterConnectionA; the
// names that are no connection refused.
#include <string>
#include <vector>

#include "fixture.h"
#include "pl/identity.h"
#include "pl/utf.h"

using namespace spooltest;

namespace {

/* Name and attributes of every printer EnumPrintersA lists at level 2. */
std::vector<std::pair<std::string, DWORD>> Listed(DWORD flags) {
  // Asks twice: the first call has no buffer and only learns the size, so its result is ignored.
  // When nothing matches the flags, need stays 0, the second call is skipped and the list comes
  // back empty.
  DWORD need = 0, n = 0;
  EnumPrintersA(flags, nullptr, 2, nullptr, 0, &need, &n);
  std::vector<BYTE> b(need + 1);
  std::vector<std::pair<std::string, DWORD>> out;
  if (need && EnumPrintersA(flags, nullptr, 2, b.data(), need, &need, &n)) {
    for (DWORD i = 0; i < n; ++i) {
      const auto &p = reinterpret_cast<const PRINTER_INFO_2A *>(b.data())[i];
      // The record's texts lie inside b, which dies on return; the pair's std::string takes a
      // copy.
      out.emplace_back(p.pPrinterName, p.Attributes);
    }
  }
  return out;
}

TEST(PrinterConnections, AConnectionToASharedPrinterIsListedAndRemoved) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
  InstallDriver(u"Test Driver");
  HANDLE shared = AddTestPrinter(u"Office");
  HANDLE plain = AddTestPrinter(u"Plain");
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(plain, nullptr);
  DWORD need = 0;
  GetPrinterW(shared, 2, nullptr, 0, &need);
  std::vector<BYTE> b(need);
  ASSERT_TRUE(GetPrinterW(shared, 2, b.data(), need, &need));
  // Edits the record in place. Its texts point into b, so b must live until SetPrinterW has read
  // it, and every field not touched here goes back as it was read.
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(b.data());
  p2->Attributes |= PRINTER_ATTRIBUTE_SHARED;
  p2->pShareName = const_cast<LPWSTR>(u"qvshare");
  ASSERT_TRUE(SetPrinterW(shared, 2, b.data(), 0)) << GetLastError();
  // Closing the handles leaves both printers installed; the counts further down rely on that.
  ClosePrinter(shared);
  ClosePrinter(plain);

  char computer[64];
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  const std::string me = std::string("\\\\") + computer;
  // On a computer called PC this is \\PC\qvshare: the share name, not the printer name "Office".
  const std::string connection = me + "\\qvshare";
  struct Refused {
    const char *what;
    std::string name;
  } refused[] = {
      {"another server", "\\\\ELSEWHERE\\qvshare"},
      {"a printer not shared", me + "\\Plain"},
      {"no server", "qvshare"},
      {"a name with a comma", me + "\\qv,share"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(AddPrinterConnectionA(const_cast<LPSTR>(r.name.c_str())));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  }
  // Checked before the good name is added, so an entry left by a refused name can't be mistaken
  // for it.
  EXPECT_TRUE(Listed(PRINTER_ENUM_CONNECTIONS).empty());

  ASSERT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>(connection.c_str()))) << GetLastError();
  const auto connections = Listed(PRINTER_ENUM_CONNECTIONS);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].first, connection);
  // LOCAL is in the mask but not in the expected value, so the test also fails if the connection
  // claims to be local.
  EXPECT_EQ(connections[0].second & (PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL),
            DWORD(PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK));
  // 2 + 1 = 3 holds only while the printers added above are the only local ones.
  EXPECT_EQ(Listed(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS).size(), 3u) << "two printers and the connection";
  EXPECT_EQ(Listed(PRINTER_ENUM_LOCAL).size(), 2u);

  ASSERT_TRUE(DeletePrinterConnectionA(const_cast<LPSTR>(connection.c_str())));
  EXPECT_TRUE(Listed(PRINTER_ENUM_CONNECTIONS).empty());
  // A second removal finds nothing and must fail with the error an invalid name gets.
  EXPECT_FALSE(DeletePrinterConnectionA(const_cast<LPSTR>(connection.c_str())));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
