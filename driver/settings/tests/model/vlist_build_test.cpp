// The value lists of the settings pages on a printer of the sample model:
// the paper list with a slot's user-defined paper by its own name and
// size and an option picture as an icon, and the stamp names of item 298.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults.h"
#include "item_access.h"
#include "item_set.h"
#include "item_table.h"
#include "kernel32.h"
#include "model_fixture.h"
#include "paper_table.h"
#include "settings_blocks.h"
#include "value_helpers.h"
#include "value_list.h"
#include "vlist_finish.h"
#include "helpers.h"

using namespace pdrv;

namespace {

struct ValueLists : SamplePrinterContext {
  std::vector<BYTE> block = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  HMODULE strings = GetModuleHandleW(nullptr);
  const VlistUnits mm{0, 0};
  DEVMODEW *dm() { return (DEVMODEW *)block.data(); }
  void SetUp() override {
    SamplePrinterContext::SetUp();
    ASSERT_NE(devm_BuildDefaults(context, dm(), pd.data(), printer.name().c_str()), 0);
  }
  void Set(WORD ddmid, UINT32 value) { SetItemNumber(ddmid, dm(), pd.data(), value); }
  /* The slot's name field written raw, without a zero. */
  void SetSlotName(int slot, const std::u16string &name) {
    WORD t = 0;
    INT32 s = 0;
    const WCHAR *text = nullptr;
    ASSERT_EQ(ddm_GetItem(WORD(5929 + slot), dm(), pd.data(), &t, &s, &text), kItemOk);
    ASSERT_LE(INT32(name.size() * 2), s);
    memcpy(const_cast<WCHAR *>(text), name.data(), name.size() * 2);
  }
  const ValueListEntry *Entry(const ValueList *list, INT_PTR value) {
    for (INT32 k = 0; k < list->count; ++k)
      if (list->entries[k].value == value) return &list->entries[k];
    return nullptr;
  }
};

TEST_F(ValueLists, PaperListWithSlotPaperAndPicture) {
  if (fdb_IsLoaded(context)) GTEST_SKIP() << "the sample model's paper list comes from its paper table";
  Set(5889, 1000);
  Set(5909, 1500);
  SetSlotName(0, u"Photo paper 15");  // the whole field, unterminated
  ValueList *list = vlist_Build(printer.handle(), context, 8, strings, 0, &mm, dm(), pd.data(), nullptr);
  ASSERT_NE(list, nullptr);
  const ValueListEntry *slot = Entry(list, 262);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(slot->text, nullptr);
  EXPECT_EQ(std::u16string(slot->text), u"Photo paper 15 / 100 x 150 mm");
  /* The first option of the paper item carries a picture. */
  EXPECT_NE(list->entries[0].icon, nullptr);
  EXPECT_EQ(list->entries[1].icon, nullptr);
  vlist_Free(list);
}

TEST_F(ValueLists, StampNames) {
  WCHAR *names = nullptr;
  const VlistHandlerRow *row = nullptr;
  ValueList *header = vlist_NewHeader(printer.handle(), context, 298, strings, 0, dm(), pd.data(), &row, &names);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(names, nullptr);
  INT32 stored = 0;
  for (const WCHAR *s = names; *s; s += lstrlenW(s) + 1) ++stored;
  EXPECT_GT(stored, 0);
  EXPECT_EQ(header->count, stored + 1);
  vlist_Free(header);
  ValueList *list = vlist_Build(printer.handle(), context, 298, strings, 0, &mm, dm(), pd.data(), nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, stored + 1);
  EXPECT_EQ(std::u16string(list->entries[0].text), u"(None)");
  const WCHAR *s = names;
  for (INT32 k = 1; k < list->count; ++k, s += lstrlenW(s) + 1) {
    EXPECT_EQ(std::u16string(list->entries[k].text), std::u16string(s)) << k;
    EXPECT_EQ(std::u16string((const WCHAR *)list->entries[k].value), std::u16string(s)) << k;
  }
  GlobalFree(names);
  vlist_Free(list);
  /* Without a printer the names cannot be listed: no list. */
  EXPECT_EQ(vlist_Build(nullptr, context, 298, strings, 0, &mm, dm(), pd.data(), nullptr), nullptr);
}

TEST_F(ValueLists, TrayUserSizeOnItsEntry) {
  /* The first tray of the tray table: its paper size, width and length items. */
  WORD items[5] = {};
  WORD bin = 1;
  while (bin < 1000 && !util_GetTrayItemIds(bin, items)) ++bin;
  ASSERT_LT(bin, 1000);
  Set(items[3], 1000);
  Set(items[4], 2000);
  ValueList *list = vlist_New();
  ASSERT_NE(list, nullptr);
  list->ddmid = items[0];
  list->valueType = kTypeUInt16;
  ASSERT_EQ(vlist_SetEntryCount(list, 2), 1);
  list->entries[0].value = 9;
  list->entries[1].value = 275;
  ASSERT_EQ(vlist_SetTrayCustomPaperText(strings, kTypeUInt16, list, dm(), pd.data(), &mm), 1);
  EXPECT_EQ(list->entries[0].text, nullptr);
  ASSERT_NE(list->entries[1].text, nullptr);
  EXPECT_EQ(std::u16string(list->entries[1].text), u" / 100 x 200 mm");
  /* A list of an item that is no tray's stays as it is. */
  GlobalFree(list->entries[1].text);
  list->entries[1].text = nullptr;
  list->ddmid = 16;
  EXPECT_EQ(vlist_SetTrayCustomPaperText(strings, kTypeUInt16, list, dm(), pd.data(), &mm), 1);
  EXPECT_EQ(list->entries[1].text, nullptr);
  EXPECT_EQ(vlist_SetTrayCustomPaperText(strings, kTypeUInt16, nullptr, dm(), pd.data(), &mm), 0);
  vlist_Free(list);
}

}  // namespace
