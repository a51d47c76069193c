// DEVMODEs of the two oldest layout families on the sample printer:
// blocks placed by hand at the old offsets, converted in two steps
// through version 20483, the fix steps' cases, reads beyond what the
// block holds, and the printer values moved into the printer's
// transfer data.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "defaults.h"
#include "devm_upgrade.h"
#include "chunked.h"
#include "fax.h"
#include "handover.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printer_context.h"
#include "printer_level.h"
#include "settings_blocks.h"
#include "value_helpers.h"

using namespace pdrv;

namespace {

/* One value placed in an old block: width 1, 2 or 4 at `offset`. */
struct Placed {
  DWORD offset; /* byte offset in the old DEVMODE */
  int width;    /* 1, 2 or 4                      */
  DWORD value;  /* the value                      */
};

class OldLayout : public PrinterContext {
 protected:
  void SetUp() override {
    PrinterContext::SetUp();
    if (HasFatalFailure()) return;
    qvtest::ForgetInstallValues(printer.handle());
    ASSERT_NE(devm_BuildDefaults(c, dm(defaults), pd.data(), printer.name().c_str()), 0);
  }
  static DEVMODEW *dm(std::vector<BYTE> &b) { return reinterpret_cast<DEVMODEW *>(b.data()); }
  /* An old DEVMODE of `total` bytes: the defaults' public part and model
   * text, driver version `version` at 220, revision 100 at 222, one
   * page per sheet, zeros elsewhere, then the placed values. */
  std::vector<BYTE> Old(WORD version, DWORD total, std::initializer_list<Placed> values) {
    std::vector<BYTE> b(total, 0);
    memcpy(b.data(), defaults.data(), kPublicDevmodeSize);
    dm(b)->dmDriverExtra = WORD(total - kPublicDevmodeSize);
    pl_put16(&b[220], version);
    pl_put16(&b[222], 100);
    memcpy(&b[224], &defaults[kPublicDevmodeSize + 4], 64);
    pl_put16(&b[version >= 20480 ? 896 : 1012], 1);  // one page per sheet (item 295)
    for (auto v : values) {
      if (v.width == 1) b[v.offset] = BYTE(v.value);
      if (v.width == 2) pl_put16(&b[v.offset], WORD(v.value));
      if (v.width == 4) pl_put32(&b[v.offset], v.value);
    }
    return b;
  }
  int Classify(std::vector<BYTE> &in, DWORD bytes = 0) {
    out.assign(kPrivateDevmodeSize, 0xEE);
    return devm_Classify(dm(in), bytes, dm(out), printer.name().c_str(), c);
  }
  UINT32 Item(WORD ddmid) {
    UINT32 v = 0xDEADBEEF;
    EXPECT_TRUE(ddm_ReadItemNumber(ddmid, dm(out), nullptr, &v)) << ddmid;
    return v;
  }
  std::u16string Text(WORD ddmid) {
    WORD type = 0;
    INT32 size = 0;
    const WCHAR *p = nullptr;
    if (ddm_GetItem(ddmid, dm(out), nullptr, &type, &size, &p) != 0 || type != 6 || !p) return u"?";
    return p;
  }
  bool SameAsDefaults() const { return std::equal(out.begin(), out.end(), defaults.begin()); }
  /* Whether the printer has transfer data; *count the entries of its
   * fax list (-1 without one). */
  bool HasTransferData(int *count = nullptr) {
    std::vector<BYTE> ext(kExtensionBlockSize);
    BYTE *list = nullptr;
    const BOOL ok =
        store_LoadTransferData(printer.handle(), nullptr, nullptr, kHandOverPrinter, &list, ext.data(), nullptr,
                               nullptr, nullptr);
    if (count) *count = list ? pl_get16(list + 16) : -1;
    if (list) GlobalFree(list);
    return ok != 0;
  }
  std::vector<BYTE> defaults = std::vector<BYTE>(kSettingsBlockSize), pd = std::vector<BYTE>(kPrinterDataBlockSize),
                    out;
};

constexpr DWORD kFamily1Bytes = 4944; /* through items 435-436 at 4924-4943 */
constexpr DWORD kFamily2Bytes = 2628; /* through items 444-450 at 2620-2626 */

TEST_F(OldLayout, ItemsOfBothFamiliesAtTheirOldPlaces) {
  // Each row: an item, where the old layout keeps it, and the value
  // placed there (texts separately below).
  const struct {
    WORD ddmid;
    Placed at;
  } family1[] = {
      {7, {76, 2, 2}},          {12, {86, 2, 3}},         {267, {322, 2, 4}},
      {1316, {972, 4, 1}},      {292, {996, 2, 1}},       {300, {1222, 2, 2}},
      {330, {1424, 2, 1}},      {343, {1788, 2, 1}},      {349, {1860, 2, 1}},
      {1299, {1879, 1, 1}},     {384, {4912, 2, 1}},
      {393, {392, 4, 0x00030201}}, {394, {392, 4, 0x00030201}},
  };
  std::vector<BYTE> b = Old(16389, kFamily1Bytes, {{344, 2, 1}});
  for (auto r : family1)
    if (r.at.width == 1) b[r.at.offset] = BYTE(r.at.value);
    else if (r.at.width == 2) pl_put16(&b[r.at.offset], WORD(r.at.value));
    else pl_put32(&b[r.at.offset], r.at.value);
  const char16_t name[] = u"Old";
  memcpy(&b[4924], name, sizeof name);
  memcpy(&b[4934], u"ABCDEFGHIJ", 10);  // fills its 10 bytes: cut, terminated
  ASSERT_EQ(Classify(b), kUpgradeConverted);
  for (auto r : family1) {
    const DWORD expected = r.ddmid == 393 ? 0x200 : r.ddmid == 394 ? 0x30000 : r.at.value;  // in place
    EXPECT_EQ(Item(r.ddmid), expected) << r.ddmid;
  }
  EXPECT_EQ(Text(435), u"Old");
  EXPECT_EQ(Text(436), u"ABCD");
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize]), kLayoutVersion);
  EXPECT_EQ(dm(out)->dmDriverExtra, kPrivatePartSize);

  // The second family: byte fields at consecutive offsets keep the byte.
  const struct {
    WORD ddmid;
    Placed at;
  } family2[] = {
      {286, {372, 1, 2}}, {287, {373, 1, 1}}, {321, {1201, 1, 1}}, {342, {1567, 1, 1}},
      {412, {1752, 1, 1}}, {413, {1753, 1, 1}}, {441, {2612, 1, 1}}, {449, {2625, 1, 1}},
  };
  std::vector<BYTE> b2 = Old(20482, kFamily2Bytes, {});
  for (auto r : family2) b2[r.at.offset] = BYTE(r.at.value);
  ASSERT_EQ(Classify(b2), kUpgradeConverted);
  for (auto r : family2) EXPECT_EQ(Item(r.ddmid), r.at.value) << r.ddmid;
}

TEST_F(OldLayout, FixSteps) {
  const struct {
    const char *name;
    WORD version;
    std::initializer_list<Placed> placed;
    WORD ddmid;
    UINT32 expected;
  } cases[] = {
      {"256: 3 at 308 gives 295 = 4", 256, {{308, 2, 3}, {344, 2, 1}}, 295, 4},
      {"256: 0 at 308 gives 295 = 1", 256, {{344, 2, 1}}, 295, 1},
      {"8192: 0 at 1014 gives 296 = 514", 8192, {{344, 2, 8}}, 296, 514},
      {"8192: 8 at 344 gives 348 = 200", 8192, {{344, 2, 8}}, 348, 200},
      {"12290: 17 at 324 gives 268 = 20", 12290, {{324, 2, 17}, {344, 2, 1}}, 268, 20},
      {"12290: 3 at 346 gives 390 = 0", 12290, {{346, 2, 3}, {344, 2, 1}}, 390, 0},
      {"16388: a word at 304 sets item 18", 16388, {{304, 4, 0x10000}}, 18, 1},
      {"16385: 3 at 342 gives 270 = 0", 16385, {{342, 2, 3}}, 270, 0},
      {"16389: 22 at 1352 gives 323 = 20", 16389, {{1352, 2, 22}}, 323, 20},
      {"16389: 12 at 312 gives 444 = 15", 16389, {{312, 2, 12}}, 444, 15},
      {"16389: a word at 1348 gives 446 = 2", 16389, {{1348, 4, 1}}, 446, 2},
  };
  for (const auto &k : cases) {
    std::vector<BYTE> b = Old(k.version, kFamily1Bytes, k.placed);
    ASSERT_EQ(Classify(b), kUpgradeConverted) << k.name;
    EXPECT_EQ(Item(k.ddmid), k.expected) << k.name;
  }
  const struct {
    const char *name;
    std::initializer_list<Placed> placed;
    WORD ddmid;
    UINT32 expected;
  } second[] = {
      {"20480: bit 9 at 288 gives 446 = 2", {{288, 4, 0x200}}, 446, 2},
      {"20480: 25 at 1203 gives 323 = 20", {{1203, 1, 25}}, 323, 20},
      {"20480: 19 at 304 gives 444 = 1", {{304, 1, 19}}, 444, 1},
      {"20480: the resolution fix", {{90, 4, 0x012C012C}, {318, 2, 776}}, 14, 600},
      {"20480: no fix without 776 at 318", {{90, 4, 0x012C012C}}, 14, 300},
      {"20480: no fix with a byte at 2614", {{90, 4, 0x012C012C}, {318, 2, 776}, {2614, 1, 1}}, 14, 300},
  };
  for (const auto &k : second) {
    std::vector<BYTE> b = Old(20480, kFamily2Bytes, k.placed);
    ASSERT_EQ(Classify(b), kUpgradeConverted) << k.name;
    if (k.ddmid == 14)
      EXPECT_EQ(UINT32(dm(out)->dmPrintQuality), k.expected) << k.name;  // item 14's high half
    else
      EXPECT_EQ(Item(k.ddmid), k.expected) << k.name;
  }
}

TEST_F(OldLayout, FailuresEndAtTheDefaults) {
  std::vector<BYTE> held = Old(16389, kFamily1Bytes, {{344, 2, 1}});
  const struct {
    const char *name;
    std::vector<BYTE> block;
    WORD driverExtra; /* 0: as built */
    DWORD bytes;      /* the caller's size, 0 none */
  } cases[] = {
      {"12290 with 2 at 344", Old(12290, kFamily1Bytes, {{344, 2, 2}}), 0, 0},
      {"a version between the families", Old(18000, kFamily1Bytes, {}), 0, 0},
      {"a small dmDriverExtra: items past it", held, 400, 0},
      {"a caller's size short of the items", held, 0, 3000},
      {"a family-2 block cut before 444-450", Old(20482, 2600, {}), 0, 0},
  };
  for (auto k : cases) {
    if (k.driverExtra) k.block[70] = BYTE(k.driverExtra), k.block[71] = BYTE(k.driverExtra >> 8);
    EXPECT_EQ(Classify(k.block, k.bytes), kUpgradeDefaults) << k.name;
    EXPECT_TRUE(SameAsDefaults()) << k.name;
  }
  // The printer-value steps need the printer itself: a device name that
  // opens no printer fails them, and with them the conversion.
  out.assign(kPrivateDevmodeSize, 0xEE);
  EXPECT_EQ(devm_Classify(dm(held), 0, dm(out), u"No Such Printer", c), kUpgradeDefaults);
  EXPECT_FALSE(HasTransferData());
}

TEST_F(OldLayout, PrinterValuesMoveIntoTheTransferData) {
  // A printer value the move carries: item 5651 into the DEVMODE's 456.
  ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), c));
  UINT32 before = 0;
  ASSERT_TRUE(ddm_ReadItemNumber(5651, nullptr, pd.data(), &before));
  EXPECT_FALSE(HasTransferData());
  std::vector<BYTE> b = defaults;
  pl_put16(&b[kPublicDevmodeSize], 20484);
  pl_put16(&b[kPublicDevmodeSize + 2], 100);
  ASSERT_EQ(Classify(b), kUpgradeConverted);
  EXPECT_EQ(Item(456), before);
  EXPECT_TRUE(HasTransferData());
  // From 20485 on nothing moves and nothing is saved.
  std::vector<BYTE> later = defaults;
  pl_put16(&later[kPublicDevmodeSize], 20485);
  pl_put16(&later[kPublicDevmodeSize + 2], 100);
  EXPECT_EQ(Classify(later), kUpgradeConverted);
  int count = 0;
  ASSERT_TRUE(HasTransferData(&count));
  EXPECT_EQ(count, -1);  // saved without a list: the printer has none
  // An oldest block saves the printer's fax send list with the transfer data.
  std::vector<BYTE> list(fax_ListBytes(2));
  rec_PutTag(list.data(), kFaxTag);
  pl_put16(&list[16], 2);
  ASSERT_TRUE(store_WriteChunkedValue(printer.handle(), list.data(), DWORD(list.size()), u"FaxSendList",
                                      u"FaxSendListSize"));
  std::vector<BYTE> oldest = Old(16389, kFamily1Bytes, {});
  ASSERT_EQ(Classify(oldest), kUpgradeConverted);
  ASSERT_TRUE(HasTransferData(&count));
  EXPECT_EQ(count, 2);
}

}  // namespace
