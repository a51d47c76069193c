// Reading a favorite on the sample printer: its settings as stored, a
// DEVMODE of an older layout upgraded, a favorite of another model taken
// only when it is a preset, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddd_query.h"
#include "defaults.h"
#include "favorite.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "pl/le.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "userstores.h"
#include "util.h"

using namespace pdrv;

namespace {

class FavoriteRead : public ::testing::Test {
 protected:
  void SetUp() override {
    util_InitAllLocks();
    ASSERT_TRUE(printer_.ok()) << printer_.error();
    context_ = dctx_Open(printer_.handle());
    ASSERT_NE(context_, nullptr);
    std::vector<BYTE> pd(kPrinterDataBlockSize, 0);
    ASSERT_NE(devm_BuildDefaults(context_, Dm(current_), pd.data(), printer_.name().c_str()), 0);
    ASSERT_EQ(ddd_ReadHeaderString(&context_->primary, 33, 0, &root_), kDddOk);
  }
  void TearDown() override {
    ddd_MemFree(root_);
    dctx_Close(context_);
    util_DeleteAllLocks();
  }
  static DEVMODEW *Dm(std::vector<BYTE> &b) { return reinterpret_cast<DEVMODEW *>(b.data()); }
  /* Writes favorite n: `block`, its name and flag. */
  void Write(int n, const std::vector<BYTE> &block, DWORD flag) {
    ASSERT_TRUE(store_WriteFavorite(printer_.handle(), root_, n, block.data(), u"Mine", u"A comment", &flag));
  }
  BOOL Read(int n, std::vector<BYTE> &out, DWORD *flag = nullptr) {
    out.assign(kSettingsBlockSize, 0xEE);
    return store_ReadFavorite(printer_.handle(), context_, current_.data(), nullptr, n, out.data(), name_, comment_,
                              32, flag, 8);
  }
  qvtest::SamplePrinter printer_;
  DriverContext *context_ = nullptr;
  WCHAR *root_ = nullptr;
  std::vector<BYTE> current_ = std::vector<BYTE>(kSettingsBlockSize, 0);
  WCHAR name_[32] = {}, comment_[32] = {};
};

TEST_F(FavoriteRead, StoredSettingsAndTexts) {
  std::vector<BYTE> block = current_, out;
  Dm(block)->dmCopies = 3;
  Write(1, block, 5);
  DWORD flag = 0;
  ASSERT_TRUE(Read(1, out, &flag));
  EXPECT_EQ(out, block);
  EXPECT_EQ(std::u16string(name_), u"Mine");
  EXPECT_EQ(std::u16string(comment_), u"A comment");
  EXPECT_EQ(flag, 5u);
  /* Texts only, into a room of 3 units: cut and terminated. */
  WCHAR small[3] = {u'x', u'x', u'x'};
  ASSERT_TRUE(store_ReadFavorite(printer_.handle(), context_, nullptr, nullptr, 1, nullptr, small, nullptr, 3,
                                 nullptr, 8));
  EXPECT_EQ(std::u16string(small), u"Mi");
}

TEST_F(FavoriteRead, OlderLayoutIsUpgraded) {
  std::vector<BYTE> block = current_, out;
  Dm(block)->dmCopies = 4;
  pl_put16(&block[kPublicDevmodeSize], 20490);  // driver version
  pl_put16(&block[kPublicDevmodeSize + 2], 8000);  // layout revision
  Write(2, block, 1);
  ASSERT_TRUE(Read(2, out));
  EXPECT_EQ(Dm(out)->dmCopies, 4);
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize]), pl_get16(&current_[kPublicDevmodeSize]));
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize + 2]), pl_get16(&current_[kPublicDevmodeSize + 2]));
}

TEST_F(FavoriteRead, AnotherModelOnlyAsAPreset) {
  /* The caller's block names another model (settings made before the
   * printer's model changed): the favorite, upgraded for the printer's
   * model, no longer matches it. */
  const std::vector<BYTE> mine = current_;
  std::vector<BYTE> out;
  Write(3, mine, 1);
  WORD type = 0;
  INT32 size = 0;
  const WCHAR *text = nullptr;
  ASSERT_EQ(ddm_GetItem(259, Dm(current_), nullptr, &type, &size, &text), kItemOk);
  ASSERT_GE(size, 12);
  memcpy(const_cast<WCHAR *>(text), u"Other", 12);
  EXPECT_FALSE(Read(3, out));  // a favorite of the user's own
  EXPECT_EQ(out, std::vector<BYTE>(kSettingsBlockSize, 0xEE));  // the caller's block untouched
  Write(3, mine, 0);
  EXPECT_TRUE(Read(3, out));  // a preset: the presets are made again
}

TEST_F(FavoriteRead, Failures) {
  std::vector<BYTE> out(kSettingsBlockSize);
  EXPECT_FALSE(Read(7, out));  // none stored
  Write(1, current_, 0);
  const struct {
    const char *name;
    HANDLE printer;
    DriverContext *context;
    const BYTE *current;
    int n;
    DWORD units;
  } cases[] = {
      {"no printer", nullptr, context_, current_.data(), 1, 32},
      {"no context", printer_.handle(), nullptr, current_.data(), 1, 32},
      {"no current block", printer_.handle(), context_, nullptr, 1, 32},
      {"number 0", printer_.handle(), context_, current_.data(), 0, 32},
      {"texts without room", printer_.handle(), context_, current_.data(), 1, 0},
  };
  for (const auto &k : cases)
    EXPECT_FALSE(store_ReadFavorite(k.printer, k.context, k.current, nullptr, k.n, out.data(), name_, nullptr,
                                    k.units, nullptr, 8))
        << k.name;
}

}  // namespace
