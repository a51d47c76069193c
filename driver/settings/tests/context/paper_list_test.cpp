// The paper rows of the sample printer: codes as the system forms give
// them, the user size only with the all flag (with the default paper's
// size), a user-defined paper named by its slot, and the count always the
// number of rows written.
#include <gtest/gtest.h>

#include <vector>

#include "item_access.h"
#include "paper_list.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

std::u16string Text(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

struct Row {
  WORD code;
  const char16_t *name;
  DWORD width, length;
};

class PaperList : public ::testing::Test {
 protected:
  void SetUp() override {
    util_InitAllLocks();
    ASSERT_TRUE(printer.ok()) << printer.error();
    context = dctx_Open(printer.handle());
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    if (context) dctx_Close(context);
    util_DeleteAllLocks();
  }
  /* Names slot 0 (paper 262) in the PrinterDataBlock. */
  void NameSlot(const char16_t *name, WORD width, WORD length) {
    const WCHAR *text = name;  // texts pass by pointer
    ASSERT_EQ(ddm_SetItem(5929, reinterpret_cast<DEVMODEW *>(settings.data()), data.data(), 6,
                          INT32((Text(name).size() + 1) * 2), &text),
              0u);
    ASSERT_EQ(ddm_SetItem(5889, reinterpret_cast<DEVMODEW *>(settings.data()), data.data(), 3, 2, &width), 0u);
    ASSERT_EQ(ddm_SetItem(5909, reinterpret_cast<DEVMODEW *>(settings.data()), data.data(), 3, 2, &length), 0u);
  }
  std::vector<DddPaperRow> Build(BOOL all) {
    const auto *dm = reinterpret_cast<const DEVMODEW *>(settings.data());
    WORD n = ddd_BuildPaperList(printer.handle(), dm, data.data(), context, nullptr, all);
    std::vector<DddPaperRow> rows(n + 1);  // one spare row stays untouched
    EXPECT_EQ(ddd_BuildPaperList(printer.handle(), dm, data.data(), context, rows.data(), all), n);
    EXPECT_EQ(rows[n].code, 0);
    rows.resize(n);
    return rows;
  }
  qvtest::SamplePrinter printer;
  DriverContext *context = nullptr;
  std::vector<BYTE> settings = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> data = std::vector<BYTE>(kPrinterDataBlockSize);
};

TEST_F(PaperList, RowsOfTheSamplePrinter) {
  NameSlot(u"A5", 1000, 1000);
  std::vector<DddPaperRow> rows = Build(FALSE);
  const Row want[] = {
      {9, u"A4", 2100, 2970},          {1, u"Letter", 2159, 2794},       {8, u"A3", 2970, 4200},
      {11, u"A5", 1480, 2100},         {13, u"B5 (JIS)", 1820, 2570},    {5, u"Legal", 2159, 3556},
      {7, u"Executive", 1841, 2667},   {12, u"B4 (JIS)", 2570, 3640},    {27, u"Envelope DL", 1100, 2200},
      {28, u"Envelope C5", 1620, 2290},
      {11, u"A5 (148 x 210 mm)", 1480, 2100},  // user paper 262: slot 0 names form A5 (format 5174)
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].code, want[i].code) << i;
    EXPECT_EQ(Text(rows[i].name), want[i].name) << i;
    EXPECT_EQ(rows[i].width, want[i].width) << i;
    EXPECT_EQ(rows[i].length, want[i].length) << i;
  }
}

TEST_F(PaperList, TheUserSizeWithTheAllFlagAndAPaperOfNoForm) {
  NameSlot(u"Photo 10 x 15", 1000, 1500);
  std::vector<DddPaperRow> rows = Build(TRUE);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[10].code, 0xFFFF);  // no form of that name: the slot's size
  EXPECT_EQ(Text(rows[10].name), u"Photo 10 x 15 (100 x 150 mm)");
  EXPECT_EQ(rows[10].width, 1000u);
  EXPECT_EQ(rows[10].length, 1500u);
  EXPECT_EQ(rows[11].code, 256);
  // The default paper's size: Letter under the default machine's locale
  // (country 1, inch paper).
  EXPECT_EQ(rows[11].width, 2159u);
  EXPECT_EQ(rows[11].length, 2794u);
}

TEST_F(PaperList, WithoutSettingsBlocksTheUserPaperFailsTheFill) {
  std::vector<DddPaperRow> rows(12);
  EXPECT_EQ(ddd_BuildPaperList(printer.handle(), nullptr, nullptr, context, rows.data(), FALSE), 0);
  EXPECT_EQ(ddd_BuildPaperList(printer.handle(), nullptr, nullptr, context, nullptr, FALSE), 11);
  EXPECT_EQ(ddd_BuildPaperList(printer.handle(), nullptr, nullptr, nullptr, nullptr, FALSE), 0);
  // An empty slot is a paper of no form.
  rows = Build(FALSE);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[10].code, 0xFFFF);
  EXPECT_EQ(Text(rows[10].name), u" (0 x 0 mm)");
}

}  // namespace
