// machine restart: the pending renames and deletions of the registry (and
// of WININIT.INI under a 9x profile) carried out as a boot would, then
// cleared; entries that would act outside the machine root dropped and
// logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "pl/root.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

fs::path C(const std::string &rel) { return fs::path(pl::RootPath("drives/c")) / rel; }

std::string Read(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SetPending(const std::u16string &pairs) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE *>(pairs.data()), DWORD(pairs.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

bool PendingLeft() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &k)) {
    return false;
  }
  DWORD cb = 0;
  const bool left = RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, nullptr, nullptr, &cb) == 0;
  RegCloseKey(k);
  return left;
}

int Restart() {
  pl::test::ChildResult r = pl::test::RunProgram(MACHINE_TOOL, {"restart"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.exitCode;
}

TEST(MachineRestart, PendingOperationsInsideTheRootOnly) {
  fs::create_directories(C("a"));
  fs::create_directories(fs::path(pl::MachineRoot()).parent_path() / (fs::path(pl::MachineRoot()).filename().string() + "-outside"));
  const fs::path outside = fs::path(pl::MachineRoot()).parent_path() / (fs::path(pl::MachineRoot()).filename().string() + "-outside");
  std::ofstream(outside / "victim") << "victim";
  fs::create_symlink(outside, C("a/link"));
  std::ofstream(C("a/new.tmp")) << "new";
  std::ofstream(C("a/new.dll")) << "old";
  std::ofstream(C("a/gone.dll")) << "gone";
  std::ofstream(C("a/keep.dll")) << "keep";
  const std::u16string z(1, u'\0');
  SetPending(u"\\??\\C:\\a\\new.tmp" + z + u"!\\??\\C:\\a\\new.dll" + z +  // replace
             u"\\??\\C:\\a\\gone.dll" + z + z +                              // delete
             u"\\??\\C:\\a\\link\\victim" + z + z +                          // through a link: dropped
             u"\\??\\C:\\a\\..\\..\\..\\..\\..\\x" + z + z +                 // "..": dropped
             u"\\??\\UNC\\host\\share\\f" + z + z +                          // not a drive path: dropped
             u"\\??\\C:\\a\\keep.dll" + z + u"\\??\\C:\\a\\link\\moved" + z + // target outside: dropped
             z);
  /* MoveFileEx's own record joins them. */
  std::ofstream(C("a/late.tmp")) << "late";
  ASSERT_TRUE(MoveFileExW(u"C:\\a\\late.tmp", u"C:\\a\\late.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_EQ(Restart(), 0);
  EXPECT_EQ(Read(C("a/new.dll")), "new");
  EXPECT_FALSE(fs::exists(C("a/new.tmp")));
  EXPECT_FALSE(fs::exists(C("a/gone.dll")));
  EXPECT_EQ(Read(C("a/late.dll")), "late");
  EXPECT_EQ(Read(outside / "victim"), "victim");
  EXPECT_EQ(Read(C("a/keep.dll")), "keep");
  EXPECT_FALSE(fs::exists(outside / "moved"));
  const std::string log = Read(pl::RootPath("restart.log"));
  size_t dropped = 0;
  for (size_t at = 0; (at = log.find("dropped", at)) != std::string::npos; ++at) ++dropped;
  EXPECT_EQ(dropped, 4u) << log;
  EXPECT_FALSE(PendingLeft());
  /* Cleared: a second restart does nothing. */
  std::ofstream(C("a/gone.dll")) << "back";
  ASSERT_EQ(Restart(), 0);
  EXPECT_TRUE(fs::exists(C("a/gone.dll")));
  fs::remove_all(outside);
}

TEST(MachineRestart, WininitRenameSectionUnder9x) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "PlatformId", "1"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "4"));
  fs::create_directories(C("a"));
  std::ofstream(C("a/w.tmp")) << "fresh";
  std::ofstream(C("a/w.dll")) << "stale";
  std::ofstream(C("a/w2.dll")) << "old";
  fs::create_directories(C("Windows"));
  std::ofstream(C("Windows/WININIT.INI")) << "[rename]\r\nC:\\a\\w.dll=C:\\a\\w.tmp\r\nNUL=C:\\a\\w2.dll\r\n"
                                           << "C:\\..\\..\\evil=C:\\a\\w.dll\r\n";
  ASSERT_EQ(Restart(), 0);
  EXPECT_EQ(Read(C("a/w.dll")), "fresh");
  EXPECT_FALSE(fs::exists(C("a/w2.dll")));
  EXPECT_FALSE(fs::exists(C("Windows/WININIT.INI")));
  EXPECT_TRUE(fs::exists(C("Windows/WININIT.BAK")));
  EXPECT_NE(Read(pl::RootPath("restart.log")).find("dropped"), std::string::npos);
}

}  // namespace
