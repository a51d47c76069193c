// The entry points' answers to what others hand them, within their
// bounds: the companion's account answer parsed inside its buffer (the
// buffer's end ends the last string, the password obscured when the model
// asks), the helper's arguments quoted by Windows' rules, and a
// document-properties output block smaller than the driver's DEVMODE
// given the public part only.
#include "datahelp.h"
#include "docevent.h"
#include "docevent_fixture.h"
#include "entry_items.h"
#include "printer_cache.h"
#include "queries.h"
#include "settings_blocks.h"

namespace doctest {
namespace {

std::u16string TextOf(WORD item, const std::vector<BYTE> &pd) {
  DWORD units = 0;
  const WCHAR *t = pdrv::entry::Text(item, nullptr, pd.data(), &units);
  return t ? std::u16string(t, units) : u"(none)";
}

TEST(AccountAnswer, ParsedWithinItsBufferIntoTheThreeItems) {
  const struct {
    const char *what;
    std::string answer; /* the buffer's bytes             */
    DWORD bytes;        /* the size handed over           */
    int result;
    std::u16string user, account, password; /* 5174, 5176, 5175 */
  } cases[] = {
      {"three strings", std::string("user=alice\0acct=42\0pass=abc\0", 28), 28, 1, u"alice", u"42", u"abc"},
      {"the buffer's end ends the last string", std::string("u=al\0a=42\0p=abcXYZ", 18), 15, 1, u"al", u"42",
       u"abc"},
      {"an empty value", std::string("u=\0a=42\0p=abc\0", 14), 14, 1, u"", u"42", u"abc"},
      {"an entry without a name", std::string("alice\0a=42\0p=abc\0", 17), 17, -1, u"", u"42", u"abc"},
      {"two strings only", std::string("u=al\0a=42\0", 10), 10, -1, u"al", u"42", u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
    EXPECT_EQ(pdrv::ddi_ApplyAccountAnswer(reinterpret_cast<const BYTE *>(c.answer.data()), c.bytes, nullptr,
                                           pd.data()),
              c.result);
    EXPECT_EQ(TextOf(5174, pd), c.user);
    EXPECT_EQ(TextOf(5176, pd), c.account);
    EXPECT_EQ(TextOf(5175, pd), c.password);
  }
  /* with device feature 0x40000000 the password is kept obscured */
  std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
  const DWORD features[3] = {0x40000000, 0, 0};
  const std::string answer("u=al\0a=42\0p=abc\0", 16);
  ASSERT_EQ(pdrv::ddi_ApplyAccountAnswer(reinterpret_cast<const BYTE *>(answer.data()), 16, features, pd.data()), 1);
  const std::u16string stored = TextOf(5175, pd);
  EXPECT_NE(stored, u"abc");
  WCHAR *plain = nullptr;
  ASSERT_TRUE(pdrv::util_ObscureText(2, stored.c_str(), &plain));
  EXPECT_EQ(std::u16string(plain), u"abc");
  GlobalFree(plain);
}

TEST(HelperArguments, QuotedByWindowsRulesOnlyWhenNeeded) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"QVSample", u"QVSample"},
      {u"QV Sample", u"\"QV Sample\""},
      {u"tab\there", u"\"tab\there\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\Program Files\\QV\\", u"\"C:\\Program Files\\QV\\\\\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
      {u"", u"\"\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(pdrv::ddi_QuoteArgument(c.in), c.out);
}

class SmallOutput : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
    pdrv::pcache_Flush();
  }
  void TearDown() override {
    pdrv::pcache_Flush();
    DocEvents::TearDown();
  }
};

TEST_F(SmallOutput, AGlobalBlockUnderTheDriversSizeGetsThePublicPart) {
  /* the printer's settings keep outputs to their GlobalAlloc size (item 1341) */
  std::shared_ptr<pdrv::PreparedPrinter> kept = pdrv::pcache_Acquire(printer_);
  ASSERT_TRUE(kept->loaded);
  ASSERT_TRUE(pdrv::entry::SetNum(1341, kept->settings.data(), kept->printerData.data(), 1));
  const struct {
    SIZE_T block; /* the output's GlobalAlloc size */
    DWORD written;
  } cases[] = {{1000, 220}, {1575, 220}, {1576, 1576}, {4000, 1576}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.block);
    auto *out = static_cast<BYTE *>(GlobalAlloc(GPTR, c.block));
    ASSERT_NE(out, nullptr);
    memset(out, 0xEE, c.block);
    std::vector<BYTE> unused(1576);
    DOCUMENTPROPERTYHEADER h = Header(&unused, DM_COPY);
    h.pdmOut = reinterpret_cast<DEVMODEW *>(out);
    EXPECT_EQ(pdrv::ddi_QueryDocumentProperties(&h), 1);
    const auto *dm = reinterpret_cast<const DEVMODEW *>(out);
    EXPECT_EQ(dm->dmSize, 220);
    EXPECT_EQ(dm->dmDriverExtra, c.written == 220 ? 0 : 1356);
    if (c.block > c.written) {
      EXPECT_EQ(out[c.written], 0xEE) << "nothing past what was given";
    }
    GlobalFree(out);
  }
}

}  // namespace
}  // namespace doctest
