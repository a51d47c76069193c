// Paper-item and label helpers: the custom paper table, tray and media
// items, the installable-option test, label texts, the control item text
// of a custom media type, and the ellipsis drawing with a text measure
// of our own (a box narrower than the ellipsis ends with the ellipsis
// alone); the page record's session, settings and printer.
#include <vector>

#include "devinfo_fixture.h"
#include "options.h"

using namespace pdrv;
using namespace devtest;

namespace {

class Labels : public DeviceTest {};

TEST_F(Labels, CustomPapersTraysMediaAndOptions) {
  WORD entry = 0;
  EXPECT_TRUE(util_GetCustomPaper(&entry, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(entry, 20);
  WORD id = 0, w = 0, h = 0;
  const WCHAR *name = nullptr;
  entry = 0;
  EXPECT_FALSE(util_GetCustomPaper(&entry, printerData_.data(), &id, &w, &h, &name)) << "entry 0 with outputs";
  Set(5890, 1480);
  Set(5910, 2100);
  SetText(5930, u"Postcard");
  entry = 2;
  ASSERT_TRUE(util_GetCustomPaper(&entry, printerData_.data(), &id, &w, &h, &name));
  EXPECT_EQ(id, 263);
  EXPECT_EQ(w, 1480);
  EXPECT_EQ(h, 2100);
  EXPECT_EQ(std::u16string(name), u"Postcard");
  entry = 6;
  ASSERT_TRUE(util_GetCustomPaper(&entry, printerData_.data(), &id, nullptr, nullptr, nullptr));
  EXPECT_EQ(id, 287);
  entry = 21;
  EXPECT_FALSE(util_GetCustomPaper(&entry, printerData_.data(), &id, &w, &h, &name));

  WORD paper = 0, direction = 0, media = 0;
  ASSERT_TRUE(util_GetTrayItems(257, &paper, &direction, &media));
  EXPECT_EQ(paper, 6148);
  EXPECT_EQ(direction, 6163);
  EXPECT_EQ(media, 6178);
  ASSERT_TRUE(util_GetTrayItems(273, &paper, &direction, &media));
  EXPECT_EQ(paper, 6220);
  EXPECT_FALSE(util_GetTrayItems(4, &paper, &direction, &media));
  WORD item = 0;
  for (WORD m = 12; m <= 18; ++m) {
    EXPECT_EQ(util_GetMediaNameItem(m, &item), m >= 13 && m <= 17) << m;
    if (m >= 13 && m <= 17) {
      EXPECT_EQ(item, 6401 + (m - 13));
    }
  }
  const WORD none[] = {6190, 0}, one[] = {6145, 0}, later[] = {12, 4363, 0}, empty[] = {0};
  EXPECT_FALSE(util_HasOptionItem(none));
  EXPECT_TRUE(util_HasOptionItem(one));
  EXPECT_TRUE(util_HasOptionItem(later));
  EXPECT_FALSE(util_HasOptionItem(empty));
}

TEST_F(Labels, Texts) {
  WCHAR *t = nullptr;
  ASSERT_TRUE(util_DupDisplayText(u"Paper Size (A4)", TRUE, &t));
  EXPECT_EQ(std::u16string(t), u"Paper Size ");
  GlobalFree(t);
  ASSERT_TRUE(util_DupDisplayText(u"Paper Size (A4)", FALSE, &t));
  EXPECT_EQ(std::u16string(t), u"Paper Size (A4)");
  GlobalFree(t);
  struct Row {
    const char16_t *label, *value;
    BOOL inner;
    const char16_t *want;
  } rows[] = {
      {u"Paper Size (&S)", u"A4", FALSE, u"Paper Size A4"},  /* ends in a blank: no second one */
      {u"Paper Size(&S)", u"A4", FALSE, u"Paper Size A4"},
      {u"Source (Tray 1)", u"Letter", TRUE, u"Tray 1 Letter"},
      {u"Plain", u"x", FALSE, u"Plain x"},
  };
  for (const Row &r : rows) {
    ASSERT_TRUE(util_JoinLabelText(r.label, r.value, r.inner, &t));
    EXPECT_EQ(std::u16string(t), r.want);
    GlobalFree(t);
  }
  EXPECT_FALSE(util_JoinLabelText(u"No marks", u"x", TRUE, &t));
}

TEST_F(Labels, ControlItemTextOfACustomMedia) {
  DialogContext c{&session_, settings_.data(), printerData_.data(), window_};
  BOOL has = TRUE;
  WCHAR *text = nullptr;
  Set(6175, 14);
  SetText(6402, u"Blue");
  ASSERT_TRUE(util_GetControlItemText(&c, 6175, &has, &text));
  EXPECT_TRUE(has);
  EXPECT_EQ(std::u16string(text), u"Blue");
  GlobalFree(text);
  Set(6175, 15);
  ASSERT_TRUE(util_GetControlItemText(&c, 6175, &has, &text));
  EXPECT_FALSE(has) << "its name item is empty";
  Set(6175, 1);
  ASSERT_TRUE(util_GetControlItemText(&c, 6175, &has, &text));
  EXPECT_FALSE(has);
  EXPECT_FALSE(util_GetControlItemText(&c, 2000, &has, &text)) << "not an item";
}

/* A text measure of 10 units a character; records what was drawn. */
std::vector<std::u16string> g_drawn;
int Measure(HDC, const WCHAR *text, int count, RECT *rect, UINT format) {
  if (format & kDtCalcRect) {
    rect->right = rect->left + 10 * count;
    rect->bottom = rect->top + 12;
  } else {
    g_drawn.emplace_back(text, size_t(count));
  }
  return 12;
}
const EllipsisTextOps kMeasure = {Measure};

TEST_F(Labels, EllipsisText) {
  const EllipsisTextOps *old = util_SetEllipsisTextOps(&kMeasure);
  struct Row {
    const char16_t *text;
    INT32 width;
    const char16_t *drawn;
  } rows[] = {
      {u"Tray 1", 60, u"Tray 1"},
      {u"Large Capacity Tray", 100, u"Large C..."},
      {u"Large Capacity Tray", 99, u"Large ..."},
      {u"Large Capacity Tray", 40, u"L..."},
      {u"Large Capacity Tray", 20, u"..."},  /* narrower than the ellipsis: it alone */
      {u"", 20, u""},
  };
  for (const Row &r : rows) {
    g_drawn.clear();
    EXPECT_TRUE(util_DrawEllipsisText(nullptr, nullptr, 5, 0, 5 + r.width, r.text));
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], r.drawn);
  }
  /* A text of 300 characters: at most 255 are looked at. */
  g_drawn.clear();
  const std::u16string longer(300, u'x');
  util_DrawEllipsisText(nullptr, nullptr, 0, 0, 5000, longer.c_str());
  EXPECT_EQ(g_drawn[0].size(), 255u);
  /* The resource file's ellipsis. */
  HMODULE res = LoadLibraryExW(u"C:\\Drivers\\pdrvres.vrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(res, nullptr);
  g_drawn.clear();
  util_DrawEllipsisText(nullptr, res, 0, 0, 40, u"Large Capacity Tray");
  EXPECT_EQ(g_drawn[0], u"L...");
  FreeLibrary(res);
  util_SetEllipsisTextOps(old);
}

TEST_F(Labels, PageRecord) {
  session_.printer = reinterpret_cast<HANDLE>(0x40);
  EXPECT_EQ(uik_GetDialogSession(window_), &session_);
  EXPECT_EQ(uik_GetDialogPrinter(window_), session_.printer);
  BYTE *s = nullptr, *p = nullptr;
  ASSERT_TRUE(uik_GetDialogSettings(window_, &s, &p));
  EXPECT_EQ(s, settings_.data());
  EXPECT_EQ(p, printerData_.data());
  session_.features[1] = 1u << (0x22 - 32);
  session_.shownUnits = 1;
  DWORD inch = 0, one = 1;
  ASSERT_EQ(uisess_GetUnitFlags(&session_, &inch, &one), 1);
  EXPECT_EQ(inch, 1u);
  EXPECT_EQ(one, 0u);
  EXPECT_TRUE(uisess_HasCapability(&session_, 0xFFFF0022));
  EXPECT_FALSE(uisess_HasCapability(nullptr, 0xFFFF0022));
  /* A window without a record. */
  SetWindowLongPtrW(window_, DWLP_USER, 0);
  EXPECT_EQ(uik_GetDialogSession(window_), nullptr);
  EXPECT_FALSE(uik_GetDialogSettings(window_, &s, &p));
}

}  // namespace
