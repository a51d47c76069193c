/*
 * ini_kill_test.cpp - an ini file when its writer is killed mid-rewrite.
 *
 * A child rewrites one key after another of a file of 4 sections of 64
 * keys (every WritePrivateProfileString rewrites the whole file) and is
 * killed (SIGKILL) at a random point of a seeded schedule (kill.h).  After
 * each kill the file must be one whole file, old or new: every key is
 * there, and each value is one write's text (it names its write twice).
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "kill.h"
#include "pl/root.h"
#include "windows.h"

namespace {

const WCHAR kFile[] = u"C:\\kill.ini";
constexpr int kSections = 4;
constexpr int kKeys = 64;

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::u16string Section(int s) { return W("S" + std::to_string(s)); }
std::u16string Key(int k) { return W("key" + std::to_string(k)); }
/* The text of write `gen`: the generation, padding, the generation again. */
std::u16string Value(unsigned gen) {
  std::string g = std::to_string(gen);
  return W(g + "-" + std::string(48, 'x') + "-" + g);
}
bool IsValue(const std::u16string &v) {
  size_t dash = v.find(u'-');
  return dash != std::u16string::npos && dash > 0 && Value(std::stoul(std::string(v.begin(), v.begin() + dash))) == v;
}

void WriteAll(unsigned gen) {
  for (int s = 0; s < kSections; ++s)
    for (int k = 0; k < kKeys; ++k)
      WritePrivateProfileStringW(Section(s).c_str(), Key(k).c_str(), Value(gen).c_str(), kFile);
}

}  // namespace

/* The rewriter: args[0] its first generation; makes `started` after its
 * first rewrite. */
PL_CHILD_MAIN(ini_rewriter) {
  unsigned gen = unsigned(std::stoul(args.at(0)));
  for (unsigned i = 0;; ++i, ++gen) {
    if (!WritePrivateProfileStringW(Section(int(i % kSections)).c_str(), Key(int(i / kSections % kKeys)).c_str(),
                                    Value(gen).c_str(), kFile)) {
      return 1;
    }
    if (i == 0) fclose(fopen(pl::RootPath("started").c_str(), "w"));
  }
}

TEST(IniKill, TheFileIsOldOrNewWholeAfterEachKill) {
  WriteAll(1);
  pl::test::KillSchedule schedule(24);
  for (int round = 0; round < schedule.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(schedule.seed));
    std::filesystem::remove(pl::RootPath("started"));
    auto child = pl::test::RunChild("ini_rewriter", {std::to_string((round + 1) * 100000)}, {.wait = false});
    ASSERT_TRUE(pl::test::WaitForFile(pl::RootPath("started")));
    schedule.Sleep(1, 40);
    pl::test::KillChild(child);
    WCHAR names[256];
    DWORD n = GetPrivateProfileSectionNamesW(names, 256, kFile);
    int sections = 0;
    for (DWORD i = 0; i < n; i += DWORD(std::u16string(names + i).size()) + 1) ++sections;
    EXPECT_EQ(sections, kSections);
    for (int s = 0; s < kSections; ++s) {
      for (int k = 0; k < kKeys; ++k) {
        WCHAR v[128];
        GetPrivateProfileStringW(Section(s).c_str(), Key(k).c_str(), u"(missing)", v, 128, kFile);
        EXPECT_TRUE(IsValue(v)) << "section " << s << " key " << k << ": " << std::string(v, v + lstrlenW(v));
      }
    }
    if (HasFailure()) break;
  }
}
