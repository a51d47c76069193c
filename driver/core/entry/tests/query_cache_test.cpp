// The document-properties query on the process's kept preparation of the
// printer (the cache behind DeviceCapabilities): a query answers from the
// kept settings while nothing changed, and each source edited (the model
// configuration, the description files, the forms, the printer's
// DEVMODE through the spooler, its data behind the spooler's back) shows
// at the next query.
#include <functional>
#include <string>

#include "chunked.h"
#include "docevent_fixture.h"
#include "printer_cache.h"
#include "queries.h"
#include "settings_blocks.h"

namespace doctest {
namespace {

class QueryCache : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
    /* no DEVMODE of its own: the model's defaults (and its configuration) answer */
    PRINTER_INFO_8W none{};
    ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&none), 0)) << GetLastError();
    pdrv::pcache_Flush();
  }
  void TearDown() override {
    pdrv::pcache_Flush();
    DocEvents::TearDown();
  }
  /* The query's answer (DM_COPY, no input); dmSize 0 when it failed. */
  DEVMODEW Query() {
    std::vector<BYTE> out(pdrv::kSettingsBlockSize);
    DOCUMENTPROPERTYHEADER h = Header(&out, DM_COPY);
    DEVMODEW dm{};
    if (pdrv::ddi_QueryDocumentProperties(&h) == 1)
      std::memcpy(&dm, out.data(), sizeof dm);
    return dm;
  }
  /* Marks the kept preparation (its settings ask for 77 copies), so an
   * answer from it shows. */
  void MarkKept() {
    std::shared_ptr<pdrv::PreparedPrinter> p = pdrv::pcache_Acquire(printer_);
    ASSERT_TRUE(p->loaded);
    reinterpret_cast<DEVMODEW *>(p->settings.data())->dmCopies = 77;
    ASSERT_EQ(pdrv::pcache_Acquire(printer_), p) << "kept";
  }
  static std::string Read(const std::u16string &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    std::string text(1 << 20, '\0');
    DWORD n = 0;
    ReadFile(h, text.data(), DWORD(text.size()), &n, nullptr);
    CloseHandle(h);
    text.resize(n);
    return text;
  }
  static void Rewrite(const std::u16string &path, const std::string &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    CloseHandle(h);
  }
};

TEST_F(QueryCache, AnswersFromTheKeptPreparationUntilASourceChanges) {
  const std::u16string config = qvtest::VersionFolder() + u"\\QV4200X.cfg";
  const std::u16string chained = qvtest::VersionFolder() + u"\\QV4200X.DDD";
  const std::string chainedWhole = Read(chained);
  const std::u16string dataKey =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name_ + u"\\PrinterDriverData";
  const DEVMODEW first = Query();
  ASSERT_NE(first.dmSize, 0);
  MarkKept();
  EXPECT_EQ(Query().dmCopies, 77) << "an unchanged printer answers from its kept preparation";
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Query Form"), {150000, 200000}, {0, 0, 150000, 200000}};
  const struct {
    const char *what;
    std::function<void()> edit;
    std::function<void(const DEVMODEW &)> check;
  } cases[] = {
      {"the model configuration: one-sided printing by default",
       [&] {
         std::string text = Read(config);
         const size_t at = text.find("duplex.default=1");
         ASSERT_NE(at, std::string::npos);
         Rewrite(config, text.replace(at, 16, "duplex.default=0"));
       },
       [&](const DEVMODEW &dm) { EXPECT_NE(dm.dmDuplex, first.dmDuplex); }},
      {"the chained description file, cut short",
       [&] { Rewrite(chained, chainedWhole.substr(0, 16)); },
       [&](const DEVMODEW &dm) { EXPECT_EQ(dm.dmSize, 0) << "the pair no longer opens: the query fails"; }},
      {"the chained description file, whole again", [&] { Rewrite(chained, chainedWhole); },
       [&](const DEVMODEW &dm) { EXPECT_EQ(dm.dmSize + dm.dmDriverExtra, 1576); }},
      {"the forms", [&] { ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form))); },
       [&](const DEVMODEW &dm) { EXPECT_EQ(dm.dmSize + dm.dmDriverExtra, 1576); }},
      {"the printer data, written in the registry behind the spooler",
       [&] {
         HKEY k = nullptr;
         ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, dataKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                   ERROR_SUCCESS);
         const DWORD one = 1;
         ASSERT_EQ(RegSetValueExW(k, u"QueryCacheTouch", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4),
                   ERROR_SUCCESS);
         RegCloseKey(k);
       },
       [&](const DEVMODEW &dm) { EXPECT_EQ(dm.dmSize + dm.dmDriverExtra, 1576); }},
      {"the printer's DEVMODE, through the spooler",
       [&] {
         std::vector<BYTE> own(1576);
         auto *dm = reinterpret_cast<DEVMODEW *>(own.data());
         DOCUMENTPROPERTYHEADER h = Header(&own, DM_COPY);
         ASSERT_EQ(pdrv::ddi_QueryDocumentProperties(&h), 1);
         dm->dmCopies = 3;
         PRINTER_INFO_8W mine{dm};
         ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&mine), 0)) << GetLastError();
       },
       [&](const DEVMODEW &dm) { EXPECT_EQ(dm.dmCopies, 3); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (Query().dmSize)
      MarkKept(); /* (a pair that does not open is not kept) */
    c.edit();
    const DEVMODEW dm = Query();
    EXPECT_NE(dm.dmCopies, 77) << "prepared again";
    c.check(dm);
  }
}

}  // namespace
}  // namespace doctest
