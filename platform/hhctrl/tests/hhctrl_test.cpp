/*
 * hhctrl_test.cpp - the HTML Help control found as the driver finds it
 * (by name, ordinal 15): a topic of an existing help file answers a hidden
 * viewer, a missing file NULL, HH_CLOSE_ALL closes the viewers, and every
 * call is one line of help.log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "htmlhelp.h"
#include "pl/root.h"
#include "windows.h"

namespace {

TEST(HtmlHelp, TopicsThroughOrdinal15) {
  HMODULE m = LoadLibraryW(u"HHCTRL.OCX");
  ASSERT_NE(m, nullptr);
  auto help = reinterpret_cast<decltype(&HtmlHelpW)>(GetProcAddress(m, MAKEINTRESOURCEA(15)));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(m, MAKEINTRESOURCEA(14))),
            reinterpret_cast<void *>(GetProcAddress(m, "HtmlHelpA")));
  HANDLE f = CreateFileW(u"C:\\driver.chm", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  HWND v = help(nullptr, u"C:\\driver.chm::/paper.htm", HH_DISPLAY_TOPIC, 0);
  ASSERT_NE(v, nullptr);
  WCHAR cls[32];
  GetClassNameW(v, cls, 32);
  EXPECT_EQ(std::u16string(cls), u"HH Parent");
  EXPECT_FALSE(IsWindowVisible(v));
  EXPECT_EQ(help(nullptr, u"C:\\missing.chm", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(help(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  EXPECT_FALSE(IsWindow(v));
  std::ifstream in(pl::RootPath("help.log"));
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "HtmlHelp\tC:\\driver.chm::/paper.htm\t0\t0\tviewer\n"
                     "HtmlHelp\tC:\\missing.chm\t0\t0\tnone\n"
                     "HtmlHelp\t\t18\t0\tnone\n");
}

}  // namespace
