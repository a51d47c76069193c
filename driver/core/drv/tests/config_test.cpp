// Configuration files: the reading primitives, the model section and its
// fallback, the Special1 cases (enforced over default, value maps,
// switches over item rows, display flags alone, cut values) and the
// model configuration path.
#include <vector>

#include "config.h"
#include "fixture.h"
#include "pl/le.h"

using namespace pdrv;

namespace {

const WCHAR kCfg[] = u"C:\\Drivers\\model.cfg";

class ConfigTest : public DriverDirTest {
 protected:
  void Model(const std::string &text) { WriteRootFile("drives/c/Drivers/model.cfg", text); }
  INT32 Item(WORD ddmid) {
    WORD type = 0;
    INT32 size = 0;
    BYTE v[8] = {};
    EXPECT_EQ(dma_GetValue(ddmid, Dm(), pd_.data(), &type, &size, v, nullptr), kItemOk) << ddmid;
    return size == 1 ? v[0] : size == 2 ? INT32(pl_get16(v)) : INT32(pl_get32(v));
  }
  DEVMODEW *Dm() { return reinterpret_cast<DEVMODEW *>(dm_.data()); }
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeWithTrailerSize, 0);
  std::vector<BYTE> pd_ = std::vector<BYTE>(kPrinterDataBlockSize, 0);
};

struct Freer {
  SpecialSettings *s;
  ~Freer() { cfg_FreeSpecialSettings(s); }
};

}  // namespace

TEST_F(ConfigTest, SectionOfTheModelElseDefault) {
  Model("[M_1_X_Y]\r\nCOMMENT=first\r\n[default]\r\nCOMMENT=fallback\r\n");
  WCHAR *c = cfg_GetCommentText(u"M-1 X/Y", kCfg);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::u16string(c), u"first");
  GlobalFree(c);
  c = cfg_GetCommentText(u"Other", kCfg);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::u16string(c), u"fallback");
  GlobalFree(c);
  EXPECT_EQ(cfg_GetCommentText(u"Other", u"C:\\Drivers\\missing.cfg"), nullptr);
}

TEST_F(ConfigTest, EnforcedWinsOverDefaultAndDisplayAddsFlags) {
  Model("[default]\r\nColorMode.default=color\r\nColorMode.enforced=gray\r\nstaple.display=hide\r\n"
        "banner.default=bogus\r\nbanner.display=2\r\npunch.display=7\r\n");
  Freer f{cfg_ReadSpecialSection(kCfg, u"Any")};
  ASSERT_NE(f.s, nullptr);
  INT32 v = -1;
  WORD flags = 0;
  ASSERT_TRUE(cfg_FindItemEntry(f.s, 270, &v, &flags));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(flags, kSpecialEnforced);
  ASSERT_TRUE(cfg_FindItemEntry(f.s, 320, &v, &flags));
  EXPECT_EQ(flags, kSpecialHide);
  ASSERT_TRUE(cfg_FindItemEntry(f.s, 332, &v, &flags));  // an unknown word counts as 0
  EXPECT_EQ(v, 0);
  EXPECT_EQ(flags, kSpecialDefault | kSpecialShow);
  EXPECT_FALSE(cfg_FindItemEntry(f.s, 341, &v, &flags));  // display 7 is no flag
  // Rows are in the reverse of the key table's order.
  ASSERT_EQ(f.s->itemCount, 3);
  EXPECT_EQ(f.s->items[0].ddmid, 320);
  EXPECT_EQ(f.s->items[2].ddmid, 270);
}

TEST_F(ConfigTest, ApplyingMapsValues) {
  const struct {
    const char *line;
    WORD ddmid;
    INT32 want;  // -1: nothing written
  } cases[] = {
      {"duplex.default=1", 16, 2},   {"duplex.default=5", 16, -1}, {"staple.enforced=9", 320, 10},
      {"staple.enforced=10", 320, 9}, {"font_subst.default=0", 292, 2}, {"ColorMode.display=hide", 270, -1},
      {"JobType.enforced=secure_print", 334, 1},
  };
  for (const auto &c : cases) {
    Model(std::string("[default]\r\n") + c.line + "\r\n");
    std::fill(dm_.begin(), dm_.end(), 0);
    Freer f{cfg_ReadSpecialSection(kCfg, u"M")};
    ASSERT_NE(f.s, nullptr) << c.line;
    const INT32 before = Item(c.ddmid);
    EXPECT_EQ(cfg_ApplySpecialSettings(f.s, Dm(), pd_.data(), 0), c.want < 0 ? 0 : 1) << c.line;
    EXPECT_EQ(Item(c.ddmid), c.want < 0 ? before : c.want) << c.line;
  }
}

TEST_F(ConfigTest, SwitchesWinOverItemRowsAndModeOneTakesEnforcedOnly) {
  Model("[default]\r\nJobType.default=0\r\nSECURE_PRINT=on\r\nduplex.default=2\r\n");
  Freer f{cfg_ReadSpecialSection(kCfg, u"M")};
  ASSERT_NE(f.s, nullptr);
  EXPECT_EQ(cfg_ApplySpecialSettings(f.s, Dm(), pd_.data(), 1), 2);  // the switch's two items
  EXPECT_EQ(Item(334), 1);
  EXPECT_EQ(Item(4099), 1);
  EXPECT_EQ(Item(16), 0);
  EXPECT_EQ(cfg_ApplySpecialSettings(f.s, Dm(), pd_.data(), 0), 4);
  EXPECT_EQ(Item(334), 1);
  EXPECT_EQ(Item(16), 3);
  EXPECT_TRUE(cfg_IsSpecialEnforced(334, f.s));
  EXPECT_EQ(cfg_GetSpecialFlags(334, f.s), 0x0A);
  // Without a PrinterDataBlock its item is skipped and the rest applied.
  std::fill(dm_.begin(), dm_.end(), 0);
  EXPECT_EQ(cfg_ApplySpecialSettings(f.s, Dm(), nullptr, 0), 3);  // 16, 334 twice; not 4099
  EXPECT_EQ(Item(334), 1);
}

TEST_F(ConfigTest, KeyLookupLimits) {
  const WCHAR section[] = u"ColorMode.default=0123456789012345678901234567890123456789\0"
                          u"Key=\0"
                          u"key=second\0";
  WCHAR value[33];
  ASSERT_TRUE(cfg_FindKeyInSection(section, u"colormode.default=", value));
  EXPECT_EQ(std::u16string(value), u"0123456789012345678901234567890");  // cut to 31
  ASSERT_TRUE(cfg_FindKeyInSection(section, u"KEY=", value));  // "Key=" alone is not longer
  EXPECT_EQ(std::u16string(value), u"second");
  EXPECT_FALSE(cfg_FindKeyInSection(section, std::u16string(47, u'k').c_str(), value));
  WCHAR *out = nullptr;
  EXPECT_EQ(cfg_FindNthKey(1, TRUE, section, u"key=", &out), 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out), u"second");
  EXPECT_EQ(cfg_FindNthKey(1, FALSE, section, u"key=", &out), 0);  // *out not null
  GlobalFree(out);
  INT32 v = 0;
  EXPECT_TRUE(cfg_ParseValueWord(u"FinisherA", &v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(cfg_ParseValueWord(u"12abc", &v));
  EXPECT_EQ(v, 12);
  EXPECT_FALSE(cfg_ParseValueWord(u"x1", &v));
}

TEST_F(ConfigTest, ModelConfigPath) {
  const struct {
    const WCHAR *name, *want;
  } cases[] = {{u"QV100.DDD", u"C:\\Drivers\\QV100.cfg"}, {u"a.b.ddd", u"C:\\Drivers\\a.b.cfg"},
               {u"QV100", u"C:\\Drivers\\QV100.cfg"}};
  for (const auto &c : cases) {
    WCHAR *p = cfg_BuildModelConfigPath(u"C:\\Drivers\\", c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), c.want);
    GlobalFree(p);
  }
  EXPECT_EQ(cfg_BuildModelConfigPath(u"C:\\Drivers\\", std::u16string(260, u'a').c_str()), nullptr);
}

TEST_F(ConfigTest, LoadingAModelConfigurationRereadsTheTrace) {
  WriteConfig("[LOG]\r\nLog=0\r\n");
  EXPECT_FALSE(log_IsEnabled());
  WriteConfig("[LOG]\r\nLog=0x80000001\r\n");
  EXPECT_FALSE(log_IsEnabled());
  Model("[default]\r\nduplex.default=1\r\n");
  Freer f{cfg_LoadSpecialSettings(u"M", kCfg)};
  EXPECT_NE(f.s, nullptr);
  EXPECT_TRUE(log_IsEnabled());
}
