// The settings defaults on a printer of the sample model and variants of
// it: the handler table against the item table, fresh blocks, the value
// checks, per-item defaults and the application through the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../devm/devm_fixture.h"
#include "config.h"
#include "model.h"
#include "defaults.h"
#include "item_table.h"
#include "pl/msgbox.h"
#include "pl/root.h"
#include "settings_blocks.h"
#include "user32.h"

using namespace pdrv;
using devmtest::GetNum;
using devmtest::SetNum;

namespace {

std::u16string Text(WORD ddmid, const DEVMODEW *dm, const BYTE *pd) {
  devm::Read r;
  EXPECT_TRUE(devm::Get(ddmid, dm, pd, &r)) << ddmid;
  return r.type == kTypeText ? std::u16string((const WCHAR *)(ULONG_PTR)r.value) : std::u16string();
}

TEST(HandlerTable, OneGroupPerRangeWithItsRows) {
  const WORD counts[kHandlerGroupCount] = {80, 32, 77, 214, 23, 45, 34, 36, 27, 24, 95, 82};
  int total = 0;
  for (WORD n = 0; n < kHandlerGroupCount; ++n) {
    const HandlerGroup *g = devm_FindHandlerGroup(n);
    ASSERT_NE(g, nullptr) << n;
    EXPECT_EQ(g->count, counts[n]) << n;
    total += g->count;
    for (WORD i = 0; i < g->count; ++i) {
      const WORD id = g->rows[i].ddmid;
      EXPECT_TRUE(id >= g->first && id <= g->last) << id;
      EXPECT_EQ(devm_FindItemHandler(id), &g->rows[i]) << id;
      /* DDMID order, except that group 3 opens with 8201-8207. */
      if (n == 3 && i < 7) {
        EXPECT_EQ(id, 8201 + i);
      } else if (i > 0 && !(n == 3 && i == 7)) {
        EXPECT_LT(g->rows[i - 1].ddmid, id);
      }
    }
  }
  EXPECT_EQ(total, kSettingItemCount - 109);
  EXPECT_EQ(devm_FindHandlerGroup(kHandlerGroupCount), nullptr);
  for (WORD id : {20, 21, 304, 312, 329, 362, 442, 1295, 5633, 6190, 6294, 26})
    EXPECT_EQ(devm_FindItemHandler(id), nullptr) << id;
}

/* A printer of the sample model (or a variant) with fresh blocks. */
struct Defaults : ::testing::Test {
  devmtest::SamplePrinter sp;
  std::vector<BYTE> block = std::vector<BYTE>(kSettingsBlockSize, 0xEE);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize, 0xEE);
  DEVMODEW *dm() { return (DEVMODEW *)block.data(); }
  void Install(const dddb::Model &m = qvsample::SampleModel()) { sp.Install(m); }
};

TEST_F(Defaults, PrinterDataBlockAlone) {
  Install();
  ASSERT_NE(devm_BuildDefaults(sp.context, nullptr, pd.data(), nullptr), 0);
  EXPECT_EQ(GetNum(8202, nullptr, pd.data()), 5432);
  EXPECT_EQ(GetNum(8204, nullptr, pd.data()), 21048);
  EXPECT_EQ(GetNum(8203, nullptr, pd.data()), 8592);
  /* Slot sizes: A4 as the description file gives it; names numbered. */
  EXPECT_EQ(GetNum(5889, nullptr, pd.data()), 2100);
  EXPECT_EQ(GetNum(5928, nullptr, pd.data()), 2970);
  const std::u16string first = Text(5929, nullptr, pd.data()), last = Text(5948, nullptr, pd.data());
  EXPECT_LE(last.size(), 14u);
  EXPECT_EQ(last.substr(last.size() - 2), u"20");
  EXPECT_EQ(first.back(), u'1');
}

TEST_F(Defaults, SettingsBlockAlone) {
  Install();
  struct Case {
    std::u16string name, kept;
  } cases[] = {{u"QV", u"QV"}, {std::u16string(40, u'n'), std::u16string(31, u'n')}};
  for (const Case &c : cases) {
    ASSERT_NE(devm_BuildDefaults(sp.context, dm(), nullptr, c.name.c_str()), 0);
    EXPECT_EQ(Text(1, dm(), nullptr), c.kept);
  }
  struct Want {
    WORD id;
    INT32 v;
  } want[] = {{2, 1025}, {3, 21048}, {4, 220}, {5, 1356}, {12, 1}, {22, 1}, {257, 21048}, {258, 8592},
              {1793, 21048}, {8, 9}, {9, 2970}, {10, 2100}, {15, 2}};
  for (const Want &w : want) EXPECT_EQ(GetNum(w.id, dm(), nullptr), w.v) << w.id;
  EXPECT_EQ(Text(19, dm(), nullptr), u"A4");
  EXPECT_EQ(Text(259, dm(), nullptr), u"QV-4200 Office/Duo");
  /* Items without a row stay 0 (the block was cleared first). */
  for (WORD id : {304, 329}) EXPECT_EQ(GetNum(id, dm(), nullptr), 0) << id;
  EXPECT_NE(GetNum(6, dm(), nullptr), 0);
  /* The ExtensionBlock was filled too, the PrinterDataBlock untouched. */
  EXPECT_EQ(pd[0], 0xEE);
}

/* Adds a node after the last one of its kind in the same file (options:
 * after the last option, as they are numbered by position). */
void Insert(dddb::Model &m, uint16_t kind, uint16_t id, const dddb::NodeBody &body, bool chained) {
  auto at = m.nodes.end();
  for (auto it = m.nodes.begin(); it != m.nodes.end(); ++it)
    if (it->kind == kind && (it->chained == chained || kind == 14)) at = it + 1;
  m.nodes.insert(at, dddb::Node{kind, id, chained, body.bytes()});
}

/* A context over a variant of the sample model written to `folder`. */
DriverContext *OpenVariant(const dddb::Model &m, const std::u16string &folder) {
  dddb::Built built = dddb::Build(m);
  EXPECT_EQ(built.error, "");
  devmtest::WriteBytes(folder + u"\\QV4200.DDD", built.primary.data(), built.primary.size());
  devmtest::WriteBytes(folder + u"\\QV4200X.DDD", built.chained.data(), built.chained.size());
  return dctx_OpenFile((folder + u"\\QV4200.DDD").c_str(), nullptr);
}

TEST(DefaultColour, FollowsTheModesOfTheDescription) {
  struct Case {
    BYTE d270, d345;
    INT32 colour;
  } cases[] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 2}};
  int n = 0;
  for (const Case &c : cases) {
    dddb::Model v = qvsample::SampleModel();
    /* The colour item's options are the chained file's two option nodes. */
    std::vector<uint16_t> colourOptions;
    for (const dddb::Node &node : v.nodes)
      if (node.kind == 14 && node.chained) colourOptions.push_back(node.id);
    ASSERT_EQ(colourOptions.size(), 2u);
    for (dddb::Node &node : v.nodes)
      if (node.kind == 4 && node.id == 270)
        node.body = dddb::ItemBody(0x1600, "Color Mode", 3, c.d270, 0, colourOptions, {}, {}, 0).bytes();
    /* Item 345 and its options in the chained file, after the last
     * option (options are numbered by position). */
    const uint16_t first = uint16_t(std::count_if(v.nodes.begin(), v.nodes.end(),
                                                  [](const dddb::Node &x) { return x.kind == 14; }) + 1);
    Insert(v, 4, 345, dddb::ItemBody(0x1600, "Mode", 3, c.d345, 0, {first, uint16_t(first + 1)}, {}, {}, 0), true);
    Insert(v, 14, first, dddb::OptionBody("One", 0, 0, 0, {}, {}, dddb::Value::Byte(8, 1), 0), true);
    Insert(v, 14, uint16_t(first + 1), dddb::OptionBody("Two", 0, 0, 0, {}, {}, dddb::Value::Byte(8, 2), 0), true);
    const std::u16string folder = u"C:\\v" + std::u16string(1, char16_t(u'0' + n++));
    DriverContext *ctx = OpenVariant(v, folder);
    ASSERT_NE(ctx, nullptr);
    std::vector<BYTE> block(kSettingsBlockSize);
    ASSERT_NE(devm_BuildDefaults(ctx, (DEVMODEW *)block.data(), nullptr, u"X"), 0);
    EXPECT_EQ(GetNum(15, (DEVMODEW *)block.data(), nullptr), c.colour) << int(c.d270) << "/" << int(c.d345);
    dctx_Close(ctx);
  }
}

TEST_F(Defaults, SpecialValuesReplaceTheDefaults) {
  Install();
  auto *special = cfg_ReadSpecialSection(sp.configFile.c_str(), u"QV-4200 Office/Duo");
  if (!special) {
    devmtest::WriteText(sp.configFile, "[QV_4200_Office_Duo]\nduplex.default=1\n");
    special = cfg_ReadSpecialSection(sp.configFile.c_str(), u"QV-4200 Office/Duo");
  }
  ASSERT_NE(special, nullptr);
  sp.context->special = special;
  INT32 want = 0;
  ASSERT_TRUE(cfg_GetSpecialValueName(16, special, &want, kTypeInt16));
  ASSERT_NE(devm_BuildDefaults(sp.context, dm(), nullptr, u"X"), 0);
  EXPECT_EQ(GetNum(16, dm(), nullptr), SHORT(want));
  sp.context->special = nullptr;
  cfg_FreeSpecialSettings(special);
}

TEST_F(Defaults, ValueChecks) {
  Install();
  ASSERT_NE(devm_BuildDefaults(sp.context, dm(), pd.data(), u"X"), 0);
  struct Case {
    WORD id;
    INT32 value;
    int op, valid;
  } cases[] = {
      {7, 1, 2, 1},    {7, 3, 2, 0},    {7, 3, 16, 0},   {17, 4, 2, 1},   {17, 5, 2, 0},   {11, 0, 16, 0},
      {11, 90, 2, 1},  {12, 999, 2, 1}, {12, 1000, 2, 0}, {12, 1000, 16, 1}, {12, 0, 16, 0}, {4, 212, 2, 1},
      {4, 211, 2, 0},  {4, 211, 16, 1}, {5, 5356, 2, 1},  {2, 1024, 2, 0},  {16, 4, 16, 0},  {16, 2, 2, 1},
      {16, 3, 16, 1},  {18, 2, 2, 0},   {18, 1, 2, 1},    {15, 3, 2, 0},    {22, 7, 2, 0},   {23, 4, 2, 1},
      {258, 8591, 2, 0}, {8, 9, 2, 1},  {8, 300, 2, 0},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> copy = block;
    SetNum(c.id, (DEVMODEW *)copy.data(), pd.data(), UINT64(UINT32(c.value)));
    EXPECT_EQ(devm_CheckItemValue(sp.context, c.id, (DEVMODEW *)copy.data(), pd.data(), c.op), c.valid)
        << c.id << "=" << c.value << " op " << c.op;
  }
  /* On Windows NT 4 any ICM method passes. */
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "4"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "0"));
  SetNum(22, dm(), pd.data(), 7);
  EXPECT_EQ(devm_CheckItemValue(sp.context, 22, dm(), pd.data(), 2), 1);
  /* Item 259 equals the model name; no row: invalid. */
  EXPECT_EQ(devm_CheckItemValue(sp.context, 259, dm(), pd.data(), 2), 1);
  EXPECT_EQ(devm_CheckItemValue(sp.context, 304, dm(), pd.data(), 2), 0);
}

TEST_F(Defaults, PerItemDefaults) {
  Install();
  struct Case {
    WORD id;
    int result;
  } cases[] = {{26, -1}, {304, -1}, {8, 1}, {4, 1}, {1804, 1}, {1805, 2}};
  for (const Case &c : cases) {
    WORD type = 0;
    INT32 size = 0;
    INT_PTR value = 0;
    EXPECT_EQ(devm_GetItemDefault(sp.context, c.id, &type, &size, &value), c.result) << c.id;
    if (c.result == 1) {
      EXPECT_NE(devm_FreeItemDefault(c.id, value, type), 0);
    }
  }
  ASSERT_NE(devm_BuildDefaults(sp.context, dm(), pd.data(), u"X"), 0);
  SetNum(8, dm(), pd.data(), 1);
  SetNum(7, dm(), pd.data(), 2);
  EXPECT_EQ(devm_ResetItemToDefault(sp.context, dm(), 8, pd.data()), 1);
  EXPECT_EQ(GetNum(8, dm(), pd.data()), 9);
  EXPECT_EQ(devm_ResetItemToDefault(sp.context, dm(), 304, pd.data()), 1); /* no row: nothing written */
  EXPECT_EQ(GetNum(7, dm(), pd.data()), 2);
}

TEST(SetItemValue, SizesFromTypeAndText) {
  std::vector<BYTE> block(kSettingsBlockSize), pd(kPrinterDataBlockSize);
  auto *dm = (DEVMODEW *)block.data();
  const SHORT copies = 3;
  EXPECT_TRUE(ddm_SetItemValue(12, dm, pd.data(), -1, kTypeInt16, &copies));
  EXPECT_EQ(GetNum(12, dm, pd.data()), 3);
  EXPECT_TRUE(ddm_SetItemValue(19, dm, pd.data(), -1, kTypeText, u"Letter"));
  EXPECT_EQ(Text(19, dm, pd.data()), u"Letter");
  EXPECT_FALSE(ddm_SetItemValue(19, dm, pd.data(), -1, kTypeText, std::u16string(40, u'x').c_str()));
  EXPECT_FALSE(ddm_SetItemValue(12, dm, pd.data(), -1, kTypeInt16, nullptr));
}

}  // namespace

namespace {

TEST_F(Defaults, ValueListsOfThePages) {
  Install();
  ASSERT_NE(devm_BuildDefaults(sp.context, dm(), pd.data(), u"X"), 0);
  const VlistUnits mm{0, 0};
  /* Copies: the handler's own range list 1, the model's limit, 1. */
  ValueList *copies = vlist_Build(sp.printer, sp.context, 12, GetModuleHandleW(nullptr), 0, &mm, dm(), pd.data(), nullptr);
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(copies->controlKind, 4);
  ASSERT_EQ(copies->count, 3);
  EXPECT_EQ(copies->entries[0].value, 1);
  EXPECT_EQ(copies->entries[1].value, 999);
  EXPECT_EQ(copies->entries[2].value, 1);
  vlist_Free(copies);
  /* Duplex: the description file's three options with their texts. */
  ValueList *duplex = vlist_Build(sp.printer, sp.context, 16, GetModuleHandleW(nullptr), 0, &mm, dm(), pd.data(), nullptr);
  ASSERT_NE(duplex, nullptr);
  ASSERT_EQ(duplex->count, 3);
  for (INT32 n = 0; n < 3; ++n) {
    EXPECT_EQ(duplex->entries[n].value, n + 1);
    EXPECT_NE(duplex->entries[n].text, nullptr);
  }
  vlist_Free(duplex);
  /* No row, no list. */
  EXPECT_EQ(vlist_Build(sp.printer, sp.context, 304, nullptr, 0, &mm, dm(), pd.data(), nullptr), nullptr);
}

}  // namespace
