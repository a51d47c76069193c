// Colour profiles: the colour folder per profile, install and uninstall,
// associations read back from the printer's "CopyFiles\ICM" "Files", and
// profile names that would reach outside the colour folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "icm.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "recdriver.h"
#include "windows.h"
#include "winspool.h"

namespace {

namespace fs = std::filesystem;

std::string ColorDir() {
  char buf[MAX_PATH];
  DWORD size = sizeof buf;
  return GetColorDirectoryA(nullptr, buf, &size) ? buf : "(failed)";
}

/* The printer's associated profiles, '|'-joined. */
std::string Files(const char16_t *printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) return "(no printer)";
  // The zeroed buffer gives the walk below an end even after a short value.
  WCHAR buf[512] = {};
  DWORD type = 0, need = 0;
  const DWORD r = GetPrinterDataExW(h, u"CopyFiles\\ICM", u"Files", &type, reinterpret_cast<LPBYTE>(buf), sizeof buf,
                                    &need);
  ClosePrinter(h);
  if (r != ERROR_SUCCESS) return "(none)";
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  std::string out;
  // Steps over each string and its zero until an empty one: "a\0b\0\0" becomes "a|b".
  for (const WCHAR *p = buf; *p; p += pl::U16Len(p) + 1) out += (out.empty() ? "" : "|") + pl::Utf16ToUtf8(p);
  return out;
}

TEST(ColorProfiles, TheColourFolderPerProfileAndItsSizeProtocol) {
  EXPECT_EQ(ColorDir(), "C:\\Windows\\System32\\spool\\drivers\\color");
  WCHAR w[8];
  DWORD size = sizeof w;
  // 16 bytes are too few, so the call must fail and still report the full size; sizeof of the
  // literal counts the terminator too.
  EXPECT_FALSE(GetColorDirectoryW(nullptr, w, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, DWORD(sizeof(u"C:\\Windows\\System32\\spool\\drivers\\color")));
  // ColorFolder looks at the platform id alone; with 1 the folder moves under the system
  // directory.
  ASSERT_TRUE(pl::SetProfileValue("Version", "PlatformId", "1"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "4"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "10"));
  char sys[MAX_PATH];
  GetSystemDirectoryA(sys, MAX_PATH);
  EXPECT_EQ(ColorDir(), std::string(sys) + "\\Color"); /* the system folder's */
}

TEST(ColorProfiles, InstallAssociateAndRemove) {
  pl::SpoolerUseInProcess();
  recdrv::InstallDriver();
  recdrv::AddPrinter();
  // The sources are written through the host's file system under drives/c, which the tested calls
  // see as C:\.
  const fs::path media = fs::path(pl::RootPath("drives/c")) / "media";
  fs::create_directories(media);
  std::ofstream(media / "QV4200.icm") << "profile";
  std::ofstream(media / "Other.icm") << "other";
  ASSERT_TRUE(InstallColorProfileA(nullptr, "C:\\media\\QV4200.icm"));
  ASSERT_TRUE(InstallColorProfileW(nullptr, u"C:\\media\\Other.icm"));
  EXPECT_TRUE(fs::exists(fs::path(pl::RootPath("drives/c/Windows/System32/spool/drivers/color")) / "QV4200.icm"));

  // Installing a profile does not associate it with a printer.
  EXPECT_EQ(Files(recdrv::kPrinter), "(none)");
  ASSERT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "QV4200.icm", "Recorder"));
  // A full path into the colour folder is reduced to the bare name, as the list read below shows.
  ASSERT_TRUE(AssociateColorProfileWithDeviceW(nullptr, u"C:\\Windows\\System32\\spool\\drivers\\color\\Other.icm",
                                               u"Recorder"));
  // The name differs only in case, so the call succeeds but the list keeps its single entry in the
  // first spelling.
  ASSERT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "qv4200.ICM", "Recorder")) << "once only";
  EXPECT_EQ(Files(recdrv::kPrinter), "QV4200.icm|Other.icm");
  ASSERT_TRUE(DisassociateColorProfileFromDeviceA(nullptr, "QV4200.icm", "Recorder"));
  EXPECT_EQ(Files(recdrv::kPrinter), "Other.icm");
  // The entry is already gone, and removing it again is an error, unlike adding twice.
  EXPECT_FALSE(DisassociateColorProfileFromDeviceA(nullptr, "QV4200.icm", "Recorder"));
  EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "Missing.icm", "Recorder"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(UninstallColorProfileA(nullptr, "QV4200.icm", TRUE));
  EXPECT_FALSE(fs::exists(fs::path(pl::RootPath("drives/c/Windows/System32/spool/drivers/color")) / "QV4200.icm"));
  // The file was deleted just above, so the name is valid but no longer found.
  EXPECT_FALSE(UninstallColorProfileA(nullptr, "QV4200.icm", TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  /* Names that would reach outside the colour folder read and delete nothing. */
  std::ofstream(fs::path(pl::RootPath("drives/c")) / "keep.icm") << "keep";
  // Each name fails for its own reason: the first two have a directory that is not the colour
  // folder, then come a slash, a drive colon, the two dots and an empty name. All give
  // ERROR_INVALID_PARAMETER, which shows they are refused before any file or printer is looked up.
  for (const char *bad : {"..\\..\\..\\..\\..\\keep.icm", "C:\\keep.icm", "sub/keep.icm", "C:keep.icm", "..", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UninstallColorProfileA(nullptr, bad, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, bad, "Recorder"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(DisassociateColorProfileFromDeviceA(nullptr, bad, "Recorder"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // The file outside the folder and the remaining association must both have survived the refused
  // calls.
  EXPECT_TRUE(fs::exists(fs::path(pl::RootPath("drives/c")) / "keep.icm"));
  EXPECT_EQ(Files(recdrv::kPrinter), "Other.icm");
}

}  // namespace
