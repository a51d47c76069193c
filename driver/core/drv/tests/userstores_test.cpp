// Favorites, paper margins and stamps under the per-user key: free
// numbers, the bounded index read, names and flags; margin orders, the
// table and the effective margin; the stamp store made with its
// built-ins and version text, its limit of 32 and the built-in names;
// stamps got, listed and compared; the default stamp font; margin resets.
#include <string.h>

#include <vector>

#include "fixture.h"
#include "margins.h"
#include "pl/le.h"
#include "printers.h"
#include "userkey.h"
#include "userstores.h"

using namespace pdrv;

namespace {

const WCHAR kRoot[] = u"Software\\Orvanex\\QV Printer Driver Data\\";
const WCHAR kMachineRoot[] = u"SOFTWARE\\Orvanex\\QV Printer Driver\\";

class StoresTest : public DriverDirTest {
 protected:
  void SetUp() override {
    DriverDirTest::SetUp();
    store_SetPrinterDataOps(&kTestPrinterOps);
  }
  void TearDown() override {
    store_SetPrinterDataOps(nullptr);
    DriverDirTest::TearDown();
  }
  HANDLE P() { return printer_.Handle(); }
  TestPrinter printer_{u"Office QV"};
};

std::vector<BYTE> Stamp(const std::u16string &name) {
  std::vector<BYTE> r(kStampRecordSize, 0);
  for (size_t i = 0; i < name.size(); ++i) pl_put16(&r[2 * i], name[i]);
  return r;
}

}  // namespace

TEST(Favorites, FreeNumbers) {
  const WORD a[] = {1, 2, 4, 0, 0}, b[] = {1, 2, 3}, c[] = {0, 0};
  EXPECT_EQ(store_FindFreeFavoriteNumber(a, 5), 3);
  EXPECT_EQ(store_FindFreeFavoriteNumber(b, 3), -1);
  EXPECT_EQ(store_FindFreeFavoriteNumber(c, 2), 1);
  EXPECT_EQ(store_FindFreeFavoriteNumber(nullptr, 2), -1);
}

TEST_F(StoresTest, FavoriteIndexReadIsBounded) {
  const WORD written[8] = {3, 1, 2, 0, 0, 0, 0, 0};
  ASSERT_TRUE(store_WriteFavoriteIndex(P(), kRoot, written, 8));
  WORD small[4] = {0, 0, 0, 0xBEEF};
  ASSERT_TRUE(store_ReadFavoriteIndex(P(), kRoot, small, 3));
  EXPECT_EQ(small[0], 3);
  EXPECT_EQ(small[2], 2);
  EXPECT_EQ(small[3], 0xBEEF);  // nothing past the capacity
  const DWORD zero = 0, one = 1;
  ASSERT_TRUE(store_WriteFavorite(P(), kRoot, 1, nullptr, u"Draft", u"", &one));
  ASSERT_TRUE(store_WriteFavorite(P(), kRoot, 2, nullptr, u"Draft", u"second", &zero));
  ASSERT_TRUE(store_WriteFavorite(P(), kRoot, 3, nullptr, u"Other", nullptr, &zero));
  EXPECT_EQ(store_FindFavoriteByName(P(), kRoot, written, 8, u"Draft", 0), 2);
  EXPECT_EQ(store_FindFavoriteByName(P(), kRoot, written, 8, u"Draft", 1), 1);
  EXPECT_EQ(store_FindFavoriteByName(P(), kRoot, written, 8, u"draft", 0), -1);
  WCHAR comment[4];
  ASSERT_TRUE(store_ReadFavoriteTexts(P(), kRoot, 2, nullptr, comment, 4, nullptr));
  EXPECT_EQ(std::u16string(comment), u"sec");  // cut to the buffer
}

TEST_F(StoresTest, MarginOrdersTableAndEffectiveMargin) {
  const INT32 caller[4] = {1, 2, 3, 4};
  for (int kind : {1, 2}) {
    INT32 stored[4], back[4];
    ASSERT_EQ(store_ConvertMargins(kMarginToStored, kind, stored, const_cast<INT32 *>(caller)), kMarginDone);
    ASSERT_EQ(store_ConvertMargins(kMarginToCaller, kind, stored, back), kMarginDone);
    EXPECT_EQ(0, memcmp(back, caller, sizeof back)) << kind;
  }
  INT32 s[4];
  EXPECT_EQ(store_ConvertMargins(kMarginToStored, 3, s, const_cast<INT32 *>(caller)), kMarginBadKind);

  MarginTable *t = store_LoadMarginTable(P());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 0u);
  EXPECT_EQ(store_SaveMarginTable(P(), t), kMarginEmptyTable);
  const INT32 a4[4] = {10, 20, 30, 40};
  ASSERT_EQ(store_SetMarginEntry(t, 9, a4), kMarginDone);
  ASSERT_EQ(store_SetMarginEntry(t, 1, a4), kMarginDone);
  ASSERT_EQ(store_SaveMarginTable(P(), t), kMarginDone);
  store_FreeMarginTable(t);
  t = store_LoadMarginTable(P());
  ASSERT_EQ(t->count, 2u);
  // Golden bytes of the first entry: id, zero, four margins.
  const BYTE want[20] = {9, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0};
  EXPECT_EQ(0, memcmp(t->entries, want, 20));

  INT32 got[4];
  ASSERT_EQ(store_GetEffectiveMargin(P(), kRoot, kMachineRoot, 9, got, t, TRUE, 1), kMarginDone);
  EXPECT_EQ(got[2], 40);  // stored s2 is the caller's c3
  ASSERT_EQ(store_GetEffectiveMargin(P(), kRoot, kMachineRoot, 5, got, t, TRUE, 1), kMarginDone);
  EXPECT_EQ(got[0], kDefaultMargin);
  const INT32 mine[4] = {1, 1, 1, 1};
  ASSERT_EQ(store_WriteUserMargin(P(), kRoot, kMachineRoot, 9, mine), kMarginDone);
  ASSERT_EQ(store_GetEffectiveMargin(P(), kRoot, kMachineRoot, 9, got, t, TRUE, 1), kMarginDone);
  EXPECT_EQ(got[0], 1);
  ASSERT_EQ(store_GetEffectiveMargin(P(), kRoot, kMachineRoot, 9, got, t, FALSE, 1), kMarginDone);
  EXPECT_EQ(got[0], 10);
  store_FreeMarginTable(t);
}

TEST_F(StoresTest, FirstAccessMakesTheStampStore) {
  DWORD count = 0;
  ASSERT_EQ(store_CountStamps(P(), kRoot, kMachineRoot, &count), kStampDone);
  EXPECT_EQ(count, 6u);
  BYTE id[16];
  WCHAR path[kUserKeyUnits];
  ASSERT_TRUE(store_GetPrinterId(P(), id));
  ASSERT_TRUE(store_BuildUserKeyPath(kRoot, id, u"Stamps\\Others", path));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
  BYTE v[16] = {};
  DWORD type = 0, bytes = sizeof v;
  ASSERT_EQ(RegQueryValueExW(k, u"Stamp Version", nullptr, &type, v, &bytes), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(bytes, 8u);  // "0.01" without a terminator
  EXPECT_EQ(0, memcmp(v, u"0.01", 8));
  // A built-in stamp from the resource file's strings.
  BYTE r[kStampRecordSize];
  ASSERT_TRUE(store_LoadBuiltinStamp(1, r));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(r)), u"Confidential");
  EXPECT_EQ(pl_get32(r + 196), 13311u);
  EXPECT_EQ(pl_get16(r + 210), 514);
  EXPECT_EQ(pl_get32(r + 216), 72u);       // lfHeight
  EXPECT_EQ(pl_get32(r + 216 + 8), 450u);  // lfEscapement
  EXPECT_EQ(r[216 + 23], 1);               // lfCharSet
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(r + 216 + 28)), u"Arial");
}

TEST_F(StoresTest, StampLimitsAndBuiltinNames) {
  EXPECT_EQ(store_DeleteStamp(P(), kRoot, kMachineRoot, u"Confidential"), kStampBuiltin);
  EXPECT_EQ(store_FindStamp(P(), kRoot, kMachineRoot, u"Draft", nullptr), kStampBuiltin);
  EXPECT_EQ(store_CheckStampName(P(), kRoot, kMachineRoot, u"Draft"), kStampNameTaken);
  EXPECT_EQ(store_CheckStampName(P(), kRoot, kMachineRoot, u"Mine"), kStampDone);
  for (int i = 0; i < 26; ++i)
    ASSERT_EQ(store_SaveStamp(P(), kRoot, kMachineRoot, Stamp(u"user" + std::u16string(1, char16_t(u'a' + i))).data()),
              kStampDone);
  EXPECT_EQ(store_CheckStampName(P(), kRoot, kMachineRoot, u"Mine"), kStampFull);
  EXPECT_EQ(store_SaveStamp(P(), kRoot, kMachineRoot, Stamp(u"Mine").data()), kStampFull);
  auto over = Stamp(u"usera");
  over[66] = 'X';
  EXPECT_EQ(store_SaveStamp(P(), kRoot, kMachineRoot, over.data()), kStampDone);
  BYTE r[kStampRecordSize];
  ASSERT_EQ(store_FindStamp(P(), kRoot, kMachineRoot, u"usera", r), kStampDone);
  EXPECT_EQ(r[66], 'X');
  EXPECT_EQ(store_DeleteStamp(P(), kRoot, kMachineRoot, u"usera"), kStampDone);
  EXPECT_EQ(store_DeleteStamp(P(), kRoot, kMachineRoot, u"usera"), kStampBad);
  EXPECT_EQ(store_SaveStamp(P(), kRoot, kMachineRoot, Stamp(u"Mine").data()), kStampDone);
}

TEST_F(StoresTest, GetListAndCompareStamps) {
  BYTE r[kStampRecordSize];
  const struct {
    const char16_t *name;  // asked for (null: none)
    BOOL builtinOnly;
    WORD want;
    const char16_t *got;   // name of the record given
  } cases[] = {
      {nullptr, FALSE, kStampDone, u"Default"}, {u"Draft", TRUE, kStampDone, u"Draft"},
      {u"Mine", TRUE, kStampDone, u"Default"},  {u"Draft", FALSE, kStampDone, u"Draft"},
      {u"Mine", FALSE, kStampBad, nullptr},
  };
  for (const auto &c : cases) {
    memset(r, 0, sizeof r);
    EXPECT_EQ(store_GetStamp(P(), kRoot, kMachineRoot, c.name, r, c.builtinOnly), c.want);
    if (c.got) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(r)), c.got);
    }
  }
  ASSERT_EQ(store_SaveStamp(P(), kRoot, kMachineRoot, Stamp(u"Mine").data()), kStampDone);

  // The list: seven names, each with its zero, then a final zero.
  DWORD count = 0, bytes = 0;
  EXPECT_EQ(store_ListStampNames(P(), kRoot, kMachineRoot, nullptr, &count, &bytes), kStampNoRoom);
  std::vector<WCHAR> list(bytes / 2);
  DWORD small = bytes - 2;
  EXPECT_EQ(store_ListStampNames(P(), kRoot, kMachineRoot, list.data(), &count, &small), kStampNoRoom);
  ASSERT_EQ(store_ListStampNames(P(), kRoot, kMachineRoot, list.data(), &count, &bytes), kStampDone);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(list.back(), 0);
  EXPECT_EQ(list[list.size() - 2], 0);
  const std::u16string all(list.begin(), list.end());
  EXPECT_NE(all.find(u"Mine"), std::u16string::npos);
  EXPECT_NE(all.find(u"Confidential"), std::u16string::npos);

  DWORD builtinBytes = 0;
  EXPECT_EQ(store_ListBuiltinStampNames(nullptr, nullptr, &builtinBytes), kStampDone);
  const std::u16string want = std::u16string(u"Confidential\0Draft\0Copy\0Original\0Urgent\0Final\0\0", 47);
  EXPECT_EQ(builtinBytes, want.size() * 2);
  std::vector<WCHAR> names(want.size());
  DWORD n = 0, tooSmall = builtinBytes - 2;
  EXPECT_EQ(store_ListBuiltinStampNames(names.data(), &n, &tooSmall), kStampNoRoom);
  ASSERT_EQ(store_ListBuiltinStampNames(names.data(), &n, &builtinBytes), kStampDone);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::u16string(names.begin(), names.end()), want);

  // Compared: text, fields and the font but its quality.
  auto mine = Stamp(u"Mine");
  EXPECT_EQ(store_CompareStamp(P(), kRoot, kMachineRoot, mine.data()), kStampDone);
  mine[216 + 26] = 5;  // lfQuality is not compared
  EXPECT_EQ(store_CompareStamp(P(), kRoot, kMachineRoot, mine.data()), kStampDone);
  mine[216 + 16] = 1;  // lfWeight is
  EXPECT_EQ(store_CompareStamp(P(), kRoot, kMachineRoot, mine.data()), kStampDiffers);
  mine = Stamp(u"Mine");
  mine[196] = 1;
  EXPECT_EQ(store_CompareStamp(P(), kRoot, kMachineRoot, mine.data()), kStampDiffers);
  EXPECT_EQ(store_CompareStamp(P(), kRoot, kMachineRoot, Stamp(u"Other").data()), kStampAbsent);
}

TEST_F(StoresTest, DefaultStampFontFromTheResourceFile) {
  LOGFONTW f;
  ASSERT_TRUE(store_LoadDefaultStampFont(&f));
  EXPECT_EQ(f.lfHeight, 36);
  EXPECT_EQ(f.lfEscapement, 0);
  EXPECT_EQ(f.lfWeight, 400);
  EXPECT_EQ(f.lfCharSet, 1);
  EXPECT_EQ(f.lfQuality, 2);
  EXPECT_EQ(f.lfItalic, 0);
  EXPECT_EQ(std::u16string(f.lfFaceName), u"Arial");
}

TEST_F(StoresTest, ResetMarginsPerUserAndPrinter) {
  // The machine template fills the per-user key on first use only.
  HKEY t = nullptr;
  const std::u16string tmpl = std::u16string(kMachineRoot) + u"Paper Margin";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tmpl.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &t, nullptr),
            ERROR_SUCCESS);
  BYTE v[20] = {9, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(t, u"9", 0, REG_BINARY, v, 20), ERROR_SUCCESS);
  RegCloseKey(t);
  INT32 s[4];
  ASSERT_EQ(store_ReadUserMargin(P(), kRoot, kMachineRoot, 9, s), kMarginDone);
  EXPECT_EQ(s[0], 7);
  ASSERT_TRUE(store_ResetMargins(P(), kRoot, TRUE));
  EXPECT_EQ(store_ReadUserMargin(P(), kRoot, kMachineRoot, 9, s), kMarginNoUserValue);

  MarginTable *table = store_LoadMarginTable(P());
  ASSERT_NE(table, nullptr);
  const INT32 a4[4] = {1, 2, 3, 4};
  ASSERT_EQ(store_SetMarginEntry(table, 9, a4), kMarginDone);
  ASSERT_EQ(store_SaveMarginTable(P(), table), kMarginDone);
  store_FreeMarginTable(table);
  EXPECT_TRUE(printer_.Has(u"PaperMarginArraySize"));
  ASSERT_TRUE(store_ResetMargins(P(), kRoot, FALSE));
  EXPECT_FALSE(printer_.Has(u"PaperMarginArraySize"));
  EXPECT_FALSE(printer_.Has(u"PaperMarginArray1"));
  EXPECT_TRUE(store_ResetMargins(P(), kRoot, FALSE));  // nothing left to delete
}
