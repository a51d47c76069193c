// winhlp32.exe loads by its Windows name and holds the hand cursor 106,
// with its hot spot at the finger's tip.
#include <gtest/gtest.h>

#include "windows.h"

namespace {

TEST(HelpProgram, HandCursorFromItsResources) {
  HMODULE m = LoadLibraryW(u"winhlp32.exe");
  ASSERT_NE(m, nullptr);
  HCURSOR hand = LoadCursorW(m, MAKEINTRESOURCEW(106));
  ASSERT_NE(hand, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(hand, &ii));
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 13u);
  EXPECT_EQ(ii.yHotspot, 2u);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  EXPECT_EQ(LoadCursorW(m, MAKEINTRESOURCEW(107)), nullptr);
  FreeLibrary(m);
}

}  // namespace
