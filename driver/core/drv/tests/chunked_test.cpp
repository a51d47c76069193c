// Chunked printer values of a spooler printer: sizes on and around the chunk
// and count limits, the exact bytes of each chunk, a buffer too small, a
// failure injected at chunk k leaving nothing readable, a chunk stored
// longer than its slice, and deleting.
#include <gtest/gtest.h>

#include <vector>

#include "chunked.h"
#include "pl/le.h"
#include "printers.h"

using namespace pdrv;

namespace {

class ChunkedTest : public ::testing::Test {
 protected:
  void SetUp() override { store_SetPrinterDataOps(&kTestPrinterOps); }
  void TearDown() override { store_SetPrinterDataOps(nullptr); }
  static std::vector<BYTE> Pattern(DWORD n, BYTE seed) {
    std::vector<BYTE> v(n);
    for (DWORD i = 0; i < n; ++i) v[i] = BYTE(i * 7 + seed);
    return v;
  }
  TestPrinter printer_{u"Office QV"};
};

}  // namespace

TEST_F(ChunkedTest, SizesAndChunks) {
  const struct {
    DWORD size;
    DWORD chunks;
    DWORD lastChunk;
  } cases[] = {{1, 1, 1}, {768, 1, 768}, {769, 2, 1}, {5432, 8, 56}, {76032, 99, 768}};
  for (const auto &c : cases) {
    const auto data = Pattern(c.size, BYTE(c.size));
    ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), data.data(), c.size, kKindPrinterData)) << c.size;
    DWORD type = 0, needed = 0;
    BYTE v[4];
    ASSERT_EQ(store_GetPrinterData(printer_.Handle(), u"PrinterDataSize", &type, v, 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(pl_get32(v), c.size);
    std::vector<BYTE> last(768);
    const std::string number = std::to_string(c.chunks);
    const std::u16string lastName = u"PrinterData" + std::u16string(number.begin(), number.end());
    ASSERT_EQ(store_GetPrinterData(printer_.Handle(), lastName.c_str(), &type, last.data(), 768, &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(needed, c.lastChunk);
    EXPECT_EQ(0, memcmp(last.data(), data.data() + (c.chunks - 1) * 768, c.lastChunk));
    std::vector<BYTE> back(c.size);
    DWORD size = c.size;
    ASSERT_TRUE(store_ReadChunkedKind(printer_.Handle(), kKindPrinterData, back.data(), &size));
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(back, data);
    BYTE *buf = nullptr;
    ASSERT_TRUE(store_ReadChunkedValue(printer_.Handle(), &buf, &size, u"PrinterData", u"PrinterDataSize"));
    EXPECT_EQ(std::vector<BYTE>(buf, buf + size), data);
    GlobalFree(buf);
    EXPECT_TRUE(store_DeleteChunkedKind(printer_.Handle(), kKindPrinterData));
    EXPECT_EQ(printer_.ValueCount(), 0u);
  }
}

TEST_F(ChunkedTest, TooManyChunksWritesNothing) {
  const auto data = Pattern(76033, 1);
  EXPECT_FALSE(store_WriteChunkedKind(printer_.Handle(), data.data(), 76033, kKindPrinterData));
  EXPECT_EQ(printer_.ValueCount(), 0u);
  EXPECT_TRUE(store_DeleteChunkedKind(printer_.Handle(), kKindPrinterData));  // nothing to do
}

TEST_F(ChunkedTest, BufferTooSmallAndSizeQuery) {
  const auto data = Pattern(5432, 3);
  ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), data.data(), 5432, kKindPrinterData));
  DWORD size = 0;
  ASSERT_TRUE(store_ReadChunkedKind(printer_.Handle(), kKindPrinterData, nullptr, &size));
  EXPECT_EQ(size, 5432u);
  std::vector<BYTE> small(5431);
  size = 5431;
  EXPECT_FALSE(store_ReadChunkedKind(printer_.Handle(), kKindPrinterData, small.data(), &size));
  EXPECT_FALSE(store_ReadChunkedKind(printer_.Handle(), kKindUserSettingInfo, nullptr, &size));  // none stored
  EXPECT_FALSE(store_ReadChunkedKind(printer_.Handle(), 5, nullptr, &size));
}

TEST_F(ChunkedTest, FailedWriteLeavesNothingReadable) {
  for (int k : {2, 5, 9}) {  // write 1 is the size value, write k + 1 chunk k
    const auto old = Pattern(5432, 1), fresh = Pattern(5432, 2);
    printer_.failAtWrite = 0;
    ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), old.data(), 5432, kKindPrinterData));
    printer_.writes = 0;
    printer_.failAtWrite = k;
    EXPECT_FALSE(store_WriteChunkedKind(printer_.Handle(), fresh.data(), 5432, kKindPrinterData)) << k;
    EXPECT_FALSE(printer_.Has(u"PrinterDataSize")) << k;
    for (int i = 1; i < k - 1; ++i)
      EXPECT_FALSE(printer_.Has(u"PrinterData" + std::u16string(1, char16_t(u'0' + i)))) << k;
    std::vector<BYTE> back(5432);
    DWORD size = 5432;
    EXPECT_FALSE(store_ReadChunkedKind(printer_.Handle(), kKindPrinterData, back.data(), &size)) << k;
  }
  // A failing size write leaves the old value whole.
  const auto old = Pattern(900, 4);
  printer_.failAtWrite = 0;
  ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), old.data(), 900, kKindPaperMargins));
  printer_.writes = 0;
  printer_.failAtWrite = 1;
  EXPECT_FALSE(store_WriteChunkedKind(printer_.Handle(), Pattern(900, 5).data(), 900, kKindPaperMargins));
  std::vector<BYTE> back(900);
  DWORD size = 900;
  ASSERT_TRUE(store_ReadChunkedKind(printer_.Handle(), kKindPaperMargins, back.data(), &size));
  EXPECT_EQ(back, old);
}

TEST_F(ChunkedTest, ChunkLongerThanItsSliceFails) {
  const auto data = Pattern(800, 6);
  ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), data.data(), 800, kKindSysTTFontList));
  const auto longer = Pattern(40, 7);
  ASSERT_EQ(store_SetPrinterData(printer_.Handle(), u"SysTTFontList2", REG_BINARY, longer.data(), 40), ERROR_SUCCESS);
  BYTE *buf = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(store_ReadChunkedValue(printer_.Handle(), &buf, &size, u"SysTTFontList", u"SysTTFontListSize"));
  EXPECT_EQ(buf, nullptr);
}

TEST_F(ChunkedTest, WithoutATableTheSpoolerIsCalled) {
  // Nothing installed: the spooler's own calls, values under the printer's
  // PrinterDriverData key where the installer reads them.
  store_SetPrinterDataOps(nullptr);
  const auto data = Pattern(1000, 9);
  ASSERT_TRUE(store_WriteChunkedKind(printer_.Handle(), data.data(), 1000, kKindPrinterData));
  EXPECT_EQ(printer_.ValueCount(), 3u);
  EXPECT_TRUE(printer_.Has(u"PrinterData2"));
  BYTE *buf = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(store_ReadChunkedValue(printer_.Handle(), &buf, &size, u"PrinterData", u"PrinterDataSize"));
  EXPECT_EQ(std::vector<BYTE>(buf, buf + size), data);
  GlobalFree(buf);
  WCHAR name[64];
  ASSERT_TRUE(store_GetPrinterName(printer_.Handle(), name, 64));
  EXPECT_EQ(std::u16string(name), u"Office QV");
  EXPECT_FALSE(store_GetPrinterName(printer_.Handle(), name, 9));  // no room for it
}

TEST_F(ChunkedTest, PrinterAndDriverInfo) {
  BYTE *info = util_GetPrinterInfo(printer_.Handle(), 2);
  ASSERT_NE(info, nullptr);
  const auto *p2 = reinterpret_cast<const PRINTER_INFO_2W *>(info);
  EXPECT_EQ(std::u16string(p2->pPrinterName), u"Office QV");
  EXPECT_EQ(std::u16string(p2->pDriverName), u"QV Test Driver");
  EXPECT_EQ(GlobalSize(info) >= sizeof(PRINTER_INFO_2W), true);
  GlobalFree(info);
  info = util_GetPrinterDriverInfo(printer_.Handle(), 2);
  ASSERT_NE(info, nullptr);
  const auto *d2 = reinterpret_cast<const DRIVER_INFO_2W *>(info);
  EXPECT_EQ(std::u16string(d2->pName), u"QV Test Driver");
  const std::u16string data(d2->pDataFile);
  EXPECT_EQ(data.substr(data.size() - 10), u"QV4200.DDD");
  GlobalFree(info);
  EXPECT_EQ(util_GetPrinterInfo(nullptr, 2), nullptr);
  EXPECT_EQ(util_GetPrinterInfo(printer_.Handle(), 99), nullptr);
  EXPECT_EQ(util_GetPrinterDriverInfo(nullptr, 2), nullptr);
}
