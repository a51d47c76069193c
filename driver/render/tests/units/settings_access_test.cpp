// The rendering library's settings access, linked in: the two fixed
// items without the data-access library, the writes while unbound, the
// printer-form lookups on a sample printer's forms and the text helpers.
#include <gtest/gtest.h>

#include <string>

#include "dmalink.h"
#include "kernel32.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"

namespace {

using namespace pdrv;

TEST(RenderSettings, FixedItemsAnswerWithoutTheDataAccessLibrary) {
  ASSERT_FALSE(dmalink_IsBound());
  std::vector<BYTE> settings(kSettingsBlockSize, 0), printerData(kPrinterDataBlockSize, 0);
  auto *dm = reinterpret_cast<DEVMODEW *>(settings.data());
  struct Row {
    WORD ddmid;
    WORD status, type;
    INT32 size;
    UINT_PTR value;
  } rows[] = {{0x9029, 0, 1, 4, 1}, {0x9031, 0, 3, 2, 4}, {20, 16, 0xEE, -5, 77}, {8, 16, 0xEE, -5, 77}};
  for (const Row &r : rows) {
    WORD type = 0xEE;
    INT32 size = -5;
    UINT_PTR value = 77;
    EXPECT_EQ(dmalink_GetValue(r.ddmid, dm, printerData.data(), &type, &size, &value), r.status) << r.ddmid;
    EXPECT_EQ(type, r.type) << r.ddmid;
    EXPECT_EQ(size, r.size) << r.ddmid;
    EXPECT_EQ(value, r.value) << r.ddmid;
  }
  WORD type;
  INT32 size;
  EXPECT_EQ(dmalink_GetValue(0x9029, dm, printerData.data(), &type, &size, nullptr), 16) << "an output missing";
  EXPECT_EQ(dmalink_GetValue(0x9031, dm, printerData.data(), nullptr, &size, &type), 16);

  EXPECT_EQ(dmalink_SetValueArgs(nullptr, printerData.data(), 12, 2, 2, 3), -1);
  EXPECT_EQ(dmalink_SetValueArgs(dm, printerData.data(), 12, 2, 2, 3), 0) << "unbound: nothing done, 0";
  EXPECT_EQ(dmalink_SetValueTyped(dm, printerData.data(), 12, 2, 3), 16);
  EXPECT_EQ(settings, std::vector<BYTE>(kSettingsBlockSize, 0));
  EXPECT_EQ(dmalink_References(), 0);
}

TEST(RenderSettings, TextAndMemoryHelpers) {
  const std::u16string forty(40, u'x');
  WCHAR out[33];
  for (WCHAR &c : out) c = u'#';
  util_CopyWideTextPadded(out, forty.c_str(), 32);
  EXPECT_EQ(std::u16string(out), std::u16string(31, u'x'));
  EXPECT_EQ(out[32], u'#') << "nothing written beyond the capacity";
  util_CopyWideTextPadded(out, u"ab", 0);
  EXPECT_EQ(out[0], u'x') << "capacity 0 does nothing";
  util_CopyWideTextPadded(out, u"ab", 4);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);

  WCHAR wide[4];
  int written = -1;
  EXPECT_EQ(util_AnsiToWideInto(wide, 6, &written, "abcdef", 6), 6) << "at most capacity / 2 units";
  EXPECT_EQ(written, 6);
  EXPECT_EQ(std::u16string(wide, 3), u"abc");
  WCHAR fixed[4];
  util_AnsiToWideFixed(fixed, "abcdef", 4);
  EXPECT_EQ(std::u16string(fixed), u"abc") << "always terminated";

  auto *block = static_cast<BYTE *>(GlobalAlloc(GPTR, 4));
  memcpy(block, "wxyz", 4);
  auto *grown = static_cast<BYTE *>(util_ReallocGlobal(block, 4, 8));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(grown), 4), "wxyz");
  EXPECT_EQ(grown[7], 0);
  GlobalFree(grown);

  EXPECT_FALSE(util_SetLocalePaperSystem(3));
  EXPECT_TRUE(util_SetLocalePaperSystem(1));
  EXPECT_EQ(util_GetLocalePaperSystem(TRUE), 1);
  EXPECT_TRUE(util_SetLocalePaperSystem(2));
  EXPECT_EQ(util_GetLocalePaperSystem(TRUE), 2);
}

TEST(RenderSettings, PrinterFormsByNameAndPosition) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  HANDLE h = printer.handle();
  // The spooler keeps form names to 31 units, the room behind a copied
  // record; a longer name reported by a spooler is cut to it as well.
  const std::u16string forty = u"A user form of the longest name";
  ASSERT_EQ(forty.size(), 31u);
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  form.pName = const_cast<LPWSTR>(forty.c_str());
  form.Size = SIZEL{100000, 150000};
  form.ImageableArea = RECTL{5049, 5050, 94951, 144950};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();

  DWORD need = 0, count = 0;
  EnumFormsW(h, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buffer(need);
  ASSERT_TRUE(EnumFormsW(h, 1, buffer.data(), need, &need, &count));
  const auto *forms = reinterpret_cast<const FORM_INFO_1W *>(buffer.data());
  DWORD userAt = 0, a4At = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (std::u16string(forms[i].pName) == forty) userAt = i + 1;
    if (std::u16string(forms[i].pName) == u"A4") a4At = i + 1;
  }
  ASSERT_NE(userAt, 0u);
  ASSERT_NE(a4At, 0u);

  FORM_INFO_1W *got = nullptr;
  ASSERT_EQ(fdb_GetFormByIndex(h, userAt, &got), kFormOk);
  EXPECT_EQ(std::u16string(got->pName), forty.substr(0, 31)) << "31 units and a terminator";
  EXPECT_EQ(reinterpret_cast<BYTE *>(got->pName), reinterpret_cast<BYTE *>(got) + sizeof(FORM_INFO_1W));
  GlobalFree(got);
  EXPECT_EQ(fdb_GetFormByIndex(h, count + 1, &got), kFormBeyond);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(fdb_GetFormByIndex(h, 0, &got), kFormNoMemory);
  EXPECT_EQ(fdb_GetFormByIndex(nullptr, 1, &got), kFormNoMemory);

  ASSERT_EQ(fdb_GetForm(h, u"A4", &got), kFormOk);
  EXPECT_EQ(got->Size.cx, 210000);
  GlobalFree(got);
  EXPECT_EQ(fdb_GetForm(h, u"No such form", &got), kFormBeyond) << "the size call failed otherwise";
  EXPECT_EQ(got, nullptr);

  FormGeometry g{};
  ASSERT_EQ(fdb_GetFormSize(h, forty.c_str(), 0, &g), kFormOk);
  const FormGeometry expected{1000, 1500, 50, 51, 950, 1450};  // (value + 50) / 100
  EXPECT_EQ(memcmp(&g, &expected, sizeof g), 0)
      << g.width << " " << g.height << " " << g.left << " " << g.top << " " << g.right << " " << g.bottom;
  EXPECT_EQ(fdb_GetFormSize(h, nullptr, 0, &g), kFormNoMemory) << "index 0";
  EXPECT_EQ(fdb_GetFormSize(h, nullptr, a4At, &g), kFormOk);
  EXPECT_EQ(g.width, 2100);

  EXPECT_EQ(fdb_FindBuiltinForm(h, u"A4"), a4At);
  EXPECT_EQ(fdb_FindBuiltinForm(h, forty.c_str()), 0) << "a user form";
  EXPECT_EQ(fdb_FindBuiltinForm(h, u"No such form"), 0);
}

}  // namespace
