// Where CreateProcess finds a bare program name: the system folder this
// process sees (SysWOW64 only for a 32-bit process on a 64-bit profile),
// then the Windows folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel32.h"
#include "pl/root.h"

namespace {

namespace fs = std::filesystem;

/* This program copied as drives/c/<folder>/<file> (it need not run). */
void Place(const std::string &folder, const std::string &file) {
  const fs::path dest = fs::path(pl::RootPath("drives/c")) / folder;
  fs::create_directories(dest);
  fs::copy_file(fs::read_symlink("/proc/self/exe"), dest / file, fs::copy_options::overwrite_existing);
}

/* CreateProcess's answer for command line `cmd`: 0 when it started. */
DWORD StartError(const std::u16string &cmd) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::u16string line = cmd;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    return GetLastError();
  }
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return 0;
}

TEST(ProgramSearch, BareNamesComeFromTheSystemFolderOfTheProfile) {
  for (const char *system64 : {"1", "0"}) {
    SCOPED_TRACE(std::string("System64=") + system64);
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", system64));
    const bool wow64 = sizeof(void *) == 4 && system64[0] == '1';
    Place(wow64 ? "Windows/SysWOW64" : "Windows/System32", std::string("seen") + system64);
    Place(wow64 ? "Windows/System32" : "Windows/SysWOW64", std::string("unseen") + system64);
    EXPECT_EQ(StartError(u"seen" + std::u16string(1, char16_t(system64[0])) + u" --pl-child=none"), 0u);
    EXPECT_EQ(StartError(u"unseen" + std::u16string(1, char16_t(system64[0])) + u" --pl-child=none"),
              DWORD(ERROR_FILE_NOT_FOUND));
  }
}

}  // namespace
