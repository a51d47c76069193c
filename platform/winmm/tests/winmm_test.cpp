// PlaySound and mciSendCommand record each call in the machine root's
// sound.log and play nothing: the answers by the sound's kind and whether
// its file exists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mmsystem.h"
#include "pl/root.h"

namespace {

TEST(Sound, RecordedOnly) {
  HANDLE f = CreateFileW(u"C:\\MAIN.WAV", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  struct Row {
    LPCWSTR sound;
    DWORD flags;
    BOOL answer;
    const char *line;
  } rows[] = {
      {u"C:\\MAIN.WAV", SND_FILENAME | SND_ASYNC | SND_NODEFAULT, TRUE, "PlaySound\tC:\\MAIN.WAV\t20003\t1\n"},
      {u"C:\\FEED.WAV", SND_FILENAME | SND_ASYNC | SND_NODEFAULT, FALSE, "PlaySound\tC:\\FEED.WAV\t20003\t0\n"},
      {u"C:\\FEED.WAV", SND_FILENAME, TRUE, "PlaySound\tC:\\FEED.WAV\t20000\t1\n"},
      {u"SystemAsterisk", SND_ALIAS, TRUE, "PlaySound\tSystemAsterisk\t10000\t1\n"},
      {nullptr, 0, TRUE, "PlaySound\t(stop)\t0\t1\n"},
      {MAKEINTRESOURCEW(7), SND_RESOURCE, TRUE, "PlaySound\t(resource 7)\t40004\t1\n"},
  };
  std::string want;
  for (const Row &r : rows) {
    EXPECT_EQ(PlaySoundW(r.sound, nullptr, r.flags), r.answer) << r.line;
    want += r.line;
  }
  EXPECT_TRUE(PlaySoundA("C:\\MAIN.WAV", nullptr, SND_FILENAME));
  want += "PlaySound\tC:\\MAIN.WAV\t20000\t1\n";
  EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_WAIT, 0), DWORD(MCIERR_DEVICE_NOT_INSTALLED));
  want += "mciSendCommand\t0\t803\t2\t306\n";
  std::ifstream in(pl::RootPath("sound.log"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), want);
}

}  // namespace
