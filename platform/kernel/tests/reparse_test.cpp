// Links seen through the file calls: a link by name reports
// FILE_ATTRIBUTE_REPARSE_POINT (with what it names, or alone when it is
// dangling), and FILE_FLAG_OPEN_REPARSE_POINT opens no link at the end,
// so neither a write nor a create reaches the file behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kernel32.h"
#include "pl/path.h"

namespace {

namespace fs = std::filesystem;

std::string Host(std::u16string_view win) {
  std::string h;
  DWORD err;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

TEST(Reparse, LinksReportAndAreNotFollowed) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\links", nullptr));
  std::ofstream(Host(u"C:\\links\\target.txt")) << "keep";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\links\\dir", nullptr));
  fs::create_symlink(Host(u"C:\\links\\target.txt"), Host(u"C:\\links\\file.lnk"));
  fs::create_directory_symlink(Host(u"C:\\links\\dir"), Host(u"C:\\links\\dir.lnk"));
  fs::create_symlink(Host(u"C:\\links\\none.txt"), Host(u"C:\\links\\dangling.lnk"));
  struct Case {
    const char16_t *path;
    DWORD attributes; /* the bits looked at          */
  } cases[] = {
      {u"C:\\links\\target.txt", 0},
      {u"C:\\links\\file.lnk", FILE_ATTRIBUTE_REPARSE_POINT},
      {u"C:\\links\\dir.lnk", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
      {u"C:\\links\\dangling.lnk", FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (const Case &c : cases) {
    const DWORD a = GetFileAttributesW(c.path);
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), c.attributes);
  }
  const DWORD dispositions[] = {CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING, OPEN_ALWAYS};
  for (const char16_t *link : {u"C:\\links\\file.lnk", u"C:\\links\\dangling.lnk"}) {
    for (DWORD d : dispositions) {
      HANDLE h = CreateFileW(link, GENERIC_WRITE, 0, nullptr, d, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << d;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  EXPECT_FALSE(fs::exists(Host(u"C:\\links\\none.txt")));
  std::ifstream in(Host(u"C:\\links\\target.txt"));
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
  /* a plain file opens with the flag as without it */
  HANDLE h = CreateFileW(u"C:\\links\\target.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

}  // namespace
