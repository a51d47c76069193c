// The paper table over the spooler's forms, for a printer of the sample
// model with its model configuration.
#include <gtest/gtest.h>

#include "devm_fixture.h"
#include "item_access.h"
#include "paper_table.h"

using namespace pdrv;
using namespace devmtest;

namespace {

// One of the two switches the paper table needs; the other is item 5201, set by SetTableItem.
// Tests that load a table pass this text to Install.
constexpr char kFormDbOn[] = "[DME,1]\r\nformdb.mode=1\r\n";

/* The sample with table room `capacity` and, for paper 262, printable
 * limits that make its extents 108.4 x 108.4 mm to 297 x 431.8 mm. */
dddb::Model Variant(uint32_t capacity) {
  // The limits are printable sizes in tenths of a millimetre, and the 4.2 mm margin on both sides
  // adds 84: 1000 + 84 = 1084 at the low end, 2886 + 84 = 2970 and 4234 + 84 = 4318 at the high
  // end.
  dddb::Model m = qvsample::SampleModel();
  m.Num(41, capacity);
  for (dddb::Node &n : m.nodes)
    if (n.kind == 17 && n.id == 210) n.body = dddb::LimitsBody(1000, 1000, 2886, 4234).bytes();
  return m;
}

struct Table : ::testing::Test {
  SamplePrinter p;
  PrinterDataBlock pd{};
  void SetTableItem(DWORD on) { ASSERT_EQ(ddm_SetItem(5201, nullptr, pd.bytes, 1, 4, &on), 0u); }
  // Paper id the loaded table gives for a name. A failed lookup of whatever kind reads as 0, so a
  // 0 does not tell a missing name from a missing table.
  WORD Id(const WCHAR *name) {
    WORD id = 0;
    return fdb_Lookup(p.context, kPaperName, name, kPaperId, &id) == kFdbOk ? id : 0;
  }
};

}  // namespace

// Each switch is turned off in turn with the other on. A table that is switched off is no error:
// the load still answers kFdbOk, and only the later queries report kFdbNoTable.
TEST_F(Table, OffByFormDbModeOrItem) {
  p.Install(Variant(20), kFormDbOn);
  auto expectNoTable = [&] {
    EXPECT_EQ(fdb_Load(p.printer, p.context, pd.bytes), kFdbOk);
    EXPECT_FALSE(fdb_IsLoaded(p.context));
    WORD v = 0, key = 9;
    EXPECT_EQ(fdb_GetCount(p.context, &v, kCountAll), kFdbNoTable);
    EXPECT_EQ(fdb_Lookup(p.context, kPaperId, &key, kPaperId, &v), kFdbNoTable);
  };
  SetTableItem(0);
  expectNoTable();
  // formdb mode 0 with the item set.
  dme_Free((DmeDefaults *)p.context->dme);
  // The old rules are freed first because the context's pointer is overwritten just below.
  WriteText(u"C:\\drv\\off.cfg", "[DME,1]\r\nformdb.mode=0\r\n");
  p.context->dme = dme_Load(u"C:\\drv\\off.cfg", 1);
  SetTableItem(1);
  expectNoTable();
  EXPECT_EQ(fdb_Load(nullptr, p.context, pd.bytes), kFdbFailed);
  EXPECT_EQ(fdb_Load(p.printer, nullptr, pd.bytes), kFdbNoContext);
}

TEST_F(Table, DddPapersThenFormsWithinLimits) {
  // Room for 100 entries keeps the capacity from cutting the list, so only the limits and the
  // names decide which forms get in.
  p.Install(Variant(100), kFormDbOn);
  SetTableItem(1);
  // Without a form named like paper 262 the load fails and leaves no table.
  EXPECT_EQ(fdb_Load(p.printer, p.context, pd.bytes), kFdbFailed);
  EXPECT_FALSE(fdb_IsLoaded(p.context));

  // Must be the first form added: it then gets number 42, which the row for paper 262 expects.
  // Form sizes are in thousandths of a millimetre, table sizes in tenths.
  AddUserForm(p.printer, u"User Paper 1", 210000, 297000);
  AddUserForm(p.printer, u"Inside", 120000, 150000);
  AddUserForm(p.printer, u"Outside", 100000, 150000); // narrower than 108.4 mm
  ASSERT_EQ(fdb_Load(p.printer, p.context, pd.bytes), kFdbOk);
  ASSERT_TRUE(fdb_IsLoaded(p.context));

  WORD n = 0;
  ASSERT_EQ(fdb_GetCount(p.context, &n, kCountDdd), kFdbOk);
  EXPECT_EQ(n, 12);
  // Entries in node order: A4 is its built-in form, 262 the user form of
  // its name, 256 the user size with form number 0.
  struct Row {
    int index;
    WORD paperId, form;
    const WCHAR *name;
  } rows[] = {{0, 9, 9, u"A4"}, {1, 1, 1, u"Letter"}, {10, 262, 42, u"User Paper 1"}, {11, 256, 0, u"User Size"}};
  for (const Row &r : rows) {
    WORD id = 0, form = 0;
    const WCHAR *name = nullptr;
    ASSERT_EQ(fdb_GetEntry(p.context, r.index, kPaperId, &id), kFdbOk);
    ASSERT_EQ(fdb_GetEntry(p.context, r.index, kFormNumber, &form), kFdbOk);
    ASSERT_EQ(fdb_GetEntry(p.context, r.index, kPaperName, &name), kFdbOk);
    EXPECT_EQ(id, r.paperId);
    EXPECT_EQ(form, r.form);
    EXPECT_EQ(std::u16string(name), r.name);
  }
  // Forms are appended in list order from 512 when they fit the limits
  // and no description-file paper has their name.
  std::vector<Form> forms = Forms(p.printer);
  // Recomputes the expected table from the spooler's list, independently of the loader.
  WORD expect = kFirstFormPaperId;
  WORD appended = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    const Form &f = forms[i];
    // Both bounds are inclusive and are the extents of paper 262 in form units, for example 1084
    // tenths = 108400.
    const bool fits = f.width >= 108400 && f.width <= 297000 && f.length >= 108400 && f.length <= 431800;
    // Form numbers count from 1 while i counts from 0, hence i + 1. The numbers listed are the
    // forms whose names the model's own papers already use.
    const bool named = i + 1 == 1 || i + 1 == 9 || i + 1 == 8 || i + 1 == 11 || i + 1 == 13 || i + 1 == 5 ||
                       i + 1 == 7 || i + 1 == 12 || i + 1 == 27 || i + 1 == 28 || f.name == u"User Paper 1";
    // A skipped form uses up no id, so the ids of appended forms run on without gaps.
    if (!fits || named) continue;
    EXPECT_EQ(Id(f.name.c_str()), expect) << std::string(f.name.begin(), f.name.end());
    ++expect;
    ++appended;
  }
  ASSERT_EQ(fdb_GetCount(p.context, &n, kCountForms), kFdbOk);
  EXPECT_EQ(n, appended);
  EXPECT_EQ(Id(u"Outside"), 0);
  EXPECT_NE(Id(u"Inside"), 0);
  EXPECT_EQ(Id(u"a4"), 0);  // names compare code unit by code unit
  ASSERT_EQ(fdb_GetCount(p.context, &n, kCountNoUserSize), kFdbOk);
  EXPECT_EQ(n, 12 + appended - 1);

  // Geometry of the user size: the default paper (A4) with the 4.2 mm margins.
  LONG size[2], printable[2], a[2], b[2];
  // Printable size is the paper less both margins: 2100 - 84 = 2016 and 2970 - 84 = 2886.
  ASSERT_EQ(fdb_GetPaperGeometry(p.context, 256, size, printable, a, b), kFdbOk);
  EXPECT_EQ(size[0], 2100);
  EXPECT_EQ(size[1], 2970);
  EXPECT_EQ(printable[0], 2016);
  EXPECT_EQ(printable[1], 2886);
  EXPECT_EQ(a[0], 42);
  EXPECT_EQ(a[1], 42);
  EXPECT_EQ(b[0], 42);
  EXPECT_EQ(b[1], 42);
  EXPECT_EQ(fdb_GetPaperGeometry(p.context, 4242, size, printable, a, b), kFdbNotFound);
  UINT64 packed = 0;
  WORD key = 1;
  ASSERT_EQ(fdb_Lookup(p.context, kPaperId, &key, kPaperSize, &packed), kFdbOk);
  // A packed size holds the length in the high 32 bits and the width in the low 32 bits; Letter is
  // 2159 x 2794.
  EXPECT_EQ(packed, (UINT64(2794) << 32) | 2159);
  // An unknown column (7) is kFdbFailed, whereas a valid query without a match is kFdbNotFound.
  EXPECT_EQ(fdb_Lookup(p.context, 7, &key, kPaperId, &n), kFdbFailed);
  // Indexes start at 0, so 12 + appended is the first one past the end.
  EXPECT_EQ(fdb_GetEntry(p.context, 12 + appended, kPaperId, &n), kFdbNotFound);

  // Lists with and without the user size.
  void *buffer = nullptr, *user = nullptr;
  DWORD bytes = 0;
  // With the flag at 1 the user size stays in the list and `user` points into the buffer, at entry
  // 11 or byte 22. Only the buffer is freed, and `user` is dangling afterwards.
  ASSERT_EQ(fdb_GetList(p.context, kPaperId, &buffer, &bytes, 1, &user), kFdbOk);
  EXPECT_EQ(bytes, (12u + appended) * 2);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(*(WORD *)user, 256);
  EXPECT_EQ((BYTE *)user - (BYTE *)buffer, 11 * 2);
  GlobalFree(buffer);
  // With the flag at 0 the user size is left out, giving 11 + appended entries of 8 bytes. `user`
  // still holds the old pointer here, so the null check below proves that the call resets it.
  ASSERT_EQ(fdb_GetList(p.context, kPaperSize, &buffer, &bytes, 0, &user), kFdbOk);
  EXPECT_EQ(bytes, (11u + appended) * 8);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(((INT32 *)buffer)[0], 2100);
  EXPECT_EQ(((INT32 *)buffer)[1], 2970);
  GlobalFree(buffer);
  EXPECT_EQ(fdb_Free(p.context), kFdbOk);
  EXPECT_FALSE(fdb_IsLoaded(p.context));
}

TEST_F(Table, RoomForOnlyTwoForms) {
  // Twelve model papers leave two places. The first two forms that qualify take 512 and 513, and
  // the rest are dropped without failing the load.
  p.Install(Variant(14), kFormDbOn);
  SetTableItem(1);
  // Needed for the load to succeed at all, since paper 262 must find a form of its name.
  AddUserForm(p.printer, u"User Paper 1", 210000, 297000);
  ASSERT_EQ(fdb_Load(p.printer, p.context, pd.bytes), kFdbOk);
  EXPECT_EQ(Id(u"Letter Small"), 512);
  EXPECT_EQ(Id(u"Tabloid"), 513);
  WORD n = 0;
  ASSERT_EQ(fdb_GetCount(p.context, &n, kCountAll), kFdbOk);
  EXPECT_EQ(n, 14);
  fdb_Free(p.context);

  // A table with less room than the model has papers is not built.
  dddb::Built small = dddb::Build(Variant(5));
  ASSERT_TRUE(small.error.empty());
  WriteBytes(u"C:\\small\\QV4200.DDD", small.primary.data(), small.primary.size());
  WriteBytes(u"C:\\small\\QV4200X.DDD", small.chained.data(), small.chained.size());
  DriverContext *c = dctx_OpenFile(u"C:\\small\\QV4200.DDD", p.printer);
  ASSERT_NE(c, nullptr);
  // Borrows the rules of the fixture's context so that the load gets past the mode switch and
  // fails on the room alone: 5 places for 12 papers.
  c->dme = p.context->dme;
  EXPECT_EQ(fdb_Load(p.printer, c, pd.bytes), kFdbFailed);
  EXPECT_FALSE(fdb_IsLoaded(c));
  // The rules still belong to the fixture's context, so the pointer is cleared before this context
  // is closed.
  c->dme = nullptr;
  dctx_Close(c);
}

TEST_F(Table, FormHelpers) {
  p.Install();
  AddUserForm(p.printer, u"Mine", 100000, 100000);
  // Form numbers start at 1 and the new form is last in the list, so the list's size is its
  // number.
  const WORD mine = WORD(Forms(p.printer).size());
  EXPECT_TRUE(fdb_IsBuiltinForm(p.printer, 9));
  EXPECT_FALSE(fdb_IsBuiltinForm(p.printer, mine));
  EXPECT_FALSE(fdb_IsBuiltinForm(p.printer, 0));
  WCHAR *name = nullptr;
  ASSERT_EQ(fdb_CopyFormName(p.printer, 9, &name), kFormOk);
  EXPECT_EQ(std::u16string(name), u"A4");
  GlobalFree(name);
  EXPECT_EQ(fdb_CopyFormName(p.printer, WORD(mine + 1), &name), kFormBeyond);
  EXPECT_EQ(fdb_CopyFormName((HANDLE)0x1234, 1, &name), kFormNone);
  EXPECT_EQ(fdb_CopyFormName(p.printer, 1, nullptr), kFormNoMemory);
  EXPECT_TRUE(fdb_IsDddPaperOf(p.context, 28));
  EXPECT_FALSE(fdb_IsDddPaperOf(p.context, 2));
  WORD id = 0;
  // No table is loaded in this test; the mapping works from the form and the model's papers.
  EXPECT_EQ(fdb_FormToPaperIdOf(p.printer, p.context, 9, &id), kFormOk);
  EXPECT_EQ(id, 9);
  EXPECT_NE(fdb_FormToPaperIdOf(p.printer, p.context, mine, &id), kFormOk);
}

// User-defined paper slots: the DDMIDs and the default name, cut to the
// caller's room.
TEST(CustomPaperSlot, IdsAndNames) {
  struct Case {
    WORD paper;
    BOOL found;
    // The three ids of a slot lie 20 apart: slot 5 has 5889 + 5 = 5894, then 5914 and 5934.
    WORD w, l, n;
  } cases[] = {{287, TRUE, 5894, 5914, 5934}, {262, TRUE, 5889, 5909, 5929}, {301, TRUE, 5908, 5928, 5948},
               {267, FALSE, 0, 0, 0},         {256, FALSE, 0, 0, 0}};
  for (const Case &c : cases) {
    WORD w = 0, l = 0, n = 0;
    WCHAR name[15] = {};
    EXPECT_EQ(devm_FindCustomPaperSlot(&c.paper, 3, &w, &l, &n, name, 15), c.found) << c.paper;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(n, c.n);
  }
  const WORD paper = 301;  // slot 19: number 20
  WCHAR name[15];
  ASSERT_TRUE(devm_FindCustomPaperSlot(&paper, 3, nullptr, nullptr, nullptr, name, 15));
  EXPECT_EQ(std::u16string(name).substr(std::u16string(name).size() - 2), u"20");
  WCHAR small[4];
  ASSERT_TRUE(devm_FindCustomPaperSlot(&paper, 3, nullptr, nullptr, nullptr, small, 4));
  EXPECT_EQ(std::u16string(small).size(), 3u);  // base cut to one unit, then "20"
  EXPECT_EQ(small[1], u'2');
  // Passed as type 2, the signed 16-bit type; the other cases use the unsigned type 3.
  const SHORT negative = -1;
  EXPECT_FALSE(devm_FindCustomPaperSlot(&negative, 2, nullptr, nullptr, nullptr, nullptr, 0));
}

TEST(CustomPaperSlot, ReadsTheSlotItems) {
  SettingsBlock sb{};
  PrinterDataBlock pd{};
  const WORD w = 1000, l = 1500;
  const WCHAR *text = u"Labels";
  ASSERT_EQ(ddm_SetItem(5894, &sb.dm.pub, pd.bytes, 3, 2, &w), 0u);
  ASSERT_EQ(ddm_SetItem(5914, &sb.dm.pub, pd.bytes, 3, 2, &l), 0u);
  // A text item takes the address of the text pointer, and its size counts the terminator: (6 + 1)
  // * 2 = 14 bytes.
  ASSERT_EQ(ddm_SetItem(5934, &sb.dm.pub, pd.bytes, 6, 14, &text), 0u);
  PaperRecord r{};
  const WORD paper = 287;
  ASSERT_TRUE(devm_ReadCustomPaper(&sb.dm.pub, pd.bytes, &paper, 3, &r, nullptr, 0));
  EXPECT_EQ(r.paperId, 287);
  EXPECT_EQ(r.width, 1000);
  EXPECT_EQ(r.length, 1500);
  EXPECT_EQ(std::u16string(r.name), u"Labels");
  EXPECT_FALSE(devm_ReadCustomPaper(&sb.dm.pub, nullptr, &paper, 3, &r, nullptr, 0));
}
