// The OEM INF folder and the driver store: oemN names (the same INF twice,
// another INF of the same name), the staged files, the size protocol, the
// location per platform, uninstall, pnputil -a and -d, and the INFs refused
// whole because a name or a destination would write outside the folders
// the layer maps (nothing is copied, no link is followed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "pl/root.h"
#include "setupapi.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

fs::path Host(const std::string &rel) { return fs::path(pl::RootPath("drives/c")) / rel; }

/* A package on the media folder C:\<folder>: its INF (the install section
 * copying `copyFiles`, with the DestinationDirs lines given) and files. */
std::string WriteMedia(const std::string &folder, const std::string &copyFiles, const std::string &dirs,
                       const std::vector<std::string> &files, const std::string &extra = "") {
  fs::create_directories(Host(folder));
  std::ofstream(Host(folder + "/qv.inf"), std::ios::binary)
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
      << "[Manufacturer]\r\nMaker=Models,NTamd64\r\n[Models.NTamd64]\r\n\"QV Model\"=QV.Install,USBPRINT\\QVModel\r\n"
      << "[QV.Install]\r\nCopyFiles=" << copyFiles << "\r\nDataSection=QV.Data\r\n"
      << "[QV.Files]\r\ndrv.dll\r\nui.dll\r\n[QV.Color]\r\nqv.icm\r\n"
      << "[DestinationDirs]\r\nDefaultDestDir=66000\r\n" << dirs << extra;
  for (const std::string &f : files) std::ofstream(Host(folder + "/" + f)) << "file " << f;
  return "C:\\" + folder + "\\qv.inf";
}

std::string Copy(const std::string &inf, DWORD style = 0, DWORD *err = nullptr) {
  char dest[MAX_PATH] = "";
  DWORD need = 0;
  PSTR component = nullptr;
  const BOOL ok = SetupCopyOEMInfA(inf.c_str(), nullptr, SPOST_PATH, style, dest, MAX_PATH, &need, &component);
  if (err) *err = ok ? 0 : GetLastError();
  if (!ok) return "";
  EXPECT_EQ(need, strlen(dest) + 1);
  EXPECT_EQ(std::string(component), std::string(dest).substr(std::string(dest).rfind(0x5C) + 1));
  return dest;
}

std::string StoreLocation(const char *name, PSP_ALTPLATFORM_INFO_V1 alt = nullptr, DWORD *err = nullptr) {
  char buf[MAX_PATH] = "";
  DWORD need = 0;
  if (!SetupGetInfDriverStoreLocationA(name, alt, nullptr, buf, MAX_PATH, &need)) {
    if (err) *err = GetLastError();
    return "";
  }
  return buf;
}

/* The host path of a Windows path of the root. */
fs::path HostOfWin(const std::string &win) {
  std::string rel = win.substr(3);
  for (char &c : rel)
    if (c == '\\') c = '/';
  return Host(rel);
}

const std::vector<std::string> kFiles = {"drv.dll", "ui.dll", "qv.icm", "mon.dll"};

TEST(DriverStore, NamesFilesAndSizes) {
  const std::string inf = WriteMedia("media", "QV.Files,QV.Color,@mon.dll", "QV.Color=66003\r\n", kFiles);
  EXPECT_EQ(Copy(inf), "C:\\Windows\\INF\\oem0.inf");
  EXPECT_EQ(Copy(inf), "C:\\Windows\\INF\\oem0.inf") << "the same INF keeps its name";
  DWORD err = 0;
  EXPECT_EQ(Copy(inf, SP_COPY_NOOVERWRITE, &err), "");
  EXPECT_EQ(err, DWORD(ERROR_FILE_EXISTS));
  /* Another INF of the same file name gets the next number. */
  const std::string other = WriteMedia("media2", "QV.Files", "", kFiles, "; another\r\n");
  EXPECT_EQ(Copy(other), "C:\\Windows\\INF\\oem1.inf");
  EXPECT_EQ(Copy(other, SP_COPY_REPLACEONLY), "C:\\Windows\\INF\\oem1.inf");

  /* The staged folder holds the INF and every file of the install section. */
  const std::string where = StoreLocation("oem0.inf");
  ASSERT_NE(where, "");
  EXPECT_EQ(where.rfind("C:\\Windows\\System32\\DriverStore\\FileRepository\\qv.inf_amd64_", 0), 0u) << where;
  EXPECT_EQ(StoreLocation("C:\\Windows\\INF\\OEM0.INF"), where);
  EXPECT_EQ(StoreLocation(where.c_str()), where) << "an INF in the store names its package";
  const fs::path folder = HostOfWin(where).parent_path();
  for (const std::string &f : kFiles) EXPECT_TRUE(fs::exists(folder / f)) << f;
  EXPECT_TRUE(fs::exists(HostOfWin("C:\\Windows\\INF\\oem0.inf")));

  /* The size protocol: no buffer answers the size; a short one fails, stored all the same. */
  const std::string third = WriteMedia("media3", "QV.Files", "", kFiles, "; third\r\n");
  DWORD need = 0;
  EXPECT_TRUE(SetupCopyOEMInfA(third.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0, &need, nullptr));
  EXPECT_EQ(need, sizeof "C:\\Windows\\INF\\oem2.inf");
  char small[8];
  EXPECT_FALSE(SetupCopyOEMInfA(third.c_str(), nullptr, SPOST_PATH, 0, small, sizeof small, &need, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Copy(third), "C:\\Windows\\INF\\oem2.inf");

  /* Per platform: the native one is staged, x86 is not; bad records refused. */
  SP_ALTPLATFORM_INFO_V1 alt{sizeof alt, VER_PLATFORM_WIN32_NT, 6, 1, PROCESSOR_ARCHITECTURE_AMD64, 0};
  EXPECT_EQ(StoreLocation("oem0.inf", &alt), where);
  alt.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  EXPECT_EQ(StoreLocation("oem0.inf", &alt, &err), "");
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
  alt.cbSize = 24;
  EXPECT_EQ(StoreLocation("oem0.inf", &alt, &err), "");
  EXPECT_EQ(err, DWORD(ERROR_INVALID_USER_BUFFER));
  EXPECT_EQ(StoreLocation("oem9.inf", nullptr, &err), "");
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));

  /* Uninstall (nothing uses it), then again: not stored. */
  EXPECT_TRUE(SetupUninstallOEMInfA("OEM0.inf", 0, nullptr));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(HostOfWin("C:\\Windows\\INF\\oem0.inf")));
  EXPECT_FALSE(SetupUninstallOEMInfA("oem0.inf", SUOI_FORCEDELETE, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_AN_INSTALLED_OEM_INF));
  EXPECT_FALSE(SetupUninstallOEMInfA("..\\oem1.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  /* The freed number is taken again. */
  EXPECT_EQ(Copy(inf), "C:\\Windows\\INF\\oem0.inf");
}

TEST(DriverStore, PnputilAddsAndDeletesAPackage) {
  const std::string inf = WriteMedia("media", "QV.Files", "", kFiles);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *says;
  } cases[] = {
      {{"-a", inf}, 0, "Published name : oem0.inf"},
      {{"-a", inf}, 0, "Published name : oem0.inf"},
      {{"-a", "C:\\media\\missing.inf"}, 1, "was not added"},
      {{"-d", "oem0.inf"}, 0, "deleted successfully"},
      {{"-d", "oem0.inf"}, 1, "no such package"},
      {{"-x"}, 2, "usage"},
  };
  for (const Case &c : cases) {
    pl::test::ChildResult r = pl::test::RunProgram(pl::test::BinPath("pnputil"), c.args, {});
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_EQ(StoreLocation("oem0.inf"), "");
}

TEST(DriverStore, InfsThatWouldWriteElsewhereAreRefusedWhole) {
  struct Case {
    const char *what;
    std::string copyFiles, dirs, extra;
    DWORD err;
  } cases[] = {
      {"a backslash in a file name", "QV.Bad", "", "[QV.Bad]\r\n..\\..\\evil.dll\r\n", ERROR_INVALID_NAME},
      {"a slash in a file name", "QV.Bad", "", "[QV.Bad]\r\nsub/evil.dll\r\n", ERROR_INVALID_NAME},
      {"a drive in a file name", "QV.Bad", "", "[QV.Bad]\r\nC:evil.dll\r\n", ERROR_INVALID_NAME},
      {"dot-dot alone", "QV.Bad", "", "[QV.Bad]\r\n..\r\n", ERROR_INVALID_NAME},
      {"a single file with a path", "QV.Files,@..\\evil.dll", "", "", ERROR_INVALID_NAME},
      {"a source name with a path", "QV.Bad", "", "[QV.Bad]\r\nok.dll,..\\..\\secret\r\n", ERROR_INVALID_NAME},
      {"an unmapped destination id", "QV.Files", "QV.Files=10\r\n", "", ERROR_INVALID_DATA},
      {"a destination subfolder", "QV.Files", "QV.Files=11,..\\..\\x\r\n", "", ERROR_INVALID_DATA},
      {"a default destination elsewhere", "QV.Files", "", "[DestinationDirs]\r\nDefaultDestDir=12\r\n",
       ERROR_INVALID_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string inf = WriteMedia("bad", c.copyFiles, c.dirs, kFiles, c.extra);
    DWORD err = 0;
    EXPECT_EQ(Copy(inf, 0, &err), "");
    EXPECT_EQ(err, c.err);
    EXPECT_FALSE(fs::exists(HostOfWin("C:\\Windows\\INF\\oem0.inf")));
    EXPECT_FALSE(fs::exists(Host("Windows/System32/DriverStore/FileRepository")) &&
                 !fs::is_empty(Host("Windows/System32/DriverStore/FileRepository")));
  }
  /* A media file that is a link is not followed: the copy fails, nothing stays. */
  const std::string inf = WriteMedia("linked", "QV.Files", "", {"ui.dll"});
  std::ofstream(Host("secret.txt")) << "secret";
  fs::create_symlink(Host("secret.txt"), Host("linked/drv.dll"));
  DWORD err = 0;
  EXPECT_EQ(Copy(inf, 0, &err), "");
  EXPECT_EQ(err, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(HostOfWin("C:\\Windows\\INF\\oem0.inf")));
  EXPECT_TRUE(fs::is_empty(Host("Windows/System32/DriverStore/FileRepository")));
}

}  // namespace
