// The driver context on a real printer of the sample model: what it opens
// (pair, Special1, DME), a data file that is not a description file, a
// model without configuration file; the wrappers over the queries and the
// default overrides under the machine's locale and interface language.
#include <gtest/gtest.h>

#include <filesystem>

#include "config.h"
#include "dctx_papers.h"
#include "ddd_query.h"
#include "dme.h"
#include "driver_context.h"
#include "pl/root.h"
#include "sample_printer.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

std::u16string Text(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

/* Opens the context of the sample printer; the fixture must be up. */
struct Opened {
  explicit Opened(HANDLE printer) : c(dctx_Open(printer)) {}
  ~Opened() {
    if (c) dctx_Close(c);
  }
  DriverContext *c;
};

class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    util_InitAllLocks();
    before = ddd_LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(ddd_LiveBlocks(), before);  // nothing stays allocated
    util_DeleteAllLocks();
  }
  long before = 0;
};

TEST_F(Context, OpensThePrintersPairWithItsCustomisation) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  {
    Opened o(printer.handle());
    ASSERT_NE(o.c, nullptr);
    EXPECT_TRUE(o.c->primary.isLoaded);
    EXPECT_TRUE(o.c->chained.isLoaded);
    EXPECT_EQ(o.c->printer, printer.handle());
    int error = -1;
    WCHAR *model = dctx_GetModelName(o.c, &error);
    EXPECT_EQ(Text(model), qvsample::kModelName);
    EXPECT_EQ(error, kDctxNone);
    ddd_MemFree(model);
    WCHAR *config = dctx_GetModelConfigPath(o.c);
    EXPECT_EQ(Text(config), qvtest::VersionFolder() + u"\\QV4200X.cfg");
    GlobalFree(config);

    // Special1 of the model's section: the default line, the enforced
    // one, the switch that is on.
    const auto *special = static_cast<const SpecialSettings *>(o.c->special);
    ASSERT_NE(special, nullptr);
    INT32 value = 0;
    WORD flags = 0;
    ASSERT_TRUE(cfg_FindItemEntry(special, 5153, &value, &flags));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(flags, kSpecialDefault | kSpecialShow);
    ASSERT_TRUE(cfg_FindItemEntry(special, 4099, &value, &flags));
    EXPECT_EQ(flags, kSpecialEnforced);
    EXPECT_TRUE(cfg_FindSwitchEntry(special, 5153, &value, &flags));
    EXPECT_FALSE(cfg_FindSwitchEntry(special, 334, &value, &flags));  // SECURE_PRINT=off
    WCHAR *comment = cfg_GetCommentText(qvsample::kModelName, (qvtest::VersionFolder() + u"\\QV4200X.cfg").c_str());
    EXPECT_EQ(Text(comment), u"QV-4200 Office/Duo: office customisation");
    GlobalFree(comment);

    // The DME section 1.
    const auto *dme = static_cast<const DmeDefaults *>(o.c->dme);
    ASSERT_NE(dme, nullptr);
    EXPECT_TRUE(dme_IsPresent(dme));
    EXPECT_TRUE(dme_GetFormDbMode(dme));
  }
  // Strings the pair refers to come from its resource modules.
  {
    Opened o(printer.handle());
    ASSERT_NE(o.c, nullptr);
    DddNode *n = nullptr;
    ASSERT_EQ(ddd_FindNode(1, &o.c->primary, &o.c->chained, 19, 2, 0, &n), 0);
    EXPECT_EQ(Text(n->text), u"Finisher Unit");
    EXPECT_EQ(Text(n->text2), u"Stapling");
    ddd_FreeNode(&n);
  }
}

TEST_F(Context, NoContextForADataFileThatIsNoDescription) {
  std::string error;
  ASSERT_TRUE(qvtest::InstallSampleDriver(&error)) << error;
  ASSERT_TRUE(qvtest::AddDriver(u"Not a Model", u"QV4200X.cfg")) << GetLastError();
  HANDLE h = qvtest::AddSamplePrinter(u"Other", u"Not a Model");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dctx_Open(h), nullptr);
  EXPECT_EQ(dctx_Open(nullptr), nullptr);
  ClosePrinter(h);
}

TEST_F(Context, AModelWithoutConfigurationFileOpensWithoutCustomisation) {
  std::string error;
  ASSERT_TRUE(qvtest::InstallSampleDriver(&error, nullptr, u"QV4200X.cfg")) << error;
  HANDLE h = qvtest::AddSamplePrinter(u"Plain");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(qvtest::UseDriverModule());
  {
    Opened o(h);
    ASSERT_NE(o.c, nullptr);
    EXPECT_EQ(o.c->special, nullptr);
    EXPECT_EQ(o.c->dme, nullptr);
    EXPECT_TRUE(o.c->chained.isLoaded);
  }
  ClosePrinter(h);
}

TEST_F(Context, OptionAndPaperWrappers) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  Opened o(printer.handle());
  ASSERT_NE(o.c, nullptr);
  int error = -1;
  SHORT a, b, x, y;
  // The user size's two pairs; the default paper and its name.
  WORD code = 256;
  ASSERT_TRUE(dctx_GetPaperSizeOfValue(o.c, 8, &code, &a, &b, &x, &y, &error));
  EXPECT_EQ(a, 900);
  EXPECT_EQ(y, 4318);
  code = 4711;
  EXPECT_FALSE(dctx_GetPaperSizeOfValue(o.c, 8, &code, &a, &b, &x, &y, &error));
  EXPECT_EQ(error, kDctxNotFound);
  EXPECT_TRUE(dctx_HasValue(o.c, 13, &(code = 411)));
  EXPECT_FALSE(dctx_HasValue(o.c, 13, &(code = 412)));
  DddOptionInfo *option = nullptr;
  ASSERT_EQ(dctx_GetItemOption(o.c, 14, 2, &option, &error), 1);
  const void *value;
  const WCHAR *text;
  WORD type;
  dctx_GetOptionFields(option, &value, &text, &type, nullptr);
  EXPECT_EQ(Text(text), u"1200 x 600 dpi");
  EXPECT_EQ(type, 5);
  dctx_FreeOption(option);
  EXPECT_EQ(dctx_GetItemOption(o.c, 14, 9, &option, &error), 0);
}

TEST(ContextSizes, Match) {
  const struct {
    int a, b, c, d;
    BOOL match;
  } cases[] = {{2100, 2970, 2970, 2100, TRUE}, {2100, 2970, 2115, 2970, FALSE}, {2100, 2970, 2110, 2960, TRUE},
               {2970, 2100, 2100, 2970, TRUE}, {2100, 2100, 2100, 2111, FALSE}};
  for (const auto &c : cases) EXPECT_EQ(dctx_SizesMatch(c.a, c.b, c.c, c.d), c.match) << c.a << " " << c.c;
}

/* The overrides of item defaults follow the machine: user locale (country
 * 1 inch paper, 81 metric: the layer knows the locales 1033 and 1041) and
 * the resource file's interface language. */
struct OverrideCase {
  const char *userLang;  /* Locale/UserLangID of the profile  */
  bool japaneseUi;       /* resource file with language 1041  */
  DWORD paper, toner;    /* defaults of items 8 and 1804      */
};

class Overrides : public Context, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(Overrides, DefaultsFollowTheMachine) {
  const OverrideCase &c = GetParam();
  ASSERT_TRUE(pl::SetProfileValue("Locale", "UserLangID", c.userLang));
  std::string error;
  qvtest::DriverOverride ja{u"pdrvres.vrs", qvtest::BinFolder() + "/pdrvres_ja.so"};
  ASSERT_TRUE(qvtest::InstallSampleDriver(&error, c.japaneseUi ? &ja : nullptr)) << error;
  HANDLE h = qvtest::AddSamplePrinter(u"Overrides");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(qvtest::UseDriverModule());
  {
    Opened o(h);
    ASSERT_NE(o.c, nullptr);
    DWORD v = 0;
    WORD type = 0;
    int err = 0;
    ASSERT_TRUE(dctx_GetItemDefault(o.c, 8, &v, &type, &err));
    EXPECT_EQ(v, c.paper);
    ASSERT_TRUE(dctx_GetItemDefault(o.c, 1804, &v, &type, &err));
    EXPECT_EQ(v, c.toner);
    WORD w = 0, l = 0;
    ASSERT_TRUE(dctx_GetDefaultPaperSize(o.c, 8, &w, &l, &err));
    EXPECT_EQ(w, c.paper == 1 ? 2159 : 2100);
    WCHAR *name = dctx_GetDefaultLinkedText(o.c, 8, &err);
    EXPECT_EQ(Text(name), c.paper == 1 ? u"Letter" : u"A4");
    ddd_MemFree(name);
  }
  ClosePrinter(h);
}

INSTANTIATE_TEST_SUITE_P(Machines, Overrides,
                         ::testing::Values(OverrideCase{"1033", false, 1, 1}, OverrideCase{"1041", false, 9, 1},
                                           OverrideCase{"1041", true, 9, 0}, OverrideCase{"1033", true, 1, 0}));

}  // namespace
