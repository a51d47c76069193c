// The merge on the installed sample printer: the context opened for the
// printer carries the model configuration's DME rules, and an
// application's DEVMODE asking for Letter, two copies and a Windows tray
// is merged into the printer's DEVMODE.
#include <gtest/gtest.h>

#include <cstring>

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
  ASSERT_EQ(devm_MergeWithLog(c, o, &in, pd.bytes, printer.handle(), kCheckOptions), TRUE);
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
