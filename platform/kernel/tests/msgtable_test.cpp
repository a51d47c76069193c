// Tests of message tables: the layout the resource compiler writes, the
// lookup FormatMessage makes with FORMAT_MESSAGE_FROM_HMODULE (language
// fallback, explicit languages, missing ids, inserts) and a damaged table
// read without running past its end.  The tables are those of
// tests/modules/msgs.rc.
#include <gtest/gtest.h>

#include <string>

#include "pl/le.h"
#include "pl/msgtable.h"
#include "windows.h"

namespace {

class MessageTables : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = LoadLibraryW(u"plt_msgs.dll");
    ASSERT_NE(h_, nullptr) << GetLastError();
  }
  void TearDown() override {
    SetThreadUILanguage(0);
    FreeLibrary(h_);
  }
  /* FormatMessageW over the module with inserts from args; the text, or
   * "error N". */
  std::u16string Format(DWORD id, DWORD lang, const DWORD_PTR *args = nullptr) {
    WCHAR buf[256];
    DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | (args ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS);
    SetLastError(0);
    DWORD n = FormatMessageW(flags, h_, id, lang, buf, 256, reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(args)));
    if (!n) {
      std::string e = "error " + std::to_string(GetLastError());
      return std::u16string(e.begin(), e.end());
    }
    return std::u16string(buf, n);
  }
  HMODULE h_ = nullptr;
};

TEST_F(MessageTables, CompiledLayoutHasOneBlockPerRunOfIds) {
  HRSRC r = FindResourceExW(h_, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(r, nullptr) << GetLastError();
  const unsigned char *p = static_cast<const unsigned char *>(LockResource(LoadResource(h_, r)));
  DWORD size = SizeofResource(h_, r);
  ASSERT_GE(size, 28u);
  EXPECT_EQ(pl_get32(p), 2u);
  EXPECT_EQ(pl_get32(p + 4), 1u);
  EXPECT_EQ(pl_get32(p + 8), 3u);
  EXPECT_EQ(pl_get32(p + 12), 28u); /* entries follow the two block records */
  EXPECT_EQ(pl_get32(p + 16), 0xC0000064u);
  EXPECT_EQ(pl_get32(p + 20), 0xC0000064u);
  // First entry: length covers header, "First %1.\r\n" and its NUL, 4-aligned.
  const unsigned char *e = p + 28;
  EXPECT_EQ(pl_get16(e), (4u + 2u * 12u + 3u) & ~3u);
  EXPECT_EQ(pl_get16(e + 2), 1u); /* UTF-16 */
  EXPECT_EQ(pl_get16(e + 4), u'F');
  // The second block's offset lands on its entry.
  uint32_t last = pl_get32(p + 24);
  ASSERT_LT(last + 6, size);
  EXPECT_EQ(pl_get16(p + last + 4), u'E');
}

TEST_F(MessageTables, FormatMessageFindsTextsByIdAndLanguage) {
  const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"one"), 42};
  const struct {
    LANGID threadUi; /* SetThreadUILanguage (0: the profile's) */
    DWORD id;
    DWORD lang;
    bool inserts;
    std::u16string want;
  } cases[] = {
      {0, 1, 0, true, u"First one.\r\n"},
      {0, 3, 0, true, u"Third one and 42\r\n"},
      {0, 0xC0000064u, 0, false, u"Event from %1\r\n"},
      {0, 1, 0x411, true, u"最初 one。\r\n"},
      {0x411, 1, 0, true, u"最初 one。\r\n"},
      {0x411, 2, 0, false, u"error 317"},  /* the chosen table lacks it  */
      {0, 2, 0x411, false, u"error 317"},  /* ERROR_MR_MID_NOT_FOUND     */
      {0, 4, 0, false, u"error 317"},
      {0, 0xC0000065u, 0, false, u"error 317"},
      {0, 1, 0x40C, false, u"error 1815"}, /* ERROR_RESOURCE_LANG_NOT_FOUND */
      {0, 1, 0x407, false, u"error 1812"}, /* damaged: ERROR_RESOURCE_DATA_NOT_FOUND */
  };
  for (const auto &c : cases) {
    SetThreadUILanguage(c.threadUi);
    EXPECT_EQ(Format(c.id, c.lang, c.inserts ? args : nullptr), c.want) << c.id << " lang " << c.lang;
  }
  // The A form converts the text to the ANSI code page.
  char buf[64];
  SetThreadUILanguage(0);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, h_, 2, 0, buf, 64, nullptr);
  EXPECT_EQ(std::string(buf, n), "Second\r\n");
}

TEST(MessageTable, ModulesWithoutATable) {
  std::u16string text;
  // The test program has no resources; kernel32 has none either.
  EXPECT_EQ(pl::ModuleMessage(nullptr, 1, 0, &text), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  HMODULE alpha = LoadLibraryW(u"plt_alpha.dll");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(pl::ModuleMessage(alpha, 1, 0, &text), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  FreeLibrary(alpha);
}

}  // namespace
