// The merge on the installed sample printer: the context opened for the
// printer carries the model configuration's DME rules, and an
// application's DEVMODE asking for Letter, two copies and a Windows tray
// is merged into the printer's DEVMODE.
#include <gtest/gtest.h>

#include <cstring>

#include "defaults.h"
#include "devm_merge.h"
#include "devm_sync.h"
#include "dme.h"
#include "driver_context.h"
#include "item_access.h"
#include "paper_table.h"
#include "sample_printer.h"
#include "settings_blocks.h"

using namespace pdrv;

namespace {

/* Writes a number into an item in its own type and size. */
void Set(WORD ddmid, DEVMODEW *dm, BYTE *pd, UINT64 v) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 old = 0;
  ASSERT_EQ(ddm_GetItem(ddmid, dm, pd, &type, &size, &old), 0u) << ddmid;
  ASSERT_EQ(ddm_SetItem(ddmid, dm, pd, type, size, &v), 0u) << ddmid;
}

}  // namespace

TEST(MergeOnPrinter, LetterTwoCopiesAndAWindowsTray) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(dme_IsPresent((const DmeDefaults *)c->dme));

  SettingsBlock out{};
  PrinterDataBlock pd{};
  DEVMODEW *o = &out.dm.pub;
  o->dmSpecVersion = 1025;
  o->dmSize = 220;
  o->dmDriverExtra = 1356;
  o->dmFields = DM_PAPERSIZE | DM_COPIES;
  o->dmPaperSize = 9;
  o->dmCopies = 1;
  o->dmDefaultSource = 7;
  Set(258, o, pd.bytes, 8592);
  Set(457, o, pd.bytes, 1);
  Set(5201, o, pd.bytes, 1);  // the DME rules convert Windows values

  DEVMODEW in{};
  in.dmSpecVersion = 1025;
  in.dmSize = sizeof in;
  in.dmFields = DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
  in.dmPaperSize = 1;       // Letter
  in.dmCopies = 2;
  in.dmDefaultSource = 14;  // the model configuration maps Windows 14 to tray 2 (3)
  const DEVMODEW saved = in;
  ASSERT_EQ(devm_MergeWithLog(c, o, &in, pd.bytes, printer.handle(), kOpCheck), TRUE);
  EXPECT_EQ(std::memcmp(&saved, &in, sizeof in), 0);
  EXPECT_EQ(o->dmPaperSize, 1);
  EXPECT_EQ(std::u16string(o->dmFormName), u"Letter");
  EXPECT_EQ(o->dmPaperWidth, 2159);
  EXPECT_EQ(o->dmCopies, 2);
  EXPECT_EQ(o->dmDefaultSource, 3);
  dctx_Close(c);
}

TEST(PaperTableOnPrinter, ContextOpenedForThePrinter) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  EXPECT_TRUE(fdb_IsDddPaper(printer.handle(), 9));
  EXPECT_FALSE(fdb_IsDddPaper(printer.handle(), 2));
  WORD id = 0;
  EXPECT_EQ(fdb_FormToPaperId(printer.handle(), 1, &id), kFormOk);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(fdb_FormToPaperId(nullptr, 1, &id), kFormNoMemory);
}

// The default name of a user-defined paper slot from a resource text of
// 31 characters: cut so base, number and terminator fit the buffer.
TEST(PaperTableOnPrinter, SlotNameFromALongResourceText) {
  std::string error;
  qvtest::DriverOverride longName{u"pdrvres.vrs", qvtest::BinFolder() + "/pdrvres_long.so"};
  ASSERT_TRUE(qvtest::InstallSampleDriver(&error, &longName)) << error;
  ASSERT_TRUE(qvtest::UseDriverModule());
  struct Case {
    WORD paper;
    size_t room;
    const char16_t *name;
  } cases[] = {
      {301, 15, u"Paper of the20"},                    // 30 bytes: 12 units of base, "20", terminator
      {301, 64, u"Paper of the user's own size 20"},   // trailing digits of the text dropped
      {262, 33, u"Paper of the user's own size 1"},
      {262, 2, u"1"},                                  // no room for the base
      {301, 2, u""},                                   // nor for the number
  };
  for (const Case &c : cases) {
    WCHAR name[64];
    std::fill(std::begin(name), std::end(name), u'#');
    ASSERT_TRUE(devm_FindCustomPaperSlot(&c.paper, 3, nullptr, nullptr, nullptr, name, c.room));
    EXPECT_EQ(std::u16string(name), c.name) << c.paper << " " << c.room;
  }
}

// The printer's default settings merged with an application's request
// for Letter and two copies: only those fields and what follows from
// them change.
TEST(MergeOnPrinter, DefaultsThenAnApplicationRequest) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  SettingsBlock out{};
  PrinterDataBlock pd{};
  DEVMODEW *o = &out.dm.pub;
  ASSERT_NE(devm_BuildDefaults(c, o, pd.bytes, u"QV Sample"), 0);
  ASSERT_EQ(devm_CheckHeader(c, o, pd.bytes), 1);
  const SettingsBlock defaults = out;

  // An application's copy of the driver's DEVMODE, edited.
  SettingsBlock in = defaults;
  in.dm.pub.dmFields = DM_PAPERSIZE | DM_COPIES;
  in.dm.pub.dmPaperSize = 1;
  in.dm.pub.dmCopies = 2;
  ASSERT_EQ(devm_Merge(c, o, &in.dm.pub, pd.bytes, printer.handle(), kOpCheck), TRUE);
  EXPECT_EQ(o->dmPaperSize, 1);
  EXPECT_EQ(o->dmCopies, 2);
  EXPECT_EQ(std::u16string(o->dmFormName), u"Letter");
  EXPECT_EQ(o->dmPaperWidth, 2159);
  EXPECT_EQ(o->dmPaperLength, 2794);
  EXPECT_EQ(o->dmOrientation, defaults.dm.pub.dmOrientation);
  // The private part came over whole and the ExtensionBlock is untouched.
  EXPECT_EQ(std::memcmp(out.ext, defaults.ext, sizeof out.ext), 0);
  // Copies beyond the model's limit are refused.
  in.dm.pub.dmCopies = 1000;
  ASSERT_EQ(devm_Merge(c, o, &in.dm.pub, pd.bytes, printer.handle(), kOpCheck), TRUE);
  EXPECT_EQ(o->dmCopies, 2);
  dctx_Close(c);
}
