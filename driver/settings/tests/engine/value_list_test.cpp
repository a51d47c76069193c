// Tests of the value lists: the record and its accessors, headers from a
// builder model and from a handler, entry texts per thread, the check of
// option pictures and the texts of paper entries.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver_context.h"
#include "engine_fixture.h"
#include "item_access.h"
#include "pl/le.h"
#include "settings_blocks.h"
#include "units.h"
#include "value_list.h"

namespace {

// A null name returns the handle of the running test program, so the string resources read through
// this module, such as 5000 and 5001, must be linked into the test executable. The handle is not
// reference counted and must not be freed.
HMODULE Strings() { return GetModuleHandleW(nullptr); }

// Copies n + 1 units of two bytes each, so the terminator travels with the text. GMEM_FIXED makes
// the returned handle a plain pointer. The tests hand the copy to a list and never free it
// themselves.
WCHAR *Dup(const char16_t *s) {
  size_t n = std::u16string(s).size();
  auto *d = (WCHAR *)GlobalAlloc(GMEM_FIXED, (n + 1) * 2);
  std::copy(s, s + n + 1, d);
  return d;
}

/* A list of value type 3 with the given (value, text) entries. */
ValueList *MakeList(const std::vector<std::pair<INT_PTR, const char16_t *>> &rows) {
  // EXPECT is used instead of ASSERT because the ASSERT macros return without a value, which does
  // not compile in a function that returns a pointer. A null text in a row stays null in the
  // entry, which lets a test cover entries without text.
  ValueList *l = vlist_New();
  EXPECT_TRUE(vlist_SetEntryCount(l, INT32(rows.size())));
  l->valueType = 3;
  for (size_t k = 0; k < rows.size(); ++k) {
    l->entries[k].value = rows[k].first;
    l->entries[k].text = rows[k].second ? Dup(rows[k].second) : nullptr;
  }
  return l;
}

TEST(ValueList, AccessorsAndSearch) {
  EXPECT_EQ(vlist_GetCount(nullptr), -1);
  EXPECT_EQ(vlist_Free(nullptr), 0);
  EXPECT_EQ(vlist_SetKind(nullptr, 2), 0);
  ValueList *l = MakeList({{9, u"A4 (210 x 297 mm)"}, {1, u"Letter"}, {256, nullptr}, {5, u"A5"}});
  EXPECT_EQ(vlist_GetCount(l), 4);
  // With four entries the valid numbers are 0 to 3, so -1 and 4 probe just outside both ends and
  // must give null. MakeList sets no icons, so the icon is null for valid entries too.
  struct Row {
    INT32 n;
    bool present;
  } rows[] = {{-1, false}, {0, true}, {3, true}, {4, false}};
  for (const auto &r : rows) {
    EXPECT_EQ(vlist_GetEntry(l, r.n) != nullptr, r.present) << r.n;
    EXPECT_EQ(vlist_GetEntryAt(l, r.n), vlist_GetEntry(l, r.n));
    EXPECT_EQ(vlist_GetEntryIcon(l, r.n), nullptr);
  }
  // The search takes the first entry whose text begins with the given one: "A" stops at value 9
  // although "A5" also fits. "Letters" is longer than "Letter" and finds nothing, and "a4" shows
  // that case counts. Reaching "A5" means stepping over the entry with a null text. No entry has
  // the value 0, so 0 can stand for no match.
  struct Find {
    const char16_t *text;
    INT_PTR value;  // 0: none
  } finds[] = {{u"A4", 9}, {u"A", 9}, {u"A5", 5}, {u"Letter", 1}, {u"Letters", 0}, {u"a4", 0}};
  for (const auto &f : finds) {
    ValueListEntry *e = vlist_FindEntryByText(l, f.text);
    EXPECT_EQ(e ? e->value : 0, f.value) << std::string(f.text, f.text + std::u16string(f.text).size());
  }
  EXPECT_TRUE(vlist_SetKind(l, 3));
  EXPECT_EQ(vlist_GetKind(l), 3);
  EXPECT_EQ(vlist_Free(l), 1);
  /* A string list owns its values unless its control kind is 6. */
  ValueList *s = MakeList({{(INT_PTR)Dup(u"one"), u"One"}, {(INT_PTR)Dup(u"two"), u"Two"}});
  // MakeList sets type 3, under which the two values would be plain numbers. The type has to
  // change before the list is freed, because here the values are pointers made by Dup.
  s->valueType = 6;
  EXPECT_EQ(vlist_Free(s), 1);
}

// Builds one item, 13, with the name "Source", kind 3 and the options 1 and 2. The header test
// expects exactly these back as text, control kind and count. Item 16 is left out on purpose, so
// that looking it up has to fail.
dddb::Model ListModel() {
  dddb::Model m;
  m.modelName = "List Test";
  m.Add(4, 13, dddb::ItemBody(kFormat, "Source", 3, 1, 0, {1, 2}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("Tray 1", 0, 0, 0, {}, {}, Num(13, 1), 0));
  m.Add(14, 2, dddb::OptionBody("Tray 2", 0, 0, 0, {}, {}, Num(13, 2), 0));
  return m;
}

// Answers only operation 4, the request for the header, and refuses all others with 0. It writes
// straight into the list of the record, so the kind 4 and the count 3 seen later can only come
// from here and not from the model.
int CountingHandler(DriverContext *, WORD operation, WORD, void *argument) {
  auto *rec = (VlistEntryRecord *)argument;
  if (operation != 4) return 0;
  rec->list->controlKind = 4;
  rec->list->count = 3;
  return 1;
}

TEST(ValueList, HeaderFromTheModelAndFromAHandler) {
  dddb::Built b = dddb::Build(ListModel());
  ASSERT_EQ(b.error, "");
  Write(u"C:\\drv\\L.DDD", b.primary);
  DriverContext *ctx = dctx_OpenFile(u"C:\\drv\\L.DDD", kPrinter);
  ASSERT_NE(ctx, nullptr);
  ValueList *l = vlist_New();
  VlistEntryRecord rec{};
  ASSERT_EQ(vlist_FillHeader(ctx, 13, nullptr, l, nullptr, nullptr, &rec), 1);
  EXPECT_EQ(l->ddmid, 13);
  EXPECT_EQ(l->controlKind, 3);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(std::u16string(l->text), u"Source");
  vlist_Free(l);
  /* An item without a node fails; a handler with flag 4 describes its own list. */
  l = vlist_New();
  // The same list is used again after this failure, so a failed header must leave it fit for
  // another attempt.
  EXPECT_EQ(vlist_FillHeader(ctx, 16, nullptr, l, nullptr, nullptr, &rec), 0);
  VlistHandlerSpec spec{nullptr, CountingHandler, kHandlerOwnList};
  VlistHandlerRow row{16, 0, &spec};
  ASSERT_EQ(vlist_FillHeader(ctx, 16, nullptr, l, &row, nullptr, &rec), 1);
  EXPECT_EQ(l->ddmid, 16);
  EXPECT_EQ(l->controlKind, 4);
  EXPECT_EQ(l->count, 3);
  // The handler would still answer operation 4 with 1, but now kHandlerEntries is set as well and
  // there is no context. The header as a whole has to report 0.
  VlistHandlerSpec failing{nullptr, CountingHandler, kHandlerOwnList | kHandlerEntries};
  VlistHandlerRow bad{16, 0, &failing};
  EXPECT_EQ(vlist_FillHeader(nullptr, 16, nullptr, l, &bad, nullptr, &rec), 0);
  vlist_Free(l);
  dctx_Close(ctx);
}

TEST(ValueList, EntryTextsAndBuiltInHandlers) {
  VlistEntryRecord rec{};
  rec.module = Strings();
  struct Row {
    // The resource number is id + n: 5000 + 1 loads "Second entry", and 5000 + 2 does not exist.
    // With id 0 the given text is used whatever n is, as the row with n = 7 shows. A missing text
    // is no failure; the call still returns 1.
    UINT id;
    INT32 n;
    const char16_t *given;
    const char16_t *expected;  // null: no text
  } rows[] = {{5000, 0, nullptr, u"First entry"}, {5000, 1, nullptr, u"Second entry"}, {5000, 2, nullptr, nullptr},
              {0, 7, u"Given", u"Given"},         {0, 0, nullptr, nullptr}};
  // One record serves all rows, so a text left by an earlier row must be cleared. The third row
  // follows "Second entry" and has to end with null.
  for (const auto &r : rows) {
    rec.n = r.n;
    WORD v = 42;
    ASSERT_EQ(vlist_LoadEntryText(r.id, r.given, &v, 3, &rec), 1);
    EXPECT_EQ(rec.type, 3);
    // For type 3 the value is a pointer to two bytes, not the number itself, and it is set even
    // when the entry has no text.
    EXPECT_EQ(pl_get16((const BYTE *)rec.value), 42);
    if (r.expected) {
      ASSERT_NE(rec.text, nullptr);
      EXPECT_EQ(std::u16string(rec.text), r.expected);
    } else {
      EXPECT_EQ(rec.text, nullptr) << r.id << "+" << r.n;
    }
  }
  /* Each thread has its own buffers: another thread's call leaves ours. */
  rec.n = 0;
  vlist_LoadEntryText(0, u"mine", u"mine", 6, &rec);
  // Keeps the pointer and not a copy, so the later checks read the buffer itself and would see any
  // overwriting by the other thread. The join makes sure that its 100 calls are over by then.
  const WCHAR *mine = rec.text;
  std::thread([] {
    VlistEntryRecord other{};
    for (int k = 0; k < 100; ++k) vlist_LoadEntryText(0, u"theirs", u"theirs", 6, &other);
  }).join();
  EXPECT_EQ(std::u16string(mine), u"mine");
  EXPECT_EQ(std::u16string((const WCHAR *)rec.value), u"mine");

  /* Item 298: "(no stamp)" then the stamp names; 305: the array. */
  ValueList *l = vlist_New();
  const char16_t names[] = u"Draft\0Copy\0";
  // The names lie one after another, each with its own terminator, and the 2 tells how many there
  // are. The header adds one for "(no stamp)", which gives the count 3.
  VlistArgument stamps{2, names};
  VlistEntryRecord r298{Strings(), l, &stamps, 0, nullptr, nullptr, 0};
  // Operation 4 fills kind and count of the list, operation 8 fills the record for the entry
  // numbered n. Entry 0 is "(no stamp)" and entry n is stamp name n - 1, so n = 3 is past the end
  // and returns 0.
  ASSERT_EQ(vlist_StampNameEntries(nullptr, 4, 298, &r298), 1);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(l->controlKind, 2);
  const char16_t *want298[] = {u"(no stamp)", u"Draft", u"Copy"};
  for (INT32 n = 0; n < 3; ++n) {
    r298.n = n;
    ASSERT_EQ(vlist_StampNameEntries(nullptr, 8, 298, &r298), 1) << n;
    EXPECT_EQ(std::u16string(r298.text), want298[n]);
    EXPECT_EQ(r298.type, 6);
  }
  EXPECT_EQ(std::u16string((const WCHAR *)r298.value), u"Copy");
  r298.n = 3;
  EXPECT_EQ(vlist_StampNameEntries(nullptr, 8, 298, &r298), 0);
  // The header counts the null element and reports 2; only the request for that entry fails. An
  // argument with the count 0 already fails at the header, even though its array pointer is valid.
  const WCHAR *arr[] = {u"Alpha", nullptr};
  VlistArgument strings{2, arr}, none{0, arr};
  VlistEntryRecord r305{Strings(), l, &strings, 0, nullptr, nullptr, 0};
  ASSERT_EQ(vlist_StringArrayEntries(nullptr, 4, 305, &r305), 1);
  EXPECT_EQ(l->count, 2);
  ASSERT_EQ(vlist_StringArrayEntries(nullptr, 8, 305, &r305), 1);
  EXPECT_EQ(std::u16string(r305.text), u"Alpha");
  r305.n = 1;
  EXPECT_EQ(vlist_StringArrayEntries(nullptr, 8, 305, &r305), 0);  // null element
  r305.argument = &none;
  EXPECT_EQ(vlist_StringArrayEntries(nullptr, 4, 305, &r305), 0);  // no strings
  vlist_Free(l);
}

/* A packed icon DIB: 40-byte header, colour table, bits and mask. */
std::vector<BYTE> Dib(LONG w, LONG fullHeight, WORD bits, DWORD used, size_t trim = 0) {
  // Without a used count the table has its full size for 1, 4 or 8 bits. Other depths, such as the
  // invalid 3, get no table.
  DWORD colours = used ? used : (bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0);
  // Rows are padded to four bytes: 32 pixels of 4 bits are 128 bits, which makes 16 bytes.
  DWORD row = (DWORD(w) * bits + 31) / 32 * 4;
  // The height in the header covers picture and mask together, so 64 means a picture of 32 rows.
  LONG h = fullHeight / 2;
  // A negative height counts as 0 here, since converting it to size_t would ask for a huge buffer.
  // Mask rows take 4 bytes, enough for widths up to 32. The 4-bit 32 x 32 case gives 40 + 64 + 512
  // + 128 = 744 bytes.
  size_t size = 40 + colours * 4 + size_t(row) * size_t(h > 0 ? h : 0) + 4 * size_t(h > 0 ? h : 0);
  std::vector<BYTE> d(size);
  pl_put32(&d[0], 40);
  pl_put32(&d[4], DWORD(w));
  pl_put32(&d[8], DWORD(fullHeight));
  pl_put16(&d[12], 1);
  pl_put16(&d[14], bits);
  pl_put32(&d[32], used);
  // Cutting happens after the header is written, so the header still describes the full picture.
  // For the colour table case 2216 - 1153 leaves 1063 bytes, one less than the 1064 that header
  // and table need.
  d.resize(size - trim);
  return d;
}

TEST(ValueList, PictureChecks) {
  struct Row {
    const char *name;
    std::vector<BYTE> dib;
    int ok;
    // The mask follows header, colour table and picture bits: 40 + 64 + 512 = 616 in the first
    // row. Both numbers are compared only for pictures that pass.
    DWORD colours, maskOffset;
    LONG height = 0;
  } rows[] = {
      {"4-bit 32 x 32", Dib(32, 64, 4, 0), 1, 16, 40 + 64 + 16 * 32, 32},
      {"8-bit 32 x 32", Dib(32, 64, 8, 0), 1, 256, 40 + 1024 + 32 * 32, 32},
      {"8-bit 16 x 16 with 20 used colours", Dib(16, 32, 8, 20), 1, 20, 40 + 80 + 16 * 16, 16},
      {"64 x 64 too large", Dib(64, 128, 4, 0), 0, 0, 0},
      {"mask cut short", Dib(32, 64, 4, 0, 1), 0, 0, 0},
      {"colour table past the blob", Dib(32, 64, 8, 0, 32 * 36 + 1), 0, 0, 0},
      {"used colours beyond 256", Dib(32, 64, 8, 70000), 0, 0, 0},
      {"bit count 3", Dib(32, 64, 3, 0), 0, 0, 0},
      {"zero height", Dib(32, 1, 4, 0), 0, 0, 0},
      {"negative height", Dib(32, -64, 4, 0), 0, 0, 0},
  };
  for (auto &r : rows) {
    DibLayout l{};
    EXPECT_EQ(vlist_CheckDib(r.dib.data(), DWORD(r.dib.size()), &l), r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(l.height, r.height) << r.name;
      EXPECT_EQ(l.colours, r.colours) << r.name;
      EXPECT_EQ(l.maskOffset, r.maskOffset) << r.name;
    }
  }
  /* A 12-byte core header: three bytes per colour. */
  std::vector<BYTE> core(12 + 16 * 3 + 16 * 32 + 4 * 32);
  pl_put32(&core[0], 12);
  // This header keeps width and height as 16-bit numbers at 4 and 6, and the height is doubled
  // here too.
  pl_put16(&core[4], 32);
  pl_put16(&core[6], 64);
  pl_put16(&core[8], 1);
  pl_put16(&core[10], 4);
  DibLayout l{};
  ASSERT_EQ(vlist_CheckDib(core.data(), DWORD(core.size()), &l), 1);
  // 12 bytes of header and 16 colours of 3 bytes each.
  EXPECT_EQ(l.bitsOffset, 60u);
  EXPECT_EQ(vlist_CheckDib(core.data(), 11, &l), 0);
  EXPECT_EQ(vlist_CheckDib(nullptr, 100, &l), 0);
}

TEST(ValueList, PaperTexts) {
  struct Row {
    // Sizes are in tenths of a millimetre. Millimetres are cut, not rounded: 2159 shows as 215.
    // For inches 2159 becomes 850 hundredths, shown as 8,50, or as 8,5 when fraction is 1. A null
    // name leaves the leading space.
    WORD width, length;
    INT32 system, fraction;
    const char16_t *name, *expected;
  } rows[] = {
      {2159, 2794, 0, 0, u"Letter", u"Letter (215 x 279 mm)"},
      {2159, 2794, 1, 0, u"Letter", u"Letter (8,50 x 11,00 in, 100%)"},
      {2159, 2794, 1, 1, u"Letter", u"Letter (8,5 x 11,0 in, 100%)"},
      {2100, 2970, 1, 0, nullptr, u" (8,27 x 11,69 in, 100%)"},
  };
  for (const auto &r : rows) {
    VlistPaper p{9, r.width, r.length, r.name};
    VlistUnits u{r.system, r.fraction};
    WCHAR *t = vlist_FormatPaperText(Strings(), nullptr, nullptr, &p, &u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), r.expected);
    // The text belongs to the caller and must be released with GlobalFree.
    GlobalFree(t);
  }
  /* A module without the strings: no text. */
  VlistPaper p{9, 2100, 2970, u"A4"};
  VlistUnits mm{0, 0};
  EXPECT_EQ(vlist_FormatPaperText(GetModuleHandleW(u"kernel32.dll"), nullptr, nullptr, &p, &mm), nullptr);
}

TEST(ValueList, UserSizeEntryText) {
  std::vector<BYTE> settings(kSettingsBlockSize), printerData(kPrinterDataBlockSize);
  auto *dm = (DEVMODEW *)settings.data();
  WORD w = 2000, l = 3000;
  // Width and length are stored through the item interface in tenths of a millimetre, so 2000 and
  // 3000 must come out as 200 x 300 mm.
  ASSERT_EQ(ddm_SetItem(1863, dm, printerData.data(), TypeOf(1863), 2, &w), 0u);
  ASSERT_EQ(ddm_SetItem(1864, dm, printerData.data(), TypeOf(1864), 2, &l), 0u);
  VlistUnits mm{0, 0};
  // Only the entry with the value 256 gets the size added to its text. A list without that entry
  // is no error: the call returns 1 and changes nothing.
  ValueList *list = MakeList({{9, u"A4"}, {256, u"User size"}});
  ASSERT_EQ(vlist_SetCustomPaperText(Strings(), list, dm, printerData.data(), &mm), 1);
  EXPECT_EQ(std::u16string(vlist_GetEntryText(list, 1)), u"User size (200 x 300 mm)");
  EXPECT_EQ(std::u16string(vlist_GetEntryText(list, 0)), u"A4");
  vlist_Free(list);
  list = MakeList({{9, u"A4"}});
  EXPECT_EQ(vlist_SetCustomPaperText(Strings(), list, dm, printerData.data(), &mm), 1);
  EXPECT_EQ(std::u16string(vlist_GetEntryText(list, 0)), u"A4");
  vlist_Free(list);
}

TEST(Units, ConversionsAndSplits) {
  struct Row {
    // Results are rounded to the nearest and symmetrical around zero: 2100 / 2.54 = 826.8 gives
    // 827, 1 gives 0 and 2 gives 1.
    LONG tenthMm, hundredthInch;
  } rows[] = {{2100, 827}, {-2100, -827}, {0, 0}, {2159, 850}, {2794, 1100}, {1, 0}, {2, 1}};
  for (const auto &r : rows) EXPECT_EQ(util_TenthMmToHundredthInch(r.tenthMm), r.hundredthInch) << r.tenthMm;
  // Going back is not exact: 2100 became 827, and 827 * 2.54 = 2100.58 gives 2101.
  EXPECT_EQ(util_HundredthInchToTenthMm(827), 2101);
  EXPECT_EQ(util_HundredthInchToTenthMm(-100), -254);
  WORD whole = 0, fraction = 0;
  util_SplitHundredths(FALSE, 1169, &whole, &fraction);
  EXPECT_EQ(std::pair(whole, fraction), std::pair(WORD(11), WORD(69)));
  // With TRUE only one decimal remains, and it is cut: 69 becomes 6, not 7.
  util_SplitHundredths(TRUE, 1169, &whole, &fraction);
  EXPECT_EQ(std::pair(whole, fraction), std::pair(WORD(11), WORD(6)));
}

}  // namespace
