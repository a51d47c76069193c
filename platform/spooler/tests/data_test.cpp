// Printer data with the exact-size protocol, the ANSI forms under code
// pages 1252 and 932 (DEVMODEA included), and the client loaded by name.
#include <cstring>
#include <functional>

#include "fixture.h"
#include "pl/identity.h"
#include "pl/root.h"

using namespace spooltest;

namespace {

// Gives each test an open handle h to a newly added "Data Printer". Tests also reach that printer
// by name and by its registry path, so the name here and those literals must change together.
class PrinterData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallDriver(u"Test Driver");
    h = AddTestPrinter(u"Data Printer");
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    // TearDown runs after a skipped or failed SetUp too, when h may still be null.
    if (h) {
      ClosePrinter(h);
    }
  }
  HANDLE h = nullptr;
};

TEST_F(PrinterData, ReadsFollowTheExactSizeProtocol) {
  const char16_t text[] = u"tray 2";
  // Sizes are in bytes and include the terminator: "tray 2" is 7 units of 2 bytes, so 14.
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), REG_SZ, (LPBYTE)text, sizeof text), ERROR_SUCCESS);
  DWORD type = 0, need = 0;
  BYTE buf[64];
  // A known filler, so that a refused read which still wrote to the buffer shows.
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), &type, buf, 0, &need), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(need, sizeof text);
  // One byte short, 13 of 14. The refusal must report 14 again, because the next read passes need
  // as its buffer size.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), &type, buf, need - 1, &need),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), &type, buf, need, &need), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::memcmp(buf, text, sizeof text), 0);

  // A name the printer does not hold, with no monitor on the path: not
  // found, buffer as it was.
  std::memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_Status"), &type, buf, sizeof buf, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(buf[0], 0x5A);

  EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"Tray")), ERROR_SUCCESS);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), &type, buf, sizeof buf, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A handle value that no open call here returned; the error must name the handle, not the
  // missing value.
  EXPECT_EQ(GetPrinterDataW(reinterpret_cast<HANDLE>(0x7ff0), const_cast<LPWSTR>(u"Tray"), &type, buf, sizeof buf,
                            &need),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Writes through the registry and reads through the spooler, then the other way round, so that a
// spooler working from a stale copy or another place fails.
TEST_F(PrinterData, EditsOfTheRegistryShowAtOnceAndExKeysAreSubkeys) {
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Data Printer\\PrinterDriverData", 0,
                          KEY_WRITE, &k),
            ERROR_SUCCESS);
  DWORD seven = 7;
  RegSetValueExW(k, u"Direct", 0, REG_DWORD, reinterpret_cast<BYTE *>(&seven), 4);
  RegCloseKey(k);
  DWORD type = 0, need = 0, v = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Direct"), &type, reinterpret_cast<BYTE *>(&v), 4, &need),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  // The plain calls work on the PrinterDriverData key, so naming that key in the Ex form must find
  // the same value.
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"Direct", &type, reinterpret_cast<BYTE *>(&v), 4, &need),
            ERROR_SUCCESS);

  // The key deleted and made again behind the spooler's back: the new
  // key's value shows, never the old one.
  const char16_t *data = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Data Printer\\PrinterDriverData";
  // Removes the key itself along with its values. A spooler still holding the old key or a cached
  // 7 would fail the next read, which must find nothing.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, data), ERROR_SUCCESS);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Direct"), &type, reinterpret_cast<BYTE *>(&v), 4, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, data, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  DWORD eight = 8;
  RegSetValueExW(k, u"Direct", 0, REG_DWORD, reinterpret_cast<BYTE *>(&eight), 4);
  RegCloseKey(k);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Direct"), &type, reinterpret_cast<BYTE *>(&v), 4, &need),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 8u);

  DWORD nine = 9;
  ASSERT_EQ(SetPrinterDataExW(h, u"DsSpooler", u"Nine", REG_DWORD, reinterpret_cast<BYTE *>(&nine), 4), ERROR_SUCCESS);
  // Setting the value must have created the key; it sits beside PrinterDriverData under the
  // printer's own key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Data Printer\\DsSpooler", 0, KEY_READ,
                          &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(GetPrinterDataExW(h, u"DsSpooler", u"Nine", &type, reinterpret_cast<BYTE *>(&v), 4, &need), ERROR_SUCCESS);
  EXPECT_EQ(v, 9u);
  // A missing key gives the same error as a missing value.
  EXPECT_EQ(GetPrinterDataExW(h, u"NoSuchKey", u"Nine", &type, reinterpret_cast<BYTE *>(&v), 4, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PrinterData, ServerHandleAnswersTheSpoolFolder) {
  HANDLE server = nullptr;
  // A null name opens the print server itself rather than a printer; its data answers server-wide
  // settings.
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  WCHAR dir[MAX_PATH];
  DWORD type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataW(server, const_cast<LPWSTR>(SPLREG_DEFAULT_SPOOL_DIRECTORY), &type,
                            reinterpret_cast<BYTE *>(dir), sizeof dir, &need),
            ERROR_SUCCESS);
  // Only the tail of the path is checked, so the system folder may lie anywhere.
  EXPECT_NE(std::u16string(dir).find(u"\\spool\\PRINTERS"), std::u16string::npos);
  ClosePrinter(server);
}

/* A DEVMODEW with names of the code page's own letters. */
std::vector<BYTE> SampleDevMode(const std::u16string &device, const std::u16string &form) {
  // Eight bytes of driver data follow the public structure. The vector starts zeroed, which also
  // ends the two names, as they are copied without terminators; each must be shorter than its
  // 32-unit field.
  std::vector<BYTE> b(sizeof(DEVMODEW) + 8);
  auto *dm = reinterpret_cast<DEVMODEW *>(b.data());
  std::memcpy(dm->dmDeviceName, device.c_str(), device.size() * 2);
  std::memcpy(dm->dmFormName, form.c_str(), form.size() * 2);
  // dmSize tells a reader where the private bytes begin and dmDriverExtra how many there are; both
  // must agree with the buffer's length.
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 8;
  dm->dmSpecVersion = 0x401;
  // The numbers are nonzero, so a field dropped in conversion shows as 0. dmPanningHeight is the
  // structure's last field, so it also proves that the conversion reaches the end.
  dm->dmPaperSize = 9;
  dm->dmCopies = 3;
  dm->dmCollate = 1;
  dm->dmNup = 2;
  dm->dmPanningHeight = 77;
  std::memcpy(b.data() + sizeof(DEVMODEW), "PRIVATE!", 8);
  return b;
}

// Stores a DEVMODE and a text under each code page and compares the A answers with bytes written
// out by hand. In 1252 each letter is one byte; in 932 the four letters of the device name take
// two each, 8 bytes in all.
TEST_F(PrinterData, AnsiFormsConvertTextsAndDevModes) {
  struct Case {
    const char *codePage;
    std::u16string device, form;
    std::string deviceA, formA;
  } cases[] = {
      {"1252", u"Caf\u00e9 Laser", u"A4 \u00e9", "Caf\xe9 Laser", "A4 \xe9"},
      {"932", u"\u30d7\u30ea\u30f3\u30bf", u"\u7528\u7d19", "\x83\x76\x83\x8a\x83\x93\x83\x5e", "\x97\x70\x8e\x86"},
  };
  for (const Case &c : cases) {
    // Must come before the A calls below, whose expected bytes depend on this code page.
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", c.codePage));
    std::vector<BYTE> dm = SampleDevMode(c.device, c.form);
    // The level 8 record holds just a pointer, so dm must stay alive while SetPrinterW runs.
    PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(dm.data())};
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0));

    std::vector<BYTE> a = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterA(h, 2, b, cb, n); });
    auto *p2 = reinterpret_cast<PRINTER_INFO_2A *>(a.data());
    EXPECT_STREQ(p2->pPrinterName, "Data Printer");
    ASSERT_NE(p2->pDevMode, nullptr);
    const DEVMODEA *dma = p2->pDevMode;
    // The name is a BYTE array; the std::string made from it stops at the first zero, so leftovers
    // after the terminator aren't compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(dma->dmDeviceName)), c.deviceA) << c.codePage;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(dma->dmFormName)), c.formA) << c.codePage;
    EXPECT_EQ(dma->dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(dma->dmDriverExtra, 8);
    EXPECT_EQ(dma->dmPaperSize, 9);
    EXPECT_EQ(dma->dmCopies, 3);
    EXPECT_EQ(dma->dmCollate, 1);
    EXPECT_EQ(dma->dmNup, 2u);
    EXPECT_EQ(dma->dmPanningHeight, 77u);
    // Private bytes are opaque and must arrive unconverted, but at a new offset: they follow the
    // smaller DEVMODEA, 156 bytes in instead of 220.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE *>(dma) + sizeof(DEVMODEA), "PRIVATE!", 8), 0);

    // Texts of printer data in the ANSI code page, sizes of what comes back.
    ASSERT_EQ(SetPrinterDataA(h, const_cast<LPSTR>("Label"), REG_SZ, (LPBYTE)c.deviceA.c_str(),
                              static_cast<DWORD>(c.deviceA.size() + 1)),
              ERROR_SUCCESS);
    char back[64] = {};
    DWORD type = 0, need = 0;
    // The needed size counts ANSI bytes, not the wide form's. For the 932 name that is 8 + 1 = 9,
    // where the W form takes (4 + 1) * 2 = 10.
    EXPECT_EQ(GetPrinterDataA(h, const_cast<LPSTR>("Label"), &type, (LPBYTE)back, 1, &need),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(need, c.deviceA.size() + 1);
    ASSERT_EQ(GetPrinterDataA(h, const_cast<LPSTR>("Label"), &type, (LPBYTE)back, sizeof back, &need), ERROR_SUCCESS);
    EXPECT_EQ(std::string(back), c.deviceA);
    WCHAR wide[64] = {};
    // The wide read shows that the A call converted the text when storing it; an A-only round trip
    // would also pass if the raw bytes had been kept.
    ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Label"), &type, (LPBYTE)wide, sizeof wide, &need), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), c.device);
  }
}

// Writes through one form and reads through the other, so an error that both A directions share
// can't cancel itself out.
TEST_F(PrinterData, AnsiSetPrinterAndDocumentPropertiesAgainstTheirWTwins) {
  struct Case {
    const char *codePage;
    std::u16string device;
    std::string deviceA;
  } cases[] = {
      {"1252", u"Caf\u00e9 Laser", "Caf\xe9 Laser"},
      {"932", u"\u30d7\u30ea\u30f3\u30bf", "\x83\x76\x83\x8a\x83\x93\x83\x5e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", c.codePage));
    std::vector<BYTE> dm = SampleDevMode(c.device, u"A4");
    PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(dm.data())};
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0));

    /* Level 2: a comment in the code page, read back by the W form. */
    std::vector<BYTE> a2 = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterA(h, 2, b, cb, n); });
    auto *p2 = reinterpret_cast<PRINTER_INFO_2A *>(a2.data());
    // Swaps one pointer in the record just read and sends the whole record back. The text belongs
    // to c, which outlives the call.
    p2->pComment = const_cast<LPSTR>(c.deviceA.c_str());
    ASSERT_TRUE(SetPrinterA(h, 2, a2.data(), 0));
    std::vector<BYTE> w2 = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(w2.data())->pComment), c.device);

    /* Levels 8 and 9: a DEVMODEA in, the DEVMODEW the W form reads. */
    for (DWORD level : {8u, 9u}) {
      SCOPED_TRACE(level);
      // Read at level 8 for both rounds: the records of levels 8 and 9 have the same layout, a
      // single DEVMODE pointer, so this buffer and the casts below serve either level.
      std::vector<BYTE> a8 = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterA(h, 8, b, cb, n); });
      DEVMODEA *dma = reinterpret_cast<PRINTER_INFO_8A *>(a8.data())->pDevMode;
      ASSERT_NE(dma, nullptr);
      // 12 copies for level 8 and 13 for level 9. Both differ from the sample's 3 and from each
      // other, so a value left from an earlier write can't pass.
      dma->dmCopies = short(4 + level);
      ASSERT_TRUE(SetPrinterA(h, level, a8.data(), 0));
      std::vector<BYTE> w8 = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, level, b, cb, n); });
      const DEVMODEW *dmw = reinterpret_cast<PRINTER_INFO_8W *>(w8.data())->pDevMode;
      ASSERT_NE(dmw, nullptr);
      EXPECT_EQ(dmw->dmCopies, short(4 + level));
      EXPECT_EQ(std::u16string(dmw->dmDeviceName), c.device);
      EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE *>(dmw) + sizeof(DEVMODEW), "PRIVATE!", 8), 0);
    }
    // Stores the sample DEVMODE again before the next part. That part mostly compares the two
    // forms with each other, not with fixed numbers.
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0));

    /* DocumentPropertiesA: the DEVMODEA's size, and the W form's DEVMODE
     * narrowed. */
    const LONG wsize = DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0);
    // With no output buffer and mode 0 the call returns the size to allocate, private bytes
    // included.
    const LONG asize = DocumentPropertiesA(nullptr, h, nullptr, nullptr, nullptr, 0);
    ASSERT_GT(wsize, 0);
    // Only the two 32-character names shrink, by one byte a character: 2 * 32 = 64 bytes less. The
    // driver's bytes count the same in both forms.
    EXPECT_EQ(asize, wsize - LONG(sizeof(DEVMODEW) - sizeof(DEVMODEA)));
    std::vector<BYTE> wout(static_cast<size_t>(wsize)), aout(static_cast<size_t>(asize));
    ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<PDEVMODEW>(wout.data()), nullptr,
                                  DM_OUT_BUFFER),
              1);
    ASSERT_EQ(DocumentPropertiesA(nullptr, h, const_cast<LPSTR>("Data Printer"),
                                  reinterpret_cast<PDEVMODEA>(aout.data()), nullptr, DM_OUT_BUFFER),
              1);
    const auto *wd = reinterpret_cast<const DEVMODEW *>(wout.data());
    const auto *ad = reinterpret_cast<const DEVMODEA *>(aout.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ad->dmDeviceName)), c.deviceA);
    EXPECT_EQ(ad->dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(ad->dmCopies, wd->dmCopies);
    EXPECT_EQ(ad->dmPaperSize, wd->dmPaperSize);
    // Each form keeps the private bytes right after its own public part, hence the two different
    // offsets.
    EXPECT_EQ(std::memcmp(aout.data() + sizeof(DEVMODEA), wout.data() + sizeof(DEVMODEW), 8), 0);
    /* A DEVMODEA too short to read is refused. */
    DEVMODEA shortIn{};
    // Ten bytes end inside the 32-byte device name, before the dmSize field itself, so nothing
    // useful could be read. The output buffer is valid, which leaves the input as the cause of the
    // refusal.
    shortIn.dmSize = 10;
    EXPECT_EQ(DocumentPropertiesA(nullptr, h, nullptr, reinterpret_cast<PDEVMODEA>(aout.data()), &shortIn,
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(PrinterData, AnsiOpenAndDefaultPrinterByOrdinal) {
  HANDLE a = nullptr;
  // The printer was added as "Data Printer"; opening by name ignores case.
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("DATA PRINTER"), &a, nullptr));
  ClosePrinter(a);

  HMODULE mod = LoadLibraryW(u"WINSPOOL.DRV");
  ASSERT_NE(mod, nullptr);
  // Looking the function up by name must reach the very one this program is linked with, not a
  // second copy of the client.
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(mod, "OpenPrinterW")), reinterpret_cast<void *>(&OpenPrinterW));
  using SetDefaultA = BOOL(WINAPI *)(LPCSTR);
  // GetProcAddress takes an ordinal in place of a name when the pointer's value fits in its low 16
  // bits; 202 here is a number, never read as text.
  auto byOrdinal = reinterpret_cast<SetDefaultA>(GetProcAddress(mod, reinterpret_cast<LPCSTR>(202)));
  ASSERT_NE(byOrdinal, nullptr);
  // The printer must exist before it can become the default. Closing its handle does not remove
  // it.
  HANDLE other = AddTestPrinter(u"Second");
  ASSERT_NE(other, nullptr);
  ClosePrinter(other);
  ASSERT_TRUE(byOrdinal("Second"));
  char name[64];
  // The count is in characters, which sizeof gives here because a char is one byte.
  DWORD cch = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &cch));
  EXPECT_STREQ(name, "Second");
  EXPECT_FALSE(byOrdinal("Nobody"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Comes last because byOrdinal points into the module.
  FreeLibrary(mod);
}

/* The printer's change identifier: each printer's own number, the same
 * through every handle until something a driver prepares from changes. */
DWORD ChangeId(HANDLE printer) {
  // The checks are not fatal: a failed read is reported, and the caller still gets whatever id
  // holds, 0 if nothing was written.
  DWORD type = 0, need = 0, id = 0;
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"ChangeID"), &type, reinterpret_cast<BYTE *>(&id), 4, &need),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(need, 4u);
  return id;
}

// Follows two printers through three handles: h and again are the same printer, other is a second
// one. Each change must move the right printer's number and show through both handles of the
// first.
TEST_F(PrinterData, ChangeIdChangesWithWhatDriversPrepareFrom) {
  HANDLE other = AddTestPrinter(u"Other Printer");
  ASSERT_NE(other, nullptr);
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"data printer"), &again, nullptr));
  EXPECT_NE(ChangeId(h), ChangeId(other));
  EXPECT_EQ(ChangeId(h), ChangeId(again));
  DWORD type = 0, need = 0;
  BYTE small[2];
  // The identifier follows the size protocol of stored data: a buffer of 2 bytes is refused and
  // the 4 needed are reported.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"ChangeID"), &type, small, sizeof small, &need),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(need, 4u);

  DWORD one = 1;
  // One record serves the add, the change and the delete. The change writes identical contents, so
  // the number must move on the call itself, not on a difference found.
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Bench Form"), {100000, 100000}, {0, 0, 100000, 100000}};
  std::vector<BYTE> dm = SampleDevMode(u"Data Printer", u"A4");
  PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(dm.data())};
  // The order matters: "V" has to be stored before it is deleted, and the form added before it is
  // changed and then deleted. The lambdas capture by reference, so the locals above must outlive
  // the loop.
  const struct {
    const char *what;         /* the change                          */
    bool both;                /* every printer's number changes      */
    std::function<bool()> do_; /* makes it                           */
  } cases[] = {
      {"printer data", false,
       [&] { return SetPrinterDataW(h, const_cast<LPWSTR>(u"V"), REG_DWORD, (LPBYTE)&one, 4) == 0; }},
      {"printer data of another key", false,
       [&] { return SetPrinterDataExW(h, u"Other", u"V", REG_DWORD, (LPBYTE)&one, 4) == 0; }},
      {"printer data deleted", false, [&] { return DeletePrinterDataW(h, const_cast<LPWSTR>(u"V")) == 0; }},
      {"the printer's DEVMODE", false, [&] { return SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0) != 0; }},
      {"a form added", true, [&] { return AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)) != 0; }},
      {"a form changed", true,
       [&] { return SetFormW(h, form.pName, 1, reinterpret_cast<LPBYTE>(&form)) != 0; }},
      {"a form deleted", true, [&] { return DeleteFormW(h, form.pName) != 0; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Both numbers are read afresh in each round, so a case is measured against the state the one
    // before it left.
    const DWORD mine = ChangeId(h), theirs = ChangeId(other);
    ASSERT_TRUE(c.do_()) << GetLastError();
    EXPECT_NE(ChangeId(h), mine);
    EXPECT_EQ(ChangeId(again), ChangeId(h));
    // One check for both directions: the other printer's number must move for a form and stay put
    // for this printer's own data.
    EXPECT_EQ(ChangeId(other) != theirs, c.both);
    // Even when a form moves both numbers, they must not become equal.
    EXPECT_NE(ChangeId(h), ChangeId(other));
  }
  /* A driver installed again changes every printer's number; a job
   * changes none. */
  const DWORD before = ChangeId(other);
  InstallDriver(u"Test Driver");
  EXPECT_NE(ChangeId(other), before);
  // Read after the driver was installed again, as that moved this printer's number too.
  const DWORD idle = ChangeId(h);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  // StartDocPrinterW returns a job number, and 0 means failure; without this check the comparison
  // below could pass with no job ever started.
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  AbortPrinter(h);
  EXPECT_EQ(ChangeId(h), idle);
  ClosePrinter(again);
  ClosePrinter(other);
}

/* Every A query narrows its W answer: an A caller's needed size is the
 * ANSI answer's (smaller than the W one's), a buffer one byte short is
 * refused with that size, the exact size answers. */
TEST_F(PrinterData, AnsiQueriesAskTheirOwnSize) {
  using Call = std::function<BOOL(bool ansi, BYTE *buf, DWORD cb, DWORD *needed)>;
  // Shared by the enumerating cases, which must have somewhere to put the number of entries. Its
  // value isn't checked.
  DWORD count = 0;
  const struct {
    const char *what; /* the query          */
    Call call;        /* both of its forms   */
  } cases[] = {
      {"GetPrinter 2", [&](bool a, BYTE *b, DWORD cb, DWORD *n) {
         return a ? GetPrinterA(h, 2, b, cb, n) : GetPrinterW(h, 2, b, cb, n);
       }},
      {"EnumPrinters 1", [&](bool a, BYTE *b, DWORD cb, DWORD *n) {
         return a ? EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, cb, n, &count)
                  : EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, b, cb, n, &count);
       }},
      {"GetPrinterDriver 3", [&](bool a, BYTE *b, DWORD cb, DWORD *n) {
         return a ? GetPrinterDriverA(h, nullptr, 3, b, cb, n) : GetPrinterDriverW(h, nullptr, 3, b, cb, n);
       }},
      {"EnumPorts 2", [&](bool a, BYTE *b, DWORD cb, DWORD *n) {
         return a ? EnumPortsA(nullptr, 2, b, cb, n, &count) : EnumPortsW(nullptr, 2, b, cb, n, &count);
       }},
      {"GetPrinterDriverDirectory", [&](bool a, BYTE *b, DWORD cb, DWORD *n) {
         // The plainest case, since the answer is a single text: a path of n one-byte letters
         // needs n + 1 bytes in the A form and 2 * (n + 1) in the W form.
         return a ? GetPrinterDriverDirectoryA(nullptr, nullptr, 1, b, cb, n)
                  : GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, cb, n);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DWORD wide = 0, ansi = 0;
    // Each form is asked for its size with no buffer. The error checked next belongs to the A
    // call, the later of the two.
    EXPECT_FALSE(c.call(false, nullptr, 0, &wide));
    EXPECT_FALSE(c.call(true, nullptr, 0, &ansi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Strictly smaller: an A call that passed on the W form's size would give equal numbers.
    EXPECT_LT(ansi, wide);
    std::vector<BYTE> buf(ansi);
    DWORD need = 0;
    // The buffer is real but declared one byte short, so this tests the size comparison itself and
    // not the handling of a null buffer.
    EXPECT_FALSE(c.call(true, buf.data(), ansi - 1, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(need, ansi);
    // The vector holds exactly the size reported, so that number must cover the structures as well
    // as their texts.
    EXPECT_TRUE(c.call(true, buf.data(), ansi, &need)) << GetLastError();
    EXPECT_EQ(need, ansi);
  }
}

}  // namespace
