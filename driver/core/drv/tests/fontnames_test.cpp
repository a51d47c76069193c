// The TrueType face-name list a settings page fills: the machine's own
// families enumerated through both callbacks (every name once), and the
// callbacks handed faces that must not enter the list (another font
// type, a name already there), then the list freed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fontnames.h"
#include "gdi32.h"

namespace {

using pdrv::FontNameList;
using pdrv::FontNameNode;

/* The list's names in order. */
std::vector<std::u16string> Names(const FontNameList &l) {
  std::vector<std::u16string> out;
  for (const FontNameNode *n = l.head; n; n = n->next)
    out.push_back(n->name);
  return out;
}

/* A face of `type` whose full name is `full`. */
ENUMLOGFONTW Face(const char16_t *full) {
  ENUMLOGFONTW f{};
  for (int i = 0; full[i] && i < LF_FULLFACESIZE - 1; ++i)
    f.elfFullName[i] = full[i];
  for (int i = 0; full[i] && i < LF_FACESIZE - 1; ++i)
    f.elfLogFont.lfFaceName[i] = full[i];
  return f;
}

TEST(FontNames, TheMachinesTrueTypeFacesEachOnce) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  FontNameList list{dc, nullptr, 0, 0, TRUE};
  EnumFontFamiliesW(dc, nullptr, &pdrv::util_FontFamilyCallback, reinterpret_cast<LPARAM>(&list));
  EXPECT_TRUE(list.ok);
  const std::vector<std::u16string> names = Names(list);
  ASSERT_FALSE(names.empty()) << "the profile's font table has TrueType families";
  EXPECT_EQ(list.count, names.size());
  DWORD bytes = 0;
  for (const std::u16string &n : names)
    bytes += DWORD((n.size() + 1) * 2);
  EXPECT_EQ(list.totalBytes, bytes);
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size()) << "no name twice";
  /* a second walk over the same list adds nothing */
  EnumFontFamiliesW(dc, nullptr, &pdrv::util_FontFamilyCallback, reinterpret_cast<LPARAM>(&list));
  EXPECT_EQ(Names(list), names);
  pdrv::util_FreeFontNameList(&list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.totalBytes, 0u);
  pdrv::util_FreeFontNameList(nullptr);
  DeleteDC(dc);
}

TEST(FontNames, OnlyNewTrueTypeFacesAreListed) {
  FontNameList list{nullptr, nullptr, 0, 0, TRUE};
  const LPARAM l = reinterpret_cast<LPARAM>(&list);
  TEXTMETRICW tm{};
  const struct {
    const char *what;
    const char16_t *full;
    DWORD type;
    std::vector<std::u16string> after;
  } cases[] = {
      {"a TrueType face", u"Sans Bold", TRUETYPE_FONTTYPE, {u"Sans Bold"}},
      {"a raster face", u"System", RASTER_FONTTYPE, {u"Sans Bold"}},
      {"a device face", u"Courier", DEVICE_FONTTYPE, {u"Sans Bold"}},
      {"the same name again", u"Sans Bold", TRUETYPE_FONTTYPE, {u"Sans Bold"}},
      {"a name that only begins the same", u"Sans", TRUETYPE_FONTTYPE, {u"Sans Bold", u"Sans"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const ENUMLOGFONTW f = Face(c.full);
    EXPECT_EQ(pdrv::util_FontFaceCallback(&f.elfLogFont, &tm, c.type, l), 1);
    EXPECT_EQ(Names(list), c.after);
  }
  /* a family that is not TrueType is not walked (no device is needed) */
  const ENUMLOGFONTW raster = Face(u"Terminal");
  EXPECT_EQ(pdrv::util_FontFamilyCallback(&raster.elfLogFont, &tm, RASTER_FONTTYPE, l), 1);
  EXPECT_EQ(list.count, 2u);
  pdrv::util_FreeFontNameList(&list);
  EXPECT_EQ(list.head, nullptr);
}

}  // namespace
