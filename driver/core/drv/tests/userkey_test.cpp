// The printer id and the per-user key: the RFC 1321 vectors, an id made
// once and never replaced, different keys for two printers of one name,
// the key path, bounded reads, and the user settings record saved and
// loaded by mode with upgrades from versions 1, 2 and 4.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "chunked.h"
#include "md5.h"
#include "pl/clock.h"
#include "pl/le.h"
#include "printers.h"
#include "records.h"
#include "userkey.h"

using namespace pdrv;

namespace {

const WCHAR kRoot[] = u"Software\\Orvanex\\QV Printer Driver Data\\";

std::string Hex(const BYTE *b, size_t n) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {d[b[i] >> 4], d[b[i] & 15]};
  return s;
}

class UserKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_SetPrinterDataOps(&kTestPrinterOps);
    pl::ClockSetVirtual(true, 0);
  }
  void TearDown() override { store_SetPrinterDataOps(nullptr); }
  TestPrinter printer_{u"Office QV"};
};

// A version-3 record with recognisable parts.
std::vector<BYTE> Record(BYTE fill, WORD version = 3) {
  std::vector<BYTE> r(kUsiSize, 0);
  pl_put16(&r[0], version);
  pl_put16(&r[kUsiPartALengthOffset], kUsiPartALength);
  pl_put16(&r[kUsiPartBLengthOffset], kUsiPartBLength);
  memset(&r[kUsiPartAOffset], fill, kUsiPartALength);
  memset(&r[kUsiPartBOffset], BYTE(fill + 1), kUsiPartBLength);
  return r;
}

}  // namespace

TEST(Md5, Rfc1321Vectors) {
  const std::pair<std::string, const char *> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {std::string(80, '0').replace(0, 80, "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &[text, want] : cases) {
    Md5 m;
    md5_Init(&m);
    // In uneven pieces, to cross block borders.
    for (size_t at = 0; at < text.size(); at += 7) md5_Update(&m, text.data() + at, std::min<size_t>(7, text.size() - at));
    BYTE d[16];
    md5_Final(&m, d);
    EXPECT_EQ(Hex(d, 16), want) << text;
  }
}

TEST_F(UserKeyTest, PrinterIdIsTheDigestOfTimeAndNameMadeOnce) {
  BYTE id[16];
  ASSERT_TRUE(store_MakePrinterId(printer_.Handle(), id));
  // The same digest computed here: time() of the frozen clock, then the name.
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  BYTE t[8];
  pl_put64(t, (ticks - 116444736000000000ULL) / 10000000ULL);
  Md5 m;
  md5_Init(&m);
  md5_Update(&m, t, 8);
  const char16_t name[] = u"Office QV";
  BYTE nameBytes[18];
  for (int i = 0; i < 9; ++i) pl_put16(nameBytes + 2 * i, name[i]);
  md5_Update(&m, nameBytes, 18);
  BYTE want[16];
  md5_Final(&m, want);
  EXPECT_EQ(Hex(id, 16), Hex(want, 16));

  BYTE stored[16], again[16];
  EXPECT_FALSE(store_GetPrinterId(printer_.Handle(), stored));
  ASSERT_TRUE(store_EnsurePrinterId(printer_.Handle(), stored));
  pl::ClockAdvance(5000);
  ASSERT_TRUE(store_MakePrinterId(printer_.Handle(), again));
  EXPECT_NE(Hex(again, 16), Hex(stored, 16));
  EXPECT_TRUE(store_SetPrinterId(printer_.Handle(), again));  // kept the old one
  BYTE now[16];
  ASSERT_TRUE(store_GetPrinterId(printer_.Handle(), now));
  EXPECT_EQ(Hex(now, 16), Hex(stored, 16));
}

TEST_F(UserKeyTest, TwoPrintersOfOneNameGetTwoKeys) {
  // A printer deleted and added again under its name, a second later:
  // the first per-user write of each makes its id, and the keys differ.
  auto key = [](TestPrinter &p) {
    BYTE id[16];
    WCHAR path[kUserKeyUnits] = {};
    EXPECT_TRUE(store_GetPrinterId(p.Handle(), id));
    EXPECT_TRUE(store_BuildUserKeyPath(kRoot, id, nullptr, path));
    return std::u16string(path);
  };
  const BYTE v[4] = {1, 2, 3, 4};
  ASSERT_TRUE(store_SetUserValue(printer_.Handle(), kRoot, v, 4, REG_BINARY, nullptr, u"A"));
  const std::u16string first = key(printer_);
  pl::ClockAdvance(1000);
  printer_.Recreate();
  ASSERT_TRUE(store_SetUserValue(printer_.Handle(), kRoot, v, 4, REG_BINARY, nullptr, u"A"));
  EXPECT_NE(first, key(printer_));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key(printer_).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(UserKeyTest, KeyPathAndBoundedReads) {
  const BYTE id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  WCHAR path[kUserKeyUnits];
  ASSERT_TRUE(store_BuildUserKeyPath(kRoot, id, u"Favorite\\UserSel01", path));
  EXPECT_EQ(std::u16string(path),
            u"Software\\Orvanex\\QV Printer Driver Data\\0123456789ABCDEF00FF102030405060\\Favorite\\UserSel01");
  EXPECT_FALSE(store_BuildUserKeyPath(std::u16string(500, u'r').c_str(), id, nullptr, path));

  BYTE target[8] = {};
  EXPECT_EQ(store_GetUserValue(printer_.Handle(), kRoot, target, 8, nullptr, u"V"), kUserValueMissing);  // no id
  EXPECT_FALSE(printer_.Has(u"PRNID"));  // reading makes no id
  const BYTE value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(store_SetUserValue(printer_.Handle(), kRoot, value, 12, REG_BINARY, u"Stamps", u"V"));
  EXPECT_TRUE(printer_.Has(u"PRNID"));
  BYTE big[16] = {};
  memset(target, 0xEE, sizeof target);
  EXPECT_EQ(store_GetUserValue(printer_.Handle(), kRoot, target, 5, u"Stamps", u"V"), kUserValueRead);
  EXPECT_EQ(target[4], 5);
  EXPECT_EQ(target[5], 0xEE);  // never past the capacity
  EXPECT_EQ(store_GetUserValue(printer_.Handle(), kRoot, big, 16, u"Stamps", u"V"), kUserValueRead);
  EXPECT_EQ(big[11], 12);
  EXPECT_EQ(store_GetUserValue(printer_.Handle(), kRoot, nullptr, 16, u"Stamps", u"V"), kUserValueBad);
  EXPECT_TRUE(store_DeleteUserKey(printer_.Handle(), kRoot, u"Stamps"));
  EXPECT_EQ(store_GetUserValue(printer_.Handle(), kRoot, big, 16, u"Stamps", u"V"), kUserValueMissing);
}

TEST_F(UserKeyTest, SaveByMode) {
  auto newRec = Record(0x10);
  // Mode 1 without a stored record writes the whole new record.
  ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, newRec.data(), 1));
  std::vector<BYTE> got(kUsiSize);
  ASSERT_TRUE(store_ReadUserSettingInfo(printer_.Handle(), kRoot, got.data()));
  EXPECT_EQ(got, Record(0x10));
  // With one stored: mode 1 keeps the stored part A, mode 2 its part B.
  auto second = Record(0x40);
  ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, second.data(), 1));
  ASSERT_TRUE(store_ReadUserSettingInfo(printer_.Handle(), kRoot, got.data()));
  EXPECT_EQ(got[kUsiPartAOffset], 0x10);
  EXPECT_EQ(got[kUsiPartBOffset], 0x41);
  auto third = Record(0x70);
  ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, third.data(), 2));
  ASSERT_TRUE(store_ReadUserSettingInfo(printer_.Handle(), kRoot, got.data()));
  EXPECT_EQ(got[kUsiPartAOffset], 0x70);
  EXPECT_EQ(got[kUsiPartBOffset], 0x41);
  // Mode 3 is the printer's chunked copy.
  auto printerRec = Record(0x20);
  ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, printerRec.data(), 3));
  DWORD size = 0;
  ASSERT_TRUE(store_ReadChunkedKind(printer_.Handle(), kKindUserSettingInfo, nullptr, &size));
  EXPECT_EQ(size, kUsiSize);
  EXPECT_TRUE(store_DeleteUserSettingInfo(printer_.Handle(), kRoot));
  EXPECT_FALSE(store_ReadUserSettingInfo(printer_.Handle(), kRoot, got.data()));
}

TEST_F(UserKeyTest, LoadSourcesAndUpgrades) {
  std::vector<BYTE> out(kUsiSize);
  // Nothing stored: initial values, default user text in 5150 and 5174.
  ASSERT_TRUE(store_LoadUserSettingInfo(printer_.Handle(), kRoot, out.data(), 0, FALSE, FALSE, u"Guest"));
  EXPECT_EQ(pl_get16(&out[432]), u'G');
  EXPECT_EQ(pl_get16(&out[642 + 8]), u't');
  EXPECT_EQ(pl_get32(&out[628]), 1u);
  // From the printer: part A taken, part B reset.
  auto printerRec = Record(0x20);
  pl_put16(&printerRec[640], 9);
  ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, printerRec.data(), 3));
  ASSERT_TRUE(store_LoadUserSettingInfo(printer_.Handle(), kRoot, out.data(), 3, FALSE, TRUE, nullptr));
  EXPECT_EQ(out[kUsiPartAOffset + 10], 0x20);
  EXPECT_EQ(pl_get16(&out[640]), 0);
  EXPECT_EQ(pl_get16(&out[432]), 0);  // empty default text
  const struct {
    WORD version;
    BOOL flag;
    WORD item5178;  // at 640
    bool taken;     // stored data arrived
  } cases[] = {{3, TRUE, 9, true}, {2, TRUE, 7, true}, {2, FALSE, 0, true}, {1, TRUE, 7, true}, {4, TRUE, 0, false}};
  for (const auto &c : cases) {
    auto rec = Record(0x30, c.version);
    pl_put16(&rec[640], 9);
    if (c.version == 1) pl_put16(&rec[224], 0x1234);  // item 5146 of a version-1 record
    ASSERT_TRUE(store_SaveUserSettingInfo(printer_.Handle(), kRoot, rec.data(), 0));
    ASSERT_TRUE(store_LoadUserSettingInfo(printer_.Handle(), kRoot, out.data(), 0, c.flag, TRUE, nullptr));
    EXPECT_EQ(pl_get16(&out[640]), c.item5178) << c.version;
    if (c.version == 1) {
      EXPECT_EQ(pl_get16(&out[134]), 0x1234);
    }
    if (!c.taken) {
      EXPECT_EQ(out[kUsiPartAOffset], 0) << c.version;  // initial values
    }
  }
}
