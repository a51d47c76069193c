// Tests of Windows paths on the machine root: normal form and limits, the
// size protocols of the path functions, lookup without case, creation that
// keeps case, and System32 redirection of 32-bit processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel32.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

void Touch(const WCHAR *path) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

TEST(Path, FullPathNormalisesAndReportsFilePart) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows"));
  const struct {
    const char16_t *in, *out;
  } cases[] = {
      {u"a.txt", u"C:\\Windows\\a.txt"},
      {u"..\\x\\.\\y.ini", u"C:\\x\\y.ini"},
      {u"c:/Temp//f.", u"C:\\Temp\\f"},
      {u"C:\\dir\\name. . ", u"C:\\dir\\name"},
      {u"\\root.txt", u"C:\\root.txt"},
      {u"C:\\dir\\", u"C:\\dir\\"},
  };
  for (const auto &c : cases) {
    WCHAR buf[MAX_PATH];
    WCHAR *part = nullptr;
    DWORD n = GetFullPathNameW(c.in, MAX_PATH, buf, &part);
    EXPECT_EQ(std::u16string(buf), c.out);
    EXPECT_EQ(n, std::u16string(c.out).size());
    std::u16string out(c.out);
    if (out.back() == u'\\') {
      EXPECT_EQ(part, nullptr);
    } else {
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(std::u16string(part), out.substr(out.find_last_of(u'\\') + 1));
    }
  }
}

TEST(Path, SizeProtocols) {
  // Too small: the size needed with the NUL, buffer untouched.
  WCHAR small[4] = {u'x', 0, 0, 0};
  DWORD need = GetFullPathNameW(u"C:\\abcdef", 4, small, nullptr);
  EXPECT_EQ(need, 10u);
  EXPECT_EQ(small[0], u'x');
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 4u);  // "C:\" and NUL
  char cur[3];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof cur, cur), 4u);
  char curOk[4];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof curOk, curOk), 3u);
  EXPECT_STREQ(curOk, "C:\\");

  Touch(u"C:\\Long Name File.txt");
  WCHAR sp[MAX_PATH];
  EXPECT_EQ(GetShortPathNameW(u"C:\\long name file.TXT", nullptr, 0), 22u);
  EXPECT_EQ(GetShortPathNameW(u"C:\\long name file.TXT", sp, MAX_PATH), 21u);
  EXPECT_EQ(std::u16string(sp), u"C:\\long name file.TXT");
  EXPECT_EQ(GetShortPathNameW(u"C:\\missing.txt", sp, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetShortPathNameW(u"C:\\nodir\\missing.txt", sp, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Path, RefusedNames) {
  std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
  std::u16string longName = u"C:\\" + std::u16string(256, u'b');
  std::string longA = "C:\\" + std::string(300, 'a');
  const struct {
    std::u16string path;
    DWORD err;
  } cases[] = {
      {u"\\\\server\\share\\f.txt", ERROR_BAD_NETPATH},
      {u"\\\\.\\COM1", ERROR_FILE_NOT_FOUND},
      {u"\\\\?\\C:\\x", ERROR_FILE_NOT_FOUND},
      {u"C:\\a<b.txt", ERROR_INVALID_NAME},
      {u"C:\\a*.txt", ERROR_INVALID_NAME},
      {u"C:\\stream.txt:alt", ERROR_INVALID_NAME},
      {u"1:\\x", ERROR_INVALID_NAME},
      {u"Q:\\x", ERROR_PATH_NOT_FOUND},
      {u"", ERROR_PATH_NOT_FOUND},
      {longPath, ERROR_PATH_NOT_FOUND},
      {longName, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(c.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.err) << std::string(c.path.begin(), c.path.end());
  }
  EXPECT_EQ(CreateFileA(longA.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // A folder path over 248 characters is refused even though it would fit.
  std::u16string dir250 = u"C:\\" + std::u16string(247, u'd');
  EXPECT_FALSE(CreateDirectoryW(dir250.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(Path, LookupIgnoresCaseCreationKeepsIt) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\MixedCase", nullptr));
  Touch(u"C:\\mixedcase\\ReadMe.TXT");
  // Found under any spelling, stored as first written.
  EXPECT_NE(GetFileAttributesW(u"c:\\MIXEDCASE\\readme.txt"), INVALID_FILE_ATTRIBUTES);
  std::string host;
  DWORD err;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\MIXEDCASE\\README.txt", &host, &err));
  EXPECT_EQ(host, pl::RootPath("drives/c/MixedCase/ReadMe.TXT"));
  // A second create under another case opens the same file.
  HANDLE h = CreateFileW(u"C:\\MIXEDCASE\\README.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\mixedCASE", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // A rename that only changes case takes the new spelling.
  ASSERT_TRUE(MoveFileW(u"C:\\MixedCase\\readme.txt", u"C:\\MixedCase\\README.md"));
  ASSERT_TRUE(MoveFileW(u"C:\\MixedCase\\README.md", u"C:\\MixedCase\\readme.MD"));
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\mixedcase\\README.MD", &host, &err));
  EXPECT_EQ(host, pl::RootPath("drives/c/MixedCase/readme.MD"));
}

/* Programs are installed without their Windows extension: a program's
 * Windows name finds it, as written or in another case; nothing else is
 * found under a name it does not have. */
TEST(Path, ProgramsAreFoundByTheirWindowsNames) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Suite", nullptr));
  std::string dir;
  DWORD err;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\Suite", &dir, &err));
  /* A program (this test's own image), a data file, and a program that
   * also has a file under its Windows name (made outside the layer, which
   * sees the two names as one file). */
  std::filesystem::copy_file("/proc/self/exe", dir + "/PSTATDB");
  std::filesystem::copy_file("/proc/self/exe", dir + "/Tool");
  std::fclose(std::fopen((dir + "/Tool.exe").c_str(), "w"));
  Touch(u"C:\\Suite\\NOTES");
  const struct {
    const char16_t *name; /* the Windows name asked            */
    const char *host;     /* the file it finds ("": none)      */
  } cases[] = {
      {u"C:\\Suite\\PSTATDB.EXE", "PSTATDB"},  {u"C:\\Suite\\pstatdb.exe", "PSTATDB"},
      {u"C:\\Suite\\PSTATDB", "PSTATDB"},      {u"C:\\Suite\\Tool.EXE", "Tool.exe"},
      {u"C:\\Suite\\NOTES.exe", ""},           {u"C:\\Suite\\PSTATDB.dll", ""},
      {u"C:\\Suite\\PSTATDB.exe.exe", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.name));
    std::string host;
    ASSERT_TRUE(pl::WindowsToHost(c.name, &host, &err));
    if (*c.host) {
      EXPECT_EQ(host, dir + "/" + c.host);
      EXPECT_NE(GetFileAttributesW(c.name), INVALID_FILE_ATTRIBUTES);
      HANDLE h = CreateFileW(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
      CloseHandle(h);
    } else {
      EXPECT_EQ(GetFileAttributesW(c.name), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
  }
}

TEST(Path, CurrentDirectoryMustExist) {
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\nowhere"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Touch(u"C:\\plain.txt");
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\plain.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\windows\\"));
  WCHAR buf[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\windows");
  Touch(u"relative.txt");
  EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\relative.txt"), INVALID_FILE_ATTRIBUTES);
}

// System32 is SysWOW64 for a 32-bit process on a 64-bit profile; the
// 64-bit tree sees the real folders.
TEST(Path, SystemFolderRedirection) {
  bool wow = sizeof(void *) == 4;
  // The probe goes into the real System32.
  Touch(wow ? u"C:\\Windows\\Sysnative\\probe.dll" : u"C:\\Windows\\System32\\probe.dll");
  std::string host;
  DWORD err;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\Windows\\System32\\probe.dll", &host, &err));
  EXPECT_EQ(host, pl::RootPath(wow ? "drives/c/Windows/SysWOW64/probe.dll" : "drives/c/Windows/System32/probe.dll"));
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\WINDOWS\\system32\\spool\\drivers", &host, &err));
  EXPECT_NE(host.find("System32/spool"), std::string::npos) << host;  // exempt
  if (wow) {
    ASSERT_TRUE(pl::WindowsToHost(u"C:\\Windows\\Sysnative\\probe.dll", &host, &err));
    EXPECT_EQ(host, pl::RootPath("drives/c/Windows/System32/probe.dll"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    PVOID old = nullptr;
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    // The older switch: FALSE off, TRUE on again.
    ASSERT_TRUE(Wow64EnableWow64FsRedirection(FALSE));
    EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(Wow64EnableWow64FsRedirection(TRUE));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    // No redirection on a 32-bit system.
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", "0"));
    EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\System32\\probe.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(Wow64EnableWow64FsRedirection(FALSE));
  }
}

}  // namespace
