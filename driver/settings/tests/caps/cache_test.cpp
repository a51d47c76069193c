// The per-process cache of prepared printers behind DeviceCapabilities:
// an unchanged printer is prepared once; each source edited (through the
// spooler, in its files, behind the spooler's back, by another process of
// the user) shows at the next call; threads asking at once get the
// answers one at a time would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chunked.h"
#include "ddd_query.h"
#include "dddbuild.h"
#include "defaults.h"
#include "device_caps.h"
#include "devm_items.h"
#include "item_access.h"
#include "value_helpers.h"
#include "pl/le.h"
#include "printer_cache.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "userkey.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

class PrinterCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.ok()) << printer.error();
    /* The model's own defaults, not what was stored when the printer was
     * added: neither the DEVMODE the spooler took from the driver's
     * defaults (with the model configuration of that moment in it) nor
     * what the printer event stored (its printer data block among them);
     * the printer keeps its id, which a preparation would otherwise store. */
    PRINTER_INFO_8W none{};
    ASSERT_TRUE(SetPrinterW(printer.handle(), 8, reinterpret_cast<LPBYTE>(&none), 0)) << GetLastError();
    qvtest::ForgetInstallValues(printer.handle(), true);
    DeletePrinterDataW(printer.handle(), const_cast<LPWSTR>(u"PrinterDataSize"));
    for (const char16_t *chunk : {u"PrinterData1", u"PrinterData2", u"PrinterData3", u"PrinterData4",
                                  u"PrinterData5", u"PrinterData6", u"PrinterData7", u"PrinterData8"})
      DeletePrinterDataW(printer.handle(), const_cast<LPWSTR>(chunk));
    pcache_Flush();
  }
  void TearDown() override { pcache_Flush(); }
  LONG Ask(WORD index) {
    std::vector<BYTE> out(64 * 1024);
    return dcap_Capabilities(printer.handle(), index, out.data(), nullptr);
  }
  /* A file of the driver's version folder, Windows path. */
  std::u16string DriverFile(const char16_t *name) { return qvtest::VersionFolder() + u"\\" + name; }
  qvtest::SamplePrinter printer;
};

/* The whole content of a file. */
std::string ReadDriverFile(const std::u16string &path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::string text(1 << 16, '\0');
  DWORD n = 0;
  ReadFile(h, text.data(), DWORD(text.size()), &n, nullptr);
  CloseHandle(h);
  text.resize(n);
  return text;
}

/* Writes bytes over a file in place (same file, new content). */
void Rewrite(const std::u16string &path, const dddb::Bytes &bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
  CloseHandle(h);
}

/* The sample pair with the print rate (header entry 16) changed. */
dddb::Built SampleWithPrintRate(uint32_t ppm) {
  dddb::Model m = qvsample::SampleModel();
  m.Num(16, ppm);
  return dddb::Build(m);
}

/* The printer's PrinterDataBlock as stored, with item 4103 (two-sided
 * printing installed) set to `duplex`. */
std::vector<BYTE> DataWithDuplex(HANDLE printer, UINT32 duplex) {
  std::vector<BYTE> block(kPrinterDataBlockSize), scratch(kSettingsBlockSize);
  DriverContext *c = dctx_Open(printer);
  EXPECT_NE(c, nullptr);
  EXPECT_NE(devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(scratch.data()), block.data(), u"DummyName"), 0);
  dctx_Close(c);
  EXPECT_TRUE(devm::PutLike(4103, nullptr, block.data(), duplex));
  return block;
}

TEST_F(PrinterCache, AnUnchangedPrinterIsPreparedOnce) {
  std::shared_ptr<PreparedPrinter> first = pcache_Acquire(printer.handle());
  ASSERT_NE(first->context, nullptr);
  EXPECT_EQ(pcache_Acquire(printer.handle()), first);
  /* Another handle on the same printer finds the same preparation. */
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer.name().c_str()), &again, nullptr));
  EXPECT_EQ(pcache_Acquire(again), first);
  ClosePrinter(again);
  pcache_Flush();
  EXPECT_NE(pcache_Acquire(printer.handle()), first);
}

TEST_F(PrinterCache, EachSourceEditedShowsAtTheNextCall) {
  const std::u16string primary = DriverFile(u"QV4200.DDD"), chained = DriverFile(u"QV4200X.DDD"),
                       config = DriverFile(u"QV4200X.cfg");
  const dddb::Built rate57 = SampleWithPrintRate(57), rate58 = SampleWithPrintRate(58);
  const std::u16string dataKey =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printer.name() + u"\\PrinterDriverData";
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Cache Form"), {150000, 200000}, {0, 0, 150000, 200000}};
  const struct {
    const char *what;            /* the source edited            */
    std::function<void()> edit;  /* the edit                     */
    std::function<void()> check; /* the next call sees it        */
  } cases[] = {
      {"the description file, written in place", [&] { Rewrite(primary, rate57.primary); },
       [&] { EXPECT_EQ(Ask(kDcPrintRate), 57); }},
      {"the description file, replaced by a rename",
       [&] {
         const std::u16string fresh = DriverFile(u"QV4200.NEW");
         HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
         DWORD n = 0;
         WriteFile(h, rate58.primary.data(), DWORD(rate58.primary.size()), &n, nullptr);
         CloseHandle(h);
         ASSERT_TRUE(MoveFileExW(fresh.c_str(), primary.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
       },
       [&] { EXPECT_EQ(Ask(kDcPrintRate), 58); }},
      {"the chained file, cut short (the pair no longer opens)",
       [&] { Rewrite(chained, dddb::Bytes(rate58.chained.begin(), rate58.chained.begin() + 16)); },
       [&] { EXPECT_EQ(Ask(kDcPrintRate), -1); }},
      {"the chained file, whole again", [&] { Rewrite(chained, rate58.chained); },
       [&] { EXPECT_EQ(Ask(kDcPrintRate), 58); }},
      {"the model configuration: one-sided printing by default",
       [&] {
         ASSERT_EQ(Ask(kDcBins), 5); /* the envelope feeder refused under two-sided printing */
         std::string text = ReadDriverFile(config);
         const size_t at = text.find("duplex.default=1");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 16, "duplex.default=0");
         Rewrite(config, dddb::Bytes(text.begin(), text.end()));
       },
       [&] { EXPECT_EQ(Ask(kDcBins), 6); }},
      {"the printer's data, through the spooler",
       [&] {
         std::vector<BYTE> block = DataWithDuplex(printer.handle(), 1);
         ASSERT_TRUE(store_WriteChunkedKind(printer.handle(), block.data(), DWORD(block.size()), kKindPrinterData));
       },
       [&] { EXPECT_EQ(Ask(kDcDuplex), 1); }},
      {"the printer's data, written in the registry behind the spooler",
       [&] {
         std::vector<BYTE> block = DataWithDuplex(printer.handle(), 0);
         HKEY k = nullptr;
         ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, dataKey.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS);
         /* The first chunk holds item 4103's block offset. */
         ASSERT_EQ(RegSetValueExW(k, u"PrinterData1", 0, REG_BINARY, block.data(), 768), ERROR_SUCCESS);
         RegCloseKey(k);
       },
       [&] { EXPECT_EQ(Ask(kDcDuplex), 0); }},
      {"the forms", [&] { ASSERT_TRUE(AddFormW(printer.handle(), 1, reinterpret_cast<LPBYTE>(&form))); },
       [&] {
         std::shared_ptr<PreparedPrinter> p = pcache_Acquire(printer.handle());
         ASSERT_NE(p->forms.list, nullptr);
         EXPECT_EQ(std::u16string(p->forms.list[p->forms.count - 1].pName), u"Cache Form");
       }},
  };
  /* The preparation each edit follows is kept and used again. */
  Ask(kDcPrintRate);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<PreparedPrinter> before = pcache_Acquire(printer.handle());
    if (before->context) {
      ASSERT_EQ(pcache_Acquire(printer.handle()), before); /* (a pair that does not open is not kept) */
    }
    c.edit();
    c.check();
    before.reset();
  }
}

TEST_F(PrinterCache, TheUsersRecordWrittenElsewhereShowsAtTheNextCall) {
  /* A printer with its own stored block and id: the user's record is
   * applied to its block (item 5146 of part A). */
  std::vector<BYTE> block = DataWithDuplex(printer.handle(), 0);
  ASSERT_TRUE(store_WriteChunkedKind(printer.handle(), block.data(), DWORD(block.size()), kKindPrinterData));
  BYTE id[kPrinterIdSize];
  ASSERT_TRUE(store_EnsurePrinterId(printer.handle(), id));
  auto item5146 = [&] {
    std::shared_ptr<PreparedPrinter> p = pcache_Acquire(printer.handle());
    UINT32 v = 0;
    EXPECT_TRUE(ddm_ReadItemNumber(5146, nullptr, p->printerData.data(), &v));
    return v;
  };
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  WCHAR *root = nullptr;
  ASSERT_EQ(ddd_ReadHeaderString(&c->primary, 33, 0, &root), kDddOk);
  dctx_Close(c);
  for (WORD value : {WORD(3), WORD(9)}) {
    SCOPED_TRACE(value);
    item5146();  // prepared and kept
    BYTE record[kUsiSize] = {};
    ASSERT_TRUE(store_InitUserSettingInfo(FALSE, u"user", record));
    pl_put16(record, kUsiVersion);
    pl_put16(record + kUsiPartALengthOffset, kUsiPartALength);
    pl_put16(record + kUsiPartBLengthOffset, kUsiPartBLength);
    pl_put16(record + 134, value); /* item 5146's field of part A */
    /* As another process of the user writes it: the registry only. */
    WCHAR path[kUserKeyUnits];
    ASSERT_TRUE(store_BuildUserKeyPath(root, id, nullptr, path));
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, u"UserSettingInfo", 0, REG_BINARY, record, kUsiSize), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(item5146(), value);
  }
  ddd_MemFree(root);
}

TEST_F(PrinterCache, ThreadsAskingAtOnceGetTheAnswersOfOne) {
  const LONG papers = Ask(kDcPapers), bins = Ask(kDcBins), rate = Ask(kDcPrintRate);
  ASSERT_GT(papers, 0);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        wrong[t] += Ask(kDcPapers) != papers;
        wrong[t] += Ask(kDcBins) != bins;
        wrong[t] += Ask(kDcPrintRate) != rate;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
